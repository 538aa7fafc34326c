// Display-free rules of the components: sparkline and hatch geometry, live-indicator rules, the
// culprit chain's states and spoken labels, advice numbering and the hero's spoken sentence.

#include "ui/design/Components.h"
#include "ui/design/CulpritChain.h"
#include "ui/design/LiveIndicators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pv {
namespace {

// A series with no spread has nothing to scale against, so the tests below pin where such points
// land in each mode.
TEST(Sparkline, FlatSeriesSitsOnTheBottomUnlessAnchored)
{
    // Three equal samples over a 100 × 26 box, not anchored: floor and ceiling are both 5, so
    // every point sits at y = 26, the bottom edge, and the reported divisor is 0.0001 instead of a
    // zero span.
    const auto flat = sparklineGeometry({5, 5, 5}, 100, 26, false);
    ASSERT_EQ(flat.points.size(), 3u);
    for (const QPointF& p : flat.points)
        EXPECT_DOUBLE_EQ(p.y(), 26);
    EXPECT_DOUBLE_EQ(flat.divisor, 0.0001);
    // Anchored, the floor is zero and the ceiling 5, so a sample of 5 is the maximum and maps to y
    // = 0, the top edge; the last point still reaches the full width of 100.
    const auto anchored = sparklineGeometry({5, 5, 5}, 100, 26, true);
    for (const QPointF& p : anchored.points)
        EXPECT_DOUBLE_EQ(p.y(), 0);
    EXPECT_DOUBLE_EQ(anchored.points.back().x(), 100);
}

TEST(Sparkline, RunsEdgeToEdgeAndMapsFloorAndCeiling)
{
    // With samples 0 and 10 the lowest sample is already zero, so both modes must agree: 0 maps to
    // the bottom-left corner (0, 26) and 10 to the top-right corner (100, 0).
    for (bool anchored : {false, true}) {
        const auto g = sparklineGeometry({0, 10}, 100, 26, anchored);
        ASSERT_EQ(g.points.size(), 2u);
        EXPECT_EQ(g.points[0], QPointF(0, 26));
        EXPECT_EQ(g.points[1], QPointF(100, 0));
    }
    // Not anchored, the lowest sample maps to the bottom; anchored, zero does.
    const auto loose = sparklineGeometry({20, 30, 40}, 60, 20, false);
    // Width 60 over three samples gives a step of 60 / 2 = 30; the span is 20 to 40, so 20 sits at
    // the bottom (y = 20) and 30 halfway up (y = 10).
    EXPECT_DOUBLE_EQ(loose.points[0].y(), 20);
    EXPECT_DOUBLE_EQ(loose.points[1].y(), 10);
    const auto zero = sparklineGeometry({20, 30, 40}, 60, 20, true);
    // Anchored, the span becomes 0 to 40, so 20 lands halfway: y = 20 − 20 × 20 / 40 = 10; the
    // step stays 30.
    EXPECT_DOUBLE_EQ(zero.points[0].y(), 10);
    EXPECT_DOUBLE_EQ(zero.points[1].x(), 30);
}

TEST(Sparkline, FewerThanTwoSamplesDrawNoRow)
{
    // A stat tile shows its sparkline only from two samples upward.
    EXPECT_FALSE(statTileShowsSparkline(0));
    EXPECT_FALSE(statTileShowsSparkline(1));
    EXPECT_TRUE(statTileShowsSparkline(2));
    // An empty series gives no points, and both the line and area paths come out empty.
    const auto none = sparklineGeometry({}, 100, 26, false);
    EXPECT_TRUE(none.points.empty());
    EXPECT_TRUE(sparklineLinePath(none).isEmpty());
    EXPECT_TRUE(sparklineAreaPath(none, 26).isEmpty());
    // A single sample gets a step of 0, since there is no second point to space it from.
    const auto one = sparklineGeometry({7}, 100, 26, false);
    ASSERT_EQ(one.points.size(), 1u);
    EXPECT_DOUBLE_EQ(one.step, 0);
    // The area closes down to the bottom edge under the first and last points.
    const auto g = sparklineGeometry({1, 3, 2}, 40, 10, true);
    const QPainterPath area = sparklineAreaPath(g, 10);
    EXPECT_EQ(area.elementAt(0).x, 0);
    EXPECT_EQ(area.elementAt(0).y, 10);
    EXPECT_EQ(area.boundingRect(), QRectF(0, 0, 40, 10));

    // A value that is not a number breaks the line and the area, keeps its place along the width
    // and takes no part in the scale.
    const double gap = std::numeric_limits<double>::quiet_NaN();
    // Six slots over width 50 give a step of 50 / 5 = 10; the two NaN slots still count toward
    // that step but are left out of floor (1) and ceiling (3).
    const auto broken = sparklineGeometry({1, 3, gap, gap, 2, 1}, 50, 10, false);
    EXPECT_DOUBLE_EQ(broken.floor, 1);
    EXPECT_DOUBLE_EQ(broken.ceiling, 3);
    EXPECT_DOUBLE_EQ(broken.step, 10);
    // The line must hold only finite y values: the NaN slots are skipped, not drawn.
    const QPainterPath line = sparklineLinePath(broken);
    int moves = 0;
    for (int i = 0; i < line.elementCount(); ++i) {
        EXPECT_TRUE(std::isfinite(line.elementAt(i).y));
        moves += line.elementAt(i).isMoveTo();
    }
    // Two runs, (1, 3) at x = 0 and 10 and (2, 1) at x = 40 and 50, each a move plus one line: two
    // moves and four elements in all.
    EXPECT_EQ(moves, 2);
    EXPECT_EQ(line.elementCount(), 4);
    EXPECT_EQ(line.elementAt(2).x, 40); // the run after the break starts at its own place
    // The area follows the same break, closing each run separately into its own polygon.
    EXPECT_EQ(sparklineAreaPath(broken, 10).toSubpathPolygons().size(), 2);
    // A tile with the same broken line is the same tile (nothing to lay out again).
    EXPECT_TRUE(sameSparklineSamples({1, gap, 2}, {1, gap, 2}));
    EXPECT_FALSE(sameSparklineSamples({1, gap, 2}, {1, 3, 2}));
}

TEST(Hatch, LinesSixApartCoverTheRectangle)
{
    // Lines start at x = −4 and repeat every 6 up to 98: (98 − (−4)) / 6 = 17 gaps, so 18 lines;
    // each rises 4 to the right, 45 degrees across a height of 4.
    const auto lines = hatchLines(100, 4);
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines.front(), QLineF(-4, 4, 0, 0));
    EXPECT_DOUBLE_EQ(lines.back().x1(), 98);
    for (const QLineF& l : lines) {
        EXPECT_DOUBLE_EQ(l.dx(), 4);
        EXPECT_DOUBLE_EQ(l.dy(), -4);
    }
    // A zero width gives no lines; a zero height over width 6 still gives exactly one.
    EXPECT_TRUE(hatchLines(0, 4).empty());
    EXPECT_EQ(hatchLines(6, 0).size(), 1u);
}

