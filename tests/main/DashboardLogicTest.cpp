// The overview's figure and chart rules without a display: point series, tile texts, usage tiles,
// the latency and Wi-Fi chart descriptions, incident rows and raw figures lines.

#include "ui/main/DashboardLogic.h"

#include "core/app/AppViewModel.h"
#include "core/records/LocaleDates.h"

#include "tests/main/SnapshotBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace pv;
using namespace pv::test;

namespace {

// A fixed base moment in seconds. Every test places its samples at offsets from it, so each
// expectation reads as kT0 plus a small number.
constexpr Timestamp kT0 = 1'765'270'000.0;

// Builds one batch per step, each holding a single successful gateway sample at start + i * step
// with latency 1 + i. Batch i therefore carries latency i + 1, so 240 batches carry the values 1
// to 240.
std::vector<ProbeBatch> gatewayBatches(int count, Timestamp start, double step = 4)
{
    std::vector<ProbeBatch> batches;
    for (int i = 0; i < count; ++i)
        batches.push_back(batch({sample(ProbeKind::gateway, start + i * step, true, 1.0 + i)}));
    return batches;
}

// Turns (timestamp, value) pairs into latency points, so expected series can be compared whole
// with operator== against what the logic returns.
std::vector<LatencyPoint> pts(std::initializer_list<std::pair<double, double>> list)
{
    std::vector<LatencyPoint> v;
    for (auto [t, value] : list)
        v.push_back({t, value});
    return v;
}

} // namespace

// ---- Chart point series -------------------------------------------------------------------------

// The route chart draws both legs over the span its axis shows, however many samples a batch holds
// of each (one router echo, two public hosts): 25 minutes of batches, the newest 20 drawn.
TEST(LatencySeries, BothLegsSpanTheNewestTwentyMinutesInAscendingTime)
{
    // 300 batches 5 s apart span 1495 s. Each holds a router sample with latency 1 + i and two
    // provider samples, the second of which fails on every odd i.
    std::vector<ProbeBatch> batches;
    for (int i = 0; i < 300; ++i)
        batches.push_back(batch({sample(ProbeKind::gateway, kT0 + 5 * i, true, 1.0 + i),
                                 sample(ProbeKind::publicIP, kT0 + 5 * i, true, 10), sample(ProbeKind::publicIP, kT0 + 5 * i, i % 2 == 0, 11)}));
    const Timestamp newest = kT0 + 5 * 299;
    const auto router = latencyPoints(ProbeKind::gateway, batches);
    const auto provider = latencyPoints(ProbeKind::publicIP, batches);
    // Twenty minutes at one batch every 5 s is 240 intervals, so 241 router points count both
    // ends.
    ASSERT_EQ(router.size(), 241u);
    // The window's start is inclusive: the batch exactly kRouteChartSeconds before the newest is
    // drawn.
    EXPECT_EQ(router.front().timestamp, newest - kRouteChartSeconds);
    EXPECT_EQ(provider.front().timestamp, router.front().timestamp);
    // The batch at the window's start is i = 59, an odd index, so its second provider host failed
    // there. Failure times are cut to the same span as the points.
    EXPECT_EQ(failureTimes(ProbeKind::publicIP, batches).front(), newest - kRouteChartSeconds);
    // The newest batch is i = 299, whose router latency is 1 + 299 = 300.
    EXPECT_EQ(router.back().value, 300.0);
    EXPECT_TRUE(std::is_sorted(router.begin(), router.end(),
                               [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; }));
    EXPECT_EQ(latencySummaryLabel(router, provider), QStringLiteral("Válaszidő az elmúlt 20 percben"));
    // Two steady hosts at 12 and 37 ms, batch by batch in turn: the provider's line is the one whose
    // figure the cards quote, the faster host's, and no line jumps between the two.
    std::vector<ProbeBatch> alternating;
    for (int i = 0; i < 20; ++i) {
        // Even batches come from the 12 ms host, odd ones from the 37 ms host. Only the target
        // field tells the two apart.
        NetworkSample x = sample(ProbeKind::publicIP, kT0 + 5 * i, true, i % 2 == 0 ? 12.0 : 37.0);
        x.target = ProbeTarget(ProbeKind::publicIP, QStringLiteral("publicIP"), i % 2 == 0 ? "1.1.1.1" : "8.8.8.8");
        alternating.push_back(batch({x}));
    }
    const auto steady = latencyPoints(ProbeKind::publicIP, alternating);
    // Only the 10 even batches remain, those of the faster host, so the line never alternates
    // between 12 and 37.
    ASSERT_EQ(steady.size(), 10u);
    EXPECT_TRUE(std::all_of(steady.begin(), steady.end(), [](const LatencyPoint& p) { return p.value == 12.0; }));
    EXPECT_EQ(sparklineValues(ProbeKind::publicIP, alternating), std::vector<double>(10, 12.0)) << "the tile's line too";
}

TEST(LatencySeries, SortsOutOfOrderBatchesAndKeepsArrivalOrderOnTies)
{
    // Batches arrive out of time order, and three samples share kT0 + 20. The provider sample in
    // the last batch must not appear in the router series.
    std::vector<ProbeBatch> batches{
        batch({sample(ProbeKind::gateway, kT0 + 20, true, 3)}),
        batch({sample(ProbeKind::gateway, kT0 + 10, true, 1), sample(ProbeKind::gateway, kT0 + 20, true, 4)}),
        batch({sample(ProbeKind::gateway, kT0 + 20, true, 5), sample(ProbeKind::publicIP, kT0, true, 99)})};
    const auto points = latencyPoints(ProbeKind::gateway, batches);
    // Points come out ascending by time. The three ties keep the order they arrived in, 3 then 4
    // then 5, as a stable sort would.
    EXPECT_EQ(points, pts({{kT0 + 10, 1}, {kT0 + 20, 3}, {kT0 + 20, 4}, {kT0 + 20, 5}}));
}

