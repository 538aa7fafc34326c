// Widgets painted offscreen: what they paint, where, and how they behave when the appearance, the
// motion switch or their inputs change.

#include "WidgetTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ui/design/Chart.h"
#include "ui/design/ChartAccessibility.h"
#include "ui/design/Components.h"
#include "ui/design/CulpritChain.h"
#include "ui/design/LiveIndicators.h"
#include "ui/design/Text.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
#include <QDateTime>
#include <QSet>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <cmath>

namespace pv {
namespace {

using test::countNear;
using test::Stage;
using test::ThemeScope;
using test::token;

using S = PVSegmentState;

// Segment order matters to the tests below: card(0) is the clear Wi-Fi segment and the only one
// with a caption, card(1) the router suspected at 0.62, and card(2) the provider faulty at
// critical. The 0.62 reappears as "62 százalék" in the router card's accessible name.
std::vector<PVSegment> threeSegments()
{
    return {{PVCulprit::wifi, S::clear(), QStringLiteral("Wi-Fi"), QStringLiteral("Erős jel")},
            {PVCulprit::router, S::suspect(0.62), QStringLiteral("Router"), std::nullopt},
            {PVCulprit::provider, S::faulty(PVStatus::critical), QStringLiteral("Szolgáltató"), std::nullopt}};
}

// The pixels painted (any alpha) outside the region.
int paintedOutside(const QImage& image, const QRegion& region)
{
    // Scans every pixel of the image, so the region must be in the image's own pixel coordinates.
    // A pixel counts as painted at any non-zero alpha, anti-aliased fringes included. The image
    // therefore has to start fully transparent for a zero result to mean "nothing drawn outside".
    int outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            outside += qAlpha(image.pixel(x, y)) != 0 && !region.contains(QPoint(x, y));
    return outside;
}

// The largest difference of one colour channel.
int channelDistance(QRgb a, QRgb b)
{
    // Alpha is ignored, so two colours differing only in coverage count as equal. Example: (10,
    // 20, 30) against (13, 18, 30) gives max(3, 2, 0) = 3. The callers accept 2 for the dot
    // comparison and 3 for the band comparison.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The chart painted in the light dashboard style into an image of that size, filled first.
QImage paintedChart(const PVChartSpec& spec, QSize size, const QRectF& bounds, QColor fill = Qt::transparent,
                    const PVCrosshairState* hover = nullptr)
{
    // Premultiplied storage is what QPainter draws into fastest. Callers that compare colours
    // convert to Format_ARGB32 first, so they read straight rather than premultiplied channels.
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // The fill goes in before the painter starts, so the chart lands on a known background. The
    // transparent default is what lets paintedOutside detect any stray stroke.
    img.fill(fill);
    QPainter p(&img);
    // The style comes from a fixed light, solid paint context rather than from a widget, so the
    // pixels do not depend on any ThemeScope. A null hover paints no crosshair.
    paintChart(p, bounds, spec, PVChartStyle::dashboard(PVPaintContext::forAppearance(PVAppearance::light, PVDepthStyle::solid)),
               hover);
    return img;
}

// Checks that the regular badge shows its wash, mark and border colours, and that the compact
// badge measures smaller.
TEST(Badge, PaintsItsStatusColoursAndMeasuresItsPadding)
{
    ThemeScope theme(PVAppearance::light);
    PVStatusBadge badge(PVStatus::critical, QStringLiteral("Kritikus"), false);
    PVStatusBadge compact(PVStatus::critical, QStringLiteral("Kritikus"), true);
    // Sizing to the hint first means the grab has the badge's natural geometry and not a default
    // size.
    badge.resize(badge.sizeHint());
    const QImage img = badge.grab().toImage();
    // The wash fills most of the badge, so it is matched tightly (tolerance 3). The mark and
    // border are thin and anti-aliased, so they get looser tolerances (12 and 8) and smaller
    // counts.
    EXPECT_GT(countNear(img, token(statusWash(PVStatus::critical)), 3), 30);
    EXPECT_GT(countNear(img, token(statusMarkSaturated(PVStatus::critical)), 12), 10);
    EXPECT_GT(countNear(img, token(statusBorder(PVStatus::critical)), 8), 10);
    // Regular: 8 × 4 padding, symbol 11; compact: 6 × 2, symbol 9, smaller type.
    EXPECT_GT(badge.sizeHint().width(), compact.sizeHint().width());
    EXPECT_GT(badge.sizeHint().height(), compact.sizeHint().height());
    // 11 is the regular symbol size and 8 is the vertical padding, 4 above plus 4 below, so the
    // hint can never be shorter than the symbol's box plus that padding.
    EXPECT_GE(badge.sizeHint().height(), static_cast<int>(symbolBox(11)) + 8);
    // The accessible name is the label alone, with no status word added.
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("Kritikus"));
}

TEST(Theme, SwitchingAppearanceRecoloursWithoutRebuilding)
{
    ThemeScope theme(PVAppearance::light);
    // The same tile instance is grabbed before and after the switch, so a pass shows that the
    // colours are read at paint time and not cached when the tile is built.
    PVStatTile tile({QStringLiteral("Router"), QStringLiteral("12"), QStringLiteral("ms"), std::nullopt,
                     PV::color::culprit::router, std::nullopt, {}, false});
    tile.resize(240, 132);
    // The point 10 px in from the bottom-right corner lies in the tile's background, clear of the
    // text; the mask below drops the alpha byte before comparing.
    const QPoint probe(tile.width() - 10, tile.height() - 10);
    EXPECT_EQ(tile.grab().toImage().pixel(probe) & 0xFFFFFF, 0xEEF2F7u);
    // Only the override changes; no setData or rebuild follows before the second grab.
    PVTheme::instance().setAppearanceOverride(PVAppearance::dark);
    EXPECT_EQ(tile.grab().toImage().pixel(probe) & 0xFFFFFF, 0x0A0E13u);
}

TEST(Depth, StyleComesFromAResolvingAncestorOnly)
{
    // A widget with no resolving ancestor falls back to solid even in dark.
    QWidget orphan;
    EXPECT_EQ(pvDepthStyle(&orphan, PVAppearance::dark), PVDepthStyle::solid);
    QWidget root;
    // The root is marked before the children are created. The grandchild, two levels down, still
    // finds it, and it gets luminous for both dark appearances and solid for light.
    pvResolveDepthStyle(&root);
    QWidget child(&root);
    QWidget grandchild(&child);
    EXPECT_EQ(pvDepthStyle(&grandchild, PVAppearance::dark), PVDepthStyle::luminous);
    EXPECT_EQ(pvDepthStyle(&grandchild, PVAppearance::darkHighContrast), PVDepthStyle::luminous);
    EXPECT_EQ(pvDepthStyle(&grandchild, PVAppearance::light), PVDepthStyle::solid);
}

TEST(Depth, HostPaintsCardShadowsOutsideTheCard)
{
    for (PVAppearance a : {PVAppearance::light, PVAppearance::dark}) {
        ThemeScope theme(a);
        Stage stage(400, 40);
        auto* card = stage.add(new PVSectionCard(QStringLiteral("Kártya"), std::nullopt));
        // A fixed height gives the card a known bottom edge for the probe just below it.
        card->setFixedHeight(80);
        const QImage img = stage.render();
        const QColor canvas = token(PV::color::surface::canvas);
        const QRect cardRect = card->geometry();
        // Just below the card: the solid e1 shadow darkens the canvas; luminous e1 casts none.
        const QRgb below = img.pixel(cardRect.center().x(), cardRect.bottom() + 2);
        if (a == PVAppearance::light)
            EXPECT_LT(qGray(below), qGray(canvas.rgb()));
        else
            EXPECT_TRUE(test::near(below, canvas.rgb(), 1));
        // Far from the card the canvas is untouched.
        EXPECT_TRUE(test::near(img.pixel(2, 2), canvas.rgb(), 0));
    }
}

TEST(Depth, RaisedAndPlainCardsDifferOnlyInDark)
{
    for (PVAppearance a : {PVAppearance::light, PVAppearance::dark}) {
        ThemeScope theme(a);
        // The third argument is the raised flag; the elevation and radius are the same in both
        // frames.
        PVCardFrame plain(PVElevation::e1, 14, false);
        PVCardFrame raised(PVElevation::e1, 14, true);
        plain.resize(100, 60);
        raised.resize(100, 60);
        const QRgb p = plain.grab().toImage().pixel(50, 30);
        const QRgb r = raised.grab().toImage().pixel(50, 30);
        // Comparing p == r with the light test makes the two frames identical in light and
        // different in dark, read at the frame's centre.
        EXPECT_EQ(p == r, a == PVAppearance::light);
        // The 1-pt border lies inside the card.
        EXPECT_TRUE(test::near(plain.grab().toImage().pixel(50, 0), token(PV::color::line::border).rgb(), 2));
    }
}

TEST(StatTile, KeepsItsMinimumHeightAndGrowsForALongCaption)
{
    ThemeScope theme(PVAppearance::light);
    PVStatTileData data{QStringLiteral("Router"), QStringLiteral("12"), QStringLiteral("ms"), std::nullopt,
                        PV::color::culprit::router, PVStatus::good, {5}, false};
    PVStatTile tile(data);
    EXPECT_FALSE(tile.showsSparkline());
    // Two samples are the smallest series shown here that switches the sparkline on.
    data.samples = {5, 6};
    tile.setData(data);
    EXPECT_TRUE(tile.showsSparkline());
    data.caption = QStringLiteral("Ez egy nagyon hosszú magyarázó szöveg, amely több sorba tördelődik, és soha nem "
                                  "vágódhat le, bármilyen keskeny is a csempe, mert a felhasználónak el kell olvasnia.");
    // After setData the height must follow the new caption; the caption is wrapped and never cut,
    // so it only adds lines.
    tile.setData(data);
    EXPECT_GT(tile.heightForWidth(200), PVStatTile::kMinimumHeight);
    // A narrower width wraps the caption into more lines, so 200 px must ask for more height than
    // 600 px.
    EXPECT_GT(tile.heightForWidth(200), tile.heightForWidth(600));
}

TEST(Text, WrapsWithoutCuttingAndElidesOnlyWithALimit)
{
    ThemeScope theme(PVAppearance::light);
    const QString longText = QStringLiteral("Egy két három négy öt hat hét nyolc kilenc tíz tizenegy tizenkettő");
    PVText free(longText, PVFontToken::body, PV::color::ink::primary);
    PVText limited(longText, PVFontToken::body, PV::color::ink::primary);
    limited.setMaxLines(2);
    // At 80 px the unlimited text wraps past two lines, while the limited copy stops at its
    // two-line cap.
    EXPECT_GT(free.lineCount(80), 2);
    EXPECT_EQ(limited.lineCount(80), 2);
    // Line height plus the token's extra leading between lines.
    const int one = free.heightForWidth(2000);
    const int two = limited.heightForWidth(80);
    EXPECT_NEAR(two - 2 * one, 6, 1);
    EXPECT_GE(free.minimumSizeHint().width(), 40); // the longest word is never split
}

TEST(Hero, LiveRowTakesNoRoomWhenNotLiveAndReadsOneSentence)
{
    ThemeScope theme(PVAppearance::light);
    // The fourth argument turns the live row on and the fifth is that row's label. Only the live
    // hero gets the row's height.
    PVVerdictHero live(PVStatus::good, QStringLiteral("Minden rendben"), QStringLiteral("A kapcsolat stabil."), true,
                       QStringLiteral("Élő"));
    PVVerdictHero idle(PVStatus::good, QStringLiteral("Minden rendben"), QStringLiteral("A kapcsolat stabil."), false,
                       QStringLiteral("Élő"));
    EXPECT_GT(live.heightForWidth(600), idle.heightForWidth(600));
    // The spoken name joins the title and the message with a full stop and a space; the live label
    // is not part of it.
    EXPECT_EQ(live.accessibleName(), QStringLiteral("Minden rendben. A kapcsolat stabil."));
    EXPECT_GT(idle.heightForWidth(300), idle.heightForWidth(900)); // long texts wrap and grow the card
}

TEST(LiveIndicator, AnimatesOnlyWhileShownAndHoldsStillWhenMotionIsReduced)
{
    ThemeScope theme(PVAppearance::dark);
    QWidget window;
    // Created inside a hidden window, the indicator must not run before it is shown.
    auto* indicator = new PVLiveIndicator(PV::color::culprit::router, QStringLiteral("Élő mérés"), &window);
    EXPECT_FALSE(indicator->isAnimating());
    window.show();
    // settle lets the show event and any queued timers take effect before the state is read.
    test::settle();
    EXPECT_TRUE(indicator->isAnimating());
    window.hide();
    test::settle();
    EXPECT_FALSE(indicator->isAnimating());
    // With reduced motion the indicator stays still even when shown again, and its levels rest at
    // fixed values (dot 1.0, glow 0.9) instead of stopping at whatever point the pulse had
    // reached.
    PVTheme::instance().setReduceMotionOverride(true);
    window.show();
    test::settle();
    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_DOUBLE_EQ(indicator->levels().dot, 1.0);
    EXPECT_DOUBLE_EQ(indicator->levels().glow, 0.9);
    EXPECT_EQ(indicator->accessibleName(), QStringLiteral("Élő mérés"));
}

namespace {
// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Installed at construction, so only paint events that arrive after the counter exists are
    // seen.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    // Paint events seen so far; tests take a baseline or wait for a threshold on this number.
    int count = 0;
    // The union of every painted region, in the watched widget's own coordinates; its bounding
    // rect is compared with the dot's frame rect.
    QRegion region;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++count;
            // Adds each event's region rather than keeping only the last, so a single oversized
            // frame still shows up in the bounding rect.
            region += static_cast<QPaintEvent*>(e)->region();
        }
        // Returning false lets the widget go on painting, so the counter observes without changing
        // what is drawn.
        return false;
    }
};
} // namespace

