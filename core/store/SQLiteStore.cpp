/*
 * Wraps a StoreDatabase in a blocking actor, so each public operation runs as one queued call on
 * the store's thread. requireDatabase turns a store built without a connection into an unavailable
 * StoreError for every call. The file's location comes from the environment override or the
 * per-user data folder. A cache warm-up runs apart from the actor, on its own thread and read-only
 * connection: it reads index pages ahead and then runs the warm-up statements, and its destructor
 * interrupts the connection and joins the thread. The retention pass runs as a loop of separate
 * calls, so queued writes run between its steps.
 */
#include "core/store/SQLiteStore.h"

#include "core/records/Logging.h"
#include "core/records/PrivateFiles.h"
#include "core/store/IndexPrefetch.h"
#include "core/store/StoreDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace pv {

std::size_t SQLiteStore::periodReadParts()
{
    const unsigned processors = std::thread::hardware_concurrency();
    // Examples: 4 processors give 3 parts, and 16 give 15, which is clamped to 8. With 1 or 2
    // processors, or 0 when hardware_concurrency cannot tell, the result is 2.
    return std::clamp<std::size_t>(processors > 1 ? processors - 1 : 2, 2, 8);
}

QString SQLiteStore::defaultLocation()
{
    // Any non-empty POLVARINE_DB takes precedence over the data folder. Only a bare "~" or a
    // leading "~/" is expanded, so "~user/x" stays literal. A relative result is then made
    // absolute against the current working directory.
    const QString override = qEnvironmentVariable("POLVARINE_DB");
    if (!override.isEmpty()) {
        QString path = override;
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        path = QFileInfo(path).absoluteFilePath();
        // A folder the user named: only the parts made here are made private.
        makePrivateFolder(QFileInfo(path).absolutePath(), false);
        return path;
    }
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty data folder would yield "/Polvarine" at the file system root, so the method throws
    // instead.
    if (dataFolder.isEmpty())
        throw std::runtime_error("No per-user data folder is available for the evidence database.");
    const QString folder = dataFolder + QStringLiteral("/Polvarine");
    makePrivateFolder(folder, true);
    return folder + QStringLiteral("/polvarine.sqlite3");
}

// defaultLocation runs only when no path is given, and if it throws, no store is constructed.
SQLiteStore::SQLiteStore(const std::optional<QString>& filePath)
    : SQLiteStore(Location::file(filePath ? *filePath : defaultLocation()))
{
}

SQLiteStore::SQLiteStore(const Location& location)
    : BlockingActor("pv-store"), database_(std::make_unique<store::StoreDatabase>(location)), location_(location)
{
}

SQLiteStore::SQLiteStore(Unavailable unavailable)
    : BlockingActor("pv-store"), unavailableReason_(std::move(unavailable.reason)), location_(Location::inMemory())
{
    qCCritical(log::storage(), "Evidence store unavailable: %s", qUtf8Printable(*unavailableReason_));
}

std::unique_ptr<SQLiteStore> SQLiteStore::unavailable(QString reason)
{
    return std::make_unique<SQLiteStore>(Unavailable{std::move(reason)});
}

// One warm-up's thread and its connection, which the store's end interrupts.
struct SQLiteStore::CacheWarmUp {
    // Guards db and stopping, which the warm-up thread and the destructor both touch from
    // different threads.
    std::mutex mutex;
    // Non-null only while run holds an open connection, so the destructor interrupts either a live
    // connection or none.
    sqlite3* db = nullptr;
    bool stopping = false;
    // Made ready by the thread's lambda after run returns, and handed to every warmFileCache
    // caller during this warm-up.
    std::shared_future<void> done;
    std::thread thread;

