// Writing every record type and reading it back, the row fallbacks, the period queries, and reads
// that fail part-way.
#include "core/store/SQLiteStore.h"
#include "core/store/StoreDatabase.h"

#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace pv;
using namespace pv::test;

namespace {

// Each test gets a fresh database file and a file-backed store on it; tests that write rows by
// hand go through RawDb on the same path, beside this store.
class StoreDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = freshDatabasePath();
        store = std::make_unique<SQLiteStore>(SQLiteStore::Location::file(path));
    }
    // Resets before making the new store, so the old store is destroyed before a second one opens
    // the same file and the two never exist at once.
    void reopen()
    {
        store.reset();
        store = std::make_unique<SQLiteStore>(SQLiteStore::Location::file(path));
    }

    QString path;
    std::unique_ptr<SQLiteStore> store;
};

// Every field but the score is fixed, so two baselines differ only by score; the replace test
// saves 8.5 then 9.25 and expects to load exactly the 9.25 one.
QualityBaseline makeBaseline(double score)
{
    QualityBaseline b;
    // The quarter second is there so the read-back at the end of the baseline test shows saved_at
    // kept as a real, not cut to an integer.
    b.savedAt = 1700000000.25;
    b.sourceStart = 1699999400;
    b.sourceEnd = 1700000000;
    b.nodeFingerprint = {QStringLiteral("Otthon"), QStringLiteral("aa:bb:cc:dd:ee:ff"), 36, QStringLiteral("5 GHz")};
    b.absoluteScore = score;
    b.assessment.availability = QualityAvailability::ready;
    b.assessment.title = QStringLiteral("Kiváló");
    b.assessment.windowEndedAt = 1700000000;
    return b;
}

// What a sample reads back as: the route carries the sample's own time, and the id is the one the
// store made for it.
NetworkSample asStored(NetworkSample s, const QUuid& id)
{
    // The store keeps one time per sample, so a route read before the probe ended (990 in the
    // round-trip test) reads back with the sample's 1000.
    s.route.timestamp = s.timestamp;
    s.id = id;
    return s;
}

// Overwrites the pages of one table or index with zeros, the database closed.
void zeroPagesOf(const QString& path, const QString& object, bool onlyMiddleLeaf)
{
    // Pages are taken from dbstat in page-number order; page numbers start at 1, so page 3 with a
    // 4096-byte page size starts at byte 8192.
    std::vector<std::int64_t> pages;
    std::int64_t pageSize = 0;
    {
        RawDb db(path);
        // A TRUNCATE checkpoint first moves every committed page from the write-ahead log into the
        // main file; otherwise the log could still hold newer copies of the pages zeroed below.
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
        pageSize = db.integer(QStringLiteral("PRAGMA page_size;"));
        for (const QString& p :
             db.column(QStringLiteral("SELECT pageno FROM dbstat WHERE name = '%1' AND pagetype IN ('leaf', 'internal') "
                                      "ORDER BY pageno;")
                           .arg(object)))
            pages.push_back(p.toLongLong());
    }
    ASSERT_FALSE(pages.empty()) << object.toStdString();
    // The middle of the sorted list is chosen: with five pages, index 2. At least three are needed
    // so that one page lies on either side of it.
    if (onlyMiddleLeaf) {
        ASSERT_GE(pages.size(), 3u) << "too few pages to damage one in the middle";
        pages = {pages[pages.size() / 2]};
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    for (std::int64_t page : pages) {
        // Pages are written at (page - 1) * pageSize because SQLite numbers its pages from 1.
        f.seek((page - 1) * pageSize);
        f.write(QByteArray(static_cast<int>(pageSize), '\0'));
    }
}

} // namespace

TEST_F(StoreDataTest, SamplesRoundTripWithTheirOwnTimeAsRouteTime)
{
    ProbeBatch batch = makeBatch(1000);
    // A route time earlier than the probe's, to show that the read replaces it with the sample's
    // own time.
    batch.samples[0].route.timestamp = 990; // the route was read before the probe finished
    batch.samples[1].latencyMilliseconds.reset();
    batch.samples[1].success = false;
    batch.samples[1].timeoutCount = 3;
    batch.samples[1].packetLoss = 1.0;
    batch.samples[1].errorDescription = QStringLiteral("Időtúllépés");
    batch.samples[2].packetLoss = 0.0;
    batch.samples[3].family = AddressFamily::ipv6;
    await(store->insertSamples(batch));

    // The batch's five samples all lie in this 0.04-second window; the empty read from 1000.05
    // further down confirms none lies after it.
    const auto read = await(store->samples(1000, 1000.04)); // both ends included
    ASSERT_EQ(read.size(), 5u);
    for (std::size_t i = 0; i < read.size(); ++i) {
        // A sample's id is made from its batch's id and its key: its own, and the same at every read.
        EXPECT_NE(read[i].id, batch.samples[i].id);
        // Reading a single sample at its exact time gives the same id as the wider read, so the id
        // does not depend on which query returns the row.
        EXPECT_EQ(read[i].id, (await(store->samples(read[i].timestamp, read[i].timestamp))[0].id)) << i;
        EXPECT_EQ(read[i], asStored(batch.samples[i], read[i].id)) << i;
    }
    // A target's id is its kind and host joined by a dash.
    EXPECT_EQ(read[0].target.id, QStringLiteral("gateway-192.168.1.1"));
    EXPECT_EQ(read[0].route.timestamp, 1000);

    // Recent reads run newest first, so the two latest are samples 4 and then 3.
    const auto recent = await(store->recentSamples(2));
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0], asStored(batch.samples[4], read[4].id));
    EXPECT_EQ(recent[1], asStored(batch.samples[3], read[3].id));

    EXPECT_TRUE(await(store->samples(1000.05, 2000)).empty());

    // One family's read holds that family's samples only, in the same order.
    const auto ipv6 = await(store->samples(1000, 1000.04, AddressFamily::ipv6));
    ASSERT_EQ(ipv6.size(), 1u);
    EXPECT_EQ(ipv6[0], asStored(batch.samples[3], read[3].id));
    const auto ipv4 = await(store->samples(1000, 1000.04, AddressFamily::ipv4));
    ASSERT_EQ(ipv4.size(), 4u);
    EXPECT_EQ(ipv4[3], asStored(batch.samples[4], read[4].id));
}

