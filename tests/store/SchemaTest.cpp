// Opening, creating and migrating the evidence database.
#include "core/store/IndexPrefetch.h"
#include "core/store/SQLiteStore.h"
#include "core/store/StoreDatabase.h"

#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace pv;
using namespace pv::test;

namespace {

// Collects the storage log lines while it lives.
class StorageLog {
public:
    // Clears the one shared list before installing the handler, so matching() sees only lines
    // logged while this instance lives. The handler that was active is kept so the destructor can
    // put it back.
    StorageLog()
    {
        lines().clear();
        previous_ = qInstallMessageHandler(&StorageLog::handler);
    }
    // Puts back the handler that was active at construction. Nested instances therefore have to be
    // destroyed in reverse order. While this instance is installed, messages outside the storage
    // category are neither recorded nor passed to the previous handler.
    ~StorageLog() { qInstallMessageHandler(previous_); }
    // Returns the recorded lines that begin with prefix. The prefix is escaped and anchored with
    // ^, so characters such as '(' or '.' in a log text match literally and a prefix found
    // mid-line does not count. The lock is held because the store's work can log from other
    // threads while a test reads.
    QStringList matching(const QString& prefix) const
    {
        std::lock_guard lock(mutex());
        return lines().filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix)));
    }

private:
    // A function-local static, because the handler is a plain static function with no instance to
    // reach. There is one list for the whole process, which is why the constructor clears it.
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    // Guards lines(). Qt calls the handler on whatever thread logs, and the store's awaited work
    // may run off the test thread.
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    // Records only messages whose category string equals the store's logging category. Message
    // type and source location are ignored, and a message with no category is dropped.
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && QLatin1String(context.category) == QLatin1String("com.tovarhelm.polvarine.storage")) {
            std::lock_guard lock(mutex());
            lines() << message;
        }
    }
    // Handler that was installed before this one, put back in the destructor.
    QtMessageHandler previous_;
};

// Lists, in the database's own folder only and not below it, the files whose names start with the
// pre-migration backup prefix. An empty list means no backup was written next to this file.
QStringList backupsBeside(const QString& dbPath)
{
    return QFileInfo(dbPath).absoluteDir().entryList({QStringLiteral("polvarine-pre-v*")}, QDir::Files);
}

// SHA-256 of the whole file. Returns an empty array when the file cannot be opened, so callers
// assert a non-empty hash first; otherwise a missing file would compare equal to another missing
// file.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Counts this process's descriptors that still refer to path, by resolving each /proc/self/fd link
// (Linux only) and comparing it with the canonical path. QDir::System makes the listing include
// descriptors whose targets are sockets, pipes or other non-regular files. A count of 0 after a
// failed open means the store closed its connection.
int descriptorsOpenOn(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target)
            ++count;
    return count;
}

// The schema as the first version wrote it: no roll-ups, no attribution columns on incidents.
void createVersion1(RawDb& db, bool withFaultLocation = false)
{
    // Builds the first layout's tables with text primary keys; quality_baseline allows only the
    // row with id 1. The same call also shows which columns later migrations must keep readable
    // through the views.
    db.exec(QStringLiteral(
        "CREATE TABLE network_samples (id TEXT PRIMARY KEY, batch_id TEXT NOT NULL, timestamp DOUBLE NOT NULL,"
        " target_kind TEXT NOT NULL, target_label TEXT NOT NULL, target_host TEXT NOT NULL,"
        " interface_name TEXT NOT NULL, local_address TEXT NOT NULL, gateway_address TEXT NOT NULL,"
        " latency_ms DOUBLE, success INTEGER NOT NULL, timeout_count INTEGER NOT NULL, packet_loss DOUBLE,"
        " error_description TEXT);"
        "CREATE TABLE wifi_snapshots (id TEXT PRIMARY KEY, timestamp DOUBLE NOT NULL, interface_name TEXT NOT NULL,"
        " local_address TEXT NOT NULL, gateway_address TEXT NOT NULL, ssid TEXT, bssid TEXT, channel INTEGER,"
        " band TEXT, rssi INTEGER, noise INTEGER, tx_rate_mbps DOUBLE, phy_mode TEXT, interface_up INTEGER NOT NULL);"
        "CREATE TABLE events (id TEXT PRIMARY KEY, timestamp DOUBLE NOT NULL, kind TEXT NOT NULL, details TEXT NOT NULL);"
        "CREATE TABLE markers (id TEXT PRIMARY KEY, timestamp DOUBLE NOT NULL, action TEXT NOT NULL, note TEXT NOT NULL);"
        "CREATE TABLE quality_baseline (id INTEGER PRIMARY KEY CHECK (id = 1), saved_at DOUBLE NOT NULL, payload TEXT NOT NULL);"
        "CREATE TABLE load_tests (id TEXT PRIMARY KEY, started_at DOUBLE NOT NULL, download_mbps DOUBLE NOT NULL,"
        " upload_mbps DOUBLE NOT NULL, idle_p50_ms DOUBLE, loaded_down_p95_ms DOUBLE, loaded_up_p95_ms DOUBLE,"
        " latency_increase_ms DOUBLE, grade TEXT NOT NULL);"));
    // incidents is created separately so %1 can add fault_location when asked; an empty QString
    // argument leaves the statement unchanged. The rows inserted next are the data the migration
    // tests check: the first gateway sample stores loss as 50.0 percent and the first Wi-Fi
    // reading has 0 for rssi, noise and rate.
    db.exec(QStringLiteral("CREATE TABLE incidents (id TEXT PRIMARY KEY, start_timestamp DOUBLE NOT NULL,"
                           " end_timestamp DOUBLE, classification TEXT NOT NULL, severity TEXT NOT NULL,"
                           " confidence DOUBLE NOT NULL, evidence_summary TEXT NOT NULL%1);")
                .arg(withFaultLocation ? QStringLiteral(", fault_location TEXT") : QString()));
    // Loss was kept in percent then; Wi-Fi readings of 0 meant "not known".
    db.exec(QStringLiteral(
        "INSERT INTO network_samples VALUES ('A0000000-0000-0000-0000-000000000001', 'B', 1000, 'gateway', 'Router',"
        " '192.168.1.1', 'wlan0', '192.168.1.23', '192.168.1.1', 4.5, 1, 0, 50.0, NULL);"
        "INSERT INTO network_samples VALUES ('A0000000-0000-0000-0000-000000000002', 'B', 1001, 'dns', 'DNS',"
        " 'zone', 'wlan0', '192.168.1.23', '192.168.1.1', 20, 1, 0, 0.25, NULL);"
        "INSERT INTO network_samples VALUES ('A0000000-0000-0000-0000-000000000003', 'B', 1002, 'http', 'HTTP',"
        " 'page', 'wlan0', '192.168.1.23', '192.168.1.1', NULL, 0, 1, 1.0, 'timeout');"
        "INSERT INTO wifi_snapshots VALUES ('C0000000-0000-0000-0000-000000000001', 1000, 'wlan0', 'a', 'g', 'net',"
        " 'bss', 36, '5 GHz', 0, 0, 0, 'ac', 1);"
        "INSERT INTO wifi_snapshots VALUES ('C0000000-0000-0000-0000-000000000002', 1008, 'wlan0', 'a', 'g', 'net',"
        " 'bss', 36, '5 GHz', -60, -90, 300, 'ac', 1);"
        "PRAGMA user_version = 1;"));
}

} // namespace

