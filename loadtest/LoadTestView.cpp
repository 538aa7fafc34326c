/*
 * Builds the load-test screen: a header with a title and a close button above one body widget that
 * is replaced whenever the view model's state changes. The body is an intro with a start button, a
 * live progress card, a failure message with a retry button, or a scrollable LoadTestResultView.
 * That view stacks a grade card, four stat tiles in a TileGrid, a latency chart with a legend and
 * a collapsible numbers table, all filled from the free helper functions that turn a
 * LoadTestResult into statuses, texts and a chart spec. LoadTestView listens to the model's state,
 * progress, result and metered-path signals: rebuildBody swaps the body, updateProgress moves the
 * bar, and resultMayHaveChanged hands each newly started result to the finished handler. Widgets
 * are owned through Qt parenting; live_, progress_, meteredNotice_ and resultView_ point into the
 * current body and are reset to null whenever it is replaced.
 */
#include "loadtest/LoadTestView.h"

#include "core/app/AppViewModel.h"
#include "core/records/Localization.h"
#include "ui/design/Chart.h"
#include "ui/design/Components.h"
#include "ui/design/Controls.h"
#include "ui/design/Depth.h"
#include "ui/design/LiveIndicators.h"
#include "ui/design/Symbols.h"
#include "ui/design/Text.h"
#include "ui/design/Theme.h"
#include "ui/design/Tokens.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QDialog>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pv {

namespace {

// Precision 0 with 'f' rounds to a whole number, so 12.6 Mbps is shown as "13".
QString fixed0(double v) { return QString::number(v, 'f', 0); }

// With a null owner the layout has no parent and becomes owned only once a caller adds it with
// addLayout, as every call site with nullptr does.
QVBoxLayout* column(QWidget* owner, int spacing)
{
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// A rounded panel in a status's wash with its border.
class WashPanel : public QWidget {
public:
    WashPanel(PVStatus status, QWidget* parent) : QWidget(parent), status_(status) {}

protected:
    // Both colours are resolved through the widget's paint context on every paint, so the panel
    // follows an appearance change without being rebuilt.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const PVPaintContext ctx = PVPaintContext::forWidget(this);
        p.setPen(QPen(ctx.color(statusBorder(status_)), 1));
        p.setBrush(ctx.color(statusWash(status_)));
        // The half-pixel inset keeps the 1-pixel antialiased border inside the widget rectangle
        // instead of having half of it clipped at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    PVStatus status_;
};

// A short swatch followed by its label.
QWidget* legendItem(const PVColor& tint, const QString& label, QWidget* parent)
{
    // A local widget class drawn in the series colour, so the legend matches the chart's lines.
    class Swatch : public QWidget {
    public:
        Swatch(PVColor tint, QWidget* parent) : QWidget(parent), tint_(tint) { setFixedSize(14, 8); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(PVPaintContext::forWidget(this).color(tint_));
            // A 2-pixel bar at y 3 to 5 of the 8-pixel height, centred vertically like a short
            // stretch of a 2-wide chart line.
            p.drawRoundedRect(QRectF(0, 3, 14, 2), 1, 1);
        }

    private:
        PVColor tint_;
    };
    auto* item = new QWidget(parent);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new Swatch(tint, item));
    auto* text = new PVText(label, PVFontToken::caption, PV::color::ink::secondary, item);
    // Keeps each legend label on a single line so the legend row does not grow taller.
    text->setWrapping(false);
    row->addWidget(text);
    return item;
}

// Tiles in as many columns of at least 190 as fit.
class TileGrid : public QWidget {
public:
    // The grid becomes this widget's layout; column placement is done later in relayout.
    explicit TileGrid(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this))
    {
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setSpacing(12);
    }
    // Records the tile and asks for a layout at the widget's current width.
    void add(QWidget* tile)
    {
        tiles_.push_back(tile);
        relayout(width());
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The width comes from the event, since it is the new size being applied.
        relayout(event->size().width());
    }

private:
    void relayout(int width)
    {
        // Each column needs 190 plus 12 of spacing, with one spacing fewer than columns, hence
        // (width + 12) / 202. Width 800 gives 812 / 202 = 4 columns, 600 gives 3; the result is
        // clamped to at least 1 and at most the number of tiles, so four tiles at 1000 wide get 4,
        // not 5.
        const int columns = std::clamp((width + 12) / (190 + 12), 1, std::max(1, static_cast<int>(tiles_.size())));
        // Tiles are re-placed only when the column count changes, not on every pixel of a resize.
        if (columns == columns_)
            return;
        columns_ = columns;
        for (QWidget* t : tiles_)
            grid_->removeWidget(t);
        // Stretch is cleared on every existing column first, so columns beyond a smaller new count
        // do not keep a stretch of 1.
        for (int c = 0; c < grid_->columnCount(); ++c)
            grid_->setColumnStretch(c, 0);
        for (std::size_t i = 0; i < tiles_.size(); ++i)
            grid_->addWidget(tiles_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        for (int c = 0; c < columns; ++c)
            grid_->setColumnStretch(c, 1);
    }
    QGridLayout* grid_;
    std::vector<QWidget*> tiles_;
    // 0 is never a computed count, so the first relayout always places the tiles.
    int columns_ = 0;
};

// The result's scroll area in the colours of the current appearance: the canvas behind and between
// the cards, and a scroll bar of the same appearance; followed when the appearance changes.
void followAppearance(QScrollArea* area)
{
    const auto apply = [area] {
        const PVAppearance a = PVTheme::instance().appearance();
        QPalette palette = area->palette();
        // All three colour groups are set so the colours stay the same when the window is inactive
        // or the area is disabled.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(g, QPalette::Window, PV::color::surface::canvas.color(a));
            palette.setColor(g, QPalette::Base, PV::color::surface::canvas.color(a));
            palette.setColor(g, QPalette::Button, PV::color::surface::card.color(a));
            palette.setColor(g, QPalette::Light, PV::color::line::border.color(a));
            palette.setColor(g, QPalette::Midlight, PV::color::line::hairline.color(a));
            palette.setColor(g, QPalette::Mid, PV::color::line::strong.color(a));
            palette.setColor(g, QPalette::Dark, PV::color::line::strong.color(a));
            palette.setColor(g, QPalette::WindowText, PV::color::ink::primary.color(a));
        }
        area->setPalette(palette);
    };
    // Applied once now, then again on every theme change.
    apply();
    // The area is the connection's context object, so the connection ends when the area is
    // destroyed and the captured pointer is never used afterwards.
    QObject::connect(&PVTheme::instance(), &PVTheme::changed, area, apply);
}

