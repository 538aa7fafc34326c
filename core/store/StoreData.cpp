// Writing records to the evidence database and reading them back.
#include "core/store/StoreDatabase.h"

#include "core/records/AnalysedFamily.h"
#include "core/records/RecordId.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <functional>
#include <iterator>
#include <limits>
#include <thread>
#include <type_traits>
#include <unordered_map>

namespace pv::store {

// The key is left to SQLite: the next integer, so rows lie in the order they were written.
const char* const kInsertSampleStatement =
    "INSERT INTO network_samples (\n"
    "    batch_id, timestamp, target_kind, target_label, target_host, interface_name,\n"
    "    local_address, gateway_address, latency_ms, success, timeout_count, packet_loss, error_description, family,\n"
    "    unmeasured\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

namespace {

constexpr const char* kBeginBatch = "SAVEPOINT insert_samples;";
constexpr const char* kEndBatch = "RELEASE insert_samples;";
// On the rows themselves: through the view of the samples SQLite would first copy the rows found.
// The rows of that kind, family and time are found along their order, each batch by its key. ?3 is
// the stored kind, ?7 its text. Only a row found (seldom) is deleted.
constexpr const char* kFindSameSample =
    "SELECT id, batch FROM sample_rows WHERE kind = ?3 AND family = ?6 AND timestamp = ?1 AND (SELECT batch_id FROM "
    "sample_batches WHERE id = batch) = ?2 AND target IN (SELECT id FROM sample_targets WHERE kind = ?7 AND label = "
    "?4 AND host = ?5);";
// The replaced row goes, its batch counts it off and goes when it has none left; the row written
// next counts on the newest batch.
constexpr const char* kDeleteReplaced =
    "DELETE FROM sample_rows WHERE kind = ?1 AND family = ?2 AND timestamp = ?3 AND id = ?4;";
// The store's own batches write the rows and what they refer to directly, not through the view's
// triggers (which stay for other writers and do the same): a target's and a route's key is looked up
// once and kept, the batch counts the row on (the newest batch when it has the same id, else a new
// one), and the row takes the next key.
constexpr const char* kAddTarget = "INSERT OR IGNORE INTO sample_targets (kind, label, host) VALUES (?1, ?2, ?3);";
constexpr const char* kFindTarget = "SELECT id FROM sample_targets WHERE kind = ?1 AND label = ?2 AND host = ?3;";
constexpr const char* kAddRoute =
    "INSERT OR IGNORE INTO sample_routes (interface_name, local_address, gateway_address) VALUES (?1, ?2, ?3);";
constexpr const char* kFindRoute =
    "SELECT id FROM sample_routes WHERE interface_name = ?1 AND local_address = ?2 AND gateway_address = ?3;";
// (No RETURNING: it makes a temporary table at every run.)
constexpr const char* kCountOnNewestBatch = "UPDATE sample_batches SET samples = samples + 1 WHERE id = (SELECT "
                                            "max(id) FROM sample_batches) AND batch_id = ?1;";
constexpr const char* kNewestBatch = "SELECT max(id) FROM sample_batches;";
constexpr const char* kAddBatch = "INSERT INTO sample_batches (batch_id, samples) VALUES (?1, 1);";
constexpr const char* kLastSampleKey = "SELECT last FROM sample_keys;";
constexpr const char* kSetLastSampleKey = "UPDATE sample_keys SET last = ?1;";
constexpr const char* kInsertSampleRow =
    "INSERT INTO sample_rows (kind, family, timestamp, id, batch, target, route, latency_ms, success, timeout_count, "
    "packet_loss, error_description, unmeasured) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13);";
constexpr const char* kReleaseReplaced[] = {"UPDATE sample_batches SET samples = samples - 1 WHERE id = ?1;",
                                            "DELETE FROM sample_batches WHERE id = ?1 AND samples <= 0;"};
// A reading written again replaces itself (see compactWifiReadings).
constexpr const char* kInsertWifi =
    "INSERT INTO wifi_snapshots (\n"
    "    id, timestamp, interface_name, local_address, gateway_address, ssid, bssid,\n"
    "    channel, band, rssi, noise, tx_rate_mbps, phy_mode, interface_up\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
constexpr const char* kInsertEvent = "INSERT OR REPLACE INTO events (id, timestamp, kind, details) VALUES (?, ?, ?, ?);";
constexpr const char* kInsertMarker = "INSERT OR REPLACE INTO markers (id, timestamp, action, note) VALUES (?, ?, ?, ?);";
constexpr const char* kUpsertIncident =
    "INSERT OR REPLACE INTO incidents (\n"
    "    id, start_timestamp, end_timestamp, classification, severity, confidence, evidence_summary, outage,\n"
    "    finding_place, finding_link, finding_answer, family\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
constexpr const char* kDeleteIncident = "DELETE FROM incidents WHERE id = ?;";
constexpr const char* kInsertLoadTest =
    "INSERT OR REPLACE INTO load_tests (\n"
    "    id, started_at, download_mbps, upload_mbps, idle_p50_ms,\n"
    "    loaded_down_p95_ms, loaded_up_p95_ms, latency_increase_ms, grade\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);";
constexpr const char* kSaveBaseline =
    "INSERT OR REPLACE INTO quality_baseline (\n"
    "    id, saved_at, payload\n"
    ") VALUES (1, ?, ?);";

constexpr const char* kLatestLoadTest =
    "SELECT started_at, download_mbps, upload_mbps, idle_p50_ms, loaded_down_p95_ms, loaded_up_p95_ms,\n"
    "       latency_increase_ms, grade\nFROM load_tests\nORDER BY started_at DESC\nLIMIT 1;";
constexpr const char* kLoadBaseline = "SELECT payload\nFROM quality_baseline\nWHERE id = 1;";
constexpr const char* kLastSessionBoundary =
    "SELECT timestamp\nFROM events\nWHERE kind IN (?, ?)\nORDER BY timestamp DESC\nLIMIT 1;";
// Each range of the rows (a kind and a family, see sampleRanges) is in time order; the oldest or
// newest time is one step along it.
constexpr const char* kEarliestWifi = "SELECT MIN(timestamp) FROM wifi_rows;";
constexpr const char* kEarliestRollup = "SELECT MIN(bucket_start) FROM sample_rollups;";
constexpr const char* kFirstRange = "SELECT kind, family FROM sample_rows ORDER BY kind, family LIMIT 1;";
// The next family of a kind, else the next kind's first (a row value would seek to the range it
// names and walk it).
constexpr const char* kNextFamily =
    "SELECT kind, family FROM sample_rows WHERE kind = ?1 AND family > ?2 ORDER BY kind, family LIMIT 1;";
constexpr const char* kNextKind = "SELECT kind, family FROM sample_rows WHERE kind > ?1 ORDER BY kind, family LIMIT 1;";
constexpr const char* kOldestInRange =
    "SELECT MIN(timestamp) FROM sample_rows WHERE kind = ?1 AND family = ?2 AND timestamp BETWEEN ?3 AND ?4;";
constexpr const char* kNewestInRange =
    "SELECT MAX(timestamp) FROM sample_rows WHERE kind = ?1 AND family = ?2 AND timestamp BETWEEN ?3 AND ?4;";
// One seek per kind and family, and one in the roll-ups' window index.
constexpr const char* kKindHoldsFamily =
    "SELECT EXISTS (SELECT 1 FROM sample_rows WHERE kind = ?1 AND family = ?2 AND timestamp BETWEEN ?3 AND ?4);";
constexpr const char* kRollupsHoldFamily =
    "SELECT EXISTS (SELECT 1 FROM sample_rollups WHERE bucket_seconds = ? AND bucket_start BETWEEN ? AND ? AND "
    "family = ?);";
constexpr const char* kRollups =
    "SELECT bucket_start, bucket_seconds, target_kind, sample_count, success_count,\n"
    "       p50_ms, p95_ms, max_ms, loss_ratio, first_sample_timestamp, last_sample_timestamp, family,\n"
    "       unmeasured_count, host\n"
    "FROM sample_rollups\n"
    "WHERE bucket_seconds = ? AND bucket_start >= ? AND bucket_start <= ?\n"
    "ORDER BY bucket_start ASC;";

// The samples as the view gives them, read from the rows of one kind and family (?1, ?2) in their
// order, with their texts joined; the ranges' reads are merged in time order (see MergedRows).
#define PV_SAMPLE_COLUMNS                                                                                              \
    "SELECT s.id, b.batch_id, s.timestamp, " PV_KIND_TEXT("s.kind") ", t.label, t.host, r.interface_name,\n"           \
    "       r.local_address, r.gateway_address, s.latency_ms, s.success, s.timeout_count, s.packet_loss,\n"            \
    "       s.error_description, " PV_FAMILY_TEXT("s.family") ", s.unmeasured\n"                                        \
    "FROM sample_rows AS s\nLEFT JOIN sample_batches AS b ON b.id = s.batch\n"                                         \
    "LEFT JOIN sample_targets AS t ON t.id = s.target\nLEFT JOIN sample_routes AS r ON r.id = s.route\n"
#define PV_WIFI_COLUMNS                                                                                                \
    "SELECT id, timestamp, interface_name, local_address, gateway_address, ssid, bssid, channel,\n"                    \
    "       band, rssi, noise, tx_rate_mbps, phy_mode, interface_up\n"
#define PV_INCIDENT_COLUMNS                                                                                            \
    "SELECT id, start_timestamp, end_timestamp, classification, severity, confidence, evidence_summary, outage,\n"    \
    "       finding_place, finding_link, finding_answer, family\n"
#define PV_IN_RANGE "WHERE s.kind = ?1 AND s.family = ?2 AND "

constexpr const char* kRecentSamples =
    PV_SAMPLE_COLUMNS "WHERE s.kind = ?1 AND s.family = ?2\nORDER BY s.timestamp DESC, s.id DESC\nLIMIT ?3;";
constexpr const char* kRecentWifi = PV_WIFI_COLUMNS "FROM wifi_snapshots\nORDER BY timestamp DESC\nLIMIT ?;";
constexpr const char* kRecentIncidents = PV_INCIDENT_COLUMNS "FROM incidents\nORDER BY start_timestamp DESC\nLIMIT ?;";
constexpr const char* kRecentEvents = "SELECT id, timestamp, kind, details\nFROM events\nORDER BY timestamp DESC\nLIMIT ?;";
constexpr const char* kRecentMarkers = "SELECT id, timestamp, action, note\nFROM markers\nORDER BY timestamp DESC\nLIMIT ?;";

// The rows of one kind and family (?1, ?2) of a part of a period as they are stored, in their
// order: [0] the end excluded, [1] the last part, its end included. What they refer to (the batch's
// id, the target's and the route's texts) is looked up once per key (see PeriodPartReader) rather
// than joined at every row, and the kind and family are the range's.
#define PV_RANGE_ROWS                                                                                                  \
    "SELECT timestamp, id, latency_ms, success, unmeasured, target, packet_loss, batch, route, timeout_count,\n"      \
    "       error_description\nFROM sample_rows\nWHERE kind = ?1 AND family = ?2 AND "
constexpr const char* kSamplesOfRange[2] = {PV_RANGE_ROWS "timestamp >= ?3 AND timestamp < ?4\nORDER BY timestamp, id;",
                                            PV_RANGE_ROWS "timestamp BETWEEN ?3 AND ?4\nORDER BY timestamp, id;"};
#undef PV_RANGE_ROWS
constexpr const char* kBatchIdsBetween = "SELECT id, batch_id FROM sample_batches WHERE id BETWEEN ?1 AND ?2;";
constexpr const char* kBatchIdOf = "SELECT batch_id FROM sample_batches WHERE id = ?1;";
constexpr const char* kTargetTexts = "SELECT label, host FROM sample_targets WHERE id = ?1;";
constexpr const char* kRouteTexts =
    "SELECT interface_name, local_address, gateway_address FROM sample_routes WHERE id = ?1;";
// What a summary of a period needs of each sample, for one part of the period: the fold over a
// month must not make SQLite decode ten columns of text per row that nobody reads. One kind and
// family (?1, ?2) at a time; only a public host's points read their target and loss share: every
// column read costs on a month. [public][last part]
#define PV_KIND_POINTS(COLUMNS, TIME)                                                                                  \
    "SELECT timestamp, latency_ms, success, unmeasured" COLUMNS "\nFROM sample_rows\n"                                  \
    "WHERE kind = ?1 AND family = ?2 AND " TIME "\nORDER BY timestamp, id;"
#define PV_IN_PART "timestamp >= ?3 AND timestamp < ?4"
#define PV_IN_LAST_PART "timestamp BETWEEN ?3 AND ?4"
constexpr const char* kKindPoints[2][2] = {
    {PV_KIND_POINTS("", PV_IN_PART), PV_KIND_POINTS("", PV_IN_LAST_PART)},
    {PV_KIND_POINTS(", target, packet_loss", PV_IN_PART), PV_KIND_POINTS(", target, packet_loss", PV_IN_LAST_PART)}};
// The folded hours of one kind and family (?1, ?2) that begin in [?3, ?4], part by part (see
// SampleHours.cpp).
constexpr const char* kFoldedHours =
    "SELECT start, samples, points FROM sample_hours WHERE kind = ?1 AND family = ?2 AND start BETWEEN ?3 AND ?4\n"
    "ORDER BY start, part;";
#define PV_KIND_COUNT(TIME) "SELECT count(*) FROM sample_rows WHERE kind = ?1 AND family = ?2 AND " TIME ";"
constexpr const char* kKindCount[2] = {PV_KIND_COUNT(PV_IN_PART), PV_KIND_COUNT(PV_IN_LAST_PART)};
#undef PV_KIND_COUNT
#undef PV_KIND_POINTS
#undef PV_IN_PART
#undef PV_IN_LAST_PART
constexpr const char* kSampleRowsOfRange =
    "SELECT s.timestamp, s.id, s.kind, s.latency_ms, s.success, s.packet_loss, r.interface_name, s.family, t.host,\n"
    "       s.unmeasured\n"
    "FROM sample_rows AS s\nLEFT JOIN sample_targets AS t ON t.id = s.target\n"
    "LEFT JOIN sample_routes AS r ON r.id = s.route\n" PV_IN_RANGE "s.timestamp BETWEEN ?3 AND ?4\n"
    "ORDER BY s.timestamp, s.id;";
#undef PV_IN_RANGE
constexpr const char* kWifiBetween =
    PV_WIFI_COLUMNS "FROM wifi_snapshots\nWHERE timestamp BETWEEN ? AND ?\nORDER BY timestamp ASC;";
constexpr const char* kIncidentsBetween =
    PV_INCIDENT_COLUMNS "FROM incidents\n"
                        "WHERE start_timestamp BETWEEN ? AND ?\n"
                        "   OR (end_timestamp IS NOT NULL AND end_timestamp BETWEEN ? AND ?)\n"
                        "   OR (end_timestamp IS NOT NULL AND start_timestamp <= ? AND end_timestamp >= ?)\n"
                        "   OR (end_timestamp IS NULL AND start_timestamp <= ?)\n"
                        "ORDER BY start_timestamp ASC;";
constexpr const char* kEventsBetween =
    "SELECT id, timestamp, kind, details\nFROM events\nWHERE timestamp BETWEEN ? AND ?\nORDER BY timestamp ASC;";
constexpr const char* kMarkersBetween =
    "SELECT id, timestamp, action, note\nFROM markers\nWHERE timestamp BETWEEN ? AND ?\nORDER BY timestamp ASC;";

#undef PV_SAMPLE_COLUMNS
#undef PV_WIFI_COLUMNS
#undef PV_INCIDENT_COLUMNS

QByteArray idText(const QUuid& id) { return id.toByteArray(QUuid::WithoutBraces).toUpper(); }

// A stored id that is not UUID text maps to a name-based UUID of that text, so the same row reads
// back with the same id every time, and a record written back under that id (an incident that is
// closed later) always lands on one and the same row instead of a new one per read.
const QUuid kFallbackIdNamespace(QStringLiteral("{8B0E5C52-2F4A-4C71-9D0B-6A1F3E27C4D8}"));

// The canonical 36-character form (either case), parsed without the general parser's allocations;
// false for anything else.
bool parseCanonicalUuid(QByteArrayView text, QUuid& out)
{
    static constexpr int kDigitAt[32] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 14, 15, 16, 17,
                                         19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    static constexpr auto kHex = [] {
        std::array<std::int8_t, 256> table{};
        table.fill(-1);
        for (int c = 0; c < 10; ++c)
            table['0' + c] = static_cast<std::int8_t>(c);
        for (int c = 0; c < 6; ++c) {
            table['A' + c] = static_cast<std::int8_t>(10 + c);
            table['a' + c] = static_cast<std::int8_t>(10 + c);
        }
        return table;
    }();
    std::array<std::uint8_t, 16> bytes{};
    int invalid = 0;
    for (int i = 0; i < 16; ++i) {
        const int high = kHex[static_cast<std::uint8_t>(text[kDigitAt[2 * i]])];
        const int low = kHex[static_cast<std::uint8_t>(text[kDigitAt[2 * i + 1]])];
        invalid |= high | low;
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if (invalid < 0)
        return false;
    out = QUuid(static_cast<uint>(bytes[0]) << 24 | static_cast<uint>(bytes[1]) << 16 | static_cast<uint>(bytes[2]) << 8 | bytes[3],
                static_cast<ushort>(bytes[4] << 8 | bytes[5]), static_cast<ushort>(bytes[6] << 8 | bytes[7]), bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return true;
}

QUuid readId(const Statement& row, int col)
{
    if (row.isBlob(col)) {
        const QByteArrayView blob = row.columnBlob(col);
        if (blob.size() == 16)
            return QUuid::fromRfc4122(blob);
    }
    const QByteArrayView bytes = row.columnBytes(col);
    QUuid parsed;
    if (parseCanonicalUuid(bytes, parsed))
        return parsed;
    if (bytes.size() == 36) {
        const QUuid id = QUuid::fromString(QLatin1StringView(bytes.data(), bytes.size()));
        if (!id.isNull() || bytes == QByteArrayView("00000000-0000-0000-0000-000000000000"))
            return id;
    }
    return QUuid::createUuidV5(kFallbackIdNamespace, bytes.toByteArray());
}

// A sample's id: its batch's id with the last seven bytes replaced by the row's key, unique per row,
// and the same sample reads back with the same id (see sampleIdOf).
QUuid idOfRow(QUuid batchID, std::int64_t key)
{
    for (int i = 7; i >= 1; --i, key >>= 8) // data4 holds the last eight bytes
        batchID.data4[i] = static_cast<uchar>(key & 0xff);
    return batchID;
}

// Stored probe kinds are compared as bytes: a long read must not make a string per row to do it.
std::optional<ProbeKind> probeKindFromBytes(QByteArrayView bytes)
{
    for (const auto& [kind, raw] : kProbeKindTable.entries)
        if (bytes == QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())))
            return kind;
    return std::nullopt;
}

// A row's stored kind (see storedKind) as read in its text: an unknown kind reads as a public host.
ProbeKind probeKindOfStored(QByteArrayView bytes)
{
    for (const ProbeKind kind : {ProbeKind::gateway, ProbeKind::publicIP, ProbeKind::dns, ProbeKind::http})
        if (bytes.size() == 1 && bytes[0] == '0' + storedKind(kind))
            return kind;
    return probeKindFromBytes(bytes).value_or(ProbeKind::publicIP);
}

// The stored family text; anything but "ipv6" is IPv4: NULL (see the schema), and every row
// written before families were.
AddressFamily familyFromBytes(QByteArrayView bytes)
{
    return bytes == QByteArrayView("ipv6") ? AddressFamily::ipv6 : AddressFamily::ipv4;
}

// Sample rows repeat a handful of targets and one route for thousands of rows: sharing the text
// already made for an earlier row saves the allocations of each row's strings on long reads.
class SharedTexts {
public:
    QString read(const Statement& row, int col)
    {
        const QByteArrayView bytes = row.columnBytes(col);
        if (valid_ && bytes == QByteArrayView(bytes_))
            return text_;
        bytes_ = bytes.toByteArray();
        text_ = QString::fromUtf8(bytes);
        valid_ = true;
        return text_;
    }

private:
    bool valid_ = false;
    QByteArray bytes_;
    QString text_;
};

class SharedTargets {
public:
    // The target of columns kind, label and host; an unknown kind reads as publicIP.
    const ProbeTarget& read(const Statement& row, int kindCol, int labelCol, int hostCol)
    {
        const QByteArrayView kind = row.columnBytes(kindCol);
        const QByteArrayView label = row.columnBytes(labelCol);
        const QByteArrayView host = row.columnBytes(hostCol);
        for (const Entry& e : entries_)
            if (kind == QByteArrayView(e.kind) && label == QByteArrayView(e.label) && host == QByteArrayView(e.host))
                return e.target;
        if (entries_.size() == kCapacity)
            entries_.erase(entries_.begin());
        entries_.push_back({kind.toByteArray(), label.toByteArray(), host.toByteArray(),
                            ProbeTarget(probeKindFromBytes(kind).value_or(ProbeKind::publicIP), QString::fromUtf8(label),
                                        QString::fromUtf8(host))});
        return entries_.back().target;
    }

private:
    static constexpr std::size_t kCapacity = 16;
    struct Entry {
        QByteArray kind, label, host;
        ProbeTarget target;
    };
    std::vector<Entry> entries_;
};

// Ends a row reader: only completion means every row was read.
void requireDone(const Statement& statement, int rc)
{
    if (rc != SQLITE_DONE)
        throw lastError(statement.db());
}

// Steps through every row, mapping each to a record; a read that breaks off throws and keeps nothing.
template <typename Map> auto readRows(Statement& row, Map map, std::size_t expectedRows = 0)
{
    std::vector<std::invoke_result_t<Map&, const Statement&>> out;
    out.reserve(expectedRows);
    int rc;
    while ((rc = row.step()) == SQLITE_ROW)
        out.push_back(map(row));
    requireDone(row, rc);
    return out;
}

// The rows of several statements, each in order of (time, key), stepped as one in that order (the
// newest first for a read of the newest rows): the reads of each kind's and family's range of the
// rows merged into the time order of all (see sampleRanges). A failure of any throws.
class MergedRows {
public:
    MergedRows(int timeColumn, int keyColumn, bool newestFirst)
        : timeColumn_(timeColumn), keyColumn_(keyColumn), newestFirst_(newestFirst)
    {
    }
    // A statement, bound, before the first step.
    void add(std::unique_ptr<Statement> statement) { heads_.push_back({std::move(statement), 0, 0}); }
    // To the next row of all; false when every statement is done.
    bool next()
    {
        if (!started_) {
            started_ = true;
            for (std::size_t i = heads_.size(); i-- > 0;)
                if (!step(heads_[i]))
                    heads_.erase(heads_.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (!step(heads_[current_])) {
            heads_.erase(heads_.begin() + static_cast<std::ptrdiff_t>(current_));
        }
        if (heads_.empty())
            return false;
        current_ = 0;
        for (std::size_t i = 1; i < heads_.size(); ++i) {
            const Head &a = heads_[i], &b = heads_[current_];
            const bool before = a.time != b.time ? a.time < b.time : a.key < b.key;
            if (before != newestFirst_)
                current_ = i;
        }
        return true;
    }
    const Statement& row() const { return *heads_[current_].statement; }

private:
    struct Head {
        std::unique_ptr<Statement> statement;
        double time;
        std::int64_t key;
    };
    bool step(Head& head) const
    {
        const int rc = head.statement->step();
        if (rc != SQLITE_ROW) {
            requireDone(*head.statement, rc);
            return false;
        }
        head.time = head.statement->columnDouble(timeColumn_);
        head.key = head.statement->columnInt64(keyColumn_);
        return true;
    }
    int timeColumn_, keyColumn_;
    bool newestFirst_;
    bool started_ = false;
    std::size_t current_ = 0;
    std::vector<Head> heads_;
};

// The statement `sql` once for every range (of one family, when one is given), bound to the range's
// kind and family (?1, ?2) and then to `more` (?3, ...), merged by time (column `timeColumn`) and key.
template <typename... More>
MergedRows rangeReads(sqlite3* db, StatementCache* cache, const char* sql, const std::vector<SampleRange>& ranges,
                      std::optional<AddressFamily> family, int timeColumn, int keyColumn, bool newestFirst,
                      const More&... more)
{
    MergedRows rows(timeColumn, keyColumn, newestFirst);
    for (const SampleRange& range : ranges) {
        if (family && (range.family == QByteArrayView("1")) != (*family == AddressFamily::ipv6))
            continue;
        auto statement = std::make_unique<Statement>(db, sql, cache);
        range.bindTo(*statement, 1);
        int position = 3;
        (statement->bind(position++, more), ...);
        rows.add(std::move(statement));
    }
    return rows;
}

NetworkSample sampleOf(const Statement& row, SharedTargets& targets, std::array<SharedTexts, 3>& routeTexts)
{
    NetworkSample s;
    s.batchID = readId(row, 1);
    s.id = row.isInteger(0) ? sampleIdOf(s.batchID, row.columnInt64(0)) : readId(row, 0);
    s.timestamp = row.columnDouble(2);
    s.target = targets.read(row, 3, 4, 5);
    s.route.timestamp = s.timestamp;
    s.route.interfaceName = routeTexts[0].read(row, 6);
    s.route.localAddress = routeTexts[1].read(row, 7);
    s.route.gatewayAddress = routeTexts[2].read(row, 8);
    s.latencyMilliseconds = row.columnOptDouble(9);
    s.success = row.columnInt64(10) == 1;
    s.timeoutCount = row.columnInt(11);
    s.packetLoss = row.columnOptDouble(12);
    s.errorDescription = row.columnOptText(13);
    s.family = familyFromBytes(row.columnBytes(14));
    s.measured = row.isNull(15);
    return s;
}

// Up to `limit` samples of the merged reads, in their order.
std::vector<NetworkSample> readSamples(MergedRows& rows, std::size_t limit = SIZE_MAX)
{
    SharedTargets targets;
    std::array<SharedTexts, 3> routeTexts;
    std::vector<NetworkSample> out;
    while (out.size() < limit && rows.next())
        out.push_back(sampleOf(rows.row(), targets, routeTexts));
    return out;
}

// One part of a period's samples, in the order of the merged ranges (see MergedRows). First each
// range's rows are read whole, one range after the other (one statement walking one stretch of the
// rows at a time, rather than all of them taking turns), into compact rows; a batch's id and a
// target's or a route's texts are looked up once per key, not joined at every row. Then the samples
// are made into their place in the period's result, the ranges' rows merged by time and key, the
// earlier range first at a tie, as MergedRows does.
class PeriodPartReader {
public:
    // Reads the rows; they are then all held, and the connection is no longer used.
    void read(sqlite3* db, StatementCache* cache, const char* sql, const std::vector<SampleRange>& ranges,
              std::optional<AddressFamily> family, Timestamp from, Timestamp to)
    {
        db_ = db;
        cache_ = cache;
        {
            Statement statement(db_, sql, cache_);
            for (const SampleRange& range : ranges) {
                if (family && (range.family == QByteArrayView("1")) != (*family == AddressFamily::ipv6))
                    continue;
                statement.reset();
                range.bindTo(statement, 1);
                statement.bind(3, from);
                statement.bind(4, to);
                stretches_.push_back(readRange(statement, range));
            }
        }
        for (const Range& range : stretches_)
            size_ += range.rows.size();
        batches_.emplace(db_, cache_, stretches_, size_);
        targetTexts_.reset();
        routeTexts_.reset();
    }
    std::size_t size() const { return size_; }
    // Makes the part's samples into out[0, size()).
    void fill(NetworkSample* out)
    {
        std::vector<std::size_t> at(stretches_.size(), 0);
        for (std::size_t made = 0; made < size_; ++made) {
            std::size_t next = stretches_.size();
            for (std::size_t i = 0; i < stretches_.size(); ++i) {
                if (at[i] == stretches_[i].rows.size())
                    continue;
                if (next == stretches_.size()) {
                    next = i;
                    continue;
                }
                const Row &a = stretches_[i].rows[at[i]], &b = stretches_[next].rows[at[next]];
                if (a.time != b.time ? a.time < b.time : a.key < b.key)
                    next = i;
            }
            const Range& range = stretches_[next];
            sampleOf(range.rows[at[next]++], range, *batches_, out[made]);
        }
    }

private:
    static constexpr std::int64_t kNoKey = std::numeric_limits<std::int64_t>::min();
    struct Row {
        Timestamp time;
        std::int64_t key;
        std::int64_t batch;
        double latency;
        double loss;
        std::uint32_t target; // into targets_
        std::uint32_t route;  // into routes_
        std::uint32_t error;  // 1 + its place in errors_, 0 for none
        std::uint32_t textId; // 1 + its place in textIds_ for an id that is no integer, else 0
        int timeouts;
        bool hasLatency, hasLoss, success, measured;
    };
    struct Range {
        std::vector<Row> rows;
        AddressFamily family;
    };
    using Keys = std::unordered_map<std::int64_t, std::uint32_t>;

    // The batches' ids: read along their keys in one walk when the part's rows refer to a run of
    // batches (as rows written in time order do), else one by one.
    class BatchIds {
    public:
        BatchIds(sqlite3* db, StatementCache* cache, const std::vector<Range>& ranges, std::size_t rows)
        {
            std::int64_t low = std::numeric_limits<std::int64_t>::max(), high = kNoKey;
            for (const Range& range : ranges)
                for (const Row& row : range.rows)
                    if (row.batch != kNoKey) {
                        low = std::min(low, row.batch);
                        high = std::max(high, row.batch);
                    }
            if (high == kNoKey)
                return;
            if (static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) <= 4 * rows + 64) {
                first_ = low;
                run_.assign(static_cast<std::size_t>(high - low) + 1, missing());
                Statement walk(db, kBatchIdsBetween, cache);
                walk.bind(1, low);
                walk.bind(2, high);
                int rc;
                while ((rc = walk.step()) == SQLITE_ROW)
                    run_[static_cast<std::size_t>(walk.columnInt64(0) - low)] = readId(walk, 1);
                requireDone(walk, rc);
                return;
            }
            Statement seek(db, kBatchIdOf, cache);
            for (const Range& range : ranges)
                for (const Row& row : range.rows) {
                    if (row.batch == kNoKey || scattered_.contains(row.batch))
                        continue;
                    seek.reset();
                    seek.bind(1, row.batch);
                    const int rc = seek.step();
                    if (rc != SQLITE_ROW)
                        requireDone(seek, rc);
                    scattered_.emplace(row.batch, rc == SQLITE_ROW ? readId(seek, 0) : missing());
                }
        }
        const QUuid& of(std::int64_t key) const
        {
            if (key != kNoKey && !run_.empty())
                return run_[static_cast<std::size_t>(key - first_)];
            const auto found = scattered_.find(key);
            return found != scattered_.end() ? found->second : missing();
        }

    private:
        // What a row whose batch is not there reads as (see readId).
        static const QUuid& missing()
        {
            static const QUuid id = QUuid::createUuidV5(kFallbackIdNamespace, QByteArray());
            return id;
        }
        std::int64_t first_ = 0;
        std::vector<QUuid> run_;
        std::unordered_map<std::int64_t, QUuid> scattered_;
    };

    static std::int64_t keyOf(const Statement& row, int col) { return row.isInteger(col) ? row.columnInt64(col) : kNoKey; }

    Range readRange(Statement& statement, const SampleRange& stored)
    {
        Range range;
        range.family = familyFromBytes(stored.family == QByteArrayView("1") ? QByteArrayView("ipv6") : stored.family);
        const ProbeKind kind = probeKindOfStored(stored.kind);
        Keys targets; // of this range's kind
        std::int64_t lastTarget = kNoKey, lastRoute = kNoKey;
        std::uint32_t lastTargetAt = 0, lastRouteAt = 0;
        int rc;
        while ((rc = statement.step()) == SQLITE_ROW) {
            Row& row = range.rows.emplace_back();
            row.time = statement.columnDouble(0);
            row.key = statement.columnInt64(1);
            row.textId = 0;
            if (!statement.isInteger(1)) {
                textIds_.push_back(readId(statement, 1));
                row.textId = static_cast<std::uint32_t>(textIds_.size());
            }
            row.hasLatency = !statement.isNull(2);
            row.latency = statement.columnDouble(2);
            row.success = statement.columnInt64(3) == 1;
            row.measured = statement.isNull(4);
            const std::int64_t target = keyOf(statement, 5);
            if (target != lastTarget || range.rows.size() == 1) {
                lastTarget = target;
                lastTargetAt = lookUp(targets, target, [&] { return targetOf(kind, target); });
            }
            row.target = lastTargetAt;
            row.hasLoss = !statement.isNull(6);
            row.loss = statement.columnDouble(6);
            row.batch = keyOf(statement, 7);
            const std::int64_t route = keyOf(statement, 8);
            if (route != lastRoute || range.rows.size() == 1) {
                lastRoute = route;
                lastRouteAt = lookUp(routeKeys_, route, [&] { return routeOf(route); });
            }
            row.route = lastRouteAt;
            row.timeouts = statement.columnInt(9);
            row.error = 0;
            if (!statement.isNull(10)) {
                errors_.push_back(statement.columnText(10));
                row.error = static_cast<std::uint32_t>(errors_.size());
            }
        }
        requireDone(statement, rc);
        return range;
    }

    template <typename Make> static std::uint32_t lookUp(Keys& known, std::int64_t key, Make make)
    {
        const auto found = known.find(key);
        if (found != known.end())
            return found->second;
        const std::uint32_t at = make();
        known.emplace(key, at);
        return at;
    }

    // The row of a target's or a route's texts by its key, its statement made at the first use; found
    // is false when there is no such row.
    const Statement& textsOf(std::unique_ptr<Statement>& statement, const char* sql, std::int64_t key, bool& found)
    {
        if (!statement)
            statement = std::make_unique<Statement>(db_, sql, cache_);
        Statement& texts = *statement;
        texts.reset();
        texts.bind(1, key);
        const int rc = texts.step();
        if (rc != SQLITE_ROW)
            requireDone(texts, rc);
        found = rc == SQLITE_ROW && key != kNoKey;
        return texts;
    }

    // A key that is not there reads as the texts of a NULL row (see SharedTargets).
    std::uint32_t targetOf(ProbeKind kind, std::int64_t key)
    {
        bool found = false;
        const Statement& texts = textsOf(targetTexts_, kTargetTexts, key, found);
        targets_.emplace_back(kind, QString::fromUtf8(found ? texts.columnBytes(0) : QByteArrayView()),
                              QString::fromUtf8(found ? texts.columnBytes(1) : QByteArrayView()));
        return static_cast<std::uint32_t>(targets_.size() - 1);
    }
    std::uint32_t routeOf(std::int64_t key)
    {
        bool found = false;
        const Statement& texts = textsOf(routeTexts_, kRouteTexts, key, found);
        auto& route = routes_.emplace_back();
        for (int i = 0; i < 3; ++i)
            route[static_cast<std::size_t>(i)] = QString::fromUtf8(found ? texts.columnBytes(i) : QByteArrayView());
        return static_cast<std::uint32_t>(routes_.size() - 1);
    }

    void sampleOf(const Row& row, const Range& range, const BatchIds& batches, NetworkSample& s)
    {
        s.batchID = batches.of(row.batch);
        s.id = row.textId ? textIds_[row.textId - 1] : idOfRow(s.batchID, row.key);
        s.timestamp = row.time;
        s.target = targets_[row.target];
        s.route.timestamp = row.time;
        const std::array<QString, 3>& route = routes_[row.route];
        s.route.interfaceName = route[0];
        s.route.localAddress = route[1];
        s.route.gatewayAddress = route[2];
        if (row.hasLatency)
            s.latencyMilliseconds = row.latency;
        s.success = row.success;
        s.timeoutCount = row.timeouts;
        if (row.hasLoss)
            s.packetLoss = row.loss;
        if (row.error)
            s.errorDescription = std::move(errors_[row.error - 1]);
        s.family = range.family;
        s.measured = row.measured;
    }

    sqlite3* db_ = nullptr;
    StatementCache* cache_ = nullptr;
    std::vector<Range> stretches_;
    std::size_t size_ = 0;
    std::optional<BatchIds> batches_;
    std::vector<ProbeTarget> targets_;
    std::vector<std::array<QString, 3>> routes_;
    Keys routeKeys_;
    std::vector<QString> errors_;
    std::vector<QUuid> textIds_;
    std::unique_ptr<Statement> targetTexts_, routeTexts_;
};

WifiSnapshot wifiSnapshotOf(const Statement& row)
{
    WifiSnapshot w;
    w.id = readId(row, 0);
    w.timestamp = row.columnDouble(1);
    w.interfaceName = row.columnText(2);
    w.localAddress = row.columnText(3);
    w.gatewayAddress = row.columnText(4);
    w.ssid = row.columnOptText(5);
    w.bssid = row.columnOptText(6);
    w.channel = row.columnOptInt(7);
    w.band = row.columnOptText(8);
    w.rssi = row.columnOptInt(9);
    w.noise = row.columnOptInt(10);
    w.txRateMbps = row.columnOptDouble(11);
    w.phyMode = row.columnOptText(12);
    w.interfaceUp = row.columnInt64(13) == 1;
    return w;
}

std::vector<WifiSnapshot> readWifiSnapshots(Statement& statement) { return readRows(statement, wifiSnapshotOf); }

IncidentSeverity severityFromStored(const QString& text)
{
    if (text == QLatin1String("info"))
        return IncidentSeverity::info;
    if (text == QLatin1String("critical"))
        return IncidentSeverity::critical;
    return IncidentSeverity::warning;
}

std::vector<Incident> readIncidents(Statement& statement)
{
    return readRows(statement, [](const Statement& row) {
        Incident i;
        i.id = readId(row, 0);
        i.startTimestamp = row.columnDouble(1);
        i.endTimestamp = row.columnOptDouble(2);
        i.classification = parseIncidentClassification(row.columnText(3)).value_or(IncidentClassification::unknown);
        i.severity = severityFromStored(row.columnText(4));
        i.confidence = row.columnDouble(5);
        i.evidenceSummary = row.columnText(6);
        i.outage = row.columnInt(7) != 0;
        i.finding = IncidentFinding::parse(row.columnText(8), row.columnText(9), row.columnText(10), row.columnText(11));
        return i;
    });
}

std::vector<DiagnosticEvent> readEvents(Statement& statement)
{
    return readRows(statement, [](const Statement& row) {
        DiagnosticEvent e;
        e.id = readId(row, 0);
        e.timestamp = row.columnDouble(1);
        e.kind = parseDiagnosticEventKind(row.columnText(2)).value_or(DiagnosticEventKind::pathChanged);
        e.details = row.columnText(3);
        return e;
    });
}

std::vector<ManualMarker> readMarkers(Statement& statement)
{
    return readRows(statement, [](const Statement& row) {
        return ManualMarker{readId(row, 0), row.columnDouble(1), row.columnText(2), row.columnText(3)};
    });
}

template <typename Reader> auto readLimited(sqlite3* db, StatementCache* cache, const char* sql, int limit, Reader reader)
{
    Statement statement(db, sql, cache);
    statement.bindAll(limit);
    return reader(statement);
}

template <typename Reader>
auto readBetween(sqlite3* db, StatementCache* cache, const char* sql, Timestamp from, Timestamp to, Reader reader)
{
    Statement statement(db, sql, cache);
    statement.bindAll(from, to);
    return reader(statement);
}

// The one time a query answers: none for no row or a NULL.
std::optional<Timestamp> singleTime(sqlite3* db, Statement& statement)
{
    const int rc = statement.step();
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        throw lastError(db);
    return statement.columnOptDouble(0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writers

std::vector<const char*> sampleReadStatements()
{
    return {kFirstRange, kNextFamily, kNextKind, kOldestInRange, kNewestInRange, kKindHoldsFamily,
            kRecentSamples, kSamplesOfRange[0], kSamplesOfRange[1], kKindPoints[0][0], kKindPoints[0][1],
            kKindPoints[1][0], kKindPoints[1][1], kKindCount[0], kKindCount[1], kFoldedHours, kSampleRowsOfRange,
            kFindSameSample, kDeleteReplaced, kBatchIdsBetween, kBatchIdOf, kTargetTexts, kRouteTexts};
}

std::vector<const char*> wifiReadStatements() { return {kWifiBetween, kRecentWifi, kEarliestWifi}; }

void SampleRange::bindTo(Statement& statement, int position, bool withFamily) const
{
    for (const QByteArray* value : {&kind, &family}) {
        if (value == &family && !withFamily)
            return;
        bool integer = false;
        const int number = value->toInt(&integer);
        if (integer && QByteArray::number(number) == *value)
            statement.bind(position++, number);
        else
            statement.bind(position++, *value);
    }
}

std::vector<SampleRange> sampleRanges(sqlite3* db)
{
    std::vector<SampleRange> ranges;
    for (;;) {
        bool found = false;
        for (const char* sql : ranges.empty() ? std::vector<const char*>{kFirstRange}
                                              : std::vector<const char*>{kNextFamily, kNextKind}) {
            Statement next(db, sql);
            if (!ranges.empty())
                ranges.back().bindTo(next, 1, sql == kNextFamily);
            const int rc = next.step();
            if (rc == SQLITE_ROW) {
                ranges.push_back({next.columnBytes(0).toByteArray(), next.columnBytes(1).toByteArray()});
                found = true;
                break;
            }
            requireDone(next, rc);
        }
        if (!found)
            return ranges;
    }
}

std::optional<Timestamp> sampleTimeBound(sqlite3* db, const std::vector<SampleRange>& ranges, bool newest,
                                         Timestamp from, Timestamp to)
{
    std::optional<Timestamp> bound;
    for (const SampleRange& range : ranges) {
        Statement statement(db, newest ? kNewestInRange : kOldestInRange);
        range.bindTo(statement, 1);
        statement.bind(3, from);
        statement.bind(4, to);
        if (const std::optional<Timestamp> t = singleTime(db, statement))
            bound = !bound ? *t : newest ? std::max(*bound, *t) : std::min(*bound, *t);
    }
    return bound;
}

QUuid sampleIdOf(const QUuid& batchID, std::int64_t key) { return idOfRow(batchID, key); }

void registerBatchIdConversion(sqlite3* db)
{
    const auto convert = [](sqlite3_context* context, int, sqlite3_value** args) {
        QUuid id;
        if (sqlite3_value_type(args[0]) == SQLITE_TEXT) {
            const QByteArrayView text(reinterpret_cast<const char*>(sqlite3_value_text(args[0])),
                                      sqlite3_value_bytes(args[0]));
            if (parseCanonicalUuid(text, id)) {
                const QByteArray bytes = id.toRfc4122();
                sqlite3_result_blob(context, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
                return;
            }
        }
        sqlite3_result_value(context, args[0]);
    };
    if (sqlite3_create_function_v2(db, "pv_batch_id_blob", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, convert,
                                   nullptr, nullptr, nullptr) != SQLITE_OK)
        throw lastError(db);
}

void bindSample(Statement& statement, const NetworkSample& s)
{
    statement.bindAll(Statement::Blob{s.batchID.toRfc4122()}, s.timestamp, rawValue(s.target.kind), s.target.label,
                      s.target.host, s.route.interfaceName, s.route.localAddress, s.route.gatewayAddress,
                      s.latencyMilliseconds, s.success, s.timeoutCount, s.packetLoss, s.errorDescription,
                      s.family == AddressFamily::ipv6 ? std::optional<QString>(rawValue(s.family)) : std::nullopt,
                      s.measured ? std::nullopt : std::optional<int>(1));
}

// The commit of a measurement taken at `at`, outermost or not. Every commit is atomic and survives
// the program's own crash. Flushing the log to the disk at every batch's commit woke the store's
// thread three to four times a batch for the disk alone, the costliest part of it while hidden (and
// it keeps a laptop's disk from idling). So a measurement's commit flushes only when the last flushed
// one is a minute or more older (or newer: the clock went back), and otherwise leaves the flush to
// the next one that does, to any other record's commit (an incident, an event, a marker: each is
// flushed at once, and with it everything written before) and to the system's write-back. A power
// cut or a crash of the system can so take at most the last minute of measurements with it; the
// file stays whole either way.
class StoreDatabase::MeasurementCommit {
public:
    static constexpr double flushInterval = 60;

    MeasurementCommit(StoreDatabase& store, Timestamp at)
        : store_(store), at_(at), outermost_(sqlite3_get_autocommit(store.db_) != 0)
    {
        const auto& flushed = store.measurementFlushedAt_;
        deferred_ = outermost_ && flushed && at >= *flushed && at - *flushed < flushInterval;
        if (deferred_)
            setFlushAtCommit(false);
    }
    ~MeasurementCommit()
    {
        if (deferred_)
            setFlushAtCommit(true);
    }
    MeasurementCommit(const MeasurementCommit&) = delete;
    MeasurementCommit& operator=(const MeasurementCommit&) = delete;

    // After the commit succeeded.
    void committed()
    {
        if (outermost_ && !deferred_)
            store_.measurementFlushedAt_ = at_;
    }

private:
    void setFlushAtCommit(bool flush)
    {
        // Outside a transaction, so it applies to the next commit; it cannot fail on an open file.
        sqlite3_exec(store_.db_, flush ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                     nullptr);
    }

    StoreDatabase& store_;
    Timestamp at_;
    bool outermost_;
    bool deferred_ = false;
};

void StoreDatabase::insertSamples(const ProbeBatch& batch)
{
    // A batch is written whole or not at all, with one commit and one prepared
    // statement: a commit per sample made the store's thread the program's busiest while hidden. A
    // batch that fails stays with the caller, who writes it again; each sample replaces itself by id.
    // A savepoint, so that a writer already inside a transaction of its own may call this too.
    if (batch.samples.empty())
        return;
    // Keys looked up now are kept only when this batch's commit is the outermost one: a rollback of a
    // caller's own transaction could otherwise take a kept key's row away.
    const bool keep = sqlite3_get_autocommit(db_) != 0;
    MeasurementCommit commit(*this, batch.timestamp);
    Statement(db_, kBeginBatch, &cache_).run();
    try {
        // A sample written again replaces its row: the one of its batch, time, target and family,
        // found along the rows' time order.
        Statement replaced(db_, kFindSameSample, &cache_);
        // The rows take the next keys.
        std::int64_t lastKey = 0;
        {
            Statement last(db_, kLastSampleKey, &cache_);
            if (last.step() != SQLITE_ROW)
                throw lastError(db_);
            lastKey = last.columnInt64(0);
        }
        std::int64_t batchKey = 0;
        for (const NetworkSample& s : batch.samples) {
            replaced.reset();
            replaced.bindAll(s.timestamp, Statement::Blob{s.batchID.toRfc4122()}, storedKind(s.target.kind),
                             s.target.label, s.target.host);
            replaced.bind(6, s.family == AddressFamily::ipv6 ? kStoredIpv6 : kStoredIpv4);
            replaced.bind(7, rawValue(s.target.kind));
            // Keys bound as doubles: exact below 2^53.
            std::vector<std::pair<double, double>> found; // key, batch
            int rc;
            while ((rc = replaced.step()) == SQLITE_ROW)
                found.emplace_back(static_cast<double>(replaced.columnInt64(0)), static_cast<double>(replaced.columnInt64(1)));
            requireDone(replaced, rc);
            for (const auto& [key, batch] : found) {
                Statement gone(db_, kDeleteReplaced, &cache_);
                gone.bindAll(storedKind(s.target.kind), s.family == AddressFamily::ipv6 ? kStoredIpv6 : kStoredIpv4,
                             s.timestamp, key);
                gone.run();
                for (const char* sql : kReleaseReplaced) {
                    Statement release(db_, sql, &cache_);
                    release.bindAll(batch);
                    release.run();
                }
            }
            const Statement::Blob batchID{s.batchID.toRfc4122()};
            {
                Statement counted(db_, kCountOnNewestBatch, &cache_);
                counted.bindAll(batchID);
                counted.run();
            }
            if (sqlite3_changes(db_) == 0) {
                Statement added(db_, kAddBatch, &cache_);
                added.bindAll(batchID);
                added.run();
                batchKey = sqlite3_last_insert_rowid(db_);
            } else {
                Statement newest(db_, kNewestBatch, &cache_);
                if (newest.step() != SQLITE_ROW)
                    throw lastError(db_);
                batchKey = newest.columnInt64(0);
            }
            const std::int64_t target =
                textsKey(kAddTarget, kFindTarget, rawValue(s.target.kind), s.target.label, s.target.host, keep);
            const std::int64_t route = textsKey(kAddRoute, kFindRoute, s.route.interfaceName, s.route.localAddress,
                                                s.route.gatewayAddress, keep);
            Statement row(db_, kInsertSampleRow, &cache_);
            // Keys bound as doubles: exact below 2^53.
            row.bindAll(storedKind(s.target.kind), s.family == AddressFamily::ipv6 ? kStoredIpv6 : kStoredIpv4,
                        s.timestamp, static_cast<double>(++lastKey), static_cast<double>(batchKey),
                        static_cast<double>(target), static_cast<double>(route), s.latencyMilliseconds, s.success,
                        s.timeoutCount, s.packetLoss, s.errorDescription,
                        s.measured ? std::nullopt : std::optional<int>(1));
            row.run();
        }
        Statement setLast(db_, kSetLastSampleKey, &cache_);
        setLast.bindAll(static_cast<double>(lastKey));
        setLast.run();
        Statement(db_, kEndBatch, &cache_).run();
        commit.committed();
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK TO insert_samples; RELEASE insert_samples;", nullptr, nullptr, nullptr);
        keptKeys_.clear();
        throw;
    }
}

std::int64_t StoreDatabase::textsKey(const char* insert, const char* find, const QString& a, const QString& b,
                                     const QString& c, bool keep)
{
    for (const KeptKey& kept : keptKeys_)
        if (kept.table == find && kept.a == a && kept.b == b && kept.c == c)
            return kept.key;
    Statement added(db_, insert, &cache_);
    added.bindAll(a, b, c);
    added.run();
    Statement found(db_, find, &cache_);
    found.bindAll(a, b, c);
    if (found.step() != SQLITE_ROW)
        throw lastError(db_);
    const std::int64_t key = found.columnInt64(0);
    if (keep && keptKeys_.size() < 64)
        keptKeys_.push_back({find, a, b, c, key});
    return key;
}

void StoreDatabase::insertWifiSnapshot(const WifiSnapshot& w)
{
    MeasurementCommit commit(*this, w.timestamp);
    Statement statement(db_, kInsertWifi, &cache_);
    statement.bindAll(Statement::Blob{w.id.toRfc4122()}, w.timestamp, w.interfaceName, w.localAddress, w.gatewayAddress, w.ssid, w.bssid,
                      w.channel, w.band, w.rssi, w.noise, w.txRateMbps, w.phyMode, w.interfaceUp);
    statement.run();
    commit.committed();
}

void StoreDatabase::insertEvent(const DiagnosticEvent& e)
{
    Statement statement(db_, kInsertEvent, &cache_);
    statement.bindAll(idText(e.id), e.timestamp, rawValue(e.kind), e.details);
    statement.run();
}

void StoreDatabase::insertMarker(const ManualMarker& m)
{
    Statement statement(db_, kInsertMarker);
    statement.bindAll(idText(m.id), m.timestamp, m.action, m.note);
    statement.run();
}

void StoreDatabase::upsertIncident(const Incident& i)
{
    if (i.endTimestamp && *i.endTimestamp <= i.startTimestamp) {
        // An incident that ends where it began had no length: it is no incident, and the row it
        // may have been saved under while open goes.
        Statement statement(db_, kDeleteIncident);
        statement.bindAll(idText(i.id));
        statement.run();
        return;
    }
    Statement statement(db_, kUpsertIncident);
    statement.bindAll(idText(i.id), i.startTimestamp, i.endTimestamp, rawValue(i.classification), rawValue(i.severity),
                      i.confidence, i.evidenceSummary, i.outage ? 1 : 0, rawValue(i.finding.place),
                      rawValue(i.finding.link), rawValue(i.finding.answer), rawValue(i.finding.family));
    statement.run();
}

void StoreDatabase::insertLoadTest(const LoadTestResult& r)
{
    const StoredLoadTest t = StoredLoadTest::of(r);
    Statement statement(db_, kInsertLoadTest);
    statement.bindAll(idText(newRecordId()), t.startedAt, t.downloadMbps, t.uploadMbps, t.idleP50, t.loadedDownP95,
                      t.loadedUpP95, t.latencyIncreaseMilliseconds, rawValue(t.grade));
    statement.run();
}

void StoreDatabase::saveBaseline(const QualityBaseline& baseline)
{
    const QByteArray payload = baseline.encode();
    QStringDecoder utf8(QStringDecoder::Utf8);
    [[maybe_unused]] const QString decoded = utf8(payload);
    if (utf8.hasError())
        throw StoreError(StoreError::baselineNotUtf8, QStringLiteral("Failed to encode the quality baseline payload."));
    Statement statement(db_, kSaveBaseline);
    statement.bindAll(baseline.savedAt, payload);
    statement.run();
}

void StoreDatabase::deleteBaseline() { exec("DELETE FROM quality_baseline WHERE id = 1;"); }

// ---------------------------------------------------------------------------------------------
// Single-value reads: a row is the answer, completion means none, anything else is an error
// (a busy or damaged database must never read as "nothing stored").

std::optional<QualityBaseline> StoreDatabase::loadBaseline()
{
    QByteArray payload;
    {
        Statement statement(db_, kLoadBaseline);
        const int rc = statement.step();
        if (rc == SQLITE_DONE)
            return std::nullopt;
        if (rc != SQLITE_ROW)
            throw lastError(db_);
        payload = statement.columnBytes(0).toByteArray();
    }
    return QualityBaseline::decode(payload);
}

std::optional<StoredLoadTest> StoreDatabase::latestLoadTest()
{
    Statement statement(db_, kLatestLoadTest);
    const int rc = statement.step();
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        throw lastError(db_);
    StoredLoadTest t;
    t.startedAt = statement.columnDouble(0);
    t.downloadMbps = statement.columnDouble(1);
    t.uploadMbps = statement.columnDouble(2);
    t.idleP50 = statement.columnOptDouble(3);
    t.loadedDownP95 = statement.columnOptDouble(4);
    t.loadedUpP95 = statement.columnOptDouble(5);
    t.latencyIncreaseMilliseconds = statement.columnOptDouble(6);
    t.grade = parseBufferbloatGrade(QString::fromUtf8(statement.columnBytes(7).toByteArray()))
                  .value_or(BufferbloatGrade::excellent);
    return t;
}

std::optional<Timestamp> StoreDatabase::lastSessionBoundary()
{
    Statement statement(db_, kLastSessionBoundary, &cache_);
    statement.bindAll(rawValue(DiagnosticEventKind::wifiNodeChanged), rawValue(DiagnosticEventKind::qualitySessionReset));
    return singleTime(db_, statement);
}

std::optional<Timestamp> StoreDatabase::earliestTimestamp()
{
    std::optional<Timestamp> earliest = sampleTimeBound(db_, sampleRanges(db_), false);
    Statement statement(db_, kEarliestWifi, &cache_);
    if (const std::optional<Timestamp> wifi = singleTime(db_, statement))
        earliest = std::min(earliest.value_or(*wifi), *wifi);
    return earliest;
}

std::optional<Timestamp> StoreDatabase::earliestMeasurement()
{
    std::optional<Timestamp> earliest = sampleTimeBound(db_, sampleRanges(db_), false);
    Statement statement(db_, kEarliestRollup, &cache_);
    if (const std::optional<Timestamp> rollup = singleTime(db_, statement))
        earliest = std::min(earliest.value_or(*rollup), *rollup);
    return earliest;
}

std::optional<Timestamp> StoreDatabase::rawSamplesRolledUpTo()
{
    const std::optional<Timestamp> oldestRaw = sampleTimeBound(db_, sampleRanges(db_), false);
    std::optional<Timestamp> rolledUpTo;
    // One seek per width along the roll-ups' (bucket_seconds, bucket_start) index.
    for (const double width : {RetentionPolicy::minuteBucket, RetentionPolicy::hourBucket}) {
        Statement newest(db_, "SELECT MAX(bucket_start) FROM sample_rollups WHERE bucket_seconds = ? AND bucket_start < ?;");
        newest.bindAll(width, oldestRaw.value_or(1e300));
        if (const std::optional<Timestamp> start = singleTime(db_, newest))
            rolledUpTo = std::max(rolledUpTo.value_or(*start + width), *start + width);
    }
    if (rolledUpTo && oldestRaw)
        rolledUpTo = std::min(*rolledUpTo, *oldestRaw);
    return rolledUpTo;
}

AddressFamily StoreDatabase::analysedFamily(Timestamp from, Timestamp to, double bucketSeconds)
{
    const auto holds = [&](AddressFamily family) {
        const bool ipv6 = family == AddressFamily::ipv6;
        for (const ProbeKind kind : {ProbeKind::gateway, ProbeKind::publicIP, ProbeKind::dns, ProbeKind::http}) {
            Statement statement(db_, kKindHoldsFamily, &cache_);
            statement.bindAll(storedKind(kind), ipv6 ? kStoredIpv6 : kStoredIpv4, from, to);
            if (statement.step() != SQLITE_ROW)
                throw lastError(db_);
            if (statement.columnInt(0) != 0)
                return true;
        }
        Statement statement(db_, kRollupsHoldFamily, &cache_);
        statement.bindAll(bucketSeconds, from, to, rawValue(family));
        if (statement.step() != SQLITE_ROW)
            throw lastError(db_);
        return statement.columnInt(0) != 0;
    };
    const bool ipv4 = holds(AddressFamily::ipv4);
    return pv::analysedFamily(ipv4, !ipv4 && holds(AddressFamily::ipv6));
}

std::vector<SampleRollup> StoreDatabase::rollups(double bucketSeconds, Timestamp from, Timestamp to)
{
    Statement statement(db_, kRollups, &cache_);
    statement.bindAll(bucketSeconds, from, to);
    std::vector<SampleRollup> out;
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        const auto kind = probeKindFromBytes(statement.columnBytes(2));
        if (!kind)
            continue;
        SampleRollup r;
        r.bucketStart = statement.columnDouble(0);
        r.bucketSeconds = statement.columnDouble(1);
        r.targetKind = *kind;
        r.sampleCount = static_cast<int>(statement.columnInt64(3));
        r.successCount = static_cast<int>(statement.columnInt64(4));
        r.p50Milliseconds = statement.columnOptDouble(5);
        r.p95Milliseconds = statement.columnOptDouble(6);
        r.maxMilliseconds = statement.columnOptDouble(7);
        r.lossRatio = statement.columnOptDouble(8);
        r.firstSampleTimestamp = statement.columnOptDouble(9);
        r.lastSampleTimestamp = statement.columnOptDouble(10);
        r.family = familyFromBytes(statement.columnBytes(11));
        r.unmeasuredCount = static_cast<int>(statement.columnInt64(12));
        r.host = statement.columnText(13);
        out.push_back(r);
    }
    requireDone(statement, rc);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Period and recent reads

std::vector<NetworkSample> StoreDatabase::recentSamples(int limit)
{
    MergedRows rows = rangeReads(db_, &cache_, kRecentSamples, sampleRanges(db_), std::nullopt, 2, 0, true, limit);
    return readSamples(rows, static_cast<std::size_t>(std::max(limit, 0)));
}
std::vector<WifiSnapshot> StoreDatabase::recentWifiSnapshots(int limit) { return readLimited(db_, &cache_, kRecentWifi, limit, readWifiSnapshots); }
std::vector<Incident> StoreDatabase::recentIncidents(int limit) { return readLimited(db_, &cache_, kRecentIncidents, limit, readIncidents); }
std::vector<DiagnosticEvent> StoreDatabase::recentEvents(int limit) { return readLimited(db_, &cache_, kRecentEvents, limit, readEvents); }
std::vector<ManualMarker> StoreDatabase::recentMarkers(int limit) { return readLimited(db_, &cache_, kRecentMarkers, limit, readMarkers); }

// A day is some 80 000 rows: its parts are read at once (see forEachSamplePart) and joined in order.
std::vector<NetworkSample> StoreDatabase::samples(Timestamp from, Timestamp to, std::optional<AddressFamily> family)
{
    std::vector<PeriodPartReader> parts(SQLiteStore::periodReadParts());
    const std::vector<SampleRange> ranges = sampleRanges(db_);
    forEachSamplePart(from, to, parts.size(), [&](std::size_t i, sqlite3* db, bool last, Timestamp a, Timestamp b) {
        parts[i].read(db, db == db_ ? &cache_ : nullptr, kSamplesOfRange[last ? 1 : 0], ranges, family, a, b);
    });
    // The samples are made at once too, each part's into its own stretch of the result: moving them
    // into one after another would be as much work again, on one thread.
    std::vector<std::size_t> offsets{0};
    for (const PeriodPartReader& part : parts)
        offsets.push_back(offsets.back() + part.size());
    std::vector<NetworkSample> out(offsets.back());
    std::vector<std::exception_ptr> failures(parts.size());
    const auto fill = [&](std::size_t i) {
        try {
            parts[i].fill(out.data() + offsets[i]);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (parts[i].size() > 0)
            threads.emplace_back(fill, i);
    fill(0);
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return out;
}
namespace {

// The public hosts' addresses by their targets' keys: the few targets are read once, not joined on
// every row. Their keys are small integers counted from 1: a host is looked up by position.
std::vector<QByteArray> targetHosts(sqlite3* db)
{
    std::vector<QByteArray> hosts;
    Statement targets(db, "SELECT id, host FROM sample_targets WHERE id BETWEEN 0 AND 65535;");
    int rc;
    while ((rc = targets.step()) == SQLITE_ROW) {
        const auto id = static_cast<std::size_t>(targets.columnInt64(0));
        hosts.resize(std::max(hosts.size(), id + 1));
        hosts[id] = targets.columnBytes(1).toByteArray();
    }
    requireDone(targets, rc);
    return hosts;
}

// Steps the points of one kind and family in one stretch of a part into its visitor; how many there
// were. A public host's points name their host from `hosts`.
std::int64_t visitKindInPart(sqlite3* db, bool last, ProbeKind kind, AddressFamily family, Timestamp from, Timestamp to,
                             const std::function<void(const SamplePoint&)>& visit, const std::vector<QByteArray>& hosts)
{
    const std::size_t f = family == AddressFamily::ipv6 ? 1 : 0;
    const bool public_ = kind == ProbeKind::publicIP;
    Statement statement(db, kKindPoints[public_ ? 1 : 0][last ? 1 : 0]);
    statement.bindAll(storedKind(kind), f == 1 ? kStoredIpv6 : kStoredIpv4, from, to);
    SamplePoint point;
    point.kind = kind;
    point.family = family;
    std::int64_t visited = 0;
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        point.timestamp = statement.columnDouble(0);
        point.latencyMilliseconds = statement.columnOptDouble(1);
        point.success = statement.columnInt64(2) == 1;
        point.measured = statement.isNull(3);
        if (public_) {
            const auto id = static_cast<std::uint64_t>(statement.columnInt64(4));
            point.host = id < hosts.size() ? QByteArrayView(hosts[id]) : QByteArrayView();
            point.packetLoss = statement.columnOptDouble(5);
        }
        visit(point);
        ++visited;
    }
    requireDone(statement, rc);
    return visited;
}

// How many rows of one range (not visited) one stretch of a part holds.
std::int64_t countRangeInPart(sqlite3* db, bool last, const SampleRange& range, Timestamp from, Timestamp to)
{
    Statement statement(db, kKindCount[last ? 1 : 0]);
    range.bindTo(statement, 1);
    statement.bind(3, from);
    statement.bind(4, to);
    if (statement.step() != SQLITE_ROW)
        throw lastError(db);
    return statement.columnInt64(0);
}

// Goes along the folded hours of one range that lie wholly in [from, to] (to included for the last
// part), in time order: take(start, samples, points) says whether it took the hour; the stretches
// between the hours taken go to raw(from, to, last) as the stretches of a part do.
std::int64_t alongFoldedHours(sqlite3* db, bool last, const SampleRange& range, Timestamp from, Timestamp to,
                              const std::function<bool(Timestamp, std::int64_t, QByteArrayView)>& take,
                              const std::function<std::int64_t(Timestamp, Timestamp, bool)>& raw)
{
    std::int64_t rows = 0;
    Timestamp cursor = from;
    Statement hours(db, kFoldedHours);
    range.bindTo(hours, 1);
    hours.bind(3, from);
    hours.bind(4, to);
    // An hour's parts are joined before it is taken.
    std::optional<Timestamp> start;
    std::int64_t samples = 0;
    QByteArray points;
    const auto taken = [&] {
        if (!start || *start + kSampleHourSeconds > to || !take(*start, samples, points))
            return;
        if (*start > cursor)
            rows += raw(cursor, *start, false);
        rows += samples;
        cursor = *start + kSampleHourSeconds;
    };
    int rc;
    while ((rc = hours.step()) == SQLITE_ROW) {
        if (const Timestamp t = hours.columnDouble(0); t != start) {
            taken();
            start = t;
            samples = hours.columnInt64(1);
            points.clear();
        }
        const QByteArrayView part = hours.columnBlob(2);
        points.append(part.data(), part.size());
    }
    requireDone(hours, rc);
    taken();
    return rows + raw(cursor, to, last);
}

// A read-only connection of its own to the store's file, for one part read on another thread.
struct ReadConnection {
    sqlite3* db = nullptr;
    explicit ReadConnection(const char* path)
    {
        if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            throw StoreError(StoreError::openFailed, QStringLiteral("Failed to open SQLite database."));
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    }
    ~ReadConnection() { sqlite3_close_v2(db); }
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;
};

} // namespace

SampleVisit StoreDatabase::visitSamples(Timestamp from, Timestamp to, const std::vector<ProbeKind>& kinds,
                                       const std::vector<std::function<void(const SamplePoint&)>>& visitors,
                                       const SampleHourVisit& hours)
{
    const bool folded = !hours.visitors.empty() && hours.takenAlike;
    // The ranges of the other kinds and families are only counted, each along its own rows.
    std::vector<SampleRange> counted;
    for (SampleRange& range : sampleRanges(db_)) {
        const bool visited = (range.family == QByteArrayView("0") || range.family == QByteArrayView("1")) &&
                             std::any_of(kinds.begin(), kinds.end(), [&](ProbeKind kind) {
                                 return QByteArray::number(storedKind(kind)) == range.kind;
                             });
        if (!visited)
            counted.push_back(std::move(range));
    }
    std::vector<SampleVisit> parts(visitors.size());
    forEachSamplePart(from, to, visitors.size(), [&](std::size_t i, sqlite3* db, bool last, Timestamp a, Timestamp b) {
        const std::vector<QByteArray> hosts = targetHosts(db);
        SampleHour hour;
        for (ProbeKind kind : kinds)
            for (AddressFamily family : {AddressFamily::ipv4, AddressFamily::ipv6}) {
                const auto raw = [&](Timestamp x, Timestamp y, bool toTheEnd) {
                    return visitKindInPart(db, toTheEnd, kind, family, x, y, visitors[i], hosts);
                };
                if (!folded) {
                    parts[i].visited += raw(a, b, last);
                    continue;
                }
                const SampleRange range{QByteArray::number(storedKind(kind)),
                                        QByteArray::number(family == AddressFamily::ipv6 ? kStoredIpv6 : kStoredIpv4)};
                hour.kind = kind;
                hour.family = family;
                // An hour that is not taken alike, or whose fold cannot be read, is read as its points.
                const auto take = [&](Timestamp start, std::int64_t samples, QByteArrayView points) {
                    if (!hours.takenAlike(start, start + kSampleHourSeconds) ||
                        !readSampleHour(points, hour, kind == ProbeKind::publicIP ? &hosts : nullptr))
                        return false;
                    hour.start = start;
                    hour.samples = samples;
                    hours.visitors[i](hour);
                    return true;
                };
                parts[i].visited += alongFoldedHours(db, last, range, a, b, take, raw);
            }
        parts[i].total = parts[i].visited;
        for (const SampleRange& range : counted) {
            const auto raw = [&](Timestamp x, Timestamp y, bool toTheEnd) {
                return countRangeInPart(db, toTheEnd, range, x, y);
            };
            parts[i].total += folded ? alongFoldedHours(db, last, range, a, b,
                                                        [](Timestamp, std::int64_t, QByteArrayView) { return true; }, raw)
                                     : raw(a, b, last);
        }
    }, SQLiteStore::periodReadParts(), kSampleHourSeconds);
    SampleVisit sum;
    for (const SampleVisit& part : parts) {
        sum.visited += part.visited;
        sum.total += part.total;
    }
    return sum;
}

void StoreDatabase::forEachSamplePart(Timestamp from, Timestamp to, std::size_t parts,
                                      const std::function<void(std::size_t, sqlite3*, bool, Timestamp, Timestamp)>& read,
                                      std::size_t threads, double align)
{
    if (parts == 0)
        return;
    // The period's parts: equal stretches of the time that holds rows, so that each reads about as
    // many rows, and at least an hour each (some 3 600 rows), since a short read is over before a
    // connection of its own would be open. The first part begins at `from` and the last ends at
    // `to`, so that together they are exactly [from, to]; rows of one time always fall into one part.
    constexpr double kShortestPart = 3600;
    std::size_t used = 1;
    std::vector<Timestamp> bounds{from};
    if (parts > 1) {
        const std::vector<SampleRange> ranges = sampleRanges(db_);
        const std::optional<double> first = sampleTimeBound(db_, ranges, false, from, to);
        const std::optional<double> last = sampleTimeBound(db_, ranges, true, from, to);
        if (first && last) {
            used = std::clamp<std::size_t>(static_cast<std::size_t>((*last - *first) / kShortestPart), 1, parts);
            for (std::size_t i = 1; i < used; ++i) {
                Timestamp bound = *first + (*last - *first) * static_cast<double>(i) / static_cast<double>(used);
                if (align > 0)
                    bound = std::floor(bound / align) * align;
                if (bound > bounds.back() && bound < to)
                    bounds.push_back(bound);
            }
            used = bounds.size();
        }
    }
    bounds.push_back(to);

    // A file is read by one connection per part at once; nothing writes meanwhile, since the store
    // does one thing at a time and this read is that thing, so every part sees the same rows. A
    // database in memory has only this connection.
    const char* file = sqlite3_db_filename(db_, "main");
    if (used == 1 || !file || !*file) {
        for (std::size_t i = 0; i < used; ++i)
            read(i, db_, i + 1 == used, bounds[i], bounds[i + 1]);
        return;
    }
    // Fewer threads than parts take the parts in turn, each part as a thread comes free, so that
    // threads slowed by the rest of the machine do not hold the end back. The n-th part taken is the
    // first untaken one of the n-th equal share of the parts, so that the first parts taken lie
    // apart, where the file's read-ahead reads first (see readIndexAhead).
    const std::size_t workers = threads == 0 ? used : std::min(threads, used);
    const std::size_t perShare = (used + workers - 1) / workers;
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < perShare; ++k)
        for (std::size_t share = 0; share < workers; ++share)
            if (share * perShare + k < used)
                order.push_back(share * perShare + k);
    std::atomic<std::size_t> taken{0};
    std::vector<std::exception_ptr> failures(workers);
    const auto work = [&](std::size_t worker, sqlite3* db) {
        for (std::size_t n; !failures[worker] && (n = taken.fetch_add(1)) < order.size();) {
            const std::size_t i = order[n];
            try {
                read(i, db, i + 1 == used, bounds[i], bounds[i + 1]);
            } catch (...) {
                failures[worker] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w)
        helpers.emplace_back([&, w] {
            try {
                ReadConnection connection(file);
                work(w, connection.db);
            } catch (...) {
                failures[w] = std::current_exception();
            }
        });
    work(0, db_);
    for (std::thread& t : helpers)
        t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}
std::vector<WifiSnapshot> StoreDatabase::wifiSnapshots(Timestamp from, Timestamp to)
{
    return readBetween(db_, &cache_, kWifiBetween, from, to, readWifiSnapshots);
}
// One thread steps the statement into chunks of rows while the calling one hands them to the visitor:
// the read and what the visitor does with the rows overlap, and only a few chunks are ever held. The
// connection is used by the reading thread alone meanwhile.
void StoreDatabase::visitPeriodSamples(Timestamp from, Timestamp to, const std::function<void(const SampleRow&)>& visit)
{
    struct Row {
        Timestamp timestamp;
        double latency;
        double loss;
        std::uint32_t name; // index into the chunk's interface names
        std::uint32_t host; // index into the chunk's hosts
        ProbeKind kind;
        AddressFamily family;
        bool hasLatency, hasLoss, success, measured;
    };
    struct Chunk {
        std::vector<Row> rows;
        std::vector<QByteArray> names;
        std::vector<QByteArray> hosts; // the few distinct ones of the chunk
    };
    constexpr std::size_t kChunkRows = 16384;
    constexpr std::size_t kChunksAhead = 4;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Chunk> ready;
    bool readerDone = false;
    bool stop = false;
    std::exception_ptr failure;

    std::thread reader([&] {
        try {
            MergedRows rows = rangeReads(db_, nullptr, kSampleRowsOfRange, sampleRanges(db_), std::nullopt, 0, 1,
                                         false, from, to);
            Chunk chunk;
            // False when the visitor failed and nothing more is wanted.
            const auto handOver = [&] {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return ready.size() < kChunksAhead || stop; });
                if (stop)
                    return false;
                ready.push_back(std::move(chunk));
                changed.notify_all();
                chunk = {};
                return true;
            };
            QByteArray kindText;
            ProbeKind kind = ProbeKind::publicIP;
            while (rows.next()) {
                const Statement& statement = rows.row();
                // Rows come in long runs of few kinds and interfaces: each text is taken only when it
                // changes. An unknown kind reads as a public host, as in the full read.
                const QByteArrayView kindBytes = statement.columnBytes(2);
                if (kindBytes != QByteArrayView(kindText)) {
                    kindText = kindBytes.toByteArray();
                    kind = probeKindOfStored(kindBytes);
                }
                const QByteArrayView name = statement.columnBytes(6);
                if (chunk.names.empty() || QByteArrayView(chunk.names.back()) != name)
                    chunk.names.push_back(name.toByteArray());
                // Only the public hosts' names are read (the lookups' are new every time); they
                // alternate from row to row, so each distinct one is kept once per chunk. The first
                // entry is the empty name of every other row.
                if (chunk.hosts.empty())
                    chunk.hosts.emplace_back();
                auto knownHost = chunk.hosts.begin();
                if (kind == ProbeKind::publicIP) {
                    const QByteArrayView host = statement.columnBytes(8);
                    knownHost = std::find_if(chunk.hosts.begin(), chunk.hosts.end(),
                                             [&](const QByteArray& h) { return QByteArrayView(h) == host; });
                    if (knownHost == chunk.hosts.end())
                        knownHost = chunk.hosts.insert(chunk.hosts.end(), host.toByteArray());
                }
                const std::optional<double> latency = statement.columnOptDouble(3);
                const std::optional<double> loss = statement.columnOptDouble(5);
                chunk.rows.push_back({statement.columnDouble(0), latency.value_or(0), loss.value_or(0),
                                      static_cast<std::uint32_t>(chunk.names.size() - 1),
                                      static_cast<std::uint32_t>(knownHost - chunk.hosts.begin()), kind,
                                      statement.columnInt64(7) == kStoredIpv6 && statement.isInteger(7)
                                          ? AddressFamily::ipv6
                                          : AddressFamily::ipv4,
                                      latency.has_value(), loss.has_value(), statement.columnInt64(4) == 1,
                                      statement.isNull(9)});
                if (chunk.rows.size() == kChunkRows && !handOver())
                    return;
            }
            if (!chunk.rows.empty() && !handOver())
                return;
        } catch (...) {
            const std::lock_guard lock(mutex);
            failure = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        readerDone = true;
        changed.notify_all();
    });

    try {
        SampleRow row;
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !ready.empty() || readerDone; });
                if (ready.empty())
                    break;
                chunk = std::move(ready.front());
                ready.pop_front();
                changed.notify_all();
            }
            for (const Row& r : chunk.rows) {
                row.timestamp = r.timestamp;
                row.kind = r.kind;
                row.family = r.family;
                row.latencyMilliseconds = r.hasLatency ? std::optional<double>(r.latency) : std::nullopt;
                row.success = r.success;
                row.measured = r.measured;
                row.packetLoss = r.hasLoss ? std::optional<double>(r.loss) : std::nullopt;
                row.interfaceName = chunk.names[r.name];
                row.host = chunk.hosts[r.host];
                visit(row);
            }
        }
    } catch (...) {
        {
            const std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
        }
        reader.join();
        throw;
    }
    reader.join();
    if (failure)
        std::rethrow_exception(failure);
}

void StoreDatabase::visitWifiSnapshots(Timestamp from, Timestamp to, const std::function<void(const WifiSnapshot&)>& visit)
{
    Statement statement(db_, kWifiBetween);
    statement.bindAll(from, to);
    // Readings repeat the same texts for hours: a text is decoded only when its bytes change, and the
    // ids (which nobody folding a period reads) stay null.
    struct CachedText {
        QByteArray bytes;
        bool isNull = true;
        bool update(const Statement& row, int col, std::optional<QString>& into)
        {
            const bool null = row.isNull(col);
            const QByteArrayView now = null ? QByteArrayView() : row.columnBytes(col);
            if (null == isNull && (null || now == QByteArrayView(bytes)))
                return false;
            isNull = null;
            bytes = now.toByteArray();
            into = null ? std::nullopt : std::optional<QString>(QString::fromUtf8(bytes));
            return true;
        }
    };
    std::array<CachedText, 7> texts;
    std::optional<QString> interfaceName, localAddress, gatewayAddress;
    WifiSnapshot w;
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        w.timestamp = statement.columnDouble(1);
        if (texts[0].update(statement, 2, interfaceName))
            w.interfaceName = interfaceName.value_or(QString());
        if (texts[1].update(statement, 3, localAddress))
            w.localAddress = localAddress.value_or(QString());
        if (texts[2].update(statement, 4, gatewayAddress))
            w.gatewayAddress = gatewayAddress.value_or(QString());
        texts[3].update(statement, 5, w.ssid);
        texts[4].update(statement, 6, w.bssid);
        w.channel = statement.columnOptInt(7);
        texts[5].update(statement, 8, w.band);
        w.rssi = statement.columnOptInt(9);
        w.noise = statement.columnOptInt(10);
        w.txRateMbps = statement.columnOptDouble(11);
        texts[6].update(statement, 12, w.phyMode);
        w.interfaceUp = statement.columnInt64(13) == 1;
        visit(w);
    }
    requireDone(statement, rc);
}

std::vector<DiagnosticEvent> StoreDatabase::events(Timestamp from, Timestamp to)
{
    return readBetween(db_, &cache_, kEventsBetween, from, to, readEvents);
}
std::vector<ManualMarker> StoreDatabase::markers(Timestamp from, Timestamp to)
{
    return readBetween(db_, &cache_, kMarkersBetween, from, to, readMarkers);
}

std::vector<Incident> StoreDatabase::incidents(Timestamp from, Timestamp to)
{
    Statement statement(db_, kIncidentsBetween, &cache_);
    statement.bindAll(from, to, from, to, from, to, to);
    return readIncidents(statement);
}

} // namespace pv::store