TEST_F(StoreDataTest, WritingTheSameRowAgainReplacesIt)
{
    // Inserting the same batch again writes the same rows, so the new latency replaces the old row
    // instead of adding a second one.
    ProbeBatch batch = makeBatch(1000, 1);
    await(store->insertSamples(batch));
    batch.samples[0].latencyMilliseconds = 99;
    await(store->insertSamples(batch));
    const auto read = await(store->recentSamples(10));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].latencyMilliseconds, 99);

    Incident incident = makeIncident(1000, std::nullopt);
    // An upsert of an incident with the same id replaces its end and finding; only one incident is
    // read back.
    await(store->upsertIncident(incident));
    incident.endTimestamp = 1300;
    incident.finding = {FindingPlace::names, FindingLink::wired, FindingAnswer::error, AddressFamily::ipv6};
    await(store->upsertIncident(incident));
    const auto incidents = await(store->recentIncidents(10));
    ASSERT_EQ(incidents.size(), 1u);
    EXPECT_EQ(incidents[0], incident);
}

TEST_F(StoreDataTest, ABatchThatFailsPartWayLeavesNothingAndNoLockAndIsStoredWholeLater)
{
    // The read makes the store create its tables, so the trigger below has a table to attach to.
    await(store->recentSamples(1)); // the schema is there
    // The trigger aborts the insert of the second sample only, so the first sample's row has
    // already been written in the same batch when the insert fails.
    RawDb(path).exec("CREATE TRIGGER refuse BEFORE INSERT ON sample_rows WHEN NEW.latency_ms = 666 "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    ProbeBatch batch = makeBatch(1000, 3);
    batch.samples[1].latencyMilliseconds = 666;
    EXPECT_ANY_THROW(await(store->insertSamples(batch)));
    {
        RawDb other(path); // a write from another connection goes through: nothing of the batch holds a lock
        // Zero rows show that the first sample's row was undone with the rest of the batch; the
        // DROP TRIGGER that follows is a write, so it would fail if the failed batch still held
        // the write lock.
        EXPECT_EQ(other.integer("SELECT count(*) FROM network_samples;"), 0);
        other.exec("DROP TRIGGER refuse;");
    }
    // With the trigger gone the same batch is stored, all three samples.
    await(store->insertSamples(batch));
    EXPECT_EQ(RawDb(path).integer("SELECT count(*) FROM network_samples;"), 3);
}

TEST_F(StoreDataTest, WifiEventsMarkersAndIncidentsRoundTrip)
{
    WifiSnapshot full = makeWifi(1000);
    // Every optional field is cleared and the interface is down, so the store must keep absent
    // values absent rather than turning them into defaults.
    WifiSnapshot bare = makeWifi(1008);
    bare.ssid.reset();
    bare.bssid.reset();
    bare.channel.reset();
    bare.band.reset();
    bare.rssi.reset();
    bare.noise.reset();
    bare.txRateMbps.reset();
    bare.phyMode.reset();
    bare.interfaceUp = false;
    await(store->insertWifiSnapshot(full));
    await(store->insertWifiSnapshot(bare));
    EXPECT_EQ(await(store->wifiSnapshots(1000, 1008)), (std::vector<WifiSnapshot>{full, bare}));
    EXPECT_EQ(await(store->recentWifiSnapshots(1)), std::vector<WifiSnapshot>{bare});

    std::vector<DiagnosticEvent> events;
    // One event per kind at consecutive seconds from 1000; the period up to 1015 and the use of
    // events[15] take sixteen kinds.
    for (DiagnosticEventKind kind : allDiagnosticEventKinds())
        events.push_back(makeEvent(1000 + static_cast<double>(events.size()), kind));
    for (const auto& e : events)
        await(store->insertEvent(e));
    EXPECT_EQ(await(store->events(1000, 1015)), events);
    const auto recentEvents = await(store->recentEvents(3));
    EXPECT_EQ(recentEvents, (std::vector<DiagnosticEvent>{events[15], events[14], events[13]}));

    const ManualMarker m1 = makeMarker(1000), m2 = makeMarker(2000);
    // Markers are written newest first; the period read still gives time order, and the recent
    // read newest first.
    await(store->insertMarker(m2));
    await(store->insertMarker(m1));
    EXPECT_EQ(await(store->markers(0, 5000)), (std::vector<ManualMarker>{m1, m2}));
    EXPECT_EQ(await(store->recentMarkers(60)), (std::vector<ManualMarker>{m2, m1}));

    std::vector<Incident> incidents;
    for (IncidentClassification c : allIncidentClassifications()) {
        // Incidents start 10 s apart and last 5 s each; severities cycle over the first three by
        // index, so the period read must return them in start order with their own classification
        // and severity.
        Incident i = makeIncident(1000 + 10.0 * static_cast<double>(incidents.size()), 1005 + 10.0 * static_cast<double>(incidents.size()));
        i.classification = c;
        i.severity = allIncidentSeverities()[incidents.size() % 3];
        incidents.push_back(i);
    }
    for (const auto& i : incidents)
        await(store->upsertIncident(i));
    EXPECT_EQ(await(store->incidents(0, 5000)), incidents);
    EXPECT_EQ(await(store->recentIncidents(1)), std::vector<Incident>{incidents.back()});
}

TEST_F(StoreDataTest, IncidentPeriodQueryTakesWhatTouchesThePeriod)
{
    // An incident is taken when it starts at or before `to` and has no end or ends at or after
    // `from`: endedBefore (ends 999) and both that start at 2001 are left out, while startsInside
    // at exactly 2000 is kept.
    const double from = 1000, to = 2000;
    const Incident openBefore = makeIncident(500, std::nullopt);
    const Incident endedBefore = makeIncident(400, 999);
    const Incident spanning = makeIncident(600, 2500);
    const Incident endsInside = makeIncident(700, 1000); // the end bound is included
    const Incident startsInside = makeIncident(2000, 2600);
    const Incident startsAfter = makeIncident(2001, 2100);
    const Incident openAfter = makeIncident(2001, std::nullopt);
    for (const auto& i : {openBefore, endedBefore, spanning, endsInside, startsInside, startsAfter, openAfter})
        await(store->upsertIncident(i));
    EXPECT_EQ(await(store->incidents(from, to)),
              (std::vector<Incident>{openBefore, spanning, endsInside, startsInside}));
}

// Rows of one time read in the order they were written, whatever their kinds and families; a batch
// written long after the batches around its rows' time reads back as itself.
TEST_F(StoreDataTest, RowsOfOneTimeKeepTheirWriteOrderAndALateBatchItsId)
{
    // The first batch holds four samples at time 500 in an order that is neither alphabetical nor
    // by kind, and one is IPv6, so only write order can explain the order they read back in.
    ProbeBatch first = makeBatch(500, 0);
    for (ProbeKind kind : {ProbeKind::http, ProbeKind::gateway, ProbeKind::dns}) {
        first.samples.push_back(makeSample(500, kind, 5.0));
        first.samples.back().batchID = first.id;
    }
    first.samples[1].family = AddressFamily::ipv6;
    await(store->insertSamples(first));
    std::vector<NetworkSample> between; // a hundred batches of their own
    for (int i = 0; i < 100; ++i)
        between.push_back(makeSample(1000 + i));
    // A hundred later samples at 1000 to 1099 are written between the two batches, so the late
    // batch at 400 is stored well after rows with times above it.
    RawDb(path).insertSamples(between);
    const ProbeBatch late = makeBatch(400, 2);
    await(store->insertSamples(late));

    // The late batch's two samples at 400 come first by time, then the first batch's four in the
    // order written; asStored also compares each batch id.
    const auto read = await(store->samples(0, 600));
    const NetworkSample expected[] = {late.samples[0], late.samples[1], first.samples[0], first.samples[1],
                                      first.samples[2]};
    ASSERT_EQ(read.size(), std::size(expected));
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(read[i], asStored(expected[i], read[i].id)) << i;
}

// A period's samples read in parts, listed or visited kind by kind, on a file (the parts read at
// once, each on its own connection, and more parts than threads taken in turn) and in memory (one
// after the other): the parts are consecutive, each in time order, and together they are exactly
// the samples the period query returns, the rows on either bound and on the parts' seams included
// and none twice.
TEST_F(StoreDataTest, APeriodReadInPartsVisitsEachSampleOfThePeriodOnce)
{
    // The same rows go into an in-memory store, so both the file path and the in-memory path of
    // each read are checked.
    auto memory = std::make_unique<SQLiteStore>(SQLiteStore::Location::inMemory());
    const double from = 100000, to = 200000;
    std::vector<NetworkSample> rows;
    // Both bounds, the seams of four parts (125000, 150000, 175000: the rows span the whole period),
    // two rows at one time, and rows outside.
    for (double t : {99999.0, 100000.0, 100000.5, 125000.0, 125000.0, 149999.9, 150000.0, 175000.0, 190000.0,
                     200000.0, 200000.5})
        rows.push_back(makeSample(t, rows.size() % 2 ? ProbeKind::publicIP : ProbeKind::dns, std::nullopt, false));
    ProbeBatch batch = makeBatch(100000, 0);
    for (NetworkSample& s : rows) {
        s.batchID = batch.id;
        // Family switches at 150000, one of the seams, so the visitor can tell each row's family
        // from its time alone.
        s.family = s.timestamp < 150000 ? AddressFamily::ipv4 : AddressFamily::ipv6;
    }
    batch.samples = rows;
    await(store->insertSamples(batch));
    await(memory->insertSamples(batch));
    std::vector<double> expected, expectedProvider;
    {
        // The expected times come from plain SQL on the file, independent of the store's own
        // period code: nine rows in the period, five of them publicIP (indices 1, 3, 5, 7, 9).
        RawDb raw(path);
        for (const QString& t : raw.column(QStringLiteral(
                 "SELECT timestamp FROM network_samples WHERE timestamp BETWEEN 100000 AND 200000 ORDER BY timestamp;")))
            expected.push_back(t.toDouble());
        for (const QString& t : raw.column(QStringLiteral("SELECT timestamp FROM network_samples WHERE timestamp "
                                                          "BETWEEN 100000 AND 200000 AND target_kind = 'publicIP' "
                                                          "ORDER BY timestamp;")))
            expectedProvider.push_back(t.toDouble());
    }
    ASSERT_EQ(expected.size(), 9u);
    ASSERT_EQ(expectedProvider.size(), 5u);
    for (SQLiteStore* target : {store.get(), memory.get()}) {
        std::vector<double> listed;
        for (const NetworkSample& s : await(target->samples(from, to)))
            listed.push_back(s.timestamp);
        EXPECT_EQ(listed, expected);
    }

    // Visited: only the kind asked for, each row once, yet every kind counted.
    for (SQLiteStore* target : {store.get(), memory.get()})
        for (std::size_t partCount : {1u, 4u, 7u, 27u}) {
            // Each part gets its own visitor that appends to it; concatenating the parts in order
            // must give the publicIP times in non-decreasing order.
            std::vector<std::vector<SamplePoint>> parts(partCount);
            std::vector<std::function<void(const SamplePoint&)>> visitors;
            for (auto& part : parts)
                visitors.push_back([&part](const SamplePoint& p) { part.push_back(p); });
            const SampleVisit visit = await(target->visitSamples(from, to, {ProbeKind::publicIP}, std::move(visitors)));
            std::vector<double> seen;
            for (const auto& part : parts)
                for (const SamplePoint& p : part) {
                    EXPECT_TRUE(seen.empty() || seen.back() <= p.timestamp) << "parts out of order";
                    seen.push_back(p.timestamp);
                    EXPECT_EQ(p.kind, ProbeKind::publicIP);
                    EXPECT_EQ(p.family, p.timestamp < 150000 ? AddressFamily::ipv4 : AddressFamily::ipv6);
                    EXPECT_FALSE(p.success);
                    EXPECT_FALSE(p.latencyMilliseconds);
                }
            const QString where = QString::number(partCount) + (target == memory.get() ? " parts in memory" : " parts");
            EXPECT_EQ(seen, expectedProvider) << qPrintable(where);
            // visited counts only publicIP rows (5), while total counts every row in the period
            // (9).
            EXPECT_EQ(visit.visited, 5) << qPrintable(where);
            EXPECT_EQ(visit.total, 9) << qPrintable(where);
        }
}

TEST_F(StoreDataTest, LoadTestRowCarriesItsDerivedFigures)
{
    LoadTestResult r;
    r.startedAt = 1700000000;
    r.idle.p50 = 12;
    r.underDownload.p95 = 95;
    r.underUpload.p95 = 40;
    // Without sample counts under load, the loaded p95 values are not taken; with them, the
    // latency increase is 95, the higher loaded p95, minus the idle 12, giving 83.
    r.underDownload.sampleCount = r.underUpload.sampleCount = 80; // loaded windows of 8 s
    // 125,000,000 bytes in 10 s is 1,000,000,000 bits over 10 s, which is 100 Mbps.
    r.download.bytesTransferred = 125'000'000;
    r.download.durationSeconds = 10;
    r.upload.bytesTransferred = 5'000'000;
    r.upload.durationSeconds = 0; // no upload phase: 0 Mbps
    await(store->insertLoadTest(r));
    LoadTestResult noIdle;
    noIdle.startedAt = 1700000100;
    // A result with nothing filled in stores NULL for every latency figure and 0 Mbps, and grades
    // as excellent.
    await(store->insertLoadTest(noIdle));

    RawDb db(path);
    EXPECT_EQ(db.column(QStringLiteral("SELECT started_at || '|' || download_mbps || '|' || upload_mbps || '|' || "
                                       "quote(idle_p50_ms) || '|' || quote(loaded_down_p95_ms) || '|' || "
                                       "quote(loaded_up_p95_ms) || '|' || quote(latency_increase_ms) || '|' || grade "
                                       "FROM load_tests ORDER BY started_at;")),
              QStringList({"1700000000.0|100.0|0.0|12.0|95.0|40.0|83.0|good",
                           "1700000100.0|0.0|0.0|NULL|NULL|NULL|NULL|excellent"}));
    // The two rows get different ids, stored as upper-case text.
    const QStringList ids = db.column(QStringLiteral("SELECT id FROM load_tests;"));
    ASSERT_EQ(ids.size(), 2);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(ids[0], ids[0].toUpper());
}

TEST_F(StoreDataTest, BaselineIsSavedOnceLoadedAndDeleted)
{
    EXPECT_EQ(await(store->loadBaseline()), std::nullopt);
    // Deleting when no baseline is stored completes without an error.
    await(store->deleteBaseline()); // nothing there: still fine
    await(store->saveBaseline(makeBaseline(8.5)));
    // A second save replaces the first: one row stays, holding the later score.
    await(store->saveBaseline(makeBaseline(9.25)));
    EXPECT_EQ(await(store->loadBaseline()), makeBaseline(9.25));
    RawDb db(path);
    EXPECT_EQ(db.integer(QStringLiteral("SELECT COUNT(*) FROM quality_baseline;")), 1);
    EXPECT_EQ(db.real(QStringLiteral("SELECT saved_at FROM quality_baseline;")), 1700000000.25);
    await(store->deleteBaseline());
    EXPECT_EQ(await(store->loadBaseline()), std::nullopt);
}

TEST_F(StoreDataTest, UndecodableBaselineIsAnErrorNotAnAbsence)
{
    RawDb db(path);
    // A row whose payload lacks the baseline's fields must throw a decode error rather than read
    // as no baseline.
    db.exec(QStringLiteral("INSERT INTO quality_baseline (id, saved_at, payload) VALUES (1, 1, '{\"savedAt\": 1}');"));
    EXPECT_THROW(await(store->loadBaseline()), json::DecodeError);
}

TEST_F(StoreDataTest, SessionBoundaryAndEarliestTime)
{
    EXPECT_EQ(await(store->lastSessionBoundary()), std::nullopt);
    EXPECT_EQ(await(store->earliestTimestamp()), std::nullopt);

    // Only qualitySessionReset counts as a boundary here: the later wake and
    // qualityBaselineCleared events leave the answer at 200.
    await(store->insertEvent(makeEvent(100, DiagnosticEventKind::wifiNodeChanged)));
    await(store->insertEvent(makeEvent(200, DiagnosticEventKind::qualitySessionReset)));
    await(store->insertEvent(makeEvent(300, DiagnosticEventKind::wake)));
    await(store->insertEvent(makeEvent(400, DiagnosticEventKind::qualityBaselineCleared)));
    EXPECT_EQ(await(store->lastSessionBoundary()), 200);

    await(store->insertWifiSnapshot(makeWifi(900)));
    await(store->insertWifiSnapshot(makeWifi(800)));
    // With no samples yet, the earliest time comes from the Wi-Fi readings, the lower of 900 and
    // 800.
    EXPECT_EQ(await(store->earliestTimestamp()), 800); // only Wi-Fi readings so far
    await(store->insertSamples(makeBatch(700, 1)));
    EXPECT_EQ(await(store->earliestTimestamp()), 700);
}

TEST_F(StoreDataTest, RowsThatDoNotDecodeFallBackToDefaults)
{
    {
        RawDb db(path);
        // Raw rows with values the store never writes: an unknown kind, a success of 2, an unknown
        // family, a row whose batch, target and route rows were deleted, and unknown incident,
        // severity and event texts.
        db.exec(QStringLiteral(
            "INSERT INTO network_samples VALUES (NULL, 'batch?', 10, 'satellite', 'L', 'h', 'i', 'l', 'g',"
            " 5, 2, 0, NULL, NULL, 'ipv6', NULL);"
            "INSERT INTO network_samples VALUES (NULL, 'batch?', 11, 'dns', 'L', 'h', 'i', 'l', 'g',"
            " 5, 1, 0, NULL, NULL, 'ipx', NULL);"
            // A row whose batch, target and route are gone.
            "INSERT INTO network_samples VALUES (NULL, 'gone', 12, 'http', 'L', 'gone', 'gone', 'l', 'g',"
            " 5, 1, 0, NULL, NULL, NULL, NULL);"
            "DELETE FROM sample_batches WHERE batch_id = 'gone'; DELETE FROM sample_targets WHERE host = 'gone';"
            "DELETE FROM sample_routes WHERE interface_name = 'gone';"
            // A row keyed by an id text of an earlier layout.
            "UPDATE sample_rows SET id = '0193F1A2-7B3C-7D4E-8F50-A1B2C3D4E5F6' WHERE timestamp = 11;"
            "INSERT INTO incidents (id, start_timestamp, end_timestamp, classification, severity, confidence,"
            " evidence_summary) VALUES ('x', 10, NULL, 'meteor', 'bogus', 0.4, 'e');"
            "INSERT INTO incidents (id, start_timestamp, end_timestamp, classification, severity, confidence,"
            " evidence_summary) VALUES ('y', 11, NULL, 'offline', 'info', 0.9, 'e');"
            "INSERT INTO events VALUES ('z', 10, 'earthquake', 'd');"
            "INSERT INTO wifi_snapshots (id, timestamp, interface_name, local_address, gateway_address, interface_up)"
            " VALUES ('w', 10, 'wlan0', 'l', 'g', 7);"));
    }
    const auto first = await(store->samples(0, 100));
    ASSERT_EQ(first.size(), 3u);
    // The unknown kind 'satellite' reads as publicIP, and the target id is built from that kind
    // and the host.
    EXPECT_EQ(first[0].target.kind, ProbeKind::publicIP);
    EXPECT_EQ(first[0].target.id, QStringLiteral("publicIP-h"));
    EXPECT_FALSE(first[0].success); // only exactly 1 is success
    EXPECT_TRUE(first[1].success);
    EXPECT_FALSE(first[0].id.isNull());
    EXPECT_NE(first[0].id, first[1].id);
    EXPECT_EQ(first[1].id, QUuid::fromString(QStringLiteral("0193F1A2-7B3C-7D4E-8F50-A1B2C3D4E5F6")));
    // Both rows store the text 'batch?', which is not a UUID, yet they read with one shared batch
    // id, so the fallback id is derived from the text.
    EXPECT_EQ(first[0].batchID, first[1].batchID); // the same stored text, the same id
    EXPECT_EQ(first[0].family, AddressFamily::ipv6);
    EXPECT_EQ(first[1].family, AddressFamily::ipv4); // an unknown family text reads as IPv4
    // What is gone reads as empty texts and an id of its own.
    EXPECT_EQ(first[2].target, ProbeTarget(ProbeKind::http, QString(), QString()));
    EXPECT_EQ(first[2].route.interfaceName, QString());
    EXPECT_EQ(first[2].route.gatewayAddress, QString());
    EXPECT_FALSE(first[2].batchID.isNull());
    EXPECT_NE(first[2].batchID, first[0].batchID);

    // A second read, and a read after reopening, give the same ids.
    const auto second = await(store->samples(0, 100));
    EXPECT_EQ(second, first);
    reopen();
    EXPECT_EQ(await(store->samples(0, 100)), first);

    const auto incidents = await(store->incidents(0, 100));
    ASSERT_EQ(incidents.size(), 2u);
    EXPECT_EQ(incidents[0].classification, IncidentClassification::unknown);
    EXPECT_EQ(incidents[0].severity, IncidentSeverity::warning);
    EXPECT_EQ(incidents[1].severity, IncidentSeverity::info);
    // An incident id text that is not a UUID reads with a fallback id that is the same at every
    // read.
    EXPECT_EQ(await(store->incidents(0, 100))[0].id, incidents[0].id);
    // Closing such an incident twice (each time as freshly read) writes one row, not one per read.
    for (double end : {50.0, 60.0}) {
        Incident closing = await(store->incidents(0, 100))[0];
        closing.endTimestamp = end;
        await(store->upsertIncident(closing));
    }
    EXPECT_EQ(RawDb(path).integer(QStringLiteral("SELECT COUNT(*) FROM incidents;")), 3);

    const auto events = await(store->events(0, 100));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, DiagnosticEventKind::pathChanged);

    const auto wifi = await(store->wifiSnapshots(0, 100));
    ASSERT_EQ(wifi.size(), 1u);
    // interface_up 7 reads as down, just as a success other than exactly 1 reads as failed.
    EXPECT_FALSE(wifi[0].interfaceUp);
    EXPECT_EQ(wifi[0].ssid, std::nullopt);
}

