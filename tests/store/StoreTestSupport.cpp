/*
 * Test helpers for the store. RawDb opens a database file with SQLite directly, beside the store's
 * own connection, and reports SQL errors as test failures. The make* builders return domain values
 * filled with fixed contents and fresh random UUIDs. keepWifiReadingsAsBefore uses RawDb to
 * rewrite the Wi-Fi storage of an existing file into a single plain table. freshDatabasePath gives
 * each test its own file location.
 */
#include "tests/store/StoreTestSupport.h"

#include "core/store/StoreDatabase.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <cstdlib>

namespace pv::test {

// done is read through the reference on every poll, so the asynchronous operation must set this
// same bool for the wait to end.
void pumpAwait(const bool& done, std::chrono::milliseconds timeout)
{
    if (!pumpUntil([&] { return done; }, timeout)) {
        // The operation still refers to the caller's frame: going on would touch freed memory.
        ADD_FAILURE() << "store operation did not finish in time";
        std::abort();
    }
}

RawDb::RawDb(const QString& path)
{
    if (sqlite3_open(path.toUtf8().constData(), &db_) != SQLITE_OK)
        ADD_FAILURE() << "cannot open " << path.toStdString();
    // With this timeout, statements here wait up to 5000 ms for locks held by another connection
    // to the file instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
}

// sqlite3_close_v2 defers the actual close while prepared statements are still unfinalized,
// instead of returning SQLITE_BUSY.
RawDb::~RawDb() { sqlite3_close_v2(db_); }

void RawDb::exec(const QString& sql)
{
    char* message = nullptr;
    // sqlite3_exec runs every statement in the string in order and stops at the first failing one.
    // SQLite allocates the error message, which is why it must be freed with sqlite3_free.
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << (message ? message : "?");
        sqlite3_free(message);
    }
}

namespace {
// fn is called once per result row and returns whether to continue; returning false stops after
// that row.
template <typename Fn> void forRows(sqlite3* db, const QString& sql, Fn fn)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(db);
        return;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        if (!fn(st))
            break;
    // After an early break rc is still SQLITE_ROW, so only other codes besides SQLITE_DONE count
    // as errors.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(st);
}
} // namespace

// Reads the first column of the first row only. Both "no rows" and a NULL value yield an empty
// optional.
std::optional<double> RawDb::real(const QString& sql)
{
    std::optional<double> out;
    forRows(db_, sql, [&](sqlite3_stmt* st) {
        if (sqlite3_column_type(st, 0) != SQLITE_NULL)
            out = sqlite3_column_double(st, 0);
        return false;
    });
    return out;
}

// Both "no rows" and a NULL value give 0, because sqlite3_column_int64 converts NULL to 0.
std::int64_t RawDb::integer(const QString& sql)
{
    std::int64_t out = 0;
    forRows(db_, sql, [&](sqlite3_stmt* st) {
        out = sqlite3_column_int64(st, 0);
        return false;
    });
    return out;
}

// Reads the first column of the first row only. With no rows the result stays a default QString.
QString RawDb::text(const QString& sql)
{
    QString out;
    forRows(db_, sql, [&](sqlite3_stmt* st) {
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        return false;
    });
    return out;
}

// Collects the first column of every row, in the order the query returns them.
QStringList RawDb::column(const QString& sql)
{
    QStringList out;
    forRows(db_, sql, [&](sqlite3_stmt* st) {
        out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        return true;
    });
    return out;
}

void RawDb::insertSamples(const std::vector<NetworkSample>& samples)
{
    // One transaction wraps all inserts so they commit together. The statement is reset after each
    // run so it can be bound again.
    exec(QStringLiteral("BEGIN;"));
    store::Statement statement(db_, store::kInsertSampleStatement);
    for (const NetworkSample& s : samples) {
        store::bindSample(statement, s);
        statement.run();
        statement.reset();
    }
    exec(QStringLiteral("COMMIT;"));
}

NetworkSample makeSample(Timestamp t, ProbeKind kind, std::optional<double> latency, bool success)
{
    NetworkSample s;
    s.id = QUuid::createUuid();
    s.batchID = QUuid::createUuid();
    s.timestamp = t;
    s.target = ProbeTarget(kind, QStringLiteral("Router"), QStringLiteral("192.168.1.1"));
    s.route = {t, QStringLiteral("wlan0"), QStringLiteral("192.168.1.23"), QStringLiteral("192.168.1.1")};
    s.latencyMilliseconds = latency;
    s.success = success;
    // Failed samples get a timeout count of 3; successful ones get 0.
    s.timeoutCount = success ? 0 : 3;
    return s;
}

