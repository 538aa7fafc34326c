// Thousands of random observation sets, with missing fields, timestamps out of order and extreme
// (finite) values: no engine may crash, and every score, percentage and confidence stays in range.
#include "AnalysisFixtures.h"

#include "core/analysis/Advice.h"
#include "core/analysis/Attribution.h"
#include "core/analysis/IncidentClassifier.h"
#include "core/analysis/QualityEvaluator.h"
#include "core/analysis/Verdict.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <random>

using namespace pv;
using namespace pv::test;

namespace {

// Largest finite double, used for hostile latencies, losses, timestamps and link figures.
constexpr double kMax = std::numeric_limits<double>::max();

// Draws every random input from one seeded 64-bit generator, so a seed reproduces the whole run
// only if the calls happen in the same order. Samples are spread over just six batch ids, so
// batches hold many and mixed probes.
class Generator {
public:
    Generator(std::uint64_t seed, bool physical) : rng_(seed), physical_(physical)
    {
        for (int i = 0; i < 6; ++i)
            batches_.push_back(QUuid::createUuid());
    }

    // True with probability p, drawing once from [0, 1).
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    // Returns 0..n inclusive by taking a modulo, so upTo(5) gives one of 0-5. n must be at least
    // 0.
    int upTo(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n + 1)); }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

    template <typename T>
    T pick(std::initializer_list<T> values)
    {
        // Uses upTo(size - 1), so the index stays within the list. Every argument is evaluated
        // before the call, so a `uniform` inside the list always consumes a draw even when it is
        // not picked.
        return *(values.begin() + upTo(static_cast<int>(values.size()) - 1));
    }

    // physical: values a real probe could report (non-negative latencies, ratios 0-1, sane clocks).
    double latency()
    {
        // One draw in ten is extreme. Physical mode keeps it non-negative (0 up to 1e300); hostile
        // mode adds negative values and the largest finite double.
        if (chance(0.1))
            return physical_ ? pick({0.0, 1e-300, 1e6, 1e12, 1e300}) : pick({-1.0, -1e300, -kMax, kMax, 1e300, 0.0});
        return uniform(0, 2000);
    }
    double loss()
    {
        // Hostile mode sends one loss in ten outside 0-1. Otherwise half the losses are 0 and the
        // rest lie in 0-1.
        if (!physical_ && chance(0.1))
            return pick({-5.0, 1e300, -1e300, kMax});
        return chance(0.5) ? 0.0 : pick({uniform(0, 1), 1.0, 1.0 / 3, 2.0 / 3});
    }
    Timestamp timestamp(Timestamp base)
    {
        // Three draws in a hundred are far from base: up to ±1e15 s in physical mode, or ±kMax and
        // ±1e300 in hostile mode. The rest lie within 15 minutes of base.
        if (chance(0.03))
            return physical_ ? pick({0.0, 1e15, -1e15}) : pick({-kMax, kMax, 1e300, -1e300});
        return base + uniform(-900, 900);
    }
    std::optional<int> signal()
    {
        // 15 % of readings are missing. One in ten of the rest is an int extreme or 0, and the
        // remainder is -100..-10 dBm.
        if (chance(0.15))
            return std::nullopt;
        if (chance(0.1))
            return pick({std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0});
        return upTo(90) - 100;
    }

    std::vector<NetworkSample> samples(Timestamp base)
    {
        std::vector<NetworkSample> out;
        // One set in five is small (0-12 samples), so the collecting path is also exercised. The
        // rest hold up to 220 samples.
        const int n = upTo(chance(0.2) ? 12 : 220);
        for (int i = 0; i < n; ++i) {
            NetworkSample s;
            s.batchID = batches_[static_cast<std::size_t>(upTo(5))];
            // 70 % of samples follow a 4.5 s grid starting 600 s before base. Index 134 falls at
            // base + 3, so large sets also reach past `base`.
            s.timestamp = chance(0.7) ? base - 600 + i * 4.5 : timestamp(base);
            s.target.kind = pick({ProbeKind::gateway, ProbeKind::publicIP, ProbeKind::publicIP, ProbeKind::dns, ProbeKind::http});
            if (chance(0.8))
                s.latencyMilliseconds = latency();
            // One draw in five sets success by a coin flip, independent of the latency. A sample
            // can then succeed with no latency or fail with one.
            s.success = chance(0.8) ? s.latencyMilliseconds.has_value() : chance(0.5);
            // 15 % of samples leave packetLoss unset.
            if (chance(0.85))
                s.packetLoss = loss();
            out.push_back(s);
        }
        return out;
    }

    std::vector<WifiSnapshot> wifi(Timestamp base)
    {
        std::vector<WifiSnapshot> out;
        const int n = upTo(25);
        for (int i = 0; i < n; ++i) {
            // Readings take the 8 s grid from base - 600 or a random timestamp. The final optional
            // argument is 0-2400 in physical mode, ±kMax or 0 in hostile mode, and empty one time
            // in five.
            WifiSnapshot w = wifiReading(chance(0.8) ? base - 600 + i * 8 : timestamp(base), signal(), signal(),
                                         pick({QStringLiteral("a"), QStringLiteral("b")}), chance(0.9),
                                         chance(0.8) ? std::optional<double>(physical_ ? uniform(0, 2400) : pick({-kMax, kMax, 0.0}))
                                                     : std::nullopt);
            // One reading in ten loses its bssid after construction.
            if (chance(0.1))
                w.bssid.reset();
            out.push_back(w);
        }
        return out;
    }

    std::vector<Incident> incidents(Timestamp base)
    {
        std::vector<Incident> out;
        const int n = upTo(6);
        for (int i = 0; i < n; ++i) {
            const Timestamp start = timestamp(base);
            std::optional<Timestamp> end;
            // 30 % of incidents stay open. Of the closed ones, one in five ends at an independent
            // timestamp, which may fall before its start.
            if (chance(0.7))
                end = chance(0.8) ? start + uniform(0, 3600) : timestamp(base);
            // The classification is cast from 0-6.
            out.push_back(incident(static_cast<IncidentClassification>(upTo(6)), start, end));
        }
        return out;
    }

    std::vector<DiagnosticEvent> events(Timestamp base)
    {
        std::vector<DiagnosticEvent> out;
        const int n = upTo(4);
        for (int i = 0; i < n; ++i) {
            DiagnosticEvent e;
            e.timestamp = timestamp(base);
            e.kind = chance(0.7) ? DiagnosticEventKind::pathChanged : DiagnosticEventKind::wake;
            e.details = chance(0.5) ? QStringLiteral("No default route was available during the probe cycle.")
                                    : QStringLiteral("Path satisfied.");
            out.push_back(e);
        }
        return out;
    }

    // Half the runs have no reference. A reference's per-leg averages are set independently, so
    // any subset of them may be missing.
    std::optional<QualityBaseline> baseline()
    {
        if (chance(0.5))
            return std::nullopt;
        QualityBaseline b;
        // Hostile references may carry a negative score or one of 1e300.
        b.absoluteScore = physical_ ? uniform(0, 10) : pick({0.0, -3.0, 1e-300, 1e300, uniform(0, 10)});
        if (chance(0.7))
            b.assessment.gateway.averageLatency = latency();
        if (chance(0.7))
            b.assessment.publicIP.averageLatency = latency();
        if (chance(0.5))
            b.assessment.dns.averageLatency = latency();
        if (chance(0.5))
            b.assessment.http.averageLatency = latency();
        return b;
    }

    // 70 % of runs use the standard thresholds. The rest mix negative ratios and times, a
    // weak-signal limit anywhere in -100..0, and int64 extremes for the unusable signal and the
    // per-leg sample minimum.
    AttributionThresholds thresholds()
    {
        if (chance(0.7))
            return AttributionThresholds::standard();
        AttributionThresholds t;
        t.weakSignalDbm = upTo(100) - 100;
        t.unusableSignalDbm = pick({std::numeric_limits<std::int64_t>::min(), std::int64_t{-80}, std::numeric_limits<std::int64_t>::max()});
        t.criticalSnrDb = upTo(40) - 5;
        t.localLinkLossRatio = uniform(-1, 2);
        t.upstreamComfortableMs = uniform(-100, 1000);
        t.minimumSamplesPerLeg = pick({std::numeric_limits<std::int64_t>::min(), std::int64_t{0}, std::int64_t{3},
                                       std::numeric_limits<std::int64_t>::max()});
        t.minimumWindowSeconds = uniform(-10, 100);
        return t;
    }

