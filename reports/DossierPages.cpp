/*
 * Lays out and paints one page of the measurement dossier from a DossierDocument. A
 * DossierPageView is constructed with its page, document, number and count, and computes nothing
 * until paint() is called. paint() fills the page white, draws the header row (page title left,
 * report name right, a one-point rule beneath) on every page but the cover, paints the page's
 * content Stack into contentRect(), and then draws the footer with the document kind, the
 * generation date and the page number. pageContent() picks one builder per DossierPage, and each
 * builder assembles a Stack of Blocks from the document's figures. A Block is built here from a
 * height function of the width and a paint function of a rectangle, so the layout can measure each
 * piece before it is drawn. Charts are described as PVChartSpec values from the timeline and
 * hourly profile and painted with the fixed print style from chartStyle().
 */
#include "reports/DossierPages.h"

#include "core/records/LocaleDates.h"
#include "core/records/Localization.h"
#include "reports/DossierBuilder.h"
#include "reports/DossierFormat.h"
#include "reports/DossierPageRules.h"
#include "reports/DossierPdfFile.h"
#include "reports/ReportWording.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pv {

using namespace dossier;
namespace Palette = DossierPalette;

namespace {

using F = DossierFormat;

// QFontMetricsF::height is ascent plus descent, so this is the height of one unwrapped line in
// that font; every fixed-height block below is sized from it.
double lineHeight(const QFont& f) { return QFontMetricsF(f).height(); }

// Header and rows of a table as one block: the rows touch and only their dividers separate them,
// so the row caps keep every table inside the page.
Block table(const QStringList& titles, const std::vector<QStringList>& rows, const std::vector<double>& weights = {})
{
    // Spacing 0 makes the rows touch. The header and every row get the same weights, so their
    // columns line up.
    Stack s{0, {}};
    s.add(tableHeader(titles, weights));
    for (const QStringList& r : rows)
        s.add(tableRow(r, weights));
    return s.asBlock();
}

// A chart of a fixed height drawn by the design system's chart routine.
Block chart(PVChartSpec spec, double height)
{
    // The height ignores the width it is given, so the chart is exactly `height` tall at any page
    // width. The spec is moved into the paint closure, which keeps its own copy.
    return {[height](double) { return height; },
            [spec = std::move(spec)](QPainter& p, const QRectF& r) {
                // Without data nothing is charted: the rectangle is filled with the panel colour
                // and the empty title is drawn inset 14 points on each side. A missing title draws
                // an empty string.
                if (!spec.hasData()) {
                    // The empty state in the dossier's own type, not the screens'.
                    p.fillRect(r, Palette::panel());
                    text(spec.emptyTitle.value_or(QString()), font(10), Palette::secondaryText())
                        .paint(p, r.adjusted(14, 14, -14, -14));
                    return;
                }
                paintChart(p, r, spec, DossierPageView::chartStyle());
            }};
}

// Blocks in equal columns next to each other, as tall as the tallest.
Block sideBySide(std::vector<Block> blocks, double spacing)
{
    const int count = static_cast<int>(blocks.size());
    // Each block is measured at the width of one column, not at the full width. columnLefts
    // reports that width through its out parameter, and the stack reserves the height of the
    // tallest.
    return {[blocks, count, spacing](double w) {
                double width = 0, tallest = 0;
                columnLefts(count, w, spacing, &width);
                for (const Block& b : blocks)
                    tallest = std::max(tallest, b.height(width));
                return tallest;
            },
            [blocks, count, spacing](QPainter& p, const QRectF& r) {
                double width = 0;
                const auto lefts = columnLefts(count, r.width(), spacing, &width);
                for (int i = 0; i < count; ++i)
                    blocks[std::size_t(i)].paint(p, QRectF(r.left() + lefts[std::size_t(i)], r.top(), width, r.height()));
            }};
}

// The label and value of a cover fact, aligned on their first baselines.
Block coverFact(const QString& label, const QString& value)
{
    const QFont lf = font(10, Weight::medium);
    const QFont vf = font(12);
    constexpr double labelWidth = 130, spacing = 12;
    return {[lf, vf, value](double w) {
                // If the label's ascent is larger than the value's, the value is pushed down by
                // the difference so both first lines sit on one baseline. The height is the larger
                // of one label line and that shift plus the value wrapped in the width left after
                // the 130-point label column and the 12-point gap.
                const double shift = std::max(0.0, QFontMetricsF(lf).ascent() - QFontMetricsF(vf).ascent());
                return std::max(lineHeight(lf), shift + textHeight(value, vf, w - labelWidth - spacing));
            },
            [lf, vf, label, value](QPainter& p, const QRectF& r) {
                const double la = QFontMetricsF(lf).ascent(), va = QFontMetricsF(vf).ascent();
                // The shared baseline sits one larger ascent below the top. The value's rectangle
                // then starts its own ascent above that baseline, so its first line lands on it.
                const double baseline = r.top() + std::max(la, va);
                p.setFont(lf);
                p.setPen(Palette::mutedText());
                // The label never wraps: it is cut with an ellipsis at 130 points. Only the value
                // wraps.
                p.drawText(QPointF(r.left(), baseline), QFontMetricsF(lf).elidedText(label, Qt::ElideRight, labelWidth));
                text(value, vf, Palette::ink())
                    .paint(p, QRectF(r.left() + labelWidth + spacing, baseline - va, r.width() - labelWidth - spacing, r.height()));
            }};
}

// A panel-filled box around a text.
Block note(const QString& s, double padding)
{
    const QFont f = font(10);
    // Height is the padding above, the text wrapped at the width inside both side paddings, and
    // the padding below. The paint insets the text by the same padding, so measuring and drawing
    // agree.
    return {[f, s, padding](double w) { return padding + textHeight(s, f, w - 2 * padding) + padding; },
            [f, s, padding](QPainter& p, const QRectF& r) {
                p.fillRect(r, Palette::panel());
                text(s, f, Palette::secondaryText()).paint(p, r.adjusted(padding, padding, -padding, -padding));
            }};
}

Block bullet(const QString& s)
{
    const QFont f = font(11);
    constexpr double dot = 3, spacing = 8;
    // The block is as tall as the text wrapped in the width left after the 3-point dot and the
    // 8-point gap, which is 11 points of indent. The dot adds no height.
    return {[f, s](double w) { return textHeight(s, f, w - dot - spacing); },
            [f, s](QPainter& p, const QRectF& r) {
                // Antialiasing, the empty pen and the brush are set only for the dot and restored
                // before the text is drawn, so they do not carry over into the text or later
                // blocks.
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(Palette::mutedText());
                p.drawEllipse(QRectF(r.left(), r.top() + 6, dot, dot));
                p.restore();
                text(s, f, Palette::ink()).paint(p, r.adjusted(dot + spacing, 0, 0, 0));
            }};
}

QString optionalPercent(std::optional<double> ratio, int digits)
{
    // An absent ratio prints the placeholder for a missing value rather than 0 %.
    return ratio ? F::percentText(*ratio, digits) : F::missingValue();
}

// Chart colours are given as PVColor::fixed values built from the dossier palette.
PVColor fixedColor(const QColor& c) { return PVColor::fixed(c); }

} // namespace

