/*
 * Qt widgets of the overview's sections, each a PVSectionCard or plain widget built once in its
 * constructor and fed afterwards by a setter that takes model data. The setters run the
 * display-free rules of DashboardLogic (nowTiles, usageTiles, latencyPoints, incidentRowsToShow,
 * rawDataRows and the like), compare the result with what the section last showed and rebuild or
 * restyle only when it differs. PVAdaptiveGridLayout lays the tiles of the "Most" and usage
 * sections in as many columns as fit the width. Accessors such as titleText, gapsCaption and
 * figureTexts read back the texts on screen.
 */
#include "ui/main/DashboardSections.h"

#include "ui/main/OverviewStatus.h"

#include "ui/design/Controls.h"
#include "ui/design/Depth.h"

#include "core/records/LoadTestResult.h"
#include "core/records/LocaleDates.h"
#include "core/records/Localization.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLocale>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <cmath>
#include <QVBoxLayout>

namespace pv {

namespace {
// Truncates a spacing token toward zero, so a fractional token loses its fraction rather than
// being rounded.
int px(double v) { return static_cast<int>(v); }

// Installs the new layout on owner; with a null owner the layout stays free and must be added to
// another layout with addLayout, as the speed and incident rows do.
QVBoxLayout* vbox(QWidget* owner, int spacing, QMargins margins = {})
{
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(margins);
    l->setSpacing(spacing);
    return l;
}

// Opens a QPainter on the widget, so it may only be called from that widget's paintEvent; the
// colour is resolved through the widget's paint context, so the same token follows the widget's
// palette.
void fillRounded(QWidget* w, const PVColor& color, double radius)
{
    const PVPaintContext ctx = PVPaintContext::forWidget(w);
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(w->rect()), radius, radius);
    p.fillPath(shape, ctx.color(color));
}

// The shared empty state of the dashboard's charts: the chart component paints it for a chart
// without marks.
PVChartView* makeEmptyPanel(QWidget* parent)
{
    // The spec is left empty so the chart component draws its empty state; the Wi-Fi section later
    // replaces both the spec and this accessible name.
    auto* panel = new PVChartView(parent);
    panel->setOpaqueBackground(PVColor(PV::color::surface::card));
    panel->setFixedHeight(140);
    panel->setAccessibleName(L("Még nincs elég mérés a rajzoláshoz."));
    return panel;
}

// A line swatch: a 1-rounded bar in a series colour.
class Swatch : public QWidget {
public:
    // The size is fixed, so the legend row never stretches or shrinks the swatch.
    Swatch(const PVColor& color, QSize size, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(size); }

protected:
    void paintEvent(QPaintEvent*) override { fillRounded(this, color_, 1); }

private:
    PVColor color_;
};
} // namespace

// ---- Adaptive grid ------------------------------------------------------------------------------