// A new file runs every migration from 1 upward. Comparing against the whole list checks names,
// order, and that none ran twice. The later numbers come from the store's named constants, so the
// expected list follows their values.
TEST(StoreSchemaTest, FreshDatabaseGetsTheNewestVersionWithEveryTableAndIndexAndNoBackup)
{
    const QString path = freshDatabasePath();
    // Installed before the store is opened, so the migration and open lines are captured.
    StorageLog log;
    {
        // Scoped so the store closes its connection before RawDb reads the same file below.
        SQLiteStore store(SQLiteStore::Location::file(path));
        EXPECT_TRUE(store.isAvailable());
        // The store reports the location it was given, compared by value.
        EXPECT_EQ(store.location(), SQLiteStore::Location::file(path));
    }
    EXPECT_EQ(log.matching(QStringLiteral("Applied schema migration")),
              QStringList({QStringLiteral("Applied schema migration 1 (baseline)."),
                           QStringLiteral("Applied schema migration 2 (rollups-and-attribution)."),
                           QStringLiteral("Applied schema migration 3 (normalise-packet-loss-units)."),
                           QStringLiteral("Applied schema migration 4 (erase-zero-wifi-readings)."),
                           QStringLiteral("Applied schema migration 5 (rollup-sample-times)."),
                           QStringLiteral("Applied schema migration 6 (sample-address-family)."),
                           QStringLiteral("Applied schema migration 7 (incident-outage)."),
                           QStringLiteral("Applied schema migration %1 (sample-measured).")
                               .arg(store::measuredSamplesSchemaVersion),
                           QStringLiteral("Applied schema migration %1 (incident-outage-rejudged).")
                               .arg(store::kOutagesRejudgedVersion),
                           QStringLiteral("Applied schema migration %1 (incident-finding).")
                               .arg(store::incidentFindingSchemaVersion),
                           QStringLiteral("Applied schema migration %1 (compact-samples).").arg(store::compactSamplesVersion),
                           QStringLiteral("Applied schema migration %1 (sample-texts-once).").arg(store::sampleTextsVersion),
                           QStringLiteral("Applied schema migration %1 (rollup-host).").arg(store::rollupHostSchemaVersion),
                           QStringLiteral("Applied schema migration %1 (points-host-and-loss).").arg(store::pointsHostLossVersion),
                           QStringLiteral("Applied schema migration %1 (samples-in-time-order).")
                               .arg(store::samplesInTimeOrderVersion),
                           QStringLiteral("Applied schema migration %1 (samples-compact-kinds).")
                               .arg(store::samplesCompactKindsVersion),
                           QStringLiteral("Applied schema migration %1 (samples-by-kind).").arg(store::samplesByKindVersion),
                           QStringLiteral("Applied schema migration %1 (wifi-readings-compact).")
                               .arg(store::wifiReadingsCompactVersion),
                           QStringLiteral("Applied schema migration %1 (sample-hours).").arg(store::sampleHoursVersion)}));
    // Exactly one open line, carrying the path exactly as it was passed in.
    EXPECT_EQ(log.matching(QStringLiteral("Opened evidence store at ")),
              QStringList(QStringLiteral("Opened evidence store at ") + path));
    // A file that had nothing in it before migrating gets no backup.
    EXPECT_TRUE(backupsBeside(path).isEmpty());

    // Reads the file directly, without the store, so what is checked is what the store left on
    // disk.
    RawDb db(path);
    EXPECT_EQ(db.integer(QStringLiteral("PRAGMA user_version;")), store::newestSchemaVersion);
    // journal_mode is stored in the file once set to WAL, so a new plain connection reporting
    // "wal" shows the store switched it.
    EXPECT_EQ(db.text(QStringLiteral("PRAGMA journal_mode;")), QStringLiteral("wal"));
    // Ordered by rowid, which is the order the rows sit in sqlite_schema. network_samples and
    // wifi_snapshots are absent here because they are now views over the row tables (see the next
    // check).
    EXPECT_EQ(db.column(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid;")),
              QStringList({"events", "incidents", "markers", "quality_baseline", "load_tests", "sample_targets",
                           "sample_routes", "sample_rollups", "sample_keys", "sample_batches", "sample_rows",
                           "wifi_texts", "wifi_rows", "sample_hours"}));
    EXPECT_EQ(db.column(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'view';")),
              QStringList({"network_samples", "wifi_snapshots"}));
    // Only the named idx_ indexes. The sample rows have none of their own; their ordered primary
    // key serves instead, as the read-plan test checks.
    EXPECT_EQ(db.column(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'index' AND name LIKE 'idx_%' "
                                       "ORDER BY rowid;")),
              QStringList({"idx_events_timestamp", "idx_markers_timestamp",
                           "idx_incidents_start", "idx_load_tests_started",
                           "idx_sample_rollups_window"}));
    // The samples keep the columns their readers know, through a view; only the key became an integer.
    // The kind and the family are read from small integers, as texts of no declared type.
    EXPECT_EQ(db.column(QStringLiteral("SELECT name || ' ' || type FROM pragma_table_info('network_samples');")),
              QStringList({"id INTEGER", "batch_id BLOB", "timestamp DOUBLE", "target_kind ", "target_label TEXT",
                           "target_host TEXT", "interface_name TEXT", "local_address TEXT", "gateway_address TEXT",
                           "latency_ms DOUBLE", "success INTEGER", "timeout_count INTEGER", "packet_loss DOUBLE",
                           "error_description TEXT", "family ", "unmeasured INTEGER"}));
    // No automatic index is left from the first layout's text primary key on network_samples,
    // which is now a view.
    EXPECT_EQ(db.integer(QStringLiteral("SELECT COUNT(*) FROM sqlite_schema WHERE name LIKE 'sqlite_autoindex_network%';")), 0);
    // The first version's seven columns keep their places, and every added column follows in the
    // order the migrations added it.
    EXPECT_EQ(db.column(QStringLiteral("SELECT name FROM pragma_table_info('incidents');")),
              QStringList({"id", "start_timestamp", "end_timestamp", "classification", "severity", "confidence",
                           "evidence_summary", "fault_location", "thresholds_version", "outage", "finding_place",
                           "finding_link", "finding_answer", "family"}));
    // The pk numbers give each column's place in the composite key: a bucket is unique by start,
    // width, kind, family and host (positions 1 to 5). Columns with notnull 0 are the statistics a
    // bucket may lack.
    EXPECT_EQ(db.column(QStringLiteral("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || pk "
                                       "FROM pragma_table_info('sample_rollups');")),
              QStringList({"bucket_start DOUBLE 1 1", "bucket_seconds INTEGER 1 2", "target_kind TEXT 1 3",
                           "sample_count INTEGER 1 0", "success_count INTEGER 1 0", "p50_ms DOUBLE 0 0",
                           "p95_ms DOUBLE 0 0", "max_ms DOUBLE 0 0", "loss_ratio DOUBLE 0 0",
                           "first_sample_timestamp DOUBLE 0 0", "last_sample_timestamp DOUBLE 0 0",
                           "family TEXT 1 4", "unmeasured_count INTEGER 1 0", "host TEXT 1 5"}));
}

// A second open of an already migrated file must be a no-op.
TEST(StoreSchemaTest, ReopeningAMigratedDatabaseChangesNothing)
{
    const QString path = freshDatabasePath();
    { SQLiteStore store(SQLiteStore::Location::file(path)); }
    // Created only after the first store has closed; its constructor clears the shared list, so
    // the first open's lines are not seen.
    StorageLog log;
    { SQLiteStore store(SQLiteStore::Location::file(path)); }
    // No migration line at all, so user_version already matched the newest version.
    EXPECT_TRUE(log.matching(QStringLiteral("Applied schema migration")).isEmpty());
    // Nothing was migrated, so nothing was backed up.
    EXPECT_TRUE(backupsBeside(path).isEmpty());
}

// An in-memory store runs the whole migration list but has no file to copy.
TEST(StoreSchemaTest, InMemoryStoreIsMigratedAndNeverBackedUp)
{
    StorageLog log;
    // Location::inMemory() with no path; the open line below names it ":memory:".
    SQLiteStore store(SQLiteStore::Location::inMemory());
    EXPECT_TRUE(store.location().isInMemory());
    // One applied line per migration in the store's list, starting with the baseline.
    EXPECT_EQ(log.matching(QStringLiteral("Applied schema migration")).size(),
              static_cast<qsizetype>(store::schemaMigrations().size()));
    EXPECT_EQ(log.matching(QStringLiteral("Opened evidence store at ")), QStringList("Opened evidence store at :memory:"));
    // No backup line is logged, since there is no file beside which to write one.
    EXPECT_TRUE(log.matching(QStringLiteral("Pre-migration backup")).isEmpty());
    // The schema is usable at once.
    await(store.insertSamples(makeBatch(1000)));
    // The five samples of the one batch come back, which shows the new tables accept writes and
    // reads at once.
    EXPECT_EQ(await(store.recentSamples(10)).size(), 5u);
}

// The path's folder name contains both kinds of quote, so the backup statement must quote the
// target path correctly or the copy fails.
TEST(StoreSchemaTest, Version1DatabaseWithSamplesIsBackedUpOnceAndMigrated)
{
    // A folder name with a quote must survive the quoting of VACUUM INTO.
    const QString path = freshDatabasePath(QStringLiteral("Kati's \"mérések\""));
    {
        // RawDb is scoped so the first-layout file is closed before the store opens it.
        RawDb db(path);
        createVersion1(db);
    }
    // Captures the backup and migration lines of this single open.
    StorageLog log;
    { SQLiteStore store(SQLiteStore::Location::file(path)); }

    // One backup, because the file held version-1 data.
    const QStringList backups = backupsBeside(path);
    ASSERT_EQ(backups.size(), 1);
    // The name carries the version being migrated to (the newest), then eight date digits, a dash
    // and six time digits, with the .sqlite3 suffix.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^polvarine-pre-v%1-\\d{8}-\\d{6}\\.sqlite3$").arg(store::newestSchemaVersion)).match(backups[0]).hasMatch())
        << backups[0].toStdString();
    // The full backup path is built from the database's folder, so it can be compared with the
    // logged line exactly.
    const QString backupPath = QFileInfo(path).absoluteDir().filePath(backups[0]);
    EXPECT_EQ(log.matching(QStringLiteral("Pre-migration backup written to ")),
              QStringList(QStringLiteral("Pre-migration backup written to ") + backupPath));
    // Migration 1 (baseline) is skipped because user_version was already 1, so one fewer line is
    // logged than the list holds.
    EXPECT_EQ(log.matching(QStringLiteral("Applied schema migration")).size(),
              static_cast<qsizetype>(store::schemaMigrations().size() - 1)); // all but the first

    // Opened after the store has closed, so the migrated file is read as it was left.
    RawDb db(path);
    // Every migration after the first has run.
    EXPECT_EQ(db.integer(QStringLiteral("PRAGMA user_version;")), store::newestSchemaVersion);
    // Only the stored percentage changes. 50.0 becomes 0.5, while 0.25 and 1.0 were already ratios
    // and stay as they were.
    EXPECT_EQ(db.column(QStringLiteral("SELECT packet_loss FROM network_samples ORDER BY timestamp;")),
              QStringList({"0.5", "0.25", "1.0"}));
    // quote() shows NULL as NULL. The first reading's zeros become NULL as "not known", while the
    // second reading keeps -60, -90 and 300; the rate reads 300.0 because the column holds it as a
    // real.
    EXPECT_EQ(db.column(QStringLiteral("SELECT quote(rssi) || ' ' || quote(noise) || ' ' || quote(tx_rate_mbps) "
                                       "FROM wifi_snapshots ORDER BY timestamp;")),
              QStringList({"NULL NULL NULL", "-60 -90 300.0"}));
    // Exactly one of each column, so neither was added twice.
    EXPECT_EQ(db.integer(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('incidents') "
                                        "WHERE name IN ('fault_location', 'thresholds_version');")),
              2);

    // The backup is the database as it was before migrating.
    RawDb backup(backupPath);
    // The backup is still at version 1, a copy taken before any migration touched the file.
    EXPECT_EQ(backup.integer(QStringLiteral("PRAGMA user_version;")), 1);
    // The backup keeps the percent value 50.0 that the live file converted.
    EXPECT_EQ(backup.column(QStringLiteral("SELECT packet_loss FROM network_samples ORDER BY timestamp;")),
              QStringList({"50.0", "0.25", "1.0"}));

    // Opening again neither migrates nor backs up.
    { SQLiteStore store(SQLiteStore::Location::file(path)); }
    // The second open found the newest version, so there is still one backup.
    EXPECT_EQ(backupsBeside(path).size(), 1);
}