// A frame of the pulse repaints the dot's disc and nothing beside it or under it (in the solid
// style the dot keeps a copy of its background), and that disc holds every pixel the dot paints.
// In the luminous style the glow pane paints glow and dot from its own copy of what lies under it,
// so there a frame repaints the pane alone, not the caption under the glow nor the row.
TEST(LiveIndicator, AFrameRepaintsOnlyTheDot)
{
    // Light gives the solid style, where the dot box is framed; dark gives the luminous style,
    // where the glow pane is framed.
    for (PVAppearance appearance : {PVAppearance::light, PVAppearance::dark}) {
        ThemeScope theme(appearance);
        test::Stage stage(300);
        auto* indicator = new PVLiveIndicator(PV::color::culprit::router, QStringLiteral("Élő mérés"));
        stage.add(indicator);
        stage.root()->resize(300, 60);
        stage.root()->show();
        test::settle();
        // Luminous is read from the widget's own paint context, which must agree with the
        // appearance for the rest of the loop to test the right widget.
        const bool luminous = PVPaintContext::forWidget(indicator).luminous();
        EXPECT_EQ(luminous, appearance == PVAppearance::dark);
        QWidget* caption = indicator->findChild<PVText*>();
        ASSERT_NE(caption, nullptr);
        QWidget* pane = indicator->glowPane();
        // The pane must exist and be visible exactly when the style is luminous, never in solid.
        ASSERT_EQ(pane != nullptr && pane->isVisible(), luminous);
        QWidget* framed = luminous ? pane : indicator->dotBox();
        // The first frames take the copy of the background; count from then on.
        ASSERT_TRUE(test::pumpUntil([&] { return framed->testAttribute(Qt::WA_OpaquePaintEvent); }));
        test::settle();
        // All four counters start from the same moment, after the copy, so any count below comes
        // from pulse frames alone.
        PaintCounter captionPaints(caption);
        PaintCounter rowPaints(indicator);
        PaintCounter framePaints(framed);
        PaintCounter hostPaints(stage.root());
        // Three frames are enough to show that repeated frames, not just the first, stay inside
        // the framed widget.
        ASSERT_TRUE(test::pumpUntil([&] { return framePaints.count >= 3; }));
        EXPECT_TRUE(framed->testAttribute(Qt::WA_OpaquePaintEvent));
        // Zero paints on the row, the caption and the host mean that a frame never spills into a
        // parent or a sibling.
        EXPECT_EQ(rowPaints.count, 0) << rowPaints.count;
        EXPECT_EQ(captionPaints.count, 0);
        EXPECT_EQ(hostPaints.count, 0);
        if (luminous) { // the pane lies over the dot and the caption's start
            EXPECT_TRUE(pane->geometry().contains(QRect(indicator->dotBox()->mapTo(stage.root(), QPoint(0, 0)),
                                                         indicator->dotBox()->size())));
        }
        // What the screen shows after the frames (the window's backing store), for review.
        const auto* screen = static_cast<const QImage*>(stage.root()->backingStore()->paintDevice());
        screen->copy(stage.root()->rect()).save(test::screensDir() + QStringLiteral("/live-dot-after-frames-%1.png").arg(rawValue(appearance)));
        if (!luminous) {
            // In solid style the union of all frame regions must be exactly the dot's frame rect,
            // no larger and no smaller.
            EXPECT_EQ(framePaints.region.boundingRect(), PVLiveIndicator::dotFrameRect());
        }
    }
    // The frame rect fits inside 14 × 14, the size used for the opacity comparison below.
    EXPECT_TRUE(QRect(0, 0, 14, 14).contains(PVLiveIndicator::dotFrameRect()));
    // The image reaches 4 px right of the frame and 20 px down, leaving room around it for any
    // paint that escapes.
    QImage image(PVLiveIndicator::dotFrameRect().bottomRight().x() + 4, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        // paintDot draws at the painter's origin, in the same coordinates as dotFrameRect.
        PVLiveIndicator::paintDot(p, Qt::black);
    }
    // The region is the image minus the frame, so "outside" it means inside the frame. More than
    // 20 painted pixels there shows the dot was drawn at all.
    EXPECT_GT(paintedOutside(image, QRegion(image.rect()).subtracted(PVLiveIndicator::dotFrameRect())), 20) << "inside";
    EXPECT_EQ(paintedOutside(image, PVLiveIndicator::dotFrameRect()), 0);
    // The copied dot looks as the drawn one at every opacity of the pulse.
    for (double opacity : {0.55, 0.7, 1.0}) {
        QImage drawn(14, 14, QImage::Format_ARGB32_Premultiplied);
        QImage copied(14, 14, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(QColor(240, 240, 235));
        copied.fill(QColor(240, 240, 235));
        QColor faded(30, 160, 90);
        faded.setAlphaF(static_cast<float>(opacity));
        {
            QPainter p(&drawn);
            PVLiveIndicator::paintDot(p, faded);
        }
        {
            QPainter p(&copied);
            PVLiveIndicator::paintDotFaded(p, QColor(30, 160, 90), opacity);
        }
        // The worst channel difference over the whole 14 × 14 square must stay within 2.
        int worst = 0;
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 14; ++x)
                worst = std::max(worst, channelDistance(drawn.pixel(x, y), copied.pixel(x, y)));
        EXPECT_LE(worst, 2) << opacity;
    }
}