private:
    std::mt19937_64 rng_;
    bool physical_;
    std::vector<QUuid> batches_;
};

// Case-insensitive, so "NaN", "INF" and "inf" all count as undefined numbers in a text.
bool hasUndefinedNumber(const QString& text)
{
    // As words: "onnan" is Hungarian, not a number.
    static const QRegularExpression undefined(QStringLiteral("\\b(nan|inf)\\b"), QRegularExpression::CaseInsensitiveOption);
    return undefined.match(text).hasMatch();
}

// ASSERTs here leave only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
// iteration too.
void checkAttribution(const FaultAttribution& a, bool physical)
{
    const int confidence = rawValue(a.confidence);
    ASSERT_GE(confidence, 0);
    ASSERT_LE(confidence, 2);
    const double stored = storedValue(a.confidence);
    // Each of the three raw confidences must store as one of exactly these three values.
    ASSERT_TRUE(stored == 0.4 || stored == 0.7 || stored == 0.9);
    ASSERT_FALSE(a.headline.isEmpty());
    // An outage must always be critical, and a measurement artefact must name no location.
    if (a.isOutage) {
        ASSERT_EQ(a.severity, IncidentSeverity::critical);
    }
    if (a.isMeasurementArtefact) {
        ASSERT_EQ(a.location, FaultLocation::none);
    }
    // Text checks run only on physical inputs. Hostile inputs may produce non-finite numbers that
    // are not checked for in text.
    if (physical) {
        for (const QString& s : a.evidence + a.caveats)
            ASSERT_FALSE(hasUndefinedNumber(s)) << s.toStdString();
    }
}