// Stored id texts read back as the UUID they spell, in either case; anything else (a stray
// character, braces) takes the fallback, never a wrong UUID.
TEST_F(StoreDataTest, IdTextsReadAsTheUuidTheySpell)
{
    const struct {
        const char* stored;
        bool spellsAUuid;
    } cases[] = {
        {"0193F1A2-7B3C-7D4E-8F50-A1B2C3D4E5F6", true},
        {"0193f1a2-7b3c-7d4e-8f50-a1b2c3d4e5f6", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF", true},
        {"0193F1A2-7B3C-7D4E-8F50-A1B2C3D4E5FG", false},
        {"0193F1A2-7B3C-7D4E-8F50+A1B2C3D4E5F6", false},
        {"{0193F1A2-7B3C-7D4E-8F50-A1B2C3D4E5F}", false},
    };
    double t = 1;
    // Each case gets its own sample at t = 1, 2, …, whose batch text is then rewritten to the
    // case's text.
    for (const auto& c : cases) {
        NetworkSample s = makeSample(t);
        RawDb(path).insertSamples({s});
        RawDb(path).exec(QStringLiteral("UPDATE network_samples SET batch_id = '%1' WHERE timestamp = %2;")
                             .arg(QLatin1String(c.stored))
                             .arg(t));
        const auto read = await(store->samples(t, t));
        ASSERT_EQ(read.size(), 1u) << c.stored;
        // QUuid::fromString gives a null id for text it cannot parse, so a bad case passes when
        // the read id differs from the parse or the parse is null.
        const QUuid spelled = QUuid::fromString(QLatin1String(c.stored));
        if (c.spellsAUuid)
            EXPECT_EQ(read[0].batchID, spelled) << c.stored;
        else
            EXPECT_TRUE(read[0].batchID != spelled || spelled.isNull()) << c.stored;
        t += 1;
    }
}

TEST_F(StoreDataTest, RollupReaderSkipsUnknownKindsAndKeepsNulls)
{
    {
        RawDb db(path);
        db.exec(QStringLiteral(
            "INSERT INTO sample_rollups VALUES (1700000040, 60, 'gateway', 5, 4, 30, 40, 50, 0.2, NULL, NULL, 'ipv4', 0, '');"
            "INSERT INTO sample_rollups VALUES (1700000100, 60, 'satellite', 5, 5, 1, 1, 1, 0, NULL, NULL, 'ipv4', 0, '');"
            "INSERT INTO sample_rollups VALUES (1700000160, 60, 'http', 2, 0, NULL, NULL, NULL, NULL, NULL, NULL, 'ipv6', 0, '');"
            "INSERT INTO sample_rollups VALUES (1700000160, 3600, 'http', 2, 0, NULL, NULL, NULL, NULL, NULL, NULL, 'ipv4', 0, '');"
            "INSERT INTO sample_rollups VALUES (1700000220, 60, 'dns', 1, 1, 9, 9, 9, 0, NULL, NULL, 'ipv4', 0, '');"));
    }
    // Width 60 from 1700000040 to 1700000160: the 'satellite' row is skipped, the 3600-wide row
    // and the dns row at 220 fall outside, and both ends are included.
    const auto rows = await(store->rollups(60, 1700000040, 1700000160));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (SampleRollup{1700000040, 60, ProbeKind::gateway, 5, 4, 30, 40, 50, 0.2, {}, {}}));
    // A rollup's id joins its start, width and kind, the numbers written as reals.
    EXPECT_EQ(rows[0].id(), QStringLiteral("1700000040.0-60.0-gateway"));
    EXPECT_EQ(rows[1], (SampleRollup{1700000160, 60, ProbeKind::http, 2, 0, {}, {}, {}, {}, {}, {}, AddressFamily::ipv6}));
}