PVAdaptiveGridLayout::PVAdaptiveGridLayout(int minimumColumn, int spacing, QWidget* parent)
    : QLayout(parent)
    , minimumColumn_(minimumColumn)
    , spacing_(spacing)
{
    // doLayout places items from the rect it is given without subtracting margins, so the grid
    // fills its host edge to edge.
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns the QLayoutItem wrappers handed to addItem and deletes them here; the widgets
// they wrap belong to their parent widget.
PVAdaptiveGridLayout::~PVAdaptiveGridLayout()
{
    for (QLayoutItem* item : items_)
        delete item;
}

// Capped at the item count (and never below one), so a few items share the full width: five tiles
// where seven columns would fit are laid out as five wider columns.
int PVAdaptiveGridLayout::columnsForWidth(int width) const
{
    return std::min(adaptiveColumns(width, minimumColumn_, spacing_), std::max(1, count()));
}

// Items keep the order they were added in, which is their reading order row by row.
void PVAdaptiveGridLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* PVAdaptiveGridLayout::itemAt(int index) const
{
    // An out-of-range index yields nullptr, which is how QLayout's iteration over items finds the
    // end.
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Removes the item and passes its ownership to the caller; later items move down one index.
QLayoutItem* PVAdaptiveGridLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

QSize PVAdaptiveGridLayout::sizeHint() const
{
    // The width of all items in a single row at the minimum column width; for example five items
    // of 160 with 8 spacing give 5 × 160 + 4 × 8 = 832, and the height is what that width would
    // need.
    const int n = std::max(1, count());
    const int w = n * minimumColumn_ + (n - 1) * spacing_;
    return {w, heightForWidth(w)};
}

// The height comes from heightForWidth; a minimum at one column's width would make every enclosing
// layout reserve the tall single-column height even when the grid is wide.
QSize PVAdaptiveGridLayout::minimumSize() const { return {minimumColumn_, heightForWidth(sizeHint().width())}; }

// A dry run of doLayout that only measures, with a zero-height rect at the asked width.
int PVAdaptiveGridLayout::heightForWidth(int width) const { return doLayout(QRect(0, 0, width, 0), false); }

void PVAdaptiveGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // QLayout::setGeometry records the rect first; the same pass as heightForWidth then places the
    // items.
    doLayout(rect, true);
}

// Places items row-major: the column width is the width left after the gaps divided by the column
// count, at least 1, and each row is as tall as its tallest item (its height for the column width,
// else its size hint, never below its minimum). With width 500, 3 columns and spacing 10 each
// column is (500 − 20) / 3 = 160 and the items start at x 0, 170 and 340. Returns the total height
// used.
int PVAdaptiveGridLayout::doLayout(const QRect& rect, bool apply) const
{
    const int columns = columnsForWidth(rect.width());
    const int columnWidth = std::max(1, (rect.width() - (columns - 1) * spacing_) / columns);
    int y = rect.top();
    for (int start = 0; start < count(); start += columns) {
        int rowHeight = 0;
        const int end = std::min(count(), start + columns);
        for (int i = start; i < end; ++i) {
            QLayoutItem* item = items_[static_cast<std::size_t>(i)];
            const int h = item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height();
            rowHeight = std::max({rowHeight, h, item->minimumSize().height()});
        }
        if (apply)
            for (int i = start; i < end; ++i)
                items_[static_cast<std::size_t>(i)]->setGeometry(
                    QRect(rect.left() + (i - start) * (columnWidth + spacing_), y, columnWidth, rowHeight));
        // Spacing goes only between rows, so the last row ends the grid without a trailing gap.
        y += rowHeight + (end < count() ? spacing_ : 0);
    }
    return y - rect.top();
}

// ---- "Most" -------------------------------------------------------------------------------------

NowSection::NowSection(QWidget* parent)
    : PVSectionCard(L("Most"), L("Az elmúlt néhány perc mérései."), parent)
{
    // The five empty tiles match the five tiles nowTiles returns in its fixed order; setSnapshot
    // fills them by index.
    auto* host = new QWidget(this);
    grid_ = new PVAdaptiveGridLayout(kMinimumColumn, px(PV::space::s), host);
    for (int i = 0; i < 5; ++i) {
        auto* tile = new PVStatTile(PVStatTileData{}, host);
        grid_->addWidget(tile);
        tiles_.push_back(tile);
    }
    addContent(host);
}

void NowSection::setSnapshot(const OverviewSnapshot& s, Timestamp now)
{
    // Tiles and data are paired by index, so a shorter list leaves the remaining tiles as they
    // were.
    const auto data = nowTiles(s, now);
    bool changed = false;
    // setData is called before the ||, so every tile gets its data even after an earlier one
    // reported a change.
    for (std::size_t i = 0; i < tiles_.size() && i < data.size(); ++i)
        changed = tiles_[i]->setData(data[i]) || changed;
    // Tile contents can change their heights, so the grid is made to measure again, but only when
    // some tile actually changed.
    if (changed)
        grid_->invalidate();
}

// ---- Usage capability ---------------------------------------------------------------------------

UsageTileView::UsageTileView(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(84);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* stack = vbox(this, px(PV::space::xs), QMargins(12, 12, 12, 12));
    auto* header = new QHBoxLayout();
    header->setSpacing(px(PV::space::xs));
    // The symbol, title and badge start as placeholders; setTile replaces all of them.
    symbol_ = new PVSymbolView("video.fill", 14, PV::color::ink::tertiary, PVFontToken::cardTitle, this);
    title_ = new PVText(QString(), PVFontToken::cardTitle, PV::color::ink::primary, this);
    header->addWidget(symbol_);
    header->addWidget(title_, 1);
    stack->addLayout(header);
    badge_ = new PVStatusBadge(PVStatus::neutral, QString(), false, this);
    stack->addWidget(badge_, 0, Qt::AlignLeft);
    stack->addStretch(1);
}

void UsageTileView::setTile(const UsageTile& tile)
{
    symbol_->setSymbol(tile.symbol);
    title_->setText(tile.title);
    badge_->setLevel(tile.level);
    badge_->setWord(tile.word);
    // The tile's spoken name comes from the rule's accessible label, not from the visible title
    // and word.
    setAccessibleName(tile.accessibleLabel);
}

QString UsageTileView::titleText() const { return title_->text(); }

// The tile's background is a rounded well drawn under its children.
void UsageTileView::paintEvent(QPaintEvent*) { fillRounded(this, PV::color::surface::well, 8); }

UsageSection::UsageSection(QWidget* parent)
    : PVSectionCard(L("Mire elég ez a kapcsolat?"), QString(), parent)
{
    auto* content = new QWidget(this);
    auto* stack = vbox(content, px(PV::space::m));
    auto* gridHost = new QWidget(content);
    auto* grid = new PVAdaptiveGridLayout(kMinimumColumn, px(PV::space::s), gridHost);
    // Four views match the four uses usageTiles always returns; setVerdict pairs them by index.
    for (int i = 0; i < 4; ++i) {
        auto* tile = new UsageTileView(gridHost);
        grid->addWidget(tile);
        tiles_.push_back(tile);
    }
    stack->addWidget(gridHost);
    // The evidence rows sit in their own widget so the whole block can be hidden while there is no
    // evidence.
    evidence_ = new QWidget(content);
    evidenceRows_ = vbox(evidence_, px(PV::space::xxs));
    stack->addWidget(evidence_);
    addContent(content);
}

void UsageSection::setVerdict(const ConnectionVerdict& verdict)
{
    // The subtitle is refreshed on every call, independently of whether the tiles or evidence
    // changed.
    setSubtitle(usageStretchText(verdict));
    const auto tiles = usageTiles(verdict);
    for (std::size_t i = 0; i < tiles_.size() && i < tiles.size(); ++i)
        tiles_[i]->setTile(tiles[i]);
    const QStringList wanted(verdict.evidence.begin(), verdict.evidence.end());
    // Rows are rebuilt only when the sentences differ from those shown, which avoids recreating
    // widgets on each refresh.
    if (wanted != evidenceTexts()) {
        // takeAt(0) is repeated until the layout is empty; both the row widget and the layout item
        // are deleted.
        while (QLayoutItem* item = evidenceRows_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString& sentence : wanted)
            evidenceRows_->addWidget(new PVBulletRow(sentence, evidence_));
    }
    // Visibility is set on every call, even when the rows were kept.
    evidence_->setVisible(!wanted.isEmpty());
}

// Reads the sentences back from the bullet rows in layout order; items that are not PVBulletRow
// are skipped.
QStringList UsageSection::evidenceTexts() const
{
    QStringList texts;
    for (int i = 0; i < evidenceRows_->count(); ++i)
        if (auto* row = qobject_cast<PVBulletRow*>(evidenceRows_->itemAt(i)->widget()))
            texts << row->text();
    return texts;
}

// ---- Speed and load -----------------------------------------------------------------------------

SpeedSection::SpeedSection(QWidget* parent)
    : PVSectionCard(L("Sebesség és terhelhetőség"),
                    L("A folyamatos figyelés nyugalmi állapotot mér. Ez a teszt megnézi, mi történik, amikor a "
                      "vonal dolgozik."),
                    parent)
{
    auto* content = new QWidget(this);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(px(PV::space::m));
    // A free layout for the texts, added to the row beside the button below.
    auto* texts = vbox(nullptr, px(PV::space::xxs));
    texts->addWidget(new PVText(L("Miért akadozik a hívás, ha gyors a net?"), PVFontToken::cardTitle,
                                PV::color::ink::primary, content));
    texts->addWidget(new PVText(L("Mert amint valami tölteni kezd, a csomagok sorba állnak, és a válaszidő megugrik. "
                                  "Ez a teszt ezt méri meg — egyetlen sebességteszt sem mutatja."),
                                PVFontToken::body, PV::color::ink::secondary, content));
    latest_ = new PVText(QString(), PVFontToken::caption, PV::color::ink::tertiary, content);
    latest_->setContentsMargins(0, px(PV::space::xxs), 0, 0);
    // Hidden until setLatestLoadTest receives a test.
    latest_->hide();
    texts->addWidget(latest_);
    row->addLayout(texts, 1);
    start_ = new PVPrimaryButton(L("Mérés indítása"), content);
    start_->setLarge(true);
    start_->setDefault(true);
    start_->setCursor(Qt::PointingHandCursor);
    row->addWidget(start_, 0, Qt::AlignTop);
    // The section runs no test itself; a click only re-emits as loadTestRequested for whoever owns
    // the section.
    connect(start_, &QPushButton::clicked, this, &SpeedSection::loadTestRequested);
    addContent(content);
    // The button gets the body font from the start, not only after a style change.
    restyle();
}

void SpeedSection::setLoadTestAvailable(bool available)
{
    // Enabling changes the button's state, so the font is checked again.
    start_->setEnabled(available);
    restyle();
}

void SpeedSection::setLatestLoadTest(const std::optional<StoredLoadTest>& test)
{
    // Without a test the line is hidden and cleared, so latestLoadTestText reports nothing.
    latest_->setVisible(test.has_value());
    if (!test) {
        latest_->setText(QString());
        return;
    }
    const QString when = dayLabel(test->startedAt, dateLocale()) + QLatin1Char(' ') +
                         timeOfDayLabel(test->startedAt, dateLocale());
    // The speeds are rounded to whole Mbps by "%.0f", so 95.6 down shows as 96.
    QString text = LF("Legutóbbi teszt (%@): %.0f Mbps le, %.0f Mbps fel, terhelés alatt: %@.",
                      {when, test->downloadMbps, test->uploadMbps, gradeTitle(test->grade)});
    // The latency sentence is appended only when the test recorded an increase.
    if (test->latencyIncreaseMilliseconds)
        text += QLatin1Char(' ') + LF("A késleltetés %@-mal nőtt.", {millisecondsText(*test->latencyIncreaseMilliseconds)});
    latest_->setText(text);
}

// Returns an empty string while the line is hidden, whatever text it still holds.
QString SpeedSection::latestLoadTestText() const { return latest_->isHidden() ? QString() : latest_->text(); }

void SpeedSection::changeEvent(QEvent* event)
{
    PVSectionCard::changeEvent(event);
    // Palette and style changes re-run restyle so the button keeps the body font.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

void SpeedSection::restyle()
{
    // The large prominent form, its title in the body size.
    const QFont font = pvFont(PVFontToken::body);
    // The font is set and the geometry invalidated only when it differs, so a repeated restyle
    // causes no relayout.
    if (start_->font() != font) {
        start_->setFont(font);
        start_->updateGeometry();
    }
}

// ---- Legend -------------------------------------------------------------------------------------

ChartLegend::ChartLegend(const std::vector<Item>& items, QWidget* parent)
    : QWidget(parent)
{
    // One swatch and name per item in the given order, followed by a stretch that packs the
    // entries to the left.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(px(PV::space::m));
    for (const Item& item : items) {
        auto* entry = new QHBoxLayout();
        entry->setSpacing(6);
        entry->addWidget(new Swatch(item.color, QSize(14, 2), this), 0, Qt::AlignVCenter);
        auto* name = new PVText(item.name, PVFontToken::caption, PV::color::ink::secondary, this);
        // Names stay on one line so an entry never wraps under its swatch.
        name->setWrapping(false);
        entry->addWidget(name);
        row->addLayout(entry);
        // The names are recorded for names(), which reads them back without walking the layout.
        names_ << item.name;
    }
    row->addStretch(1);
}

QStringList ChartLegend::names() const { return names_; }

// ---- Latency along the route --------------------------------------------------------------------

LatencySection::LatencySection(QWidget* parent)
    : PVSectionCard(L("Válaszidő az útvonal mentén"),
                    L("Minél alacsonyabb, annál jobb. A szakadás ott van, ahol nem volt mérés, vagy ahol a mérés nem "
                      "sikerült — nem azt jelenti, hogy nulla volt. Hogy melyik volt, a grafikon alatt olvasható."),
                    parent)
{
    // The empty panel and the chart are both added; setBatches shows exactly one of them.
    empty_ = makeEmptyPanel(this);
    chart_ = new PVChartView(this);
    chart_->setOpaqueBackground(PVColor(PV::color::surface::card));
    chart_->setFixedHeight(kChartHeight);
    legend_ = new ChartLegend({{L("A te routered"), PV::color::culprit::router},
                               {L("A szolgáltatód"), PV::color::culprit::provider}},
                              this);
    addContent(empty_);
    addContent(chart_);
    addContent(legend_);
    // The IPv6 note and the gaps caption start hidden; setBatches and setGaps show them only when
    // there is something to say.
    ipv6Legend_ = new PVText(L("Szaggatott vonal: a szolgáltatód IPv6-on"), PVFontToken::caption,
                             PV::color::ink::secondary, this);
    addContent(ipv6Legend_);
    ipv6Legend_->hide();
    gaps_ = new PVText(QString(), PVFontToken::caption, PV::color::ink::secondary, this);
    addContent(gaps_);
    gaps_->hide();
}

void LatencySection::setGaps(const QString& caption)
{
    gaps_->setText(caption);
    // The caption shows only if the chart is not hidden at the time of the call, so it follows the
    // chart's state as setBatches last left it.
    gaps_->setVisible(!caption.isEmpty() && !chart_->isHidden());
}

// Empty while the caption is hidden, even if it still holds text.
QString LatencySection::gapsCaption() const { return gaps_->isHidden() ? QString() : gaps_->text(); }

// The router leg is the gateway kind and the provider leg the public-address kind; the IPv6
// provider series comes from the section's ipv6Batches_ member rather than from the batches passed
// in.
void LatencySection::setBatches(const std::vector<ProbeBatch>& batches)
{
    auto router = latencyPoints(ProbeKind::gateway, batches);
    auto provider = latencyPoints(ProbeKind::publicIP, batches);
    Shown wanted{router, provider, failureTimes(ProbeKind::gateway, batches),
                 failureTimes(ProbeKind::publicIP, batches), latencyPoints(ProbeKind::publicIP, ipv6Batches_)};
    // When both series, both failure lists and the IPv6 series equal what is shown, nothing is
    // redrawn.
    if (shown_ == wanted)
        return;
    // The chart counts as empty only when both legs have no point; one leg alone is still drawn.
    const bool empty = router.empty() && provider.empty();
    empty_->setVisible(empty);
    chart_->setVisible(!empty);
    legend_->setVisible(!empty);
    if (empty) {
        // The emptied chart also loses its crosshair, so hovering finds no stale readings.
        chart_->setSpec(PVChartSpec{});
        chart_->setCrosshair({}, {});
        shown_ = std::move(wanted);
        return;
    }
    PVChartSpec spec = latencyChartSpec(router, provider, wanted.routerFailures, wanted.providerFailures);
    // The IPv6 line is dashed {4, 3} at width 1.5 in the provider's colour, unlike the solid
    // provider line.
    if (!wanted.ipv6Provider.empty()) {
        // The provider's IPv6 line, broken where IPv6 went unanswered; the scale takes it in.
        spec.lines.push_back({lineWithBreaks(wanted.ipv6Provider, failureTimes(ProbeKind::publicIP, ipv6Batches_)),
                              PV::color::culprit::provider, 1.5, Qt::RoundJoin, {4, 3}});
        // The scale's top is raised to fit the IPv6 line: with an IPv6 maximum of 40 the bound is
        // max(1.15 × 40, 20) = 46, which replaces a top of 30 but leaves a top of 60 alone.
        if (spec.y.domain)
            spec.y.domain->second = std::max(spec.y.domain->second, latencyUpperBound(wanted.ipv6Provider, {}));
    }
    // The IPv6 note shows only while its line is drawn.
    ipv6Legend_->setVisible(!wanted.ipv6Provider.empty());
    chart_->setSpec(spec);
    shown_ = std::move(wanted);
    // The spoken summary covers only the router and provider legs, not the IPv6 line.
    pvChartAccessibility(chart_, latencySummaryLabel(router, provider), latencySummarySeries(router, provider), std::nullopt);
    // The hover dates are taken from provider before the lambda below moves both series into
    // itself; the lambda then owns its copies and outlives this call.
    auto dates = latencyHoverDates(provider);
    chart_->setCrosshair(std::move(dates), [router = std::move(router), provider = std::move(provider)](double t) {
        return latencyReadings(router, provider, t);
    });
}

// ---- Wi-Fi signal -------------------------------------------------------------------------------

WifiSignalSection::WifiSignalSection(QWidget* parent)
    : PVSectionCard(L("Wi-Fi jel"),
                    L("A jelerősség és a jel-zaj viszony két külön mértékegység, ezért két külön grafikon."), parent)
{
    // The empty panel and the body are alternatives; showSeries shows one of them.
    empty_ = makeEmptyPanel(this);
    addContent(empty_);

    body_ = new QWidget(this);
    auto* bodyStack = vbox(body_, px(PV::space::s));
    auto* charts = new QWidget(body_);
    auto* chartStack = vbox(charts, px(PV::space::m));
    // Each chart box carries its own title and no-data text, so one series can be empty while the
    // other is drawn.
    strength_ = makeChart(L("Jelerősség (dBm) — a −70 alatti tartomány gyenge"), charts);
    noise_ = makeChart(L("Jel-zaj viszony (dB) — a 20 alatti érték zajos környezetet jelez"), charts);
    chartStack->addWidget(strength_.box);
    chartStack->addWidget(noise_.box);
    bodyStack->addWidget(charts);

    nodes_ = new QWidget(body_);
    auto* nodeStack = vbox(nodes_, 0);
    auto* dividerBox = new QWidget(nodes_);
    // The divider sits in its own box to get 8 above and below it.
    vbox(dividerBox, 0, QMargins(0, 8, 0, 8))->addWidget(new PVDivider(dividerBox));
    nodeStack->addWidget(dividerBox);
    auto* list = new QWidget(nodes_);
    nodeRows_ = vbox(list, px(PV::space::xs));
    // The heading is the first item of nodeRows_; setReadings rebuilds only the items after it.
    nodeRows_->addWidget(
        new PVText(L("Használt hozzáférési pontok"), PVFontToken::cardTitle, PV::color::ink::secondary, list));
    nodeStack->addWidget(list);
    bodyStack->addWidget(nodes_);
    addContent(body_);
}

WifiSignalSection::SignalChart WifiSignalSection::makeChart(const QString& title, QWidget* parent)
{
    // The chart's accessible name is the chart's title, the same text as the caption shown above
    // it.
    SignalChart c{};
    c.box = new QWidget(parent);
    auto* stack = vbox(c.box, px(PV::space::xs));
    stack->addWidget(new PVText(title, PVFontToken::caption, PV::color::ink::secondary, c.box));
    c.noData = new PVText(L("Nincs mérhető adat."), PVFontToken::caption, PV::color::ink::tertiary, c.box);
    c.noData->setMinimumHeight(60);
    c.chart = new PVChartView(c.box);
    c.chart->setOpaqueBackground(PVColor(PV::color::surface::card));
    c.chart->setFixedHeight(kChartHeight);
    c.chart->setAccessibleName(title);
    stack->addWidget(c.noData);
    stack->addWidget(c.chart);
    return c;
}

void WifiSignalSection::show(SignalChart& c, const std::vector<LatencyPoint>& series, const PVColor& color)
{
    // The spec is set even for an empty series, so the hidden chart holds no earlier line.
    c.noData->setVisible(series.empty());
    c.chart->setVisible(!series.empty());
    c.chart->setSpec(signalChartSpec(series, color));
}

void WifiSignalSection::showSeries(const Shown& shown)
{
    // The body is hidden only when both series are empty.
    const bool empty = shown.strength.empty() && shown.snr.empty();
    // Without any Wi-Fi reading the connection is wired (the culprit chain says so too): no amount
    // of waiting fills the charts, so the empty panel says that instead of asking for patience.
    PVChartSpec emptySpec;
    if (shown.noReadings) {
        emptySpec.emptyTitle = L("Kábelen csatlakozol");
        emptySpec.emptyDetail = L("Ilyenkor nincs Wi-Fi jel, így itt nincs mit rajzolni.");
    }
    // Without the wired title the spec has no emptyTitle, so the spoken name falls back to the
    // same phrase makeEmptyPanel set.
    empty_->setAccessibleName(emptySpec.emptyTitle.value_or(L("Még nincs elég mérés a rajzoláshoz.")));
    empty_->setSpec(std::move(emptySpec));
    empty_->setVisible(empty);
    body_->setVisible(!empty);
    // Signal strength takes the Wi-Fi colour, signal-to-noise the DNS series colour.
    show(strength_, shown.strength, PV::color::culprit::wifi);
    show(noise_, shown.snr, PV::color::series::dns);
}

void WifiSignalSection::setReadings(const std::vector<WifiSnapshot>& snapshots,
                                    const std::vector<NodeFingerprint>& history)
{
    // Only the newest 90 readings are charted.
    const auto used = usedWifiSnapshots(snapshots);
    // noReadings is true only when no snapshot exists at all; readings whose rssi is missing or 0
    // give empty series without it, so the panel then keeps the "not enough measurements" wording.
    Shown wanted{signalStrengthSeries(used), signalToNoiseSeries(used), snapshots.empty()};
    // The charts are redrawn only when the series or the wired flag changed.
    if (shown_ != wanted)
        showSeries(wanted);
    shown_ = std::move(wanted);

    const QStringList rows = nodeRows(history);
    // Node rows are rebuilt only when their texts differ from nodeTexts_, the list last shown.
    if (rows != nodeTexts_) {
        // Items from index 1 on are removed, keeping the heading at index 0.
        while (nodeRows_->count() > 1) {
            QLayoutItem* item = nodeRows_->takeAt(1);
            delete item->widget();
            delete item;
        }
        for (const QString& text : rows)
            nodeRows_->addWidget(
                new PVText(text, PVFontToken::monoDataSmall, PV::color::ink::tertiary, nodeRows_->parentWidget()));
        nodeTexts_ = rows;
    }
    // The whole node block, divider and heading included, hides while there is no access point
    // row.
    nodes_->setVisible(!rows.isEmpty());
}

// ---- Incidents ----------------------------------------------------------------------------------

IncidentRowView::IncidentRowView(const IncidentRow& row, QWidget* parent)
    : QWidget(parent)
    , highlight_(row.highlight)
{
    // Open incidents get 8 on both sides so their texts sit inside the washed background
    // paintEvent draws.
    const int side = highlight_.isOpen ? 8 : 0;
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(side, 8, side, 8);
    line->setSpacing(px(PV::space::s));

    // An 18-wide column, wider when the symbol grows with the title beside it.
    auto* symbolBox = new QWidget(this);
    // The width is a minimum with a fixed policy, so the column keeps 18 and only grows when the
    // symbol needs more.
    symbolBox->setMinimumWidth(18);
    symbolBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* symbolStack = vbox(symbolBox, 0, QMargins(0, 2, 0, 0));
    // The symbol's colour comes from the highlight level, not directly from the severity.
    auto* symbol = new PVSymbolView(incidentSymbol(row.incident.severity), 13, statusMarkSaturated(highlight_.level),
                                    PVFontToken::cardTitle, symbolBox);
    symbolStack->addWidget(symbol, 0, Qt::AlignHCenter);
    symbolStack->addStretch(1);
    line->addWidget(symbolBox);

    auto* texts = vbox(nullptr, px(PV::space::hair));
    title_ = new PVText(title(row.incident.classification), PVFontToken::cardTitle, PV::color::ink::primary, this);
    texts->addWidget(title_);
    summary_ = new PVText(row.summary, PVFontToken::caption, PV::color::ink::secondary, this);
    texts->addWidget(summary_);
    texts->addStretch(1);
    // The row's spacing keeps the time column at least 12 from the texts.
    line->addLayout(texts, 1);

    auto* trailing = vbox(nullptr, px(PV::space::hair));
    auto* time = new PVText(row.timeText, PVFontToken::monoDataSmall,
                            PV::color::ink::tertiary, this);
    time->setWrapping(false);
    time->setHorizontalAlignment(Qt::AlignRight);
    trailing->addWidget(time, 0, Qt::AlignRight);
    // An open incident shows a "Tart" badge at the watch level in place of a duration.
    if (highlight_.isOpen) {
        badge_ = new PVStatusBadge(PVStatus::watch, QStringLiteral("Tart"), true, this);
        trailing->addWidget(badge_, 0, Qt::AlignRight);
    } else if (row.duration) {
        // An ended incident says how long it lasted where an open one says that it goes on.
        duration_ = new PVText(*row.duration, PVFontToken::microCaption, PV::color::ink::tertiary, this);
        duration_->setWrapping(false);
        duration_->setHorizontalAlignment(Qt::AlignRight);
        trailing->addWidget(duration_, 0, Qt::AlignRight);
    }
    trailing->addStretch(1);
    line->addLayout(trailing);
}

QString IncidentRowView::titleText() const { return title_->text(); }
QString IncidentRowView::summaryText() const { return summary_->text(); }
// Empty when the row has no duration label, as for an open incident or one without a duration.
QString IncidentRowView::durationText() const { return duration_ != nullptr ? duration_->text() : QString(); }

void IncidentRowView::paintEvent(QPaintEvent*)
{
    // Only open rows get a background: the level's wash at half opacity with radius 6.
    if (highlight_.isOpen)
        fillRounded(this, PVColor(statusWash(highlight_.level)).opacity(0.5), 6);
}

IncidentSection::IncidentSection(QWidget* parent)
    : PVSectionCard(L("Incidensek"), std::nullopt, parent)
{
    // The empty state and the list are alternatives; setIncidents shows one of them by whether any
    // incident is held.
    empty_ = new QWidget(this);
    auto* emptyStack = vbox(empty_, px(PV::space::xxs), QMargins(0, 12, 0, 12));
    emptyStack->addWidget(new PVText(L("Nem történt semmi."), PVFontToken::callout, PV::color::ink::primary, empty_));
    emptyStack->addWidget(new PVText(L("Amíg ez a lista üres, a kapcsolat végig működött — ez a jó eset."),
                                     PVFontToken::caption, PV::color::ink::tertiary, empty_));
    list_ = new QWidget(this);
    listLayout_ = vbox(list_, 0);
    addContent(empty_);
    addContent(list_);
    list_->hide();
}

void IncidentSection::setIncidents(const std::vector<Incident>& incidents, Timestamp now)
{
    // The subtitle is stored and refreshed on every call, before the row comparison can return
    // early.
    subtitle_ = incidentSubtitle(incidents);
    setSubtitle(subtitle_);
    empty_->setVisible(incidents.empty());
    list_->setVisible(!incidents.empty());
    auto rows = incidentRowsToShow(incidents, now);
    // The comparison covers incident, divider, time text, summary and duration; the highlight is
    // not compared.
    auto same = [](const std::vector<IncidentRow>& a, const std::vector<IncidentRow>& b) {
        // The four-iterator std::equal makes lists of different lengths compare unequal.
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const IncidentRow& x, const IncidentRow& y) {
            return x.incident == y.incident && x.dividerAfter == y.dividerAfter && x.timeText == y.timeText &&
                   x.summary == y.summary && x.duration == y.duration;
        });
    };
    if (same(rows, shown_))
        return;
    // A rebuild deletes every row view and divider before adding the new ones.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const IncidentRow& row : rows) {
        listLayout_->addWidget(new IncidentRowView(row, list_));
        // Dividers are separate layout items; incidentRowsToShow gives every row but the oldest a
        // divider, so eight rows bring seven dividers.
        if (row.dividerAfter)
            listLayout_->addWidget(new PVDivider(list_));
    }
    shown_ = std::move(rows);
}

