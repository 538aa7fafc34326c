/*
 * Builds and caches SQLite databases holding a simulated month of network monitoring for
 * benchmarks, and hands out scratch copies of them. Each public accessor builds its file on first
 * call through a function-local static, and buildOnce skips the build when a file for the current
 * generator version already exists in the cache folder. generateMonth writes batches from
 * makeBatch, Wi-Fi readings, incidents and events in time order, committing around each retention
 * pass. freshCopyOf copies a cached file so a benchmark can change it, and records the copy so it
 * is deleted at normal exit.
 */
#include "bench/support/BenchDatabase.h"

#include "core/records/RecordId.h"
#include "core/store/SQLiteStore.h"
#include "core/store/StoreDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace pv::bench {

namespace {

// Raised whenever the generated content changes, so that stale caches are rebuilt.
constexpr int kGeneratorVersion = 14;
// Seconds of batch time between two retention passes of the program.
constexpr double kCleanupInterval = 900;

enum class IdStyle { timeOrdered, random };

// Time-ordered ids come from recordIdAt with the time rounded to whole milliseconds, so t =
// 12.3456 gives 12346; random ids ignore t.
QUuid idFor(IdStyle style, double t)
{
    return style == IdStyle::timeOrdered ? recordIdAt(static_cast<std::int64_t>(std::llround(t * 1000)))
                                         : QUuid::createUuid();
}

void check(sqlite3* db, int rc, const char* what)
{
    // SQLITE_DONE and SQLITE_ROW count as success so the same check fits step results; any other
    // code prints the message and aborts, so a failed build is never renamed into the cache.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::abort();
    }
}

// The SQL text doubles as the label, so a failure prints the failing statement.
void exec(sqlite3* db, const char* sql) { check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql); }

// Text ids are upper case without braces; the Wi-Fi table gets the 16-byte RFC 4122 form as a blob
// instead.
QByteArray idText(const QUuid& u) { return u.toByteArray(QUuid::WithoutBraces).toUpper(); }

QString cacheFolder()
{
    const QString configured = qEnvironmentVariable("POLVARINE_BENCH_CACHE");
    // POLVARINE_BENCH_CACHE overrides the default folder; mkpath creates it, and its result is not
    // checked.
    const QString folder = configured.isEmpty() ? QStringLiteral("/tmp/polvarine-bench") : configured;
    QDir().mkpath(folder);
    return folder;
}