// A read that breaks off part-way must fail, never look like "less data" or "nothing stored".
TEST_F(StoreDataTest, ReadsThatBreakOffAreErrorsNotMissingData)
{
    {
        RawDb db(path);
        // Thousands of rows make both tables span several pages, so a leaf in the middle can be
        // damaged while pages on either side still read.
        db.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999)"
            " INSERT INTO sample_rollups SELECT 1700000000 + 60 * i, 60, 'gateway', 5, 5, 1, 2, 3, 0, NULL, NULL, 'ipv4', 0, '' FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999)"
            " INSERT INTO network_samples SELECT NULL, 'b', 1000 + i,"
            " 'gateway', 'Router', '192.168.1.1', 'wlan0', 'l', 'g', 5, 1, 0, NULL, NULL, 'ipv4', NULL FROM n;"));
    }
    await(store->saveBaseline(makeBaseline(9)));
    await(store->insertEvent(makeEvent(100, DiagnosticEventKind::qualitySessionReset)));
    // All 3000 rollups read before the damage, so the later error comes from the zeroed page and
    // not from missing rows.
    ASSERT_EQ(await(store->rollups(60, 0, 2e9)).size(), 3000u);
    // The store is destroyed before its file is overwritten, and reopen makes a fresh one on the
    // damaged file.
    store.reset();

    zeroPagesOf(path, QStringLiteral("sample_rollups"), /*onlyMiddleLeaf=*/true);
    zeroPagesOf(path, QStringLiteral("quality_baseline"), false);
    zeroPagesOf(path, QStringLiteral("events"), false);
    // The events index is zeroed too, so the session-boundary read meets damage whether it goes
    // through the table or its index.
    zeroPagesOf(path, QStringLiteral("idx_events_timestamp"), false);
    zeroPagesOf(path, QStringLiteral("sample_rows"), true);
    reopen();

    for (const StoreError& e : {awaitError(store->rollups(60, 0, 2e9)), awaitError(store->loadBaseline()),
                                awaitError(store->lastSessionBoundary()), awaitError(store->samples(0, 1e9)),
                                awaitError(store->recentSamples(5000))}) {
        // Each read reports SQLITE_CORRUPT with SQLite's own message instead of returning fewer
        // rows or nothing.
        EXPECT_EQ(e.code(), SQLITE_CORRUPT);
        EXPECT_EQ(e.message(), QStringLiteral("database disk image is malformed"));
    }
}