TEST(LatencySeries, DropsFailuresAndSamplesWithoutLatency)
{
    // A failed sample is dropped even when it carries a latency value.
    NetworkSample failedWithLatency = sample(ProbeKind::gateway, kT0, true, 7);
    failedWithLatency.success = false;
    // A sample marked successful but without a latency gives no point either.
    NetworkSample okWithout = sample(ProbeKind::gateway, kT0 + 1, true);
    const std::vector<ProbeBatch> batches{batch({failedWithLatency, okWithout, sample(ProbeKind::gateway, kT0 + 2, false),
                                                 sample(ProbeKind::gateway, kT0 + 3, true, 8)})};
    EXPECT_EQ(latencyPoints(ProbeKind::gateway, batches), pts({{kT0 + 3, 8}}));
    // No DNS samples at all gives an empty series rather than an error.
    EXPECT_TRUE(latencyPoints(ProbeKind::dns, batches).empty());
    // No batches give no sparkline values.
    EXPECT_TRUE(recentLatencyValues(ProbeKind::gateway, {}).empty());
}

TEST(LatencySeries, TheChartLineBreaksAtEachFailedMeasurementInsideItsSpan)
{
    // A failure before the first success, two failures in a row between the successes at kT0 and
    // kT0 + 15, and nothing after.
    const std::vector<ProbeBatch> batches{batch({sample(ProbeKind::gateway, kT0 - 5, false),
                                                 sample(ProbeKind::gateway, kT0, true, 5),
                                                 sample(ProbeKind::gateway, kT0 + 5, false),
                                                 sample(ProbeKind::gateway, kT0 + 10, false),
                                                 sample(ProbeKind::gateway, kT0 + 15, true, 6)})};
    // lineWithBreaks marks a break as a point whose y is NaN. The two adjacent failures collapse
    // into one break, and the leading failure adds none.
    const auto line = lineWithBreaks(latencyPoints(ProbeKind::gateway, batches), failureTimes(ProbeKind::gateway, batches));
    ASSERT_EQ(line.size(), 3u) << "one break for the two failures between, none before the first point";
    EXPECT_EQ(line[0], QPointF(kT0, 5));
    EXPECT_TRUE(std::isnan(line[1].y()));
    EXPECT_EQ(line[2], QPointF(kT0 + 15, 6));
    // The chart spec built from the same inputs keeps that break: its first line has the same
    // three points.
    const auto spec = latencyChartSpec(latencyPoints(ProbeKind::gateway, batches), {},
                                       failureTimes(ProbeKind::gateway, batches), {});
    EXPECT_EQ(spec.lines.front().points.size(), 3u);
}