// Migration 2 must add thresholds_version without failing on the fault_location column the file
// already has.
TEST(StoreSchemaTest, Version1IncidentsThatAlreadyHaveFaultLocationGainOnlyTheMissingColumn)
{
    const QString path = freshDatabasePath();
    {
        RawDb db(path);
        // This first-layout file already carries fault_location on incidents.
        createVersion1(db, /*withFaultLocation=*/true);
    }
    { SQLiteStore store(SQLiteStore::Location::file(path)); }
    RawDb db(path);
    // The migrations ran to the end despite the extra column.
    EXPECT_EQ(db.integer(QStringLiteral("PRAGMA user_version;")), store::newestSchemaVersion);
    // From cid 7, past the first seven columns: fault_location appears once and the later columns
    // follow in order.
    EXPECT_EQ(db.column(QStringLiteral("SELECT name FROM pragma_table_info('incidents') WHERE cid >= 7;")),
              QStringList({"fault_location", "thresholds_version", "outage", "finding_place", "finding_link",
                           "finding_answer", "family"}));
}

// A migration that fails rolls back only itself. Migrations already committed stay, and the next
// open resumes from where it stopped.
TEST(StoreSchemaTest, FailedMigrationKeepsEarlierOnesAndTheNextOpenFinishes)
{
    const QString path = freshDatabasePath();
    {
        // Scoped so this connection is closed before the store opens the file.
        RawDb db(path);
        createVersion1(db);
        // The trigger aborts any UPDATE on the samples. Migration 2 does not update sample rows,
        // but migration 3, which converts loss units, does, so the open stops there.
        db.exec(QStringLiteral("CREATE TRIGGER no_updates BEFORE UPDATE ON network_samples "
                               "BEGIN SELECT RAISE(ABORT, 'samples are read-only'); END;"));
    }
    // The store's constructor is expected to throw. Reaching FAIL means the open succeeded.
    try {
        SQLiteStore store(SQLiteStore::Location::file(path));
        FAIL() << "migration 3 should have failed";
    } catch (const StoreError& e) {
        // RAISE(ABORT) in a trigger fails with SQLITE_CONSTRAINT, and the trigger's own text comes
        // back as the error message.
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
        EXPECT_EQ(e.message(), QStringLiteral("samples are read-only"));
    }
    // The connection of the failed open was closed.
    EXPECT_EQ(descriptorsOpenOn(path), 0);
    {
        // Reads the half-migrated file directly.
        RawDb db(path);
        // Version 2 was committed before migration 3 failed.
        EXPECT_EQ(db.integer(QStringLiteral("PRAGMA user_version;")), 2);
        // The roll-up table created by migration 2 remains.
        EXPECT_EQ(db.integer(QStringLiteral("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'sample_rollups';")), 1);
        // Migration 3 rolled back whole: the sample still holds 50.0 percent.
        EXPECT_EQ(db.real(QStringLiteral("SELECT MAX(packet_loss) FROM network_samples;")), 50.0);
        // Removing the trigger lets the next open finish migration 3 and the rest.
        db.exec(QStringLiteral("DROP TRIGGER no_updates;"));
    }
    { SQLiteStore store(SQLiteStore::Location::file(path)); }
    RawDb db(path);
    // The next open resumed at 3 and reached the newest version.
    EXPECT_EQ(db.integer(QStringLiteral("PRAGMA user_version;")), store::newestSchemaVersion);
    // After conversion the 50.0 became 0.5, so the largest loss is the timed-out HTTP sample's
    // 1.0.
    EXPECT_EQ(db.real(QStringLiteral("SELECT MAX(packet_loss) FROM network_samples;")), 1.0);
}