// Fills its whole rectangle with the canvas colour of the current appearance on every paint; it
// serves as the screen's background, since the screen itself does not auto-fill.
class CanvasBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), PVPaintContext::forWidget(this).color(PV::color::surface::canvas));
    }
};

} // namespace

// ---- Pure helpers ---------------------------------------------------------------------------------

PVStatus statusForGrade(BufferbloatGrade grade)
{
    // Excellent and good share one status; the return after the switch covers values outside the
    // listed enumerators.
    switch (grade) {
    case BufferbloatGrade::excellent:
    case BufferbloatGrade::good: return PVStatus::good;
    case BufferbloatGrade::fair: return PVStatus::watch;
    case BufferbloatGrade::poor: return PVStatus::serious;
    case BufferbloatGrade::severe: return PVStatus::critical;
    }
    return PVStatus::neutral;
}

double latencyChartTop(const LoadTestResult& result)
{
    // Stays empty until an answered echo is seen; unanswered echoes carry no round-trip time and
    // are skipped.
    std::optional<double> largest;
    for (const auto* trace : {&result.downloadTrace, &result.uploadTrace})
        for (const TimedEcho& e : *trace)
            if (e.rttMilliseconds)
                largest = std::max(largest.value_or(*e.rttMilliseconds), *e.rttMilliseconds);
    // 10% headroom above the largest round trip, never below 50: a peak of 30 ms gives 50, 200 ms
    // gives 220, and no answers at all give 110.
    return std::max(1.1 * largest.value_or(100.0), 50.0);
}

std::pair<double, double> phaseSpans(const std::optional<LoadTestResult>& result)
{
    // A phase's length is the offset of its trace's last echo; an empty trace counts as 12
    // seconds.
    const auto span = [](const std::vector<TimedEcho>& trace) { return trace.empty() ? 12.0 : trace.back().offsetSeconds; };
    // Without a result both phases are given 12 seconds, so the chart still has bands of a fixed
    // size.
    if (!result)
        return {12.0, 12.0};
    return {span(result->downloadTrace), span(result->uploadTrace)};
}

// Ratio to percent with one decimal: 0.034 becomes "3.4%".
QString lossText(double ratio) { return QString::number(ratio * 100.0, 'f', 1) + QLatin1Char('%'); }

// A figure that reads 0 in whole milliseconds is below one, not nothing.
bool belowOneMillisecond(double ms) { return formatFixed(ms, 0) == QLatin1String("0") || formatFixed(ms, 0) == QLatin1String("-0"); }

// A dash when there is no figure, "<1" for anything that prints as 0 or -0, otherwise whole
// milliseconds (23.6 shows "24").
QString tileLatencyText(const std::optional<double>& ms)
{
    if (!ms)
        return QStringLiteral("—");
    return belowOneMillisecond(*ms) ? QStringLiteral("<1") : fixed0(*ms);
}

// Same three cases as the tile text, but with the unit in the text, as the table has no unit
// column.
QString tableLatencyText(const std::optional<double>& ms)
{
    if (!ms)
        return QStringLiteral("—");
    return belowOneMillisecond(*ms) ? QStringLiteral("<1 ms") : LF("%.0f ms", {*ms});
}

// True as soon as one echo in either loaded trace has a round-trip time.
bool anyEchoAnsweredUnderLoad(const LoadTestResult& result)
{
    const auto answered = [](const std::vector<TimedEcho>& trace) {
        return std::any_of(trace.begin(), trace.end(), [](const TimedEcho& e) { return e.rttMilliseconds.has_value(); });
    };
    return answered(result.downloadTrace) || answered(result.uploadTrace);
}

