#pragma once
// The store's connection and the blocking work done on it. Only SQLiteStore uses this, always on
// its own thread; the tests reach the migration list through it.

#include "core/store/SQLiteStore.h"
#include "core/store/Statement.h"

#include <QString>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <vector>

namespace pv::store {

// The step that gives each sample whether it was measured at all.
inline constexpr int measuredSamplesSchemaVersion = 8;
// The version that judges the older incidents' outages again.
inline constexpr int kOutagesRejudgedVersion = 9;
// The step that gives every incident its stored finding.
inline constexpr int incidentFindingSchemaVersion = 10;
// The step that gives the raw samples their compact layout (see schemaMigrations()).
inline constexpr int compactSamplesVersion = 11;
// The step that stores the samples' target and route texts once (see schemaMigrations()).
inline constexpr int sampleTextsVersion = 12;
// The step that keys the public hosts' roll-up buckets by their host.
inline constexpr int rollupHostSchemaVersion = 13;
// The step after which the points index carries each sample's target and loss share.
inline constexpr int pointsHostLossVersion = 14;
// The step that keeps the sample rows in time order, with each batch's id stored once.
inline constexpr int samplesInTimeOrderVersion = 15;
// The step that stores each sample's kind and family as small integers, with indexes only as wide as
// their reads (see schemaMigrations()).
inline constexpr int samplesCompactKindsVersion = 16;
// The step that keeps the sample rows in order of kind, family and time, so that they are their own
// index of every read by kind (see schemaMigrations()).
inline constexpr int samplesByKindVersion = 17;
// The step that keeps the Wi-Fi readings in time order with their texts stored once (see
// schemaMigrations()).
inline constexpr int wifiReadingsCompactVersion = 18;
// The step that keeps every closed hour of raw samples folded beside them (see sample_hours).
inline constexpr int sampleHoursVersion = 19;
inline constexpr int newestSchemaVersion = sampleHoursVersion;
// The width of a folded stretch of raw samples.
inline constexpr double kSampleHourSeconds = 3600;

// A sample row keeps its kind as the kind's place in ProbeKind (0 gateway, 1 publicIP, 2 dns, 3 http)
// and its family as 0 for IPv4 (NULL before samplesByKindVersion) and 1 for IPv6; a text it does not
// know it keeps as it came. The view of the samples reads them back as the texts (IPv4 as NULL), and
// its triggers write them so.
constexpr int storedKind(ProbeKind kind) { return static_cast<int>(kind); }
static_assert(storedKind(ProbeKind::gateway) == 0 && storedKind(ProbeKind::publicIP) == 1 &&
              storedKind(ProbeKind::dns) == 2 && storedKind(ProbeKind::http) == 3);
constexpr bool isDrawnKind(ProbeKind kind) { return kind == ProbeKind::gateway || kind == ProbeKind::publicIP; }
inline constexpr int kStoredIpv4 = 0;
inline constexpr int kStoredIpv6 = 1;
#define PV_KIND_TEXT(COLUMN)                                                                                           \
    "CASE " COLUMN " WHEN 0 THEN 'gateway' WHEN 1 THEN 'publicIP' WHEN 2 THEN 'dns' WHEN 3 THEN 'http' ELSE " COLUMN  \
    " END"
#define PV_FAMILY_TEXT(COLUMN) "CASE " COLUMN " WHEN 1 THEN 'ipv6' WHEN 0 THEN NULL ELSE " COLUMN " END"

// How long a statement waits for another process's lock before it reports the database busy.
inline constexpr int kBusyTimeoutMilliseconds = 5000;


struct SchemaMigration {
    struct ColumnAddition {
        QString table;
        QString column;
        QString definition;
    };
    int version = 0;
    QString name;
    std::vector<QString> statements;
    std::vector<ColumnAddition> columnAdditions;
    // Statements made from the database as the step finds it (run after `statements`), for a step
    // that must carry over whatever columns earlier steps gave a table.
    std::function<std::vector<QString>(sqlite3*)> generatedStatements = {};
    // Work done after the statements, inside the same transaction.
    void (*rewrite)(sqlite3*) = nullptr;
};

// In order; a version may be skipped.
// What reading the file ahead for the history steps through, each statement to its end: the
// roll-ups' rows that the longer ranges read.
const std::vector<const char*>& fileCacheWarmUpStatements();
// The b-tree the period reads of the points pass along (kind, family, time, ...): the rows themselves.
const char* pointsTreeName();
const std::vector<SchemaMigration>& schemaMigrations();

// The time below which raw samples are rolled up and deleted: the policy's raw cut-off, rounded
// down to a whole hour so that only complete buckets are summarised.
Timestamp rawSampleCutoff(const RetentionPolicy& policy, Timestamp now);

// Every statement the store reads the raw samples with (the period reads, the long reads, the
// roll-up and the prune), for looking at their query plans.
std::vector<const char*> sampleReadStatements();
std::vector<const char*> retentionSampleStatements();
// Likewise the Wi-Fi readings' reads (a period, the newest, the oldest time) and their prune.
std::vector<const char*> wifiReadStatements();
const char* wifiPruneStatement();

// Every (kind, family) the raw samples hold, as their stored values' texts (a text binds as the
// integer it reads as), in the rows' order: each is one range of the rows, in time order.
struct SampleRange {
    QByteArray kind;
    QByteArray family;
    // Binds the kind and the family to `position` and the one after, as integers when they are (a
    // text would have to be converted at every row it is compared with).
    void bindTo(Statement& statement, int position, bool withFamily = true) const;
};
std::vector<SampleRange> sampleRanges(sqlite3* db);
// The oldest (or the newest) time of a raw sample in [from, to]; none when there is none.
std::optional<Timestamp> sampleTimeBound(sqlite3* db, const std::vector<SampleRange>& ranges, bool newest,
                                         Timestamp from = -1e300, Timestamp to = 1e300);

// Reads a folded hour's points as foldNextHour wrote them into `hour` (its start, kind, family and
// samples are the row's); a public host's key names its host in hostNames, when given. False for
// bytes that are not such a fold.
bool readSampleHour(QByteArrayView points, SampleHour& hour, const std::vector<QByteArray>* hostNames);

// The statement that writes one sample, and its bindings; bulk writers of the tests and the
// benchmarks reuse them inside a transaction of their own.
extern const char* const kInsertSampleStatement;
void bindSample(Statement& statement, const NetworkSample& sample);

// A raw sample is keyed by an integer; its batch's id is kept once, as 16 bytes. The sample's own id is
// not kept: it reads back as one made of its batch's id and its key, the same at every read.
QUuid sampleIdOf(const QUuid& batchID, std::int64_t key);
// SQL function pv_batch_id_blob(text) on this connection: a canonical UUID text as its 16 bytes,
// anything else unchanged (it reads back as it did before).
void registerBatchIdConversion(sqlite3* db);

class StoreDatabase {
public:
    // Opens, creates the schema and migrates; the connection is closed again when any step fails.
    explicit StoreDatabase(const StoreLocation& location);
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;

