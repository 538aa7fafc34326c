/*
 * Tests for the app's view model: the placeholder state of a fresh model, the version and location
 * status, how events are kept and saved, measurement sessions and window readiness, quality
 * refreshes that replace one another, and how the reference baseline is learned, kept, replaced
 * and cleared. The fixture builds each model on fake probe-side services, a file-backed SQLite
 * store in a fresh temp directory and a clock it controls. It can also swap in a scripted
 * evaluator that records every call. Async work runs on the Qt event loop, so tests wait with
 * pumpUntil or settle before reading results.
 */
#include "core/app/AppViewModel.h"
#include "core/records/FailureText.h"

#include "core/store/SQLiteStore.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/QuietServices.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pv;

namespace {

// The probe side answers without measuring: this part of the model never calls it.
using test::FakeNotifier;
using test::FakePath;
using test::FakeProbe;
using test::FakeTopology;
using test::FakeWifi;

// The location status changes only through change(). requestWhenInUseAuthorization does nothing,
// so nothing a test calls can move the status behind its back.
class FakeLocationManager : public LocationManager {
public:
    // Starts undetermined; VersionAndLocationStatus expects exactly this value right after
    // construction.
    int status = LocationPermissionService::notDetermined;
    int authorizationStatus() const override { return status; }
    void requestWhenInUseAuthorization() override {}
    void change(int s)
    {
        // Stored before notifying, so any read of authorizationStatus that the notification
        // prompts already sees the new value.
        status = s;
        notifyAuthorizationChanged();
    }
};

// Batches every 5 s over [from, to]: the stretch a baseline candidate may come from was measured.
void storeMeasuredStretch(SQLiteStore& store, Timestamp from, Timestamp to)
{
    // Inclusive of `to`, 5 s apart: from clockNow - 700 to clockNow + 30 gives 730 / 5 + 1 = 147
    // batches.
    for (Timestamp at = from; at <= to; at += 5) {
        NetworkSample s;
        s.id = QUuid::createUuid();
        s.batchID = QUuid::createUuid();
        s.timestamp = at;
        s.target = ProbeTarget(ProbeKind::http, QStringLiteral("HTTP"), QStringLiteral("captive.example"));
        s.success = true;
        s.latencyMilliseconds = 20;
        // Awaited per batch, so the whole stretch is in the store before the test builds its
        // model.
        test::await(store.insertSamples(ProbeBatch{s.batchID, at, {}, {s}}));
    }
}

// A rating whose numbers the test chooses: the ten-minute stretch scores `tenScore(reference)`.
QualityAssessment scripted(QualityWindow window, Timestamp reference, double score)
{
    // Both scores carry the chosen value, so a learned baseline's absoluteScore shows which call
    // produced it.
    QualityAssessment a;
    a.availability = QualityAvailability::ready;
    a.window = window;
    a.absoluteScore = score;
    a.score = score;
    // The window ends at the reference and reaches one window length back. A published
    // assessment's windowEndedAt therefore tells which refresh request it answers.
    a.windowStartedAt = reference - duration(window);
    a.windowEndedAt = reference;
    // A title no placeholder uses, so a test can tell a scripted publish from the collecting
    // placeholder.
    a.title = QStringLiteral("rated");
    return a;
}

// One fixture per test: its own temp directory and store, a clock it moves by hand, and an
// optional evaluator that logs every evaluation.
class AppViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = test::makeTempDir();
        store = std::make_shared<SQLiteStore>(SQLiteStore::Location::file(dir + "/polvarine.sqlite3"));
    }

    // withStore lets a test pass in a failing store. Otherwise the fixture's store serves both the
    // model and its export service.
    std::unique_ptr<AppViewModel> makeModel(std::shared_ptr<SQLiteStore> withStore = {})
    {
        auto manager = std::make_unique<FakeLocationManager>();
        // The raw pointer is taken before the manager is moved into the permission service, so the
        // test can still drive change() afterwards.
        location = manager.get();
        AppViewModel::Services services;
        services.store = withStore ? withStore : store;
        services.topology = std::make_shared<FakeTopology>();
        services.probeService = std::make_shared<FakeProbe>();
        services.wifiProvider = std::make_shared<FakeWifi>();
        services.exportService = makeExportService(services.store);
        services.pathMonitor = std::make_shared<FakePath>();
        services.locationPermissionService = std::make_shared<LocationPermissionService>(std::move(manager));
        AppViewModel::Environment env;
        // Settings, the autostart entry and notifications all stay inside the temp directory or
        // fakes.
        env.preferences = {std::make_shared<QSettings>(dir + "/settings.ini", QSettings::IniFormat),
                           std::make_shared<XdgAutostartLoginItem>(dir + "/autostart/polvarine.desktop"),
                           std::make_shared<FakeNotifier>()};
        env.updateFeed = QUrl("http://127.0.0.1:9/appcast.json"); // never fetched here
        // Captures this, not a copy of the time, so tests move the model's clock by changing
        // clockNow after the model exists.
        env.clock = [this] { return clockNow; };
        // Must be set before makeModel. When it is false, the model keeps its real evaluator.
        if (scriptedScores)
            env.evaluate = [this](QualityWindow w, const MeasurementSession&, Timestamp reference,
                                  const std::vector<NetworkSample>&, const std::vector<WifiSnapshot>&,
                                  const std::vector<Incident>&, const std::vector<DiagnosticEvent>&,
                                  const std::optional<QualityBaseline>& baseline) {
                // Each call is logged with its window, reference and baseline, so tests can check
                // which baseline a window was rated against.
                evaluations.push_back({w, reference, baseline});
                // The ten-minute window scores tenScore(reference) and every other window scores
                // 5.0. With the default tenScore of 8.0, a learned baseline has absoluteScore 8.0.
                return scripted(w, reference, w == QualityWindow::tenMinutes ? tenScore(reference) : 5.0);
            };
        return std::make_unique<AppViewModel>(std::move(services), StorageHealth::healthy(), std::move(env));
    }

    void settle(AppViewModel& vm)
    {
        // Waits for every queued refresh to finish, not just one, so later checks see the final
        // publish.
        ASSERT_TRUE(test::pumpUntil([&] { return !vm.isQualityRefreshRunning(); }));
        QCoreApplication::processEvents(); // the event saves that the publish started
    }

    int eventCount(const AppViewModel& vm, DiagnosticEventKind kind) const
    {
        // Counts only the events held in memory, not those in the store.
        return static_cast<int>(std::count_if(vm.events().begin(), vm.events().end(),
                                              [&](const DiagnosticEvent& e) { return e.kind == kind; }));
    }

    struct Evaluation {
        QualityWindow window;
        Timestamp reference;
        std::optional<QualityBaseline> baseline;
    };

    QString dir;
    std::shared_ptr<SQLiteStore> store;
    FakeLocationManager* location = nullptr;
    Timestamp clockNow = 1'700'000'000.0;
    bool scriptedScores = false;
    // Replaceable per test. Some tests capture a local score by reference to vary it between
    // refreshes.
    std::function<double(Timestamp)> tenScore = [](Timestamp) { return 8.0; };
    std::vector<Evaluation> evaluations;
};

} // namespace