    // Setting stopping and interrupting under one lock leaves run two outcomes: it sees stopping
    // before it publishes its connection and closes that connection unused, or it has already
    // published it and gets interrupted. In both cases join then waits for run to return.
    ~CacheWarmUp()
    {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
            if (db)
                sqlite3_interrupt(db);
        }
        if (thread.joinable())
            thread.join();
    }

    // Passed to readIndexAhead as its stop check, so a stop also ends the page reads that no
    // SQLite statement is running for.
    bool stopped()
    {
        const std::lock_guard lock(mutex);
        return stopping;
    }

    // The pages of the sample rows of the newest day (every kind, both families), read in large
    // chunks by as many threads as read the history, while its first ranges load: a walk along the
    // rows would wait for each page in turn. The history opens on the day, which is read as points;
    // the week and the month read the hours folded beside the rows and, as points, only the hours
    // that two of their slices share: the month's folds are read ahead next, then the rest of the
    // week's rows (where the week's narrower slices share most hours).
    void prefetchMonthOfPoints(sqlite3* connection)
    {
        std::optional<double> newest;
        try {
            // A StoreError is logged and treated like an empty file, with no newest sample. The
            // page reads are skipped, but run still goes on to the warm-up statements.
            newest = store::sampleTimeBound(connection, store::sampleRanges(connection), true);
        } catch (const StoreError& e) {
            qCWarning(log::storage(), "Reading the database ahead failed: %s", qUtf8Printable(e.message()));
        }
        if (!newest)
            return;
        store::readIndexAhead(connection, store::pointsTreeName(), 2, *newest - kDayAhead, *newest - kDayAhead,
                              periodReadParts(), [this] { return stopped(); });
        store::readIndexAhead(connection, "sample_hours", 2, *newest - kMonthAhead, *newest - kDayAhead,
                              periodReadParts(), [this] { return stopped(); });
        store::readIndexAhead(connection, store::pointsTreeName(), 2, *newest - kWeekAhead, *newest - kDayAhead,
                              periodReadParts(), [this] { return stopped(); });
    }
    // The day's and the month's ranges and an hour more, for a clock a little ahead of the newest
    // sample.
    static constexpr double kMonthAhead = 30 * 86400 + 3600;
    // A week plus an hour is 608,400 s; likewise kDayAhead is 90,000 s and kMonthAhead 2,595,600
    // s.
    static constexpr double kWeekAhead = 7 * 86400 + 3600;
    static constexpr double kDayAhead = 86400 + 3600;

    void run(const QByteArray& path)
    {
        sqlite3* connection = nullptr;
        // SQLite can return a handle even when opening fails, so it is closed here in either case;
        // sqlite3_close_v2 also accepts a null handle.
        if (sqlite3_open_v2(path.constData(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            qCWarning(log::storage(), "Reading the database ahead failed: %s", sqlite3_errmsg(connection));
            sqlite3_close_v2(connection);
            return;
        }
        {
            const std::lock_guard lock(mutex);
            // A destructor that got here first found no db to interrupt, so the new connection
            // must be closed unused rather than published.
            if (stopping) {
                sqlite3_close_v2(connection);
                return;
            }
            db = connection;
        }
        // Lets reads wait for up to kBusyTimeoutMilliseconds on locks held by other connections
        // instead of failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(connection, store::kBusyTimeoutMilliseconds);
        prefetchMonthOfPoints(connection);
        for (const char* sql : store::fileCacheWarmUpStatements()) {
            const int rc = sqlite3_exec(connection, sql, nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) {
                // The statements run in order and stop at the first failure. An interrupt from the
                // destructor also stops them, but is not logged as a failure.
                if (rc != SQLITE_INTERRUPT)
                    qCWarning(log::storage(), "Reading the database ahead failed: %s", sqlite3_errmsg(connection));
                break;
            }
        }
        const std::lock_guard lock(mutex);
        // The handle is unpublished under the lock before it is closed, so the destructor can
        // never interrupt a closed connection.
        db = nullptr;
        sqlite3_close_v2(connection);
    }
};

SQLiteStore::~SQLiteStore()
{
    // Queued operations finish before the connection goes away.
    shutdownThread();
}

std::shared_future<void> SQLiteStore::warmFileCache()
{
    // A zero wait only polls. A warm-up still running is handed back as it is, while a finished
    // one is destroyed by reset (joining its ended thread) before a new one starts.
    if (warmUp_ && warmUp_->done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return warmUp_->done;
    warmUp_.reset();
    // An unavailable, in-memory or pathless store has no file to warm, so an already-ready future
    // is returned.
    if (!database_ || location_.isInMemory() || location_.path().isEmpty()) {
        std::promise<void> ready;
        ready.set_value();
        return ready.get_future().share();
    }
    auto warmUp = std::make_unique<CacheWarmUp>();
    auto finished = std::make_shared<std::promise<void>>();
    warmUp->done = finished->get_future().share();
    // The lambda holds a raw pointer to the state, which warmUp_ keeps alive; the state's
    // destructor joins this thread before the state goes away. The path is encoded for the file
    // system here, on the calling thread.
    warmUp->thread = std::thread([state = warmUp.get(), path = QFile::encodeName(location_.path()), finished] {
        rt::nameThisThread("pv-store-warm");
        state->run(path);
        // Set only after run has closed its connection, so a ready future means the warm-up's
        // reads are over.
        finished->set_value();
    });
    warmUp_ = std::move(warmUp);
    return warmUp_->done;
}

store::StoreDatabase& SQLiteStore::requireDatabase()
{
    // This runs inside each queued call, so the unavailable error reaches the awaiting caller as
    // that operation's failure.
    if (!database_)
        throw StoreError(StoreError::unavailable,
                         unavailableReason_.value_or(QStringLiteral("The evidence store is unavailable.")));
    return *database_;
}

// Runs fn(database) on the store's thread.
template <typename Fn> auto SQLiteStore::withDatabase(Fn fn)
{
    // The lambda is mutable so that an fn whose call operator is not const can still be invoked.
    return call([this, fn = std::move(fn)]() mutable { return fn(requireDatabase()); });
}

using store::StoreDatabase;

rt::awaitable<void> SQLiteStore::insertSamples(ProbeBatch batch)
{
    // Each argument is moved into the lambda, because the call runs later on the store's thread,
    // after this function has returned.
    return withDatabase([batch = std::move(batch)](StoreDatabase& db) { db.insertSamples(batch); });
}
rt::awaitable<void> SQLiteStore::insertWifiSnapshot(WifiSnapshot snapshot)
{
    return withDatabase([snapshot = std::move(snapshot)](StoreDatabase& db) { db.insertWifiSnapshot(snapshot); });
}
rt::awaitable<void> SQLiteStore::insertEvent(DiagnosticEvent event)
{
    return withDatabase([event = std::move(event)](StoreDatabase& db) { db.insertEvent(event); });
}
rt::awaitable<void> SQLiteStore::insertMarker(ManualMarker marker)
{
    return withDatabase([marker = std::move(marker)](StoreDatabase& db) { db.insertMarker(marker); });
}
rt::awaitable<void> SQLiteStore::upsertIncident(Incident incident)
{
    return withDatabase([incident = std::move(incident)](StoreDatabase& db) { db.upsertIncident(incident); });
}
rt::awaitable<void> SQLiteStore::insertLoadTest(LoadTestResult result)
{
    return withDatabase([result = std::move(result)](StoreDatabase& db) { db.insertLoadTest(result); });
}
rt::awaitable<void> SQLiteStore::saveBaseline(QualityBaseline baseline)
{
    return withDatabase([baseline = std::move(baseline)](StoreDatabase& db) { db.saveBaseline(baseline); });
}
rt::awaitable<void> SQLiteStore::deleteBaseline()
{
    return withDatabase([](StoreDatabase& db) { db.deleteBaseline(); });
}

rt::awaitable<std::optional<QualityBaseline>> SQLiteStore::loadBaseline()
{
    return withDatabase([](StoreDatabase& db) { return db.loadBaseline(); });
}
rt::awaitable<std::optional<Timestamp>> SQLiteStore::lastSessionBoundary()
{
    return withDatabase([](StoreDatabase& db) { return db.lastSessionBoundary(); });
}
rt::awaitable<std::optional<StoredLoadTest>> SQLiteStore::latestLoadTest()
{
    return withDatabase([](StoreDatabase& db) { return db.latestLoadTest(); });
}
rt::awaitable<std::optional<Timestamp>> SQLiteStore::earliestTimestamp()
{
    return withDatabase([](StoreDatabase& db) { return db.earliestTimestamp(); });
}
rt::awaitable<std::optional<Timestamp>> SQLiteStore::earliestMeasurement()
{
    return withDatabase([](StoreDatabase& db) { return db.earliestMeasurement(); });
}
rt::awaitable<std::optional<Timestamp>> SQLiteStore::rawSamplesRolledUpTo()
{
    return withDatabase([](StoreDatabase& db) { return db.rawSamplesRolledUpTo(); });
}
rt::awaitable<AddressFamily> SQLiteStore::analysedFamily(Timestamp from, Timestamp to, double bucketSeconds)
{
    // [=] captures the plain arguments by value, since they are read later on the store's thread.
    return withDatabase([=](StoreDatabase& db) { return db.analysedFamily(from, to, bucketSeconds); });
}
rt::awaitable<std::vector<SampleRollup>> SQLiteStore::rollups(double bucketSeconds, Timestamp from, Timestamp to)
{
    return withDatabase([=](StoreDatabase& db) { return db.rollups(bucketSeconds, from, to); });
}

rt::awaitable<std::vector<NetworkSample>> SQLiteStore::recentSamples(int limit)
{
    return withDatabase([=](StoreDatabase& db) { return db.recentSamples(limit); });
}
rt::awaitable<std::vector<WifiSnapshot>> SQLiteStore::recentWifiSnapshots(int limit)
{
    return withDatabase([=](StoreDatabase& db) { return db.recentWifiSnapshots(limit); });
}
rt::awaitable<std::vector<Incident>> SQLiteStore::recentIncidents(int limit)
{
    return withDatabase([=](StoreDatabase& db) { return db.recentIncidents(limit); });
}
rt::awaitable<std::vector<DiagnosticEvent>> SQLiteStore::recentEvents(int limit)
{
    return withDatabase([=](StoreDatabase& db) { return db.recentEvents(limit); });
}
rt::awaitable<std::vector<ManualMarker>> SQLiteStore::recentMarkers(int limit)
{
    return withDatabase([=](StoreDatabase& db) { return db.recentMarkers(limit); });
}

rt::awaitable<std::vector<NetworkSample>> SQLiteStore::samples(Timestamp from, Timestamp to,
                                                               std::optional<AddressFamily> family)
{
    return withDatabase([=](StoreDatabase& db) { return db.samples(from, to, family); });
}
rt::awaitable<SampleVisit> SQLiteStore::visitSamples(Timestamp from, Timestamp to, std::vector<ProbeKind> kinds,
                                                    std::vector<std::function<void(const SamplePoint&)>> visitors,
                                                    SampleHourVisit hours)
{
    // kinds, visitors and hours are moved in, and [=] then captures only from and to. The visitors
    // run on the read threads, one part each, not on the caller's thread.
    return withDatabase([=, kinds = std::move(kinds), visitors = std::move(visitors),
                         hours = std::move(hours)](StoreDatabase& db) {
        return db.visitSamples(from, to, kinds, visitors, hours);
    });
}
rt::awaitable<std::vector<WifiSnapshot>> SQLiteStore::wifiSnapshots(Timestamp from, Timestamp to)
{
    return withDatabase([=](StoreDatabase& db) { return db.wifiSnapshots(from, to); });
}
rt::awaitable<std::vector<Incident>> SQLiteStore::incidents(Timestamp from, Timestamp to)
{
    return withDatabase([=](StoreDatabase& db) { return db.incidents(from, to); });
}
rt::awaitable<std::vector<DiagnosticEvent>> SQLiteStore::events(Timestamp from, Timestamp to)
{
    return withDatabase([=](StoreDatabase& db) { return db.events(from, to); });
}
rt::awaitable<std::vector<ManualMarker>> SQLiteStore::markers(Timestamp from, Timestamp to)
{
    return withDatabase([=](StoreDatabase& db) { return db.markers(from, to); });
}

// Each step is a call of its own on the store's thread: writes queued meanwhile run between steps.
rt::awaitable<void> SQLiteStore::rollUpAndPrune(RetentionPolicy policy, Timestamp now)
{
    // The budget is read once, so a setPruneStepBudget call made during the pass does not change
    // this pass.
    const std::chrono::milliseconds budget = pruneStepBudget_;
    // Each step reports whether work remains. The loop body is empty because the awaited step does
    // the work, and each separate call lets writes queued meanwhile run before the next step.
    while (co_await withDatabase([=](StoreDatabase& db) { return db.rollUpAndPruneStep(policy, now, budget); })) {
    }
}

} // namespace pv