TEST(ConditionalGlow, GlowsOnlyWhenActiveAndLuminous)
{
    const QColor tint(200, 100, 50);
    // The glow is fully transparent unless the item is active and the depth style is luminous.
    EXPECT_EQ(conditionalGlowColor(true, tint, PVDepthStyle::solid).alpha(), 0);
    EXPECT_EQ(conditionalGlowColor(false, tint, PVDepthStyle::luminous).alpha(), 0);
    // When it does glow, the colour keeps the tint's RGB and only takes alpha near 0.35.
    const QColor glow = conditionalGlowColor(true, tint, PVDepthStyle::luminous);
    EXPECT_NEAR(glow.alphaF(), 0.35, 0.01);
    EXPECT_EQ(glow.rgb(), tint.rgb());
}

TEST(LiveIndicators, HaloStyleForEachDepthAndLiveness)
{
    // Glow, ring width, shadow in the mark's colour, its opacity, radius and drop, saturated symbol.
    const PVHaloStyle solid{false, 2, false, 0.12, 10, 3, true};
    // The solid style ignores liveness: live and idle halos share one style.
    EXPECT_EQ(haloStyle(PVDepthStyle::solid, true), solid);
    EXPECT_EQ(haloStyle(PVDepthStyle::solid, false), solid);
    // Luminous halos differ only in their glow flag and shadow opacity (0.45 live, 0 idle); the
    // ring width, shadow radius and unsaturated symbol stay the same.
    EXPECT_EQ(haloStyle(PVDepthStyle::luminous, true), (PVHaloStyle{true, 1, true, 0.45, 18, 0, false}));
    EXPECT_EQ(haloStyle(PVDepthStyle::luminous, false), (PVHaloStyle{false, 1, true, 0, 18, 0, false}));
}