TEST_F(AppViewModelTest, FreshModelPublishesThePlaceholdersAndHealthy)
{
    auto vm = makeModel();
    EXPECT_EQ(vm->liveStatus(), LiveStatus::healthy);
    EXPECT_EQ(vm->storageHealth(), StorageHealth::healthy());

    EXPECT_FALSE(vm->likelyCause().classification);
    EXPECT_EQ(vm->likelyCause().title, "Még gyűjtjük az adatot");
    EXPECT_EQ(vm->likelyCause().explanation, "A Polvarine most készíti az első méréseket.");
    EXPECT_EQ(vm->likelyCause().recommendation, "Hagyd futni az appot néhány percig.");

    EXPECT_EQ(vm->attribution().location, FaultLocation::insufficientEvidence);
    EXPECT_EQ(vm->attribution().severity, IncidentSeverity::info);
    EXPECT_EQ(vm->attribution().confidence, AttributionConfidence::low);
    EXPECT_EQ(vm->attribution().headline, "Még gyűjtjük a bizonyítékot.");
    EXPECT_EQ(vm->attribution().evidence, QStringList{"Az első mérések most indulnak."});
    EXPECT_TRUE(vm->attribution().caveats.isEmpty());
    EXPECT_FALSE(vm->attribution().isOutage || vm->attribution().isMeasurementArtefact);

    EXPECT_EQ(vm->advice().title, "Hagyd futni");
    ASSERT_EQ(vm->advice().steps.size(), 1u);
    EXPECT_EQ(vm->advice().steps[0].id, "collect.wait");
    EXPECT_EQ(vm->advice().steps[0].text, "Hagyd az appot futni néhány percig.");
    EXPECT_FALSE(vm->advice().pointless);

    // Before any assessment, the verdict equals a default-built one.
    EXPECT_EQ(vm->verdict(), ConnectionVerdict{});
    EXPECT_EQ(vm->verdict().confidence.sampleCount, 0);

    const QualityAssessment& q = vm->qualityAssessment();
    EXPECT_EQ(q.availability, QualityAvailability::collecting);
    EXPECT_EQ(q.window, QualityWindow::oneMinute);
    EXPECT_EQ(q.verdict, QualityVerdict::usableWithCallRisk);
    EXPECT_EQ(q.title, "Az első perc gyűjtése");
    EXPECT_EQ(q.summary, "Hagyd futni a mérést, amíg össze nem gyűlik az első egyperces ablak.");
    EXPECT_EQ(q.useCaseHint, "Amint elég adat van, a Polvarine értékeli a jelenlegi hálózatot.");
    EXPECT_EQ(q.comparisonSummary, "A referenciaablak még nincs meg.");
    EXPECT_EQ(q.weaknessSummary, "Még nincs elég adat.");
    EXPECT_EQ(q.sessionStartedAt, clockNow);
    EXPECT_EQ(q.windowStartedAt, clockNow);
    EXPECT_EQ(q.windowEndedAt, clockNow);
    // A single check that all six numeric fields start at zero.
    EXPECT_EQ(q.score + q.absoluteScore + q.percentage + q.elapsedSeconds + q.incidentCount + q.dropoutCount, 0);
    EXPECT_EQ(q.gateway.id, "gateway");
    EXPECT_EQ(q.gateway.title, "Router");
    EXPECT_EQ(q.publicIP.id, "public");
    EXPECT_EQ(q.publicIP.title, "Szolgáltató");
    EXPECT_EQ(q.dns.title, "DNS");
    EXPECT_EQ(q.http.title, "HTTP");
    EXPECT_EQ(q.wifi.id, "wifi");
    EXPECT_EQ(q.wifi.title, "Wi-Fi");
    EXPECT_FALSE(q.gateway.successRatio || q.wifi.averageRSSI);

    // One entry per quality window, nine in all. None is ready, because there is no session yet.
    EXPECT_EQ(vm->qualityWindowReadiness().size(), 9u);
    for (const auto& [window, ready] : vm->qualityWindowReadiness())
        EXPECT_FALSE(ready) << rawValue(window).toStdString();
    EXPECT_EQ(vm->selectedQualityWindow(), QualityWindow::oneMinute);
    EXPECT_FALSE(vm->qualityBaseline() || vm->activeMeasurementSession() || vm->lastProbeBatchTimestamp());
    EXPECT_TRUE(vm->recentBatches().empty() && vm->events().empty() && vm->incidents().empty());
    EXPECT_FALSE(vm->isMonitoring() || vm->isBuildingDossier());
    EXPECT_FALSE(vm->exportStatusMessage() || vm->availableUpdate() || vm->lastExportResult());
    EXPECT_TRUE(vm->markerNote().isEmpty());
    EXPECT_FALSE(vm->isQualityRefreshRunning());
}