// A file an earlier version wrote (schema 5, with a roll-up of the router's minute and the index
// of the long reads) becomes IPv4 throughout; an IPv6 sample of the same minute rolls up beside it.
// Its incidents are judged once for whether they were outages, by what is kept of their time, and get
// the finding their class and stored sentences stated (place/link/answer/family). The
// history's read-ahead runs on the migrated file.
TEST(StoreSchemaTest, Version5SamplesAndRollupsBecomeIPv4AndTheFamiliesRollUpApart)
{
    // Each incident row below carries: its times, class and stored sentence; its public-host
    // samples as a string ('+' answered, '-' failed); a (samples, answers) pair for a public-host
    // minute roll-up, none when first is 0; the expected outage flag; and the expected finding as
    // place/link/answer/family.
    const QString path = freshDatabasePath();
    // Its incidents: public-host answers ('+') and failures ('-') 10 s apart from start + 5, a minute
    // roll-up (samples, answers) from start + 20, and whether the migration calls it an outage.
    const char* upstream = "A hiba a routereden túl, a szolgáltatói szakaszon van.";
    // Example: {2000, ..., "--+--"} writes samples at 2005, 2015, 2025, 2035 and 2045, the third
    // answering, and expects no outage. {4000, ..., {30, 3}} writes a minute at 4020 with 30
    // samples and 3 answers, also no outage, while {4500, ..., {30, 0}} with no answers expects
    // one.
    const struct { double start, end; const char* classification; const char* summary; const char* answers;
                   std::pair<int, int> minute; int outage; const char* finding; } incidents[] = {
        {100, 200, "offline", "x", "", {}, 1, "everything/unknown/silence/ipv4"},
        {300, 400, "internet_upstream_issue", "Teljes kiesés — még a routered sem válaszol.", "", {}, 1, "provider/unknown/silence/ipv4"},
        {2000, 2100, "internet_upstream_issue", upstream, "--+--", {}, 0, "provider/unknown/none/ipv4"}, // one answer beyond the router
        {2500, 2600, "internet_upstream_issue", upstream, "------", {}, 1, "provider/unknown/silence/ipv4"},
        {3000, 3100, "internet_upstream_issue", upstream, "--++-", {}, 0, "provider/unknown/none/ipv4"},
        {4000, 4200, "gateway_congestion", upstream, "", {30, 3}, 0, "router/unknown/none/ipv4"}, // nine in ten lost is no cut
        {4500, 4700, "gateway_congestion", upstream, "", {30, 0}, 1, "router/unknown/silence/ipv4"},
        {5000, 5070, "internet_upstream_issue", upstream, "", {30, 0}, 1, "provider/unknown/silence/ipv4"}, // its failed minute runs past its end
        {6000, 6100, "ipv6_provider_issue", upstream, "---", {}, 0, "provider/unknown/none/ipv6"},
        {7000, 7100, "dns_only_issue", "A névfeloldás (DNS) nem válaszol.", "---", {}, 0, "names/unknown/silence/ipv4"},
        {8000, 8100, "internet_upstream_issue", upstream, "-", {}, 0, "provider/unknown/none/ipv4"}, // one sample is no evidence
        {9000, 9100, "unknown", "A hiba a helyi hálózatodban van: a kábelen, a switchen vagy a routeren. Mért.", "", {}, 0,
         "localNetwork/wired/none/ipv4"},
        {9200, 9300, "unknown", "A hiba a helyi hálózatodban van, de a Wi-Fi és a router nem különíthető el.", "", {}, 0,
         "localNetwork/wifi/none/ipv4"},
        {9400, 9500, "dns_only_issue", "A névfeloldó hibával válaszol. Egyetlen névfeloldás sem sikerült.", "", {}, 0,
         "names/unknown/error/ipv4"},
        {9600, 9700, "dns_only_issue", "A névfeloldás (DNS) akadozik. 2 névfeloldásra hibával válaszolt a névfeloldó.", "",
         {}, 0, "names/unknown/partial/ipv4"},
        {9800, 9900, "dns_only_issue", "A kapcsolat jó, a névfeloldás lassú.", "", {}, 0, "names/unknown/slow/ipv4"},
        {10000, 10100, "offline", "A Mac nem talál útvonalat a hálózat felé. Ez a kábeles kapcsolat vagy a router kiesése.",
         "", {}, 1, "noRoute/wired/silence/ipv4"},
        {10200, 10300, "wifi_link_degraded", "Megszakadt a Wi-Fi kapcsolat.", "", {}, 1, "radio/wifi/silence/ipv4"},
        {10400, 10500, "reassociation_or_roam", "y", "", {}, 0, "accessPoint/wifi/none/ipv4"},
    };
    {
        // Builds, by hand, the file versions 2 to 5 would have left.
        RawDb db(path);
        // Starts from the first layout with fault_location already present, as earlier files could
        // have it.
        createVersion1(db, /*withFaultLocation=*/true);
        // Applies what the versions up to 5 did: adds the thresholds column, divides loss
        // percentages over 1 down to ratios, creates the old roll-up table without family, host or
        // unmeasured count, and the old points index. It then adds one gateway minute at 900 and
        // two silent public-host samples: one never sent (timeout count 0, socket error), one lost
        // (timeout count 1).
        db.exec(QStringLiteral(
            "ALTER TABLE incidents ADD COLUMN thresholds_version INTEGER;"
            "UPDATE network_samples SET packet_loss = packet_loss / 100.0 WHERE packet_loss > 1;"
            "CREATE TABLE sample_rollups (bucket_start DOUBLE NOT NULL, bucket_seconds INTEGER NOT NULL,"
            " target_kind TEXT NOT NULL, sample_count INTEGER NOT NULL, success_count INTEGER NOT NULL, p50_ms DOUBLE,"
            " p95_ms DOUBLE, max_ms DOUBLE, loss_ratio DOUBLE, first_sample_timestamp DOUBLE, last_sample_timestamp"
            " DOUBLE, PRIMARY KEY (bucket_start, bucket_seconds, target_kind));"
            "CREATE INDEX idx_network_samples_kind_points ON network_samples(target_kind, timestamp, latency_ms, success);"
            "INSERT INTO sample_rollups VALUES (900, 60, 'gateway', 3, 2, 4, 5, 6, 0.25, 901, 959);"
            // Two silent public-host echoes: one never sent (its socket refused), one lost.
            "INSERT INTO network_samples VALUES ('U', 'B', 1010, 'publicIP', 'P', 'h', 'wlan0', 'a', 'g', NULL, 0, 0,"
            " 1.0, 'The ICMP socket is not open.');"
            "INSERT INTO network_samples VALUES ('L', 'B', 1011, 'publicIP', 'P', 'h', 'wlan0', 'a', 'g', NULL, 0, 1,"
            " 1.0, 'No reply.');"
            "PRAGMA user_version = 5;"));
        // An incident's id is its start time written as text, so the checks below can find it by
        // start.
        for (const auto& i : incidents) {
            db.exec(QStringLiteral("INSERT INTO incidents (id, start_timestamp, end_timestamp, classification, severity, "
                                   "confidence, evidence_summary) VALUES ('%1', %1, %2, '%3', 'critical', 0.9, '%4');")
                        .arg(i.start).arg(i.end).arg(QLatin1String(i.classification), QString::fromUtf8(i.summary)));
            // Sample k gets time start + 5 + 10·k. An answer ('+') gets latency 20 and success 1;
            // a failure gets NULL latency and success 0. Each sample's id is also its time.
            for (int k = 0; i.answers[k]; ++k)
                db.exec(QStringLiteral("INSERT INTO network_samples VALUES ('%1', 'B', %1, 'publicIP', 'P', 'h', 'wlan0', "
                                       "'a', 'g', %2, %3, 0, NULL, NULL);")
                            .arg(i.start + 5 + 10 * k).arg(i.answers[k] == '+' ? "20" : "NULL").arg(i.answers[k] == '+'));
            // Only rows with a minute pair get a roll-up, at start + 20, with just the counts set.
            // For 5000–5070 that minute starts at 5020 and so runs past the incident's end.
            if (i.minute.first)
                db.exec(QStringLiteral("INSERT INTO sample_rollups VALUES (%1, 60, 'publicIP', %2, %3, NULL, NULL, NULL, "
                                       "NULL, NULL, NULL);").arg(i.start + 20).arg(i.minute.first).arg(i.minute.second));
        }
    }
    // This open migrates from 5 to the newest version; the store stays open for the rest of the
    // test.
    SQLiteStore store(SQLiteStore::Location::file(path));
    // 0 to 2000 holds the three first-layout samples and the two silent ones at 1010 and 1011. The
    // incidents' samples start at 2005.
    const auto samples = await(store.samples(0, 2000));
    ASSERT_EQ(samples.size(), 5u);
    // Samples written before families existed are read as IPv4.
    for (const NetworkSample& s : samples)
        EXPECT_EQ(s.family, AddressFamily::ipv4);
    // The gateway minute at 900 reads back with its stored figures as IPv4.
    EXPECT_EQ(await(store.rollups(60, 0, 2000)),
              std::vector<SampleRollup>({{900, 60, ProbeKind::gateway, 3, 2, 4, 5, 6, 0.25, 901, 959}}));
    // A public hosts' bucket of every host at once, written before buckets knew their host, reads as it was.
    EXPECT_EQ(await(store.rollups(60, 4020, 4020)),
              std::vector<SampleRollup>({{4020, 60, ProbeKind::publicIP, 30, 3, {}, {}, {}, {}, {}, {}}}));

    // An IPv6 gateway sample half a second after the first-layout gateway sample at 1000, so both
    // fall in the minute that starts at 960.
    NetworkSample v6 = makeSample(1000.5, ProbeKind::gateway, 7.5);
    v6.family = AddressFamily::ipv6;
    await(store.insertSamples(ProbeBatch{v6.batchID, 1000.5, v6.route, {v6}, false}));
    // Rolls up the one-minute buckets, given 1020, the end of that minute.
    await(store.runWithConnection([](store::StoreDatabase& db) { db.rollUp(60, 1020); }));
    // The minute at 960 also holds a public-host bucket from the samples at 1010 and 1011.
    auto minutes = await(store.rollups(60, 960, 960));
    // Keeps only the gateway buckets.
    std::erase_if(minutes, [](const SampleRollup& r) { return r.targetKind != ProbeKind::gateway; });
    // Two gateway rows, one per family, instead of one merged row.
    ASSERT_EQ(minutes.size(), 2u);
    // The read order of the two rows is not relied on, so each is picked by its family.
    EXPECT_EQ(minutes[0].family == AddressFamily::ipv6 ? minutes[1] : minutes[0],
              (SampleRollup{960, 60, ProbeKind::gateway, 1, 1, 4.5, 4.5, 4.5, 0.5, 1000, 1000}));
    // The IPv6 row: one sample, latency 7.5 for every percentile, loss 0.0, first and last time
    // 1000.5. The IPv4 row above has 4.5 and the migrated loss of 0.5.
    EXPECT_EQ(minutes[0].family == AddressFamily::ipv6 ? minutes[0] : minutes[1],
              (SampleRollup{960, 60, ProbeKind::gateway, 1, 1, 7.5, 7.5, 7.5, 0.0, 1000.5, 1000.5, AddressFamily::ipv6}));
    // The refused echo is judged unmeasured as the probes judge it; its bucket counts it apart and
    // takes its loss from the lost echo alone, in both of the roll-ups' ways.
    const auto silent = await(store.samples(1010, 1011));
    ASSERT_EQ(silent.size(), 2u);
    // The refused echo (timeout count 0, socket error) is judged unmeasured.
    EXPECT_FALSE(silent[0].measured);
    // The lost echo (timeout count 1) counts as measured.
    EXPECT_TRUE(silent[1].measured);
    // Pass 0 checks the bucket written by rollUp above. Pass 1 rebuilds it through rollUpAndPrune,
    // and it must give the same counts.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            await(store.runWithConnection([](store::StoreDatabase& db) {
                // The policy fields and the time 3600·3 = 10800 are passed as they stand. Every
                // sample here is far older than that time.
                db.rollUpAndPrune(RetentionPolicy{3600, 1e9, 1e9, 1e9, 1e9}, 3600 * 3);
            }));
        // Reads the 960 minute again after the pass.
        auto publicMinutes = await(store.rollups(60, 960, 960));
        // Keeps only the public-host bucket.
        std::erase_if(publicMinutes, [](const SampleRollup& r) { return r.targetKind != ProbeKind::publicIP; });
        // One public-host bucket for the minute in each pass.
        ASSERT_EQ(publicMinutes.size(), 1u) << pass;
        // Both echoes are counted as samples.
        EXPECT_EQ(publicMinutes[0].sampleCount, 2) << pass;
        // Of the two, only the refused one is counted as unmeasured.
        EXPECT_EQ(publicMinutes[0].unmeasuredCount, 1) << pass;
        // The loss ratio is 1.0, taken from the lost echo.
        EXPECT_EQ(publicMinutes[0].lossRatio, 1.0) << pass;
    }
    // A second, plain connection beside the open store, to read columns the store does not expose.
    RawDb db(path);
    // The old points index from version 5 is gone.
    EXPECT_EQ(db.column(QStringLiteral("SELECT name FROM sqlite_schema WHERE name LIKE 'idx_network_samples_%';")),
              QStringList());
    // Each incident, found by its start, must carry the outage flag and finding the table lists.
    for (const auto& i : incidents) {
        EXPECT_EQ(db.integer(QStringLiteral("SELECT outage FROM incidents WHERE id = '%1';").arg(i.start)), i.outage) << i.start;
        EXPECT_EQ(db.text(QStringLiteral("SELECT finding_place || '/' || finding_link || '/' || finding_answer || '/' || "
                                         "family FROM incidents WHERE id = '%1';").arg(i.start)),
                  QLatin1String(i.finding)) << i.start;
    }
    // Each warm-up statement must run on the schema the migration produced.
    for (const char* sql : store::fileCacheWarmUpStatements()) // each runs to its end on the file as it is now
        db.exec(QString::fromUtf8(sql));
}