// Each gap is said for what it was: what the events within it recorded, or the provider's silence.
TEST(LatencySeries, EachGapIsExplainedByItsOwnCause)
{
    using E = DiagnosticEventKind;
    const QString stopped = "Continuous monitoring stopped.";
    // Each case pairs the diagnostic events of a three-minute hole in the batches with the cause
    // the gap must be given and a phrase its caption must contain. Two stop events, one carrying
    // the load-test details, mean a load test. A stop alone means a pause. Sleep inside the gap
    // means asleep, while sleep from before the gap leaves only "not running". Repeated no-route
    // records mean no route. A silent provider means failed measurements.
    const struct {
        std::vector<DiagnosticEvent> events; // in the three minutes without a batch (or before them)
        bool silent;                         // batches came, the provider answered none
        RouteGapCause cause;
        const char* said;
    } cases[] = {
        {{{{}, kT0 + 11, E::monitoringStopped, stopped}, {{}, kT0 + 11, E::monitoringStopped, loadTestPauseDetails()}},
         false, RouteGapCause::loadTest, "terheléses mérés futott"},
        {{{{}, kT0 + 11, E::monitoringStopped, stopped}}, false, RouteGapCause::paused, "a mérés szünetelt"},
        {{{{}, kT0 + 12, E::sleep, "The computer went to sleep."}}, false, RouteGapCause::asleep, "alvó állapotban"},
        {{{{}, kT0 - 100, E::sleep, "The computer went to sleep."}}, false, RouteGapCause::notRunning, "nem futott"},
        {{{{}, kT0 + 14, E::pathChanged, link::noRouteEventText()}, {{}, kT0 + 18, E::pathChanged, link::noRouteEventText()}},
         false, RouteGapCause::noRoute, "nem volt útvonal a hálózat felé"},
        {{}, true, RouteGapCause::failed, "a mérés nem sikerült"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<ProbeBatch> batches;
        // Batches run every 5 s from kT0 to kT0 + 190. Outside the silent case only those up to
        // kT0 + 10 and the one at kT0 + 190 are kept, leaving 180 s without a batch. In the silent
        // case every batch is kept, but those in between carry a failed sample.
        for (Timestamp at = kT0; at <= kT0 + 190; at += 5)
            if (at <= kT0 + 10 || at == kT0 + 190 || c.silent)
                batches.push_back(batch({sample(ProbeKind::publicIP, at, at <= kT0 + 10 || at == kT0 + 190, 20)}));
        const std::vector<RouteGap> gaps = routeChartGaps(batches, c.events);
        // The gap runs from the last good batch at kT0 + 10 to the next at kT0 + 190, whatever its
        // cause.
        ASSERT_EQ(gaps, (std::vector<RouteGap>{{kT0 + 10, kT0 + 190, c.cause}}));
        EXPECT_TRUE(routeGapsCaption(gaps, kT0 + 200).contains(QString::fromUtf8(c.said)));
    }
    // No gaps give an empty caption.
    EXPECT_TRUE(routeGapsCaption({}, kT0).isEmpty());

    // A spell without a route that still lasts is named from the newest batch to its newest record.
    const std::vector<ProbeBatch> before{batch({sample(ProbeKind::publicIP, kT0, true, 20)})};
    // A single batch at kT0, then no-route records every 5 s up to kT0 + 60 with no batch after.
    // The gap reaches the newest record, not a later batch.
    std::vector<DiagnosticEvent> spell;
    for (Timestamp at = kT0 + 5; at <= kT0 + 60; at += 5)
        spell.push_back({{}, at, DiagnosticEventKind::pathChanged, link::noRouteEventText()});
    EXPECT_EQ(routeChartGaps(before, spell), (std::vector<RouteGap>{{kT0, kT0 + 60, RouteGapCause::noRoute}}));
    // Only the records at kT0 + 5 and kT0 + 10 remain, too short a spell to count as a gap.
    spell.resize(2); // ten seconds in: not yet a gap in the line either
    EXPECT_TRUE(routeChartGaps(before, spell).empty());
}

TEST(LatencySeries, TheChartLineBreaksWhereNothingWasMeasuredForThreeBatchIntervals)
{
    // Each case lists successful measurement times and the indices of the points a break must
    // follow. Gaps of 10 s leave the line whole. The 900 s gap and the 20 s and 35 s gaps of "two
    // pauses" each break it.
    const struct {
        const char* name;
        std::vector<double> offsets; // seconds after kT0 of successful measurements
        std::vector<std::size_t> breaksAfter; // indices of the points a break follows
    } cases[] = {
        {"a steady five seconds", {0, 5, 10, 15, 20}, {}},
        {"one slow batch", {0, 5, 15, 20}, {}},
        {"a quarter hour without measurement", {0, 5, 905, 910}, {1}},
        {"two pauses", {0, 20, 25, 60}, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NetworkSample> samples;
        for (double o : c.offsets)
            samples.push_back(sample(ProbeKind::publicIP, kT0 + o, true, 20));
        // No failure times are passed, so any break here comes from a gap in time alone.
        const auto line = lineWithBreaks(latencyPoints(ProbeKind::publicIP, {batch(samples)}), {});
        // The line holds every point plus one NaN entry per break.
        ASSERT_EQ(line.size(), c.offsets.size() + c.breaksAfter.size());
        std::vector<std::size_t> breaks;
        std::size_t point = 0;
        // Walks the line in order. `point` counts the real points seen so far, so a NaN entry
        // records point - 1, the index of the point just before it. Each real entry must sit at
        // its own offset.
        for (const QPointF& p : line) {
            if (std::isnan(p.y()))
                breaks.push_back(point - 1);
            else
                EXPECT_EQ(p.x(), kT0 + c.offsets[point++]);
        }
        EXPECT_EQ(breaks, c.breaksAfter);
    }
}

TEST(LatencySeries, SparklineValuesAreTheNewest40)
{
    // With fewer than 40 batches, all 12 values are kept.
    EXPECT_EQ(recentLatencyValues(ProbeKind::gateway, gatewayBatches(12, kT0)).size(), 12u);
    // From 240 batches only the newest 40 remain. Their latencies run from 201 to 240, per
    // gatewayBatches.
    const auto values = recentLatencyValues(ProbeKind::gateway, gatewayBatches(240, kT0));
    ASSERT_EQ(values.size(), 40u);
    EXPECT_EQ(values.front(), 201.0);
    EXPECT_EQ(values.back(), 240.0);
}

// ---- "Most" -------------------------------------------------------------------------------------

TEST(NowTiles, LatencyAndSignalTexts)
{
    // Values from 10 up are whole milliseconds. Values from 1 to below 10 get one decimal.
    // Anything under 1 reads "<1".
    EXPECT_EQ(latencyValueText(10.0), QStringLiteral("10"));
    EXPECT_EQ(latencyValueText(0.05), QStringLiteral("<1")); // a leg faster than a millisecond never reads 0.0
    EXPECT_EQ(latencyValueText(0.99), QStringLiteral("<1"));
    EXPECT_EQ(latencyValueText(1.0), QStringLiteral("1.0"));
    EXPECT_EQ(latencyValueText(9.94), QStringLiteral("9.9"));
    EXPECT_EQ(latencyValueText(9.96), QStringLiteral("10.0")); // decided before rounding
    EXPECT_EQ(latencyValueText(123.5), QStringLiteral("124"));
    EXPECT_EQ(latencyValueText(std::nullopt), QStringLiteral("—"));

    // A missing Wi-Fi snapshot, an RSSI of 0 and an absent RSSI all show a dash. Only a real
    // reading prints its number.
    EXPECT_EQ(signalValueText(nullptr), QStringLiteral("—"));
    WifiSnapshot w = wifi(kT0, 0);
    EXPECT_EQ(signalValueText(&w), QStringLiteral("—"));
    w.rssi = std::nullopt;
    EXPECT_EQ(signalValueText(&w), QStringLiteral("—"));
    w.rssi = -54;
    EXPECT_EQ(signalValueText(&w), QStringLiteral("-54"));
}

TEST(NowTiles, AdaptiveColumnsByMinimumWidth)
{
    // The expectations fit the rule that n columns of at least 208 with 12 between them fit when n
    // * 208 + (n - 1) * 12 <= width. Two columns need 428, so 427 gives 1. Three need 648, within
    // 650. Five need 1088, so 1072 stays at 4.
    EXPECT_EQ(adaptiveColumns(650, 208, 12), 3);
    EXPECT_EQ(adaptiveColumns(427, 208, 12), 1);
    EXPECT_EQ(adaptiveColumns(428, 208, 12), 2);
    EXPECT_EQ(adaptiveColumns(100, 208, 12), 1); // narrower than one column: still one
    EXPECT_EQ(adaptiveColumns(1072, 208, 12), 4);
    EXPECT_EQ(adaptiveColumns(1088, 208, 12), 5);
}

TEST(NowTiles, BeforeTheFirstMeasurementEveryValueIsADash)
{
    // An empty snapshot still yields all five tiles, in a fixed order, each with a dash, no status
    // and no samples.
    OverviewSnapshot s;
    const auto tiles = nowTiles(s, kT0);
    ASSERT_EQ(tiles.size(), 5u);
    const QStringList labels{"Routered", "Szolgáltatód", "Wi-Fi jel", "Névfeloldás", "Oldalbetöltés"};
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].label, labels[static_cast<qsizetype>(i)]);
        EXPECT_EQ(tiles[i].value, QStringLiteral("—"));
        EXPECT_FALSE(tiles[i].status.has_value());
        EXPECT_FALSE(tiles[i].sparklineAnchoredToZero);
        EXPECT_TRUE(tiles[i].samples.empty());
    }
    EXPECT_EQ(tiles[0].unit, QStringLiteral("ms"));
    EXPECT_EQ(tiles[2].unit, QStringLiteral("dBm"));
    EXPECT_EQ(tiles[3].caption, QStringLiteral("DNS — a webcímek feloldása"));
    EXPECT_EQ(tiles[4].tint, PVColor(PV::color::series::http));
}