TEST(LiveIndicators, IncidentBorderStopsStayInRangeAndOrdered)
{
    // At phase 0.5 the three stops sit 0.28 either side of the phase: 0.22, 0.5, 0.78.
    const auto mid = incidentBorderStops(0.5, PVDepthStyle::solid);
    EXPECT_NEAR(mid[0].position, 0.22, 1e-12);
    EXPECT_DOUBLE_EQ(mid[1].position, 0.5);
    EXPECT_NEAR(mid[2].position, 0.78, 1e-12);
    // The bright middle stop is 0.70 in the solid style and 0.95 in the luminous one; the side
    // stops rest at 0.2.
    EXPECT_DOUBLE_EQ(mid[1].opacity, 0.70);
    EXPECT_DOUBLE_EQ(incidentBorderStops(0.5, PVDepthStyle::luminous)[1].opacity, 0.95);
    EXPECT_DOUBLE_EQ(mid[0].opacity, 0.2);
    // Over the whole sweep, positions stay in [0, 1] and ascend (a gradient rejects anything else).
    for (double phase = -0.3; phase <= 1.3001; phase += 0.01) {
        const auto s = incidentBorderStops(phase, PVDepthStyle::solid);
        for (const auto& stop : s) {
            EXPECT_GE(stop.position, 0.0) << phase;
            EXPECT_LE(stop.position, 1.0) << phase;
        }
        EXPECT_LE(s[0].position, s[1].position) << phase;
        EXPECT_LE(s[1].position, s[2].position) << phase;
    }
    // Beyond the corners the highlight is outside: the rim rests dim.
    for (double phase : {-0.3, 1.3}) {
        // At the far ends of the sweep every stop, including the middle one, drops to the resting
        // 0.2.
        for (const auto& stop : incidentBorderStops(phase, PVDepthStyle::luminous))
            EXPECT_DOUBLE_EQ(stop.opacity, 0.2) << phase;
    }
    // Just inside a corner the bright stop is clamped to it.
    EXPECT_DOUBLE_EQ(incidentBorderStops(-0.1, PVDepthStyle::solid)[1].position, 0.001);
    EXPECT_DOUBLE_EQ(incidentBorderStops(-0.1, PVDepthStyle::solid)[1].opacity, 0.70);
    EXPECT_DOUBLE_EQ(incidentBorderStops(1.1, PVDepthStyle::solid)[1].position, 0.999);
}

TEST(LiveIndicators, PulseAndSweepPositions)
{
    // autoreverse climbs from 0 to 1 over the first half of the loop and comes back down over the
    // second: 0.25 and 0.75 both give 0.5.
    EXPECT_DOUBLE_EQ(autoreverse(0.0), 0.0);
    EXPECT_DOUBLE_EQ(autoreverse(0.25), 0.5);
    EXPECT_DOUBLE_EQ(autoreverse(0.5), 1.0);
    EXPECT_DOUBLE_EQ(autoreverse(0.75), 0.5);
    // easeInOut passes through the middle unchanged but starts slowly, so 0.1 comes out below 0.1.
    EXPECT_DOUBLE_EQ(easeInOut(0.5), 0.5);
    EXPECT_LT(easeInOut(0.1), 0.1);
    // At rest the dot is at 0.55 and the glow at 0.35; fully lit they reach 1.0 and 0.9.
    const PVPulseLevels rest = liveIndicatorLevels(0);
    EXPECT_DOUBLE_EQ(rest.dot, 0.55);
    EXPECT_DOUBLE_EQ(rest.glow, 0.35);
    const PVPulseLevels lit = liveIndicatorLevels(1);
    EXPECT_DOUBLE_EQ(lit.dot, 1.0);
    EXPECT_DOUBLE_EQ(lit.glow, 0.9);
    // The three checked points fit −0.3 + 1.6 × input, stretching the loop across the sweep range
    // used above.
    EXPECT_DOUBLE_EQ(incidentBorderPhase(0), -0.3);
    EXPECT_DOUBLE_EQ(incidentBorderPhase(1), 1.3);
    EXPECT_DOUBLE_EQ(incidentBorderPhase(0.5), 0.5);
}