TEST_F(AppViewModelTest, VersionAndLocationStatus)
{
    // With no version set, appVersion reports "0". The version is cleared again at the end so
    // later tests start from empty.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(AppViewModel::appVersion(), "0");
    auto vm = makeModel();
    EXPECT_EQ(vm->updateChecker().currentVersion(), "0");
    // The checker keeps the feed URL passed in the environment; it is never fetched.
    EXPECT_EQ(vm->updateChecker().feed(), QUrl("http://127.0.0.1:9/appcast.json"));
    QCoreApplication::setApplicationVersion("2.4.1");
    EXPECT_EQ(AppViewModel::appVersion(), "2.4.1");
    QCoreApplication::setApplicationVersion(QString());

    // The status at construction, then every change, delivered through the event loop.
    EXPECT_EQ(vm->locationAuthorizationStatus(), LocationPermissionService::notDetermined);
    // The spy is attached after construction yet still receives the current value. The replay is
    // therefore queued on the event loop, not emitted inside the constructor.
    QSignalSpy spy(vm.get(), &AppViewModel::locationAuthorizationStatusChanged);
    ASSERT_TRUE(test::pumpUntil([&] { return spy.count() >= 1; })); // the replay of the current value
    // Goes through the fake's notification, the same path a real permission change takes.
    location->change(LocationPermissionService::denied);
    ASSERT_TRUE(test::pumpUntil([&] { return vm->locationAuthorizationStatus() == LocationPermissionService::denied; }));
}

