#pragma once
// The monitoring tests' fixture: a view model over scripted probe, topology and Wi-Fi fakes, an
// injected clock and a real store on a temp file; and the batch shapers they share.

#include "core/app/AppViewModel.h"
#include "core/store/SQLiteStore.h"
#include "tests/app/AppFakes.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

namespace pv::test {

inline constexpr Timestamp kStart = 1'700'000'000.0;

// Batch shapers: the samples of the given kinds get no answer, lose a share of their echoes, or
// answer that much later.
using Shape = std::function<ProbeBatch(ProbeBatch)>;
inline bool among(const std::vector<ProbeKind>& kinds, ProbeKind kind)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}
inline Shape unanswered(std::vector<ProbeKind> kinds)
{
    return [kinds](ProbeBatch b) {
        for (NetworkSample& s : b.samples)
            if (among(kinds, s.target.kind)) {
                s.success = false;
                s.latencyMilliseconds.reset();
                s.packetLoss = 1.0;
                s.timeoutCount = 3;
            }
        return b;
    };
}
inline Shape losing(std::vector<ProbeKind> kinds, double loss = 1.0 / 3)
{
    return [kinds, loss](ProbeBatch b) {
        for (NetworkSample& s : b.samples)
            if (among(kinds, s.target.kind)) {
                s.packetLoss = loss;
                s.timeoutCount = 1;
            }
        return b;
    };
}
// A batch in which everything answered at once.
inline ProbeBatch clean(const RouteSnapshot& route, Timestamp at) { return healthyBatch(route, at); }

class MonitoringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempDir();
        dbPath = dir + "/polvarine.sqlite3";
        store = std::make_shared<SQLiteStore>(SQLiteStore::Location::file(dbPath));
        runtime = std::make_shared<rt::NetworkRuntime>();
        topology = std::make_shared<ScriptedTopology>();
        probe = std::make_shared<ScriptedProbe>(runtime->executor());
        wifi = std::make_shared<ScriptedWifi>();
        path = std::make_shared<ScriptedPath>();
        sleepWake = std::make_shared<ScriptedSleepWake>();
        notifier = std::make_shared<CountingNotifier>();
        exporter = std::make_shared<ScriptedExport>();
        dossier = std::make_shared<ScriptedDossier>(runtime->executor());
    }

    void TearDown() override { closeModel(); }

    // As the program ends: monitoring stops, every loop and fake call ends while their timers' loop
    // still runs, the model goes.
    void closeModel()
    {
        if (!vm)
            return;
        probe->hang = false;
        vm->stopMonitoring();
        pumpUntil([] { return false; }, std::chrono::milliseconds(30));
        vm.reset();
        pumpUntil([] { return false; }, std::chrono::milliseconds(10));
    }

    AppViewModel& model()
    {
        auto manager = std::make_unique<FixedLocationManager>();
        AppViewModel::Services services;
        services.runtime = runtime;
        services.store = store;
        services.topology = topology;
        services.probeService = probe;
        services.wifiProvider = wifi;
        services.exportService = exporter;
        services.pathMonitor = path;
        services.locationPermissionService = std::make_shared<LocationPermissionService>(std::move(manager));
        AppViewModel::Environment env;
        env.preferences = {std::make_shared<QSettings>(dir + "/settings.ini", QSettings::IniFormat),
                           std::make_shared<XdgAutostartLoginItem>(dir + "/autostart/polvarine.desktop"), notifier};
        env.updateFeed = updateFeed;
        env.confirmationDuration = confirmationDuration;
        env.folderOpener = folderOpener;
        env.clock = [this] { return clockNow; };
        env.monotonicClock = [this] { return clockNow + monotonicShift; };
        env.icmpRefused = [this] { return icmpRefused; };
        env.sleepWake = sleepWake;
        env.dossierService = dossier;
        env.desktopFolder = dir + "/Desktop";
        vm = std::make_unique<AppViewModel>(std::move(services), StorageHealth::healthy(), std::move(env));
        return *vm;
    }

    void routeVia(const QString& interfaceName, const QString& local = "10.0.0.2", const QString& gateway = "10.0.0.1")
    {
        topology->route(interfaceName, local, gateway, clockNow);
    }

    // Monitoring whose first batch never comes back.
    void startStalled()
    {
        routeVia("en0");
        probe->hang = true;
        vm->startMonitoring();
        ASSERT_TRUE(pumpUntil([&] { return probe->calls.contains("collect"); }));
    }

    // Lets queued posts, event saves and quality refreshes finish.
    void settle()
    {
        ASSERT_TRUE(pumpUntil([&] { return !vm->isQualityRefreshRunning(); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    std::vector<QString> eventTexts(DiagnosticEventKind kind) const
    {
        std::vector<QString> out;
        for (const DiagnosticEvent& e : vm->events())
            if (e.kind == kind)
                out.push_back(e.details);
        return out;
    }

    // One probe cycle every 5 s over [from, to), each batch made by `make` at its time.
    void cycles(Timestamp from, Timestamp to, std::function<ProbeBatch(const RouteSnapshot&, Timestamp)> make)
    {
        for (Timestamp at = from; at < to; at += 5) {
            clockNow = at;
            routeVia(cycleInterface);
            probe->makeBatch = [&make](const RouteSnapshot& r) { return make(r, r.timestamp); };
            runToEnd(vm->runProbeCycle());
        }
        probe->makeBatch = nullptr;
    }

    // Runs statements on the store's file behind its back.
    void onFile(const QString& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dbPath.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // One figure of the stored rows.
    double storedFigure(const QString& sql)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(dbPath.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK);
        double value = -1;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_double(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return value;
    }
    int storedSampleRows(const char* where = "1")
    {
        return static_cast<int>(storedFigure(QStringLiteral("SELECT COUNT(*) FROM network_samples WHERE ") + where));
    }

    // A Wi-Fi reading of wlan0 at `at`, the clock set to it; without a signal the radio is not associated.
    void radioReads(Timestamp at, std::optional<int> rssi, bool up = true, const char* bssid = "aa:aa:aa:aa:aa:01")
    {
        WifiSnapshot w;
        w.id = QUuid::createUuid();
        w.timestamp = clockNow = at;
        w.interfaceName = "wlan0";
        w.interfaceUp = up;
        if (rssi) {
            w.ssid = "Home";
            w.bssid = bssid;
            w.rssi = rssi;
        }
        wifi->next = w;
        runToEnd(vm->captureWifiSnapshot(AppViewModel::periodicWifiReason));
    }

    std::vector<Incident> storedIncidents(SQLiteStore* from = nullptr)
    {
        return await((from ? from : store.get())->recentIncidents(500));
    }

    // A trigger added behind the store's back makes one kind of write fail with this message.
    void failWrites(const char* table, const char* operation = "INSERT")
    {
        onFile(QStringLiteral("CREATE TRIGGER fail_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, 'disk is on fire'); END;")
                   .arg(QString::fromLatin1(table), QString::fromLatin1(operation)));
    }

    static FaultAttribution fault(FaultLocation where, bool outage = false,
                                  AttributionConfidence confidence = AttributionConfidence::moderate)
    {
        return FaultAttribution(where, outage ? IncidentSeverity::critical : IncidentSeverity::warning, confidence,
                                QStringLiteral("Headline."), QStringList{"One.", "Two."}, {}, outage, false);
    }
    static FaultAttribution healthy()
    {
        return FaultAttribution(FaultLocation::none, IncidentSeverity::info, AttributionConfidence::high,
                                QStringLiteral("Fine."), {}, {}, false, false);
    }

    QString dir;
    QString dbPath;
    QString cycleInterface = "en0"; // the interface cycles() routes over
    Timestamp clockNow = kStart;
    QUrl updateFeed = QUrl("http://127.0.0.1:9/appcast.json"); // refused at once
    double monotonicShift = 0; // how far the wall clock was stepped away from the monotonic one
    bool icmpRefused = false;
    std::shared_ptr<SQLiteStore> store;
    std::shared_ptr<rt::NetworkRuntime> runtime;
    std::shared_ptr<ScriptedTopology> topology;
    std::shared_ptr<ScriptedProbe> probe;
    std::shared_ptr<ScriptedWifi> wifi;
    std::shared_ptr<ScriptedPath> path;
    std::shared_ptr<ScriptedSleepWake> sleepWake;
    std::shared_ptr<CountingNotifier> notifier;
    std::shared_ptr<ScriptedExport> exporter;
    std::chrono::milliseconds confirmationDuration{12'000};
    QStringList folderOpener;
    std::shared_ptr<ScriptedDossier> dossier;
    std::unique_ptr<AppViewModel> vm;
};

} // namespace pv::test