// Frames follow what changes on screen: no frame moves the loop by more than its step, the turning
// points are shown, and the gaps stay within the pacing's bounds (the eased pulse waits longer
// where it turns, the linear sweep keeps an even rate).
TEST(LiveIndicators, FramePacingFollowsThePixels)
{
    // Each case pairs a half period with its easing and frame pacing: the eased pulse and the
    // linear sweep.
    struct Case {
        double halfPeriodMs;
        bool eased;
        PVFramePacing pacing;
    } cases[] = {{kPulseHalfPeriodMs, true, kPulsePacing}, {kSweepHalfPeriodMs, false, kSweepPacing}};
    // Two full loops (four half periods) are run by asking for the next delay, advancing the clock
    // by it and measuring how far the loop position moved.
    for (const Case& c : cases) {
        double t = 0;
        double previous = loopPosition(0, c.halfPeriodMs, c.eased);
        int frames = 0;
        int shortest = c.pacing.maxFrameMs;
        int longest = 0;
        bool lit = false;
        bool rested = false;
        while (t < 4 * c.halfPeriodMs) {
            // Every delay must stay within the pacing's bounds.
            const int delay = nextFrameDelayMs(t, c.halfPeriodMs, c.eased, c.pacing);
            EXPECT_GE(delay, c.pacing.minFrameMs);
            EXPECT_LE(delay, c.pacing.maxFrameMs);
            shortest = std::min(shortest, delay);
            longest = std::max(longest, delay);
            t += delay;
            const double now = loopPosition(t, c.halfPeriodMs, c.eased);
            // A 5 % margin over the step allows for the delay being a whole number of
            // milliseconds.
            EXPECT_LE(std::abs(now - previous), c.pacing.step * 1.05) << c.halfPeriodMs << " at " << t;
            // Both turning points have to be reached: the top above 0.999 and, after the start,
            // the bottom below 0.001.
            lit = lit || now > 0.999;
            rested = rested || (t > 0 && now < 0.001);
            previous = now;
            ++frames;
        }
        EXPECT_TRUE(lit) << c.halfPeriodMs;
        EXPECT_TRUE(rested) << c.halfPeriodMs;
        // Each way takes at least 1 / step frames.
        EXPECT_GE(frames, static_cast<int>(4 / c.pacing.step) - 4) << c.halfPeriodMs;
        // Eased, the curve flattens at its turns, so the longest delay is more than twice the
        // shortest; linear, every delay is the same.
        if (c.eased)
            EXPECT_GT(longest, 2 * shortest); // slow where the curve turns
        else
            EXPECT_EQ(longest, shortest);
    }
}