void checkVerdict(const ConnectionVerdict& v, bool physical)
{
    // No input, however extreme, may drive the verdict to the critical status.
    ASSERT_NE(v.overallStatus(), PVStatus::critical);
    ASSERT_GE(v.confidence.sampleCount, 0);
    ASSERT_GE(v.confidence.spanSeconds, 0);
    // Every usage capability must carry a rating, possibly unknown, indexed by its enum value.
    for (UsageCapability u : allUsageCapabilities())
        ASSERT_TRUE(v.ratings[static_cast<std::size_t>(u)].has_value());
    ASSERT_FALSE(v.evidence.isEmpty());
    if (physical) {
        if (v.lossRatio) {
            ASSERT_GE(*v.lossRatio, 0);
            ASSERT_LE(*v.lossRatio, 1);
        }
        for (const QString& s : v.evidence)
            ASSERT_FALSE(hasUndefinedNumber(s)) << s.toStdString();
    }
}

void checkMetric(const QualityMetricSummary& m)
{
    ASSERT_GE(m.totalCount, 0);
    ASSERT_GE(m.failureCount, 0);
    // Failures and spikes can never exceed the number of measurements.
    ASSERT_LE(m.failureCount, m.totalCount);
    ASSERT_LE(m.spikeCount, m.totalCount);
    if (m.successRatio) {
        ASSERT_GE(*m.successRatio, 0);
        ASSERT_LE(*m.successRatio, 1);
    }
}

