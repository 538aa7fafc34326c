// Opening the evidence database: the schema it creates, the numbered migrations and the backup
// written before them.
#include "core/store/StoreDatabase.h"

#include "core/records/Logging.h"
#include "core/records/PrivateFiles.h"
#include "core/store/OutageJudgement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <filesystem>

namespace pv::store {

namespace {

// SQLite keeps process-wide memory statistics by default, behind one global mutex taken on every
// allocation: the parallel reads of a long period then wait on each other for every page they load.
// Nothing here reads those statistics. The setting is only taken before SQLite's first use.
void disableMemoryStatistics()
{
    static const bool once = [] {
        if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK)
            qCInfo(log::storage(), "SQLite was already in use: its memory statistics stay on");
        return true;
    }();
    (void)once;
}

// Run in this order on every open; all IF NOT EXISTS, so an existing database is left as it is.
constexpr const char* kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS network_samples (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    batch_id TEXT NOT NULL,\n"
    "    timestamp DOUBLE NOT NULL,\n"
    "    target_kind TEXT NOT NULL,\n"
    "    target_label TEXT NOT NULL,\n"
    "    target_host TEXT NOT NULL,\n"
    "    interface_name TEXT NOT NULL,\n"
    "    local_address TEXT NOT NULL,\n"
    "    gateway_address TEXT NOT NULL,\n"
    "    latency_ms DOUBLE,\n"
    "    success INTEGER NOT NULL,\n"
    "    timeout_count INTEGER NOT NULL,\n"
    "    packet_loss DOUBLE,\n"
    "    error_description TEXT\n"
    ");",
    "CREATE TABLE IF NOT EXISTS wifi_snapshots (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    timestamp DOUBLE NOT NULL,\n"
    "    interface_name TEXT NOT NULL,\n"
    "    local_address TEXT NOT NULL,\n"
    "    gateway_address TEXT NOT NULL,\n"
    "    ssid TEXT,\n"
    "    bssid TEXT,\n"
    "    channel INTEGER,\n"
    "    band TEXT,\n"
    "    rssi INTEGER,\n"
    "    noise INTEGER,\n"
    "    tx_rate_mbps DOUBLE,\n"
    "    phy_mode TEXT,\n"
    "    interface_up INTEGER NOT NULL\n"
    ");",
    "CREATE TABLE IF NOT EXISTS events (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    timestamp DOUBLE NOT NULL,\n"
    "    kind TEXT NOT NULL,\n"
    "    details TEXT NOT NULL\n"
    ");",
    "CREATE TABLE IF NOT EXISTS incidents (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    start_timestamp DOUBLE NOT NULL,\n"
    "    end_timestamp DOUBLE,\n"
    "    classification TEXT NOT NULL,\n"
    "    severity TEXT NOT NULL,\n"
    "    confidence DOUBLE NOT NULL,\n"
    "    evidence_summary TEXT NOT NULL\n"
    ");",
    "CREATE TABLE IF NOT EXISTS markers (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    timestamp DOUBLE NOT NULL,\n"
    "    action TEXT NOT NULL,\n"
    "    note TEXT NOT NULL\n"
    ");",
    "CREATE TABLE IF NOT EXISTS quality_baseline (\n"
    "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "    saved_at DOUBLE NOT NULL,\n"
    "    payload TEXT NOT NULL\n"
    ");",
    "CREATE TABLE IF NOT EXISTS load_tests (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    started_at DOUBLE NOT NULL,\n"
    "    download_mbps DOUBLE NOT NULL,\n"
    "    upload_mbps DOUBLE NOT NULL,\n"
    "    idle_p50_ms DOUBLE,\n"
    "    loaded_down_p95_ms DOUBLE,\n"
    "    loaded_up_p95_ms DOUBLE,\n"
    "    latency_increase_ms DOUBLE,\n"
    "    grade TEXT NOT NULL\n"
    ");",
};

// The raw samples' and the Wi-Fi readings' indexes are made with their compact tables (see
// compactSamples() and compactWifiReadings()); the readings' time index went with their table.
constexpr const char* kCreateIndexes =
    "CREATE INDEX IF NOT EXISTS idx_events_timestamp ON events(timestamp);\n"
    "CREATE INDEX IF NOT EXISTS idx_markers_timestamp ON markers(timestamp);\n"
    "CREATE INDEX IF NOT EXISTS idx_incidents_start ON incidents(start_timestamp);\n"