TEST(NowTiles, FiguresAndSparklinesFromTheBatches)
{
    // 50 batches 4 s apart, the newest at kT0 - 4, hold router and page-load samples only. This
    // leaves the provider tile empty while the others fill.
    OverviewSnapshot s;
    for (int i = 0; i < 50; ++i)
        s.recentBatches.push_back(batch({sample(ProbeKind::gateway, kT0 - 200 + i * 4, true, 4.0),
                                         sample(ProbeKind::http, kT0 - 200 + i * 4, true, 150.0)}));
    s.wifiSnapshots = {wifi(kT0 - 8, -60), wifi(kT0, -58)};
    const auto tiles = nowTiles(s, kT0);
    EXPECT_EQ(tiles[0].value, QStringLiteral("4.0"));
    // 50 batches, but the sparkline keeps only the newest 40.
    EXPECT_EQ(tiles[0].samples.size(), 40u);
    EXPECT_EQ(tiles[1].value, QStringLiteral("—"));
    EXPECT_EQ(tiles[2].value, QStringLiteral("-58"));
    // The Wi-Fi sparkline takes every snapshot's RSSI in time order.
    EXPECT_EQ(tiles[2].samples, (std::vector<double>{-60, -58}));
    EXPECT_EQ(tiles[4].value, QStringLiteral("150"));
}

// A total outage in the middle of a healthy run: each leg's sparkline breaks at the batches that got
// no answer for it (a provider batch with one host answering is no break), and a leg without an
// answer in the newest minute says so instead of showing an older latency.
TEST(NowTiles, SparklinesBreakAtUnansweredBatchesAndASilentLegSaysSo)
{
    // Per batch, 5 s apart: router, provider (two hosts) and page load; DNS on every fourth batch.
    // Batches 10 to 13 lose everything beyond the router; batch 8 loses one provider host only.
    const auto runWith = [](int batches, int outageFrom, int outageTo) {
        // Builds `batches` batches 5 s apart, the newest at kT0. Those in [outageFrom, outageTo)
        // lose every probe except the router. Batch 8 loses only the second provider host.
        std::vector<ProbeBatch> out;
        for (int i = 0; i < batches; ++i) {
            const Timestamp at = kT0 - 5.0 * (batches - 1 - i);
            const bool down = i >= outageFrom && i < outageTo;
            std::vector<NetworkSample> samples{sample(ProbeKind::gateway, at, true, 2.0 + i),
                                               sample(ProbeKind::publicIP, at, !down, 20.0 + i),
                                               sample(ProbeKind::publicIP, at, !down && i != 8, 30.0 + i),
                                               sample(ProbeKind::http, at, !down, 100.0 + i)};
            // DNS runs on batches 0, 4, 8, 12 and so on. With 16 batches that is four values, and
            // batch 12 falls in the outage.
            if (i % 4 == 0)
                samples.push_back(sample(ProbeKind::dns, at, !down, 1.0 + i));
            out.push_back(batch(samples));
        }
        return out;
    };
    // Maps a sparkline to where its breaks are: NaN entries are true.
    const auto isBreak = [](const std::vector<double>& v) {
        std::vector<bool> out;
        for (double x : v)
            out.push_back(std::isnan(x));
        return out;
    };
    OverviewSnapshot s;
    s.recentBatches = runWith(16, 10, 14);
    const auto tiles = nowTiles(s, kT0);
    // Router: 16 values, no break.
    EXPECT_EQ(tiles[0].samples.size(), 16u);
    // The router answers throughout, so its 16 values hold no NaN.
    EXPECT_EQ(std::count_if(tiles[0].samples.begin(), tiles[0].samples.end(), [](double x) { return std::isnan(x); }), 0);
    // Provider: two values per answered batch (one for batch 8), one break per silent batch.
    std::vector<bool> provider(10 * 2 - 1, false);
    provider.insert(provider.end(), 4, true);
    provider.insert(provider.end(), 2 * 2, false);
    EXPECT_EQ(isBreak(tiles[1].samples), provider);
    // Page loads give one value per batch: 10 values, then 4 breaks, then 2 values.
    std::vector<bool> http(10, false);
    http.insert(http.end(), 4, true);
    http.insert(http.end(), 2, false);
    EXPECT_EQ(isBreak(tiles[4].samples), http);
    // Of the DNS batches 0, 4, 8 and 12, only 12 fell in the outage.
    EXPECT_EQ(isBreak(tiles[3].samples), (std::vector<bool>{false, false, false, true}));
    // The batches after the outage answer again: the tiles show latencies.
    EXPECT_EQ(tiles[1].unit, QStringLiteral("ms"));
    EXPECT_NE(tiles[1].value, QStringLiteral("—"));

    // Still inside the outage, the newest minute unanswered beyond the router.
    s.recentBatches = runWith(30, 16, 30);
    const auto during = nowTiles(s, kT0);
    // The router still answers, so its tile keeps a value and its unit.
    EXPECT_EQ(during[0].unit, QStringLiteral("ms")); // the router answers
    EXPECT_NE(during[0].value, QStringLiteral("—"));
    const struct {
        std::size_t tile;
        const char* caption;
    } silent[] = {
        {1, "Nem válaszol (26 mérésből egy sem, az elmúlt percben)"},
        {3, "Nem válaszol (3 mérésből egy sem, az elmúlt percben)"},
        {4, "Nem válaszol (13 mérésből egy sem, az elmúlt percben)"},
    };
    for (const auto& c : silent) {
        EXPECT_EQ(during[c.tile].value, QStringLiteral("—")) << c.caption;
        // A silent leg shows neither a value nor a unit, only the caption naming how many tries
        // went unanswered.
        EXPECT_FALSE(during[c.tile].unit.has_value()) << c.caption;
        EXPECT_EQ(during[c.tile].caption, QString::fromUtf8(c.caption));
    }
}

