// How long the analysis takes on the window sizes the application feeds it: the live 600 s window
// after every batch, and quality windows up to 24 hours.
#include "core/analysis/Advice.h"
#include "core/analysis/Attribution.h"
#include "core/analysis/IncidentClassifier.h"
#include "core/analysis/Ipv6Path.h"
#include "core/analysis/QualityEvaluator.h"
#include "core/analysis/Verdict.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace pv;

namespace {

// A fixed start in seconds, so every run analyses the same timestamps; each window ends at kStart
// plus its length.
constexpr Timestamp kStart = 1'700'000'000;

// A failed probe carries no latency and a packet loss of 1, a successful one its latency and no
// loss; every sample gets a fresh random id.
NetworkSample makeSample(ProbeKind kind, Timestamp t, const QUuid& batch, double latency, bool ok)
{
    NetworkSample s;
    s.id = QUuid::createUuid();
    s.batchID = batch;
    s.timestamp = t;
    s.target = ProbeTarget(kind, QStringLiteral("target"), QStringLiteral("192.0.2.1"));
    if (ok)
        s.latencyMilliseconds = latency;
    s.success = ok;
    s.packetLoss = ok ? 0.0 : 1.0;
    return s;
}

// A batch every 4.5 s with a DNS query on every fourth; about 1 % of the probes fail.
struct Data {
    std::vector<NetworkSample> samples;
    std::vector<WifiSnapshot> wifi;
};

// The generator is seeded with 1, so latencies and failures repeat from run to run (only the ids
// differ). Example for 600 s: batches at offsets 0, 4.5 … 598.5 make 134 batches, 536 probes plus
// 34 DNS queries, 570 samples, and 75 Wi-Fi snapshots.
Data observe(double seconds)
{
    Data d;
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> jitter(0.8, 1.2);
    // A probe fails only when this draws 0, one value in a hundred.
    std::uniform_int_distribution<int> fail(0, 99);
    int batch = 0;
    for (Timestamp t = kStart; t < kStart + seconds; t += 4.5) {
        const QUuid id = QUuid::createUuid();
        d.samples.push_back(makeSample(ProbeKind::gateway, t, id, 4 * jitter(rng), fail(rng) != 0));
        d.samples.push_back(makeSample(ProbeKind::publicIP, t, id, 20 * jitter(rng), fail(rng) != 0));
        d.samples.push_back(makeSample(ProbeKind::publicIP, t, id, 22 * jitter(rng), fail(rng) != 0));
        d.samples.push_back(makeSample(ProbeKind::http, t, id, 90 * jitter(rng), fail(rng) != 0));
        // The counter is 1, 5, 9 … here, so the first batch and every fourth after it carry a DNS
        // query.
        if (++batch % 4 == 1)
            d.samples.push_back(makeSample(ProbeKind::dns, t, id, 30 * jitter(rng), fail(rng) != 0));
    }
    // One steady access point with fixed signal values, so the Wi-Fi side never points at a fault.
    for (Timestamp t = kStart; t < kStart + seconds; t += 8) {
        WifiSnapshot w;
        w.timestamp = t;
        w.bssid = QStringLiteral("aa:aa:aa:aa:aa:01");
        w.rssi = -55;
        w.noise = -92;
        w.txRateMbps = 780;
        w.interfaceUp = true;
        d.wifi.push_back(w);
    }
    return d;
}

void BM_LiveWindowAnalysis(benchmark::State& state)
{
    // What the view model runs after each batch over the last 600 s.
    const Data d = observe(600);
    const AttributionEngine engine;
    for (auto _ : state) {
        // Judged at the window's end, kStart + 600, as the view model judges it after the newest
        // batch.
        const FaultAttribution a = engine.attribute(d.samples, d.wifi, kStart + 600);
        benchmark::DoNotOptimize(AdviceEngine::advise(a, std::nullopt));
        benchmark::DoNotOptimize(VerdictEngine::assess(d.samples, kStart + 600));
    }
    state.counters["samples"] = static_cast<double>(d.samples.size());
}
BENCHMARK(BM_LiveWindowAnalysis)->Unit(benchmark::kMicrosecond);

void BM_Ipv6PathAfterBatch(benchmark::State& state)
{
    // The IPv6 path's judgement after each batch of a dual-stack home: both families over the
    // window, as the view model hands them over.
    Data d = observe(600);
    // The count is taken before appending, so only the IPv4 originals are copied: 570 samples
    // become 1140, each twice, once as IPv6.
    const std::size_t v4 = d.samples.size();
    for (std::size_t i = 0; i < v4; ++i) {
        NetworkSample s = d.samples[i];
        s.family = AddressFamily::ipv6;
        d.samples.push_back(std::move(s));
    }
    for (auto _ : state) {
        // Building the pointer list is inside the timed loop, so its cost is measured with the
        // judgement.
        Ipv6PathJudge::SampleRefs refs;
        refs.reserve(d.samples.size());
        for (const NetworkSample& s : d.samples)
            refs.push_back(&s);
        benchmark::DoNotOptimize(Ipv6PathJudge::judge(refs, kStart + 600));
    }
    state.counters["samples"] = static_cast<double>(d.samples.size());
}
BENCHMARK(BM_Ipv6PathAfterBatch)->Unit(benchmark::kMicrosecond);

void BM_NewestMinuteAttribution(benchmark::State& state)
{
    // The second question the view model asks after each batch: is the newest minute an outage?
    const Data d = observe(600);
    // Samples at or after offset 540: batches 121 to 134, of which 121, 125, 129 and 133 carry
    // DNS, 60 samples in all.
    std::vector<NetworkSample> minute;
    for (const NetworkSample& s : d.samples)
        if (s.timestamp >= kStart + 540)
            minute.push_back(s);
    const AttributionEngine engine;
    // No Wi-Fi snapshots: this question rests on the probes alone.
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.attribute(minute, {}, kStart + 600));
    state.counters["samples"] = static_cast<double>(minute.size());
}
BENCHMARK(BM_NewestMinuteAttribution)->Unit(benchmark::kMicrosecond);