// Walks the layout and keeps only the row views, skipping dividers.
std::vector<IncidentRowView*> IncidentSection::rows() const
{
    std::vector<IncidentRowView*> rows;
    for (int i = 0; i < listLayout_->count(); ++i)
        if (auto* row = qobject_cast<IncidentRowView*>(listLayout_->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

// Counts the divider widgets among the layout items.
int IncidentSection::dividerCount() const
{
    int n = 0;
    for (int i = 0; i < listLayout_->count(); ++i)
        n += qobject_cast<PVDivider*>(listLayout_->itemAt(i)->widget()) != nullptr ? 1 : 0;
    return n;
}

// ---- Raw measurement data -----------------------------------------------------------------------

DisclosureButton::DisclosureButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    // Checkable so the checked state is the disclosure's open state; RawDataSection ties its
    // content's visibility to it.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize DisclosureButton::sizeHint() const
{
    const QFontMetrics fm(pvFont(PVFontToken::cardTitle));
    // 20 for the chevron column plus the text's advance, then the focus ring's reach on both
    // sides; the height is at least 18 plus that reach twice.
    return {20 + fm.horizontalAdvance(text()) + 2 * kFocusRingReach, std::max(18, fm.height()) + 2 * kFocusRingReach};
}

QRectF DisclosureButton::contentRect() const
{
    const QFontMetricsF fm(pvFont(PVFontToken::cardTitle));
    // Inset by the focus ring's reach and clamped to the widget's inner width, so the ring hugs
    // the chevron and text instead of the whole expanding width.
    return {double(kFocusRingReach), double(kFocusRingReach),
            std::min(20 + std::ceil(fm.horizontalAdvance(text())), double(width() - 2 * kFocusRingReach)),
            double(height() - 2 * kFocusRingReach)};
}

void DisclosureButton::paintEvent(QPaintEvent*)
{
    const PVPaintContext ctx = PVPaintContext::forWidget(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF content = contentRect();
    // The focus ring is drawn only for keyboard focus, not after a click.
    if (hasFocus() && hasKeyboardFocus(this))
        pvPaintFocusRing(p, content, PV::radius::control, this);
    const QColor ink = ctx.color(PV::color::ink::secondary);
    // The chevron points down while checked and right while closed, centred vertically in the
    // content.
    const double box = symbolBox(10);
    pvPaintSymbol(p, QRectF(content.left(), content.center().y() - box / 2.0, box, box),
                  isChecked() ? "chevron.compact.down" : "chevron.compact.right", ink);
    p.setFont(pvFont(PVFontToken::cardTitle));
    p.setPen(ink);
    // The text starts 20 to the right of the content's left edge, past the chevron column sizeHint
    // reserves.
    p.drawText(QRectF(content.left() + 20, content.top(), width() - content.left() - 20, content.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
}

RawDataSection::RawDataSection(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // The disclosure keeps room for its focus ring around its title, which lines up with the figures.
    auto* stack = vbox(this, 0, QMargins(20 - kFocusRingReach, 20 - kFocusRingReach, 20, 20));
    toggle_ = new DisclosureButton(L("Nyers mérési adatok"), this);
    stack->addWidget(toggle_);
    content_ = new QWidget(this);
    // The content's left margin gives back the reach the outer margin took, so the figures start
    // where the disclosure's title does.
    auto* rows = vbox(content_, px(PV::space::s), QMargins(kFocusRingReach, 12 - kFocusRingReach, 0, 0));
    caption_ = new PVText(QString(), PVFontToken::caption, PV::color::ink::secondary, content_);
    rows->addWidget(caption_);
    // Five rows match the five summaries rawDataRows returns in its fixed order.
    for (int i = 0; i < 5; ++i) {
        auto* row = new QHBoxLayout();
        row->setSpacing(px(PV::space::s));
        auto* title = new PVText(QString(), PVFontToken::monoDataSmall, PV::color::ink::secondary, content_);
        title->setWrapping(false);
        // 90 is only the starting width; fitTitles widens all titles together.
        title->setFixedWidth(90);
        auto* figures = new QLabel(content_);
        figures->setFont(pvFont(PVFontToken::monoDataSmall));
        // The figures are plain, selectable text so they can be copied and are never read as
        // markup.
        figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
        figures->setWordWrap(true);
        figures->setTextFormat(Qt::PlainText);
        row->addWidget(title, 0, Qt::AlignTop);
        row->addWidget(figures, 1, Qt::AlignTop);
        rows->addLayout(row);
        titles_ << title;
        figures_ << figures;
    }
    stack->addWidget(content_);
    content_->hide();
    // The button's toggled signal drives the content's visibility directly, so setExpanded through
    // the button keeps both in step.
    connect(toggle_, &QAbstractButton::toggled, content_, &QWidget::setVisible);
    // The figures get their ink once at construction, before any style change arrives.
    recolour();
}

void RawDataSection::setAssessment(const QualityAssessment& assessment)
{
    caption_->setText(rawDataCaption(assessment));
    const auto rows = rawDataRows(assessment);
    // Rows are paired with the label pairs by index; a shorter list leaves the remaining rows
    // unchanged.
    for (qsizetype i = 0; i < titles_.size() && i < static_cast<qsizetype>(rows.size()); ++i) {
        titles_[i]->setText(rawDataTitle(rows[static_cast<std::size_t>(i)]));
        figures_[i]->setText(figuresLine(rows[static_cast<std::size_t>(i)]));
    }
    // The titles have just changed, so the column is widened to the new widest one.
    fitTitles();
    recolour();
}

// The titles form one column, as wide as its widest title at the text size in force.
void RawDataSection::fitTitles()
{
    // Starts at 90 and takes the widest natural width rounded up plus 1: a title of 97.3 makes the
    // column 99.
    int width = 90;
    for (const PVText* title : titles_)
        width = std::max(width, static_cast<int>(std::ceil(title->naturalWidth())) + 1);
    for (PVText* title : titles_)
        title->setFixedWidth(width);
}

bool RawDataSection::isExpanded() const { return toggle_->isChecked(); }

// Goes through the button so its toggled signal also shows or hides the content.
void RawDataSection::setExpanded(bool expanded) { toggle_->setChecked(expanded); }

QString RawDataSection::captionText() const { return caption_->text(); }

QStringList RawDataSection::figureTexts() const
{
    QStringList texts;
    for (QLabel* label : figures_)
        texts << label->text();
    return texts;
}

// The section paints its own well background with the card radius.
void RawDataSection::paintEvent(QPaintEvent*) { fillRounded(this, PV::color::surface::well, PV::radius::card); }

void RawDataSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Palette and style changes can change the resolved ink, so the figures are recoloured.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        recolour();
    // Style and font changes alter the titles' natural widths, so the column is fitted again.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        fitTitles();
}

void RawDataSection::recolour()
{
    // The figures are QLabels rather than PVText, so their ink is set through the palette's
    // WindowText, resolved through the section's paint context.
    const QColor ink = PVPaintContext::forWidget(this).color(PV::color::ink::tertiary);
    for (QLabel* label : figures_) {
        QPalette pal = label->palette();
        // Labels already at the ink are skipped, so setPalette and the updates it causes happen
        // only on a real change.
        if (pal.color(QPalette::WindowText) == ink)
            continue;
        pal.setColor(QPalette::WindowText, ink);
        label->setPalette(pal);
    }
}

} // namespace pv
