// Measuring cut short: a batch in flight when monitoring stops (by hand, for the load test, at the
// program's end), when the computer sleeps or when the probe is re-pinned is no evidence and is
// neither stored nor analysed; and no incident of no length reaches the store, also not from an
// incident a previous run left open.

#include "tests/app/MonitoringFixture.h"

using namespace pv;
using namespace pv::test;

namespace {

// The provider and the web answer nothing; the provider loses one echo of three.
ProbeBatch outage(const RouteSnapshot& r, Timestamp at) { return unanswered({ProbeKind::publicIP, ProbeKind::http})(clean(r, at)); }
ProbeBatch echoLost(const RouteSnapshot& r, Timestamp at) { return losing({ProbeKind::publicIP})(clean(r, at)); }

struct MeasurementCutTest : MonitoringTest {
    void routeAt(Timestamp at)
    {
        clockNow = at;
        routeVia("en0");
    }
};

void expectNoIncidentWithoutLength(const std::vector<Incident>& incidents)
{
    for (const Incident& i : incidents) {
        if (i.endTimestamp) {
            EXPECT_GT(*i.endTimestamp, i.startTimestamp) << "an incident of no length";
        }
    }
}

} // namespace

// A provider outage of two minutes has ended; 3 min 51 s after its start measuring is cut in the
// middle of a batch whose echoes the cut left unanswered.
TEST_F(MeasurementCutTest, ABatchCutShortIsNeitherStoredNorAnalysedWhateverCutIt)
{
    struct Path {
        const char* name;
        std::function<void()> cut;
        bool reportedByTheProbe = false; // the probe service itself says the batch was cut
    };
    const std::vector<Path> paths{
        {"stop", [this] { vm->stopMonitoring(); }},
        {"load test", [this] { vm->suspendForLoadTest(); }},
        {"sleep",
         [this] {
             sleepWake->sleep();
             ASSERT_TRUE(pumpUntil([&] { return sleepWake->recorded == 1; }));
         }},
        {"quit", [this] { vm->stopMonitoring(); }},
        {"probe re-pinned", [] {}, true},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        SetUp();
        AppViewModel& m = model();
        cycles(kStart, kStart + 120, outage);
        cycles(kStart + 120, kStart + 231, clean);
        settle();
        ASSERT_EQ(m.incidents().size(), 1u);
        ASSERT_FALSE(m.incidents()[0].isOpen()) << "the outage has ended";
        const std::vector<Incident> incidentsBefore = m.incidents();
        const std::size_t batchesBefore = m.recentBatches().size();
        const int samplesBefore = storedSampleRows();
        const FaultAttribution attributionBefore = m.attribution();
        const LiveStatus statusBefore = m.liveStatus();
        const std::optional<Timestamp> newestBefore = m.lastProbeBatchTimestamp();

        // The next batch waits for its echoes when the cut comes; a later one never returns.
        routeAt(kStart + 231);
        probe->hang = true;
        const bool reported = path.reportedByTheProbe;
        probe->makeBatch = [reported](const RouteSnapshot& r) {
            ProbeBatch b = echoLost(r, r.timestamp);
            b.cutShort = reported;
            return b;
        };
        const auto asked = probe->calls.count("collect");
        const int collected = probe->collected;
        probe->releasedCalls = static_cast<int>(asked);
        m.startMonitoring();
        ASSERT_TRUE(pumpUntil([&] { return probe->calls.count("collect") == asked + 1; }));
        path.cut();
        probe->releasedCalls = static_cast<int>(asked + 1);
        ASSERT_TRUE(pumpUntil([&] { return probe->collected == collected + 1; }));
        settle();

        EXPECT_EQ(m.recentBatches().size(), batchesBefore);
        EXPECT_EQ(m.lastProbeBatchTimestamp(), newestBefore);
        EXPECT_EQ(storedSampleRows(), samplesBefore);
        EXPECT_EQ(m.incidents(), incidentsBefore);
        EXPECT_EQ(m.attribution(), attributionBefore);
        EXPECT_EQ(m.liveStatus(), statusBefore);
        if (std::string(path.name) == "quit") {
            // The next start finds the journal as the last whole batch left it.
            closeModel();
            routeAt(kStart + 900);
            runToEnd(model().bootstrap());
            settle();
            EXPECT_EQ(vm->incidents(), incidentsBefore);
        }
        const std::vector<Incident> stored = storedIncidents();
        EXPECT_EQ(stored.size(), 1u);
        expectNoIncidentWithoutLength(stored);
        closeModel();
    }
}