ProbeBatch makeBatch(std::mt19937& rng, std::int64_t n, double t, IdStyle style, bool dualStack = false)
{
    // Index 0 (the router) gets a fifth of the drawn latency, the first three get a packet-loss
    // value, and the fifth target, DNS, is probed only when count is 5.
    static const ProbeTarget targets[] = {
        ProbeTarget(ProbeKind::gateway, QStringLiteral("Router"), QStringLiteral("192.168.1.1")),
        ProbeTarget(ProbeKind::publicIP, QStringLiteral("Cloudflare"), QStringLiteral("1.1.1.1")),
        ProbeTarget(ProbeKind::publicIP, QStringLiteral("Google"), QStringLiteral("8.8.8.8")),
        ProbeTarget(ProbeKind::http, QStringLiteral("Captive portal"), QStringLiteral("captive.example")),
        ProbeTarget(ProbeKind::dns, QStringLiteral("DNS"), QStringLiteral("polvarine.invalid")),
    };
    // With mu 3 and sigma 0.5 the median latency is e^3, about 20 ms.
    std::lognormal_distribution<double> latency(3.0, 0.5);
    std::uniform_real_distribution<double> unit(0, 1);
    ProbeBatch b;
    b.id = idFor(style, t);
    b.timestamp = t;
    b.route = {t, QStringLiteral("wlan0"), QStringLiteral("192.168.1.23"), QStringLiteral("192.168.1.1")};
    // n % 4 == 1 picks batches 1, 5, 9 and so on, so one batch in four has 5 samples and the
    // average is 4.25.
    const int count = n % 4 == 1 ? 5 : 4; // DNS on every fourth batch
    for (int i = 0; i < count; ++i) {
        NetworkSample s;
        // Samples sit 50 ms apart, so their millisecond-rounded time-ordered ids differ from each
        // other.
        s.timestamp = t + 0.05 * i;
        s.id = idFor(style, s.timestamp);
        s.batchID = b.id;
        s.target = targets[i];
        s.route = b.route;
        // Each probe fails with probability 0.01; a failure has no latency, three timeouts and,
        // for the first three targets, a loss of 1.0.
        s.success = unit(rng) > 0.01;
        s.latencyMilliseconds = s.success ? std::optional<double>(latency(rng) * (i == 0 ? 0.2 : 1)) : std::nullopt;
        s.timeoutCount = s.success ? 0 : 3;
        if (i < 3)
            s.packetLoss = s.success ? 0.0 : 1.0;
        if (!s.success)
            s.errorDescription = QStringLiteral("Request timed out.");
        b.samples.push_back(std::move(s));
    }
    // A dual-stack home measures the router, both public hosts and the page over IPv6 beside them.
    static const ProbeTarget targets6[] = {
        ProbeTarget(ProbeKind::gateway, QStringLiteral("Router"), QStringLiteral("fe80::1")),
        ProbeTarget(ProbeKind::publicIP, QStringLiteral("Cloudflare"), QStringLiteral("2606:4700:4700::1111")),
        ProbeTarget(ProbeKind::publicIP, QStringLiteral("Google"), QStringLiteral("2001:4860:4860::8888")),
        ProbeTarget(ProbeKind::http, QStringLiteral("Captive portal"), QStringLiteral("captive.example")),
    };
    for (int i = 0; dualStack && i < 4; ++i) {
        NetworkSample s;
        // The extra 10 ms keeps each IPv6 sample's millisecond time apart from its IPv4
        // counterpart's.
        s.timestamp = t + 0.05 * i + 0.01;
        s.id = idFor(style, s.timestamp);
        s.batchID = b.id;
        s.target = targets6[i];
        s.route = {t, QStringLiteral("wlan0"), QStringLiteral("2001:db8:1::23"), QStringLiteral("fe80::1")};
        s.family = AddressFamily::ipv6;
        s.success = unit(rng) > 0.01;
        s.latencyMilliseconds = s.success ? std::optional<double>(latency(rng) * (i == 0 ? 0.2 : 1)) : std::nullopt;
        s.timeoutCount = s.success ? 0 : 3;
        if (i < 3)
            s.packetLoss = s.success ? 0.0 : 1.0;
        if (!s.success)
            s.errorDescription = QStringLiteral("Request timed out.");
        b.samples.push_back(std::move(s));
    }
    return b;
}