namespace {

// How long the line or the server left a load standing still: "2.5 másodpercre" or "2 alkalommal,
// összesen 3.1 másodpercre" (a pause this computer made is said with its hold-up instead).
QString pausedText(const LoadPhaseResult& phase)
{
    // Only pauses of the line are counted here; holds made by this computer are handled by the
    // held-up figures instead.
    const std::vector<LoadStandstill> pauses = phase.linePauses();
    double seconds = 0;
    for (const LoadStandstill& p : pauses)
        seconds += p.seconds();
    // Single-pause wording for exactly one pause; otherwise the count and the total, the count
    // cast to long long to match the %d argument. Both callers reach it only when the pause list
    // is not empty.
    return pauses.size() == 1 ? LF("%.1f másodpercre", {seconds})
                              : LF("%d alkalommal, összesen %.1f másodpercre", {static_cast<long long>(pauses.size()), seconds});
}

// Picks the phase and graded flag of one direction and returns at most one sentence, or an empty
// string when that direction needs no note. The unmeasured cases say that the grade rests on the
// other direction.
QString directionNote(const LoadTestResult& result, LoadDirection direction)
{
    const bool upload = direction == LoadDirection::upload;
    const LoadPhaseResult& phase = upload ? result.upload : result.download;
    const bool graded = upload ? result.isUploadGraded() : result.isDownloadGraded();
    // Checked first, so a phase that both paused and then stopped for good is reported only as
    // stopped.
    if (phase.stoppedFlowing())
        return upload ? LF("A feltöltés alatt nem sikerült mérni a késleltetést: az első %@ másodperc után a terhelés "
                           "elakadt, és nem folytatódott. Az értékelés csak a letöltésre vonatkozik.",
                           {loadSecondsText(phase.loadEndedAtSeconds)})
                      : LF("A letöltés alatt nem sikerült mérni a késleltetést: az első %@ másodperc után a terhelés "
                           "elakadt, és nem folytatódott. Az értékelés csak a feltöltésre vonatkozik.",
                           {loadSecondsText(phase.loadEndedAtSeconds)});
    if (!phase.linePauses().empty()) {
        // A graded phase with pauses says the figures were computed from loaded seconds only; an
        // ungraded one says too few loaded samples were left.
        if (graded)
            return upload ? LF("A feltöltés közben a terhelés %@ megállt, majd folytatódott. A sebességet és a "
                               "késleltetést a terhelt másodpercekből számoltuk, a szünet nélkül.",
                               {pausedText(phase)})
                          : LF("A letöltés közben a terhelés %@ megállt, majd folytatódott. A sebességet és a "
                               "késleltetést a terhelt másodpercekből számoltuk, a szünet nélkül.",
                               {pausedText(phase)});
        return upload ? LF("A feltöltés alatt nem sikerült mérni a késleltetést: a terhelés %@ megállt, és túl kevés "
                           "terhelt mérés maradt. Az értékelés csak a letöltésre vonatkozik.",
                           {pausedText(phase)})
                      : LF("A letöltés alatt nem sikerült mérni a késleltetést: a terhelés %@ megállt, és túl kevés "
                           "terhelt mérés maradt. Az értékelés csak a feltöltésre vonatkozik.",
                           {pausedText(phase)});
    }
    // Neither stopped nor paused yet still ungraded: the load ended too early.
    if (!graded)
        return upload ? L("A feltöltés alatt nem sikerült mérni a késleltetést: a terhelés túl hamar véget ért. Az "
                          "értékelés csak a letöltésre vonatkozik.")
                      : L("A letöltés alatt nem sikerült mérni a késleltetést: a terhelés túl hamar véget ért. Az "
                          "értékelés csak a feltöltésre vonatkozik.");
    return {};
}

} // namespace

QString directionNotesText(const LoadTestResult& result)
{
    // With no direction graded, no notes are given at all.
    if (!result.isAnyDirectionGraded())
        return {};
    QStringList notes;
    // Download first, then upload; for each, its direction note and then its held-load note,
    // joined with spaces into one paragraph.
    for (LoadDirection d : {LoadDirection::download, LoadDirection::upload}) {
        if (const QString note = directionNote(result, d); !note.isEmpty())
            notes << note;
        if (const QString note = loadHeldNote(d == LoadDirection::upload ? result.upload : result.download, d);
            !note.isEmpty())
            notes << note;
    }
    return notes.join(QLatin1Char(' '));
}

QString gradeMeaningText(const LoadTestResult& result)
{
    const BufferbloatGrade grade = result.grade();
    // A missing graded direction counts as not by upload here.
    const bool byUpload = result.gradedDirection() == LoadDirection::upload;
    // With the download alone measured, the middle grade does not speak of uploads.
    if (!byUpload && !result.isUploadGraded() && grade == BufferbloatGrade::fair)
        return L("Ha valaki letölt, a hívásod érezhetően megakad.");
    // Every download-set grade other than that special fair case, and a severe upload-set grade
    // via the switch's break, use the shared everyday meaning.
    if (!byUpload)
        return gradeEverydayMeaning(grade);
    switch (grade) {
    case BufferbloatGrade::excellent: return L("Videohívás közben más is feltölthet a hálózaton, nem fogod észrevenni.");
    case BufferbloatGrade::good: return L("Nagy feltöltés közben egy hívás enyhén akadozhat, de használható marad.");
    case BufferbloatGrade::fair: return L("Ha valaki feltölt, a hívásod érezhetően megakad.");
    case BufferbloatGrade::poor: return L("Egyetlen feltöltés is elrontja a hívásaidat és a játékot.");
    case BufferbloatGrade::severe: break;
    }
    return gradeEverydayMeaning(grade);
}

QString loadedLatencyCaption(const LoadTestResult& result)
{
    // A direction that got no answer at all takes precedence over whichever direction set the
    // grade.
    if (const auto lost = result.directionThatLostEverything())
        return *lost == LoadDirection::upload ? L("Feltöltés közben nem jött válasz") : L("Letöltés közben nem jött válasz");
    // value_or folds "no graded direction" into the download case, where the second check of
    // gradedDirection tells the two apart.
    switch (result.gradedDirection().value_or(LoadDirection::download)) {
    case LoadDirection::upload: return L("Feltöltés közben — ettől akad a hívás");
    case LoadDirection::download:
        return result.gradedDirection() ? L("Letöltés közben — ettől akad a hívás") : L("Terhelés alatt nem sikerült mérni");
    }
    // Reached only for a value outside the enum; the caption is then empty.
    return {};
}

QString latencyNumbersText(double idleP50, double loadedP95)
{
    // The rise is clamped at zero: idle 20 with loaded 85 reads a rise of 65, while idle 20 with
    // loaded 15 reads 0 instead of -5.
    return LF("Nyugalomban %@, terhelés alatt %@ — a késleltetés %@-mal nő.",
              {millisecondsText(idleP50), millisecondsText(loadedP95), millisecondsText(std::max(0.0, loadedP95 - idleP50))});
}