TEST(StoreUnavailableTest, EveryOperationFailsWithCode99AndTheReason)
{
    const QString reason = QStringLiteral("disk full");
    // An unavailable store reports an in-memory location and keeps the reason it was given.
    auto store = SQLiteStore::unavailable(reason);
    EXPECT_FALSE(store->isAvailable());
    EXPECT_TRUE(store->location().isInMemory());
    EXPECT_EQ(store->unavailableReason(), reason);

    std::vector<StoreError> errors;
    errors.push_back(awaitError(store->insertSamples(makeBatch(1))));
    errors.push_back(awaitError(store->insertWifiSnapshot(makeWifi(1))));
    errors.push_back(awaitError(store->insertEvent(makeEvent(1))));
    errors.push_back(awaitError(store->insertMarker(makeMarker(1))));
    errors.push_back(awaitError(store->upsertIncident(makeIncident(1, std::nullopt))));
    errors.push_back(awaitError(store->insertLoadTest(LoadTestResult{})));
    errors.push_back(awaitError(store->saveBaseline(makeBaseline(1))));
    errors.push_back(awaitError(store->deleteBaseline()));
    errors.push_back(awaitError(store->loadBaseline()));
    errors.push_back(awaitError(store->lastSessionBoundary()));
    errors.push_back(awaitError(store->earliestTimestamp()));
    errors.push_back(awaitError(store->rollups(60, 0, 1)));
    errors.push_back(awaitError(store->recentSamples(1)));
    errors.push_back(awaitError(store->recentWifiSnapshots(1)));
    errors.push_back(awaitError(store->recentIncidents(1)));
    errors.push_back(awaitError(store->recentEvents(1)));
    errors.push_back(awaitError(store->recentMarkers(1)));
    errors.push_back(awaitError(store->samples(0, 1)));
    errors.push_back(awaitError(store->wifiSnapshots(0, 1)));
    errors.push_back(awaitError(store->incidents(0, 1)));
    errors.push_back(awaitError(store->events(0, 1)));
    errors.push_back(awaitError(store->markers(0, 1)));
    errors.push_back(awaitError(store->rollUpAndPrune(RetentionPolicy::standard(), 1e9)));
    // All twenty-three operations fail alike: code 99 and the given reason as message.
    for (std::size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].code(), 99) << i;
        EXPECT_EQ(errors[i].message(), reason) << i;
    }
}