TEST_F(AppViewModelTest, EventsAreKeptInMemoryUpTo180AndAllSaved)
{
    auto vm = makeModel();
    QSignalSpy spy(vm.get(), &AppViewModel::eventsChanged);
    // 181 events with the clock moved one second each time, so every event has its own timestamp
    // and the oldest one ("event 0") is the one dropped.
    for (int i = 0; i < 181; ++i) {
        clockNow += 1;
        vm->recordEvent(DiagnosticEventKind::pathChanged, QStringLiteral("event %1").arg(i));
    }
    // Every record emits eventsChanged, including the one that pushes the oldest event out.
    EXPECT_EQ(spy.count(), 181);
    ASSERT_EQ(vm->events().size(), 180u);
    EXPECT_EQ(vm->events().front().details, "event 1");
    EXPECT_EQ(vm->events().back().details, "event 180");
    EXPECT_EQ(vm->events().back().timestamp, clockNow);
    // Saving is async, so the test pumps until all 181 events are stored. The limit of 500 is
    // above the count, so none is cut off.
    ASSERT_TRUE(test::pumpUntil([&] { return test::await(store->recentEvents(500)).size() == 181u; }));
    // recentEvents(1) gives the newest stored event, which must match the newest one in memory.
    const auto stored = test::await(store->recentEvents(1));
    EXPECT_EQ(stored.front(), vm->events().back());
}

TEST_F(AppViewModelTest, EventSaveFailureIsDropped)
{
    auto vm = makeModel(std::shared_ptr<SQLiteStore>(SQLiteStore::unavailable("disk gone")));
    vm->recordEvent(DiagnosticEventKind::sleep, "The Mac entered sleep.");
    // The predicate never holds; this only lets the failing save run for 50 ms before the checks.
    test::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(vm->events().size(), 1u);
    EXPECT_FALSE(vm->exportStatusMessage());
}

TEST_F(AppViewModelTest, SessionBeginsAndResets)
{
    auto vm = makeModel();
    const NodeFingerprint node{QString("Otthon"), QString("aa:bb:cc:dd:ee:ff"), 36, QString("5 GHz")};
    // The session starts 5000 s in the past with a Wi-Fi fingerprint that the reset later clears.
    vm->beginMeasurementSession(clockNow - 5000, node);
    ASSERT_TRUE(vm->activeMeasurementSession());
    EXPECT_EQ(vm->activeMeasurementSession()->startedAt, clockNow - 5000);
    EXPECT_EQ(vm->activeMeasurementSession()->nodeFingerprint, node);
    EXPECT_EQ(vm->activeMeasurementSession()->resetGeneration, 0);
    EXPECT_EQ(vm->qualityAssessment().availability, QualityAvailability::collecting);
    EXPECT_TRUE(vm->events().empty()); // a begin records nothing by itself

    vm->selectQualityWindow(QualityWindow::oneMinute); // not ready at the moment of the begin
    EXPECT_FALSE(vm->isQualityRefreshRunning());

    const QUuid first = vm->activeMeasurementSession()->id;
    // A reset makes a new session id, starts it at the clock's time, raises resetGeneration, drops
    // the fingerprint, keeps the selected window, records one event and starts a refresh.
    vm->resetQualitySession();
    ASSERT_TRUE(vm->activeMeasurementSession());
    EXPECT_NE(vm->activeMeasurementSession()->id, first);
    EXPECT_EQ(vm->activeMeasurementSession()->startedAt, clockNow);
    EXPECT_EQ(vm->activeMeasurementSession()->resetGeneration, 1);
    EXPECT_FALSE(vm->activeMeasurementSession()->nodeFingerprint);
    EXPECT_EQ(vm->selectedQualityWindow(), QualityWindow::oneMinute);
    ASSERT_EQ(vm->events().size(), 1u);
    EXPECT_EQ(vm->events()[0].kind, DiagnosticEventKind::qualitySessionReset);
    EXPECT_EQ(vm->events()[0].details, "Quality session reset manually on the current network.");
    EXPECT_TRUE(vm->isQualityRefreshRunning());
    // Settled before the second reset so the two refreshes do not overlap; the generation then
    // rises from 1 to 2.
    settle(*vm);
    vm->resetQualitySession();
    EXPECT_EQ(vm->activeMeasurementSession()->resetGeneration, 2);
    settle(*vm);
}