// The dot's copy of its background follows the background: when what lies under it changes, the
// screen shows the new background around the dot, also after further frames.
TEST(LiveIndicator, DotBackgroundFollowsWhatLiesUnderIt)
{
    ThemeScope theme(PVAppearance::light);
    QWidget window;
    window.resize(200, 60);
    // The backdrop covers the window and fills from its palette, so changing the palette's Window
    // colour repaints everything under the dot.
    auto* backdrop = new QWidget(&window);
    backdrop->setGeometry(window.rect());
    backdrop->setAutoFillBackground(true);
    auto paintBackdrop = [&](QColor colour) {
        // A palette change makes the widget repaint with the new colour.
        QPalette palette = backdrop->palette();
        palette.setColor(QPalette::Window, colour);
        backdrop->setPalette(palette);
    };
    paintBackdrop(QColor(200, 30, 30));
    auto* indicator = new PVLiveIndicator(PV::color::culprit::router, QStringLiteral("Élő"), backdrop);
    indicator->setGeometry(10, 10, 150, 20);
    window.show();
    test::settle();
    QWidget* dot = indicator->dotBox();
    // Reads what the screen shows at a dot-local point by mapping it into the window and indexing
    // the backing store image.
    auto screenAt = [&](QPoint inDot) {
        auto* screen = static_cast<QImage*>(window.backingStore()->paintDevice());
        return QColor(screen->pixel(dot->mapTo(&window, inDot))).rgb();
    };
    PaintCounter dotPaints(dot);
    // Waits for the opaque switch, which means the background copy exists, plus two frames, so the
    // first reading is taken from a frame painted from the copy.
    ASSERT_TRUE(test::pumpUntil([&] { return dot->testAttribute(Qt::WA_OpaquePaintEvent) && dotPaints.count >= 2; }));
    // The dot box's top-left corner lies outside the dot's disc, so it shows the backdrop exactly.
    EXPECT_EQ(screenAt(QPoint(0, 0)), QColor(200, 30, 30).rgb());
    paintBackdrop(QColor(30, 30, 200));
    const int before = dotPaints.count;
    // Three frames after the change, not just one, so the check covers frames drawn after the copy
    // was refreshed and not only the repaint caused by the palette change itself.
    ASSERT_TRUE(test::pumpUntil([&] { return dotPaints.count >= before + 3; }));
    EXPECT_EQ(screenAt(QPoint(0, 0)), QColor(30, 30, 200).rgb());
    // The opposite corner is checked too, so the whole copy was refreshed and not just part of it.
    EXPECT_EQ(screenAt(QPoint(dot->width() - 1, dot->height() - 1)), QColor(30, 30, 200).rgb());
    EXPECT_NE(screenAt(dot->rect().center()), QColor(30, 30, 200).rgb()); // the dot itself
}