SpeedTileText speedTileText(const LoadPhaseResult& phase, LoadDirection direction)
{
    const bool upload = direction == LoadDirection::upload;
    QString caption;
    // The first matching case wins: stopped flowing, then line pauses, then a computer hold-up
    // with paused seconds over the threshold, then a hold-up alone, then the plain per-direction
    // caption.
    if (phase.stoppedFlowing())
        caption = LF("Amíg folyt: az első %@ másodpercben, utána elakadt", {loadSecondsText(phase.loadEndedAtSeconds)});
    else if (!phase.linePauses().empty())
        caption = LF("A terhelés %@ megállt, a szünet nélkül számolva", {pausedText(phase)});
    else if (phase.heldPauseSeconds() > 0 && phase.heldUpSeconds() >= kHeldSecondsWorthSaying)
        caption = L("A számítógéped közben megakadt: a kiesett idő nélkül számolva");
    else if (phase.heldUpSeconds() >= kHeldSecondsWorthSaying)
        caption = L("Kissé alacsonyabb lehet: a számítógéped közben megakadt");
    else
        caption = upload ? L("Amit felfelé bír — hívásnál ez a fontosabb") : L("Amit a vonalad lefelé bír");
    // The value is the phase throughput rounded to whole Mbps; the caption only qualifies it.
    return {fixed0(phase.throughputMbps()), caption};
}

PVChartSpec latencyChartSpec(const LoadTestResult& result, const std::optional<LoadTestResult>& current)
{
    // Spans come from current, not from result, so the bands and the x range follow the model's
    // latest run.
    const auto [downloadSpan, uploadSpan] = phaseSpans(current);
    // The upload band starts 4 seconds after the download span: a download trace ending at 12.3
    // puts the upload start at 16.3 and the x range end at 16.3 plus the upload span.
    const double uploadStart = downloadSpan + 4.0;
    PVChartSpec spec;
    spec.x = PVChartAxis{std::make_pair(0.0, uploadStart + uploadSpan), 8, PVAxisFormat::number,
                         L("másodperc a letöltési fázis kezdete óta"), true, false, true, {}};
    spec.y = PVChartAxis{std::make_pair(0.0, latencyChartTop(result)), 5, PVAxisFormat::number, QStringLiteral("ms"),
                         true, false, true, {}};
    spec.valueAxisTrailing = false;
    // The C locale fixes the axis numbers to a point decimal separator whatever the system locale.
    spec.locale = QLocale::c();
    // Each band is tinted in its series colour at 10% opacity, matching the lines and legend.
    spec.rects.push_back({0.0, downloadSpan, PVColor(PV::color::culprit::provider).opacity(0.1)});
    spec.rects.push_back({uploadStart, uploadStart + uploadSpan, PVColor(PV::color::series::providerDeep).opacity(0.1)});
    // The dashed idle rule is drawn only when an idle median exists.
    if (result.idle.p50)
        spec.rules.push_back({*result.idle.p50, PV::color::ink::quaternary, 1, {4, 4}, L("nyugalmi szint")});
    // A lost echo adds a point that is not a number: the line breaks there.
    const auto line = [](const std::vector<TimedEcho>& trace, double shift, const PVColor& color) {
        PVLineMark mark;
        mark.color = color;
        mark.width = 2;
        for (const TimedEcho& e : trace)
            mark.points.emplace_back(e.offsetSeconds + shift,
                                     e.rttMilliseconds.value_or(std::numeric_limits<double>::quiet_NaN()));
        return mark;
    };
    spec.lines.push_back(line(result.downloadTrace, 0.0, PV::color::culprit::provider));
    spec.lines.push_back(line(result.uploadTrace, uploadStart, PV::color::series::providerDeep));
    if (!anyEchoAnsweredUnderLoad(result)) {
        // Nothing to join into lines: an invisible anchor keeps the bands, the idle rule and the
        // axes on screen instead of the chart's "not enough data yet" placeholder.
        spec.points.push_back({QPointF(0.0, 0.0), PVColor(PV::color::ink::primary).opacity(0), 0, std::nullopt});
    }
    return spec;
}

// ---- Result view ----------------------------------------------------------------------------------

