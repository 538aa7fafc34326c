// The per-usage verdict: limits per usage, the collecting and all-failed verdicts, jitter in time
// order and the evidence sentences.
#include "AnalysisFixtures.h"

#include "core/analysis/Attribution.h"
#include "core/analysis/Verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace pv;
using namespace pv::test;

namespace {
using R = CapabilityRating;
using U = UsageCapability;

// n public samples spread evenly over span seconds (first at 0, last at span), all at latency.
std::vector<NetworkSample> evenly(int n, double span, std::optional<double> latency, double loss = 0)
{
    std::vector<NetworkSample> s;
    for (int i = 0; i < n; ++i) {
        const double t = i == n - 1 ? span : span * i / (n - 1);
        s.push_back(sample(ProbeKind::publicIP, t, latency, latency ? std::optional<double>(loss) : 1.0));
    }
    return s;
}

// Public samples with these latencies, in time order, 5 s apart.
std::vector<NetworkSample> inTimeOrder(const std::vector<double>& latencies, double loss = 0)
{
    std::vector<NetworkSample> s;
    addLatencies(s, ProbeKind::publicIP, latencies, loss, 0, 5);
    return s;
}

std::vector<double> repeated(double value, int n, std::vector<double> tail = {})
{
    std::vector<double> v(static_cast<std::size_t>(n), value);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

ConnectionVerdict assess(const std::vector<NetworkSample>& s) { return VerdictEngine::assess(s, 0); }

// One batch every 5 s for 5 minutes, each pinging the given hosts in turn (the same timestamp within a
// batch, as the probes stamp them); a host's latency in batch i is latency(host, i).
std::vector<NetworkSample> batches(const std::vector<QString>& hosts, const std::function<double(int, int)>& latency)
{
    std::vector<NetworkSample> s;
    for (int i = 0; i < 60; ++i)
        for (int h = 0; h < static_cast<int>(hosts.size()); ++h) {
            NetworkSample x = sample(ProbeKind::publicIP, 5.0 * i, latency(h, i));
            x.target.host = hosts[static_cast<std::size_t>(h)];
            s.push_back(x);
        }
    return s;
}
} // namespace

TEST(VerdictCollecting, TooFewSamplesOrTooShortASpan)
{
    for (const auto& s : {evenly(19, 600, 20), evenly(40, 59, 20), evenly(25, 59.9, 20)}) {
        const ConnectionVerdict v = assess(s);
        EXPECT_EQ(ratingsOf(v), (std::array<R, 4>{R::unknown, R::unknown, R::unknown, R::unknown}));
        EXPECT_EQ(v.evidence, QStringList{QStringLiteral("Még gyűjtjük az adatot. Amíg nincs elég mérés, nem mondunk ítéletet.")});
        EXPECT_EQ(v.overallStatus(), PVStatus::neutral);
        EXPECT_FALSE(v.weakestCapability());
        EXPECT_EQ(v.medianRtt, 20.0); // reported even while collecting
        EXPECT_FALSE(v.jitter);
        EXPECT_FALSE(v.lossRatio);
    }
    const ConnectionVerdict none = assess({sample(ProbeKind::gateway, 0, 3)});
    EXPECT_EQ(none.confidence, (VerdictConfidence{0, 0}));
    EXPECT_FALSE(none.medianRtt);
}

TEST(VerdictOutage, TwentyFailedSamplesOverExactlySixtySeconds)
{
    auto s = evenly(20, 60, std::nullopt);
    for (auto& x : s)
        x.packetLoss = 0.5; // ignored: nothing answered, so the loss is 1
    const ConnectionVerdict v = assess(s);
    EXPECT_EQ(ratingsOf(v), (std::array<R, 4>{R::poor, R::poor, R::poor, R::poor}));
    EXPECT_EQ(v.lossRatio, 1.0);
    EXPECT_FALSE(v.medianRtt);
    EXPECT_FALSE(v.jitter);
    EXPECT_EQ(v.evidence, (QStringList{QStringLiteral("Egyetlen mérés sem jutott célba 20 próbálkozásból."),
                                       QStringLiteral("Ez teljes kiesés — nem lassulás, hanem a kapcsolat hiánya.")}));
    EXPECT_EQ(v.weakestCapability(), U::videoCall);
    EXPECT_EQ(v.overallStatus(), PVStatus::serious);
}

TEST(VerdictLimits, PerUsageRatings)
{
    struct Case {
        const char* name;
        std::vector<NetworkSample> samples;
        std::array<R, 4> ratings;
        std::optional<U> weakest;
        PVStatus status;
    };
    const Case cases[] = {
        {"median 130, p95 200", inTimeOrder(repeated(130, 19, {200})), {R::usable, R::poor, R::comfortable, R::comfortable},
         U::gaming, PVStatus::serious},
        {"median 110, p95 200", inTimeOrder(repeated(110, 19, {200})), {R::usable, R::usable, R::comfortable, R::comfortable},
         U::videoCall, PVStatus::watch},
        {"median exactly 100", inTimeOrder(repeated(100, 20)), {R::comfortable, R::usable, R::comfortable, R::comfortable},
         U::gaming, PVStatus::watch},
        {"median 50, p95 250", inTimeOrder(repeated(50, 19, {250})), {R::comfortable, R::poor, R::comfortable, R::comfortable},
         U::gaming, PVStatus::serious},
        {"loss 0.02", inTimeOrder(repeated(20, 20), 0.02), {R::usable, R::poor, R::comfortable, R::comfortable}, U::gaming,
         PVStatus::serious},
        {"all fine", inTimeOrder(repeated(20, 20)), {R::comfortable, R::comfortable, R::comfortable, R::comfortable},
         std::nullopt, PVStatus::good},
        {"median 1200", inTimeOrder(repeated(1200, 20)), {R::poor, R::poor, R::poor, R::poor}, U::videoCall, PVStatus::serious},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectionVerdict v = assess(c.samples);
        EXPECT_EQ(ratingsOf(v), c.ratings);
        EXPECT_EQ(v.weakestCapability(), c.weakest);
        EXPECT_EQ(v.overallStatus(), c.status);
    }
    const ConnectionVerdict steady = assess(inTimeOrder(repeated(130, 19, {200})));
    EXPECT_EQ(steady.medianRtt, 130.0);
    EXPECT_EQ(steady.evidence.first(), QStringLiteral("A válaszidő általában 130 ms, a lassabb tizede 200 ms."));
    EXPECT_EQ(assess(inTimeOrder(repeated(20, 20), 0.02)).evidence.last(), QStringLiteral("A csomagok 2.0%-a nem ért célba."));
}

TEST(VerdictEvidence, LossAndJitterSentences)
{
    EXPECT_EQ(assess(inTimeOrder(repeated(20, 20), 0.001)).evidence.last(), QStringLiteral("Minden csomag célba ért."));
    EXPECT_EQ(assess(inTimeOrder(repeated(20, 20), 0.0011)).evidence.last(), QStringLiteral("A csomagok 0.1%-a nem ért célba."));

    std::vector<double> thirty, thirtyHalf;
    for (int i = 0; i < 20; ++i) {
        thirty.push_back(i % 2 ? 50 : 20);
        thirtyHalf.push_back(i % 2 ? 50.5 : 20);
    }
    const ConnectionVerdict a = assess(inTimeOrder(thirty));
    EXPECT_EQ(a.jitter, 30.0);
    EXPECT_EQ(a.evidence[1], QStringLiteral("A válaszidő ingadozása 30 ms — ez hívásnál nem érzékelhető."));
    EXPECT_EQ(a.rating(U::videoCall), R::comfortable); // equal to the jitter limit does not cross it
    const ConnectionVerdict b = assess(inTimeOrder(thirtyHalf));
    EXPECT_EQ(b.evidence[1], QStringLiteral("A válaszidő ingadozása 30 ms — ez hívásnál már hallható akadozást okozhat."));
    EXPECT_EQ(b.rating(U::videoCall), R::usable);
}

TEST(VerdictJitter, FollowsTimeOrderNotValueOrder)
{
    std::vector<double> alternating;
    for (int i = 0; i < 24; ++i)
        alternating.push_back(i % 2 ? 40 : 20);
    auto s = inTimeOrder(alternating);
    std::mt19937 rng(7);
    std::shuffle(s.begin(), s.end(), rng);
    EXPECT_EQ(assess(s).jitter, 20.0);

    // Equal timestamps keep their given order.
    auto tied = inTimeOrder({10, 30, 10, 30, 10});
    for (auto& x : tied)
        x.timestamp = 0;
    tied.push_back(sample(ProbeKind::publicIP, 100, 10));
    for (int i = 0; i < 20; ++i)
        tied.push_back(sample(ProbeKind::publicIP, 100, std::nullopt, 1.0));
    EXPECT_DOUBLE_EQ(*assess(tied).jitter, 80.0 / 5);

    // A single answer: median and p95 are that answer, and there is no jitter.
    auto single = evenly(20, 60, std::nullopt);
    single[3] = sample(ProbeKind::publicIP, 9, 42, 0.0);
    const ConnectionVerdict v = assess(single);
    EXPECT_EQ(v.medianRtt, 42.0);
    EXPECT_FALSE(v.jitter);
    // Nineteen of twenty lost: a verdict for loss, which quotes no delay.
    EXPECT_EQ(v.evidence, QStringList{QStringLiteral("A csomagok 95.0%-a nem ért célba.")});
}

// Each path's own steadiness, and one figure for the provider: the faster host's level, whichever host
// happened to be counted once more.
TEST(VerdictJitter, OfEachPathAndTheFasterHostsLevel)
{
    const QString one = QStringLiteral("192.0.2.1"), two = QStringLiteral("192.0.2.2");
    // Each host steady at its level, wandering by a tenth of a millisecond from batch to batch.
    const auto pair = [](double a, double b) { return [a, b](int h, int i) { return (h == 0 ? a : b) + (i % 2 ? 0.1 : 0.0); }; };
    auto bothFamilies = batches({one, one}, pair(12, 37)); // the same address in both families is two paths
    for (std::size_t i = 1; i < bothFamilies.size(); i += 2)
        bothFamilies[i].family = AddressFamily::ipv6;
    // An odd count does not flip the figure: one more sample of the slower host.
    auto odd = batches({one, two}, pair(12, 37));
    odd.push_back(odd[1]);
    odd.back().timestamp = 301;
    // A host that answered less than half as often as the other does not speak for the line.
    auto rare = batches({one, two}, pair(37, 12));
    std::erase_if(rare, [&](const NetworkSample& x) { return x.target.host == two && static_cast<int>(x.timestamp) % 15 != 0; });
    const struct Row {
        const char* name;
        std::vector<NetworkSample> samples;
        double jitter, median;
        R gaming = R::comfortable; // every other usage is comfortable throughout
    } rows[] = {
        {"two hosts, 12 and 37 ms", batches({one, two}, pair(12, 37)), 0.1, 12.1},
        {"two hosts, 37 and 12 ms", batches({one, two}, pair(37, 12)), 0.1, 12.1},
        {"two hosts, 5 and 60 ms", batches({one, two}, pair(5, 60)), 0.1, 5.1},
        {"two hosts, 20 and 20 ms", batches({one, two}, pair(20, 20)), 0.1, 20.1},
        {"one host over IPv4 at 12 and IPv6 at 37 ms", bothFamilies, 0.1, 12.1},
        {"12 and 37 ms, one more of the slower", odd, 0.1, 12.1},
        {"37 ms, and 12 ms answered a third as often", rare, 0.1, 37.1},
        // Steps of 50 ms on one path and none on the other pool to 25 ms: over gaming's 20 ms limit.
        {"one host jittery, one steady", batches({one, two}, [](int h, int i) { return h == 0 ? (i % 2 ? 70.0 : 20.0) : 25.0; }),
         25, 25, R::usable},
        {"one host alternating 20 and 40 ms", batches({one}, [](int, int i) { return i % 2 ? 40.0 : 20.0; }), 20, 40},
        {"one steady host", batches({one}, pair(30, 0)), 0.1, 30.1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ConnectionVerdict v = assess(row.samples);
        EXPECT_NEAR(v.jitter.value_or(-1), row.jitter, 1e-9);
        EXPECT_NEAR(v.medianRtt.value_or(-1), row.median, 1e-9);
        EXPECT_EQ(ratingsOf(v), (std::array<R, 4>{R::comfortable, row.gaming, R::comfortable, R::comfortable}));
        // The bullets quote the same level as the verdict.
        std::vector<const NetworkSample*> pub;
        for (const NetworkSample& x : row.samples)
            pub.push_back(&x);
        EXPECT_EQ(attribution::measureProviderLeg(pub).medianRtt, v.medianRtt);
    }
}

TEST(VerdictRecords, TitlesStatusesAndMissingRatings)
{
    EXPECT_EQ(title(U::videoCall), QStringLiteral("Videohívás"));
    EXPECT_EQ(title(U::gaming), QStringLiteral("Online játék"));
    EXPECT_EQ(title(U::streaming), QStringLiteral("Streaming"));
    EXPECT_EQ(title(U::browsing), QStringLiteral("Böngészés, e-mail"));
    EXPECT_EQ(symbolName(U::videoCall), QStringLiteral("video.fill"));
    EXPECT_EQ(symbolName(U::gaming), QStringLiteral("gamecontroller.fill"));
    EXPECT_EQ(symbolName(U::streaming), QStringLiteral("play.rectangle.fill"));
    EXPECT_EQ(symbolName(U::browsing), QStringLiteral("safari.fill"));
    EXPECT_EQ(id(U::browsing), QStringLiteral("browsing"));

    const std::pair<R, PVStatus> statuses[] = {
        {R::comfortable, PVStatus::good}, {R::usable, PVStatus::watch}, {R::poor, PVStatus::serious}, {R::unknown, PVStatus::neutral}};
    for (const auto& [r, s] : statuses)
        EXPECT_EQ(status(r), s);
    EXPECT_EQ(title(R::comfortable), QStringLiteral("Jó"));
    EXPECT_EQ(title(R::usable), QStringLiteral("Elmegy"));
    EXPECT_EQ(title(R::poor), QStringLiteral("Gyenge"));
    EXPECT_EQ(title(R::unknown), QStringLiteral("Még nem tudjuk"));

    ConnectionVerdict partial;
    partial.confidence = {30, 120};
    partial.setRating(U::videoCall, R::comfortable);
    EXPECT_EQ(partial.rating(U::gaming), R::unknown);
    EXPECT_EQ(partial.overallStatus(), PVStatus::good);
    EXPECT_FALSE(ConnectionVerdict{}.weakestCapability());
}