// A fault that one batch alone showed, while the window still holds an outage that has ended, is
// no incident of no length.
TEST_F(MeasurementCutTest, AFaultOfASingleBatchLeavesNoIncidentWithoutLength)
{
    for (double blip : {231.0, 300.0}) {
        SCOPED_TRACE(blip);
        SetUp();
        AppViewModel& m = model();
        cycles(kStart, kStart + 120, outage);
        cycles(kStart + 120, kStart + blip, clean);
        cycles(kStart + blip, kStart + blip + 5, echoLost);
        cycles(kStart + blip + 5, kStart + blip + 180, clean);
        settle();
        expectNoIncidentWithoutLength(m.incidents());
        expectNoIncidentWithoutLength(storedIncidents());
        closeModel();
    }
}

// The previous run left an incident open; the next start, long after, ends it with that run's last
// evidence, and withdraws one that only a single instant showed.
TEST_F(MeasurementCutTest, AnIncidentLeftOpenEndsWithThePreviousRunsLastEvidence)
{
    struct Case {
        const char* name;
        IncidentClassification classification;
        double shownFor;      // seconds of failing batches from the incident's start (-1: none)
        double recordedUntil; // the previous run's last event, after the start
        double restartAfter;  // the next start, after the last record
        std::optional<double> end; // after the start; none: withdrawn
        bool stillOpen = false;
    };
    const Timestamp t = kStart + 600;
    const std::vector<Case> cases{
        {"opened by the last batch before a quit", IncidentClassification::unknown, 0, 1, 3600, std::nullopt},
        {"a crash while the provider failed", IncidentClassification::internetUpstreamIssue, 30, 30, 3600, 30.0},
        {"no route until the quit", IncidentClassification::offline, -1, 40, 3600, 40.0},
        {"back within a minute, the fault still there", IncidentClassification::internetUpstreamIssue, 300, 300, 20,
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const RouteSnapshot route{t, "en0", "10.0.0.2", "10.0.0.1"};
        for (Timestamp at = t - 300; at < t; at += 5)
            runToEnd(store->insertSamples(healthyBatch(route, at)));
        const bool local = c.classification == IncidentClassification::unknown;
        for (double s = 0; s <= c.shownFor; s += 5)
            runToEnd(store->insertSamples(local ? unanswered({ProbeKind::gateway})(clean(route, t + s)) : outage(route, t + s)));
        Incident open;
        open.id = QUuid::createUuid();
        open.startTimestamp = t;
        open.classification = c.classification;
        open.severity = IncidentSeverity::critical;
        open.confidence = 0.9;
        open.evidenceSummary = "Left open.";
        runToEnd(store->upsertIncident(open));
        runToEnd(store->insertEvent(DiagnosticEvent{QUuid::createUuid(), t + c.recordedUntil,
                                               DiagnosticEventKind::monitoringStopped,
                                               "Continuous monitoring stopped."}));

        routeAt(t + c.recordedUntil + c.restartAfter);
        probe->hang = true; // the new run's first batch is not needed here
        runToEnd(model().bootstrap());
        settle();
        const std::vector<Incident> stored = storedIncidents();
        expectNoIncidentWithoutLength(stored);
        const auto found = std::find_if(stored.begin(), stored.end(), [&](const Incident& i) { return i.id == open.id; });
        if (c.stillOpen) {
            ASSERT_NE(found, stored.end());
            EXPECT_TRUE(found->isOpen());
        } else if (!c.end) {
            EXPECT_EQ(found, stored.end());
            EXPECT_TRUE(vm->incidents().empty());
        } else {
            ASSERT_NE(found, stored.end());
            EXPECT_EQ(found->endTimestamp, std::optional<Timestamp>(t + *c.end));
        }
        closeModel();
    }
}