LoadTestResultView::LoadTestResultView(const LoadTestResult& result, std::shared_ptr<LoadTestViewModel> model,
                                       QWidget* parent)
    : QWidget(parent)
{
    // Top to bottom: grade card, figures, latency section and the new-run button, 24 apart.
    auto* stack = column(this, 24);
    const BufferbloatGrade grade = result.grade();
    // This status drives both the card's halo and the verdict on the loaded-latency tile.
    const PVStatus status = statusForGrade(grade);

    // Grade card.
    auto* card = new PVCardFrame(PVElevation::e2, 18, true, this);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(24, 24, 24, 24);
    cardRow->setSpacing(24);
    cardRow->addWidget(new PVStatusHalo(status, false, 56, card), 0, Qt::AlignTop);
    // Unparented until it is added to cardRow further down.
    auto* texts = column(nullptr, 8);
    texts->addWidget(new PVText(LF("Terhelés alatt: %@", {gradeTitle(grade)}), PVFontToken::heroHeadline,
                                PV::color::ink::primary, card));
    texts->addWidget(new PVText(gradeMeaningText(result), PVFontToken::callout, PV::color::ink::secondary, card));
    // The measured figures of the direction that set the grade.
    const std::optional<double> loaded = result.gradedP95();
    // The figures line needs a loaded p95, an idle median and an increase; failing that, a
    // direction that lost every echo gets its own line, but only when an idle median exists.
    if (loaded && result.idle.p50 && result.latencyIncreaseMilliseconds()) {
        auto* numbers = new PVText(latencyNumbersText(*result.idle.p50, *loaded), PVFontToken::caption,
                                   PV::color::ink::tertiary, card);
        numbers->setContentsMargins(0, 4, 0, 0);
        texts->addWidget(numbers);
    } else if (const auto lostIn = result.directionThatLostEverything(); result.idle.p50 && lostIn) {
        auto* lost = new PVText(*lostIn == LoadDirection::upload
                                    ? L("Feltöltés közben egyetlen késleltetésmérésre sem jött válasz.")
                                    : L("Letöltés közben egyetlen késleltetésmérésre sem jött válasz."),
                                PVFontToken::caption, PV::color::ink::tertiary, card);
        lost->setContentsMargins(0, 4, 0, 0);
        texts->addWidget(lost);
    }
    if (const QString notes = directionNotesText(result); !notes.isEmpty()) {
        // Kept as a member; the notes appear only when directionNotesText has something to say.
        directionNote_ = new PVText(notes, PVFontToken::caption, PV::color::ink::secondary, card);
        directionNote_->setContentsMargins(0, 4, 0, 0);
        texts->addWidget(directionNote_);
    }
    cardRow->addLayout(texts, 1);
    stack->addWidget(card);

    // Tiles.
    auto* figures = new PVSectionCard(L("A számok"), std::nullopt, this);
    auto* grid = new TileGrid(figures);
    const SpeedTileText down = speedTileText(result.download, LoadDirection::download);
    const SpeedTileText up = speedTileText(result.upload, LoadDirection::upload);
    // The speed tiles carry the phase's per-second Mbps series; the two latency tiles pass none.
    grid->add(new PVStatTile({L("Letöltés"), down.value, QStringLiteral("Mbps"), down.caption,
                              PV::color::culprit::provider, std::nullopt, result.download.perSecondMbps, true},
                             grid));
    grid->add(new PVStatTile({L("Feltöltés"), up.value, QStringLiteral("Mbps"), up.caption,
                              PV::color::series::providerDeep, std::nullopt, result.upload.perSecondMbps, true},
                             grid));
    grid->add(new PVStatTile({L("Késleltetés nyugalomban"), tileLatencyText(result.idle.p50), QStringLiteral("ms"),
                              L("Amikor semmi nem terheli a vonalat"), PV::color::culprit::router, std::nullopt, {},
                              false},
                             grid));
    // The loaded figure, its caption and its verdict are those of the direction that set the grade.
    const std::optional<LoadDirection> graded = result.gradedDirection();
    // The loaded figure shows a verdict status only when some direction was graded; otherwise the
    // tile carries no status.
    grid->add(new PVStatTile({L("Késleltetés terhelés alatt"), tileLatencyText(result.gradedP95()), QStringLiteral("ms"),
                              loadedLatencyCaption(result), PV::color::culprit::wifi,
                              graded ? std::optional<PVStatus>(status) : std::nullopt, {}, false},
                             grid));
    figures->addContent(grid);
    stack->addWidget(figures);

    // Chart, legend and the numbers table.
    auto* latency = new PVSectionCard(L("Mi történt a késleltetéssel"),
                                      L("Minden pont egy mérés, tizedmásodpercenként. A szakadás azt jelenti, hogy a "
                                        "csomag nem ért célba."),
                                      this);
    chart_ = new PVChartView(latency);
    // With a model, the phase spans come from the model's current result; without one, the shown
    // result stands in for both.
    chart_->setSpec(latencyChartSpec(result, model ? model->result() : std::optional<LoadTestResult>(result)));
    chart_->setFixedHeight(240);
    latency->addContent(chart_);
    if (!anyEchoAnsweredUnderLoad(result)) {
        chartNote_ = new PVText(L("Terhelés alatt egyetlen késleltetésmérésre sem jött válasz, ezért nincs vonal a "
                                  "grafikonon."),
                                PVFontToken::caption, PV::color::ink::secondary, latency);
        latency->addContent(chartNote_);
    }
    auto* legend = new QWidget(latency);
    auto* legendRow = new QHBoxLayout(legend);
    legendRow->setContentsMargins(0, 4, 0, 0);
    legendRow->setSpacing(16);
    legendRow->addStretch(1);
    legendRow->addWidget(legendItem(PV::color::culprit::provider, L("letöltés alatt"), legend));
    legendRow->addWidget(legendItem(PV::color::series::providerDeep, L("feltöltés alatt"), legend));
    legendRow->addStretch(1);
    latency->addContent(legend);

    // A checkable disclosure: its toggled signal drives setTableExpanded, which turns the arrow
    // and shows the table.
    disclosure_ = new QToolButton(latency);
    disclosure_->setText(L("Számok táblázatban"));
    disclosure_->setCheckable(true);
    disclosure_->setChecked(false);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setAutoRaise(true);
    // Its font and ink set directly: a style sheet would draw it past the style, and so without its
    // focus ring.
    disclosure_->setFont(pvFont(PVFontToken::caption));
    QPalette disclosureInk = disclosure_->palette();
    disclosureInk.setColor(QPalette::ButtonText, PVPaintContext::forWidget(this).color(PV::color::ink::secondary));
    disclosure_->setPalette(disclosureInk);
    latency->addContent(disclosure_);
    table_ = new QWidget(latency);
    auto* rows = new QGridLayout(table_);
    rows->setContentsMargins(0, 8, 0, 0);
    rows->setHorizontalSpacing(12);
    rows->setVerticalSpacing(4);
    // header switches a row's font and ink from data cells to column headings.
    struct Line {
        QString label;
        QString p50, p95, loss;
        bool header;
    };
    // A direction that was not measured under load shows no figures, not a loss of 0.0%.
    const auto loadedRow = [](const QString& label, const LatencySummary& s) {
        // isGraded is checked per summary, so each loaded row shows dashes on its own.
        if (!LoadTestResult::isGraded(s))
            return Line{label, QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"), false};
        return Line{label, tableLatencyText(s.p50), tableLatencyText(s.p95), lossText(s.lossRatio), false};
    };
    // Header, idle, under download and under upload; the idle row always shows figures, dashes
    // only where a value is missing.
    const Line lines[] = {
        {QStringLiteral("Szakasz"), L("Középérték"), QStringLiteral("p95"), L("Kiesés"), true},
        {QStringLiteral("Nyugalomban"), tableLatencyText(result.idle.p50), tableLatencyText(result.idle.p95),
         lossText(result.idle.lossRatio), false},
        loadedRow(L("Letöltés alatt"), result.underDownload),
        loadedRow(L("Feltöltés alatt"), result.underUpload),
    };
    // Minimum widths of the label, median, p95 and loss columns.
    const int widths[] = {130, 90, 90, 80};
    int r = 0;
    for (const auto& line : lines) {
        const QString cells[] = {line.label, line.p50, line.p95, line.loss};
        for (int c = 0; c < 4; ++c) {
            auto* cell = new PVText(cells[c], line.header ? PVFontToken::microCaption : PVFontToken::monoDataSmall,
                                    line.header ? PV::color::ink::tertiary : PV::color::ink::secondary, table_);
            cell->setWrapping(false);
            cell->setHorizontalAlignment(c == 0 ? Qt::AlignLeft : Qt::AlignRight);
            cell->setMinimumWidth(widths[c]); // wider when the text scale asks for it
            rows->addWidget(cell, r, c);
        }
        ++r;
    }
    // An empty fifth column takes any extra width, so the four real columns stay packed to the
    // left.
    rows->setColumnStretch(4, 1);
    // Starts hidden, matching the unchecked disclosure.
    table_->setVisible(false);
    latency->addContent(table_);
    connect(disclosure_, &QToolButton::toggled, this, &LoadTestResultView::setTableExpanded);
    stack->addWidget(latency);

    auto* again = new QPushButton(L("Új mérés"), this);
    // This name is what mainButton looks for when the body has no default button.
    again->setObjectName(QStringLiteral("pv.loadtest.main"));
    // The button holds only a weak pointer, so it does not keep the model alive; once the model is
    // gone a click does nothing.
    std::weak_ptr<LoadTestViewModel> weak = model;
    connect(again, &QPushButton::clicked, this, [weak] {
        if (auto m = weak.lock())
            m->start();
    });
    stack->addWidget(again, 0, Qt::AlignLeft);
}

// Works both as the toggled slot and as a direct call.
void LoadTestResultView::setTableExpanded(bool expanded)
{
    // The checked state is set only when it differs, so a call coming from toggled itself does not
    // set it again; a direct call that changes it emits toggled and re-enters with matching
    // states.
    if (disclosure_->isChecked() != expanded)
        disclosure_->setChecked(expanded);
    disclosure_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    table_->setVisible(expanded);
}

// ---- Screen ---------------------------------------------------------------------------------------

LoadTestView::LoadTestView(std::shared_ptr<LoadTestViewModel> model, std::function<void()> onWillStart,
                           std::function<void()> onDidFinish, ResultHandler onFinished, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), onWillStart_(std::move(onWillStart)),
      onDidFinish_(std::move(onDidFinish)), onFinished_(std::move(onFinished))
{
    // The background is a child widget that fills the whole screen through a zero-margin layout;
    // the screen does not paint itself.
    setMinimumSize(720, 620);
    setAutoFillBackground(false);
    auto* background = new CanvasBackground(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);
    auto* stack = new QVBoxLayout(background);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(24);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* titles = column(nullptr, 2);
    titles->addWidget(new PVText(L("Sebesség és terhelhetőség"), PVFontToken::screenTitle, PV::color::ink::primary, background));
    titles->addWidget(new PVText(L("Megméri, mire képes a vonalad — és mi történik vele, amikor dolgozik."),
                                 PVFontToken::caption, PV::color::ink::tertiary, background));
    header->addLayout(titles, 1);
    closeButton_ = new QPushButton(L("Bezárás"), background);
    // Closing is left to the owner through dismissRequested; the button is shown only inside a
    // dialog (see showEvent).
    connect(closeButton_, &QPushButton::clicked, this, &LoadTestView::dismissRequested);
    header->addWidget(closeButton_, 0, Qt::AlignTop);
    stack->addLayout(header);

    // Holds exactly one body at a time; rebuildBody removes and adds it.
    bodyHost_ = new QVBoxLayout();
    bodyHost_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(bodyHost_, 1);

    // Seeding with an existing result's start time keeps resultMayHaveChanged from handing it over
    // again.
    if (model_->result())
        lastStartedAt_ = model_->result()->startedAt; // no hand-over on first appearance
    connect(model_.get(), &LoadTestViewModel::stateChanged, this, &LoadTestView::rebuildBody);
    connect(model_.get(), &LoadTestViewModel::progressChanged, this, &LoadTestView::updateProgress);
    connect(model_.get(), &LoadTestViewModel::resultChanged, this, &LoadTestView::resultMayHaveChanged);
    // The metered notice exists only while the intro body is shown, so it is null-checked before
    // being updated.
    connect(model_.get(), &LoadTestViewModel::expensivePathChanged, this, [this] {
        if (meteredNotice_ != nullptr)
            meteredNotice_->setVisible(model_->isExpensivePath());
    });
    pvResolveDepthStyle(this);
    // Builds the first body from the model's current state.
    rebuildBody();
}

LoadTestView::~LoadTestView()
{
    // A test that goes on after the screen has gone hands its result to nobody.
    disconnect(model_.get(), nullptr, this, nullptr);
}

void LoadTestView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The close button shows only when the top-level window is a QDialog.
    closeButton_->setVisible(qobject_cast<QDialog*>(window()) != nullptr);
    // The callbacks are handed to the model every time the screen is shown.
    model_->onWillStart = onWillStart_;
    model_->onDidFinish = onDidFinish_;
}