TEST_F(AppViewModelTest, WindowReadinessFollowsTheSessionAge)
{
    auto vm = makeModel();
    vm->updateQualityWindowReadiness(clockNow);
    EXPECT_FALSE(vm->isWindowReady(QualityWindow::oneMinute)); // no session: nothing is ready

    const Timestamp start = 1000;
    vm->beginMeasurementSession(start, std::nullopt);
    // At 59 s no window is ready; the one-minute window needs a full 60 s.
    vm->updateQualityWindowReadiness(start + 59);
    for (QualityWindow w : allQualityWindows())
        EXPECT_FALSE(vm->isWindowReady(w));
    vm->updateQualityWindowReadiness(start + 60);
    EXPECT_TRUE(vm->isWindowReady(QualityWindow::oneMinute));
    EXPECT_FALSE(vm->isWindowReady(QualityWindow::tenMinutes));
    // Each window becomes ready once the session is as old as the window, so at 600 s ten minutes
    // is ready but twenty is not.
    vm->updateQualityWindowReadiness(start + 600);
    EXPECT_TRUE(vm->isWindowReady(QualityWindow::tenMinutes));
    EXPECT_FALSE(vm->isWindowReady(QualityWindow::twentyMinutes));
    // A day-old session makes every window ready.
    vm->updateQualityWindowReadiness(start + 86400);
    for (QualityWindow w : allQualityWindows())
        EXPECT_TRUE(vm->isWindowReady(w));
    vm->updateQualityWindowReadiness(start - 10); // a clock moved back counts as 0 s
    EXPECT_FALSE(vm->isWindowReady(QualityWindow::oneMinute));

    // Selecting a window that is not ready changes nothing.
    vm->updateQualityWindowReadiness(start + 60);
    QSignalSpy selected(vm.get(), &AppViewModel::selectedQualityWindowChanged);
    vm->selectQualityWindow(QualityWindow::tenMinutes);
    EXPECT_EQ(vm->selectedQualityWindow(), QualityWindow::oneMinute);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_FALSE(vm->isQualityRefreshRunning());
}

TEST_F(AppViewModelTest, RefreshWithoutSessionBeginsOneAndShowsCollecting)
{
    auto vm = makeModel();
    // With no session, a refresh first begins one at the given time, then shows collecting until
    // the evaluation publishes.
    vm->refreshQualityAssessment(clockNow);
    ASSERT_TRUE(vm->activeMeasurementSession());
    EXPECT_EQ(vm->activeMeasurementSession()->startedAt, clockNow);
    EXPECT_EQ(vm->qualityAssessment().availability, QualityAvailability::collecting);
    settle(*vm);
    // The real evaluator over an empty window: published, nothing failed.
    EXPECT_EQ(vm->qualityAssessment().window, QualityWindow::oneMinute);
    EXPECT_FALSE(vm->exportStatusMessage());
    EXPECT_FALSE(vm->qualityBaseline());
}

TEST_F(AppViewModelTest, TwoQuickRefreshesPublishOnlyTheSecond)
{
    scriptedScores = true;
    auto vm = makeModel();
    vm->beginMeasurementSession(clockNow - 120, std::nullopt);
    QSignalSpy published(vm.get(), &AppViewModel::qualityAssessmentChanged);
    // The second request arrives before the first has finished.
    vm->refreshQualityAssessment(clockNow + 1);
    vm->refreshQualityAssessment(clockNow + 2);
    settle(*vm);
    // The selected window was ready, so only the tasks publish: one of them.
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(vm->qualityAssessment().windowEndedAt, clockNow + 2);
    EXPECT_EQ(vm->qualityAssessment().title, "rated");
}