    // Writers
    void insertSamples(const ProbeBatch& batch);
    void insertWifiSnapshot(const WifiSnapshot& snapshot);
    void insertEvent(const DiagnosticEvent& event);
    void insertMarker(const ManualMarker& marker);
    void upsertIncident(const Incident& incident);
    void insertLoadTest(const LoadTestResult& result);
    void saveBaseline(const QualityBaseline& baseline);
    void deleteBaseline();

    // Reads
    std::optional<QualityBaseline> loadBaseline();
    std::optional<Timestamp> lastSessionBoundary();
    std::optional<StoredLoadTest> latestLoadTest();
    std::optional<Timestamp> earliestTimestamp();
    // The oldest measurement the file still speaks of: a raw sample or the start of a roll-up.
    std::optional<Timestamp> earliestMeasurement();
    // Where the retention pass stopped rolling raw samples up: the end of the newest roll-up bucket
    // that begins before the oldest raw sample (before any, when no raw sample is left), never past
    // that sample. None when nothing was rolled up there.
    std::optional<Timestamp> rawSamplesRolledUpTo();
    std::vector<SampleRollup> rollups(double bucketSeconds, Timestamp from, Timestamp to);
    // The family a period's figures are made of: IPv4 wherever it holds an IPv4 sample or an IPv4
    // roll-up bucket of the given width beginning in it, IPv6 on a network that had nothing else.
    AddressFamily analysedFamily(Timestamp from, Timestamp to, double bucketSeconds);
    std::vector<NetworkSample> recentSamples(int limit);
    std::vector<WifiSnapshot> recentWifiSnapshots(int limit);
    std::vector<Incident> recentIncidents(int limit);
    std::vector<DiagnosticEvent> recentEvents(int limit);
    std::vector<ManualMarker> recentMarkers(int limit);
    std::vector<NetworkSample> samples(Timestamp from, Timestamp to, std::optional<AddressFamily> family = {});
    SampleVisit visitSamples(Timestamp from, Timestamp to, const std::vector<ProbeKind>& kinds,
                             const std::vector<std::function<void(const SamplePoint&)>>& visitors,
                             const SampleHourVisit& hours = {});
    // Folds the oldest closed hour of one kind and family that follows the newest folded one (an hour
    // is closed a minute after its end); false when there is none.
    bool foldNextHour(Timestamp now);
    std::vector<WifiSnapshot> wifiSnapshots(Timestamp from, Timestamp to);
    // The period's rows handed one at a time, in timestamp order, without a list of them all; the
    // statement is finalized when the read ends, also when it or the visitor fails. The Wi-Fi
    // readings come without their ids.
    void visitPeriodSamples(Timestamp from, Timestamp to, const std::function<void(const SampleRow&)>& visit);
    void visitWifiSnapshots(Timestamp from, Timestamp to, const std::function<void(const WifiSnapshot&)>& visit);
    std::vector<Incident> incidents(Timestamp from, Timestamp to);
    std::vector<DiagnosticEvent> events(Timestamp from, Timestamp to);
    std::vector<ManualMarker> markers(Timestamp from, Timestamp to);