void LoadTestView::resultMayHaveChanged()
{
    // A run is identified by its start time: the same timestamp means the same result, already
    // handed over.
    const std::optional<LoadTestResult>& result = model_->result();
    const std::optional<Timestamp> startedAt = result ? std::optional<Timestamp>(result->startedAt) : std::nullopt;
    if (startedAt == lastStartedAt_)
        return;
    lastStartedAt_ = startedAt;
    // A cleared result still updates lastStartedAt_ but hands nothing over.
    if (!result || !onFinished_)
        return;
    // Handed over from its own turn of the event loop; the screen does not wait for it.
    QTimer::singleShot(0, this, [handler = onFinished_, copy = *result] { handler(copy); });
}

void LoadTestView::rebuildBody()
{
    const LoadTestState& state = model_->state();
    // Only running to running with a body already shown keeps the body; any other transition
    // builds a new one.
    const bool sameRunningBody = body_ != nullptr && state.kind == LoadTestState::Kind::running &&
                                 shownState_.kind == LoadTestState::Kind::running;
    // Recorded before the early return so the next call compares against the latest state.
    shownState_ = state;
    if (sameRunningBody) {
        live_->setLabel(LoadTestViewModel::phaseTitle(state.phase));
        // The running body stays as it is: its indicator label follows the new phase and the bar
        // its progress.
        updateProgress();
        return;
    }
    // The control that was used goes with the body it sat in: the focus moves to the new body's own
    // button instead of leaving the screen.
    QWidget* focused = QApplication::focusWidget();
    // Checked before the old body is hidden, since hiding would move the focus away.
    const bool focusInside = body_ != nullptr && focused != nullptr && body_->isAncestorOf(focused);
    if (body_ != nullptr) {
        if (focusInside)
            setFocus(Qt::OtherFocusReason); // held by the screen while the old body goes
        body_->hide();
        // deleteLater defers destruction to the event loop, so a body whose own button led to this
        // call is not destroyed while that click is still being handled.
        body_->deleteLater();
    }
    body_ = nullptr;
    // Pointers into the old body are cleared so updateProgress and the metered-path handler skip
    // it until the new body sets them again.
    meteredNotice_ = nullptr;
    live_ = nullptr;
    progress_ = nullptr;
    resultView_ = nullptr;
    switch (state.kind) {
    case LoadTestState::Kind::idle:
        body_ = makeIntro();
        bodyName_ = QStringLiteral("intro");
        break;
    case LoadTestState::Kind::running:
        body_ = makeProgress();
        bodyName_ = QStringLiteral("progress");
        break;
    case LoadTestState::Kind::failed:
        body_ = makeFailure(state.message);
        bodyName_ = QStringLiteral("failure");
        break;
    case LoadTestState::Kind::finished:
        // A finished state without a result gets an empty placeholder body.
        if (model_->result()) {
            auto* scroll = new QScrollArea(this);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            // The scroll area itself takes no focus, so the focus moves on to the buttons inside
            // it.
            scroll->setFocusPolicy(Qt::NoFocus);
            followAppearance(scroll);
            // The canvas paints itself (and the cards' shadows) in the current appearance.
            auto* canvas = new PVShadowHost(scroll);
            canvas->setBackground(PV::color::surface::canvas);
            auto* canvasStack = column(canvas, 0);
            // The model is passed so the result view's new-run button can start a run and its
            // chart can use the model's latest result.
            resultView_ = new LoadTestResultView(*model_->result(), model_, canvas);
            canvasStack->addWidget(resultView_);
            scroll->setWidget(canvas);
            body_ = scroll;
            bodyName_ = QStringLiteral("result");
        } else {
            body_ = new QWidget(this);
            bodyName_ = QStringLiteral("empty");
        }
        break;
    }
    bodyHost_->addWidget(body_, 1);
    // Only the result's scroll area keeps a stretch of 1 within the body host; the other bodies
    // are set to 0.
    if (state.kind != LoadTestState::Kind::finished)
        bodyHost_->setStretch(0, 0);
    pvResolveDepthStyle(this);
    // When the focus was inside the old body it moves to the new body's main button; otherwise the
    // focus is left alone.
    if (focusInside) {
        if (QPushButton* next = mainButton())
            next->setFocus(movedFocusReason(this));
    }
}