// The glow pane stays on the dot when the row moves, shows a new background under it after a
// change there, and goes away (the dot box paints the dot again) in the solid style.
TEST(LiveIndicator, GlowPaneFollowsTheDotAndWhatLiesUnderIt)
{
    ThemeScope theme(PVAppearance::dark);
    test::Stage stage(300);
    // The spacer sits above the indicator, so changing its height moves the row and the dot with
    // it.
    auto* spacer = stage.add(new QWidget());
    spacer->setFixedHeight(10);
    auto* indicator = stage.add(new PVLiveIndicator(PV::color::culprit::router, QStringLiteral("Élő mérés")));
    stage.root()->resize(300, 160);
    stage.root()->show();
    test::settle();
    QWidget* dot = indicator->dotBox();
    // The pane counts as placed when it is visible and its geometry equals glowRect shifted by the
    // dot's top-left in root coordinates, so glowRect is given relative to the dot box.
    auto onPane = [&] {
        QWidget* pane = indicator->glowPane();
        return pane != nullptr && pane->isVisible() &&
               pane->geometry() == PVLiveIndicator::glowRect().translated(dot->mapTo(stage.root(), QPoint(0, 0)));
    };
    auto screenAt = [&](QPoint inDot) {
        auto* screen = static_cast<QImage*>(stage.root()->backingStore()->paintDevice());
        return QColor(screen->pixel(dot->mapTo(stage.root(), inDot)));
    };
    // Waits until the pane is both placed and opaque, meaning it has taken its background copy.
    ASSERT_TRUE(test::pumpUntil([&] { return onPane() && indicator->glowPane()->testAttribute(Qt::WA_OpaquePaintEvent); }));
    const QColor canvas = PV::color::surface::canvas.color(PVAppearance::dark);
    // Three pixels left of the dot box lies outside the dot but inside the glow, so the screen
    // there must differ from the bare canvas.
    EXPECT_NE(screenAt(QPoint(-3, 7)).rgb(), canvas.rgb()) << "the glow shows beside the dot";

    // Raising the spacer from 10 to 40 moves the row 30 px down; the pane must follow it.
    spacer->setFixedHeight(40); // the row moves down
    ASSERT_TRUE(test::pumpUntil(onPane));
    stage.root()->setBackground(PV::color::surface::card);
    const QColor card = PV::color::surface::card.color(PVAppearance::dark);
    ASSERT_TRUE(test::pumpUntil([&] {
        // Inside the pane, where the glow has faded to nothing.
        return screenAt(PVLiveIndicator::glowRect().topLeft() + QPoint(1, 1)).rgb() == card.rgb();
    }));

    // Switching to light changes the depth style to solid, which must remove or hide the pane.
    PVTheme::instance().setAppearanceOverride(PVAppearance::light);
    ASSERT_TRUE(test::pumpUntil([&] { return indicator->glowPane() == nullptr || indicator->glowPane()->isHidden(); }));
    PaintCounter dotPaints(dot);
    // The dot box must paint again on its own once the pane is gone.
    EXPECT_TRUE(test::pumpUntil([&] { return dotPaints.count >= 2; }));
    // With no pane, the dot's centre must still show the dot and not the card background.
    EXPECT_NE(screenAt(dot->rect().center()).rgb(), PV::color::surface::card.color(PVAppearance::light).rgb());
}

// Out of sight the pulse paints nothing: scrolled away it only looks now and then whether it is
// back, and a minimised window stops it until it is restored.
TEST(LiveIndicator, PaintsOnlyWhileOnScreen)
{
    ThemeScope theme(PVAppearance::light);
    QScrollArea area;
    area.resize(300, 200);
    auto* content = new QWidget();
    // A 2000 px tall page in a 200 px tall viewport puts the indicator, at y = 1800, well out of
    // view.
    content->resize(280, 2000);
    auto* indicator = new PVLiveIndicator(PV::color::culprit::router, QStringLiteral("Élő mérés"), content);
    indicator->setGeometry(10, 1800, 200, 20);
    area.setWidget(content);
    area.show();
    test::settle();
    // Scrolled out of view the indicator still counts as animating; only its painting stops, which
    // isPainting reports separately.
    EXPECT_TRUE(indicator->isAnimating());
    auto* loop = indicator->findChild<PVLoopAnimation*>();
    ASSERT_NE(loop, nullptr);
    // The loop has to notice on its own that it is hidden; nothing else is changed before this
    // wait.
    EXPECT_TRUE(test::pumpUntil([&] { return !loop->isPainting(); }));
    PaintCounter dotPaints(indicator->dotBox());
    area.ensureWidgetVisible(indicator);
    // Scrolling back must resume both the loop's painting and actual paints of the dot box.
    EXPECT_TRUE(test::pumpUntil([&] { return loop->isPainting() && dotPaints.count >= 2; }));

    area.showMinimized();
    test::settle();
    // Some platforms ignore a minimise request; on those the check is skipped rather than failed.
    if (area.isMinimized()) { // a platform without minimising leaves the window as it is
        // Unlike scrolling away, minimising stops the animation entirely, and restoring the window
        // starts it again.
        EXPECT_FALSE(indicator->isAnimating());
        area.showNormal();
        test::settle();
        EXPECT_TRUE(indicator->isAnimating());
    }
}

// A refresh sets the hero's halo and live row to the same state every few seconds: only a change
// repaints them.
TEST(LiveIndicator, SettingTheSameStateRepaintsNothing)
{
    // The second argument is the one the incident-border test starts with and which holds motion
    // still there. Without pulse frames, any paint counted below can only come from the setters.
    ThemeScope theme(PVAppearance::light, true);
    test::Stage stage(400);
    auto* halo = stage.add(new PVStatusHalo(PVStatus::good, true, 56));
    auto* indicator = stage.add(new PVLiveIndicator(statusMark(PVStatus::good), QStringLiteral("Élő")));
    stage.root()->resize(400, 200);
    stage.root()->show();
    test::settle();
    PaintCounter haloPaints(halo);
    PaintCounter dotPaints(indicator->dotBox());
    // Each setter gets the value the widget was built with. Every one of them must detect that
    // nothing changed and schedule no repaint.
    halo->setLevel(PVStatus::good);
    halo->setLive(true);
    indicator->setTint(statusMark(PVStatus::good));
    indicator->setLabel(QStringLiteral("Élő"));
    test::settle();
    EXPECT_EQ(haloPaints.count, 0);
    EXPECT_EQ(dotPaints.count, 0);
    // A real change of level and tint must repaint both the halo and the dot.
    halo->setLevel(PVStatus::critical);
    indicator->setTint(statusMark(PVStatus::critical));
    test::settle();
    EXPECT_GT(haloPaints.count, 0);
    EXPECT_GT(dotPaints.count, 0);
}

// Two pulses on screen light up together, also when one appears later, so they share each repaint.
TEST(LiveIndicator, PulsesRunInStep)
{
    ThemeScope theme(PVAppearance::light);
    QWidget window;
    window.resize(300, 100);
    auto* first = new PVLiveIndicator(PV::color::culprit::router, QStringLiteral("Élő"), &window);
    auto* second = new PVLiveIndicator(PV::color::culprit::router, QStringLiteral("Élő"), &window);
    // The second indicator sits below the first and stays hidden until the first is already
    // running, so it starts late.
    second->move(0, 40);
    second->hide();
    window.show();
    test::settle();
    PaintCounter firstPaints(first->dotBox());
    ASSERT_TRUE(test::pumpUntil([&] { return firstPaints.count >= 2; }));
    second->show();
    PaintCounter secondPaints(second->dotBox());
    // After three of its own frames, the late indicator's dot level must equal the first one's
    // exactly, which only holds if both read one shared phase.
    ASSERT_TRUE(test::pumpUntil([&] { return secondPaints.count >= 3; }));
    EXPECT_DOUBLE_EQ(first->levels().dot, second->levels().dot);
    // The first indicator must have kept pulsing past its earlier two frames while the second
    // started.
    EXPECT_GT(firstPaints.count, 2);
}