// ---- Usage capability ---------------------------------------------------------------------------

TEST(UsageTiles, MissingRatingsAreUnknownAndTheOrderIsFixed)
{
    // A verdict with no ratings still gives four tiles, each unknown, neutral and "not yet known".
    const auto empty = usageTiles(ConnectionVerdict{});
    ASSERT_EQ(empty.size(), 4u);
    for (const UsageTile& t : empty) {
        EXPECT_EQ(t.rating, CapabilityRating::unknown);
        EXPECT_EQ(t.level, PVStatus::neutral);
        EXPECT_EQ(t.word, QStringLiteral("Még nem tudjuk"));
    }

    // Only gaming and streaming are rated. The tiles keep their fixed order of video call, gaming,
    // streaming and browsing. A usable rating maps to watch, a poor one to serious, and the
    // unrated tile stays unknown.
    ConnectionVerdict v;
    v.setRating(UsageCapability::gaming, CapabilityRating::usable);
    v.setRating(UsageCapability::streaming, CapabilityRating::poor);
    const auto tiles = usageTiles(v);
    EXPECT_EQ(tiles[0].usage, UsageCapability::videoCall);
    EXPECT_EQ(tiles[0].rating, CapabilityRating::unknown);
    EXPECT_EQ(tiles[1].usage, UsageCapability::gaming);
    EXPECT_EQ(tiles[1].level, PVStatus::watch);
    EXPECT_EQ(tiles[1].word, QStringLiteral("Elmegy"));
    EXPECT_EQ(tiles[2].accessibleLabel, QStringLiteral("Streaming: Gyenge"));
    EXPECT_EQ(tiles[2].level, PVStatus::serious);
    EXPECT_EQ(tiles[3].title, QStringLiteral("Böngészés, e-mail"));
    EXPECT_EQ(tiles[3].symbol, "safari.fill");
}

// ---- Latency along the route --------------------------------------------------------------------

TEST(LatencyChart, UpperBound)
{
    // The bound follows the larger series' peak: 46 for peaks of 40 and 30, and 115 for a provider
    // peak of 100, both 1.15 times the peak. A low peak of 10 still gets 20, and no data at all
    // gets 57.5.
    EXPECT_DOUBLE_EQ(latencyUpperBound(pts({{kT0, 10}}), {}), 20.0);
    EXPECT_DOUBLE_EQ(latencyUpperBound({}, pts({{kT0, 100}})), 115.0);
    EXPECT_DOUBLE_EQ(latencyUpperBound({}, {}), 57.5);
    EXPECT_DOUBLE_EQ(latencyUpperBound(pts({{kT0, 40}}), pts({{kT0, 30}})), 46.0);
}

TEST(LatencyChart, HoverDatesAndReadings)
{
    const auto router = pts({{kT0, 3}, {kT0 + 10, 5}, {kT0 + 20, 7}});
    const auto provider = pts({{kT0 + 5, 14}, {kT0 + 20, 16}});
    // The hover dates come from the provider series alone, so with no provider points there is no
    // crosshair.
    EXPECT_TRUE(latencyHoverDates({}).empty()); // router points alone give no crosshair
    EXPECT_EQ(latencyHoverDates(provider), (std::vector<double>{kT0 + 5, kT0 + 20}));

    // The router reading is the nearest point in time. kT0 + 5 lies exactly between kT0 and kT0 +
    // 10, and the earlier point wins.
    EXPECT_EQ(routerReading(router, kT0 + 5), 3.0); // tie between +0 and +10: the first
    EXPECT_EQ(routerReading(router, kT0 + 19), 7.0);
    EXPECT_FALSE(routerReading({}, kT0).has_value());
    EXPECT_EQ(providerReading(provider, kT0 + 20), 16.0);
    // The provider reading needs an exact time match: kT0 + 19.5 finds nothing.
    EXPECT_FALSE(providerReading(provider, kT0 + 19.5).has_value()); // exact match only

    // Both readings are always listed. The router's has no value when there are no router points.
    const auto readings = latencyReadings({}, provider, kT0 + 5);
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].id, QStringLiteral("router"));
    EXPECT_EQ(readings[0].label, QStringLiteral("router"));
    EXPECT_FALSE(readings[0].value.has_value());
    EXPECT_EQ(readings[1].id, QStringLiteral("provider"));
    EXPECT_EQ(readings[1].label, QStringLiteral("szolgáltató"));
    EXPECT_EQ(readings[1].value, 14.0);
    EXPECT_EQ(readings[1].unit, QStringLiteral("ms"));
}

TEST(LatencyChart, TheCrosshairSnapsToTheNearestProviderTime)
{
    const auto dates = latencyHoverDates(pts({{kT0, 14}, {kT0 + 10, 15}, {kT0 + 20, 16}}));
    // kT0 + 6 is nearest kT0 + 10, index 1. kT0 + 15 is equally far from index 1 and index 2, and
    // the earlier is taken. Times beyond the end snap to the last date.
    EXPECT_EQ(nearestDateIndex(dates, kT0 + 6), 1u);
    EXPECT_EQ(nearestDateIndex(dates, kT0 + 15), 1u); // equally near: the earlier in the series
    EXPECT_EQ(nearestDateIndex(dates, kT0 + 99), 2u);
    EXPECT_FALSE(nearestDateIndex(latencyHoverDates({}), kT0).has_value());
}