QPushButton* LoadTestView::mainButton() const
{
    if (body_ == nullptr)
        return nullptr;
    // The body's default button (start, retry), else its first button (cancel, a new run).
    const QList<QPushButton*> buttons = body_->findChildren<QPushButton*>();
    for (QPushButton* b : buttons)
        if (b->isDefault())
            return b;
    for (QPushButton* b : buttons)
        if (b->objectName() == QLatin1String("pv.loadtest.main"))
            return b;
    return buttons.isEmpty() ? nullptr : buttons.front();
}

void LoadTestView::updateProgress()
{
    if (progress_ != nullptr)
        progress_->setValue(static_cast<int>(std::lround(model_->phaseProgress() * 1000)));
}

QWidget* LoadTestView::makeIntro()
{
    auto* intro = new QWidget(this);
    auto* stack = column(intro, 16);
    auto* card = new PVSectionCard(L("Mit mér ez a teszt?"), std::nullopt, intro);
    // Three rows: what is measured, the loaded latency, and the duration with the estimated data
    // use.
    const struct {
        const char* symbol;
        PVColor tint;
        QString title, detail;
    } rows[] = {
        {"arrow.down.circle", PV::color::culprit::provider, L("Letöltési és feltöltési sebesség"),
         L("Amit a szolgáltatód ígér, és amit ténylegesen kapsz.")},
        {"speedometer", PV::color::culprit::wifi, L("Késleltetés terhelés alatt — ez a lényeg"),
         L("Ha letöltés közben megugrik a válaszidő, a hívásaid akadozni fognak, akármilyen gyors a vonal. Ezt más "
           "sebességteszt nem mutatja meg.")},
        {"clock.arrow.circlepath", PV::color::series::dns, L("Nagyjából 40 másodperc"),
         LoadTestViewModel::estimatedDataUsageText()},
    };
    auto* list = new QWidget(card);
    auto* listStack = column(list, 12);
    for (const auto& row : rows) {
        auto* line = new QHBoxLayout();
        line->setSpacing(12);
        // The symbol grows with the title beside it.
        const double scale = std::max(1.0, PVTheme::instance().textScale(PVFontToken::cardTitle.relativeTo));
        auto* symbol = new PVSymbolView(row.symbol, 16 * scale, row.tint, list);
        symbol->setFixedWidth(static_cast<int>(std::lround(22 * scale)));
        line->addWidget(symbol, 0, Qt::AlignTop);
        auto* words = column(nullptr, 2);
        words->addWidget(new PVText(row.title, PVFontToken::cardTitle, PV::color::ink::primary, list));
        words->addWidget(new PVText(row.detail, PVFontToken::body, PV::color::ink::secondary, list));
        line->addLayout(words, 1);
        listStack->addLayout(line);
    }
    card->addContent(list);
    stack->addWidget(card);

    // Built always but shown only on an expensive path; the model's expensivePathChanged updates
    // it while this body stands.
    meteredNotice_ = new WashPanel(PVStatus::watch, intro);
    auto* notice = new QHBoxLayout(meteredNotice_);
    notice->setContentsMargins(12, 12, 12, 12);
    notice->setSpacing(12);
    notice->addWidget(new PVSymbolView("exclamationmark.triangle.fill", 14, statusMarkSaturated(PVStatus::watch),
                                       meteredNotice_),
                      0, Qt::AlignTop);
    notice->addWidget(new PVText(LF("Mért kapcsolaton vagy (mobilnet vagy hotspot). %@ Ha korlátozott a kereted, "
                                    "inkább Wi-Fin futtasd.",
                                    {LoadTestViewModel::estimatedDataUsageText()}),
                                 PVFontToken::body, PV::color::ink::primary, meteredNotice_),
                      1);
    meteredNotice_->setVisible(model_->isExpensivePath());
    stack->addWidget(meteredNotice_);

    auto* start = new PVPrimaryButton(L("Teszt indítása"), intro);
    // Being the default makes it mainButton's pick after a body change.
    start->setDefault(true);
    start->setCursor(Qt::PointingHandCursor);
    start->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(start, &QPushButton::clicked, this, [this] { model_->start(); });
    stack->addWidget(start);
    stack->addStretch(1);
    return intro;
}