TEST(LiveIncidentBorder, SweepsWhileShownAndRestsMidwayWhenMotionIsReduced)
{
    ThemeScope theme(PVAppearance::light, true);
    QWidget card;
    card.resize(200, 100);
    // The border is a child of the card, built with a radius of 14; it must size itself to the
    // card.
    auto* border = new PVLiveIncidentBorder(&card, PVStatus::critical, 14);
    card.show();
    test::settle();
    // With motion held still the border does not sweep, and it rests at phase 0.5, halfway along.
    EXPECT_FALSE(border->isAnimating());
    EXPECT_DOUBLE_EQ(border->phase(), 0.5);
    EXPECT_EQ(border->geometry(), card.rect());
    // Allowing motion must start the sweep on the same border, without recreating it.
    PVTheme::instance().setReduceMotionOverride(false);
    test::settle();
    EXPECT_TRUE(border->isAnimating());
    // After a resize the border must still cover the card exactly.
    card.resize(300, 120);
    test::settle();
    EXPECT_EQ(border->geometry(), card.rect());
}

// A frame of the sweep repaints only the band along the edge, and that band holds every pixel the
// stroke paints at any phase: nothing of an older frame may stay behind outside it.
TEST(LiveIncidentBorder, AFrameRepaintsTheBandTheStrokeLiesIn)
{
    // The three cases mix sizes, radii and depth styles; the 60 × 40 card with radius 4 checks
    // that the band still holds on a small card.
    struct Case {
        QSize size;
        double radius;
        PVDepthStyle depth;
    } cases[] = {{{200, 100}, 14, PVDepthStyle::solid},
                 {{420, 160}, 22, PVDepthStyle::luminous},
                 {{60, 40}, 4, PVDepthStyle::solid}};
    for (const Case& c : cases) {
        QWidget card;
        card.resize(c.size);
        auto* border = new PVLiveIncidentBorder(&card, PVStatus::critical, c.radius);
        // The region is taken from the border as built on the already-sized card, and the stroke
        // must stay inside it at every phase.
        const QRegion band = border->borderRegion();
        // The centre is not in the band, so a frame repaints a ring along the edge and not the
        // whole card.
        EXPECT_FALSE(band.contains(card.rect().center())) << c.size.width();
        const PVPaintContext ctx = PVPaintContext::forAppearance(PVAppearance::dark, c.depth);
        // The phases -0.3 and 1.3 lie outside 0…1, so a phase outside that range must still keep
        // the stroke inside the band.
        for (double phase : {-0.3, 0.1, 0.5, 0.9, 1.3}) {
            QImage image(c.size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                // The border is painted at the origin over a rect the size of the card, in the
                // same coordinates as the band.
                PVLiveIncidentBorder::paintBorder(p, QRectF(QPointF(0, 0), QSizeF(c.size)), c.radius,
                                                  PVStatus::critical, phase, ctx);
            }
            EXPECT_EQ(paintedOutside(image, band), 0) << c.size.width() << "x" << c.size.height() << " phase " << phase;
        }
    }
}

TEST(CulpritChainWidget, RowWhenItFitsColumnOtherwise)
{
    ThemeScope theme(PVAppearance::light);
    PVCulpritChain chain(threeSegments(), PVCulprit::router, true);
    chain.show();
    ASSERT_EQ(chain.cardCount(), 3u);
    // Forty pixels more than the row width keeps the row; card 0 must then end left of where card
    // 1 begins.
    chain.resize(chain.rowWidth() + 40, chain.heightForWidth(chain.rowWidth() + 40));
    test::settle();
    EXPECT_TRUE(chain.isRow());
    EXPECT_LT(chain.card(0)->geometry().right(), chain.card(1)->x());
    // One pixel less than the row width must switch to a column, in which card 0 ends above card
    // 1.
    chain.resize(chain.rowWidth() - 1, chain.heightForWidth(chain.rowWidth() - 1));
    test::settle();
    EXPECT_FALSE(chain.isRow());
    EXPECT_LT(chain.card(0)->geometry().bottom(), chain.card(1)->y());
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_GE(chain.card(i)->height(), PVSegmentCard::kMinimumHeight);
    // At 300 px the chain is stacked and therefore taller than in a single row.
    EXPECT_GT(chain.heightForWidth(300), chain.heightForWidth(chain.rowWidth()));
}

TEST(CulpritChainWidget, AccusationBorderGlowAndDimming)
{
    ThemeScope theme(PVAppearance::dark);
    auto segments = threeSegments();
    // Marking the first segment not applicable is what makes it dimmed below.
    segments[0].state = S::notApplicable();
    PVCulpritChain liveChain(segments, PVCulprit::router, true);
    auto* router = static_cast<PVSegmentCard*>(liveChain.card(1));
    // The router is both accused and live, so it has the accusation border and the glow; the
    // faulty provider is not accused.
    EXPECT_TRUE(router->isAccused());
    EXPECT_TRUE(router->isGlowing());
    EXPECT_FALSE(static_cast<PVSegmentCard*>(liveChain.card(2))->isAccused());
    // Dimmed when not in use.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(liveChain.card(0)->graphicsEffect());
    ASSERT_NE(dim, nullptr);
    // A not-applicable card gets an opacity effect of 0.45. An active card, here the router, gets
    // no graphics effect at all.
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.45);
    EXPECT_EQ(liveChain.card(1)->graphicsEffect(), nullptr);
    // Accused but no live incident: border, no glow.
    PVCulpritChain quiet(segments, PVCulprit::router, false);
    EXPECT_TRUE(static_cast<PVSegmentCard*>(quiet.card(1))->isAccused());
    EXPECT_FALSE(static_cast<PVSegmentCard*>(quiet.card(1))->isGlowing());
    // Nobody accused, or an accused culprit without a segment: no card is accused.
    segments.erase(segments.begin() + 2);
    for (std::optional<PVCulprit> accused : {std::optional<PVCulprit>{}, std::optional<PVCulprit>{PVCulprit::provider}}) {
        PVCulpritChain chain(segments, accused, true);
        for (std::size_t i = 0; i < chain.cardCount(); ++i) {
            EXPECT_FALSE(static_cast<PVSegmentCard*>(chain.card(i))->isAccused());
            EXPECT_FALSE(static_cast<PVSegmentCard*>(chain.card(i))->isGlowing());
        }
    }
    // Accused border: the culprit colour, 2 wide, inside the card.
    router->resize(200, 100);
    const QImage img = router->grab().toImage();
    const QColor routerColor = token(PV::color::culprit::router);
    EXPECT_TRUE(test::near(img.pixel(100, 0), routerColor.rgb(), 2));
    EXPECT_TRUE(test::near(img.pixel(100, 1), routerColor.rgb(), 2));
    // The name gives the title, the suspect state and the 0.62 certainty rounded to 62 percent.
    EXPECT_EQ(router->accessibleName(), QStringLiteral("Router, gyanús, 62 százalék bizonyossággal"));
}