TEST(LatencyChart, SpecJoinsNeighboursAndLabelsTheNewestPoints)
{
    const auto router = pts({{kT0, 3}, {kT0 + 8, 5}});
    // The provider peak of 90 gives an upper bound of 90 * 1.15 = 103.5, and the axis starts at 0.
    const auto spec = latencyChartSpec(router, pts({{kT0 + 4, 90}}));
    ASSERT_TRUE(spec.y.domain.has_value());
    EXPECT_EQ(spec.y.domain->first, 0.0);
    EXPECT_DOUBLE_EQ(spec.y.domain->second, 103.5);
    EXPECT_EQ(spec.y.title, QStringLiteral("ms"));
    ASSERT_EQ(spec.lines.size(), 2u);
    EXPECT_EQ(spec.lines[0].points.size(), 2u);
    // No failure times are passed, and the 8 s between router points is no gap, so neither line
    // holds a NaN break.
    for (const auto& line : spec.lines)
        for (const QPointF& p : line.points)
            EXPECT_TRUE(std::isfinite(p.y())); // no break in the line
    // One direct label per series, set on that series' newest point: (kT0 + 8, 5) for the router.
    ASSERT_EQ(spec.points.size(), 2u);
    EXPECT_EQ(spec.points[0].directLabel, QStringLiteral("router"));
    EXPECT_EQ(spec.points[0].point, QPointF(kT0 + 8, 5));
    EXPECT_EQ(spec.points[1].directLabel, QStringLiteral("szolgáltató"));

    // One series alone: one newest-point mark; the scale follows it.
    const auto routerOnly = latencyChartSpec(pts({{kT0, 10}}), {});
    EXPECT_EQ(routerOnly.points.size(), 1u);
    // A router alone with a peak of 10 scales to 20, as latencyUpperBound gives.
    EXPECT_DOUBLE_EQ(routerOnly.y.domain->second, 20.0);
}

TEST(LatencyChart, SpokenSummaryNamesBothLegs)
{
    // Both legs are named in the summary even when the provider has no points.
    const auto series = latencySummarySeries(pts({{kT0, 10}, {kT0 + 4, 20}}), {});
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].name, QStringLiteral("A te routered"));
    EXPECT_EQ(series[1].name, QStringLiteral("A szolgáltatód"));
    EXPECT_EQ(series[0].unit, QStringLiteral("ezredmásodperc"));
    // Only the router speaks when the provider has no value.
    EXPECT_EQ(pvChartSummaryValue(series, std::nullopt),
              QStringLiteral("A te routered: jellemzően 20 ezredmásodperc, a legkisebb 10, a legnagyobb 20."));
}

// ---- Wi-Fi signal -------------------------------------------------------------------------------

TEST(WifiSignal, ScaleIsPaddedByAQuarterOrAtLeastTwo)
{
    // A flat series at -60 has no spread, so the minimum pad of 2 applies each side. From -80 to
    // -40 the spread is 40, and a quarter of it, 10, pads each side.
    const auto flat = signalScale(pts({{kT0, -60}, {kT0 + 8, -60}}));
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(*flat, std::make_pair(-62.0, -58.0));
    EXPECT_EQ(*signalScale(pts({{kT0, -80}, {kT0 + 8, -40}})), std::make_pair(-90.0, -30.0));
    EXPECT_FALSE(signalScale({}).has_value());
}

TEST(WifiSignal, StrengthAndSignalToNoiseSeries)
{
    WifiSnapshot a = wifi(kT0, -65);
    a.noise = -90;
    // An RSSI of 0 gives no strength point, yet with noise at -90 it still gives a signal-to-noise
    // point of 0 - (-90) = 90.
    WifiSnapshot zeroRssi = wifi(kT0 + 8, 0);
    zeroRssi.noise = -90; // no strength point, but a signal-to-noise point of 90
    WifiSnapshot noNoise = wifi(kT0 + 16, -70);
    noNoise.noise = std::nullopt;
    WifiSnapshot equal = wifi(kT0 + 24, -80);
    equal.noise = -80; // a difference of 0 is no reading
    const std::vector<WifiSnapshot> used{a, zeroRssi, noNoise, equal};
    EXPECT_EQ(signalStrengthSeries(used), pts({{kT0, -65}, {kT0 + 16, -70}, {kT0 + 24, -80}}));
    // Signal-to-noise is RSSI minus noise: -65 - (-90) = 25. A snapshot without noise gives none,
    // and a difference of 0 gives none.
    EXPECT_EQ(signalToNoiseSeries(used), pts({{kT0, 25}, {kT0 + 8, 90}}));
}

TEST(WifiSignal, OnlyTheNewest90ReadingsAreDrawn)
{
    // 120 snapshots 8 s apart. Keeping the newest 90 starts at index 30, kT0 + 240.
    std::vector<WifiSnapshot> all;
    for (int i = 0; i < 120; ++i)
        all.push_back(wifi(kT0 + i * 8, -50 - i % 10));
    const auto used = usedWifiSnapshots(all);
    ASSERT_EQ(used.size(), 90u);
    EXPECT_EQ(used.front().timestamp, kT0 + 30 * 8);
    EXPECT_EQ(used.back().timestamp, all.back().timestamp);
    // Fewer than 90 snapshots are all kept.
    EXPECT_EQ(usedWifiSnapshots({all.begin(), all.begin() + 5}).size(), 5u);
}

TEST(WifiSignal, ChartSpecFillsDownToTheBottomOfTheScale)
{
    // The area fills down to the scale's bottom, -90 for a series spanning -80 to -40.
    const auto spec = signalChartSpec(pts({{kT0, -80}, {kT0 + 8, -40}}), PV::color::culprit::wifi);
    ASSERT_EQ(spec.areas.size(), 1u);
    EXPECT_EQ(spec.areas[0].baseline, -90.0);
    EXPECT_EQ(spec.y.domain, std::make_pair(-90.0, -30.0));
    EXPECT_EQ(spec.lines.size(), 1u);
    // An empty series gives a spec with no data.
    EXPECT_FALSE(signalChartSpec({}, PV::color::culprit::wifi).hasData());
}