// A file from a newer schema must be refused before anything writes to it.
TEST(StoreSchemaTest, NewerSchemaIsRefusedWithCode3AndLeftUntouched)
{
    const QString path = freshDatabasePath();
    {
        // A layout the store does not know, with user_version one past the newest and the default
        // rollback journal.
        RawDb db(path);
        // A future layout: rollback journal, only some of today's tables.
        db.exec(QStringLiteral("CREATE TABLE network_samples (id TEXT PRIMARY KEY, timestamp DOUBLE);"
                               "INSERT INTO network_samples VALUES ('x', 1);"
                               "PRAGMA user_version = %1;")
                    .arg(store::newestSchemaVersion + 1));
    }
    // Snapshot of the bytes, so any write by the refused open would show.
    const QByteArray before = fileHash(path);
    // A failed read would give an empty hash and make the later comparison meaningless.
    ASSERT_FALSE(before.isEmpty());
    try {
        // Built through the constructor that takes an optional path, which must refuse the file
        // the same way.
        SQLiteStore store{std::optional<QString>(path)};
        // Reaching this line means the newer file was accepted.
        FAIL() << "a newer database must be refused";
    } catch (const StoreError& e) {
        // 3 is the store's own code for this case, not an SQLite result code.
        EXPECT_EQ(e.code(), 3);
        // The message names the schema version found in the file.
        EXPECT_EQ(e.message(), QStringLiteral("This database was written by a newer version of Polvarine (schema %1). "
                                              "Update the app to open it.")
                                   .arg(store::newestSchemaVersion + 1));
        // Errors carry the store's domain string.
        EXPECT_EQ(StoreError::domain(), QStringLiteral("Polvarine.SQLite"));
    }
    // The refused file is byte-for-byte unchanged.
    EXPECT_EQ(fileHash(path), before);
    // No -wal file appeared, so the journal mode was not switched.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    // A refused file gets no backup.
    EXPECT_TRUE(backupsBeside(path).isEmpty());
    // The refused open closed its connection.
    EXPECT_EQ(descriptorsOpenOn(path), 0);
}

// Bytes that are not an SQLite file must fail with SQLite's own code and message, leaving no
// descriptor open.
TEST(StoreSchemaTest, FileThatIsNotADatabaseFailsWithSQLitesErrorAndIsClosed)
{
    // Path of a new file that has never been a database.
    const QString path = freshDatabasePath();
    {
        // Written directly, so no database header exists.
        QFile f(path);
        // The file must exist before the store tries it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x': long enough to hold a header, but not a valid one.
        f.write(QByteArray(8192, 'x'));
    }
    // The store's constructor is expected to throw.
    try {
        SQLiteStore store(SQLiteStore::Location::file(path));
        // Reaching this line means the garbage opened.
        FAIL() << "garbage must not open";
    } catch (const StoreError& e) {
        // SQLITE_NOTADB is what SQLite reports for a file without a valid header.
        EXPECT_EQ(e.code(), SQLITE_NOTADB);
        // SQLite's message for that code comes through unchanged.
        EXPECT_EQ(e.message(), QStringLiteral("file is not a database"));
    }
    // The failed open left no descriptor on the file.
    EXPECT_EQ(descriptorsOpenOn(path), 0);
}

// Three missing levels of folders under a temporary folder.
TEST(StoreSchemaTest, MissingParentFoldersAreCreated)
{
    // a/b/c does not exist yet under the new temporary folder.
    const QString path = makeTempDir() + QStringLiteral("/a/b/c/polvarine.sqlite3");
    { SQLiteStore store(SQLiteStore::Location::file(path)); }
    // The store made every missing folder and then the file.
    EXPECT_TRUE(QFileInfo::exists(path));
}

// Permission bits, including set-id and sticky (07777), of path. Returns 0 when stat fails, so a
// missing file fails a 0600 or 0700 check instead of passing.
unsigned modeOf(const QString& path)
{
    // Zeroed, so nothing is read uninitialised if stat fails.
    struct stat st {};
    // encodeName gives the file-system encoding of the path.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The evidence is the user's alone, under any umask: a fresh folder and database, the files an older
// version left readable to everyone (tightened at the next open), and a folder the user named.
TEST(StoreSchemaTest, EvidenceFilesArePrivateWhateverTheUmaskAndAnOlderInstallationLeft)
{
    // With umask 022 a plain create would give 0644 files and 0755 folders, so private modes can
    // only come from the store itself. The old mask is restored at the end.
    const mode_t savedMask = ::umask(022);
    // Unset so defaultLocation falls back to the per-user data folder.
    const QByteArray savedDb = qgetenv("POLVARINE_DB");
    // Unset for the first two opens.
    qunsetenv("POLVARINE_DB");
    // Temporary home for the data folder.
    const QString home = makeTempDir();
    // Saved to restore afterwards.
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    // Points the per-user data folder into the temporary home, so the default path lands there.
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/share")).toUtf8());

    // Computed once and reused so each open hits the same file.
    const QString db = SQLiteStore::defaultLocation();
    // The folder the store made for the file.
    const QString folder = QFileInfo(db).absolutePath();
    // Opens the store and checks the modes while it is open, since the -wal and -shm companions
    // are present then.
    const auto expectPrivate = [&](const char* when) {
        // Opening is what tightens the modes.
        SQLiteStore store(SQLiteStore::Location::file(db));
        // The folder is for the owner only.
        EXPECT_EQ(modeOf(folder), 0700u) << when;
        // The main file and both companions are owner read/write only.
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(modeOf(db + QLatin1String(suffix)), 0600u) << when << suffix;
    };
    // A fresh folder and file under umask 022.
    expectPrivate("fresh");

    // Loosens the modes as an older installation left them: a world-readable folder and file.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // The main file readable to all.
    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0644), 0);
    // A leftover -wal file is added as well.
    QFile leftover(db + QStringLiteral("-wal"));
    // Created empty.
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    // Closed so only its mode matters.
    leftover.close();
    // The leftover made readable to all.
    ASSERT_EQ(::chmod(QFile::encodeName(leftover.fileName()).constData(), 0644), 0);
    // defaultLocation still names the same file after the folder already exists.
    EXPECT_EQ(SQLiteStore::defaultLocation(), db);
    // The next open must tighten the folder, the file and the leftover companion.
    expectPrivate("after an open installation");

    // A folder the user named keeps its mode; the folders made for the file are private.
    const QString chosen = makeTempDir();
    // A folder the user named, deliberately left readable to all.
    ASSERT_EQ(::chmod(QFile::encodeName(chosen).constData(), 0755), 0);
    // A path below it whose own folder does not exist yet.
    qputenv("POLVARINE_DB", (chosen + QStringLiteral("/made/here.sqlite3")).toUtf8());
    { SQLiteStore store(SQLiteStore::Location::file(SQLiteStore::defaultLocation())); }
    // The user's folder keeps 0755.
    EXPECT_EQ(modeOf(chosen), 0755u);
    // The folder the store made for the file is private.
    EXPECT_EQ(modeOf(chosen + QStringLiteral("/made")), 0700u);
    // The file itself is private.
    EXPECT_EQ(modeOf(chosen + QStringLiteral("/made/here.sqlite3")), 0600u);

    ::umask(savedMask);
    // isNull separates a variable that was unset from one set to an empty value, so each is
    // restored as it was.
    savedData.isNull() ? (void)qunsetenv("XDG_DATA_HOME") : (void)qputenv("XDG_DATA_HOME", savedData);
    // Same for the path variable.
    savedDb.isNull() ? (void)qunsetenv("POLVARINE_DB") : (void)qputenv("POLVARINE_DB", savedDb);
}

// An override path wins when set. Empty or unset, the per-user data folder is used; in both cases
// the folder is made.
TEST(StoreSchemaTest, DefaultLocationFollowsPolvarineDbOrThePerUserDataFolder)
{
    // Saved to restore afterwards.
    const QByteArray savedDb = qgetenv("POLVARINE_DB");
    // Saved to restore afterwards.
    const QByteArray savedHome = qgetenv("HOME");
    // Temporary home for the tilde expansion.
    const QString home = makeTempDir();
    // The ~ in the path is expanded from HOME.
    qputenv("HOME", home.toUtf8());

    // A leading ~/ is taken as the home folder.
    qputenv("POLVARINE_DB", "~/x/y/evidence.sqlite3");
    // ~ becomes the temporary home.
    EXPECT_EQ(SQLiteStore::defaultLocation(), home + QStringLiteral("/x/y/evidence.sqlite3"));
    // defaultLocation also made the missing x/y folders.
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("/x/y")).isDir());

    // An absolute path whose folder does not exist yet.
    const QString plain = makeTempDir() + QStringLiteral("/p/q.sqlite3");
    // Set as the override.
    qputenv("POLVARINE_DB", plain.toUtf8());
    // An absolute path is returned as given.
    EXPECT_EQ(SQLiteStore::defaultLocation(), plain);

    // Set but empty counts as not set.
    qputenv("POLVARINE_DB", "");
    // Test mode points writableLocation at a test folder, so the real per-user data folder is not
    // touched.
    QStandardPaths::setTestModeEnabled(true);
    // The app's subfolder and file name under the generic data folder.
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QStringLiteral("/Polvarine/polvarine.sqlite3");
    // The empty override falls back to that path.
    EXPECT_EQ(SQLiteStore::defaultLocation(), expected);
    // Its folder was made.
    EXPECT_TRUE(QFileInfo(QFileInfo(expected).absolutePath()).isDir());
    // Removes the folder test mode made.
    QDir(QFileInfo(expected).absolutePath()).removeRecursively();
    // Back to the real locations.
    QStandardPaths::setTestModeEnabled(false);

    // Home as it was.
    qputenv("HOME", savedHome);
    // As above: unset stays unset.
    if (savedDb.isNull())
        qunsetenv("POLVARINE_DB");
    else
        qputenv("POLVARINE_DB", savedDb);
}