TEST(CulpritChainWidget, EmptyAndSingleChains)
{
    ThemeScope theme(PVAppearance::light);
    PVCulpritChain empty({}, std::nullopt, false);
    EXPECT_EQ(empty.cardCount(), 0u);
    // An empty chain has no cards and asks for no height at all.
    EXPECT_EQ(empty.heightForWidth(500), 0);
    PVCulpritChain single({threeSegments()[0]}, std::nullopt, false);
    EXPECT_EQ(single.cardCount(), 1u);
    // A single card gets no connector, and three cards get two, one between each neighbouring
    // pair, found among the chain's direct children.
    EXPECT_EQ(single.findChildren<PVSymbolView*>(Qt::FindDirectChildrenOnly).size(), 0);
    PVCulpritChain three(threeSegments(), std::nullopt, false);
    EXPECT_EQ(three.findChildren<PVSymbolView*>(Qt::FindDirectChildrenOnly).size(), 2);
}

TEST(CulpritChainWidget, CaptionIsCutAtTwoLinesOnScreenOnly)
{
    ThemeScope theme(PVAppearance::light);
    const QString caption = QStringLiteral("Nagyon hosszú felirat, ami sok-sok szóból áll, hogy biztosan több mint "
                                           "két sorba kelljen tördelni egy keskeny kártyán, és a vége ne látsszon.");
    // The two false arguments leave the card neither accused nor glowing, so only the caption
    // behaviour is under test.
    PVSegmentCard card({PVCulprit::wifi, S::clear(), QStringLiteral("Wi-Fi"), caption}, false, false);
    const auto texts = card.findChildren<PVText*>();
    // The title and the caption are the card's two texts; the test takes the caption to be the
    // second one found.
    ASSERT_EQ(texts.size(), 2);
    // At 120 px the caption would need more lines, but on screen it stops at two.
    EXPECT_EQ(texts[1]->lineCount(120), 2);
    // The accessible name still ends with the full caption, so assistive technology hears all of
    // it.
    EXPECT_TRUE(card.accessibleName().endsWith(caption));
}

TEST(AdviceCard, NumbersLineUpAndAlwaysFit)
{
    ThemeScope theme(PVAppearance::light);
    const QFont caption = pvFont(PVFontToken::caption);
    // For three items the number column is 16 px, which acts as the floor.
    EXPECT_EQ(PVAdviceCard::numberColumnWidthFor(3, caption), 16);
    const int ten = PVAdviceCard::numberColumnWidthFor(10, caption);
    EXPECT_GE(ten, 16);
    // For ten items the column must be at least that floor and at least as wide as "10." in the
    // caption font, rounded up, so two-digit numbers never overflow it.
    EXPECT_GE(ten, static_cast<int>(std::ceil(QFontMetricsF(caption).horizontalAdvance(QStringLiteral("10.")))));
    PVAdviceCard card(QStringLiteral("Mit tehetsz?"), {QStringLiteral("Egy"), QStringLiteral("Kettő"), QStringLiteral("Három")});
    const auto texts = card.findChildren<PVText*>();
    QStringList numbers;
    // Number labels are picked out as short texts ending in a full stop; the item texts here have
    // no full stop, so they are left out.
    for (PVText* t : texts)
        if (t->text().endsWith(QLatin1Char('.')) && t->text().size() <= 3)
            numbers << t->text();
    // The numbers count from 1 in the order the items were given.
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("1."), QStringLiteral("2."), QStringLiteral("3.")}));
    PVAdviceCard headerOnly(QStringLiteral("Mit tehetsz?"), {});
    // With no items the card is only its header, so its hint must be shorter than the card with
    // three items.
    EXPECT_LT(headerOnly.sizeHint().height(), card.sizeHint().height());
}

TEST(Symbols, IconsAreTheProgramsOwnAndTintedAndTheRestArePainted)
{
    // No icon theme at all: every symbol is still drawn.
    const QStringList savedPaths = QIcon::themeSearchPaths();
    // An empty search path leaves no system icon theme to fall back on.
    QIcon::setThemeSearchPaths({});
    for (const auto& m : kSymbolMappings) {
        if (!m.themeName.empty()) {
            // Every mapping with a theme name must still give an icon, so these icons cannot come
            // from a system theme.
            EXPECT_FALSE(pvSymbolIcon(QString::fromLatin1(m.themeName.data(), qsizetype(m.themeName.size()))).isNull())
                << m.themeName;
        }
    }
    // An unknown icon name gives a null icon rather than a placeholder.
    EXPECT_TRUE(pvSymbolIcon(QStringLiteral("no-such-icon-symbolic")).isNull());
    EXPECT_TRUE(pvSymbolUsesIcon("wifi"));
    EXPECT_TRUE(pvSymbolUsesIcon("gearshape"));
    EXPECT_FALSE(pvSymbolUsesIcon("globe.europe.africa.fill"));
    EXPECT_FALSE(pvSymbolUsesIcon("checkmark.circle.fill"));
    // The list mixes names drawn as icons, names drawn as painted glyphs, and an unknown name; all
    // of them must come out in the tint.
    for (const char* name : {"wifi", "gearshape", "globe.europe.africa.fill", "xmark.octagon.fill", "no.such.symbol"}) {
        QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        pvPaintSymbol(p, QRectF(4, 4, 32, 32), name, QColor(0xD0, 0x20, 0x20));
        p.end();
        // The conversion gives straight rather than premultiplied channels, so opaque pixels can
        // be compared with the tint colour directly.
        img = img.convertToFormat(QImage::Format_ARGB32);
        int tinted = 0;
        int other = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const QRgb px = img.pixel(x, y);
                // Pixels below half coverage are anti-aliased edges whose colour is unreliable, so
                // they are skipped.
                if (qAlpha(px) < 128)
                    continue;
                const QColor c = QColor::fromRgba(px);
                (test::near(qRgb(c.red(), c.green(), c.blue()), qRgb(0xD0, 0x20, 0x20), 40) ? tinted : other)++;
            }
        EXPECT_GT(tinted, 40) << name;
        EXPECT_EQ(other, 0) << name; // no untinted theme grey
    }
    // Every mapping carries a painted glyph, so a symbol can be drawn even without its icon.
    for (const auto& m : kSymbolMappings)
        EXPECT_NE(m.glyph, PVGlyph::none) << m.symbolName;
    QIcon::setThemeSearchPaths(savedPaths);
}

TEST(ChartWidget, PaintsOnlyInsideItsBoundsAndShowsItsDataColours)
{
    ThemeScope theme(PVAppearance::light);
    PVChartSpec spec;
    spec.y.domain = std::pair{0.0, 60.0};
    spec.lines.push_back({{{0, 10}, {60, 50}, {120, 20}}, PV::color::culprit::router});
    // The point lies on the line's last vertex and carries the label "router", which the hover
    // reading names too.
    spec.points.push_back({{120, 20}, PV::color::culprit::router, 80, QStringLiteral("router")});
    // The bounds are offset inside a larger image, leaving a margin on every side where stray
    // paint would show.
    const QRectF bounds(50, 30, 300, 200);
    const PVCrosshairState hover{120, 250, {{QStringLiteral("router"), QStringLiteral("router"), 20.0, QStringLiteral("ms"),
                                             PV::color::culprit::router}}};
    const QImage img = paintedChart(spec, {400, 260}, bounds, Qt::transparent, &hover);
    // Nothing may be painted outside the bounds, crosshair and labels included.
    EXPECT_EQ(paintedOutside(img, bounds.toAlignedRect()), 0);
    const QImage opaque = img.convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(countNear(opaque, QColor(0x1B, 0xAF, 0x7A), 10), 100);
    // The second threshold asks for more than 10000 pixels of that colour out of the 60000 inside
    // the 300 × 200 bounds.
    EXPECT_GT(countNear(opaque, QColor(0xEE, 0xF2, 0xF7), 1), 10000);
}