// Only stores its arguments. The layout is built each time pageContent() is called.
DossierPageView::DossierPageView(DossierPage page, const DossierDocument& document, int pageNumber, int pageCount)
    : page_(page), document_(document), pageNumber_(pageNumber), pageCount_(pageCount)
{
}

// ---- Frame ------------------------------------------------------------------------------------------

QString DossierPageView::footerText() const
{
    // The footer names the application, the document kind and when the document was generated. It
    // does not name the page, which is numbered separately on the right.
    return QStringLiteral("Polvarine ") + ReportWording::documentKind() + QStringLiteral(" · készült ") +
           F::dateText(document_.generatedAt);
}

QString DossierPageView::pageNumberText() const { return dossier::pageNumberText(pageNumber_, pageCount_); }

// The footer row is as tall as the taller of its two fonts: regular 8 for the text and medium 8
// for the page number.
double DossierPageView::footerHeight() { return std::max(lineHeight(font(8)), lineHeight(font(8, Weight::medium))); }

// The footer sits at the bottom of the page, one padding above its lower edge.
double DossierPageView::footerTop() { return kPageHeight - padding - footerHeight(); }

namespace {
// The header row is as tall as the taller of the 15-point semibold page title and the 9-point
// medium report name.
double headerRowHeight() { return std::max(lineHeight(font(15, Weight::semibold)), lineHeight(font(9, Weight::medium))); }
} // namespace

QRectF DossierPageView::contentRect() const
{
    double top = padding;
    // This must match paint(): below the header row come the one-point rule and headerGap. The
    // cover has no header, so its content starts right at the padding.
    if (page_ != DossierPage::cover)
        top += headerRowHeight() + 1.0 + headerGap;
    // Content stops footerGap above the footer, so no block can reach into the footer row.
    const double bottom = footerTop() - footerGap;
    return QRectF(padding, top, kPageWidth - 2 * padding, bottom - top);
}