// Writes the month the way the program does, in time order with the store's own row layout: samples
// and Wi-Fi readings, an incident every few hours and the events of a month (daily starts and stops,
// sleeps and wakes, path changes), and the store's own retention pass under the policy every 900 s of
// batch time (the cleanup interval) and once more at the month's end. Nothing is VACUUMed: the roll-ups
// lie interleaved between the minute buckets and the freed pages as the program leaves them.
void generateMonth(const QString& path, IdStyle style, const RetentionPolicy& policy, bool dualStack = false)
{
    { SQLiteStore schema(SQLiteStore::Location::file(path)); }
    // A second connection runs the store's own retention code; it is only called between COMMIT
    // and BEGIN on the raw connection, when no write transaction is open there.
    store::StoreDatabase retention(StoreLocation::file(path));
    sqlite3* db = nullptr;
    check(db, sqlite3_open(path.toUtf8().constData(), &db), "open");
    // A negative cache_size is in KiB, so -524288 asks for 512 MiB of page cache.
    exec(db, "PRAGMA cache_size = -524288;");
    exec(db, "BEGIN;");
    store::Statement sample(db, store::kInsertSampleStatement);
    store::Statement wifi(db, "INSERT INTO wifi_snapshots (id, timestamp, interface_name, local_address, "
                              "gateway_address, ssid, bssid, channel, band, rssi, noise, tx_rate_mbps, phy_mode, "
                              "interface_up) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    store::Statement event(db, "INSERT INTO events (id, timestamp, kind, details) VALUES (?, ?, ?, ?);");
    store::Statement incident(db, "INSERT INTO incidents (id, start_timestamp, end_timestamp, classification, "
                                  "severity, confidence, evidence_summary) VALUES (?, ?, ?, ?, ?, ?, ?);");

    // The fixed seed gives every build the same times and values for the same arguments;
    // random-style ids still differ per build.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    // A rate of 1/(6*3600) gives a mean gap of six hours between one incident's end and the next
    // start.
    std::exponential_distribution<double> incidentGap(1.0 / (6 * 3600));
    std::uniform_real_distribution<double> incidentLength(120, 1800);
    // pick serves the classification (0 to 5), the severity (0 or 1 is critical, one draw in
    // three) and the confidence (0.55 to 0.90 in steps of 0.07).
    std::uniform_int_distribution<int> pick(0, 5);
    double nextWifi = kDataStart;
    double nextIncident = kDataStart + incidentGap(rng);
    // Path changes begin three hours in, then recur every 5 hours plus 0 to 5000 s.
    double nextPathChange = kDataStart + 3 * 3600;
    double nextDay = kDataStart;
    double nextCleanup = kDataStart + kCleanupInterval;
    // n counts batches; it drives the DNS cadence and the RSSI cycle.
    std::int64_t n = 0;
    // One prepared statement serves every event; reset after each run lets it be bound again.
    auto addEvent = [&](double t, DiagnosticEventKind kind, const char* details) {
        event.bindAll(idText(idFor(style, t)), t, rawValue(kind), QString::fromUtf8(details));
        event.run();
        event.reset();
    };
    // A batch every 4.25 s on average (a 4 s pause after a cycle of about a quarter second): with 4.25
    // samples a batch, 60 samples a minute.
    for (double t = kDataStart; t < kDataEnd; t += 4.25 + jitter(rng), ++n) {
        // Committing first lets the retention pass see every row written so far; the pass runs at
        // the first batch at or past the due time, so it can lag by up to one step.
        if (t >= nextCleanup) {
            exec(db, "COMMIT;");
            retention.rollUpAndPrune(policy, t);
            exec(db, "BEGIN;");
            nextCleanup += kCleanupInterval;
        }
        // With jitter of plus or minus 0.3 s, consecutive batches are 3.95 to 4.55 s apart.
        const ProbeBatch b = makeBatch(rng, n, t, style, dualStack);
        for (const NetworkSample& s : b.samples) {
            store::bindSample(sample, s);
            sample.run();
            sample.reset();
        }
        // nextWifi advances in fixed 8 s steps from kDataStart, so roughly every second batch adds
        // a reading; RSSI cycles from -55 down to -64 with n.
        if (t >= nextWifi) {
            nextWifi += 8;
            wifi.bindAll(store::Statement::Blob{idFor(style, t).toRfc4122()}, t, QStringLiteral("wlan0"), QStringLiteral("192.168.1.23"),
                         QStringLiteral("192.168.1.1"), QStringLiteral("Otthoni hálózat"),
                         QStringLiteral("aa:bb:cc:dd:ee:ff"), 36, QStringLiteral("5 GHz"),
                         -55 - static_cast<int>(n % 10), -92, 433.3, QStringLiteral("802.11ac"), true);
            wifi.run();
            wifi.reset();
        }
        // An incident lasts 120 to 1800 s and the next is scheduled only after its end, so
        // incidents never overlap.
        if (t >= nextIncident) {
            const double end = t + incidentLength(rng);
            const auto classification = static_cast<IncidentClassification>(pick(rng));
            incident.bindAll(idText(idFor(style, t)), t, end, rawValue(classification),
                             rawValue(pick(rng) < 2 ? IncidentSeverity::critical : IncidentSeverity::warning),
                             0.55 + 0.07 * pick(rng),
                             QStringLiteral("Router p95 182 ms, public p95 240 ms, loss 4%"));
            incident.run();
            incident.reset();
            addEvent(t, DiagnosticEventKind::probeStalled, "Probe cycle overran its interval.");
            nextIncident = end + incidentGap(rng);
        }
        if (t >= nextPathChange) {
            addEvent(t, DiagnosticEventKind::pathChanged, "Path changed: satisfied, interfaces wlan0.");
            nextPathChange += 5 * 3600 + 1000 * pick(rng);
        }
        // Once a day a start event is written, followed by a sleep event 60 s later and a wake
        // event 90 s later.
        if (t >= nextDay) {
            addEvent(t, DiagnosticEventKind::monitoringStarted, "Continuous monitoring started.");
            addEvent(t + 60, DiagnosticEventKind::sleep, "The computer is going to sleep.");
            addEvent(t + 90, DiagnosticEventKind::wake, "The computer woke up.");
            nextDay += kDay;
        }
    }
    // Every statement is finalized before the last commit and close, because sqlite3_close refuses
    // to close a connection with unfinalized statements.
    sample.finalize();
    wifi.finalize();
    event.finalize();
    incident.finalize();
    exec(db, "COMMIT;");
    // A last pass at kDataEnd covers the rows written since the previous one.
    retention.rollUpAndPrune(policy, kDataEnd);
    // The TRUNCATE checkpoint moves the WAL into the main file, so the main file alone carries the
    // data when buildOnce deletes the side files and renames it.
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
    sqlite3_close(db);
}

// Builds a database into <path>.building-<pid> and renames it into place, so that a concurrent or
// interrupted build never leaves a half-made file under the final name.
template <typename Build> QString buildOnce(const QString& fileName, Build build)
{
    // An existing file under the versioned name is reused as is, without checking its contents.
    const QString path = cacheFolder() + QLatin1Char('/') + fileName;
    if (QFileInfo::exists(path))
        return path;
    // The pid suffix keeps concurrent builders apart; removeDatabase first clears any leftover
    // from an earlier run with the same pid.
    const QString building = path + QStringLiteral(".building-%1").arg(::getpid());
    removeDatabase(building);
    const auto began = std::chrono::steady_clock::now();
    build(building);
    std::fprintf(stderr, "built %s in %.1f s\n", qPrintable(path),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    for (const char* suffix : {"-wal", "-shm"})
        std::filesystem::remove((building + QLatin1String(suffix)).toStdString());
    std::filesystem::rename(building.toStdString(), path.toStdString());
    return path;
}

QString buildMonth(const QString& name, IdStyle style, const RetentionPolicy& policy, bool dualStack = false)
{
    // For example "standard-retention" becomes standard-retention-v14.sqlite3.
    return buildOnce(QStringLiteral("%1-v%2.sqlite3").arg(name).arg(kGeneratorVersion),
                     [style, policy, dualStack](const QString& building) {
                         generateMonth(building, style, policy, dualStack);
                     });
}

// Lists every scratch copy made in this process; the mutex guards appends from freshCopyOf against
// removeCopies.
std::mutex copiesMutex;
std::vector<QString> copies;

void removeCopies()
{
    const std::lock_guard lock(copiesMutex);
    for (const QString& copy : copies)
        removeDatabase(copy);
    copies.clear();
}

} // namespace

// Uses time-ordered ids and no IPv6 samples.
ProbeBatch benchBatch(std::mt19937& rng, std::int64_t n, double t)
{
    return makeBatch(rng, n, t, IdStyle::timeOrdered);
}

const QString& thirtyDayDatabase()
{
    // Built on the first call and reused for the rest of the process.
    static const QString path = buildMonth(QStringLiteral("long-term-retention"), IdStyle::timeOrdered,
                                           RetentionPolicy::longTerm());
    return path;
}

const QString& thirtyDayDatabaseWithRandomIds()
{
    static const QString path = buildMonth(QStringLiteral("long-term-retention-random-ids"), IdStyle::random,
                                           RetentionPolicy::longTerm());
    return path;
}

const QString& dualStackDatabase()
{
    static const QString path = buildMonth(QStringLiteral("long-term-retention-dual-stack"), IdStyle::timeOrdered,
                                           RetentionPolicy::longTerm(), true);
    return path;
}

const QString& standardRetentionDatabase()
{
    static const QString path =
        buildMonth(QStringLiteral("standard-retention"), IdStyle::timeOrdered, RetentionPolicy::standard());
    return path;
}

QString freshCopyOf(const QString& path)
{
    static std::atomic<int> counter{0};
    // The lambda runs once, on the first call, so removeCopies is registered with atexit a single
    // time.
    static const bool registered = [] { return std::atexit(removeCopies) == 0; }();
    (void)registered;
    // The pid and the counter make each copy's name unique across processes and calls.
    const QString copy = path + QStringLiteral(".copy-%1-%2").arg(::getpid()).arg(counter++);
    removeDatabase(copy);
    // Only the main file is copied; the cached file was checkpointed and stripped of its -wal and
    // -shm files before being renamed into place.
    std::filesystem::copy_file(path.toStdString(), copy.toStdString(), std::filesystem::copy_options::overwrite_existing);
    const std::lock_guard lock(copiesMutex);
    copies.push_back(copy);
    return copy;
}

void removeDatabase(const QString& path)
{
    // The empty suffix removes the main file itself; remove returns false rather than failing when
    // a file is missing.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove((path + QLatin1String(suffix)).toStdString());
}

} // namespace pv::bench