TEST(CulpritChain, StateTableGivesBadgeAndBar)
{
    using S = PVSegmentState;
    struct Row {
        S state;
        PVStatus level;
        const char* word;
        PVSegmentBarLayer layer;
        double fraction;
    };
    // Each row gives the state, its badge level and word, and the bar layer and fraction drawn for
    // it.
    const std::vector<Row> table{
        {S::suspect(0.5), PVStatus::watch, "Gyanús", PVSegmentBarLayer::fill, 0.5},
        {S::faulty(PVStatus::critical), PVStatus::critical, "Ez a hibás", PVSegmentBarLayer::fill, 1.0},
        {S::faulty(PVStatus::serious), PVStatus::serious, "Ez a hibás", PVSegmentBarLayer::fill, 1.0},
        {S::unknown(QStringLiteral("nincs Wi-Fi")), PVStatus::neutral, "Nem mérhető", PVSegmentBarLayer::hatch, 1.0},
        {S::clear(), PVStatus::good, "Rendben", PVSegmentBarLayer::fill, 1.0},
        {S::notApplicable(), PVStatus::neutral, "Nincs használatban", PVSegmentBarLayer::none, 0.0},
    };
    for (const Row& r : table) {
        const auto badge = segmentBadge(r.state);
        EXPECT_EQ(badge.level, r.level) << r.word;
        EXPECT_EQ(badge.word, QString::fromUtf8(r.word));
        // The culprit passed here does not change the layer or fraction; only the colour depends
        // on it.
        const auto bar = segmentBar(r.state, PVCulprit::router);
        EXPECT_EQ(bar.layer, r.layer) << r.word;
        EXPECT_DOUBLE_EQ(bar.fraction, r.fraction) << r.word;
    }
    // Bar colours: suspect in the culprit colour at 0.75, clear in the good mark at 0.4.
    const QColor suspect = segmentBar(S::suspect(0.5), PVCulprit::wifi).color.resolve(PVAppearance::light, Qt::red);
    EXPECT_EQ(suspect.rgb(), QColor(0xEB, 0x68, 0x34).rgb());
    EXPECT_NEAR(suspect.alphaF(), 0.75, 0.01);
    // The clear bar takes the good mark at 0.4 alpha, checked here in the dark appearance.
    const QColor clear = segmentBar(S::clear(), PVCulprit::wifi).color.resolve(PVAppearance::dark, Qt::red);
    EXPECT_EQ(clear.rgb(), QColor(0x0C, 0xA3, 0x0C).rgb());
    EXPECT_NEAR(clear.alphaF(), 0.4, 0.01);
    // A segment that is not in use is drawn at 0.45 opacity; every other state checked is fully
    // opaque.
    EXPECT_DOUBLE_EQ(segmentOpacity(S::notApplicable()), 0.45);
    EXPECT_DOUBLE_EQ(segmentOpacity(S::clear()), 1.0);
}

TEST(CulpritChain, SuspectBarHasAFloorAndACeiling)
{
    // Low, zero and negative confidence all show at least 0.08 of the bar, so a suspect never
    // looks empty.
    EXPECT_DOUBLE_EQ(suspectBarFraction(0.0), 0.08);
    EXPECT_DOUBLE_EQ(suspectBarFraction(0.05), 0.08);
    EXPECT_DOUBLE_EQ(suspectBarFraction(-3), 0.08);
    EXPECT_DOUBLE_EQ(suspectBarFraction(0.62), 0.62);
    EXPECT_DOUBLE_EQ(suspectBarFraction(1.0), 1.0);
    // Values above 1 are held at a full bar; NaN and infinity also give a full bar.
    EXPECT_DOUBLE_EQ(suspectBarFraction(1.7), 1.0);
    EXPECT_DOUBLE_EQ(suspectBarFraction(std::nan("")), 1.0);
    EXPECT_DOUBLE_EQ(suspectBarFraction(std::numeric_limits<double>::infinity()), 1.0);
}