void DossierPageView::paint(QPainter& p) const
{
    // Saved and restored around the whole page, so render hints, pens and fonts set here do not
    // stay on the painter for the next page.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRectF(0, 0, kPageWidth, kPageHeight), Qt::white);
    const double width = kPageWidth - 2 * padding;

    if (page_ != DossierPage::cover) {
        const double rowHeight = headerRowHeight();
        const QFont titleFont = font(15, Weight::semibold);
        const QFont reportFont = font(9, Weight::medium);
        // The report name is measured first so that the page title gets only the room left over.
        // Its rectangle is one point wider than the text, and it is drawn right-aligned against
        // the right padding.
        const double reportWidth = QFontMetricsF(reportFont).horizontalAdvance(ReportWording::title());
        p.setFont(reportFont);
        p.setPen(Palette::mutedText());
        p.drawText(QRectF(padding + width - reportWidth - 1, padding, reportWidth + 1, rowHeight),
                   Qt::AlignRight | Qt::AlignVCenter, ReportWording::title());
        p.setFont(titleFont);
        p.setPen(Palette::ink());
        // 8 points separate the title from the report name. A title too long for that room is cut
        // with an ellipsis instead of running under the name.
        const double titleRoom = width - reportWidth - 8;
        p.drawText(QRectF(padding, padding, titleRoom, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(titleFont).elidedText(title(page_), Qt::ElideRight, titleRoom));
        // This is the one-point rule that contentRect() adds to the header's height.
        p.fillRect(QRectF(padding, padding + rowHeight, width, 1.0), Palette::rule());
    }

    // The content is painted after the header and before the footer, inside the same rectangle
    // that contentRect() reports.
    pageContent().paint(p, contentRect());

    const double top = footerTop();
    const double h = footerHeight();
    const QFont numberFont = font(8, Weight::medium);
    const QString number = pageNumberText();
    // The page number is measured first and right-aligned. The footer text then gets the width
    // minus the number and an 8-point gap, and is cut with an ellipsis if longer.
    const double numberWidth = QFontMetricsF(numberFont).horizontalAdvance(number);
    p.setFont(numberFont);
    p.setPen(Palette::mutedText());
    p.drawText(QRectF(padding + width - numberWidth - 1, top, numberWidth + 1, h), Qt::AlignRight | Qt::AlignVCenter, number);
    const QFont footerFont = font(8);
    p.setFont(footerFont);
    p.drawText(QRectF(padding, top, width - numberWidth - 8, h), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(footerFont).elidedText(footerText(), Qt::ElideRight, width - numberWidth - 8));
    p.restore();
}

// The vertical gap between the blocks of each page's main stack. The cover uses 0 because it
// places its pieces with explicit space and padding. The value after the switch serves only a
// value outside the enum.
double DossierPageView::stackSpacing(DossierPage page)
{
    switch (page) {
    case DossierPage::cover: return 0;
    case DossierPage::summary: return 16;
    case DossierPage::scopeAndLimits: return 12;
    case DossierPage::coverage: return 16;
    case DossierPage::outages: return 12;
    case DossierPage::timeline: return 12;
    case DossierPage::hourlyProfile: return 12;
    case DossierPage::accessPoints: return 12;
    case DossierPage::wiredComparison: return 14;
    case DossierPage::ipv6: return 12;
    case DossierPage::gapLedger: return 12;
    case DossierPage::methodology: return 11;
    case DossierPage::nextSteps: return 12;
    case DossierPage::rawData: return 12;
    }
    return 12;
}

Stack DossierPageView::pageContent() const
{
    // Every call builds a fresh Stack from the document, and paint() calls this once per page
    // painted.
    switch (page_) {
    case DossierPage::cover: return coverPage();
    case DossierPage::summary: return summaryPage();
    case DossierPage::scopeAndLimits: return scopePage();
    case DossierPage::coverage: return coveragePage();
    case DossierPage::outages: return outagesPage();
    case DossierPage::timeline: return timelinePage();
    case DossierPage::hourlyProfile: return hourlyProfilePage();
    case DossierPage::accessPoints: return accessPointsPage();
    case DossierPage::wiredComparison: return wiredComparisonPage();
    case DossierPage::ipv6: return ipv6Page();
    case DossierPage::gapLedger: return gapLedgerPage();
    case DossierPage::methodology: return methodologyPage();
    case DossierPage::nextSteps: return nextStepsPage();
    case DossierPage::rawData: return rawDataPage();
    }
    // Reached only for a value outside the enum: an empty stack, so the page keeps its header and
    // footer.
    return {};
}

// ---- Cover, summary, scope, coverage, outages --------------------------------------------------------

Stack DossierPageView::coverPage() const
{
    const DossierDocument& d = document_;
    Stack s{stackSpacing(DossierPage::cover), {}};
    // The title block starts 120 points down the page.
    s.add(space(120));
    s.add(text(ReportWording::title(), font(38, Weight::bold), Palette::ink()));
    s.add(padded(text(capitalisedFirst(ReportWording::documentKind()), font(15), Palette::secondaryText()), 6, 0));
    // The anonymised file is the one meant to be passed on: it says so where a reader looks first.
    if (d.request.anonymiseNetworkNames)
        s.add(padded(text(L("Anonimizált változat: a hálózat neve és a hozzáférési pontok címe nem szerepel benne."),
                          font(11, Weight::semibold), Palette::ink()),
                     8, 0));
    // A short red bar, 64 by 3 points, separates the titles from the facts.
    s.add(padded(bar(64, 3, Palette::red()), 26, 26));
    // The facts stack 10 points apart. Each one is a coverFact row with a 130-point label column.
    Stack facts{10, {}};
    facts.add(coverFact(L("Mérési időszak"), F::dateText(d.request.start) + QStringLiteral(" — ") + F::dateText(d.request.end)));
    // Every time of the document is local time of this zone; it is named once, here.
    facts.add(coverFact(L("Időzóna"), timeZoneName()));
    facts.add(coverFact(L("Rögzített mérés"), QString::number(d.sampleCount)));
    // The coverage ratio is a fraction from 0 to 1. coveragePercentFigure turns it into the
    // figure, and the percent sign is added here.
    facts.add(coverFact(L("Lefedettség"), coveragePercentFigure(d.coverageRatio) + QLatin1Char('%')));
    facts.add(coverFact(L("Készült"), F::dateText(d.generatedAt)));
    facts.add(coverFact(L("Készítette"), QStringLiteral("Polvarine ") + d.appVersion + ReportWording::preparedOnSubscriberMachine()));
    s.add(facts.asBlock());
    s.add(flexibleSpace());
    // The scope page is always third in DossierPaginator's list, which is the page this note
    // points to.
    s.add(note(L("Ez a dokumentum a 3. oldalon részletezi, mit tartalmaz és mit nem. Kérjük, azzal együtt olvassa."), 14));
    return s;
}

Block DossierPageView::capabilityRow(UsageCapability capability) const
{
    // Only a comfortable rating is shown in green; every other rating is red.
    const CapabilityRating rating = document_.verdict.rating(capability);
    const QColor ratingColor = rating == CapabilityRating::comfortable ? Palette::green() : Palette::red();
    const QString name = title(capability);
    const QString ratingText = title(rating);
    const QFont nf = font(11), rf = font(11, Weight::semibold);
    // Each row is one line, a 3-point gap and a one-point rule under it, whatever the width.
    return {[nf](double) { return lineHeight(nf) + 3 + 1; },
            [nf, rf, name, ratingText, ratingColor](QPainter& p, const QRectF& r) {
                const double h = lineHeight(nf);
                p.setFont(rf);
                p.setPen(ratingColor);
                // The rating is drawn right-aligned and the name left-aligned in the same line
                // rectangle.
                p.drawText(QRectF(r.left(), r.top(), r.width(), h), Qt::AlignRight | Qt::AlignVCenter, ratingText);
                p.setFont(nf);
                p.setPen(Palette::ink());
                p.drawText(QRectF(r.left(), r.top(), r.width(), h), Qt::AlignLeft | Qt::AlignVCenter, name);
                p.fillRect(QRectF(r.left(), r.top() + h + 3, r.width(), 1.0), Palette::rule());
            }};
}

Block DossierPageView::keyFigureTiles() const
{
    const DossierDocument& d = document_;
    // Four tiles in this order. The outage tile counts only incidents whose nature is outage, not
    // the other incidents.
    const std::vector<std::pair<QString, QString>> tiles{
        {L("Válaszidő (medián)"), F::millisecondsText(d.medianProviderMs, true)},
        {L("Lassabb tized (p95)"), F::millisecondsText(d.p95ProviderMs, true)},
        {L("Csomagvesztés"), optionalPercent(d.lossRatio, 1)},
        {L("Kimaradás"), QString::number(static_cast<long long>(d.trueOutages().size()))},
    };
    const QFont lf = font(8, Weight::medium), vf = font(17, Weight::semibold);
    constexpr double pad = 10, spacing = 10;
    // The tile height is fixed: padding, one label line, 3 points, one value line and padding.
    return {[lf, vf](double) { return pad + lineHeight(lf) + 3 + lineHeight(vf) + pad; },
            [tiles, lf, vf](QPainter& p, const QRectF& r) {
                double w = 0;
                // The tiles share the width in four equal columns, 10 points apart.
                const auto lefts = columnLefts(static_cast<int>(tiles.size()), r.width(), spacing, &w);
                for (std::size_t i = 0; i < tiles.size(); ++i) {
                    const QRectF tile(r.left() + lefts[i], r.top(), w, r.height());
                    p.fillRect(tile, Palette::panel());
                    const QRectF inner = tile.adjusted(pad, pad, -pad, -pad);
                    const double lh = lineHeight(lf);
                    p.setFont(lf);
                    p.setPen(Palette::mutedText());
                    p.drawText(QRectF(inner.left(), inner.top(), inner.width(), lh), Qt::AlignLeft | Qt::AlignVCenter,
                               QFontMetricsF(lf).elidedText(tiles[i].first, Qt::ElideRight, inner.width()));
                    p.setFont(vf);
                    p.setPen(Palette::ink());
                    p.drawText(QRectF(inner.left(), inner.top() + lh + 3, inner.width(), lineHeight(vf)),
                               Qt::AlignLeft | Qt::AlignVCenter,
                               QFontMetricsF(vf).elidedText(tiles[i].second, Qt::ElideRight, inner.width()));
                }
            }};
}

Stack DossierPageView::summaryPage() const
{
    const FaultAttribution& a = document_.attribution;
    Stack s{stackSpacing(DossierPage::summary), {}};
    // The headline is followed by the evidence bullets in a fixed order: the outage sentence, the
    // measured-family sentence, then the attribution's own evidence. The first two appear only
    // when the document yields them.
    s.add(text(document_.headline(), font(20, Weight::semibold), Palette::ink()));
    Stack evidence{6, {}};
    if (const std::optional<QString> cuts = document_.outageSentence())
        evidence.add(bullet(*cuts));
    if (const std::optional<QString> family = document_.measuredFamilySentence())
        evidence.add(bullet(*family));
    for (const QString& e : a.evidence)
        evidence.add(bullet(e));
    s.add(evidence.asBlock());
    // The caveats card is left out when the attribution has none.
    if (!a.caveats.isEmpty())
        s.add(calloutCard(L("Amit ehhez tudni kell"), a.caveats));
    s.add(divider());
    s.add(text(L("Mire volt elég a kapcsolat ebben az időszakban"), font(13, Weight::semibold), Palette::ink()));
    Stack capabilities{6, {}};
    // One row per capability, in the order allUsageCapabilities() gives them.
    for (UsageCapability c : allUsageCapabilities())
        capabilities.add(capabilityRow(c));
    s.add(capabilities.asBlock());
    s.add(keyFigureTiles());
    // The medians and the 95th percentile in the tiles come from raw samples only, so the note
    // naming that stretch follows them directly.
    if (const std::optional<QString> note = document_.detailedFiguresNote())
        s.add(text(*note, font(10), Palette::secondaryText()));
    return s;
}

Stack DossierPageView::scopePage() const
{
    Stack s{stackSpacing(DossierPage::scopeAndLimits), {}};
    // The scope page is the fixed wording only, one paragraph block per paragraph.
    for (const QString& paragraphText : ReportWording::scopeParagraphs())
        s.add(paragraph(paragraphText, 11));
    return s;
}

Stack DossierPageView::coveragePage() const
{
    const DossierDocument& d = document_;
    Stack s{stackSpacing(DossierPage::coverage), {}};
    Stack facts{0, {}};
    facts.add(factRow(L("Időszak kezdete"), F::dateText(d.request.start)));
    facts.add(factRow(L("Időszak vége"), F::dateText(d.request.end)));
    // The period's length is its end minus its start in seconds. durationText turns that into
    // words.
    facts.add(factRow(L("Az időszak hossza"), F::durationText(d.request.end - d.request.start)));
    facts.add(factRow(L("Ebből mért idő"), coveragePercentFigure(d.coverageRatio) + QLatin1Char('%')));
    // This row appears only when the store's first measurement lies inside the period.
    if (d.firstMeasurement)
        facts.add(factRow(L("Első mérés"), F::dateText(*d.firstMeasurement)));
    facts.add(factRow(L("Rögzített mérés"), QString::number(d.sampleCount)));
    facts.add(factRow(L("Nem mért időszakok száma"), QString::number(static_cast<long long>(d.gaps.size()))));
    s.add(facts.asBlock());
    // The stretch before the first measurement is worded as time before recording began, so it is
    // not read as a gap or an outage. A period starting at 00:00 whose first measurement came at
    // 06:30 names 23400 seconds here.
    if (d.firstMeasurement)
        s.add(text(LF("Az időszak első %@ hosszú része a mérés kezdete előtti idő: akkor még nem futott a mérés, "
                      "ezért ez sem hézag, sem kimaradás.",
                      {F::durationText(*d.firstMeasurement - d.request.start)}),
                   font(10), Palette::secondaryText()));
    // The coverage explanation is always shown. The roll-up callout follows it only when some
    // timeline slice comes from roll-ups.
    s.add(text(d.coverageExplanation(), font(10), Palette::secondaryText()));
    if (const std::optional<QString> aggregated = d.aggregatedPeriodsNote())
        s.add(calloutCard(L("Összesített szakaszok"), {*aggregated}));
    return s;
}

Stack DossierPageView::outagesPage() const
{
    // Both lists are taken once here and reused for the counts and the rows.
    const std::vector<OutageRecord> outages = document_.trueOutages();
    const std::vector<OutageRecord> others = document_.otherIncidents();
    const auto duration = [](const OutageRecord& o) {
        // An open incident has no end, so it is shown as still lasting. *o.end is read only when
        // the end is present.
        return o.isOpen() ? L("még tartott") : F::durationText(*o.end - o.start);
    };
    Stack s{stackSpacing(DossierPage::outages), {}};
    // The other incidents take at most ten rows and their heading; the outages the rest of the page.
    const std::size_t othersShown = shownRows(others.size(), kOtherIncidentRowLimit);
    const std::size_t outagesShown =
        shownRows(outages.size(), kOutageRowLimit - (othersShown > 0 ? othersShown + 4 : 0));
    // Without outages the page states so but still goes on to list the other incidents below.
    if (outages.empty()) {
        s.add(text(ReportWording::noOutages(), font(12), Palette::ink()));
    } else {
        s.add(text(L("A következőket rögzítettük. Minden sor a mérés által észlelt kezdet és vég között eltelt időt mutatja."),
                   font(10), Palette::secondaryText()));
        std::vector<QStringList> rows;
        for (std::size_t i = 0; i < outagesShown; ++i)
            rows.push_back({F::dateText(outages[i].start), duration(outages[i]), outages[i].placeTitle()});
        s.add(table({L("Kezdet"), L("Hossz"), L("Szakasz")}, rows));
        // A line follows the table only when outageContinuation yields one for the total and the
        // rows shown.
        if (const auto more = outageContinuation(outages.size(), outagesShown))
            s.add(text(*more, font(9), Palette::mutedText()));
    }
    // With no other incident the heading and second table are left out entirely.
    if (others.empty())
        return s;
    s.add(padded(text(L("Egyéb zavarok — nem kimaradások"), font(11, Weight::semibold), Palette::ink()), 6, 0));
    s.add(text(L("Ezek alatt a kapcsolat működött, de lassú volt, csomagokat vesztett, vagy a névfeloldás akadozott."),
               font(10), Palette::secondaryText()));
    std::vector<QStringList> rows;
    for (std::size_t i = 0; i < othersShown; ++i)
        rows.push_back({F::dateText(others[i].start), duration(others[i]), title(others[i].nature),
                        title(others[i].location)});
    s.add(table({L("Kezdet"), L("Hossz"), L("Jelleg"), L("Szakasz")}, rows, {1.3, 0.8, 1.3, 1.1}));
    if (const auto more = otherIncidentContinuation(others.size(), othersShown))
        s.add(text(*more, font(9), Palette::mutedText()));
    return s;
}

// ---- Timeline ----------------------------------------------------------------------------------------

PVChartStyle DossierPageView::chartStyle()
{
    // Light appearance with solid depth. Every chart colour is set as a fixed colour from the
    // dossier palette, the well is white with square corners, and the labels use the dossier's
    // 8-point font.
    PVChartStyle style;
    style.ctx = PVPaintContext::forAppearance(PVAppearance::light, PVDepthStyle::solid);
    style.well = fixedColor(QColor(Qt::white));
    style.grid = fixedColor(Palette::rule());
    style.tick = fixedColor(Palette::rule());
    style.label = fixedColor(Palette::mutedText());
    style.directLabel = fixedColor(Palette::secondaryText());
    style.emptyTitle = fixedColor(Palette::secondaryText());
    style.emptyDetail = fixedColor(Palette::mutedText());
    style.labelFont = font(8);
    style.wellRadius = 0;
    return style;
}

namespace {

double sliceSeconds(const DossierDocument& d)
{
    // One timeline slice in seconds: the period's duration over DossierBuilder::timelineSlices. If
    // that is 120, a week of 604800 seconds gives 5040-second slices. The floor of 1 keeps an
    // empty or very short period from giving a zero slice length.
    return std::max(1.0, d.request.duration() / DossierBuilder::timelineSlices);
}

PVChartSpec timelineBase(const DossierDocument& d)
{
    PVChartSpec spec;
    // The Hungarian locale is set for the chart's own date labels on the x axis.
    spec.locale = QLocale(QLocale::Hungarian, QLocale::Hungary);
    spec.x.format = PVAxisFormat::date;
    spec.x.desiredTicks = 6;
    spec.x.ticks = true;
    // The whole period, so that unmeasured stretches at either end show as such.
    if (d.request.end > d.request.start)
        spec.x.domain = std::pair{d.request.start, d.request.end};
    spec.valueAxisTrailing = false;
    spec.emptyTitle = L("Ebben az időszakban nincs megjeleníthető mérés.");
    spec.emptyDetail = QString();
    return spec;
}

// A fixed value scale whose tick labels use a decimal point, as every figure of the dossier does
// (the chart's own labels would follow the Hungarian locale's comma).
void setValueScale(PVChartAxis& axis, double lo, double hi)
{
    axis.domain = std::pair{lo, hi};
    const double step = niceTicks(lo, hi, axis.desiredTicks).step;
    // The label decimals follow the tick step: a step of 1 or more gives 0 decimals, 0.2 gives 1
    // and 0.05 gives 2. Subtracting 1e-9 keeps a step such as 0.1, whose -log10 may come out a
    // hair above 1, at 1 decimal instead of 2.
    const int decimals = step > 0 && step < 1 ? static_cast<int>(std::ceil(-std::log10(step) - 1e-9)) : 0;
    // The formatter replaces the chart's locale-driven labels, so the ticks use a decimal point
    // like the rest of the dossier.
    axis.formatter = [decimals](double v) { return formatFixed(v, decimals); };
}

void addSeries(PVChartSpec& spec, const std::vector<dossier::SeriesPoint>& points, double slice, const QColor& color)
{
    // The points and the slice length go to brokenSeries, and every pair it returns becomes a
    // point of this 1.5-point line in a fixed colour.
    const auto series = brokenSeries(points, slice);
    PVLineMark line;
    line.color = PVColor::fixed(color);
    line.width = 1.5;
    for (const auto& [x, y] : series)
        line.points.emplace_back(x, y);
    // A slice that stands alone between breaks is drawn by the chart as a dot of the line's colour.
    spec.lines.push_back(std::move(line));
}

} // namespace

PVChartSpec DossierPageView::latencyChartSpec() const
{
    const DossierDocument& d = document_;
    PVChartSpec spec = timelineBase(d);
    std::vector<SeriesPoint> router, provider;
    std::vector<std::optional<double>> providerValues;
    std::size_t routerCount = 0, providerCount = 0;
    // One point per timeline slice for each series, missing values kept as absent. Slices holding
    // a value are counted for showsRouter.
    for (const DossierTimelinePoint& t : d.timeline) {
        router.push_back({t.time, t.routerMilliseconds});
        provider.push_back({t.time, t.providerMilliseconds});
        providerValues.push_back(t.providerMilliseconds);
        routerCount += t.routerMilliseconds ? 1 : 0;
        providerCount += t.providerMilliseconds ? 1 : 0;
    }
    // The scale runs from 0 to a maximum taken from the provider values only, so a slow router
    // line does not stretch the scale.
    setValueScale(spec.y, 0.0, latencyYMaximum(providerValues));
    spec.y.title = QStringLiteral("ms");
    const double slice = sliceSeconds(d);
    // The router line may run above the scale; the chart clips every line to its plot.
    if (showsRouter(routerCount, providerCount))
        addSeries(spec, router, slice, Palette::green());
    // The provider line is always added, after the router line when that one is shown.
    addSeries(spec, provider, slice, Palette::blue());
    return spec;
}

PVChartSpec DossierPageView::lossChartSpec() const
{
    const DossierDocument& d = document_;
    PVChartSpec spec = timelineBase(d);
    std::vector<SeriesPoint> loss;
    for (const DossierTimelinePoint& t : d.timeline)
        loss.push_back({t.time, t.lossRatio ? std::optional<double>(*t.lossRatio * 100.0) : std::nullopt});
    double largest = 0;
    // An absent value counts as 0, so with no loss at all the largest value is 0.
    for (const SeriesPoint& p : loss)
        largest = std::max(largest, p.value.value_or(0.0));
    spec.y.desiredTicks = 4;
    // The chart's own automatic scale, kept, only labelled with a decimal point.
    const auto [lo, hi] = niceDomain(0.0, largest, spec.y.desiredTicks, true);
    setValueScale(spec.y, lo, hi);
    PVAreaMark area;
    QColor fill = Palette::red();
    // The area is the palette red at 22 percent opacity, with the same colour on its top and
    // bottom edges and its baseline at 0.
    fill.setAlphaF(0.22f);
    area.top = area.bottom = PVColor::fixed(fill);
    area.baseline = 0.0;
    for (const auto& [x, y] : brokenSeries(loss, sliceSeconds(d)))
        area.points.emplace_back(x, y);
    spec.areas.push_back(std::move(area));
    spec.y.title = QStringLiteral("%");
    return spec;
}

Block DossierPageView::legendItem(const QColor& color, const QString& label)
{
    const QFont f = font(9);
    // One line tall. The swatch is a 14 by 2 bar centred vertically, and the label starts 5 points
    // after it.
    return {[f](double) { return lineHeight(f); },
            [f, color, label](QPainter& p, const QRectF& r) {
                p.fillRect(QRectF(r.left(), r.center().y() - 1, 14, 2), color);
                p.setFont(f);
                p.setPen(Palette::secondaryText());
                p.drawText(QRectF(r.left() + 14 + 5, r.top(), r.width() - 19, r.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
            }};
}

Stack DossierPageView::timelinePage() const
{
    const DossierDocument& d = document_;
    std::size_t routerCount = 0, providerCount = 0;
    bool loss = false;
    // The counts are taken again here because latencyChartSpec() keeps its own. A slice counts
    // toward loss only when its ratio is above 0, so a period with zero loss shows no loss chart.
    for (const DossierTimelinePoint& t : d.timeline) {
        routerCount += t.routerMilliseconds ? 1 : 0;
        providerCount += t.providerMilliseconds ? 1 : 0;
        loss = loss || (t.lossRatio && *t.lossRatio > 0);
    }
    const bool router = showsRouter(routerCount, providerCount);

    Stack s{stackSpacing(DossierPage::timeline), {}};
    // The latency chart's height depends on whether the loss chart will share the page.
    s.add(chart(latencyChartSpec(), latencyChartHeight(loss)));

    // Legend: items side by side, 18 apart.
    std::vector<std::pair<QColor, QString>> items;
    if (router)
        items.emplace_back(Palette::green(), L("az előfizető útválasztója (első ugrás)"));
    items.emplace_back(Palette::blue(), L("az útválasztón túli szakasz"));
    const QFont lf = font(9);
    s.add({[lf](double) { return lineHeight(lf); },
           [items, lf](QPainter& p, const QRectF& r) {
               double x = r.left();
               for (const auto& [color, label] : items) {
                   // Each item is as wide as its swatch, the 5-point gap and its label, plus one
                   // point. Items follow 18 points apart on one line and never wrap.
                   const double w = 14 + 5 + QFontMetricsF(lf).horizontalAdvance(label) + 1;
                   legendItem(color, label).paint(p, QRectF(x, r.top(), w, r.height()));
                   x += w + 18;
               }
           }});

    // The text matches the legend: with the router line it explains the difference between the two
    // lines, and without it why the router has no line.
    s.add(text(router ? L("A két vonal különbsége az, ami a szolgáltatói szakaszra esik. Ahol az alsó vonal alacsony és a "
                          "felső magas, ott a késés az otthoni hálózaton kívül keletkezett.")
                      : L("Az útválasztó saját válaszideje nem szerepel a görbén: ez az eszköz a neki címzett méréseket "
                          "nem válaszolta meg. Ez beállítás, nem hiba, és a rajta átmenő forgalmat nem érinti — de azt "
                          "jelenti, hogy az otthoni és a szolgáltatói szakaszt ebben az időszakban nem tudtuk külön mérni."),
               font(10), Palette::secondaryText()));
    if (loss) {
        s.add(padded(text(L("Csomagvesztés ugyanebben az időszakban"), font(11, Weight::semibold), Palette::ink()), 6, 0));
        s.add(chart(lossChartSpec(), 130));
    }
    return s;
}

// ---- Hourly profile, access points, wired comparison, gaps, raw data -------------------------------

PVChartSpec DossierPageView::hourlyChartSpec() const
{
    PVChartSpec spec;
    spec.locale = QLocale(QLocale::Hungarian, QLocale::Hungary);
    spec.x.format = PVAxisFormat::category;
    spec.x.grid = false;
    spec.valueAxisTrailing = false;
    spec.y.title = QStringLiteral("ms");
    spec.emptyTitle = L("Ebben az időszakban nincs megjeleníthető mérés.");
    spec.emptyDetail = QString();
    double largest = 0;
    for (const HourlyProfileEntry& e : document_.hourlyProfile) {
        // An hour without a median gets no bar and no category.
        if (!e.medianMilliseconds)
            continue; // an hour without a median has no bar and no place on the axis
        // A bar's x is its index among the listed hours, not the hour itself. Medians at hours 0,
        // 1 and 3 give bars at 0, 1 and 2 labelled "0", "1" and "3".
        spec.bars.push_back({static_cast<double>(spec.categories.size()), *e.medianMilliseconds, PVColor::fixed(Palette::blue())});
        spec.categories << QString::number(e.hour);
        largest = std::max(largest, *e.medianMilliseconds);
    }
    // The chart's own automatic scale, labelled with a decimal point as every figure of the dossier;
    // never finer than whole milliseconds, which is all a figure of the dossier names (a line under
    // one millisecond reads "kevesebb mint 1 ms").
    const auto [lo, hi] = niceDomain(0.0, std::max(largest, 5.0), spec.y.desiredTicks, true);
    setValueScale(spec.y, lo, hi);
    return spec;
}

Stack DossierPageView::hourlyProfilePage() const
{
    const auto& profile = document_.hourlyProfile;
    Stack s{stackSpacing(DossierPage::hourlyProfile), {}};
    s.add(chart(hourlyChartSpec(), 200));
    s.add(text(L("Napszakonkénti jellemző válaszidő, a teljes időszakra összevonva. Egy esti csúcs kapacitáshiányra utal, "
                 "és olyan mintázat, amit egy pillanatnyi sebességmérés soha nem mutat meg."),
               font(10), Palette::secondaryText()));
    // Every measured hour is listed, the evening included: beyond 12 hours in two tables side by side.
    const QStringList titles{L("Óra"), L("Jellemző válaszidő"), L("Veszteség"), L("Mérés")};
    // Held at least 1 because the loop below steps by this count, and a step of 0 would never end.
    const std::size_t perColumn = std::max<std::size_t>(1, hourlyRowsPerColumn(profile.size()));
    // Half a page wide, the columns share the room by what they hold: the hour needs little.
    const std::vector<double> weights =
        hourlyColumnCount(profile.size()) > 1 ? std::vector<double>{0.55, 1.6, 1.0, 0.75} : std::vector<double>{};
    std::vector<Block> columns;
    // The `columns.empty()` test makes an empty profile still produce one table with its header
    // and no rows.
    for (std::size_t first = 0; first < profile.size() || columns.empty(); first += perColumn) {
        std::vector<QStringList> rows;
        for (std::size_t i = first; i < std::min(profile.size(), first + perColumn); ++i) {
            const HourlyProfileEntry& e = profile[i];
            rows.push_back({hourText(e.hour), F::millisecondsText(e.medianMilliseconds), optionalPercent(e.lossRatio, 1),
                            QString::number(e.sampleCount)});
        }
        columns.push_back(table(titles, rows, weights));
    }
    // The tables sit side by side 20 points apart, each as wide as the others.
    s.add(sideBySide(std::move(columns), 20));
    return s;
}

Stack DossierPageView::accessPointsPage() const
{
    const auto& points = document_.accessPoints;
    Stack s{stackSpacing(DossierPage::accessPoints), {}};
    s.add(text(L("A Mac ezekhez a hozzáférési pontokhoz kapcsolódott az időszak alatt. A gyenge minták aránya azt "
                 "mutatja, az adott ponton a jel milyen gyakran esett a tervezési határ alá."),
               font(10), Palette::secondaryText()));
    if (const std::optional<QString> stretch = document_.rawOnlyPagesNote())
        s.add(text(*stretch, font(10), Palette::secondaryText()));
    std::vector<QStringList> rows;
    // Rows are capped by shownRows with kAccessPointRowLimit, with no continuation line.
    for (std::size_t i = 0; i < shownRows(points.size(), kAccessPointRowLimit); ++i) {
        const AccessPointBreakdown& a = points[i];
        // The label passes through withoutDirectionalControls. A missing band prints the
        // placeholder, and the weak-sample share is printed with no decimals.
        rows.push_back({F::withoutDirectionalControls(a.label), a.band.value_or(F::missingValue()), rssiText(a.medianRssi),
                        F::percentText(a.weakSampleRatio, 0), QString::number(a.sampleCount)});
    }
    s.add(table({L("Hozzáférési pont"), L("Sáv"), L("Jellemző jel"), L("Gyenge minták"), L("Minta")}, rows));
    return s;
}

Stack DossierPageView::wiredComparisonPage() const
{
    const WiredWiFiComparison& w = document_.wiredComparison;
    Stack s{stackSpacing(DossierPage::wiredComparison), {}};
    s.add(text(L("A leggyakoribb válasz egy hibabejelentésre az, hogy a hiba az előfizető Wi-Fi hálózatában van. Ez az "
                 "oldal azt vizsgálja, hogy a mérések alátámasztják-e."),
               font(11), Palette::ink()));
    // Which interface a measurement went out on is known of raw samples only: the page names the
    // stretch those cover, and says nothing of counts the roll-ups do not keep.
    if (const std::optional<QString> stretch = document_.rawOnlyPagesNote(); stretch && !document_.onlyRollups)
        s.add(text(*stretch, font(10), Palette::secondaryText()));
    // When the comparison cannot be made, the page ends with this callout: no table, no
    // contribution and no loss sentence.
    if (const std::optional<QString> shortage = document_.wiredComparisonShortage()) {
        s.add(calloutCard(
            QStringLiteral("Ez az összehasonlítás még nem készíthető el"),
            {*shortage,
             QStringLiteral("Hogyan érdemes elvégezni: kösse a számítógépet hálózati kábellel közvetlenül az "
                            "útválasztóhoz, és hagyja futni az alkalmazást legalább tíz percig. Ezután állítsa vissza a "
                            "Wi-Fi kapcsolatot, és hagyja futni ugyanannyi ideig. A következő dosszié tartalmazni fogja "
                            "a két mérés összevetését."),
             QStringLiteral("Ez a legerősebb egyetlen lépés, amivel ") +
                 F::quotedWithArticle(QStringLiteral("az előfizető Wi-Fi hálózata a hibás"), false) +
                 QStringLiteral(" felvetés megválaszolható.")}));
        return s;
    }
    s.add(table({QStringLiteral("Mérési mód"), QStringLiteral("Jellemző válaszidő"), QStringLiteral("Csomagvesztés"),
                 QStringLiteral("Mérés")},
                {{QStringLiteral("Wi-Fi"), F::millisecondsText(w.wifiMedianMs), optionalPercent(w.wifiLossRatio, 1),
                  QString::number(w.wifiSampleCount)},
                 {QStringLiteral("Vezetékes"), F::millisecondsText(w.wiredMedianMs), optionalPercent(w.wiredLossRatio, 1),
                  QString::number(w.wiredSampleCount)}}));
    // The contribution card is built from the two medians, and only when contributionParagraphs
    // yields paragraphs.
    if (const auto contribution = contributionParagraphs(w.wifiMedianMs, w.wiredMedianMs))
        s.add(calloutCard(QStringLiteral("Mit tesz hozzá a Wi-Fi"), *contribution));
    if (const auto sentence = wiredLossSentence(w.wifiLossRatio, w.wiredLossRatio))
        s.add(text(*sentence, font(11), Palette::ink()));
    return s;
}

Stack DossierPageView::ipv6Page() const
{
    const DossierDocument& d = document_;
    Stack s{stackSpacing(DossierPage::ipv6), {}};
    s.add(text(L("A legtöbb otthoni előfizetés IPv4 és IPv6 kapcsolatot is ad, és a böngészők, a videók és a frissítések "
                 "először IPv6-on próbálkoznak. Ha az IPv6 elakad, az oldalak lassan indulnak, pedig az IPv4 jó. A "
                 "dosszié többi oldala az IPv4 méréseiből készült; ez az oldal a kettőt veti össze."),
               font(11), Palette::ink()));
    // Names the four probe kinds. A value outside them gets an empty name.
    const auto legName = [](ProbeKind kind) {
        switch (kind) {
        case ProbeKind::gateway: return L("Router");
        case ProbeKind::publicIP: return L("Nyilvános címek");
        case ProbeKind::dns: return L("Névfeloldás");
        case ProbeKind::http: return L("Weboldal");
        }
        return QString();
    };
    std::vector<QStringList> rows;
    // One row per leg, in the document's order with the router first. An absent figure prints the
    // placeholder.
    for (const FamilyLegComparison& leg : d.familyLegs)
        rows.push_back({legName(leg.kind), F::millisecondsText(leg.ipv4MedianMs), F::millisecondsText(leg.ipv6MedianMs),
                        optionalPercent(leg.ipv4LossRatio, 1), optionalPercent(leg.ipv6LossRatio, 1)});
    s.add(table({L("Szakasz"), L("IPv4 válaszidő"), L("IPv6 válaszidő"), L("IPv4 vesztés"), L("IPv6 vesztés")}, rows,
                {1.3, 1, 1, 1, 1}));
    s.add(padded(text(L("Az IPv6 zavarai"), font(11, Weight::semibold), Palette::ink()), 6, 0));
    if (d.ipv6Incidents.empty()) {
        s.add(text(L("Az időszakban az IPv6 útvonalon nem rögzítettünk zavart."), font(10), Palette::secondaryText()));
    } else {
        // The leg rows are already in the table, so the vector is cleared and reused for the
        // incident rows.
        rows.clear();
        for (std::size_t i = 0; i < shownRows(d.ipv6Incidents.size(), kOtherIncidentRowLimit); ++i) {
            const Ipv6IncidentRecord& r = d.ipv6Incidents[i];
            // An open IPv6 incident is shown as still lasting, and a closed one by its end minus
            // its start.
            rows.push_back({F::dateText(r.start), r.end ? F::durationText(*r.end - r.start) : L("még tartott"),
                            title(r.classification)});
        }
        s.add(table({L("Kezdet"), L("Hossz"), L("Jelleg")}, rows, {1.1, 0.8, 2.1}));
        // The number of rows built is the shown count passed to the continuation line.
        if (const auto more = otherIncidentContinuation(d.ipv6Incidents.size(), rows.size()))
            s.add(text(*more, font(9), Palette::mutedText()));
    }
    // The callout appears only when the document has a sentence for the provider, which it has
    // only with IPv6 in the period.
    if (const std::optional<QString> sentence = d.ipv6ProviderSentence())
        s.add(calloutCard(L("Mit mondjon a szolgáltatónak"), {*sentence}));
    return s;
}

Stack DossierPageView::gapLedgerPage() const
{
    const auto& gaps = document_.gaps;
    Stack s{stackSpacing(DossierPage::gapLedger), {}};
    s.add(text(ReportWording::gapExplanation(), font(10), Palette::secondaryText()));
    // Without gaps the page states so and stops after the general explanation.
    if (gaps.empty()) {
        s.add(text(L("Az időszakban nem volt olyan szakasz, ahol a mérés több mint öt percre megszakadt volna."), font(12),
                   Palette::ink()));
        return s;
    }
    std::vector<QStringList> rows;
    for (std::size_t i = 0; i < shownRows(gaps.size(), kGapRowLimit); ++i)
        rows.push_back({F::dateText(gaps[i].start), F::dateText(gaps[i].end), F::durationText(gaps[i].duration())});
    s.add(table({L("Kezdet"), L("Vég"), L("Hossz")}, rows));
    // gapContinuation gets only the total, so whether a line appears is decided from the count
    // alone.
    if (const auto more = gapContinuation(gaps.size()))
        s.add(text(*more, font(9), Palette::mutedText()));
    return s;
}

Stack DossierPageView::methodologyPage() const
{
    Stack s{stackSpacing(DossierPage::methodology), {}};
    for (const QString& paragraphText : ReportWording::methodologyParagraphs())
        s.add(paragraph(paragraphText, 10));
    return s;
}

Stack DossierPageView::nextStepsPage() const
{
    Stack s{stackSpacing(DossierPage::nextSteps), {}};
    // The steps depend on the request's region code. Each paragraph goes to numberedStep with its
    // zero-based index.
    const NextStepsText steps = ReportWording::nextSteps(document_.request.regionCode);
    for (qsizetype i = 0; i < steps.paragraphs.size(); ++i)
        s.add(numberedStep(static_cast<int>(i), steps.paragraphs[i]));
    return s;
}

Stack DossierPageView::rawDataPage() const
{
    const DossierDocument& d = document_;
    Stack s{stackSpacing(DossierPage::rawData), {}};
    s.add(text(ReportWording::rawDataAvailability(), font(11), Palette::ink()));
    Stack facts{0, {}};
    facts.add(factRow(QStringLiteral("Mérések száma az időszakban"), QString::number(d.sampleCount)));
    // The counts are derived again here from the same lists as the other pages, so they agree with
    // the outage page and the gap ledger.
    facts.add(factRow(QStringLiteral("Rögzített kimaradás"), QString::number(static_cast<long long>(d.trueOutages().size()))));
    facts.add(factRow(QStringLiteral("Rögzített egyéb zavar"),
                      QString::number(static_cast<long long>(d.otherIncidents().size()))));
    facts.add(factRow(QStringLiteral("Nem mért időszak"), QString::number(static_cast<long long>(d.gaps.size()))));
    // Unlike the cover, this line names only the application and its version, without the phrase
    // about the subscriber's machine.
    facts.add(factRow(QStringLiteral("A dokumentum készítője"), QStringLiteral("Polvarine ") + d.appVersion));
    s.add(facts.asBlock());
    return s;
}

} // namespace pv