TEST_F(AppViewModelTest, BaselineIsLearnedOnceAndReplacedOnlyByAClearlyBetterStretch)
{
    // The stored stretch covers the whole ten minutes before every reference used below.
    storeMeasuredStretch(*store, clockNow - 700, clockNow + 30);
    scriptedScores = true;
    double score = 8.0;
    tenScore = [&](Timestamp) { return score; };
    auto vm = makeModel();
    vm->beginMeasurementSession(clockNow - 599, std::nullopt);
    // Counting back from the reference, the session is only 599 s old, short of the 600 s a
    // ten-minute candidate needs.
    vm->refreshQualityAssessment(clockNow); // 599 s: too young for a candidate
    settle(*vm);
    EXPECT_FALSE(vm->qualityBaseline());
    EXPECT_FALSE(test::await(store->loadBaseline()));

    clockNow += 1; // 600 s
    vm->refreshQualityAssessment(clockNow);
    settle(*vm);
    ASSERT_TRUE(vm->qualityBaseline());
    EXPECT_EQ(vm->qualityBaseline()->absoluteScore, 8.0);
    EXPECT_EQ(vm->qualityBaseline()->savedAt, clockNow);
    EXPECT_EQ(vm->qualityBaseline()->sourceEnd, clockNow);
    // The baseline's source is exactly the ten-minute window ending at the refresh time: clockNow
    // - 600 to clockNow.
    EXPECT_EQ(vm->qualityBaseline()->sourceStart, clockNow - 600);
    EXPECT_EQ(test::await(store->loadBaseline()), vm->qualityBaseline());
    EXPECT_EQ(eventCount(*vm, DiagnosticEventKind::qualityBaselineUpdated), 1);
    EXPECT_EQ(vm->events().back().details,
              "Saved a new 10/10 reference baseline on the current network.")
        << "a session without a Wi-Fi reading";
    // The selected window was rated against the new baseline.
    ASSERT_TRUE(evaluations.back().baseline);
    EXPECT_EQ(evaluations.back().baseline->absoluteScore, 8.0);

    const Timestamp firstSave = clockNow;
    // 8.05 against a stored 8.0 does not replace it, and nothing is saved or recorded.
    score = 8.05;
    clockNow += 10;
    vm->refreshQualityAssessment(clockNow);
    settle(*vm);
    EXPECT_EQ(vm->qualityBaseline()->savedAt, firstSave);
    EXPECT_EQ(test::await(store->loadBaseline())->absoluteScore, 8.0);
    EXPECT_EQ(eventCount(*vm, DiagnosticEventKind::qualityBaselineUpdated), 1);

    // 8.06 against 8.0 does replace it: a new save time, a stored 8.06 and a second update event.
    score = 8.06;
    clockNow += 10;
    vm->refreshQualityAssessment(clockNow);
    settle(*vm);
    EXPECT_EQ(vm->qualityBaseline()->absoluteScore, 8.06);
    EXPECT_EQ(vm->qualityBaseline()->savedAt, clockNow);
    EXPECT_EQ(test::await(store->loadBaseline())->absoluteScore, 8.06);
    EXPECT_EQ(eventCount(*vm, DiagnosticEventKind::qualityBaselineUpdated), 2);
}

TEST_F(AppViewModelTest, AWindowThatWasNotMeasuredGivesNoBaselineCandidate)
{
    // 200 s of measured batches in a 600 s window is a third of it, below the half that
    // isMeasuredWindow asks for. Even a score of 10 is then not learned.
    storeMeasuredStretch(*store, clockNow - 200, clockNow); // a third of the ten minutes
    scriptedScores = true;
    tenScore = [](Timestamp) { return 10.0; };
    auto vm = makeModel();
    vm->beginMeasurementSession(clockNow - 3600, std::nullopt);
    vm->refreshQualityAssessment(clockNow);
    settle(*vm);
    EXPECT_FALSE(vm->qualityBaseline());
    EXPECT_FALSE(test::await(store->loadBaseline()));
}