    "CREATE INDEX IF NOT EXISTS idx_load_tests_started ON load_tests(started_at);";

// The history's month reads only these columns of millions of rows, kind by kind, from this index
// alone. Built at the first open of a file written without it (under a second for a week of raw
// samples).
// Built after the migrations, which give the rows their family and whether they were measured.
// The target and the loss share come last: a public host's points are figured host by host, and
// loss is counted by the echoes as everywhere else.
#define PV_POINTS_INDEX "idx_network_samples_kind_family_measured_points"
#define PV_POINTS_COLUMNS "(target_kind, family, timestamp, latency_ms, success, unmeasured"
// As the rows whose kind was a text had it (see separateSampleTexts and samplesInTimeOrder).
constexpr const char* kCreateTextKindPointsIndex =
    "CREATE INDEX IF NOT EXISTS " PV_POINTS_INDEX " ON sample_rows" PV_POINTS_COLUMNS ", target, packet_loss);";
// Of the rows whose kind is a small integer, only the kinds the history draws; the other kinds are
// only counted (how many samples of a period were not drawn), so their index holds no more than
// its order (see samplesCompactKinds).
#define PV_DRAWN_KINDS "kind IN (0, 1)"
#define PV_COUNTED_KINDS "kind NOT IN (0, 1)"
#define PV_DRAWN_POINTS_INDEX "idx_network_samples_drawn_points"
constexpr const char* kCreatePointsIndex =
    "CREATE INDEX IF NOT EXISTS " PV_DRAWN_POINTS_INDEX " ON sample_rows(kind, family, timestamp, latency_ms, success, "
    "unmeasured, target, packet_loss) WHERE " PV_DRAWN_KINDS ";";
#define PV_COUNTED_INDEX "idx_network_samples_counted"
constexpr const char* kCreateCountedIndex =
    "CREATE INDEX IF NOT EXISTS " PV_COUNTED_INDEX " ON sample_rows(kind, family, timestamp) WHERE " PV_COUNTED_KINDS ";";
// As the table of one row per sample that the compact step made had it (see separateSampleTexts).
constexpr const char* kCreateCompactPointsIndex =
    "CREATE INDEX IF NOT EXISTS " PV_POINTS_INDEX " ON network_samples" PV_POINTS_COLUMNS ");";
#undef PV_POINTS_COLUMNS

// An older points index without the target and the loss share goes; it is built again with them
// once the steps are done.
std::vector<QString> pointsCarryHostAndLoss(sqlite3* db)
{
    Statement columns(db, "SELECT count(*) FROM pragma_index_info('" PV_POINTS_INDEX "') WHERE name = 'target';");
    Statement exists(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = '" PV_POINTS_INDEX "';");
    if (columns.step() != SQLITE_ROW || exists.step() != SQLITE_ROW)
        throw lastError(db);
    if (exists.columnInt64(0) == 0 || columns.columnInt64(0) > 0)
        return {};
    return {QStringLiteral("DROP INDEX " PV_POINTS_INDEX ";")};
}

// The raw samples as the readers know them, in a table keyed by an integer (its rows in the order
// they were written, oldest first) whose batch ids are 16 bytes; its sample ids are not kept (they
// are made again at every read, see sampleIdOf). Every column an earlier step added is carried
// over as it was declared. Only two indexes: time, for every period read, roll-up and prune, and the
// points index of the long reads, which also answers every read by kind. The text key's index and
// the batch index served no read.
// True when the samples' texts are already stored once (see separateSampleTexts): a file whose
// version was set back finds nothing left to lay out again.
bool samplesAreAView(sqlite3* db)
{
    Statement view(db, "SELECT 1 FROM sqlite_schema WHERE type = 'view' AND name = 'network_samples';");
    return view.step() == SQLITE_ROW;
}

std::vector<QString> compactSamples(sqlite3* db)
{
    if (samplesAreAView(db))
        return {};
    registerBatchIdConversion(db);
    static const QStringList known{QStringLiteral("id"),
                                   QStringLiteral("batch_id"),
                                   QStringLiteral("timestamp"),
                                   QStringLiteral("target_kind"),
                                   QStringLiteral("target_label"),
                                   QStringLiteral("target_host"),
                                   QStringLiteral("interface_name"),
                                   QStringLiteral("local_address"),
                                   QStringLiteral("gateway_address"),
                                   QStringLiteral("latency_ms"),
                                   QStringLiteral("success"),
                                   QStringLiteral("timeout_count"),
                                   QStringLiteral("packet_loss"),
                                   QStringLiteral("error_description"),
                                   QStringLiteral("family")};
    QStringList extraDefinitions;
    QStringList extraNames;
    Statement columns(db, "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('network_samples');");
    int rc;
    while ((rc = columns.step()) == SQLITE_ROW) {
        const QString name = columns.columnText(0);
        if (known.contains(name))
            continue;
        QString definition = QStringLiteral("\"%1\" %2").arg(name, columns.columnText(1));
        if (columns.columnInt(2) != 0)
            definition += QStringLiteral(" NOT NULL");
        if (!columns.isNull(3))
            definition += QStringLiteral(" DEFAULT ") + columns.columnText(3);
        extraDefinitions << definition;
        extraNames << QStringLiteral("\"%1\"").arg(name);
    }
    if (rc != SQLITE_DONE)
        throw lastError(db);
    const QString extras = extraNames.isEmpty() ? QString() : QStringLiteral(", ") + extraNames.join(QStringLiteral(", "));
    const QString extraColumns = extraDefinitions.isEmpty() ? QString()
                                                            : QStringLiteral(",\n    ") + extraDefinitions.join(QStringLiteral(",\n    "));
    return {QStringLiteral("CREATE TABLE network_samples_compact (\n"
                           "    id INTEGER PRIMARY KEY,\n"
                           "    batch_id BLOB NOT NULL,\n"
                           "    timestamp DOUBLE NOT NULL,\n"
                           "    target_kind TEXT NOT NULL,\n"
                           "    target_label TEXT NOT NULL,\n"
                           "    target_host TEXT NOT NULL,\n"
                           "    interface_name TEXT NOT NULL,\n"
                           "    local_address TEXT NOT NULL,\n"
                           "    gateway_address TEXT NOT NULL,\n"
                           "    latency_ms DOUBLE,\n"
                           "    success INTEGER NOT NULL,\n"
                           "    timeout_count INTEGER NOT NULL,\n"
                           "    packet_loss DOUBLE,\n"
                           "    error_description TEXT,\n"
                           "    family TEXT%1\n"
                           ");")
                .arg(extraColumns),
            QStringLiteral("INSERT INTO network_samples_compact (batch_id, timestamp, target_kind, target_label, "
                           "target_host, interface_name, local_address, gateway_address, latency_ms, success, "
                           "timeout_count, packet_loss, error_description, family%1)\n"
                           "SELECT pv_batch_id_blob(batch_id), timestamp, target_kind, target_label, target_host, "
                           "interface_name, local_address, gateway_address, latency_ms, success, timeout_count, "
                           "packet_loss, error_description, family%1\n"
                           "FROM network_samples ORDER BY timestamp;")
                .arg(extras),
            QStringLiteral("DROP TABLE network_samples;"),
            QStringLiteral("ALTER TABLE network_samples_compact RENAME TO network_samples;"),
            QStringLiteral("CREATE INDEX idx_network_samples_timestamp ON network_samples(timestamp);"),
            QString::fromUtf8(kCreateCompactPointsIndex)};
}

// The columns of a table that an earlier step added (beyond `known`), to be carried over as they were
// declared: their definitions, names, as selected from the table as s, and as written from NEW
// through a view's trigger (a value left out takes the column's default) or set by one.
struct CarriedColumns {
    QString definitions, names, selected, newValues, set, newNames;
};

CarriedColumns carriedColumns(sqlite3* db, const char* table, const QStringList& known)
{
    CarriedColumns out;
    Statement columns(db, "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(?1);");
    columns.bindAll(QString::fromUtf8(table));
    int rc;
    while ((rc = columns.step()) == SQLITE_ROW) {
        const QString name = columns.columnText(0);
        if (known.contains(name))
            continue;
        const QString quoted = QStringLiteral("\"%1\"").arg(name);
        QString definition = quoted + QLatin1Char(' ') + columns.columnText(1);
        QString value = QStringLiteral("NEW.") + quoted;
        if (columns.columnInt(2) != 0)
            definition += QStringLiteral(" NOT NULL");
        if (!columns.isNull(3)) {
            definition += QStringLiteral(" DEFAULT ") + columns.columnText(3);
            value = QStringLiteral("coalesce(%1, %2)").arg(value, columns.columnText(3));
        }
        out.definitions += QStringLiteral(",\n    ") + definition;
        out.names += QStringLiteral(", ") + quoted;
        out.selected += QStringLiteral(", s.%1 AS %1").arg(quoted);
        out.newValues += QStringLiteral(", ") + value;
        out.set += QStringLiteral(", %1 = %2").arg(quoted, value);
        out.newNames += QStringLiteral(", NEW.") + quoted;
    }
    if (rc != SQLITE_DONE)
        throw lastError(db);
    return out;
}

// The raw samples' texts stored once: a target's label and host and a route's interface and
// addresses repeat unchanged over thousands of rows, so each row keeps small integers that refer to
// them in sample_targets and sample_routes, and its own measured values. network_samples becomes a
// view with the columns and values its readers know; writing, changing or deleting through it
// writes the rows and the texts they refer to. The kind stays in the row: the points index and every
// read by kind seek on it. The keys, and with them the sample ids read back, stay as they were. The
// two indexes are made again with their names on the new table.
std::vector<QString> separateSampleTexts(sqlite3* db)
{
    if (samplesAreAView(db))
        return {};
    static const QStringList known{QStringLiteral("id"),
                                   QStringLiteral("batch_id"),
                                   QStringLiteral("timestamp"),
                                   QStringLiteral("target_kind"),
                                   QStringLiteral("target_label"),
                                   QStringLiteral("target_host"),
                                   QStringLiteral("interface_name"),
                                   QStringLiteral("local_address"),
                                   QStringLiteral("gateway_address"),
                                   QStringLiteral("latency_ms"),
                                   QStringLiteral("success"),
                                   QStringLiteral("timeout_count"),
                                   QStringLiteral("packet_loss"),
                                   QStringLiteral("error_description"),
                                   QStringLiteral("family"),
                                   QStringLiteral("unmeasured")};
    const CarriedColumns extra = carriedColumns(db, "network_samples", known);
    const QString &extraDefinitions = extra.definitions, &extraNames = extra.names, &extraSelected = extra.selected,
                  &extraNew = extra.newValues, &extraSet = extra.set;

    const QString rowColumns = QStringLiteral("id, batch_id, timestamp, target_kind, target, route, latency_ms, success, "
                                              "timeout_count, packet_loss, error_description, family, unmeasured") +
                               extraNames;
    const QString target = QStringLiteral("(SELECT id FROM sample_targets WHERE kind = NEW.target_kind AND "
                                          "label = NEW.target_label AND host = NEW.target_host)");
    const QString route = QStringLiteral("(SELECT id FROM sample_routes WHERE interface_name = NEW.interface_name AND "
                                         "local_address = NEW.local_address AND gateway_address = NEW.gateway_address)");
    const QString texts = QStringLiteral(
        "    INSERT OR IGNORE INTO sample_targets (kind, label, host) VALUES (NEW.target_kind, NEW.target_label, "
        "NEW.target_host);\n"
        "    INSERT OR IGNORE INTO sample_routes (interface_name, local_address, gateway_address) VALUES "
        "(NEW.interface_name, NEW.local_address, NEW.gateway_address);\n");
    return {
        QStringLiteral("CREATE TABLE sample_targets (\n"
                       "    id INTEGER PRIMARY KEY,\n"
                       "    kind TEXT NOT NULL,\n"
                       "    label TEXT NOT NULL,\n"
                       "    host TEXT NOT NULL,\n"
                       "    UNIQUE (kind, label, host)\n"
                       ");"),
        QStringLiteral("CREATE TABLE sample_routes (\n"
                       "    id INTEGER PRIMARY KEY,\n"
                       "    interface_name TEXT NOT NULL,\n"
                       "    local_address TEXT NOT NULL,\n"
                       "    gateway_address TEXT NOT NULL,\n"
                       "    UNIQUE (interface_name, local_address, gateway_address)\n"
                       ");"),
        QStringLiteral("INSERT INTO sample_targets (kind, label, host) SELECT target_kind, target_label, target_host "
                       "FROM network_samples GROUP BY 1, 2, 3 ORDER BY min(id);"),
        QStringLiteral("INSERT INTO sample_routes (interface_name, local_address, gateway_address) SELECT "
                       "interface_name, local_address, gateway_address FROM network_samples GROUP BY 1, 2, 3 "
                       "ORDER BY min(id);"),
        QStringLiteral("CREATE TABLE sample_rows (\n"
                       "    id INTEGER PRIMARY KEY,\n"
                       "    batch_id BLOB NOT NULL,\n"
                       "    timestamp DOUBLE NOT NULL,\n"
                       "    target_kind TEXT NOT NULL,\n"
                       "    target INTEGER NOT NULL,\n"
                       "    route INTEGER NOT NULL,\n"
                       "    latency_ms DOUBLE,\n"
                       "    success INTEGER NOT NULL,\n"
                       "    timeout_count INTEGER NOT NULL,\n"
                       "    packet_loss DOUBLE,\n"
                       "    error_description TEXT,\n"
                       "    family TEXT,\n"
                       "    unmeasured INTEGER%1\n"
                       ");")
            .arg(extraDefinitions),
        QStringLiteral("INSERT INTO sample_rows (%1)\n"
                       "SELECT s.id, s.batch_id, s.timestamp, s.target_kind, t.id, r.id, s.latency_ms, s.success, "
                       "s.timeout_count, s.packet_loss, s.error_description, s.family, s.unmeasured%2\n"
                       "FROM network_samples AS s\n"
                       "JOIN sample_targets AS t ON t.kind = s.target_kind AND t.label = s.target_label AND "
                       "t.host = s.target_host\n"
                       "JOIN sample_routes AS r ON r.interface_name = s.interface_name AND "
                       "r.local_address = s.local_address AND r.gateway_address = s.gateway_address\n"
                       "ORDER BY s.id;")
            .arg(rowColumns, QString(extraNames).replace(QStringLiteral(", \""), QStringLiteral(", s.\""))),
        QStringLiteral("DROP TABLE network_samples;"),
        QStringLiteral("CREATE INDEX idx_network_samples_timestamp ON sample_rows(timestamp);"),
        QString::fromUtf8(kCreateTextKindPointsIndex),
        QStringLiteral("CREATE VIEW network_samples AS\n"
                       "SELECT s.id AS id, s.batch_id AS batch_id, s.timestamp AS timestamp, s.target_kind AS target_kind,\n"
                       "       t.label AS target_label, t.host AS target_host, r.interface_name AS interface_name,\n"
                       "       r.local_address AS local_address, r.gateway_address AS gateway_address,\n"
                       "       s.latency_ms AS latency_ms, s.success AS success, s.timeout_count AS timeout_count,\n"
                       "       s.packet_loss AS packet_loss, s.error_description AS error_description, s.family AS family,\n"
                       "       s.unmeasured AS unmeasured%1\n"
                       "FROM sample_rows AS s\n"
                       "LEFT JOIN sample_targets AS t ON t.id = s.target\n"
                       "LEFT JOIN sample_routes AS r ON r.id = s.route;")
            .arg(extraSelected),
        QStringLiteral("CREATE TRIGGER network_samples_insert INSTEAD OF INSERT ON network_samples BEGIN\n"
                       "%1"
                       "    INSERT INTO sample_rows (%2) VALUES (NEW.id, NEW.batch_id, NEW.timestamp, NEW.target_kind, "
                       "%3, %4, NEW.latency_ms, NEW.success, NEW.timeout_count, NEW.packet_loss, NEW.error_description, "
                       "NEW.family, NEW.unmeasured%5);\n"
                       "END;")
            .arg(texts, rowColumns, target, route, extraNew),
        QStringLiteral("CREATE TRIGGER network_samples_update INSTEAD OF UPDATE ON network_samples BEGIN\n"
                       "%1"
                       "    UPDATE sample_rows SET id = coalesce(NEW.id, OLD.id), batch_id = NEW.batch_id, "
                       "timestamp = NEW.timestamp, target_kind = NEW.target_kind, target = %2, route = %3, "
                       "latency_ms = NEW.latency_ms, success = NEW.success, timeout_count = NEW.timeout_count, "
                       "packet_loss = NEW.packet_loss, error_description = NEW.error_description, family = NEW.family, "
                       "unmeasured = NEW.unmeasured%4 WHERE id = OLD.id;\n"
                       "END;")
            .arg(texts, target, route, extraSet),
        QStringLiteral("CREATE TRIGGER network_samples_delete INSTEAD OF DELETE ON network_samples BEGIN\n"
                       "    DELETE FROM sample_rows WHERE id = OLD.id;\n"
                       "END;")};
}

// The sample rows in time order, without an index of their own for time: a table keyed by
// (timestamp, id) without a rowid, so that every period read, roll-up and prune walks the rows
// themselves, and rows of one time keep the order they were written in, as the time index gave
// them. Each batch's id is stored once (sample_batches, with how many rows refer to it, so that the
// last row of a batch to go takes it along: every delete of rows counts them off, see
// kReleaseBatchesOfRange) and rows refer to it by a small integer. The rows keep
// their keys, and with them the sample ids read back; a new row's key is the next of sample_keys
// (one row). network_samples stays the view its readers know, with the same columns.
// The columns of network_samples, as every layout's view gives them.
constexpr const char* kSampleViewColumns =
    "id, batch_id, timestamp, target_kind, target_label, target_host, interface_name, local_address, "
    "gateway_address, latency_ms, success, timeout_count, packet_loss, error_description, family, unmeasured";

// A row deleted through the view, and its batch's count with it (the batch goes with its last row).
constexpr const char* kDeleteViewRow =
    "    DELETE FROM sample_rows WHERE timestamp = OLD.timestamp AND id = OLD.id;\n"
    "    UPDATE sample_batches SET samples = samples - 1 WHERE batch_id = OLD.batch_id;\n"
    "    DELETE FROM sample_batches WHERE batch_id = OLD.batch_id AND samples <= 0;\n";

std::vector<QString> samplesInTimeOrder(sqlite3* db)
{
    if (Statement done(db, "SELECT 1 FROM pragma_table_info('sample_rows') WHERE name = 'batch';");
        done.step() == SQLITE_ROW)
        return {};
    static const QStringList known{QStringLiteral("id"),          QStringLiteral("batch_id"),
                                   QStringLiteral("timestamp"),   QStringLiteral("target_kind"),
                                   QStringLiteral("target"),      QStringLiteral("route"),
                                   QStringLiteral("latency_ms"),  QStringLiteral("success"),
                                   QStringLiteral("timeout_count"), QStringLiteral("packet_loss"),
                                   QStringLiteral("error_description"), QStringLiteral("family"),
                                   QStringLiteral("unmeasured")};
    const CarriedColumns extra = carriedColumns(db, "sample_rows", known);
    const QString sampleColumns = QStringLiteral("timestamp, target_kind, latency_ms, success, timeout_count, packet_loss, "
                                                 "error_description, family, unmeasured") + extra.names;
    const QString viewColumns = QString::fromUtf8(kSampleViewColumns) + extra.names;
    return {
        QStringLiteral("DROP VIEW network_samples;"),
        QStringLiteral("CREATE TABLE sample_batches (\n"
                       "    id INTEGER PRIMARY KEY,\n"
                       "    batch_id BLOB NOT NULL UNIQUE,\n"
                       "    samples INTEGER NOT NULL\n"
                       ");"),
        QStringLiteral("CREATE TABLE sample_keys (id INTEGER PRIMARY KEY CHECK (id = 1), last INTEGER NOT NULL);"),
        QStringLiteral("INSERT INTO sample_batches (batch_id, samples) SELECT batch_id, count(*) FROM sample_rows "
                       "GROUP BY batch_id ORDER BY min(id);"),
        QStringLiteral("INSERT INTO sample_keys (id, last) SELECT 1, coalesce(max(id), 0) FROM sample_rows;"),
        QStringLiteral("CREATE TABLE sample_rows_in_time_order (\n"
                       "    timestamp DOUBLE NOT NULL,\n"
                       "    id INTEGER NOT NULL,\n"
                       "    batch INTEGER NOT NULL,\n"
                       "    target_kind TEXT NOT NULL,\n"
                       "    target INTEGER NOT NULL,\n"
                       "    route INTEGER NOT NULL,\n"
                       "    latency_ms DOUBLE,\n"
                       "    success INTEGER NOT NULL,\n"
                       "    timeout_count INTEGER NOT NULL,\n"
                       "    packet_loss DOUBLE,\n"
                       "    error_description TEXT,\n"
                       "    family TEXT,\n"
                       "    unmeasured INTEGER%1,\n"
                       "    PRIMARY KEY (timestamp, id)\n"
                       ") WITHOUT ROWID;")
            .arg(extra.definitions),
        QStringLiteral("INSERT INTO sample_rows_in_time_order (id, batch, target, route, %1)\n"
                       "SELECT s.id, b.id, s.target, s.route, %2\n"
                       "FROM sample_rows AS s JOIN sample_batches AS b ON b.batch_id = s.batch_id\n"
                       "ORDER BY s.timestamp, s.id;")
            .arg(sampleColumns, QStringLiteral("s.") + QString(sampleColumns).replace(QStringLiteral(", "), QStringLiteral(", s."))),
        QStringLiteral("DROP TABLE sample_rows;"),
        QStringLiteral("ALTER TABLE sample_rows_in_time_order RENAME TO sample_rows;"),
        QString::fromUtf8(kCreateTextKindPointsIndex),
        QStringLiteral("CREATE VIEW network_samples AS\n"
                       "SELECT s.id AS id, b.batch_id AS batch_id, s.timestamp AS timestamp, s.target_kind AS target_kind,\n"
                       "       t.label AS target_label, t.host AS target_host, r.interface_name AS interface_name,\n"
                       "       r.local_address AS local_address, r.gateway_address AS gateway_address,\n"
                       "       s.latency_ms AS latency_ms, s.success AS success, s.timeout_count AS timeout_count,\n"
                       "       s.packet_loss AS packet_loss, s.error_description AS error_description, s.family AS family,\n"
                       "       s.unmeasured AS unmeasured%1\n"
                       "FROM sample_rows AS s\n"
                       "LEFT JOIN sample_batches AS b ON b.id = s.batch\n"
                       "LEFT JOIN sample_targets AS t ON t.id = s.target\n"
                       "LEFT JOIN sample_routes AS r ON r.id = s.route;")
            .arg(extra.selected),
        QStringLiteral(
            "CREATE TRIGGER network_samples_insert INSTEAD OF INSERT ON network_samples BEGIN\n"
            "    INSERT OR IGNORE INTO sample_targets (kind, label, host) VALUES (NEW.target_kind, NEW.target_label, "
            "NEW.target_host);\n"
            "    INSERT OR IGNORE INTO sample_routes (interface_name, local_address, gateway_address) VALUES "
            "(NEW.interface_name, NEW.local_address, NEW.gateway_address);\n"
            "    INSERT INTO sample_batches (batch_id, samples) VALUES (NEW.batch_id, 1) ON CONFLICT (batch_id) DO UPDATE "
            "SET samples = samples + 1;\n"
            "    UPDATE sample_keys SET last = CASE WHEN NEW.id IS NULL THEN last + 1 ELSE max(last, NEW.id) END;\n"
            "    INSERT INTO sample_rows (id, batch, target, route, %1) VALUES (coalesce(NEW.id, (SELECT last FROM "
            "sample_keys)), (SELECT id FROM sample_batches WHERE batch_id = NEW.batch_id), (SELECT id FROM "
            "sample_targets WHERE kind = NEW.target_kind AND label = NEW.target_label AND host = NEW.target_host), "
            "(SELECT id FROM sample_routes WHERE interface_name = NEW.interface_name AND local_address = "
            "NEW.local_address AND gateway_address = NEW.gateway_address), NEW.timestamp, NEW.target_kind, "
            "NEW.latency_ms, NEW.success, NEW.timeout_count, NEW.packet_loss, NEW.error_description, NEW.family, "
            "NEW.unmeasured%2);\n"
            "END;")
            .arg(sampleColumns, extra.newValues),
        // A changed row is written again: its batch may be another one.
        QStringLiteral("CREATE TRIGGER network_samples_update INSTEAD OF UPDATE ON network_samples BEGIN\n"
                       "%3"
                       "    INSERT INTO network_samples (%1) VALUES (coalesce(NEW.id, OLD.id), NEW.batch_id, "
                       "NEW.timestamp, NEW.target_kind, NEW.target_label, NEW.target_host, NEW.interface_name, "
                       "NEW.local_address, NEW.gateway_address, NEW.latency_ms, NEW.success, NEW.timeout_count, "
                       "NEW.packet_loss, NEW.error_description, NEW.family, NEW.unmeasured%2);\n"
                       "END;")
            .arg(viewColumns, extra.newNames, QString::fromUtf8(kDeleteViewRow)),
        QStringLiteral("CREATE TRIGGER network_samples_delete INSTEAD OF DELETE ON network_samples BEGIN\n%1END;")
            .arg(QString::fromUtf8(kDeleteViewRow))};
}

// A row's kind and family as kept since samplesCompactKindsVersion (see storedKind).
#define PV_KIND_CODE(TEXT)                                                                                             \
    "CASE " TEXT " WHEN 'gateway' THEN 0 WHEN 'publicIP' THEN 1 WHEN 'dns' THEN 2 WHEN 'http' THEN 3 ELSE " TEXT " END"
#define PV_FAMILY_CODE(TEXT) "CASE WHEN " TEXT " = 'ipv6' THEN 1 ELSE " TEXT " END"

// The view that reads the rows keeping their kind and family as small integers back as the texts they
// were, with the columns an earlier layout carried.
QString samplesOfIntegerRowsView(const CarriedColumns& extra)
{
    return QStringLiteral("CREATE VIEW network_samples AS\n"
                          "SELECT s.id AS id, b.batch_id AS batch_id, s.timestamp AS timestamp,\n"
                          "       " PV_KIND_TEXT("s.kind") " AS target_kind,\n"
                          "       t.label AS target_label, t.host AS target_host, r.interface_name AS interface_name,\n"
                          "       r.local_address AS local_address, r.gateway_address AS gateway_address,\n"
                          "       s.latency_ms AS latency_ms, s.success AS success, s.timeout_count AS timeout_count,\n"
                          "       s.packet_loss AS packet_loss, s.error_description AS error_description,\n"
                          "       " PV_FAMILY_TEXT("s.family") " AS family, s.unmeasured AS unmeasured%1\n"
                          "FROM sample_rows AS s\n"
                          "LEFT JOIN sample_batches AS b ON b.id = s.batch\n"
                          "LEFT JOIN sample_targets AS t ON t.id = s.target\n"
                          "LEFT JOIN sample_routes AS r ON r.id = s.route;")
        .arg(extra.selected);
}

// A row deleted through the view, and its batch's count with it (the batch goes with its last row).
constexpr const char* kDeleteCompactViewRow =
    "    UPDATE sample_batches SET samples = samples - 1 WHERE id = (SELECT batch FROM sample_rows WHERE timestamp = "
    "OLD.timestamp AND id = OLD.id);\n"
    "    DELETE FROM sample_batches WHERE id = (SELECT batch FROM sample_rows WHERE timestamp = OLD.timestamp AND id = "
    "OLD.id) AND samples <= 0;\n"
    "    DELETE FROM sample_rows WHERE timestamp = OLD.timestamp AND id = OLD.id;\n";

// The sample rows with their kind and family as small integers (a text of neither list is kept as
// it came), read back by the view as the texts they were. The points index holds only the kinds the
// history draws; the others, only counted, are in a narrow index of their own. A batch's id is no
// longer looked up by its bytes, so it is stored once, without a unique index: a row of the newest
// batch counts on it, and any other row begins a batch of its own (a batch's rows are written one
// after the other; one written again later only repeats its 16 bytes). The rows keep their keys.
std::vector<QString> samplesCompactKinds(sqlite3* db)
{
    if (Statement done(db, "SELECT 1 FROM pragma_table_info('sample_rows') WHERE name = 'kind';");
        done.step() == SQLITE_ROW)
        return {};
    static const QStringList known{QStringLiteral("id"),          QStringLiteral("batch"),
                                   QStringLiteral("timestamp"),   QStringLiteral("target_kind"),
                                   QStringLiteral("target"),      QStringLiteral("route"),
                                   QStringLiteral("latency_ms"),  QStringLiteral("success"),
                                   QStringLiteral("timeout_count"), QStringLiteral("packet_loss"),
                                   QStringLiteral("error_description"), QStringLiteral("family"),
                                   QStringLiteral("unmeasured")};
    const CarriedColumns extra = carriedColumns(db, "sample_rows", known);
    const QString valueColumns = QStringLiteral("latency_ms, success, timeout_count, packet_loss, error_description");
    const QString viewColumns = QString::fromUtf8(kSampleViewColumns) + extra.names;
    const QString newest = QStringLiteral("(SELECT max(id) FROM sample_batches)");
    return {
        QStringLiteral("DROP VIEW network_samples;"),
        QStringLiteral("CREATE TABLE sample_batches_once (\n"
                       "    id INTEGER PRIMARY KEY,\n"
                       "    batch_id BLOB NOT NULL,\n"
                       "    samples INTEGER NOT NULL\n"
                       ");"),
        QStringLiteral("INSERT INTO sample_batches_once (id, batch_id, samples) SELECT id, batch_id, samples FROM "
                       "sample_batches ORDER BY id;"),
        QStringLiteral("DROP TABLE sample_batches;"),
        QStringLiteral("ALTER TABLE sample_batches_once RENAME TO sample_batches;"),
        QStringLiteral("CREATE TABLE sample_rows_compact (\n"
                       "    timestamp DOUBLE NOT NULL,\n"
                       "    id INTEGER NOT NULL,\n"
                       "    batch INTEGER NOT NULL,\n"
                       "    kind INTEGER NOT NULL,\n"
                       "    target INTEGER NOT NULL,\n"
                       "    route INTEGER NOT NULL,\n"
                       "    latency_ms DOUBLE,\n"
                       "    success INTEGER NOT NULL,\n"
                       "    timeout_count INTEGER NOT NULL,\n"
                       "    packet_loss DOUBLE,\n"
                       "    error_description TEXT,\n"
                       "    family INTEGER,\n"
                       "    unmeasured INTEGER%1,\n"
                       "    PRIMARY KEY (timestamp, id)\n"
                       ") WITHOUT ROWID;")
            .arg(extra.definitions),
        QStringLiteral("INSERT INTO sample_rows_compact (timestamp, id, batch, kind, target, route, %1, family, "
                       "unmeasured%2)\n"
                       "SELECT timestamp, id, batch, " PV_KIND_CODE("target_kind") ", target, route, %1, "
                       PV_FAMILY_CODE("family") ", unmeasured%2\n"
                       "FROM sample_rows ORDER BY timestamp, id;")
            .arg(valueColumns, extra.names),
        QStringLiteral("DROP TABLE sample_rows;"),
        QStringLiteral("ALTER TABLE sample_rows_compact RENAME TO sample_rows;"),
        QString::fromUtf8(kCreatePointsIndex),
        QString::fromUtf8(kCreateCountedIndex),
        samplesOfIntegerRowsView(extra),
        QStringLiteral(
            "CREATE TRIGGER network_samples_insert INSTEAD OF INSERT ON network_samples BEGIN\n"
            "    INSERT OR IGNORE INTO sample_targets (kind, label, host) VALUES (NEW.target_kind, NEW.target_label, "
            "NEW.target_host);\n"
            "    INSERT OR IGNORE INTO sample_routes (interface_name, local_address, gateway_address) VALUES "
            "(NEW.interface_name, NEW.local_address, NEW.gateway_address);\n"
            "    UPDATE sample_batches SET samples = samples + 1 WHERE id = %3 AND batch_id = NEW.batch_id;\n"
            "    INSERT INTO sample_batches (batch_id, samples) SELECT NEW.batch_id, 1 WHERE changes() = 0;\n"
            "    UPDATE sample_keys SET last = CASE WHEN NEW.id IS NULL THEN last + 1 ELSE max(last, NEW.id) END;\n"
            "    INSERT INTO sample_rows (id, batch, target, route, timestamp, kind, %1, family, unmeasured%4) VALUES "
            "(coalesce(NEW.id, (SELECT last FROM sample_keys)), %3, (SELECT id FROM sample_targets WHERE kind = "
            "NEW.target_kind AND label = NEW.target_label AND host = NEW.target_host), (SELECT id FROM sample_routes "
            "WHERE interface_name = NEW.interface_name AND local_address = NEW.local_address AND gateway_address = "
            "NEW.gateway_address), NEW.timestamp, " PV_KIND_CODE("NEW.target_kind") ", NEW.latency_ms, NEW.success, "
            "NEW.timeout_count, NEW.packet_loss, NEW.error_description, " PV_FAMILY_CODE("NEW.family")
            ", NEW.unmeasured%2);\n"
            "END;")
            .arg(valueColumns, extra.newValues, newest, extra.names),
        // A changed row is written again: its batch may be another one.
        QStringLiteral("CREATE TRIGGER network_samples_update INSTEAD OF UPDATE ON network_samples BEGIN\n"
                       "%3"
                       "    INSERT INTO network_samples (%1) VALUES (coalesce(NEW.id, OLD.id), NEW.batch_id, "
                       "NEW.timestamp, NEW.target_kind, NEW.target_label, NEW.target_host, NEW.interface_name, "
                       "NEW.local_address, NEW.gateway_address, NEW.latency_ms, NEW.success, NEW.timeout_count, "
                       "NEW.packet_loss, NEW.error_description, NEW.family, NEW.unmeasured%2);\n"
                       "END;")
            .arg(viewColumns, extra.newNames, QString::fromUtf8(kDeleteCompactViewRow)),
        QStringLiteral("CREATE TRIGGER network_samples_delete INSTEAD OF DELETE ON network_samples BEGIN\n%1END;")
            .arg(QString::fromUtf8(kDeleteCompactViewRow))};
}
// The family as kept since samplesByKindVersion: IPv4 is 0, so that every row has one.
#define PV_FAMILY_CODE_BY_KIND(TEXT) "CASE WHEN " TEXT " IS NULL THEN 0 WHEN " TEXT " = 'ipv6' THEN 1 ELSE " TEXT " END"
#define PV_ROW_OF_OLD                                                                                                  \
    "kind = " PV_KIND_CODE("OLD.target_kind") " AND family = " PV_FAMILY_CODE_BY_KIND("OLD.family")                    \
    " AND timestamp = OLD.timestamp AND id = OLD.id"
constexpr const char* kDeleteByKindViewRow =
    "    UPDATE sample_batches SET samples = samples - 1 WHERE id = (SELECT batch FROM sample_rows WHERE " PV_ROW_OF_OLD
    ");\n"
    "    DELETE FROM sample_batches WHERE id = (SELECT batch FROM sample_rows WHERE " PV_ROW_OF_OLD ") AND samples <= 0;\n"
    "    DELETE FROM sample_rows WHERE " PV_ROW_OF_OLD ";\n";
#undef PV_ROW_OF_OLD

// The sample rows in order of kind, family and time (IPv4's family 0 instead of NULL), without an
// index: every read by kind (the history's points, the counts of the other kinds) is a range of the
// rows themselves, and a read in time order reads each kind's and family's range and merges them (see
// sampleRanges). The drawn points' and the counted kinds' indexes go with the table they indexed. The
// rows keep their keys, and the view and its triggers stay as they were, but for the family's code.
// The columns the history's points read come first after the key: a row is read up to its last
// column wanted.
std::vector<QString> samplesByKind(sqlite3* db)
{
    if (Statement done(db, "SELECT 1 FROM pragma_table_info('sample_rows') WHERE name = 'kind' AND pk = 1;");
        done.step() == SQLITE_ROW)
        return {};
    static const QStringList known{QStringLiteral("id"),          QStringLiteral("batch"),
                                   QStringLiteral("timestamp"),   QStringLiteral("kind"),
                                   QStringLiteral("target"),      QStringLiteral("route"),
                                   QStringLiteral("latency_ms"),  QStringLiteral("success"),
                                   QStringLiteral("timeout_count"), QStringLiteral("packet_loss"),
                                   QStringLiteral("error_description"), QStringLiteral("family"),
                                   QStringLiteral("unmeasured")};
    const CarriedColumns extra = carriedColumns(db, "sample_rows", known);
    const QString rowColumns = QStringLiteral("id, batch, target, route, latency_ms, success, timeout_count, "
                                              "packet_loss, error_description, unmeasured") + extra.names;
    const QString viewColumns = QString::fromUtf8(kSampleViewColumns) + extra.names;
    const QString newest = QStringLiteral("(SELECT max(id) FROM sample_batches)");
    return {
        QStringLiteral("DROP VIEW network_samples;"),
        QStringLiteral("CREATE TABLE sample_rows_by_kind (\n"
                       "    kind INTEGER NOT NULL,\n"
                       "    family INTEGER NOT NULL,\n"
                       "    timestamp DOUBLE NOT NULL,\n"
                       "    id INTEGER NOT NULL,\n"
                       "    latency_ms DOUBLE,\n"
                       "    success INTEGER NOT NULL,\n"
                       "    unmeasured INTEGER,\n"
                       "    target INTEGER NOT NULL,\n"
                       "    packet_loss DOUBLE,\n"
                       "    batch INTEGER NOT NULL,\n"
                       "    route INTEGER NOT NULL,\n"
                       "    timeout_count INTEGER NOT NULL,\n"
                       "    error_description TEXT%1,\n"
                       "    PRIMARY KEY (kind, family, timestamp, id)\n"
                       ") WITHOUT ROWID;")
            .arg(extra.definitions),
        QStringLiteral("INSERT INTO sample_rows_by_kind (kind, family, timestamp, %1)\n"
                       "SELECT kind, coalesce(family, 0), timestamp, %1\n"
                       "FROM sample_rows ORDER BY kind, coalesce(family, 0), timestamp, id;")
            .arg(rowColumns),
        QStringLiteral("DROP TABLE sample_rows;"),
        QStringLiteral("ALTER TABLE sample_rows_by_kind RENAME TO sample_rows;"),
        samplesOfIntegerRowsView(extra),
        QStringLiteral(
            "CREATE TRIGGER network_samples_insert INSTEAD OF INSERT ON network_samples BEGIN\n"
            "    INSERT OR IGNORE INTO sample_targets (kind, label, host) VALUES (NEW.target_kind, NEW.target_label, "
            "NEW.target_host);\n"
            "    INSERT OR IGNORE INTO sample_routes (interface_name, local_address, gateway_address) VALUES "
            "(NEW.interface_name, NEW.local_address, NEW.gateway_address);\n"
            "    UPDATE sample_batches SET samples = samples + 1 WHERE id = %3 AND batch_id = NEW.batch_id;\n"
            "    INSERT INTO sample_batches (batch_id, samples) SELECT NEW.batch_id, 1 WHERE changes() = 0;\n"
            "    UPDATE sample_keys SET last = CASE WHEN NEW.id IS NULL THEN last + 1 ELSE max(last, NEW.id) END;\n"
            "    INSERT INTO sample_rows (kind, family, timestamp, id, batch, target, route, latency_ms, success, "
            "timeout_count, packet_loss, error_description, unmeasured%4) VALUES (" PV_KIND_CODE("NEW.target_kind")
            ", " PV_FAMILY_CODE_BY_KIND("NEW.family") ", NEW.timestamp, coalesce(NEW.id, (SELECT last FROM "
            "sample_keys)), %3, (SELECT id FROM sample_targets WHERE kind = NEW.target_kind AND label = "
            "NEW.target_label AND host = NEW.target_host), (SELECT id FROM sample_routes WHERE interface_name = "
            "NEW.interface_name AND local_address = NEW.local_address AND gateway_address = NEW.gateway_address), "
            "NEW.latency_ms, NEW.success, NEW.timeout_count, NEW.packet_loss, NEW.error_description, "
            "NEW.unmeasured%2);\n"
            "END;")
            .arg(extra.newValues, newest, extra.names),
        // A changed row is written again: its batch may be another one.
        QStringLiteral("CREATE TRIGGER network_samples_update INSTEAD OF UPDATE ON network_samples BEGIN\n"
                       "%3"
                       "    INSERT INTO network_samples (%1) VALUES (coalesce(NEW.id, OLD.id), NEW.batch_id, "
                       "NEW.timestamp, NEW.target_kind, NEW.target_label, NEW.target_host, NEW.interface_name, "
                       "NEW.local_address, NEW.gateway_address, NEW.latency_ms, NEW.success, NEW.timeout_count, "
                       "NEW.packet_loss, NEW.error_description, NEW.family, NEW.unmeasured%2);\n"
                       "END;")
            .arg(viewColumns, extra.newNames, QString::fromUtf8(kDeleteByKindViewRow)),
        QStringLiteral("CREATE TRIGGER network_samples_delete INSTEAD OF DELETE ON network_samples BEGIN\n%1END;")
            .arg(QString::fromUtf8(kDeleteByKindViewRow))};
}
#undef PV_FAMILY_CODE_BY_KIND
#undef PV_KIND_CODE
#undef PV_FAMILY_CODE

// The Wi-Fi readings as the samples are kept: rows without a rowid keyed by their time and a small
// integer (the place of a reading among those of the same time, in the order they were written, as
// the time index gave them), without an index of their own. A reading's texts (its interface,
// addresses, network, access point, band and mode) repeat unchanged for hours: each combination is
// stored once in wifi_texts and a row refers to it. A reading has no batch whose id would make its
// own again, and its id is exported: each row keeps its id as it came, a canonical UUID text as its
// 16 bytes (readers read both alike). wifi_snapshots becomes a view with the columns and values its
// readers know; a reading written again through it replaces the one of its time and id.
#define PV_WIFI_TEXTS "interface_name, local_address, gateway_address, ssid, bssid, band, phy_mode"
#define PV_WIFI_TEXTS_MATCH(MINE, ROW)                                                                                 \
    MINE "interface_name = " ROW ".interface_name AND " MINE "local_address = " ROW ".local_address AND " MINE          \
    "gateway_address = " ROW ".gateway_address AND " MINE "ssid IS " ROW ".ssid AND " MINE "bssid IS " ROW ".bssid AND " \
    MINE "band IS " ROW ".band AND " MINE "phy_mode IS " ROW ".phy_mode"
#define PV_WIFI_TEXTS_OF(ROW) PV_WIFI_TEXTS_MATCH("", ROW)
#define PV_ADD_WIFI_TEXTS                                                                                              \
    "    INSERT INTO wifi_texts (" PV_WIFI_TEXTS ") SELECT NEW.interface_name, NEW.local_address, "                   \
    "NEW.gateway_address, NEW.ssid, NEW.bssid, NEW.band, NEW.phy_mode WHERE NOT EXISTS (SELECT 1 FROM wifi_texts "    \
    "WHERE " PV_WIFI_TEXTS_OF("NEW") ");\n"
#define PV_WIFI_TEXTS_KEY "(SELECT id FROM wifi_texts WHERE " PV_WIFI_TEXTS_OF("NEW") ")"
#define PV_NEXT_WIFI_KEY "coalesce((SELECT max(id) FROM wifi_rows WHERE timestamp = NEW.timestamp), 0) + 1"
std::vector<QString> compactWifiReadings(sqlite3* db)
{
    if (Statement view(db, "SELECT 1 FROM sqlite_schema WHERE type = 'view' AND name = 'wifi_snapshots';");
        view.step() == SQLITE_ROW)
        return {};
    registerBatchIdConversion(db);
    static const QStringList known{QStringLiteral("id"),          QStringLiteral("timestamp"),
                                   QStringLiteral("interface_name"), QStringLiteral("local_address"),
                                   QStringLiteral("gateway_address"), QStringLiteral("ssid"),
                                   QStringLiteral("bssid"),       QStringLiteral("channel"),
                                   QStringLiteral("band"),        QStringLiteral("rssi"),
                                   QStringLiteral("noise"),       QStringLiteral("tx_rate_mbps"),
                                   QStringLiteral("phy_mode"),    QStringLiteral("interface_up")};
    const CarriedColumns extra = carriedColumns(db, "wifi_snapshots", known);
    return {
        QStringLiteral("CREATE TABLE wifi_texts (\n"
                       "    id INTEGER PRIMARY KEY,\n"
                       "    interface_name TEXT NOT NULL,\n"
                       "    local_address TEXT NOT NULL,\n"
                       "    gateway_address TEXT NOT NULL,\n"
                       "    ssid TEXT,\n"
                       "    bssid TEXT,\n"
                       "    band TEXT,\n"
                       "    phy_mode TEXT,\n"
                       "    UNIQUE (" PV_WIFI_TEXTS ")\n"
                       ");"),
        QStringLiteral("INSERT INTO wifi_texts (" PV_WIFI_TEXTS ") SELECT " PV_WIFI_TEXTS " FROM wifi_snapshots "
                       "GROUP BY 1, 2, 3, 4, 5, 6, 7 ORDER BY min(timestamp);"),
        QStringLiteral("CREATE TABLE wifi_rows (\n"
                       "    timestamp DOUBLE NOT NULL,\n"
                       "    id INTEGER NOT NULL,\n"
                       "    texts INTEGER NOT NULL,\n"
                       "    rssi INTEGER,\n"
                       "    noise INTEGER,\n"
                       "    channel INTEGER,\n"
                       "    tx_rate_mbps DOUBLE,\n"
                       "    interface_up INTEGER NOT NULL,\n"
                       "    uuid%1,\n"
                       "    PRIMARY KEY (timestamp, id)\n"
                       ") WITHOUT ROWID;")
            .arg(extra.definitions),
        QStringLiteral("INSERT INTO wifi_rows (timestamp, id, texts, rssi, noise, channel, tx_rate_mbps, interface_up, "
                       "uuid%1)\n"
                       "SELECT w.timestamp, row_number() OVER (PARTITION BY w.timestamp ORDER BY w.rowid), x.id, "
                       "w.rssi, w.noise, w.channel, w.tx_rate_mbps, w.interface_up, pv_batch_id_blob(w.id)%2\n"
                       "FROM wifi_snapshots AS w JOIN wifi_texts AS x ON " PV_WIFI_TEXTS_MATCH("x.", "w") "\n"
                       "ORDER BY w.timestamp, w.rowid;")
            .arg(extra.names, QString(extra.names).replace(QStringLiteral(", \""), QStringLiteral(", w.\""))),
        QStringLiteral("DROP TABLE wifi_snapshots;"),
        QStringLiteral("CREATE VIEW wifi_snapshots AS\n"
                       "SELECT w.uuid AS id, w.timestamp AS timestamp, x.interface_name AS interface_name,\n"
                       "       x.local_address AS local_address, x.gateway_address AS gateway_address, x.ssid AS ssid,\n"
                       "       x.bssid AS bssid, w.channel AS channel, x.band AS band, w.rssi AS rssi, w.noise AS noise,\n"
                       "       w.tx_rate_mbps AS tx_rate_mbps, x.phy_mode AS phy_mode, w.interface_up AS interface_up%1\n"
                       "FROM wifi_rows AS w\n"
                       "LEFT JOIN wifi_texts AS x ON x.id = w.texts;")
            .arg(QString(extra.selected).replace(QStringLiteral(", s."), QStringLiteral(", w."))),
        QStringLiteral("CREATE TRIGGER wifi_snapshots_insert INSTEAD OF INSERT ON wifi_snapshots BEGIN\n"
                       "    DELETE FROM wifi_rows WHERE timestamp = NEW.timestamp AND uuid = NEW.id;\n" PV_ADD_WIFI_TEXTS
                       "    INSERT INTO wifi_rows (timestamp, id, texts, rssi, noise, channel, tx_rate_mbps, "
                       "interface_up, uuid%1) VALUES (NEW.timestamp, " PV_NEXT_WIFI_KEY ", " PV_WIFI_TEXTS_KEY
                       ", NEW.rssi, NEW.noise, NEW.channel, NEW.tx_rate_mbps, NEW.interface_up, NEW.id%2);\n"
                       "END;")
            .arg(extra.names, extra.newValues),
        // A changed reading keeps its place among those of its time, unless its time changed.
        QStringLiteral("CREATE TRIGGER wifi_snapshots_update INSTEAD OF UPDATE ON wifi_snapshots BEGIN\n" PV_ADD_WIFI_TEXTS
                       "    UPDATE wifi_rows SET id = CASE WHEN NEW.timestamp = OLD.timestamp THEN id ELSE "
                       PV_NEXT_WIFI_KEY " END, timestamp = NEW.timestamp, texts = " PV_WIFI_TEXTS_KEY ", rssi = "
                       "NEW.rssi, noise = NEW.noise, channel = NEW.channel, tx_rate_mbps = NEW.tx_rate_mbps, "
                       "interface_up = NEW.interface_up, uuid = NEW.id%1 WHERE timestamp = OLD.timestamp AND uuid IS "
                       "OLD.id;\n"
                       "END;")
            .arg(extra.set),
        QStringLiteral("CREATE TRIGGER wifi_snapshots_delete INSTEAD OF DELETE ON wifi_snapshots BEGIN\n"
                       "    DELETE FROM wifi_rows WHERE timestamp = OLD.timestamp AND uuid IS OLD.id;\n"
                       "END;")};
}
#undef PV_NEXT_WIFI_KEY
#undef PV_WIFI_TEXTS_KEY
#undef PV_ADD_WIFI_TEXTS
#undef PV_WIFI_TEXTS_OF
#undef PV_WIFI_TEXTS_MATCH
#undef PV_WIFI_TEXTS

// The statements that add those of the columns the table does not hold yet: a file taken back to an
// older version may hold some of them already.
std::vector<QString> missingColumns(sqlite3* db, const char* table,
                                    std::initializer_list<std::pair<const char*, const char*>> columns)
{
    std::vector<QString> out;
    for (const auto& [column, definition] : columns) {
        Statement exists(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2;");
        exists.bindAll(QString::fromUtf8(table), QString::fromUtf8(column));
        if (exists.step() != SQLITE_ROW)
            out.push_back(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;")
                              .arg(QLatin1String(table), QLatin1String(column), QLatin1String(definition)));
    }
    return out;
}

StoreError newerSchemaError(int version)
{
    return StoreError(StoreError::schemaTooNew,
                      QStringLiteral("This database was written by a newer version of Polvarine (schema %1). "
                                     "Update the app to open it.")
                          .arg(version));
}

} // namespace

// Gives the incidents written before their finding was kept (see incidentFindingSchemaVersion) the
// finding their class and stored sentences stated then: a sentence that opens a finding of a place,
// names a radio or a cable, or says how the resolver answered. The family is the one the public
// hosts were echoed over in the incident's time.
QString findingOfOlderIncidents()
{
    const auto opens = [](const char* opening) {
        return QStringLiteral("substr(evidence_summary, 1, length('%1')) = '%1'").arg(QString::fromUtf8(opening));
    };
    return QStringLiteral(
               "UPDATE incidents SET\n"
               " finding_place = CASE\n"
               "  WHEN classification = 'wifi_link_degraded' THEN 'radio'\n"
               "  WHEN classification = 'reassociation_or_roam' THEN 'accessPoint'\n"
               "  WHEN classification IN ('gateway_congestion', 'ipv6_router_issue') THEN 'router'\n"
               "  WHEN classification IN ('internet_upstream_issue', 'ipv6_provider_issue', 'ipv4_provider_issue') "
               "THEN 'provider'\n"
               "  WHEN classification IN ('dns_only_issue', 'ipv6_name_or_page_issue') THEN 'names'\n"
               "  WHEN classification = 'offline' AND (%1 OR %2) THEN 'noRoute'\n"
               "  WHEN classification = 'offline' THEN 'everything'\n"
               "  WHEN classification = 'unknown' AND %3 THEN 'localNetwork'\n"
               "  ELSE 'unknown' END,\n"
               " finding_link = CASE\n"
               "  WHEN classification IN ('wifi_link_degraded', 'reassociation_or_roam') OR "
               "instr(evidence_summary, 'Wi-Fi') > 0 THEN 'wifi'\n"
               "  WHEN instr(evidence_summary, 'kábel') > 0 THEN 'wired'\n"
               "  ELSE 'unknown' END,\n"
               " finding_answer = CASE\n"
               "  WHEN classification = 'dns_only_issue' THEN CASE\n"
               "    WHEN instr(evidence_summary, 'akadoz') > 0 THEN 'partial'\n"
               "    WHEN instr(evidence_summary, 'hibával válaszol') > 0 THEN 'error'\n"
               "    WHEN %4 THEN 'silence'\n"
               "    WHEN %5 THEN 'slow'\n"
               "    ELSE 'partial' END\n"
               "  WHEN outage = 1 THEN 'silence'\n"
               "  ELSE 'none' END,\n"
               " family = CASE\n"
               "  WHEN classification LIKE 'ipv6%' THEN 'ipv6'\n"
               "  WHEN classification = 'ipv4_provider_issue' THEN 'ipv4'\n"
               "  WHEN EXISTS (SELECT 1 FROM network_samples WHERE target_kind = 'publicIP' AND family = 'ipv6' AND\n"
               "      timestamp BETWEEN incidents.start_timestamp AND COALESCE(incidents.end_timestamp, 1e300))\n"
               "    AND NOT EXISTS (SELECT 1 FROM network_samples WHERE target_kind = 'publicIP' AND family IS NULL AND\n"
               "      timestamp BETWEEN incidents.start_timestamp AND COALESCE(incidents.end_timestamp, 1e300))\n"
               "  THEN 'ipv6' ELSE 'ipv4' END;")
        .arg(opens("A Mac nem talál útvonalat a hálózat felé."), opens("A gép nem talál útvonalat a hálózat felé."),
             opens("A hiba a helyi hálózatodban van"), opens("A névfeloldás (DNS) nem válaszol."),
             opens("A kapcsolat jó, a névfeloldás lassú."));
}

const std::vector<const char*>& fileCacheWarmUpStatements()
{
    // The roll-ups that the week's and the month's views read (their minute and hour buckets of the
    // newest week and month), each a range of the roll-ups' window index with its rows. The newest
    // day's points and the newest month's folded hours are asked for apart, page by page (see
    // SQLiteStore::warmFileCache).
    static const std::vector<const char*> statements{
        "SELECT count(max_ms) FROM sample_rollups WHERE bucket_seconds = 3600 AND bucket_start >= "
        "(SELECT max(bucket_start) FROM sample_rollups WHERE bucket_seconds = 3600) - 31 * 86400;",
        "SELECT count(max_ms) FROM sample_rollups WHERE bucket_seconds = 60 AND bucket_start >= "
        "(SELECT max(bucket_start) FROM sample_rollups WHERE bucket_seconds = 60) - 8 * 86400;"};
    return statements;
}
const char* pointsTreeName() { return "sample_rows"; }
#undef PV_DRAWN_KINDS
#undef PV_COUNTED_KINDS
#undef PV_DRAWN_POINTS_INDEX
#undef PV_COUNTED_INDEX
#undef PV_POINTS_INDEX

// Drops the fold of the hour that holds ROW's time and those of the later hours of its kind and family.
#define PV_DROP_HOURS_FROM(ROW)                                                                                        \
    "    DELETE FROM sample_hours WHERE kind = " ROW ".kind AND family = " ROW ".family AND start > " ROW                \
    ".timestamp - 3601 AND start + 3600 > " ROW ".timestamp;\n"

const std::vector<SchemaMigration>& schemaMigrations()
{
    static const std::vector<SchemaMigration> migrations = {
        {1, QStringLiteral("baseline"), {}, {}},
        {2,
         QStringLiteral("rollups-and-attribution"),
         {QStringLiteral("CREATE TABLE IF NOT EXISTS sample_rollups (\n"
                         "    bucket_start DOUBLE NOT NULL,\n"
                         "    bucket_seconds INTEGER NOT NULL,\n"
                         "    target_kind TEXT NOT NULL,\n"
                         "    sample_count INTEGER NOT NULL,\n"
                         "    success_count INTEGER NOT NULL,\n"
                         "    p50_ms DOUBLE,\n"
                         "    p95_ms DOUBLE,\n"
                         "    max_ms DOUBLE,\n"
                         "    loss_ratio DOUBLE,\n"
                         "    PRIMARY KEY (bucket_start, bucket_seconds, target_kind)\n"
                         ");"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sample_rollups_window ON sample_rollups(bucket_seconds, "
                         "bucket_start);")},
         {{QStringLiteral("incidents"), QStringLiteral("fault_location"), QStringLiteral("TEXT")},
          {QStringLiteral("incidents"), QStringLiteral("thresholds_version"), QStringLiteral("INTEGER")}}},
        {3,
         QStringLiteral("normalise-packet-loss-units"),
         {QStringLiteral("UPDATE network_samples SET packet_loss = packet_loss / 100.0 WHERE packet_loss > 1;")},
         {}},
        {4,
         QStringLiteral("erase-zero-wifi-readings"),
         {QStringLiteral("UPDATE wifi_snapshots SET rssi = NULL WHERE rssi = 0;"),
          QStringLiteral("UPDATE wifi_snapshots SET noise = NULL WHERE noise = 0;"),
          QStringLiteral("UPDATE wifi_snapshots SET tx_rate_mbps = NULL WHERE tx_rate_mbps = 0;")},
         {}},
        // Buckets written from here on know the instants of their first and last sample; older ones
        // keep NULL there.
        {5,
         QStringLiteral("rollup-sample-times"),
         {},
         {{QStringLiteral("sample_rollups"), QStringLiteral("first_sample_timestamp"), QStringLiteral("DOUBLE")},
          {QStringLiteral("sample_rollups"), QStringLiteral("last_sample_timestamp"), QStringLiteral("DOUBLE")}}},
        // Every sample and bucket knows its address family; what was written before is IPv4. A sample's
        // family is 'ipv6' or NULL for IPv4 (every older row, and every IPv4 row since): a NULL takes no
        // room in the rows nor in the index of the long reads, which stay as fast as they were. A
        // bucket is one per family ('ipv4' or 'ipv6'), so the roll-ups' key gains it: the table is
        // copied into one with that key.
        {6,
         QStringLiteral("sample-address-family"),
         {QStringLiteral("ALTER TABLE network_samples ADD COLUMN family TEXT;"),
          QStringLiteral("CREATE TABLE sample_rollups_by_family (\n"
                         "    bucket_start DOUBLE NOT NULL,\n"
                         "    bucket_seconds INTEGER NOT NULL,\n"
                         "    target_kind TEXT NOT NULL,\n"
                         "    sample_count INTEGER NOT NULL,\n"
                         "    success_count INTEGER NOT NULL,\n"
                         "    p50_ms DOUBLE,\n"
                         "    p95_ms DOUBLE,\n"
                         "    max_ms DOUBLE,\n"
                         "    loss_ratio DOUBLE,\n"
                         "    first_sample_timestamp DOUBLE,\n"
                         "    last_sample_timestamp DOUBLE,\n"
                         "    family TEXT NOT NULL DEFAULT 'ipv4',\n"
                         "    PRIMARY KEY (bucket_start, bucket_seconds, target_kind, family)\n"
                         ");"),
          QStringLiteral("INSERT INTO sample_rollups_by_family (bucket_start, bucket_seconds, target_kind, sample_count, "
                         "success_count, p50_ms, p95_ms, max_ms, loss_ratio, first_sample_timestamp, "
                         "last_sample_timestamp) SELECT bucket_start, bucket_seconds, target_kind, sample_count, "
                         "success_count, p50_ms, p95_ms, max_ms, loss_ratio, first_sample_timestamp, "
                         "last_sample_timestamp FROM sample_rollups;"),
          QStringLiteral("DROP TABLE sample_rollups;"),
          QStringLiteral("ALTER TABLE sample_rollups_by_family RENAME TO sample_rollups;"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sample_rollups_window ON sample_rollups(bucket_seconds, "
                         "bucket_start);"),
          // Replaced by the same index with the family (see kCreatePointsIndex).
          QStringLiteral("DROP INDEX IF EXISTS idx_network_samples_kind_points;")},
         {}},
        // An incident knows whether it was an outage. Rows written before are judged once, here, by
        // their stored finding and what is kept of their time (see judgeIncidentOutages).
        {7,
         QStringLiteral("incident-outage"),
         {QStringLiteral("ALTER TABLE incidents ADD COLUMN outage INTEGER NOT NULL DEFAULT 0;")},
         {},
         {},
         &judgeIncidentOutages},
        // A sample knows whether it was measured: 'unmeasured' is 1 for an echo that never left the
        // machine (the echo socket could not be opened) and NULL otherwise, which takes no room. Older
        // rows are judged as the probes judge them, by the text they stored. A bucket counts its
        // unmeasured samples; one written before cannot tell and counts none. The index of the long
        // reads gains the column (see kCreatePointsIndex).
        {measuredSamplesSchemaVersion,
         QStringLiteral("sample-measured"),
         {},
         {{QStringLiteral("sample_rollups"), QStringLiteral("unmeasured_count"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")}},
         [](sqlite3* db) {
             std::vector<QString> out = missingColumns(db, "network_samples", {{"unmeasured", "INTEGER"}});
             out.push_back(QStringLiteral("UPDATE network_samples SET unmeasured = 1 WHERE success = 0 AND "
                                          "error_description = '%1';")
                               .arg(QLatin1String(unmeasuredEchoText)));
             out.push_back(QStringLiteral("DROP INDEX IF EXISTS idx_network_samples_kind_family_points;"));
             return out;
         }},
        // Files whose older incidents were judged by a share of lost echoes over both families are
        // judged again by the rule the live analysis goes by.
        {kOutagesRejudgedVersion, QStringLiteral("incident-outage-rejudged"), {}, {}, {}, &judgeIncidentOutages},
        // An incident keeps its finding (place, link, how the failing leg answered, family); older
        // rows get theirs once, here, from what they stored.
        {incidentFindingSchemaVersion,
         QStringLiteral("incident-finding"),
         {},
         {},
         // A file taken back to an older version may hold some of the columns already.
         [](sqlite3* db) {
             std::vector<QString> out = missingColumns(db, "incidents",
                                                       {{"finding_place", "TEXT NOT NULL DEFAULT 'unknown'"},
                                                        {"finding_link", "TEXT NOT NULL DEFAULT 'unknown'"},
                                                        {"finding_answer", "TEXT NOT NULL DEFAULT 'none'"},
                                                        {"family", "TEXT NOT NULL DEFAULT 'ipv4'"}});
             out.push_back(findingOfOlderIncidents());
             return out;
         }},
        {compactSamplesVersion, QStringLiteral("compact-samples"), {}, {}, compactSamples},
        {sampleTextsVersion, QStringLiteral("sample-texts-once"), {}, {}, separateSampleTexts},
        // A public hosts' bucket is one per host (the samples' target_host), so that the provider's
        // figure of a rolled-up period is one host's, as it is of raw samples; every other kind keeps
        // one bucket with the empty host. The key gains the host: the table is copied into one with
        // that key, and the buckets written before, of every host at once, keep the empty host.
        {rollupHostSchemaVersion,
         QStringLiteral("rollup-host"),
         {},
         {},
         // A file taken back to an older version may have been given the host already.
         [](sqlite3* db) -> std::vector<QString> {
             if (missingColumns(db, "sample_rollups", {{"host", ""}}).empty())
                 return {};
             return {QStringLiteral("CREATE TABLE sample_rollups_by_host (\n"
                                    "    bucket_start DOUBLE NOT NULL,\n"
                                    "    bucket_seconds INTEGER NOT NULL,\n"
                                    "    target_kind TEXT NOT NULL,\n"
                                    "    sample_count INTEGER NOT NULL,\n"
                                    "    success_count INTEGER NOT NULL,\n"
                                    "    p50_ms DOUBLE,\n"
                                    "    p95_ms DOUBLE,\n"
                                    "    max_ms DOUBLE,\n"
                                    "    loss_ratio DOUBLE,\n"
                                    "    first_sample_timestamp DOUBLE,\n"
                                    "    last_sample_timestamp DOUBLE,\n"
                                    "    family TEXT NOT NULL DEFAULT 'ipv4',\n"
                                    "    unmeasured_count INTEGER NOT NULL DEFAULT 0,\n"
                                    "    host TEXT NOT NULL DEFAULT '',\n"
                                    "    PRIMARY KEY (bucket_start, bucket_seconds, target_kind, family, host)\n"
                                    ");"),
                     QStringLiteral("INSERT INTO sample_rollups_by_host (bucket_start, bucket_seconds, target_kind, "
                                    "sample_count, success_count, p50_ms, p95_ms, max_ms, loss_ratio, "
                                    "first_sample_timestamp, last_sample_timestamp, family, unmeasured_count) SELECT "
                                    "bucket_start, bucket_seconds, target_kind, sample_count, success_count, p50_ms, "
                                    "p95_ms, max_ms, loss_ratio, first_sample_timestamp, last_sample_timestamp, family, "
                                    "unmeasured_count FROM sample_rollups;"),
                     QStringLiteral("DROP TABLE sample_rollups;"),
                     QStringLiteral("ALTER TABLE sample_rollups_by_host RENAME TO sample_rollups;"),
                     QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sample_rollups_window ON sample_rollups("
                                    "bucket_seconds, bucket_start);")};
         }},
        {pointsHostLossVersion, QStringLiteral("points-host-and-loss"), {}, {}, pointsCarryHostAndLoss},
        // No read seeks the incidents by their end: the period read walks them in the order they began.
        {samplesInTimeOrderVersion,
         QStringLiteral("samples-in-time-order"),
         {QStringLiteral("DROP INDEX IF EXISTS idx_incidents_end;")},
         {},
         samplesInTimeOrder},
        {samplesCompactKindsVersion, QStringLiteral("samples-compact-kinds"), {}, {}, samplesCompactKinds},
        {samplesByKindVersion, QStringLiteral("samples-by-kind"), {}, {}, samplesByKind},
        {wifiReadingsCompactVersion, QStringLiteral("wifi-readings-compact"), {}, {}, compactWifiReadings},
        // Each closed hour of raw samples folded beside them (see SampleHours.cpp): a row written into
        // an hour drops its fold and the later ones, a row deleted drops its hour's. The retention
        // pass folds the hours, the first one after this step those of the whole file.
        {sampleHoursVersion,
         QStringLiteral("sample-hours"),
         {QStringLiteral("CREATE TABLE IF NOT EXISTS sample_hours (\n"
                         "    kind INTEGER NOT NULL,\n"
                         "    family INTEGER NOT NULL,\n"
                         "    start DOUBLE NOT NULL,\n"
                         "    part INTEGER NOT NULL,\n"
                         "    samples INTEGER NOT NULL,\n"
                         "    points BLOB NOT NULL,\n"
                         "    PRIMARY KEY (kind, family, start, part)\n"
                         ") WITHOUT ROWID;"),
          // Folds are made from the rows: none is carried over from before the step.
          QStringLiteral("DELETE FROM sample_hours;"),
          QStringLiteral("CREATE TRIGGER IF NOT EXISTS sample_hours_written AFTER INSERT ON sample_rows BEGIN\n" PV_DROP_HOURS_FROM("NEW")
                         "END;"),
          QStringLiteral("CREATE TRIGGER IF NOT EXISTS sample_hours_changed AFTER UPDATE ON sample_rows BEGIN\n" PV_DROP_HOURS_FROM("OLD")
                             PV_DROP_HOURS_FROM("NEW") "END;"),
          QStringLiteral("CREATE TRIGGER IF NOT EXISTS sample_hours_deleted AFTER DELETE ON sample_rows BEGIN\n"
                         "    DELETE FROM sample_hours WHERE kind = OLD.kind AND family = OLD.family AND start > "
                         "OLD.timestamp - 3601 AND start <= OLD.timestamp AND start + 3600 > OLD.timestamp;\n"
                         "END;")},
         {}},
    };
    return migrations;
}

StoreDatabase::StoreDatabase(const StoreLocation& location)
{
    QString path = QStringLiteral(":memory:");
    if (!location.isInMemory()) {
        path = location.path();
        makePrivateFolder(QFileInfo(path).absolutePath(), false);
    }

    disableMemoryStatistics();
    // The plain open's flags, without SQLite's per-call connection mutex: the connection is only
    // ever used by one thread at a time (the opening thread, then the store's own thread), and the
    // mutex costs a lock per column read on long reads.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // The handle exists even when opening failed and must be released.
        close();
        throw StoreError(StoreError::openFailed, QStringLiteral("Failed to open SQLite database."));
    }
    if (!location.isInMemory()) {
        // The file exists from the open on; SQLite gives the journal files the database's own mode,
        // and those an earlier version left behind are tightened with it.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            makePrivateFile(path + QLatin1String(suffix));
    }
    // A second process holding the write lock makes us wait a little instead of failing at once.
    sqlite3_busy_timeout(db_, kBusyTimeoutMilliseconds);
    qCInfo(log::storage(), "Opened evidence store at %s", qUtf8Printable(path));

    // From here on a failure closes the connection: the caller may move the file aside.
    try {
        // A newer version's database is refused before anything is written to it: switching the
        // journal mode or creating a table it no longer has would change a file we must not touch.
        // A version that cannot be read here is reported by the first statement below that fails.
        int version = 0;
        try {
            version = schemaVersion();
        } catch (const StoreError&) {
        }
        if (version > newestSchemaVersion)
            throw newerSchemaError(version);

        exec("PRAGMA journal_mode=WAL;");
        // Every commit flushed to the disk, but a measurement's (see insertSamples).
        exec("PRAGMA synchronous=FULL;");
        exec("PRAGMA foreign_keys=ON;");
        for (const char* create : kCreateTables)
            exec(create);
        exec(kCreateIndexes);
        migrate(location);
    } catch (...) {
        close();
        throw;
    }
}

StoreDatabase::~StoreDatabase() { close(); }

void StoreDatabase::close()
{
    if (db_) {
        cache_.clear();
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void StoreDatabase::exec(const QString& sql) { exec(sql.toUtf8().constData()); }

void StoreDatabase::exec(const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        throw StoreError(rc, text);
    }
}

void StoreDatabase::rollbackQuietly() { sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr); }

int StoreDatabase::schemaVersion()
{
    const StoreError unreadable(StoreError::schemaVersionUnreadable, QStringLiteral("Could not read the schema version."));
    std::optional<Statement> statement;
    try {
        statement.emplace(db_, "PRAGMA user_version;");
    } catch (const StoreError&) {
        throw unreadable;
    }
    switch (statement->step()) {
    case SQLITE_ROW:
        return statement->columnInt(0);
    case SQLITE_DONE:
        return 0;
    default:
        // A busy or broken read is not "version 0": that would run every migration again.
        throw unreadable;
    }
}

bool StoreDatabase::hasRecordedData()
{
    for (const char* table : {"network_samples", "incidents", "wifi_snapshots"}) {
        const QByteArray sql = QByteArray("SELECT 1 FROM ") + table + " LIMIT 1;";
        std::optional<Statement> statement;
        try {
            statement.emplace(db_, sql.constData());
        } catch (const StoreError&) {
            continue; // a table that cannot be read counts as empty
        }
        const int rc = statement->step();
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw lastError(db_); // unknown: never skip the backup on a guess
    }
    return false;
}

bool StoreDatabase::columnExists(const QString& table, const QString& column)
{
    const StoreError uninspectable(StoreError::tableNotInspectable, QStringLiteral("Could not inspect %1.").arg(table));
    std::optional<Statement> statement;
    try {
        statement.emplace(db_, QStringLiteral("PRAGMA table_info(%1);").arg(table).toUtf8().constData());
    } catch (const StoreError&) {
        throw uninspectable;
    }
    const QByteArray wanted = column.toUtf8();
    int rc;
    while ((rc = statement->step()) == SQLITE_ROW) {
        if (statement->columnBytes(1) == QByteArrayView(wanted))
            return true;
    }
    if (rc != SQLITE_DONE)
        throw uninspectable;
    return false;
}

void StoreDatabase::backupBeforeMigration(const StoreLocation& location, int version)
{
    if (location.isInMemory() || !hasRecordedData())
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString name = QStringLiteral("polvarine-pre-v%1-%2.sqlite3").arg(version).arg(stamp);
    const QString backupPath = QFileInfo(location.path()).absoluteDir().filePath(name);
    if (QFileInfo::exists(backupPath))
        return;
    QString quoted = backupPath;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    exec(QStringLiteral("VACUUM INTO '%1';").arg(quoted));
    makePrivateFile(backupPath);
    qCInfo(log::storage(), "Pre-migration backup written to %s", qUtf8Printable(backupPath));
}

void StoreDatabase::migrate(const StoreLocation& location)
{
    const int current = schemaVersion();
    if (current > newestSchemaVersion)
        throw newerSchemaError(current);

    std::vector<const SchemaMigration*> pending;
    for (const auto& migration : schemaMigrations())
        if (migration.version > current)
            pending.push_back(&migration);
    if (pending.empty())
        return;

    backupBeforeMigration(location, newestSchemaVersion);

    for (const SchemaMigration* migration : pending) {
        exec("BEGIN IMMEDIATE;");
        try {
            for (const QString& statement : migration->statements)
                exec(statement);
            if (migration->generatedStatements)
                for (const QString& statement : migration->generatedStatements(db_))
                    exec(statement);
            for (const auto& addition : migration->columnAdditions)
                if (!columnExists(addition.table, addition.column))
                    exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;")
                             .arg(addition.table, addition.column, addition.definition));
            if (migration->rewrite)
                migration->rewrite(db_);
            exec(QStringLiteral("PRAGMA user_version = %1;").arg(migration->version));
            exec("COMMIT;");
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        qCInfo(log::storage(), "Applied schema migration %d (%s).", migration->version,
               qUtf8Printable(migration->name));
    }
}

} // namespace pv::store