TEST(WifiSignal, NodeRowsAreTheFirstFive)
{
    // Seven node fingerprints. The rows are the first five, history[0] to history[4], and
    // history[6] is left out.
    std::vector<NodeFingerprint> history;
    for (int i = 1; i <= 7; ++i)
        history.push_back(NodeFingerprint{QStringLiteral("Otthon"), QStringLiteral("aa:bb:cc:00:00:0%1").arg(i), 36, {}});
    const QStringList rows = nodeRows(history);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.front(), history.front().summary());
    EXPECT_EQ(rows.back(), history[4].summary());
    EXPECT_FALSE(rows.contains(history.back().summary())); // the current one is not listed
    EXPECT_TRUE(nodeRows({}).isEmpty());
}

// ---- Incidents ----------------------------------------------------------------------------------

TEST(IncidentRows, TwelveShowTheNewestEightWithSevenDividers)
{
    // Twelve incidents a minute apart, each lasting 30 s except the last, which is still open.
    std::vector<Incident> all;
    for (int i = 0; i < 12; ++i)
        all.push_back(incident(kT0 + i * 60, i == 11 ? std::nullopt : std::optional<Timestamp>(kT0 + i * 60 + 30)));
    // Rows run newest first and stop at eight: from all[11] down to all[4]. A divider follows
    // every row but the last.
    const auto rows = incidentRowsToShow(all, kT0 + 720);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.front().incident.id, all.back().id);
    EXPECT_EQ(rows.back().incident.id, all[4].id);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const IncidentRow& r) { return r.dividerAfter; }), 7);
    EXPECT_FALSE(rows.back().dividerAfter);
    // Only the open incident's row is highlighted as open.
    EXPECT_TRUE(rows.front().highlight.isOpen);
    EXPECT_FALSE(rows[1].highlight.isOpen);
    EXPECT_EQ(incidentSubtitle(all), QStringLiteral("12 rögzített esemény"));

    // A single row has no divider. The subtitle counts incidents, and with none there is no
    // subtitle at all.
    const auto one = incidentRowsToShow({all.front()}, kT0 + 720);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FALSE(one.front().dividerAfter);
    EXPECT_EQ(incidentSubtitle({all.front()}), QStringLiteral("1 rögzített esemény"));
    EXPECT_TRUE(incidentRowsToShow({}, kT0).empty());
    EXPECT_FALSE(incidentSubtitle({}).has_value());
}

// An open incident shows its evidence as found; an ended one says in the past what was found (by its
// class where nothing more was kept) and how long it lasted, as the history does.
TEST(IncidentRows, EndedIncidentsSpeakInThePastAndSayHowLongTheyLasted)
{
    // An outage's stored evidence in the present tense. Its first sentence is what an ended row
    // must restate in the past.
    const char* outage = "Nincs internet, de a routered válaszol — a hiba a routeren túl van. A routered 12 mérésből "
                         "válaszol, jellemzően 1 ms alatt.";
    const struct {
        const char* name;
        const char* stored;
        IncidentClassification classification;
        bool wasOutage;
        std::optional<double> lasted;
        const char* summary;
        const char* duration;
    } cases[] = {
        {"open", outage, IncidentClassification::internetUpstreamIssue, true, std::nullopt, outage, nullptr},
        {"ended outage", outage, IncidentClassification::internetUpstreamIssue, true, 117,
         "Nem volt internet, de a routered válaszolt — a hiba a routeren túl volt.", "1 perc 57 mp"},
        {"ended total outage", "Teljes kiesés — még a routered sem válaszol. Sem a router, sem…",
         IncidentClassification::offline, true, 45, "Teljes kiesés volt — még a routered sem válaszolt.", "45 mp"},
        {"ended, a sentence of its own", "Valami egészen más.", IncidentClassification::dnsOnlyIssue, false, 1830,
         "A névfeloldás (DNS) akadozott.", "31 perc"},
    };
    for (const auto& c : cases) {
        // A given duration ends the incident that many seconds after kT0. Rows are built at kT0 +
        // 4000, after every end.
        Incident x = incident(kT0, c.lasted ? std::optional<Timestamp>(kT0 + *c.lasted) : std::nullopt);
        x.evidenceSummary = QString::fromUtf8(c.stored);
        x.classification = c.classification;
        x.outage = c.wasOutage;
        // 117 s reads as 1 minute 57 s, and 45 s as seconds alone. 1830 s, 30.5 minutes, reads as
        // 31 minutes without seconds. An ended DNS incident whose stored text is not recognised is
        // described by its classification instead.
        const IncidentRow row = incidentRowsToShow({x}, kT0 + 4000).front();
        EXPECT_EQ(row.summary, QString::fromUtf8(c.summary)) << c.name;
        EXPECT_EQ(row.duration, c.duration ? std::optional(QString::fromUtf8(c.duration)) : std::nullopt) << c.name;
    }
}

// A row's highlight and symbol follow its incident's severity, each severity a symbol of its own.
TEST(IncidentRows, TheRowsLevelAndSymbolFollowTheSeverity)
{
    // Each severity must map to its own highlight level, and the set of symbols must end up
    // holding three distinct entries.
    const std::pair<IncidentSeverity, PVStatus> levels[] = {{IncidentSeverity::info, PVStatus::neutral},
                                                            {IncidentSeverity::warning, PVStatus::watch},
                                                            {IncidentSeverity::critical, PVStatus::critical}};
    std::set<std::string_view> symbols;
    for (const auto& [severity, level] : levels) {
        Incident open = incident(kT0, std::nullopt);
        open.severity = severity;
        EXPECT_EQ(incidentRowsToShow({open}, kT0).front().highlight.level, level);
        symbols.insert(incidentSymbol(severity));
    }
    EXPECT_EQ(symbols.size(), 3u);
}