TEST(BaselineWindowTest, OnlyBatchesThatCoverHalfTheWindowMakeItMeasured)
{
    // A sample every `step` seconds from `from` to `until`.
    const auto every = [](Timestamp step, Timestamp from, Timestamp until) {
        // Starts at `from` and steps up to and including `until`.
        std::vector<NetworkSample> out;
        for (Timestamp t = from; t <= until; t += step)
            out.emplace_back().timestamp = t;
        return out;
    };
    // Samples every 5 s from 0 to 300 span exactly half of 0 to 600, which counts as measured.
    // Widening the window to 601 tips it below half.
    const std::vector<NetworkSample> half = every(5, 0, 300);
    EXPECT_TRUE(BaselineKeeper::isMeasuredWindow(half, 0, 600));
    EXPECT_FALSE(BaselineKeeper::isMeasuredWindow(half, 0, 601));
    // Samples exist across the whole window, yet minute-long gaps are not counted as covered.
    EXPECT_FALSE(BaselineKeeper::isMeasuredWindow(every(60, 0, 600), 0, 600)) << "one batch a minute: gaps too long to count";
    EXPECT_FALSE(BaselineKeeper::isMeasuredWindow(every(1, 599, 599), 0, 600)) << "one sample";
    // A zero-length window is never measured, whatever samples there are.
    EXPECT_FALSE(BaselineKeeper::isMeasuredWindow(half, 600, 600)) << "an empty window";
}

TEST_F(AppViewModelTest, ABetterStoredBaselineIsNeverOverwritten)
{
    storeMeasuredStretch(*store, clockNow - 700, clockNow + 30);
    // Saved by an earlier run (or a refresh that was cancelled), not yet published here.
    QualityBaseline better;
    // An earlier save time than the fixture clock, as if saved by a previous run.
    better.savedAt = 1'600'000'000;
    better.absoluteScore = 9.0;
    better.assessment = scripted(QualityWindow::tenMinutes, better.savedAt, 9.0);
    test::await(store->saveBaseline(better));

    scriptedScores = true;
    // 8.5 is lower than the stored 9.0, so the candidate loses and the store keeps the 9.0.
    tenScore = [](Timestamp) { return 8.5; };
    auto vm = makeModel();
    vm->beginMeasurementSession(clockNow - 3600, std::nullopt);
    vm->refreshQualityAssessment(clockNow);
    settle(*vm);
    EXPECT_EQ(test::await(store->loadBaseline()), better);
    ASSERT_TRUE(vm->qualityBaseline());
    // The model adopts the stored baseline rather than leaving none, and the ten-minute rating
    // uses 9.0 as its reference.
    EXPECT_EQ(*vm->qualityBaseline(), better); // the stored one is the reference from now on
    ASSERT_TRUE(evaluations.back().baseline);
    EXPECT_EQ(evaluations.back().baseline->absoluteScore, 9.0);
}

TEST_F(AppViewModelTest, ACancelledRefreshSavesNoBaseline)
{
    storeMeasuredStretch(*store, clockNow - 700, clockNow + 30);
    scriptedScores = true;
    // The first request would learn a 9.5, the second only a 7.0.
    tenScore = [&](Timestamp reference) { return reference == clockNow + 1 ? 9.5 : 7.0; };
    auto vm = makeModel();
    vm->beginMeasurementSession(clockNow - 3600, std::nullopt);
    vm->refreshQualityAssessment(clockNow + 1);
    vm->refreshQualityAssessment(clockNow + 2);
    settle(*vm);
    const auto stored = test::await(store->loadBaseline());
    ASSERT_TRUE(stored);
    // Only the second request's 7.0 was stored, with a single update event: the first, superseded
    // request saved nothing, even though its 9.5 would have won.
    EXPECT_EQ(stored->absoluteScore, 7.0);
    EXPECT_EQ(vm->qualityBaseline(), stored);
    EXPECT_EQ(eventCount(*vm, DiagnosticEventKind::qualityBaselineUpdated), 1);
}

