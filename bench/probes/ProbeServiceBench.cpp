// Process CPU time of one probe batch (three echo series, the check page, DNS every fourth batch)
// with real probes in the network lab. Run it through the lab:
//   tests/lab/run-in-lab.sh build/bench/probes/pv_bench_probe_service
// The "CPU" column is the CPU time of the whole process (every thread: the network loop, the HTTP
// worker, curl's resolver threads) per batch; the servers run in other processes and do not count.
// The argument is the route: 0 IPv4 only, 1 the lab's dual-stack route as the system reports it (the
// page named by the host that has both addresses). The per-thread counters come from the kernel's
// nanosecond run times, finer than the process's clock ticks: `probes_ms` is the network loop.

#include "core/probes/NativeProbeService.h"
#include "core/probes/NetworkTopology.h"

#include "tests/probes/DnsHttpLabSupport.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

pv::lab::LabEnv* gLab = nullptr;
pv::test::LabServers* gServers = nullptr;

double cpuMilliseconds(const timeval& tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; }

// Run time of the living threads in milliseconds, and how often each was switched in (every
// wake-up costs the kernel and the event loop a round), by thread name.
struct ThreadRun {
    double milliseconds = 0;
    double runs = 0;
};
std::map<std::string, ThreadRun> threadRuns()
{
    std::map<std::string, ThreadRun> byName;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm"), stat(task.path() / "schedstat");
        std::string name;
        double ns = 0, waited = 0, runs = 0;
        if (std::getline(comm, name) && (stat >> ns >> waited >> runs)) {
            byName[name].milliseconds += ns / 1e6;
            byName[name].runs += runs;
        }
    }
    return byName;
}

void BM_ProbeBatchInLab(benchmark::State& state)
{
    pv::rt::NetworkRuntime net;
    pv::MeasurementProfile profile = pv::MeasurementProfile::defaultProfile();
    profile.dnsProbeZone = QStringLiteral("bench.answer.lab.test");
    const bool dualStack = state.range(0) == 1;
    const QString page = dualStack ? QStringLiteral("http://%1:%2/hotspot-detect.html")
                                         .arg(gLab->checkHost)
                                         .arg(pv::test::kLabHTTPPort)
                                   : gServers->pageURL();
    pv::NativeProbeService service(net.executor(), profile, {page, {}});
    pv::test::runOn(net, service.start(gLab->clientIf));
    std::optional<pv::RouteSnapshot> route =
        pv::RouteSnapshot{pv::nowTimestamp(), gLab->clientIf, gLab->clientAddr, gLab->gateway};
    if (dualStack)
        route = pv::routeSnapshotOf(pv::NetworkTopologyService().readSnapshot());
    if (!route || route->hasIPv6() != dualStack) {
        state.SkipWithError("the lab's route is not the one asked for");
        return;
    }

    int failedSamples = 0;
    int samples = 0;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto threadsBefore = threadRuns();
    for (auto _ : state) {
        const auto batch = pv::test::runOn(net, service.collectBatch(*route));
        if (!batch) {
            state.SkipWithError("a batch did not finish");
            break;
        }
        for (const auto& s : batch->samples) {
            ++samples;
            failedSamples += s.success ? 0 : 1;
        }
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double batches = static_cast<double>(state.iterations());
    for (const auto& [name, run] : threadRuns()) {
        const auto was = threadsBefore.find(name);
        const ThreadRun before = was != threadsBefore.end() ? was->second : ThreadRun{};
        const double spent = run.milliseconds - before.milliseconds;
        if (name.rfind("pv-", 0) == 0 && spent > 0) {
            state.counters[name.substr(3) + "_ms"] = spent / batches;
            state.counters[name.substr(3) + "_runs"] = (run.runs - before.runs) / batches;
        }
    }
    state.counters["user_ms_per_batch"] = (cpuMilliseconds(after.ru_utime) - cpuMilliseconds(before.ru_utime)) / batches;
    state.counters["sys_ms_per_batch"] = (cpuMilliseconds(after.ru_stime) - cpuMilliseconds(before.ru_stime)) / batches;
    state.counters["samples"] = samples;
    state.counters["failed_samples"] = failedSamples;
    pv::test::runOn(net, service.stop());
}
BENCHMARK(BM_ProbeBatchInLab)->Arg(0)->Arg(1)->Iterations(100)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    auto lab = pv::lab::LabEnv::current();
    if (!lab) {
        std::fprintf(stderr, "not inside the network lab: run through tests/lab/run-in-lab.sh\n");
        return 77;
    }
    pv::test::LabServers servers(*lab);
    if (!servers.ready()) {
        std::fprintf(stderr, "the lab servers did not start\n");
        return 1;
    }
    gLab = &*lab;
    gServers = &servers;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