// Every statement that reads the raw samples, the read-ahead's too, seeks one of the indexes (or the
// key) on a dual-stack file, so that no index is kept that no read uses and no read walks the whole
// table. The read-ahead finds the points index's pages from its inner pages alone: every leaf for
// the whole range, and for the newest quarter of 40 days about a quarter of them (each kind and
// family's newest keys, and at most the pages where one kind or family meets the next), and reads
// each of them once, on small pages so that the index is several levels deep.
TEST(StoreSchemaTest, EveryReadOfTheSamplesSeeksItsRangeAndTheReadAheadFindsItsPages)
{
    // page_size applies to an empty database only once its first page is written, so a table is
    // made and dropped to fix 512-byte pages before the store creates anything. Small pages make
    // the points index several levels deep.
    const QString path = freshDatabasePath();
    { RawDb(path).exec(QStringLiteral("PRAGMA page_size = 512; CREATE TABLE fix_page_size (a); DROP TABLE fix_page_size;")); }
    { SQLiteStore store(SQLiteStore::Location::file(path)); }
    // One sample of each of the four kinds every 300 s for 40 days: 11520 times × 4 = 46080
    // samples. Every fourth time, three kinds (not HTTP) also get an IPv6 sample at t + 0.5, which
    // adds 2880 × 3 = 8640 more.
    constexpr double kStep = 300, kDays = 40;
    // Filled before anything is written.
    std::vector<NetworkSample> samples;
    for (double t = 0; t < kDays * 86400; t += kStep)
        for (ProbeKind kind : {ProbeKind::gateway, ProbeKind::publicIP, ProbeKind::dns, ProbeKind::http}) {
            // Latency 10 + (t mod 7), so values vary between rows.
            samples.push_back(makeSample(t, kind, 10 + std::fmod(t, 7)));
            // t / kStep is the time's step number, so 0, 4, 8 … get the IPv6 companions.
            if (static_cast<long long>(t / kStep) % 4 == 0 && kind != ProbeKind::http) {
                // Half a second later, so its time differs from the IPv4 sample.
                samples.push_back(makeSample(t + 0.5, kind));
                samples.back().family = AddressFamily::ipv6;
            }
        }
    // Plain connection for writing many rows at once.
    RawDb db(path);
    // Bulk insert of all of them.
    db.insertSamples(samples);
    // TRUNCATE copies the WAL into the main file and empties it, so pages read from the descriptor
    // are current.
    db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);")); // what is read is the main file
    // Name of the points index the read-ahead walks.
    const QString index = QString::fromUtf8(store::pointsTreeName());
    // The index's root page, where the walk starts.
    const auto root = static_cast<std::uint32_t>(
        db.integer(QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = '%1';").arg(index)));
    // dbstat lists each page of the index with its type. Sorted by page number, to compare with
    // the walk.
    const auto pagesOf = [&](const char* type) {
        // Page numbers of one type.
        std::vector<std::uint32_t> pages;
        for (const QString& page : db.column(QStringLiteral("SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype = "
                                                            "'%2' ORDER BY pageno;").arg(index, QLatin1String(type))))
            pages.push_back(page.toUInt());
        // Sorted ascending by the query.
        return pages;
    };
    // The reference lists: every leaf and every inner page.
    const std::vector<std::uint32_t> leaves = pagesOf("leaf"), inner = pagesOf("internal");
    // More than 20 inner pages means three levels or more.
    ASSERT_GT(inner.size(), 20u); // three levels or more
    // The read-ahead reads the main file through this descriptor.
    const int fd = store::mainFileDescriptor(db.handle());
    // A negative value means no descriptor was found.
    ASSERT_GE(fd, 0);

    // Every page handed to the callback, level by level.
    std::vector<std::uint32_t> asked;
    // From -1e18, before any key, so the whole index is walked. The callback gets each level's
    // page list, and every list is collected.
    store::IndexPages all = store::indexPagesFrom(fd, root, 2, -1e18, [&](const std::vector<std::uint32_t>& level) {
        asked.insert(asked.end(), level.begin(), level.end());
    });
    // Leaves come back in page-number order, the same as dbstat's.
    EXPECT_EQ(all.leaves, leaves);
    // Inner pages come in walk order, so they are sorted before comparing.
    std::sort(all.inner.begin(), all.inner.end());
    // Every inner page was found.
    EXPECT_EQ(all.inner, inner);
    // Each page was asked for exactly once.
    EXPECT_EQ(asked.size(), leaves.size() + inner.size()); // every page asked for ahead, once

    // From day 30 on: the newest quarter of the 40 days.
    const double from = (kDays - 10) * 86400;
    // The walk for that range.
    const store::IndexPages newest = store::indexPagesFrom(fd, root, 2, from);
    // The range's leaves are a subset of all the leaves.
    EXPECT_TRUE(std::includes(leaves.begin(), leaves.end(), newest.leaves.begin(), newest.leaves.end()));
    // Share of all leaves read for the newest quarter.
    const double share = static_cast<double>(newest.leaves.size()) / static_cast<double>(leaves.size());
    // A quarter plus each kind and family's boundary pages keeps the share between 0.22 and 0.30.
    EXPECT_GT(share, 0.22);
    // Upper bound of that share.
    EXPECT_LT(share, 0.30);
    // Read ahead by three threads, the newest two days first: each of those pages once.
    EXPECT_EQ(store::readIndexAhead(db.handle(), store::pointsTreeName(), 2, from, (kDays - 2) * 86400, 3),
              newest.leaves.size());
    // Past the newest key only the pages where one kind or family meets the next are left.
    EXPECT_LE(store::indexPagesFrom(fd, root, 2, 1e18).leaves.size(), 16u);
    // A page that is no index's inner page gives nothing; nor does a stop asked for at once.
    EXPECT_TRUE(store::indexPagesFrom(fd, 1, 2, 0).leaves.empty());
    // A stop callback that returns true at once ends the walk before any leaf.
    EXPECT_TRUE(store::indexPagesFrom(fd, root, 2, 0, {}, [] { return true; }).leaves.empty());

    // ANALYZE gathers statistics, so the plans below are made with them.
    db.exec(QStringLiteral("ANALYZE;"));
    // Every statement that reads the sample rows is collected here.
    std::vector<const char*> statements = store::sampleReadStatements();
    // The retention statements.
    for (const char* sql : store::retentionSampleStatements())
        statements.push_back(sql);
    // The read-ahead's warm-up statements.
    for (const char* sql : store::fileCacheWarmUpStatements()) // the read-ahead reads only the newest month
        statements.push_back(sql);
    // The Wi-Fi read statements.
    for (const char* sql : store::wifiReadStatements())
        statements.push_back(sql);
    // The Wi-Fi prune statement.
    statements.push_back(store::wifiPruneStatement());
    // Indexes or keys seen across all the sample-row plans.
    QSet<QString> used;
    // One plan per statement.
    for (const char* sql : statements) {
        // The detail text of each plan step.
        QStringList plan;
        // Statement for the explain query.
        sqlite3_stmt* explain = nullptr;
        // Prefixing EXPLAIN QUERY PLAN gives one row per plan step; column 3 holds the step's
        // text.
        ASSERT_EQ(sqlite3_prepare_v2(db.handle(), (QByteArray("EXPLAIN QUERY PLAN ") + sql).constData(), -1, &explain,
                                     nullptr),
                  SQLITE_OK)
            << sql;
        // Collects each step.
        while (sqlite3_step(explain) == SQLITE_ROW)
            plan << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(explain, 3)));
        // Finalised before the next statement.
        sqlite3_finalize(explain);
        // Every statement has at least one step.
        ASSERT_FALSE(plan.isEmpty()) << sql;
        // Nothing sorts the rows it walks; only the roll-up sorts an hour's latencies for its percentiles.
        EXPECT_TRUE(!plan.join(QString()).contains(QLatin1String("TEMP B-TREE FOR ORDER BY")) ||
                    QByteArray(sql).contains(" OVER ("))
            << sql << "\n" << plan.join(QLatin1Char('\n')).toStdString();
        // Each step is checked on its own.
        for (const QString& step : plan) {
            // The Wi-Fi readings seek their time (the newest are walked back from the end), their texts by key.
            if (QRegularExpression(QStringLiteral("^SCAN (wifi_rows|w|x)\\b")).match(step).hasMatch()) {
                // A full walk of the Wi-Fi rows is allowed only when the statement ends in LIMIT
                // ?.
                EXPECT_TRUE(QByteArray(sql).endsWith("LIMIT ?;")) << sql << "\n" << step.toStdString();
            }
            // The samples' rows, read as themselves or through the view (as s), each a range of one
            // kind and family or a seek.
            if (!QRegularExpression(QStringLiteral("^(SCAN|SEARCH) (network_samples|sample_rows|s)\\b")).match(step).hasMatch())
                continue;
            // A row value's range is sought from its start and walked up to the value.
            EXPECT_TRUE((step.startsWith(QLatin1String("SEARCH")) && step.contains(QLatin1String("(kind")) &&
                         !step.contains(QLatin1String(")>("))) ||
                        QByteArray(sql).contains("LIMIT 1;"))
                << sql << "\n" << step.toStdString();
            // Captures the index name from "INDEX name", or the whole "PRIMARY KEY" match.
            const QRegularExpression used_(QStringLiteral("INDEX (\\w+)|PRIMARY KEY"));
            // Group 1 is empty when the PRIMARY KEY alternative matched, so the whole match is
            // stored instead.
            if (const auto m = used_.match(step); m.hasMatch())
                used.insert(m.captured(1).isEmpty() ? m.captured(0) : m.captured(1));
        }
    }
    // The rows are kept in order of kind, family and time: they are the only index of the samples.
    EXPECT_EQ(used, QSet<QString>{QStringLiteral("PRIMARY KEY")});
}

