// The gallery: every component rendered offscreen in the light, dark and increased-contrast light
// appearances into PNGs under screens/ (for people to look at), with checks on the pixels that
// matter. The chart is also printed into a PDF page, the way the dossier prints it.

#include "WidgetTestSupport.h"

#include "ui/design/Chart.h"
#include "core/records/LocaleDates.h"
#include "ui/design/Components.h"
#include "ui/design/CulpritChain.h"
#include "ui/design/LiveIndicators.h"

#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

namespace pv {
namespace {

using test::countNear;
using test::Stage;
using test::ThemeScope;
using test::token;
using S = PVSegmentState;

// One appearance to render, with the name used in the saved file names.
struct Look {
    PVAppearance appearance;
    const char* name;
};
// Every gallery page is rendered once for each of these three appearances.
constexpr Look kLooks[] = {{PVAppearance::light, "light"}, {PVAppearance::dark, "dark"}, {PVAppearance::lightHighContrast, "light-hc"}};

QString save(const QImage& image, const char* look, const char* page)
{
    // The file lands at screens/<page>-<look>.png, for example badges-dark.png.
    const QString path = test::screensDir() + QStringLiteral("/%1-%2.png").arg(QLatin1String(page), QLatin1String(look));
    // A failed save counts as a test failure, but the path is still returned.
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
}

void expectCanvas(const QImage& img)
{
    // Both sampled pixels sit one pixel in from a corner and must match the canvas colour exactly
    // (tolerance 0), so the page background is the canvas.
    EXPECT_TRUE(test::near(img.pixel(1, 1), token(PV::color::surface::canvas).rgb(), 0));
    EXPECT_TRUE(test::near(img.pixel(img.width() - 2, img.height() - 2), token(PV::color::surface::canvas).rgb(), 0));
}

// The stage rendered, saved as that page of the look, on the canvas at its corners.
QImage shoot(Stage& stage, const Look& look, const char* page)
{
    // Render, save and corner check always happen in this order, so every saved page also has its
    // background checked.
    const QImage img = stage.render();
    save(img, look.name, page);
    expectCanvas(img);
    return img;
}

// A row of items: sharing the width (each at its own height, top-aligned), or at their natural widths.
QWidget* row(const std::vector<QWidget*>& items, bool shareWidth = true, int spacing = 12)
{
    auto* w = new QWidget();
    auto* l = new QHBoxLayout(w);
    // No margins, so each item's geometry inside this row is measured from the row's own edge.
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* item : items)
        l->addWidget(item, shareWidth ? 1 : 0, shareWidth ? Qt::AlignTop : Qt::AlignVCenter);
    if (!shareWidth)
        l->addStretch(1);
    return w;
}

// ---- Sample data --------------------------------------------------------------------------------

const double kStart = QDateTime(QDate(2024, 3, 5), QTime(14, 0, 0)).toSecsSinceEpoch();

// One sample every 4 s from kStart.
std::vector<QPointF> latencySeries(int n, double base, double swing, double phase, int gapAt = -1)
{
    std::vector<QPointF> pts;
    for (int i = 0; i < n; ++i) {
        const double t = kStart + i * 4.0;
        // The smooth part ranges from base to base + swing, with a quicker ±3 ripple on top.
        double v = base + swing * (0.5 + 0.5 * std::sin(i * 0.21 + phase)) + 3 * std::sin(i * 1.7 + phase);
        // For n = 150 the rise starts after index 100.
        if (i > n * 2 / 3)
            v += swing * 0.8; // a rise towards the end
        // Only the index equal to gapAt becomes NaN; the default −1 matches no index, so there is
        // no gap.
        pts.emplace_back(t, i == gapAt ? std::nan("") : v);
    }
    return pts;
}

PVChartSpec routeChart()
{
    PVChartSpec spec;
    const auto router = latencySeries(150, 4, 6, 0.0);
    const auto provider = latencySeries(150, 18, 22, 1.3);
    double top = 0;
    for (const auto& p : router)
        top = std::max(top, p.y());
    for (const auto& p : provider)
        top = std::max(top, p.y());
    // The top of the y range leaves 15 % headroom above the highest sample of either line, and is
    // never below 20.
    spec.y.domain = std::pair{0.0, std::max(top * 1.15, 20.0)};
    spec.y.title = QStringLiteral("ms");
    // Both lines share the same dates, since latencySeries spaces every series the same way from
    // kStart.
    spec.lines.push_back({router, PV::color::culprit::router});
    spec.lines.push_back({provider, PV::color::culprit::provider});
    // Each line gets a labelled point at its last sample.
    spec.points.push_back({router.back(), PV::color::culprit::router, 80, QStringLiteral("router")});
    spec.points.push_back({provider.back(), PV::color::culprit::provider, 80, QStringLiteral("szolgáltató")});
    return spec;
}

PVChartSpec signalChart(const std::vector<double>& values, const PVDynamicColor& c)
{
    PVChartSpec spec;
    std::vector<QPointF> pts;
    // Signal samples are spaced 8 s apart.
    for (std::size_t i = 0; i < values.size(); ++i)
        pts.emplace_back(kStart + static_cast<double>(i) * 8.0, values[i]);
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // The padding is a quarter of the spread, but at least 2: a single value of −61 has no spread,
    // so its range becomes −63 to −59.
    const double pad = std::max(0.25 * (*hi - *lo), 2.0);
    spec.y.domain = std::pair{*lo - pad, *hi + pad};
    // The area fills down to the bottom of the padded range, with colours in the line's hue at 0.3
    // and 0.02 opacity.
    spec.areas.push_back({pts, *lo - pad, PVColor(c).opacity(0.3), PVColor(c).opacity(0.02)});
    spec.lines.push_back({pts, c, 2, Qt::MiterJoin});
    return spec;
}

std::vector<double> rssi()
{
    std::vector<double> v;
    for (int i = 0; i < 75; ++i)
        v.push_back(std::round(-62 - 6 * std::sin(i * 0.15) - (i > 50 ? 8 : 0)));
    return v;
}

PVChartSpec hourlyBars(const PVColor& color)
{
    PVChartSpec spec;
    // Category format with the x grid turned off: the bars are labelled 0 to 23 by hour.
    spec.x.format = PVAxisFormat::category;
    spec.x.grid = false;
    spec.y.title = QStringLiteral("ms");
    // 24 hourly medians, one per bar, indexed by hour.
    const double medians[] = {14, 13, 12, 12, 13, 15, 19, 24, 22, 20, 21, 23, 24, 22, 21, 23, 27, 35, 48, 61, 57, 41, 26, 18};
    for (int h = 0; h < 24; ++h) {
        spec.categories << QString::number(h);
        spec.bars.push_back({static_cast<double>(h), medians[h], color});
    }
    return spec;
}

PVChartSpec loadTestChart()
{
    PVChartSpec spec;
    // Plain numeric x in seconds, not dates.
    spec.x.format = PVAxisFormat::number;
    spec.x.title = QStringLiteral("másodperc a letöltési fázis kezdete óta");
    spec.y.title = QStringLiteral("ms");
    std::vector<QPointF> down, up;
    for (int i = 0; i <= 120; ++i)
        down.emplace_back(i * 0.1, i == 40 ? std::nan("") : 20 + 60 * (1 - std::exp(-i / 30.0)) + 4 * std::sin(i));
    for (int i = 0; i <= 120; ++i)
        up.emplace_back(16 + i * 0.1, 20 + 110 * (1 - std::exp(-i / 20.0)) + 5 * std::sin(i * 0.7));
    spec.y.domain = std::pair{0.0, 150.0};
    // Two faint bands shade the spans of the two phases, each in its line's colour.
    spec.rects.push_back({0, 12, PVColor(PV::color::culprit::provider).opacity(0.1)});
    spec.rects.push_back({16, 28, PVColor(PV::color::series::providerDeep).opacity(0.1)});
    // A dashed rule at 18 ms carries a label.
    spec.rules.push_back({18, PV::color::ink::quaternary, 1, {4, 4}, QStringLiteral("nyugalmi szint")});
    spec.lines.push_back({down, PV::color::culprit::provider});
    spec.lines.push_back({up, PV::color::series::providerDeep});
    return spec;
}

std::vector<PVCrosshairReading> routeReadings(const PVChartSpec& spec, double t)
{
    // Values are matched by exact x; a date that is not one of the line's sample dates gives no
    // value.
    auto valueAt = [&](std::size_t line) -> std::optional<double> {
        for (const QPointF& p : spec.lines[line].points)
            if (p.x() == t)
                return p.y();
        return std::nullopt;
    };
    return {{QStringLiteral("router"), QStringLiteral("router"), valueAt(0), QStringLiteral("ms"), PV::color::culprit::router},
            {QStringLiteral("provider"), QStringLiteral("szolgáltató"), valueAt(1), QStringLiteral("ms"),
             PV::color::culprit::provider}};
}

// The x of every point of a line.
std::vector<double> datesOf(const PVChartSpec& spec, std::size_t line)
{
    std::vector<double> dates;
    for (const QPointF& p : spec.lines[line].points)
        dates.push_back(p.x());
    return dates;
}

// The route chart with its crosshair, as the dashboard shows it.
PVChartView* routeChartView()
{
    auto* chart = new PVChartView();
    const PVChartSpec spec = routeChart();
    chart->setSpec(spec);
    chart->setFixedHeight(240);
    // The crosshair snaps to the provider line's dates; the lambda holds its own copy of spec, so
    // the readings stay valid after this function returns.
    chart->setCrosshair(datesOf(spec, 1), [spec](double t) { return routeReadings(spec, t); });
    return chart;
}

void hover(PVChartView* chart, QPointF at)
{
    // A plain move with no button pressed, sent synchronously so the hover state is set when this
    // returns.
    QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
}

// ---- Pages --------------------------------------------------------------------------------------

TEST(Gallery, StatusBadges)
{
    // Five statuses in a regular row and a compact row, repeated for each look.
    for (const Look& look : kLooks) {
        ThemeScope theme(look.appearance);
        Stage stage(720);
        auto* card = stage.add(new PVSectionCard(QStringLiteral("Állapotjelzők"), QStringLiteral("Normál és tömör méret")));
        const std::pair<PVStatus, const char*> words[] = {{PVStatus::good, "Jó"}, {PVStatus::watch, "Figyelendő"},
                                                          {PVStatus::serious, "Komoly"}, {PVStatus::critical, "Kritikus"},
                                                          {PVStatus::neutral, "Szünetel"}};
        for (bool compact : {false, true}) {
            std::vector<QWidget*> badges;
            for (const auto& [s, word] : words)
                badges.push_back(new PVStatusBadge(s, QString::fromUtf8(word), compact));
            card->addContent(row(badges, false));
        }
        const QImage img = shoot(stage, look, "badges");
        for (const auto& [s, word] : words) {
            // Each status must show a solid wash (more than 100 pixels within 2) and its saturated
            // mark (more than 20 pixels within 10).
            EXPECT_GT(countNear(img, token(statusWash(s)), 2), 100) << word << " " << look.name;
            EXPECT_GT(countNear(img, token(statusMarkSaturated(s)), 10), 20) << word << " " << look.name;
        }
    }
}

TEST(Gallery, StatTiles)
{
    for (const Look& look : kLooks) {
        ThemeScope theme(look.appearance);
        Stage stage(900);
        auto* card = stage.add(new PVSectionCard(QStringLiteral("Most"), std::nullopt));
        std::vector<double> many;
        for (int i = 0; i < 40; ++i)
            many.push_back(12 + 6 * std::sin(i * 0.4) + (i > 30 ? 10 : 0));
        // Four tiles cover no samples, one sample, 40 samples and a long caption that must wrap.
        auto* none = new PVStatTile({QStringLiteral("Wi-Fi jel"), QStringLiteral("—"), std::nullopt, std::nullopt,
                                     PV::color::culprit::wifi, std::nullopt, {}, false});
        auto* one = new PVStatTile({QStringLiteral("Router"), QStringLiteral("4"), QStringLiteral("ms"), std::nullopt,
                                    PV::color::culprit::router, PVStatus::good, {4}, true});
        auto* lots = new PVStatTile({QStringLiteral("Szolgáltató"), QStringLiteral("23"), QStringLiteral("ms"),
                                     QStringLiteral("Az elmúlt tíz perc"), PV::color::culprit::provider, PVStatus::watch,
                                     many, true});
        auto* longCaption = new PVStatTile(
            {QStringLiteral("Névfeloldás"), QStringLiteral("118"), QStringLiteral("ms"),
             QStringLiteral("A névfeloldás lassú: az oldalak megnyitása előtt érezhető szünet lehet. Ez a szöveg "
                            "szándékosan hosszú, és a csempe alján teljes egészében olvasható marad."),
             PV::color::series::dns, PVStatus::serious, many, false});
        card->addContent(row({none, one, lots, longCaption}));
        const QImage img = shoot(stage, look, "tiles");
        // With no samples and a short text, the tile keeps its minimum height; the long caption
        // pushes its tile taller.
        EXPECT_EQ(none->height(), PVStatTile::kMinimumHeight);
        EXPECT_GT(longCaption->height(), PVStatTile::kMinimumHeight);
        // A single sample is below the two needed for a sparkline.
        EXPECT_FALSE(one->showsSparkline());
        // The tile's geometry is relative to the card, so it is shifted by the card's position to
        // find the sparkline in the page image.
        EXPECT_GT(countNear(img, token(PV::color::culprit::provider), 12, lots->geometry().translated(card->pos())), 40);
    }
}

TEST(Gallery, VerdictHero)
{
    for (const Look& look : kLooks) {
        ThemeScope theme(look.appearance);
        Stage stage(760);
        auto* live = stage.add(new PVVerdictHero(PVStatus::watch, QStringLiteral("Időnként lassul a kapcsolat"),
                                                 QStringLiteral("A szolgáltatói szakaszon az elmúlt percekben többször "
                                                                "megugrott a válaszidő. Videohívásnál ez akadozást okozhat."),
                                                 true, QStringLiteral("Élő mérés · friss (3 mp)")));
        auto* idle = stage.add(new PVVerdictHero(PVStatus::neutral, QStringLiteral("A rögzítés szünetel"),
                                                 QStringLiteral("Indítsd újra a mérést, hogy lássuk, mi történik."), false,
                                                 QString()));
        auto* bad = stage.add(new PVVerdictHero(PVStatus::critical, QStringLiteral("Nincs internetkapcsolat"),
                                                QStringLiteral("Egyik mérés sem jutott át a routeren túl."), true,
                                                QStringLiteral("Élő mérés")));
        const QImage img = shoot(stage, look, "hero");
        // The live hero is taller than the idle one, which has no live text.
        EXPECT_GT(live->height(), idle->height());
        // The symbol: the saturated mark in the solid style, the mark itself in the luminous one.
        const PVDynamicColor symbol = isDark(look.appearance) ? statusMark(PVStatus::critical) : statusMarkSaturated(PVStatus::critical);
        EXPECT_GT(countNear(img, token(symbol), 12, bad->geometry()), 30);
        if (look.appearance == PVAppearance::dark) {
            // The live halo glows onto the raised surface around it; the idle one does not.
            const QPoint liveHalo = live->halo()->geometry().center() + live->pos();
            const QPoint idleHalo = idle->halo()->geometry().center() + idle->pos();
            const QColor raised = token(PV::color::surface::cardRaised);
            // 40 px right of the live halo's centre, red plus green must beat the raised surface
            // by more than 10, showing the glow spreads onto it.
            const QRgb glowPx = img.pixel(liveHalo + QPoint(40, 0));
            EXPECT_GT(qRed(glowPx) + qGreen(glowPx), raised.red() + raised.green() + 10);
            // The idle halo must leave the surface untouched at a point 60 px right and 20 px up
            // from its centre.
            EXPECT_TRUE(test::near(img.pixel(idleHalo + QPoint(60, -20)), raised.rgb(), 2));
        }
    }
}

TEST(Gallery, AdviceCard)
{
    for (const Look& look : kLooks) {
        ThemeScope theme(look.appearance);
        Stage stage(640);
        auto* card = stage.add(new PVSectionCard(QStringLiteral("Mit tehetsz most?"), std::nullopt));
        auto* advice = new PVAdviceCard(
            QStringLiteral("Próbáld ki ezeket, ebben a sorrendben"),
            {QStringLiteral("Indítsd újra a routert: húzd ki a tápkábelt, várj fél percet, majd dugd vissza."),
             QStringLiteral("Ha van rá mód, csatlakozz kábellel, és figyeld, megszűnik-e a hiba."),
             QStringLiteral("Ha a hiba marad, mutasd meg a mérési dossziét a szolgáltatódnak.")});
        card->addContent(advice);
        QStringList ten;
        for (int i = 0; i < 10; ++i)
            ten << QStringLiteral("Lépés %1").arg(i + 1);
        auto* long10 = new PVAdviceCard(QStringLiteral("Tíz lépés"), ten);
        card->addContent(long10);
        const QImage img = shoot(stage, look, "advice");
        const QRect adviceRect = advice->geometry().translated(card->pos());
        // The midpoint of the advice card's top edge must be the watch status border colour.
        EXPECT_TRUE(test::near(img.pixel(adviceRect.left() + adviceRect.width() / 2, adviceRect.top()),
                               token(statusBorder(PVStatus::watch)).rgb(), 2));
        // Ten steps need room for "10.", so the number column must be at least 16 wide.
        EXPECT_GE(long10->numberColumnWidth(), 16);
    }
}

std::vector<PVSegment> chainA()
{
    // Chain A has one clear, one suspect and one faulty segment, the faulty one being the
    // provider.
    return {{PVCulprit::wifi, S::clear(), QStringLiteral("Wi-Fi"), QStringLiteral("Erős jel, −58 dBm")},
            {PVCulprit::router, S::suspect(0.62), QStringLiteral("Router"), QStringLiteral("A válaszidő időnként megugrik")},
            {PVCulprit::provider, S::faulty(PVStatus::critical), QStringLiteral("Szolgáltató"),
             QStringLiteral("A kiesések a routeren túl kezdődnek, ezért a hiba a szolgáltatói szakaszon van.")}};
}

std::vector<PVSegment> chainB()
{
    // Chain B covers an unknown Wi-Fi segment, a router not in use and a suspect at 0.05, which
    // still shows the 0.08 minimum bar.
    return {{PVCulprit::wifi, S::unknown(QStringLiteral("nincs Wi-Fi")), QStringLiteral("Wi-Fi"),
             QStringLiteral("Kábellel csatlakozol")},
            {PVCulprit::router, S::notApplicable(), QStringLiteral("Router"), std::nullopt},
            {PVCulprit::provider, S::suspect(0.05), QStringLiteral("Szolgáltató"), std::nullopt}};
}

TEST(Gallery, CulpritChainWideAndNarrow)
{
    for (const Look& look : kLooks) {
        // 1000 px lays the chains out in a row, 420 px stacks them; the split falls somewhere
        // above 600.
        for (const auto& [width, page] : {std::pair{1000, "chain-wide"}, std::pair{420, "chain-narrow"}}) {
            ThemeScope theme(look.appearance);
            Stage stage(width);
            auto* card = stage.add(new PVSectionCard(QStringLiteral("Hol a hiba?"), QStringLiteral("A kapcsolat útja szakaszonként")));
            auto* a = new PVCulpritChain(chainA(), PVCulprit::provider, true);
            auto* b = new PVCulpritChain(chainB(), PVCulprit::wifi, false);
            card->addContent(a);
            card->addContent(b);
            const QImage img = shoot(stage, look, page);
            EXPECT_EQ(a->isRow(), width > 600) << page;
            EXPECT_EQ(b->isRow(), width > 600) << page;
            // Card 2 of chain A is the provider segment, the one accused; its position is nested
            // in the chain and the section card.
            const QRect accused = a->card(2)->geometry().translated(a->pos() + card->pos());
            const QColor provider = token(PV::color::culprit::provider);
            EXPECT_GT(countNear(img, provider, 10, accused), 100);
            if (look.appearance == PVAppearance::dark) {
                // The accused card glows onto the section card around it.
                const QColor surface = token(PV::color::surface::card);
                // 4 px below the accused card, the blue channel must beat the plain card surface
                // by more than 8.
                const QRgb glow = img.pixel(accused.center().x(), accused.bottom() + 4);
                EXPECT_GT(qBlue(glow), surface.blue() + 8) << page;
            }
        }
    }
}

TEST(Gallery, ChartsWithCrosshair)
{
    for (const Look& look : kLooks) {
        ThemeScope theme(look.appearance);
        Stage stage(820);
        auto* card = stage.add(new PVSectionCard(
            QStringLiteral("Válaszidő az útvonal mentén"),
            QStringLiteral("Minél alacsonyabb, annál jobb. A szakadás ott van, ahol nem volt mérés (szünet vagy sebességteszt), vagy ahol a mérés nem sikerült — nem azt jelenti, hogy nulla volt.")));
        auto* chart = routeChartView();
        card->addContent(chart);
        auto* wifi = stage.add(new PVSectionCard(QStringLiteral("Wi-Fi jel"), std::nullopt));
        auto* strength = new PVChartView();
        const PVChartSpec signal = signalChart(rssi(), PV::color::culprit::wifi);
        strength->setSpec(signal);
        strength->setFixedHeight(130);
        strength->setCrosshair(datesOf(signal, 0), [signal](double t) {
            std::optional<double> v;
            for (const QPointF& p : signal.lines[0].points)
                if (p.x() == t)
                    v = p.y();
            return std::vector<PVCrosshairReading>{
                {QStringLiteral("wifi"), QStringLiteral("jelerősség"), v, QStringLiteral("dBm"), PV::color::culprit::wifi}};
        });
        wifi->addContent(strength);
        auto* empty = new PVChartView();
        empty->setSpec(PVChartSpec{});
        empty->setFixedHeight(140);
        wifi->addContent(empty);
        // The page is shown and settled before hovering so the charts have real geometry and a
        // current layout.
        stage.root()->show();
        test::settle();
        stage.render();
        // Hover at 60 % across the plot, in the upper third.
        const PVChartLayout L = chart->currentLayout();
        // 40 px below the plot's top, 60 % of the way across.
        hover(chart, {L.plot.left() + L.plot.width() * 0.6, L.plot.top() + 40});
        ASSERT_TRUE(chart->hoveredDate().has_value());
        // The area chart too, near its trailing edge, where the readout flips to the left of the rule.
        const PVChartLayout S = strength->currentLayout();
        // 30 px in from the plot's right edge, where the readout must sit to the left of the rule.
        hover(strength, {S.plot.right() - 30, S.plot.center().y()});
        ASSERT_TRUE(strength->hoveredDate().has_value());
        // The page is grabbed after both hovers so the crosshairs and readouts are in the image.
        const QImage img = stage.root()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        save(img, look.name, "charts");
        expectCanvas(img);
        const QRect chartRect = chart->geometry().translated(card->pos());
        EXPECT_GT(countNear(img, token(PV::color::culprit::router), 12, chartRect), 150);
        EXPECT_GT(countNear(img, token(PV::color::culprit::provider), 12, chartRect), 150);
        // More than 2000 overlay-coloured pixels inside the route chart show the readout bubble
        // was drawn.
        EXPECT_GT(countNear(img, token(PV::color::surface::overlay), 1, chartRect), 2000); // the readout bubble
        const QRect emptyRect = empty->geometry().translated(wifi->pos());
        // The empty chart is mostly well colour and shows no Wi-Fi colour at all, so nothing was
        // drawn from the other chart's data.
        EXPECT_GT(countNear(img, token(PV::color::surface::well), 1, emptyRect), emptyRect.width() * emptyRect.height() / 2);
        EXPECT_EQ(countNear(img, token(PV::color::culprit::wifi), 10, emptyRect), 0);
    }
}

// The readout's labels stay whole at every text size: the bubble grows for them (the case seen was
// "szolgált…" at 150 %). Hovered near the trailing edge, where the wider bubble flips left.
TEST(Gallery, CrosshairLabelsStayWholeAtEveryTextSize)
{
    ThemeScope theme(PVAppearance::light);
    // Each text scale is rendered and saved as its own page.
    for (const auto& [scale, page] : {std::pair{1.0, "crosshair-1.0"}, std::pair{1.5, "crosshair-1.5"}}) {
        // The text scale is set on the shared theme instance, so it stays changed until set back.
        PVTheme::instance().setTextScale(scale);
        Stage stage(820);
        auto* chart = stage.add(routeChartView());
        stage.root()->show();
        test::settle();
        const PVChartLayout L = chart->currentLayout();
        // 20 px in from the right edge of the plot, where the wider bubble has to flip left.
        hover(chart, {L.plot.right() - 20, L.plot.top() + 40});
        ASSERT_TRUE(chart->hoveredDate().has_value());
        save(stage.root()->grab().toImage(), "light", page);
        const auto readings = routeReadings(routeChart(), *chart->hoveredDate());
        // The bubble width is computed from the same readings and time text the chart shows at the
        // hovered date.
        const double width = crosshairBubbleWidth(readings, crosshairTimeText(*chart->hoveredDate(), dateLocale()));
        // Only the enlarged text needs a bubble wider than the default.
        EXPECT_EQ(width > kCrosshairBubbleWidth, scale > 1) << scale;
        for (const PVCrosshairReading& r : readings)
            EXPECT_EQ(crosshairRowLabel(r, width), r.label) << scale;
    }
    // Restores the default scale on the shared theme so later tests start from it.
    PVTheme::instance().setTextScale(1.0);
}

TEST(Gallery, BarAndLoadCharts)
{
    for (const Look& look : kLooks) {
        ThemeScope theme(look.appearance);
        Stage stage(820);
        auto* card = stage.add(new PVSectionCard(QStringLiteral("Napszakok és terhelés"), std::nullopt));
        auto* bars = new PVChartView();
        bars->setSpec(hourlyBars(PV::color::culprit::provider));
        bars->setFixedHeight(200);
        auto* load = new PVChartView();
        load->setSpec(loadTestChart());
        load->setFixedHeight(240);
        // A history of one measured slice: its line and area have a single point, still to be seen.
        auto* single = new PVChartView();
        // One reading of −61 gives the range −63 to −59 and a single point, which must still leave
        // more than 12 Wi-Fi-coloured pixels.
        single->setSpec(signalChart({-61}, PV::color::culprit::wifi));
        single->setFixedHeight(120);
        card->addContent(bars);
        card->addContent(load);
        card->addContent(single);
        const QImage img = shoot(stage, look, "charts-more");
        EXPECT_GT(countNear(img, token(PV::color::culprit::wifi), 12, single->geometry().translated(card->pos())), 12);
        // The 24 provider bars fill more than 1500 pixels.
        EXPECT_GT(countNear(img, token(PV::color::culprit::provider), 6, bars->geometry().translated(card->pos())), 1500);
        EXPECT_GT(countNear(img, token(PV::color::series::providerDeep), 12, load->geometry().translated(card->pos())), 100);
    }
}

void buildLivePage(Stage& stage)
{
    auto* card = stage.add(new PVSectionCard(QStringLiteral("Élő jelzések"), QStringLiteral("Halók, élő pont és incidenskeret")));
    auto* halos = new QWidget();
    auto* hl = new QHBoxLayout(halos);
    hl->setContentsMargins(30, 30, 30, 30);
    hl->setSpacing(60);
    // One halo per status, live unless neutral.
    for (PVStatus s : allPVStatuses())
        hl->addWidget(new PVStatusHalo(s, s != PVStatus::neutral, 56));
    // An idle critical halo sits beside the live one for comparison.
    hl->addWidget(new PVStatusHalo(PVStatus::critical, false, 56));
    hl->addStretch(1);
    card->addContent(halos);
    // The same endpoint shown live and idle.
    auto* endpointLive = new PVLiveEndpoint(PV::color::culprit::router, true);
    auto* endpointIdle = new PVLiveEndpoint(PV::color::culprit::router, false);
    card->addContent(row({new PVLiveIndicator(statusMark(PVStatus::good), QStringLiteral("Élő mérés · friss (2 mp)")),
                                 endpointLive, endpointIdle, new PVStatusBadge(PVStatus::good, QStringLiteral("Rendben"), false)},
                           false, 24));
    // A fixed 90 px card holding a title and a caption under the incident border.
    auto* incident = new PVCardFrame(PVElevation::e1, PV::radius::card, false);
    incident->setFixedHeight(90);
    auto* il = new QVBoxLayout(incident);
    il->setContentsMargins(16, 16, 16, 16);
    il->addWidget(new PVText(QStringLiteral("Nyitott incidens: a szolgáltatói szakasz hibája"), PVFontToken::cardTitle,
                             PV::color::ink::primary));
    il->addWidget(new PVText(QStringLiteral("14:02 óta tart"), PVFontToken::caption, PV::color::ink::tertiary));
    // The border is attached only through its constructor argument, so no pointer to it is kept;
    // the reduce-motion test finds it by searching the widget tree.
    new PVLiveIncidentBorder(incident, PVStatus::critical, PV::radius::card);
    stage.add(incident);
}

TEST(Gallery, LiveIndicators)
{
    for (const Look& look : kLooks) {
        ThemeScope theme(look.appearance);
        Stage stage(760);
        buildLivePage(stage);
        const QImage img = shoot(stage, look, "live");
        for (PVStatus s : allPVStatuses())
            EXPECT_GT(countNear(img, token(statusWash(s)), 2), 200) << rawValue(s).toStdString();
    }
}

TEST(Gallery, ReduceMotionStillFrame)
{
    for (const Look& look : kLooks) {
        // Same page as LiveIndicators, but with the extra true passed to ThemeScope, under which
        // nothing may move.
        ThemeScope theme(look.appearance, true);
        Stage stage(760);
        buildLivePage(stage);
        const QImage first = stage.render();
        save(first, look.name, "still");
        // Nothing moves: a later frame is identical.
        QApplication::processEvents();
        const QImage later = stage.root()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The later frame must match the first exactly.
        EXPECT_EQ(first, later);
        for (auto* indicator : stage.root()->findChildren<PVLiveIndicator*>())
            EXPECT_FALSE(indicator->isAnimating());
        for (auto* border : stage.root()->findChildren<PVLiveIncidentBorder*>())
            EXPECT_DOUBLE_EQ(border->phase(), 0.5);
    }
}

TEST(Gallery, ChartOnAPdfPage)
{
    const QString pdf = test::screensDir() + QStringLiteral("/chart-page.pdf");
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // At 72 dpi one unit is one point: A4 is 595 points wide, so x = 48 with width 499 leaves
        // 48 points on each side.
        writer.setResolution(72); // one unit per point
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        // A printed page uses its own fixed colours, on white.
        PVChartStyle style = PVChartStyle::dashboard(PVPaintContext::forAppearance(PVAppearance::light, PVDepthStyle::solid));
        PVChartSpec timeline = routeChart();
        timeline.locale = QLocale(QLocale::Hungarian, QLocale::Hungary);
        // Fixed colours replace the themed ones, and the end-point markers are dropped for print.
        timeline.lines[0].color = PVColor::fixed(QColor::fromRgbF(0.06f, 0.47f, 0.35f));
        timeline.lines[1].color = PVColor::fixed(QColor::fromRgbF(0.13f, 0.36f, 0.72f));
        timeline.points.clear();
        paintChart(p, QRectF(48, 60, 499, 340), timeline, style);
        paintChart(p, QRectF(48, 430, 499, 200), hourlyBars(PVColor::fixed(QColor::fromRgbF(0.13f, 0.36f, 0.72f))), style);
        PVChartSpec none;
        // An empty spec is painted as well, for the empty state on paper.
        paintChart(p, QRectF(48, 660, 499, 120), none, style);
    }
    ASSERT_TRUE(QFile::exists(pdf));
    // A finished PDF with content is more than 1000 bytes.
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // Without pdftoppm the page can't be turned into pixels, so the pixel checks are skipped.
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed";
    const QString prefix = test::screensDir() + QStringLiteral("/chart-page");
    QProcess proc;
    // Rasterises at 96 dpi into a single file named prefix.png.
    proc.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-singlefile"), pdf, prefix});
    // Allows up to 30 s for the conversion.
    ASSERT_TRUE(proc.waitForFinished(30000));
    ASSERT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    QImage page(prefix + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    page = page.convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(countNear(page, QColor::fromRgbF(0.13f, 0.36f, 0.72f), 12), 2000); // bars and the provider line
    EXPECT_GT(countNear(page, QColor::fromRgbF(0.06f, 0.47f, 0.35f), 12), 100);  // the router line
    // The plot wells fill more than 20000 pixels of the rasterised page.
    EXPECT_GT(countNear(page, QColor(0xEE, 0xF2, 0xF7), 2), 20000);               // plot wells
}

} // namespace
} // namespace pv