// A value with no neighbour to join (a single measured slice, a slice between gaps) still leaves a
// mark of its series' colour where it lies, whatever kind of mark the series is drawn with.
TEST(ChartWidget, ALoneValueLeavesAMarkOfItsColour)
{
    const QColor red(0xD0, 0x20, 0x20);
    QColor translucent = red;
    translucent.setAlphaF(0.22f);
    // NaN marks a gap: the series has no value there.
    const double gap = std::nan("");
    enum class Kind { line, area, bar };
    for (Kind kind : {Kind::line, Kind::area, Kind::bar}) {
        PVChartSpec spec;
        spec.x.domain = std::pair{0.0, 1200.0};
        spec.y.domain = std::pair{0.0, 100.0};
        // The value at 600 has a gap on each side, so it has no neighbour to join to.
        const std::vector<QPointF> points{{0, gap}, {600, 100}, {720, gap}};
        switch (kind) {
        case Kind::line: spec.lines.push_back({points, PVColor::fixed(red), 1.5}); break;
        case Kind::area: spec.areas.push_back({points, 0.0, PVColor::fixed(translucent), PVColor::fixed(translucent)}); break;
        // The bar is set directly at 600 with value 100, where the other kinds have their lone
        // value.
        case Kind::bar: spec.bars.push_back({600, 100, PVColor::fixed(red)}); break;
        }
        const QRectF bounds(0, 0, 400, 200);
        const QImage img = paintedChart(spec, {400, 200}, bounds, Qt::white).convertToFormat(QImage::Format_ARGB32);
        const PVChartLayout L = layoutChart(spec, bounds, PVChartStyle());
        // The value's position is found through the layout, so the check follows the chart's own
        // mapping rather than fixed pixels.
        const QPoint at = L.map({600, 100}).toPoint();
        // The 11 × 7 window is centred on that position, and at least four pixels in it must be
        // near the series red.
        EXPECT_GE(countNear(img, red, 40, QRect(at.x() - 5, at.y() - 3, 11, 7)), 4) << "kind " << int(kind);
    }
}

// Bands are painted on screen through a one-row strip stretched over the plot: the pixels must be
// those of the bands painted one by one (as the PDF gets them), overlaps, fractional edges and a
// high-density screen included.
TEST(ChartWidget, BandsLookTheSameOnScreenAsDrawnOneByOne)
{
    ThemeScope theme(PVAppearance::light);
    PVChartSpec spec;
    spec.y.domain = std::pair{0.0, 60.0};
    spec.lines.push_back({{{0, 10}, {600, 50}}, PV::color::culprit::router});
    // Bands start at fractional positions 37.7 wide; 10 and 12.3 overlap, and so do 200 and 203.1,
    // so overlapping translucency is covered.
    for (double x : {10.0, 12.3, 200.0, 203.1, 410.6})
        spec.rects.push_back({x, x + 37.7, PVColor::fixed(QColor(200, 40, 40)).opacity(0.14)});
    // A 1.5-wide band at half opacity checks edges narrower than the other bands.
    spec.rects.push_back({100, 101.5, PVColor::fixed(QColor(40, 40, 200)).opacity(0.5)});
    const auto style = PVChartStyle::dashboard(PVPaintContext::forAppearance(PVAppearance::light, PVDepthStyle::solid));
    // A ratio of 2 stands for a high-density screen; the image is twice the size in device pixels,
    // with the same logical coordinates.
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QRectF bounds(10, 10, 380, 220);
        const auto image = [&] {
            QImage img(QSize(400, 240) * ratio, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(ratio);
            img.fill(Qt::white);
            return img;
        };
        QImage onScreen = image();
        {
            QPainter p(&onScreen);
            paintChart(p, bounds, spec, style);
        }
        // A picture records the bands as they are drawn, one by one.
        QPicture recorded;
        {
            QPainter p(&recorded);
            paintChart(p, bounds, spec, style);
        }
        QImage oneByOne = image();
        {
            QPainter p(&oneByOne);
            recorded.play(&p);
        }
        // Inside the plot (the labels' glyphs are rasterised differently from a picture).
        const QRect plot = QRectF(layoutChart(spec, bounds, style).plot.topLeft() * ratio,
                                  layoutChart(spec, bounds, style).plot.bottomRight() * ratio)
                               .toAlignedRect();
        int differing = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            for (int x = plot.left(); x <= plot.right(); ++x)
                differing += channelDistance(onScreen.pixel(x, y), oneByOne.pixel(x, y)) > 3;
        EXPECT_EQ(differing, 0);
        // And the bands are there at all.
        EXPECT_NE(onScreen.pixel(QPoint(200, 120) * ratio), image().pixel(QPoint(200, 120) * ratio));
    }
}

TEST(ChartWidget, EmptyChartPaintsItsEmptyState)
{
    ThemeScope theme(PVAppearance::light);
    PVChartSpec spec;
    // The only line has no points, so the chart has no data and must draw its empty state instead.
    spec.lines.push_back({{}, PV::color::culprit::router});
    const QImage opaque = paintedChart(spec, {300, 160}, QRectF(0, 0, 300, 160)).convertToFormat(QImage::Format_ARGB32);
    // More than half of the 300 × 160 area must be the well colour.
    EXPECT_GT(countNear(opaque, QColor(0xEE, 0xF2, 0xF7), 1), 300 * 160 / 2);     // the well
    // The title is looked for in the top 50 px only.
    EXPECT_GT(countNear(opaque, QColor(0x4E, 0x5A, 0x69), 40, QRect(0, 0, 300, 50)), 5); // the title text
    EXPECT_EQ(countNear(opaque, QColor(0x1B, 0xAF, 0x7A), 30), 0);                  // no series
}

TEST(ChartWidget, CrosshairSnapsToTheNearestSampleAndClearsOnLeave)
{
    ThemeScope theme(PVAppearance::light);
    PVChartView view;
    PVChartSpec spec;
    spec.lines.push_back({{{0, 10}, {100, 20}, {200, 30}}, PV::color::culprit::provider});
    view.setSpec(spec);
    view.resize(500, 240);
    int calls = 0;
    // The crosshair snaps to the sample times 0, 100 and 200. The callback supplies the readings
    // and is counted to show when it runs.
    view.setCrosshair({0, 100, 200}, [&](double) {
        ++calls;
        return std::vector<PVCrosshairReading>{};
    });
    const PVChartLayout L = view.currentLayout();
    // 130 lies 30 from 100 and 70 from 200, so the hover must snap to 100. The y of 100 is a pixel
    // row, kept as it was given.
    const QPointF at(L.px(130), 100);
    QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    ASSERT_TRUE(view.hoveredDate().has_value());
    EXPECT_DOUBLE_EQ(*view.hoveredDate(), 100);
    EXPECT_DOUBLE_EQ(view.hoverY(), 100);
    // Grabbing paints the view, and the readings are requested during that paint, so the callback
    // must have run by now.
    view.grab();
    EXPECT_GE(calls, 1);
    QEvent leave(QEvent::Leave);
    // A Leave event clears the hover.
    QApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.hoveredDate().has_value());
    // No sample times: hovering shows nothing.
    view.setCrosshair({}, nullptr);
    QApplication::sendEvent(&view, &move);
    EXPECT_FALSE(view.hoveredDate().has_value());
}