QWidget* LoadTestView::makeProgress()
{
    auto* body = new QWidget(this);
    auto* stack = column(body, 24);
    auto* card = new PVSectionCard(L("Mérés folyamatban"), std::nullopt, body);
    auto* inner = new QWidget(card);
    auto* innerStack = column(inner, 16);
    // live_ and progress_ are kept so rebuildBody can update this body in place while the run
    // continues.
    live_ = new PVLiveIndicator(statusMark(PVStatus::good), LoadTestViewModel::phaseTitle(model_->state().phase), inner);
    innerStack->addWidget(live_);
    progress_ = new QProgressBar(inner);
    // 0 to 1000 matches the scaling in updateProgress.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    // The bar's colours are read once here, when the body is built.
    const PVPaintContext ctx = PVPaintContext::forWidget(this);
    progress_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                            "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                                 .arg(ctx.color(PV::color::surface::well).name(), ctx.color(PVColor::accent()).name()));
    innerStack->addWidget(progress_);
    innerStack->addWidget(new PVText(L("Ne csinálj közben mást a hálózaton — a teszt szándékosan telíti a vonalat, "
                                       "hogy lássuk, hogyan viselkedik terhelés alatt."),
                                     PVFontToken::caption, PV::color::ink::tertiary, inner));
    card->addContent(inner);
    stack->addWidget(card);
    auto* cancel = new QPushButton(L("Megszakítás"), body);
    connect(cancel, &QPushButton::clicked, this, [this] { model_->cancel(); });
    stack->addWidget(cancel, 0, Qt::AlignLeft);
    stack->addStretch(1);
    // Sets the bar to the current progress at once, before the next progress signal.
    updateProgress();
    return body;
}

// The failure text comes from the state's message; retry calls start, as the intro's start button
// does.
QWidget* LoadTestView::makeFailure(const QString& message)
{
    auto* body = new QWidget(this);
    auto* stack = column(body, 12);
    stack->addWidget(new PVText(L("A mérés nem futott le"), PVFontToken::sectionTitle, PV::color::ink::primary, body));
    stack->addWidget(new PVText(message, PVFontToken::body, PV::color::ink::secondary, body));
    auto* retry = new PVPrimaryButton(L("Újrapróbálom"), body);
    retry->setDefault(true);
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QPushButton::clicked, this, [this] { model_->start(); });
    stack->addWidget(retry, 0, Qt::AlignLeft);
    stack->addStretch(1);
    return body;
}

} // namespace pv