// A period folded row by row: every row once and in time order across the reading thread's chunks;
// a visitor that fails and a page that is damaged both end the read with their own error.
TEST_F(StoreDataTest, RowByRowReadEndsWithTheVisitorOrTheDamage)
{
    {
        RawDb db(path);
        // Forty thousand rows at times 1000 to 40999: kinds cycle by i % 3, the first 25000 use
        // wlan0, latency is NULL when i % 7 is 0, loss is set on even i, and i % 5 = 0 is IPv6.
        db.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39999)"
            " INSERT INTO network_samples SELECT NULL, 'b', 1000 + i,"
            " CASE i % 3 WHEN 0 THEN 'gateway' WHEN 1 THEN 'publicIP' ELSE 'dns' END, 'R', 'h',"
            " CASE WHEN i < 25000 THEN 'wlan0' ELSE 'eth0' END, 'l', 'g',"
            " CASE WHEN i % 7 = 0 THEN NULL ELSE i % 50 END, i % 7 <> 0, 0, CASE WHEN i % 2 = 0 THEN 0.5 END, NULL,"
            " CASE WHEN i % 5 = 0 THEN 'ipv6' ELSE 'ipv4' END, NULL FROM n;"));
    }
    struct Seen {
        std::int64_t rows = 0, outOfOrder = 0, overWlan = 0, withoutLatency = 0, withLoss = 0, overIPv6 = 0;
        Timestamp last = 0;
    };
    // failAt -1 never equals the row count, which starts at 0, so that read visits every row; any
    // other value throws at that row.
    auto read = [&](std::int64_t failAt) {
        // The work runs on the store's connection, and a throw from the visitor leaves through
        // visitPeriodSamples and fails the awaited result.
        return store->runWithConnection([failAt](store::StoreDatabase& db) {
            Seen seen;
            db.visitPeriodSamples(0, 1e9, [&](const SampleRow& row) {
                if (seen.rows == failAt)
                    throw std::runtime_error("visitor gave up");
                seen.outOfOrder += row.timestamp < seen.last;
                seen.last = row.timestamp;
                seen.overWlan += row.interfaceName == QByteArrayView("wlan0");
                seen.withoutLatency += !row.latencyMilliseconds;
                seen.withLoss += row.packetLoss.has_value();
                seen.overIPv6 += row.family == AddressFamily::ipv6;
                ++seen.rows;
            });
            return seen;
        });
    };
    const Seen all = await(read(-1));
    EXPECT_EQ(all.rows, 40000);
    EXPECT_EQ(all.outOfOrder, 0);
    EXPECT_EQ(all.overWlan, 25000);
    // Multiples of 7 from 0 to 39998 number 5715; even i give 20000 rows with loss and i % 5 = 0
    // gives 8000 IPv6 rows.
    EXPECT_EQ(all.withoutLatency, 5715); // every seventh
    EXPECT_EQ(all.withLoss, 20000);
    EXPECT_EQ(all.overIPv6, 8000);

    EXPECT_THROW(await(read(20000)), std::runtime_error);
    // After the visitor threw part-way, a full read on the same store still sees all 40000 rows.
    EXPECT_EQ(await(read(-1)).rows, 40000) << "the connection is free again";

    store.reset();
    // One middle page of sample_rows is zeroed, so the row-by-row read breaks off part-way and
    // must fail with SQLITE_CORRUPT.
    zeroPagesOf(path, QStringLiteral("sample_rows"), /*onlyMiddleLeaf=*/true);
    reopen();
    const StoreError damaged = awaitError(read(-1));
    EXPECT_EQ(damaged.code(), SQLITE_CORRUPT);
}