TEST(ChartWidget, SpokenSummaryIsAttached)
{
    QWidget chart;
    // The summary is built from one series with the values 3 and 4 and a unit; the last argument
    // is left empty.
    pvChartAccessibility(&chart, QStringLiteral("Válaszidő az elmúlt tíz percben"),
                         {{QStringLiteral("A te routered"), {3, 4}, QStringLiteral("ezredmásodperc")}}, std::nullopt);
    EXPECT_EQ(chart.accessibleName(), QStringLiteral("Válaszidő az elmúlt tíz percben"));
    // The description states a typical value, then the smallest and the largest, taken from the
    // series values.
    EXPECT_EQ(chart.accessibleDescription(),
              QStringLiteral("A te routered: jellemzően 4 ezredmásodperc, a legkisebb 3, a legnagyobb 4."));
}

TEST(ChartLayout, ScalesFollowTheDomainAndMapBothWays)
{
    PVChartSpec spec;
    // The fixed y domain of 0 to 115 is kept as given and not rounded to a whole step.
    spec.y.domain = std::pair{0.0, 115.0};
    spec.lines.push_back({{{1000, 10}, {1300, 100}}, PV::color::culprit::router});
    PVChartStyle style;
    const PVChartLayout L = layoutChart(spec, QRectF(0, 0, 600, 240), style);
    ASSERT_FALSE(L.plot.isEmpty());
    EXPECT_FALSE(L.empty);
    EXPECT_DOUBLE_EQ(L.yMin, 0);
    EXPECT_DOUBLE_EQ(L.yMax, 115);
    // With no fixed x domain, the x range is exactly the span of the data, from 1000 to 1300.
    EXPECT_DOUBLE_EQ(L.xMin, 1000);
    EXPECT_DOUBLE_EQ(L.xMax, 1300);
    // The value axis sits on the trailing side, so the plot starts at the leading edge.
    EXPECT_DOUBLE_EQ(L.plot.left(), 0);
    // The plot ends short of 600, because the value axis labels take room on that side.
    EXPECT_LT(L.plot.right(), 600);
    EXPECT_DOUBLE_EQ(L.px(1000), L.plot.left());
    EXPECT_DOUBLE_EQ(L.px(1300), L.plot.right());
    EXPECT_DOUBLE_EQ(L.py(0), L.plot.bottom());
    // px and xAt invert each other to within 1e-9.
    EXPECT_NEAR(L.xAt(L.px(1234)), 1234, 1e-9);
    // A leading value axis moves the plot right; positions still map back exactly.
    spec.valueAxisTrailing = false;
    const PVChartLayout leading = layoutChart(spec, QRectF(0, 0, 600, 240), style);
    EXPECT_GT(leading.plot.left(), 0);
    EXPECT_NEAR(leading.xAt(leading.px(1111)), 1111, 1e-9);
    // Automatic scales start at zero and end on a whole step.
    PVChartSpec bars;
    bars.x.format = PVAxisFormat::category;
    bars.categories = {QStringLiteral("7"), QStringLiteral("8")};
    bars.bars = {{0, 12, PV::color::culprit::provider}, {1, 87, PV::color::culprit::provider}};
    const PVChartLayout B = layoutChart(bars, QRectF(0, 0, 400, 200), style);
    EXPECT_DOUBLE_EQ(B.yMin, 0);
    // The bars reach 87, so the automatic scale rounds up to 100 and starts at zero.
    EXPECT_DOUBLE_EQ(B.yMax, 100);
    EXPECT_DOUBLE_EQ(B.xMin, -0.5);
    // Category indices 0 and 1 get half a slot of room on each side, giving -0.5 to 1.5.
    EXPECT_DOUBLE_EQ(B.xMax, 1.5);
}

TEST(ChartLayout, TimeTickLabelsAreNeverRepeated)
{
    // From the first minutes of a route chart to several days of history; each axis is read by its
    // labels, so two ticks never share one.
    const double t0 = QDateTime(QDate(2025, 12, 9), QTime(7, 20, 40)).toSecsSinceEpoch();
    const struct {
        double span;
        PVAxisFormat format;
    } cases[] = {{40, PVAxisFormat::timeOfDay},          {150, PVAxisFormat::timeOfDay},
                 {3 * 3600, PVAxisFormat::timeOfDay},    {36 * 3600, PVAxisFormat::timeOfDay},
                 {3 * 86400, PVAxisFormat::timeOfDay},   {36 * 3600, PVAxisFormat::date}};
    for (const auto& c : cases) {
        PVChartSpec spec;
        spec.x.format = c.format;
        spec.lines.push_back({{{t0, 10}, {t0 + c.span, 20}}, PV::color::culprit::router});
        const PVChartLayout L = layoutChart(spec, QRectF(0, 0, 640, 200), PVChartStyle());
        const QStringList labels = xTickLabels(spec, L);
        // Every span must produce at least two labels, or the uniqueness check would prove
        // nothing.
        ASSERT_GE(labels.size(), 2) << c.span;
        // Putting the labels in a set removes duplicates, so equal sizes mean every label is
        // different.
        EXPECT_EQ(static_cast<qsizetype>(QSet<QString>(labels.begin(), labels.end()).size()), labels.size())
            << c.span << ": " << labels.join(QStringLiteral(", ")).toStdString();
    }
}

TEST(ChartLayout, DirectLabelsOfMeetingPointsDoNotCover)
{
    // Router and provider lines ending on the same spot, or nearly, anywhere in the plot: each
    // newest point keeps a label of its own, inside the chart.
    const QRectF bounds(0, 0, 600, 220);
    // The values cover the bottom, near the bottom, the middle, near the top and the top of the 0
    // to 100 domain.
    const double yValues[] = {0, 3, 50, 98, 100};
    for (double y : yValues) {
        PVChartSpec spec;
        spec.y.domain = std::pair{0.0, 100.0};
        spec.lines.push_back({{{1000, 10}, {1300, y}}, PV::color::culprit::router});
        spec.points.push_back({{1300, y}, PV::color::culprit::router, 80, QStringLiteral("Router")});
        // The provider point is one unit higher and the Wi-Fi point one step earlier, so all three
        // points nearly meet. At y = 100 the provider point lies just above the domain.
        spec.points.push_back({{1300, y + 1}, PV::color::culprit::provider, 80, QStringLiteral("Szolgáltató")});
        spec.points.push_back({{1299, y}, PV::color::culprit::wifi, 80, QStringLiteral("Wi-Fi")});
        const PVChartLayout L = layoutChart(spec, bounds, PVChartStyle());
        const std::vector<QRectF> rects = directLabelRects(spec, L);
        // Each of the three points gets a label rect.
        ASSERT_EQ(rects.size(), 3u);
        for (std::size_t i = 0; i < rects.size(); ++i) {
            // Each label must lie fully inside the bounds and overlap none of the others.
            EXPECT_TRUE(bounds.contains(rects[i])) << y << " label " << i;
            for (std::size_t j = i + 1; j < rects.size(); ++j)
                EXPECT_FALSE(rects[i].intersects(rects[j])) << y << ": labels " << i << " and " << j;
        }
    }
}

} // namespace
} // namespace pv