void BM_QualityWindow(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0));
    const Data d = observe(seconds);
    MeasurementSession session;
    session.startedAt = kStart;
    // The window is chosen from the argument: 600 gives ten minutes, 3600 one hour, 86400
    // twenty-four hours.
    const QualityWindow window = seconds <= 600 ? QualityWindow::tenMinutes
                               : seconds <= 3600 ? QualityWindow::oneHour
                                                 : QualityWindow::twentyFourHours;
    for (auto _ : state)
        benchmark::DoNotOptimize(QualityEvaluator::evaluate(window, session, kStart + seconds, d.samples, d.wifi, {}, {},
                                                            std::nullopt));
    state.counters["samples"] = static_cast<double>(d.samples.size());
}
BENCHMARK(BM_QualityWindow)->Arg(600)->Arg(3600)->Arg(86400)->Unit(benchmark::kMillisecond);

void BM_AttributionOverADay(benchmark::State& state)
{
    // The dossier attributes a whole report period at once.
    const Data d = observe(86400);
    const AttributionEngine engine;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.attribute(d.samples, d.wifi, kStart + 86400));
}
BENCHMARK(BM_AttributionOverADay)->Unit(benchmark::kMillisecond);

void BM_LikelyCauses(benchmark::State& state)
{
    // 120 incidents, one every 600 s over 20 hours, the i-th lasting 30 + i seconds;
    // classifications cycle through the enum's values 0 to 6.
    std::vector<Incident> incidents;
    for (int i = 0; i < 120; ++i) {
        Incident inc;
        inc.startTimestamp = kStart + i * 600;
        inc.endTimestamp = inc.startTimestamp + 30 + i;
        inc.classification = static_cast<IncidentClassification>(i % 7);
        incidents.push_back(inc);
    }
    for (auto _ : state) {
        // Judged at the end of the day, 86400 s after kStart, after the last incident.
        benchmark::DoNotOptimize(IncidentClassifier::likelyCauses(incidents, kStart + 86400));
        benchmark::DoNotOptimize(IncidentClassifier::recommendation(incidents));
    }
}
BENCHMARK(BM_LikelyCauses)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