// Files of the raw samples' earlier layouts are converted on open, after a backup: every read, roll-up
// and prune gives what the same samples give when written today, a batch written again afterwards
// replaces its rows and gets the same ids, and a batch's id goes with its last row.
TEST(StoreSchemaTest, SamplesOfEarlierLayoutsReadRollUpAndPruneAlikeOnceConverted)
{
    // Today's file, which is converted into each earlier layout below.
    const QString path = freshDatabasePath();
    // The Wi-Fi readings written, kept for reuse later.
    std::vector<WifiSnapshot> readings;
    {
        // Written through today's store, then closed.
        SQLiteStore store(SQLiteStore::Location::file(path));
        // 240 batches, 30 s apart from 3600.
        for (int n = 0; n < 240; ++n) {
            // Each batch holds five samples.
            ProbeBatch batch = makeBatch(3600 + 30.0 * n);
            // The first 120 batches share one local address and the next 120 another, so routes
            // differ.
            for (NetworkSample& s : batch.samples)
                s.route.localAddress = n < 120 ? QStringLiteral("192.168.1.23") : QStringLiteral("10.0.0.7");
            // Sample 1 alternates between two hosts batch by batch.
            batch.samples[1].target.host = n % 2 ? QStringLiteral("1.1.1.1") : QStringLiteral("8.8.8.8");
            // Sample 2 is IPv6 with a link-local gateway.
            batch.samples[2].family = AddressFamily::ipv6;
            // Link-local gateway for that IPv6 route.
            batch.samples[2].route.gatewayAddress = QStringLiteral("fe80::1");
            // Sample 3 becomes a failed HTTP request with no latency, in the same batch.
            batch.samples[3] = makeSample(batch.samples[3].timestamp, ProbeKind::http, std::nullopt, false);
            // Kept in the batch.
            batch.samples[3].batchID = batch.id;
            // Failure text stored with it.
            batch.samples[3].errorDescription = QStringLiteral("Request timed out.");
            // Loss 1.0, except in every third batch (n = 0, 3, 6 …), where it is unknown.
            batch.samples[3].packetLoss = n % 3 ? std::optional<double>(1.0) : std::nullopt;
            // Sample 4 is unmeasured in every seventh batch (n = 0, 7, 14 …).
            batch.samples[4].measured = n % 7 != 0;
            // Written batch by batch.
            await(store.insertSamples(batch));
        }
        // Wi-Fi readings: a roam, readings without a network name or a signal, two of one time.
        for (int n = 0; n < 60; ++n) {
            // Readings 120 s apart from 1000. Reading 31 is moved back 120 s, so it has the same
            // time as reading 30.
            WifiSnapshot& w = readings.emplace_back(makeWifi(1000 + 120.0 * n - (n == 31 ? 120 : 0)));
            // From reading 40 on, a different access point: the roam.
            w.bssid = n < 40 ? w.bssid : QStringLiteral("aa:bb:cc:dd:ee:01");
            // Readings 0, 9, 18 … have no network name.
            w.ssid = n % 9 ? w.ssid : std::nullopt;
            // The same readings have no signal.
            w.rssi = n % 9 ? w.rssi : std::nullopt;
            // Written one by one.
            await(store.insertWifiSnapshot(w));
        }
    }
    // Each earlier layout made from today's file. The view the step before kept is replaced whole.
    const char* textsOnce =
        "batch_id BLOB NOT NULL, timestamp DOUBLE NOT NULL, target_kind TEXT NOT NULL, target INTEGER NOT NULL, route "
        "INTEGER NOT NULL, latency_ms DOUBLE, success INTEGER NOT NULL, timeout_count INTEGER NOT NULL, packet_loss "
        "DOUBLE, error_description TEXT, family TEXT, unmeasured INTEGER) AS SELECT s.id, b.batch_id, s.timestamp, "
        PV_KIND_TEXT("s.kind") ", s.target, s.route, s.latency_ms, s.success, s.timeout_count, s.packet_loss, "
        "s.error_description, " PV_FAMILY_TEXT("s.family") ", s.unmeasured FROM sample_rows AS s JOIN sample_batches "
        "AS b ON b.id = s.batch;"
        "DROP VIEW network_samples; DROP TABLE sample_rows; ALTER TABLE earlier RENAME TO sample_rows;"
        "CREATE VIEW network_samples AS SELECT * FROM sample_rows; CREATE INDEX idx_incidents_end ON "
        "incidents(end_timestamp); CREATE INDEX idx_network_samples_timestamp ON sample_rows(timestamp); CREATE INDEX "
        "idx_network_samples_kind_family_measured_points ON sample_rows(target_kind, family, timestamp, latency_ms, "
        "success, unmeasured";
    // One earlier layout: its user_version, the sample table's columns and filling statement, and
    // the closing text of its last index.
    const struct {
        // Version the file is stamped with.
        int version;
        // Columns and the statements that convert the rows.
        const char* rows;
        // Tail that closes the last index.
        const char* after;
    } layouts[] = {
        // A row per sample with every text.
        {store::compactSamplesVersion,
         "batch_id BLOB NOT NULL, timestamp DOUBLE NOT NULL, target_kind TEXT NOT NULL, target_label TEXT NOT NULL, "
         "target_host TEXT NOT NULL, interface_name TEXT NOT NULL, local_address TEXT NOT NULL, gateway_address TEXT "
         "NOT NULL, latency_ms DOUBLE, success INTEGER NOT NULL, timeout_count INTEGER NOT NULL, packet_loss DOUBLE, "
         "error_description TEXT, family TEXT, unmeasured INTEGER) AS SELECT * FROM network_samples;"
         "DROP VIEW network_samples; DROP TABLE sample_rows; DROP TABLE sample_targets; DROP TABLE sample_routes;"
         "ALTER TABLE earlier RENAME TO network_samples; CREATE INDEX idx_network_samples_timestamp ON "
         "network_samples(timestamp",
         ");"},
        // Texts once, rows keyed by an integer with a time index; the points index without the target
        // and the loss share, then with them.
        {store::rollupHostSchemaVersion, textsOnce, ");"},
        {store::pointsHostLossVersion, textsOnce, ", target, packet_loss);"},
    };
    // Paths of the converted copies.
    std::vector<QString> earlier;
    // One copy per layout.
    for (const auto& layout : layouts) {
        // A fresh path named after the layout's version.
        earlier.push_back(freshDatabasePath(QStringLiteral("v%1").arg(layout.version)));
        // Copied from today's closed file.
        QFile::copy(path, earlier.back());
        // CREATE TABLE ... AS would lose the key: the table is declared, then filled.
        QString sql = QString::fromUtf8(layout.rows) + QString::fromUtf8(layout.after);
        // The replacement turns CREATE TABLE … AS into a declared table followed by an INSERT, so
        // the id INTEGER PRIMARY KEY column is kept.
        sql.replace(QStringLiteral(") AS SELECT"), QStringLiteral("); INSERT INTO earlier SELECT"));
        // One transaction per copy: the earlier table is built with an integer id key, today's
        // batch and key tables are dropped, and the version is stamped.
        RawDb(earlier.back())
            .exec(QStringLiteral("BEGIN; CREATE TABLE earlier (id INTEGER PRIMARY KEY, %1 DROP TABLE sample_batches; "
                                 "DROP TABLE sample_keys; PRAGMA user_version = %2; COMMIT;")
                      .arg(sql)
                      .arg(layout.version));
    }
    // Rows in time order whose kind and family are texts, and batch ids with a unique index.
    earlier.push_back(freshDatabasePath(QStringLiteral("v%1").arg(store::samplesInTimeOrderVersion)));
    // Copied from today's closed file.
    QFile::copy(path, earlier.back());
    // The layout with rows keyed by (timestamp, id) without rowid, kind and family as texts, batch
    // ids under a UNIQUE constraint, and one covering index.
    RawDb(earlier.back())
        .exec(QStringLiteral(
                  "BEGIN; CREATE TABLE earlier (timestamp DOUBLE NOT NULL, id INTEGER NOT NULL, batch INTEGER NOT NULL, "
                  "target_kind TEXT NOT NULL, target INTEGER NOT NULL, route INTEGER NOT NULL, latency_ms DOUBLE, success "
                  "INTEGER NOT NULL, timeout_count INTEGER NOT NULL, packet_loss DOUBLE, error_description TEXT, family "
                  "TEXT, unmeasured INTEGER, PRIMARY KEY (timestamp, id)) WITHOUT ROWID; INSERT INTO earlier SELECT "
                  "timestamp, id, batch, " PV_KIND_TEXT("kind") ", target, route, latency_ms, success, timeout_count, "
                  "packet_loss, error_description, " PV_FAMILY_TEXT("family") ", unmeasured FROM sample_rows; "
                  "CREATE TABLE batches (id INTEGER PRIMARY KEY, batch_id BLOB NOT NULL UNIQUE, samples INTEGER NOT "
                  "NULL); INSERT INTO batches SELECT * FROM sample_batches; DROP VIEW network_samples; DROP TABLE "
                  "sample_rows; DROP TABLE sample_batches; ALTER TABLE earlier RENAME TO sample_rows; ALTER TABLE "
                  "batches RENAME TO sample_batches; CREATE INDEX idx_network_samples_kind_family_measured_points ON "
                  "sample_rows(target_kind, family, timestamp, latency_ms, success, unmeasured, target, packet_loss); "
                  "CREATE VIEW network_samples AS SELECT * FROM sample_rows; PRAGMA user_version = %1; COMMIT;")
                  .arg(store::samplesInTimeOrderVersion));

    // Rows in time order whose kind and family are small integers (IPv4's NULL), with the drawn points'
    // and the counted kinds' indexes.
    earlier.push_back(freshDatabasePath(QStringLiteral("v%1").arg(store::samplesCompactKindsVersion)));
    // Copied from today's closed file.
    QFile::copy(path, earlier.back());
    // The layout with kind and family as integers; nullif turns today's family 0 into NULL, the
    // IPv4 value of that layout. Two partial indexes split kinds 0 and 1 from the rest.
    RawDb(earlier.back())
        .exec(QStringLiteral(
                  "BEGIN; CREATE TABLE earlier (timestamp DOUBLE NOT NULL, id INTEGER NOT NULL, batch INTEGER NOT NULL, "
                  "kind INTEGER NOT NULL, target INTEGER NOT NULL, route INTEGER NOT NULL, latency_ms DOUBLE, success "
                  "INTEGER NOT NULL, timeout_count INTEGER NOT NULL, packet_loss DOUBLE, error_description TEXT, family "
                  "INTEGER, unmeasured INTEGER, PRIMARY KEY (timestamp, id)) WITHOUT ROWID; INSERT INTO earlier SELECT "
                  "timestamp, id, batch, kind, target, route, latency_ms, success, timeout_count, packet_loss, "
                  "error_description, nullif(family, 0), unmeasured FROM sample_rows; DROP VIEW network_samples; DROP "
                  "TABLE sample_rows; ALTER TABLE earlier RENAME TO sample_rows; CREATE INDEX "
                  "idx_network_samples_drawn_points ON sample_rows(kind, family, timestamp, latency_ms, success, "
                  "unmeasured, target, packet_loss) WHERE kind IN (0, 1); CREATE INDEX idx_network_samples_counted ON "
                  "sample_rows(kind, family, timestamp) WHERE kind NOT IN (0, 1); CREATE VIEW network_samples AS "
                  "SELECT * FROM sample_rows; PRAGMA user_version = %1; COMMIT;")
                  .arg(store::samplesCompactKindsVersion));

    // The samples as today with the Wi-Fi readings' table of text ids, as every earlier layout had it.
    earlier.push_back(freshDatabasePath(QStringLiteral("v%1").arg(store::samplesByKindVersion)));
    // Copied from today's closed file.
    QFile::copy(path, earlier.back());
    // Today's sample layout, with only the version lowered so the later migrations run.
    RawDb(earlier.back()).exec(QStringLiteral("PRAGMA user_version = %1;").arg(store::samplesByKindVersion));
    // Every copy gets the Wi-Fi readings' earlier table of text ids.
    for (const QString& file : earlier)
        keepWifiReadingsAsBefore(file);

    // What one file gives back through the same writes and reads, compared field by field against
    // today's file.
    struct Figures {
        std::vector<NetworkSample> all, ipv6, recent, kept;
        std::vector<std::int64_t> points;
        std::vector<SampleRollup> minutes, hours;
        // Rows of the batch table after pruning.
        std::int64_t batches = 0;
        std::vector<WifiSnapshot> wifi, wifiRecent, wifiKept;
        // Time of the oldest thing kept.
        std::optional<Timestamp> earliest;
    };
    // again starts at 3600 + 30·240 = 10800 and next at 10830: the two batches after the 240
    // already written.
    ProbeBatch again = makeBatch(3600 + 30.0 * 240), next = makeBatch(3600 + 30.0 * 241);
    // Reading 31 with a new signal, written under the same time and id.
    WifiSnapshot changed = readings[31];
    changed.rssi = -80;
    // Applies the same writes to file, reads everything back, then checks the schema it left.
    const auto figuresOf = [&again, &next, &readings, &changed](const QString& file) {
        // Filled while the store is open.
        Figures f;
        {
            // This open converts an earlier file and backs it up first.
            SQLiteStore store(SQLiteStore::Location::file(file));
            // The changed signal replaces the stored reading.
            await(store.insertWifiSnapshot(changed)); // replaces the reading of its time and id
            // The newest reading written again.
            await(store.insertWifiSnapshot(readings.back()));
            // First write of again.
            await(store.insertSamples(again));
            // The same batch again, replacing its rows.
            await(store.insertSamples(again)); // written again, it replaces its rows
            // A newer batch in between.
            await(store.insertSamples(next));
            // Once more, after next.
            await(store.insertSamples(again)); // and again after a newer batch: one batch row still
            // Every sample, read before the prune.
            f.all = await(store.samples(0, 1e6));
            // Only the IPv6 samples.
            f.ipv6 = await(store.samples(0, 1e6, AddressFamily::ipv6));
            // The newest seven samples.
            f.recent = await(store.recentSamples(7));
            // Every Wi-Fi reading.
            f.wifi = await(store.wifiSnapshots(0, 1e6));
            // The newest five readings.
            f.wifiRecent = await(store.recentWifiSnapshots(5));
            // The oldest time stored.
            f.earliest = await(store.earliestTimestamp());
            // One sum per visitor.
            std::vector<std::int64_t> sums(2);
            // Visitors of the sample points.
            std::vector<std::function<void(const SamplePoint&)>> visitors;
            // Each visitor adds every point's time × 100 as an integer to its own sum.
            for (std::int64_t& sum : sums)
                visitors.push_back([&sum](const SamplePoint& p) { sum += static_cast<std::int64_t>(p.timestamp * 100); });
            // The visit count plus both sums, so both visitors must see the same points.
            f.points = {await(store.visitSamples(0, 1e6, {ProbeKind::gateway, ProbeKind::http}, visitors)).visited,
                        sums[0], sums[1]};
            // The same prune for every file, at time 3600 + 7200 + 1800 = 12600.
            await(store.rollUpAndPrune(RetentionPolicy{3600, 1e7, 1e7, 8000, 1e7}, 3600 + 7200 + 1800));
            // The readings left after the prune.
            f.wifiKept = await(store.wifiSnapshots(0, 1e6));
            // Minute roll-ups after the prune.
            f.minutes = await(store.rollups(60, 0, 1e6));
            // Hour roll-ups after the prune.
            f.hours = await(store.rollups(3600, 0, 1e6));
            // Samples left after the prune.
            f.kept = await(store.samples(0, 1e6));
        }
        // Opened after the store closed.
        RawDb db(file);
        // Converted to the newest version.
        EXPECT_EQ(db.integer(QStringLiteral("PRAGMA user_version;")), store::newestSchemaVersion);
        // An index the earlier layouts added on incidents is dropped.
        EXPECT_EQ(db.integer(QStringLiteral("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'idx_incidents_end';")), 0);
        // The rows are their own only index, in order of kind, family and time; the kinds and families
        // are small integers, the view's texts as they were.
        EXPECT_EQ(db.text(QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM pragma_table_info("
                                         "'sample_rows') WHERE pk > 0 ORDER BY pk) UNION ALL SELECT name FROM "
                                         "sqlite_schema WHERE tbl_name = 'sample_rows' AND sql LIKE 'CREATE INDEX%';")),
                  QStringLiteral("kind,family,timestamp,id"));
        // The kind/family pairs present. Only kind 1 also holds the other family, which is stored
        // as 1.
        EXPECT_EQ(db.column(QStringLiteral("SELECT DISTINCT kind || '/' || family FROM sample_rows ORDER BY 1;")),
                  QStringList({"0/0", "1/0", "1/1", "2/0", "3/0"}))
            << file.toStdString();
        // Every batch left is one of a kept row, and counts its rows.
        QSet<QUuid> keptBatches;
        for (const NetworkSample& s : f.kept)
            keptBatches.insert(s.batchID);
        // Stored in Figures to compare with today's count.
        f.batches = db.integer(QStringLiteral("SELECT COUNT(*) FROM sample_batches;"));
        // Every batch row left belongs to a kept sample.
        EXPECT_EQ(f.batches, keptBatches.size()) << file.toStdString();
        // The per-batch sample counts add up to the kept rows.
        EXPECT_EQ(db.integer(QStringLiteral("SELECT SUM(samples) FROM sample_batches;")), f.kept.size());
        // Targets × 10 + routes in one number, so a file with t targets and r routes gives 10t +
        // r, and both counts must come out the same for every file.
        EXPECT_EQ(db.integer(QStringLiteral("SELECT (SELECT COUNT(*) FROM sample_targets) * 10 + COUNT(*) FROM "
                                            "sample_routes;")), 64);
        // The same number of distinct Wi-Fi texts for every file.
        EXPECT_EQ(db.integer(QStringLiteral("SELECT COUNT(*) FROM wifi_texts;")), 4);
        return f;
    };
    // Today's file goes through the same steps and is the reference.
    const Figures today = figuresOf(path);
    // 240 + again + next = 242 batches of five; writing again a second and third time added no
    // rows.
    ASSERT_EQ(today.all.size(), 242u * 5);
    // Hour buckets were made.
    ASSERT_FALSE(today.hours.empty());
    // The prune removed some samples.
    ASSERT_LT(today.kept.size(), today.all.size());
    // Still 60 readings, reading 31 replaced by changed, and 30 left after the prune.
    ASSERT_TRUE(today.wifi.size() == 60 && today.wifi[31] == changed && today.wifiKept.size() == 30);
    // Each earlier layout is converted in turn.
    for (const QString& file : earlier) {
        // This open converts the copy and backs it up.
        const Figures converted = figuresOf(file);
        // The samples read the same as today's.
        EXPECT_TRUE(converted.all == today.all && converted.ipv6 == today.ipv6 && converted.recent == today.recent &&
                    converted.kept == today.kept) << file.toStdString();
        // The readings and the oldest time are the same too.
        EXPECT_TRUE(converted.wifi == today.wifi && converted.wifiRecent == today.wifiRecent &&
                    converted.wifiKept == today.wifiKept && converted.earliest == today.earliest)
            << file.toStdString();
        // The same points and sums.
        EXPECT_EQ(converted.points, today.points);
        // The same minute buckets.
        EXPECT_EQ(converted.minutes, today.minutes);
        // The same hour buckets.
        EXPECT_EQ(converted.hours, today.hours);
        // The same batch rows left.
        EXPECT_EQ(converted.batches, today.batches);
        // Converted exactly once, with a single backup beside the file.
        EXPECT_EQ(backupsBeside(file).size(), 1);
    }
}