TEST_F(AppViewModelTest, ClearingTheBaselineDeletesItAndRefreshes)
{
    storeMeasuredStretch(*store, clockNow - 700, clockNow + 30);
    scriptedScores = true;
    auto vm = makeModel();
    vm->beginMeasurementSession(clockNow - 3600, std::nullopt);
    vm->refreshQualityAssessment(clockNow);
    settle(*vm);
    ASSERT_TRUE(vm->qualityBaseline());

    // Set before the clear, so the refresh the clear starts scores the stretch at 1.0.
    tenScore = [](Timestamp) { return 1.0; };
    vm->clearQualityBaseline();
    ASSERT_TRUE(test::pumpUntil([&] { return eventCount(*vm, DiagnosticEventKind::qualityBaselineCleared) == 1; }));
    EXPECT_EQ(vm->events().back().details, "Cleared the saved 10/10 reference baseline.");
    EXPECT_FALSE(vm->qualityBaseline());
    EXPECT_TRUE(vm->isQualityRefreshRunning());
    settle(*vm);
    // The refresh after the clear learns the current stretch afresh, however modest.
    ASSERT_TRUE(vm->qualityBaseline());
    // With nothing stored, any candidate wins, even 1.0.
    EXPECT_EQ(vm->qualityBaseline()->absoluteScore, 1.0);
}

TEST_F(AppViewModelTest, StoreFailuresBecomeStatusMessages)
{
    // The user reads the cause in Hungarian; the store's own text goes to the log.
    auto vm = makeModel(std::shared_ptr<SQLiteStore>(SQLiteStore::unavailable("attempt to write a readonly database")));
    const QString cause = failureSentence(FailureCause::readOnly);
    vm->refreshQualityAssessment(clockNow);
    settle(*vm);
    ASSERT_TRUE(vm->exportStatusMessage());
    EXPECT_EQ(vm->exportStatusMessage(), "A minőségi panel frissítése nem sikerült: " + cause);
    // The failed refresh publishes nothing, so the collecting placeholder stays.
    EXPECT_EQ(vm->qualityAssessment().availability, QualityAvailability::collecting); // the collecting one stays

    vm->clearQualityBaseline();
    // A failed clear gets its own message prefix and records no cleared event.
    ASSERT_TRUE(test::pumpUntil([&] {
        return vm->exportStatusMessage() == "A referenciaablak törlése nem sikerült: " + cause;
    }));
    EXPECT_EQ(eventCount(*vm, DiagnosticEventKind::qualityBaselineCleared), 0);
}

TEST_F(AppViewModelTest, DestroyingTheModelWithARefreshInFlightIsSafe)
{
    scriptedScores = true;
    auto vm = makeModel();
    vm->beginMeasurementSession(clockNow - 3600, std::nullopt);
    vm->refreshQualityAssessment(clockNow);
    // A refresh and a clear are both still in flight when the model is destroyed.
    vm->clearQualityBaseline();
    vm.reset();
    // Pumps 100 ms after destruction so the pending work runs with the model gone; the test only
    // needs this to end without a crash.
    test::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    SUCCEED();
}

TEST_F(AppViewModelTest, BaselineWritesNeverInterleave)
{
    // Drives the keeper directly on the fixture store, without a model.
    BaselineKeeper keeper(store);
    QualityBaseline candidate;
    candidate.savedAt = 5;
    candidate.absoluteScore = 6.0;
    int finished = 0;
    // A save (read, compare, write) and a delete requested at once: the delete must not slip in
    // between the save's read and its write, so the user's clear wins.
    asio::co_spawn(
        rt::QtExecutor(),
        [&]() -> rt::awaitable<void> {
            // The store is empty when the save runs, so the candidate wins and is written.
            const auto outcome = co_await keeper.saveIfBetter(candidate);
            EXPECT_TRUE(outcome.saved);
            ++finished;
        },
        asio::detached);
    asio::co_spawn(
        rt::QtExecutor(),
        [&]() -> rt::awaitable<void> {
            co_await keeper.remove();
            ++finished;
        },
        asio::detached);
    // The save was spawned first. The store being empty afterwards shows the delete ran after the
    // save's write, not between its read and write.
    ASSERT_TRUE(test::pumpUntil([&] { return finished == 2; }));
    EXPECT_FALSE(test::await(store->loadBaseline()));

    // With nothing stored, any score beats, even 0.1.
    EXPECT_TRUE(BaselineKeeper::beats(0.1, std::nullopt));
    QualityBaseline stored;
    stored.absoluteScore = 0.7;
    // Against a stored 0.7, 0.75 is not enough and 0.76 is.
    EXPECT_FALSE(BaselineKeeper::beats(0.75, stored));
    EXPECT_TRUE(BaselineKeeper::beats(0.76, stored));
}