// A kept statement is lent to one user at a time (one nested inside it prepares its own), comes back
// reset and unbound, and is the only one left until the cache lets it go.
TEST(StatementCacheTest, LendsAKeptStatementToOneUserAtATime)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    static const char* const sql = "SELECT ?1;";
    // Counts every statement prepared on the connection by walking sqlite3_next_stmt.
    const auto statements = [db] {
        int n = 0;
        for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st))
            ++n;
        return n;
    };
    store::StatementCache cache;
    for (int round = 0; round < 2; ++round) {
        // In round 0 this prepares; in round 1 it borrows the statement kept from round 0, and the
        // NULL result below shows it came back unbound.
        store::Statement outer(db, sql, &cache);
        EXPECT_EQ(outer.step(), SQLITE_ROW);
        EXPECT_TRUE(outer.isNull(0)) << "unbound at round " << round;
        // The statement has been stepped, so it is reset before new values are bound to it.
        outer.reset();
        outer.bindAll(7);
        ASSERT_EQ(outer.step(), SQLITE_ROW);
        // The same SQL is asked for while outer is still lent out, so inner gets a statement of
        // its own: two exist at once.
        store::Statement inner(db, sql, &cache);
        inner.bindAll(8);
        ASSERT_EQ(inner.step(), SQLITE_ROW);
        // Outer's row is still 7 after inner stepped, so the two are separate statements.
        EXPECT_EQ(outer.columnInt(0), 7);
        EXPECT_EQ(inner.columnInt(0), 8);
        EXPECT_EQ(statements(), 2);
    }
    // When both go out of scope the cache keeps one and finalizes the other, leaving one.
    EXPECT_EQ(statements(), 1);
    // Clearing the cache finalizes the kept statement; sqlite3_close returns SQLITE_BUSY while any
    // statement on the connection is unfinalized.
    cache.clear();
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}