TEST(CulpritChain, SpokenPercentTruncatesAndNeverOverflows)
{
    // The percent is truncated, not rounded: 0.736 gives 73 and 0.999 gives 99.
    EXPECT_EQ(suspectPercent(0.736), 73);
    EXPECT_EQ(suspectPercent(0.999), 99);
    // In double arithmetic 0.29 × 100 is 28.999999999999996, so truncation gives 28.
    EXPECT_EQ(suspectPercent(0.29), 28); // 0.29 × 100 is just below 29
    // There is no upper cap at 100: 1.7 is spoken as 170.
    EXPECT_EQ(suspectPercent(1.7), 170);
    // −0.015 × 100 = −1.5, truncated toward zero to −1.
    EXPECT_EQ(suspectPercent(-0.015), -1);
    // NaN and infinity are spoken as 0, while finite values beyond the range of long long saturate
    // at its limits.
    EXPECT_EQ(suspectPercent(std::nan("")), 0);
    EXPECT_EQ(suspectPercent(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(suspectPercent(1e300), std::numeric_limits<long long>::max());
    EXPECT_EQ(suspectPercent(-1e300), std::numeric_limits<long long>::min());
}

TEST(CulpritChain, SpokenLabels)
{
    using S = PVSegmentState;
    // A suspect label is the name, the lowercase state word and the truncated percent, separated
    // by commas.
    EXPECT_EQ(segmentSpokenLabel({PVCulprit::router, S::suspect(0.62), QStringLiteral("Router"), std::nullopt}),
              QStringLiteral("Router, gyanús, 62 százalék bizonyossággal"));
    EXPECT_EQ(segmentSpokenLabel({PVCulprit::provider, S::suspect(1.7), QStringLiteral("Szolgáltató"), std::nullopt}),
              QStringLiteral("Szolgáltató, gyanús, 170 százalék bizonyossággal"));
    // A faulty segment with a caption ends with that caption instead of a percent.
    EXPECT_EQ(segmentSpokenLabel({PVCulprit::wifi, S::faulty(PVStatus::critical), QStringLiteral("Wi-Fi"),
                                  QStringLiteral("Gyenge jel")}),
              QStringLiteral("Wi-Fi, ez a hibás, Gyenge jel"));
    // An unknown segment speaks its reason after a colon.
    EXPECT_EQ(segmentSpokenLabel({PVCulprit::wifi, S::unknown(QStringLiteral("nincs Wi-Fi kapcsolat")),
                                  QStringLiteral("Wi-Fi"), std::nullopt}),
              QStringLiteral("Wi-Fi, nem mérhető: nincs Wi-Fi kapcsolat"));
    EXPECT_EQ(segmentPhrase(S::clear()), QStringLiteral("rendben"));
    EXPECT_EQ(segmentPhrase(S::notApplicable()), QStringLiteral("nincs használatban"));
    // A caption is spoken whole, however long.
    const QString longCaption(400, QLatin1Char('x'));
    // A 400-character caption must come through whole at the end of the label.
    EXPECT_TRUE(segmentSpokenLabel({PVCulprit::wifi, S::clear(), QStringLiteral("Wi-Fi"), longCaption}).endsWith(longCaption));
}

TEST(CulpritChain, StatesCompareByCaseAndPayload)
{
    using S = PVSegmentState;
    // Equality needs the same case and the same payload: different confidence or level makes
    // states unequal.
    EXPECT_EQ(S::suspect(0.5), S::suspect(0.5));
    EXPECT_NE(S::suspect(0.5), S::suspect(0.6));
    EXPECT_NE(S::faulty(PVStatus::watch), S::faulty(PVStatus::critical));
    EXPECT_EQ(S::unknown(QStringLiteral("a")), S::unknown(QStringLiteral("a")));
    EXPECT_NE(S::clear(), S::notApplicable());
    // isAccused is true only when the accused culprit is present and equals the segment's own.
    EXPECT_TRUE(isAccused(PVCulprit::router, PVCulprit::router));
    EXPECT_FALSE(isAccused(PVCulprit::router, std::nullopt));
    EXPECT_FALSE(isAccused(PVCulprit::wifi, PVCulprit::provider));
}

TEST(TextsOfComponents, HeroSentenceAndAdviceNumbers)
{
    // The title gets a period and a space before the detail, which already ends in its own period.
    EXPECT_EQ(heroAccessibleLabel(QStringLiteral("Minden rendben"), QStringLiteral("A kapcsolat stabil.")),
              QStringLiteral("Minden rendben. A kapcsolat stabil."));
    // The index is zero-based and printed one-based with a trailing period: 0 becomes "1." and 9
    // becomes "10.".
    EXPECT_EQ(adviceNumberText(0), QStringLiteral("1."));
    EXPECT_EQ(adviceNumberText(9), QStringLiteral("10."));
    // Compact badges shrink every padding, the symbol size and the spacing, and switch to the
    // smaller font token.
    const PVBadgeMetrics regular = badgeMetrics(false);
    const PVBadgeMetrics compact = badgeMetrics(true);
    EXPECT_EQ(regular.paddingH, 8);
    EXPECT_EQ(regular.paddingV, 4);
    EXPECT_EQ(regular.symbolPoints, 11);
    EXPECT_EQ(regular.spacing, 6);
    EXPECT_EQ(regular.token, PVFontToken::caption);
    EXPECT_EQ(compact.paddingH, 6);
    EXPECT_EQ(compact.paddingV, 2);
    EXPECT_EQ(compact.symbolPoints, 9);
    EXPECT_EQ(compact.spacing, 4);
    EXPECT_EQ(compact.token, PVFontToken::microCaption);
}

} // namespace
} // namespace pv