    // A whole pass of roll-up and pruning, in steps.
    void rollUpAndPrune(const RetentionPolicy& policy, Timestamp now);
    // One step of that pass in a transaction of its own: units of work (an hour of raw samples
    // rolled up and deleted, or a chunk of deletes), oldest first, until the budget is spent; the
    // unit at hand is always finished. False when the pass found nothing left to do.
    bool rollUpAndPruneStep(const RetentionPolicy& policy, Timestamp now, std::chrono::milliseconds budget);
    // Summarises the raw samples below the cut-off (and from `from` on) into buckets of one width,
    // replacing those buckets' rows; the raw samples stay.
    void rollUp(double bucketSeconds, Timestamp cutoff);
    void rollUp(double bucketSeconds, Timestamp from, Timestamp cutoff);

private:
    void close();
    void exec(const QString& sql);
    void exec(const char* sql);
    void rollbackQuietly();
    int schemaVersion();
    bool hasRecordedData();
    void backupBeforeMigration(const StoreLocation& location, int version);
    bool columnExists(const QString& table, const QString& column);
    void migrate(const StoreLocation& location);
    // Runs one statement with these parameters; the number of rows it changed.
    int runStep(const char* sql, std::initializer_list<double> params);
    bool rollUpOldestRawHour(Timestamp rawCutoff);
    // Runs read(part, connection, isLast, from, to) for up to `parts` consecutive parts of [from, to]
    // that hold about as many samples each (a part's own end is excluded, the last one's included;
    // a short period is one part), at once on connections of their own when the store is a file,
    // on at most `threads` threads (0: one per part), each part on one; rethrows the first failure.
    // With `align`, the parts meet only at multiples of it.
    void forEachSamplePart(Timestamp from, Timestamp to, std::size_t parts,
                           const std::function<void(std::size_t, sqlite3*, bool, Timestamp, Timestamp)>& read,
                           std::size_t threads = 0, double align = 0);
    void rollUpRange(Timestamp from, Timestamp to);

    // The key of a sample's target (kind, label, host) or route (interface, addresses) in its table,
    // kept for the next batches when `keep` (see insertSamples).
    std::int64_t textsKey(const char* insert, const char* find, const QString& a, const QString& b, const QString& c,
                          bool keep);

    sqlite3* db_ = nullptr;
    // The statements of the paths taken at every batch (its insert, the quality window's reads).
    StatementCache cache_;
    // Targets' and routes' keys written by committed batches: they are never deleted.
    struct KeptKey {
        const char* table;
        QString a, b, c;
        std::int64_t key;
    };
    std::vector<KeptKey> keptKeys_;
    // Measurements (a batch's samples, a Wi-Fi reading) are flushed to the disk at their commit at
    // least once a minute of their own time, not at every commit: see MeasurementCommit.
    class MeasurementCommit;
    std::optional<Timestamp> measurementFlushedAt_;
};

} // namespace pv::store