void checkQuality(const QualityAssessment& a, bool physical)
{
    ASSERT_GE(a.score, 0);
    ASSERT_LE(a.score, 10);
    ASSERT_GE(a.absoluteScore, 0);
    ASSERT_LE(a.absoluteScore, 10);
    ASSERT_GE(a.percentage, 0);
    ASSERT_LE(a.percentage, 100);
    ASSERT_GE(a.elapsedSeconds, 0);
    ASSERT_GE(a.dropoutCount, 0);
    ASSERT_FALSE(a.weaknessSummary.isEmpty());
    ASSERT_FALSE(a.summary.isEmpty());
    // Wi-Fi is checked like the four probe legs.
    for (const QualityMetricSummary* m : {&a.gateway, &a.publicIP, &a.dns, &a.http, &a.wifi})
        checkMetric(*m);
    if (physical) {
        // A ready ten-minute assessment may become the saved reference: it must encode.
        QualityBaseline b;
        b.absoluteScore = a.absoluteScore;
        b.assessment = a;
        // Only physical runs are required to encode without throwing.
        ASSERT_NO_THROW(b.encode());
    }
}

void runRandomSets(std::uint64_t seed, bool physical, int iterations)
{
    Generator g(seed, physical);
    // A 40 s wall-clock limit caps each test. The loop stops at whichever comes first, the
    // deadline or the iteration count.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    int ready = 0;
    for (int i = 0; i < iterations && std::chrono::steady_clock::now() < deadline; ++i) {
        SCOPED_TRACE(i);
        // Around 1.7e9 s, spread over up to 1e6 s, so each iteration sits at a different time.
        const Timestamp base = 1'700'000'000 + g.uniform(0, 1e6);
        std::vector<NetworkSample> samples = g.samples(base);
        if (g.chance(0.3))
            std::shuffle(samples.begin(), samples.end(), std::mt19937(static_cast<unsigned>(i)));
        const std::vector<WifiSnapshot> wifi = g.wifi(base);
        const std::vector<Incident> incidents = g.incidents(base);
        const std::vector<DiagnosticEvent> events = g.events(base);
        const std::optional<QualityBaseline> baseline = g.baseline();
        const AttributionEngine engine(g.thresholds());

        const FaultAttribution a = engine.attribute(samples, wifi, base);
        ASSERT_NO_FATAL_FAILURE(checkAttribution(a, physical));
        // The same observations judged 60 s later must give an identical attribution; the `now`
        // argument may not shift the answer.
        ASSERT_EQ(a, engine.attribute(samples, wifi, base + 60));

        const ConnectionVerdict v = VerdictEngine::assess(samples, base);
        ASSERT_NO_FATAL_FAILURE(checkVerdict(v, physical));

        const auto windows = allQualityWindows();
        // A random quality window for each iteration, drawn from all of them.
        const QualityWindow window = windows[static_cast<std::size_t>(g.upTo(static_cast<int>(windows.size()) - 1))];
        MeasurementSession session;
        // The session starts up to 25 hours before base in 80 % of runs, otherwise at a possibly
        // wild timestamp. The evaluation instant is 0-100 s after base.
        session.startedAt = g.chance(0.8) ? base - g.uniform(0, 90000) : g.timestamp(base);
        const QualityAssessment q =
            QualityEvaluator::evaluate(window, session, base, samples, wifi, incidents, events, baseline, base + g.uniform(0, 100));
        ASSERT_NO_FATAL_FAILURE(checkQuality(q, physical));
        if (q.availability == QualityAvailability::ready)
            ++ready;

        const auto causes = IncidentClassifier::likelyCauses(incidents, base);
        // At most three likely causes, and the recommendation and advice must never be empty.
        ASSERT_LE(causes.size(), 3u);
        ASSERT_FALSE(IncidentClassifier::recommendation(incidents).isEmpty());
        ASSERT_FALSE(AdviceEngine::advise(a, attribution::assessRadio(engine.thresholds(), wifi)).isEmpty());
    }
    // The generator must reach the scoring path, not only the collecting one.
    EXPECT_GT(ready, iterations / 10);
}

} // namespace

TEST(Robustness, PhysicallyPossibleButExtremeObservations)
{
    // Fixed seeds make every failure reproducible. This run keeps values physically possible so
    // text and ranges are checked strictly.
    runRandomSets(0x5eed0001, true, 2500);
}

TEST(Robustness, HostileValues)
{
    // Negative, huge and contradictory values: only ranges, structure and no crash are required
    // here.
    runRandomSets(0x5eed0002, false, 2500);
}