TEST(IncidentRows, ARowOfAnEarlierDayCarriesItsDate)
{
    // Date texts are formatted for a fixed locale here and the locale is reset at the end, so
    // other tests keep the default.
    setDateTextLocale(QStringLiteral("hu_HU"));
    const QDateTime noon(QDate(2026, 12, 9), QTime(12, 0));
    const Timestamp now = static_cast<double>(noon.toSecsSinceEpoch());
    const QDateTime startOfToday(QDate(2026, 12, 9), QTime(0, 0));
    const Timestamp midnight = static_cast<double>(startOfToday.toSecsSinceEpoch());
    const struct {
        const char* name;
        Timestamp start;
        bool dated;
        const char* year;
    } cases[] = {
        {"this morning", midnight + 7 * 3600 + 27 * 60, false, nullptr},
        {"just after midnight", midnight + 60, false, nullptr},
        {"last night", midnight - 60, true, nullptr},
        {"three days ago", now - 3 * 86400, true, nullptr},
        {"last year", now - 400 * 86400, true, "2025"},
    };
    for (const auto& c : cases) {
        // Today's times, even one minute after midnight, are the plain time of day. The evening
        // before and earlier days carry their day of the month, and a start over a year back also
        // carries its year.
        const QString text = incidentTimeText(c.start, now);
        SCOPED_TRACE(std::string(c.name) + ": " + text.toStdString());
        // Exactly one colon: hours and minutes, never seconds.
        EXPECT_EQ(text.count(QLatin1Char(':')), 1) << "hour and minute, no seconds";
        EXPECT_EQ(text != timeOfDayLabel(c.start, dateLocale()), c.dated);
        if (c.dated) {
            EXPECT_TRUE(text.contains(QString::number(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(c.start))
                                                          .date()
                                                          .day())));
        }
        EXPECT_EQ(text.contains(QStringLiteral("2025")), c.year != nullptr);
    }
    Incident old = incident(now - 3 * 86400, now - 3 * 86400 + 60);
    // A row's time text is the same text incidentTimeText gives for the incident's start.
    EXPECT_EQ(incidentRowsToShow({old}, now).front().timeText, incidentTimeText(old.startTimestamp, now));
    setDateTextLocale(QString());
}

// ---- Raw measurement data -----------------------------------------------------------------------

TEST(RawData, FiguresLine)
{
    // The line separates figures with no-break spaces. They are turned into plain spaces so the
    // expected strings can be typed normally.
    const auto figuresLine = [](const QualityMetricSummary& m) {
        return pv::figuresLine(m).replace(QChar(0x00A0), QLatin1Char(' '));
    };
    QualityMetricSummary m;
    m.averageLatency = 12.34;
    m.maximumLatency = 40;
    m.successRatio = 1.0;
    m.totalCount = 120;
    m.failureCount = 1;
    m.spikeCount = 2;
    // Latencies get one decimal and the success ratio two, as a percentage.
    EXPECT_EQ(figuresLine(m),
              QStringLiteral("átlag 12.3 ms · max. 40.0 ms · sikeres 100.00% · 120 mérés · 1 sikertelen · 2 kiugrás"));

    // A ping leg counts its echoes as the cards do, and names its rounds as such.
    QualityMetricSummary ping = m;
    // With a lost-echo ratio set, the success figure gives way to packet loss, and failures are
    // counted as rounds without an answer.
    ping.lostEchoRatio = 0.15;
    EXPECT_EQ(figuresLine(ping),
              QStringLiteral("átlag 12.3 ms · max. 40.0 ms · csomagvesztés 15.00% · 120 mérés · 1 mérés válasz nélkül · 2 kiugrás"));

    // A default summary has no latencies and no ratio, so those figures read as dashes and the
    // counts as 0.
    QualityMetricSummary none; // a target that never answered, no ratio, zero counts
    EXPECT_EQ(figuresLine(none),
              QStringLiteral("átlag — · max. — · sikeres — · 0 mérés · 0 sikertelen · 0 kiugrás"));
    // A ratio of 0.995 prints as 99.50%, two decimals and not rounded to 100.
    none.successRatio = 0.995;
    EXPECT_TRUE(figuresLine(none).contains(QStringLiteral("sikeres 99.50%")));
    // A loopback-fast leg: no "0.0 ms".
    m.averageLatency = 0.04;
    m.maximumLatency = 0.2;
    EXPECT_TRUE(figuresLine(m).startsWith(QStringLiteral("átlag kevesebb mint 1 ms · max. kevesebb mint 1 ms")));
}

TEST(RawData, TheCaptionNamesTheStretchAndWhatIsCounted)
{
    QualityAssessment a;
    const QString what = QStringLiteral(" A csomagvesztés az elveszett visszhangok aránya, ahogy a kártyákon; egy mérés egy visszhangkör.");
    // The stretch is named from the window's length. 60 s reads as the past minute and 600 s as 10
    // minutes. 601 s already reads as 11 minutes, so a part minute counts whole. Three hours reads
    // in hours.
    for (const auto& [seconds, stretch] : {std::pair{60.0, "Az elmúlt perc mérései."}, std::pair{600.0, "Az elmúlt 10 perc mérései."},
                                           std::pair{601.0, "Az elmúlt 11 perc mérései."}, std::pair{3 * 3600.0, "Az elmúlt 3 óra mérései."}}) {
        a.windowStartedAt = 1000;
        a.windowEndedAt = 1000 + seconds;
        EXPECT_EQ(rawDataCaption(a), QString::fromUtf8(stretch) + what);
    }
}

TEST(RawData, RowsInTheFixedOrder)
{
    QualityAssessment a;
    // The titles are set out of alphabetical order, so the expected order can only come from the
    // fixed gateway, publicIP, DNS, HTTP and Wi-Fi sequence, not from sorting.
    a.gateway.title = QStringLiteral("Z");
    a.publicIP.title = QStringLiteral("A");
    a.dns.title = QStringLiteral("M");
    a.http.title = QStringLiteral("B");
    a.wifi.title = QStringLiteral("C");
    const auto rows = rawDataRows(a);
    ASSERT_EQ(rows.size(), 5u);
    QStringList titles;
    for (const auto& r : rows)
        titles << r.title;
    EXPECT_EQ(titles, (QStringList{"Z", "A", "M", "B", "C"}));
}