ProbeBatch makeBatch(Timestamp t, int sampleCount)
{
    ProbeBatch b;
    b.id = QUuid::createUuid();
    b.timestamp = t;
    b.route = {t, QStringLiteral("wlan0"), QStringLiteral("192.168.1.23"), QStringLiteral("192.168.1.1")};
    // With i % 5 the kinds repeat, and publicIP appears twice per cycle. For sampleCount 7, i = 5
    // is gateway at t + 0.05 with latency 15 ms, and i = 6 is publicIP with latency 16 ms.
    const ProbeKind kinds[] = {ProbeKind::gateway, ProbeKind::publicIP, ProbeKind::publicIP, ProbeKind::http,
                               ProbeKind::dns};
    for (int i = 0; i < sampleCount; ++i) {
        NetworkSample s = makeSample(t + i * 0.01, kinds[i % 5], 10.0 + i);
        // This replaces the random batch id from makeSample so every sample points to this batch.
        s.batchID = b.id;
        b.samples.push_back(s);
    }
    return b;
}

WifiSnapshot makeWifi(Timestamp t)
{
    WifiSnapshot w;
    w.id = QUuid::createUuid();
    w.timestamp = t;
    w.interfaceName = QStringLiteral("wlan0");
    w.localAddress = QStringLiteral("192.168.1.23");
    w.gatewayAddress = QStringLiteral("192.168.1.1");
    w.ssid = QStringLiteral("Otthoni hálózat");
    w.bssid = QStringLiteral("aa:bb:cc:dd:ee:ff");
    w.channel = 36;
    w.band = QStringLiteral("5 GHz");
    w.rssi = -58;
    w.noise = -92;
    w.txRateMbps = 433.3;
    w.phyMode = QStringLiteral("802.11ac");
    w.interfaceUp = true;
    return w;
}

// All statements run in one transaction. The id blob is turned into uppercase hex in 8-4-4-4-12
// groups, the wifi_snapshots view and its two backing tables are dropped, and the timestamp index
// is recreated on the renamed table.
void keepWifiReadingsAsBefore(const QString& path)
{
    RawDb(path).exec(QStringLiteral(
        "BEGIN; CREATE TABLE earlier_wifi (id TEXT PRIMARY KEY, timestamp DOUBLE NOT NULL, interface_name TEXT NOT NULL, "
        "local_address TEXT NOT NULL, gateway_address TEXT NOT NULL, ssid TEXT, bssid TEXT, channel INTEGER, band TEXT, "
        "rssi INTEGER, noise INTEGER, tx_rate_mbps DOUBLE, phy_mode TEXT, interface_up INTEGER NOT NULL); INSERT INTO "
        "earlier_wifi SELECT substr(hex(id), 1, 8) || '-' || substr(hex(id), 9, 4) || '-' || substr(hex(id), 13, 4) || "
        "'-' || substr(hex(id), 17, 4) || '-' || substr(hex(id), 21), timestamp, interface_name, local_address, "
        "gateway_address, ssid, bssid, channel, band, rssi, noise, tx_rate_mbps, phy_mode, interface_up FROM "
        "wifi_snapshots; DROP VIEW wifi_snapshots; DROP TABLE wifi_rows; DROP TABLE wifi_texts; ALTER TABLE "
        "earlier_wifi RENAME TO wifi_snapshots; CREATE INDEX idx_wifi_snapshots_timestamp ON wifi_snapshots(timestamp); "
        "COMMIT;"));
}

Incident makeIncident(Timestamp start, std::optional<Timestamp> end)
{
    Incident i;
    i.id = QUuid::createUuid();
    i.startTimestamp = start;
    i.endTimestamp = end;
    i.classification = IncidentClassification::gatewayCongestion;
    i.severity = IncidentSeverity::critical;
    i.confidence = 0.7;
    i.evidenceSummary = QStringLiteral("Gateway latency p95 above 80 ms.");
    return i;
}

DiagnosticEvent makeEvent(Timestamp t, DiagnosticEventKind kind)
{
    return {QUuid::createUuid(), t, kind, QStringLiteral("Continuous monitoring started.")};
}

ManualMarker makeMarker(Timestamp t)
{
    return {QUuid::createUuid(), t, QStringLiteral("routerBaseline10m"), QStringLiteral("Nappali, „router mellett”")};
}

QString freshDatabasePath(const QString& folderName)
{
    // mkpath creates any missing parent folders. Only the folder is made; the database file itself
    // is left for the caller to create.
    const QString folder = makeTempDir() + QLatin1Char('/') + folderName;
    QDir().mkpath(folder);
    return folder + QStringLiteral("/polvarine.sqlite3");
}

} // namespace pv::test
