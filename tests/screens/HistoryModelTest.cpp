// The history model without a display: the slicing of raw samples and roll-ups, the summary, the
// loads through the store, and the rule that the newest load always wins.

#include "core/app/HistoryViewModel.h"
#include "core/store/SQLiteStore.h"
#include "core/store/StoreDatabase.h"
#include "reports/DossierBuilder.h"
#include "ui/screens/HistoryLogic.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>
#include <thread>

using namespace pv;

namespace {

constexpr Timestamp kStart = 1'765'000'000;
constexpr Timestamp kEnd = kStart + 96 * 900; // slices of 15 minutes

NetworkSample sample(ProbeKind kind, Timestamp t, std::optional<double> ms, bool success = true, const char* host = "h")
{
    NetworkSample s;
    s.id = QUuid::createUuid();
    s.timestamp = t;
    s.target = ProbeTarget{kind, QStringLiteral("t"), QString::fromLatin1(host)};
    s.latencyMilliseconds = ms;
    s.success = success;
    return s;
}

SampleRollup rollup(ProbeKind kind, Timestamp t, int count, int ok, std::optional<double> p50)
{
    SampleRollup r;
    r.bucketStart = t;
    r.bucketSeconds = 60;
    r.targetKind = kind;
    r.sampleCount = count;
    r.successCount = ok;
    r.p50Milliseconds = p50;
    return r;
}

Timestamp slice(int i) { return kStart + 900.0 * i + 1; }

void expectSameSummaries(const HistorySummary& a, const HistorySummary& b)
{
    EXPECT_EQ(a.sampleCount, b.sampleCount);
    EXPECT_EQ(a.coverageRatio, b.coverageRatio);
    ASSERT_EQ(a.buckets.size(), b.buckets.size());
    for (std::size_t i = 0; i < a.buckets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.buckets[i].medianGatewayMs, b.buckets[i].medianGatewayMs);
        EXPECT_EQ(a.buckets[i].medianProviderMs, b.buckets[i].medianProviderMs);
        EXPECT_EQ(a.buckets[i].lossRatio, b.buckets[i].lossRatio);
        EXPECT_EQ(a.buckets[i].isAggregated, b.buckets[i].isAggregated);
    }
}

TEST(HistoryBuckets, MedianIsTheUpperMiddleOfTheSortedValues)
{
    const std::vector<std::pair<std::vector<double>, std::optional<double>>> cases{
        {{}, std::nullopt}, {{7}, 7}, {{10, 20}, 20}, {{40, 10, 30, 20}, 30}, {{5, 1, 3}, 3}};
    for (const auto& [values, median] : cases)
        EXPECT_EQ(historyMedian(values), median) << values.size();
}

TEST(HistoryBuckets, RawDataWinsSliceBySliceAndRollupsFillTheRest)
{
    const auto refused = [](NetworkSample s) { // the system let no echo out: no point, in slice 0 or 7
        s.measured = false;
        s.packetLoss = 1;
        return s;
    };
    std::vector<NetworkSample> samples{
        sample(ProbeKind::gateway, slice(0), 4), sample(ProbeKind::gateway, slice(0), 6),
        sample(ProbeKind::publicIP, slice(0), 20), sample(ProbeKind::publicIP, slice(0), 99, false), // a failure
        sample(ProbeKind::publicIP, slice(0), std::nullopt, false),
        refused(sample(ProbeKind::publicIP, slice(0), std::nullopt, false)),
        refused(sample(ProbeKind::publicIP, slice(7), std::nullopt, false)),
        sample(ProbeKind::gateway, slice(1), 50, false), // failed router samples count nowhere
        sample(ProbeKind::dns, slice(3), 12), sample(ProbeKind::http, slice(3), 80),
        sample(ProbeKind::gateway, kEnd, 9),        // at the end: the last slice
        sample(ProbeKind::gateway, kStart - 1, 1), // before the start: ignored
    };
    // Slice 6: the provider is the fastest host among those answering at least half as often as the
    // most answering one (b answered once), by its upper median.
    for (const auto& [host, ms] : {std::pair{"a", 30}, {"c", 60}, {"a", 10}, {"b", 5}, {"c", 25}, {"a", 40}, {"c", 50},
                                   {"a", 20}, {"c", 45}})
        samples.push_back(sample(ProbeKind::publicIP, slice(6), ms, true, host));
    const std::vector<SampleRollup> rollups{
        rollup(ProbeKind::publicIP, slice(0), 10, 10, 1000), // raw data wins in slice 0
        rollup(ProbeKind::gateway, slice(1), 10, 10, 3), rollup(ProbeKind::gateway, slice(1), 10, 10, 5),
        rollup(ProbeKind::gateway, slice(2), 10, 10, 8), // router roll-ups only: not aggregated
        rollup(ProbeKind::publicIP, slice(4), 10, 8, 30), rollup(ProbeKind::dns, slice(5), 4, 4, 20)};
    const auto b = buildBuckets(samples, rollups, kStart, kEnd);
    ASSERT_EQ(b.size(), 96u);
    EXPECT_DOUBLE_EQ(b[10].start, kStart + 9000);

    struct Row {
        int index;
        std::optional<double> router, provider, loss;
        bool aggregated;
    };
    const Row rows[] = {
        {0, 6, 20, 2.0 / 3.0, false},          {1, 5, std::nullopt, std::nullopt, false},
        {2, 8, std::nullopt, std::nullopt, false}, {3, std::nullopt, std::nullopt, std::nullopt, false},
        {4, std::nullopt, 30, 0.2, true},      {5, std::nullopt, std::nullopt, std::nullopt, false},
        {6, std::nullopt, 30, 0.0, false},      {7, std::nullopt, std::nullopt, std::nullopt, false},
        {95, 9, std::nullopt, std::nullopt, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const HistoryBucket& bucket = b[static_cast<std::size_t>(r.index)];
        EXPECT_EQ(bucket.medianGatewayMs, r.router);
        EXPECT_EQ(bucket.medianProviderMs, r.provider);
        ASSERT_EQ(bucket.lossRatio.has_value(), r.loss.has_value());
        if (r.loss) {
            EXPECT_NEAR(*bucket.lossRatio, *r.loss, 1e-12);
        }
        EXPECT_EQ(bucket.isAggregated, r.aggregated);
    }
    EXPECT_TRUE(b[3].isGap());
    EXPECT_TRUE(buildBuckets(samples, rollups, kEnd, kEnd).empty());

    // Over edges that are not whole, each time falls into the slice its offset over the width gives,
    // rounded down, to the last bit, in time order and reversed: four points from two bits before each
    // slice's first time, each with a loss share of its own, so a slice's loss tells which it holds.
    const Timestamp start = 1'765'432'109.123, end = start + 30 * 86400 + 0.37, width = (end - start) / kHistorySliceCount;
    std::vector<NetworkSample> edges;
    std::vector<LossTally> expected(kHistorySliceCount);
    for (int i = 0; i <= kHistorySliceCount; ++i) {
        Timestamp t = std::nextafter(std::nextafter(start + width * i, 0.0), 0.0);
        for (int k = 0; k < 4; ++k, t = std::nextafter(t, end * 2)) {
            edges.push_back(sample(ProbeKind::publicIP, t, 20));
            edges.back().packetLoss = static_cast<double>(edges.size()) / 1024;
            if (t >= start)
                expected[std::size_t(std::min<double>(std::floor((t - start) / width), kHistorySliceCount - 1))].add(edges.back());
        }
    }
    for (const bool reversed : {false, true}) {
        if (reversed)
            std::reverse(edges.begin(), edges.end());
        const auto e = buildBuckets(edges, {}, start, end);
        ASSERT_EQ(e.size(), expected.size());
        for (std::size_t i = 0; i < e.size(); ++i) {
            ASSERT_TRUE(e[i].lossRatio && expected[i].ratio()) << i;
            EXPECT_NEAR(*e[i].lossRatio, *expected[i].ratio(), 1e-12) << i << (reversed ? " reversed" : "");
        }
    }
}

// The store hands a long period over in several folds (its parts are read at once): merged, they
// give the very slices that one fold of every sample gives.
TEST(HistoryBuckets, FoldsOfPartsMergeIntoTheSlicesOfTheWhole)
{
    HistoryReadings whole;
    for (int i = 0; i < 400; ++i) {
        const ProbeKind kind = i % 3 == 0 ? ProbeKind::gateway : i % 3 == 1 ? ProbeKind::publicIP : ProbeKind::http;
        const bool ok = i % 7 != 0;
        whole.samples.push_back(sample(kind, kStart + i * 200.0, ok ? std::optional<double>(i % 37) : std::nullopt, ok));
    }
    whole.rollups = {rollup(ProbeKind::publicIP, slice(95), 10, 7, 30), rollup(ProbeKind::gateway, slice(94), 3, 3, 4)};

    HistoryReadings parted;
    parted.rollups = whole.rollups;
    for (int f = 0; f < 3; ++f)
        parted.folded.push_back(std::make_shared<HistorySlices>(kStart, kEnd));
    for (std::size_t i = 0; i < whole.samples.size(); ++i) {
        const NetworkSample& x = whole.samples[i];
        // Uneven consecutive parts, one left empty, and a few samples listed rather than folded.
        if (i % 50 == 0)
            parted.samples.push_back(x);
        else
            parted.folded[i < 90 ? 0 : 2]->addSample(x.timestamp, x.target.kind, x.latencyMilliseconds, x.success, true,
                                                     x.packetLoss, x.target.host.toUtf8());
    }
    expectSameSummaries(makeHistorySummary(HistoryRange::day, whole, kStart, kEnd),
                        makeHistorySummary(HistoryRange::day, parted, kStart, kEnd));
}

// The hours the store keeps folded give every slice exactly what their points give, whatever the
// range and its start; a row written into a folded hour and a pass that prunes raw samples out of
// folded hours leave nothing stale, and the next pass folds again.
TEST(HistoryBuckets, FoldedHoursGiveWhatTheirPointsGive)
{
    const Timestamp now = 1'765'400'000.25;
    const QString path = test::freshDatabasePath();
    std::vector<NetworkSample> rows;
    for (int i = 0; i < 7000; ++i) // every 37 s for three days, a sixth over IPv6
        for (const ProbeKind kind : {ProbeKind::gateway, ProbeKind::publicIP, ProbeKind::dns}) {
            NetworkSample s = sample(kind, now - 3 * 86400 + 37.0 * i, 5 + std::fmod(i * 7.31, 40), i % 9 != 0,
                                     i % 2 ? "1.1.1.1" : "8.8.8.8");
            s.measured = i % 23 != 0;
            s.packetLoss = i % 5 == 0 ? std::nullopt : std::optional<double>(i % 3 == 0 ? 0.2 : 0.0);
            s.family = i % 6 == 0 ? AddressFamily::ipv6 : AddressFamily::ipv4;
            rows.push_back(s);
        }
    auto store = std::make_shared<SQLiteStore>(SQLiteStore::Location::file(path));
    test::RawDb raw(path);
    raw.insertSamples(rows);
    const auto folds = [&] { return raw.integer(QStringLiteral("SELECT COUNT(*) FROM sample_hours WHERE part = 0;")); };
    const auto expectFoldedAsPoints = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const HistoryRange range : allHistoryRanges())
            for (const Timestamp end : {now, now - 1234.5}) {
                SCOPED_TRACE(rawValue(range).toStdString() + " to " + std::to_string(end));
                HistoryReadings points, folded;
                for (HistoryReadings* r : {&points, &folded}) {
                    SampleHourVisit hours;
                    std::vector<std::function<void(const SamplePoint&)>> visitors;
                    for (int i = 0; i < 6; ++i) {
                        auto part = std::make_shared<HistorySlices>(end - duration(range), end);
                        visitors.push_back([part](const SamplePoint& p) {
                            part->addSample(p.timestamp, p.kind, p.latencyMilliseconds, p.success, p.measured,
                                            p.packetLoss, p.host);
                        });
                        hours.visitors.push_back([part](const SampleHour& h) { part->addHour(h); });
                        r->folded.push_back(part);
                    }
                    hours.takenAlike = [part = r->folded[0]](Timestamp a, Timestamp b) { return part->takesAlike(a, b); };
                    test::await(store->visitSamples(end - duration(range), end, HistorySlices::foldedKinds(),
                                                    std::move(visitors), r == &folded ? hours : SampleHourVisit{}));
                }
                expectSameSummaries(makeHistorySummary(range, std::move(points), end - duration(range), end),
                                    makeHistorySummary(range, std::move(folded), end - duration(range), end));
            }
    };
    test::await(store->rollUpAndPrune(RetentionPolicy::longTerm(), now));
    EXPECT_EQ(folds(), 72 * 3 * 2); // every hour but the one still open, of each kind and family
    expectFoldedAsPoints("folded");

    // A row written into the third hour drops its kind and family's folds of that hour and the later ones.
    rows.resize(1);
    rows[0].timestamp = now - 3 * 86400 + 5400;
    raw.insertSamples(rows);
    EXPECT_EQ(folds(), 72 * 3 * 2 - 70);
    expectFoldedAsPoints("a row written late");
    // A retention of two and a half days prunes the first twelve hours and their folds; the dropped
    // ones are folded again.
    test::await(store->rollUpAndPrune(RetentionPolicy::uniform(2.5 * 86400), now));
    EXPECT_EQ(folds(), 60 * 3 * 2);
    expectFoldedAsPoints("pruned and folded again");
    // A fold whose bytes do not read as one (a damaged file) is read as its points.
    raw.exec(QStringLiteral("UPDATE sample_hours SET points = x'00' WHERE kind = 1 AND family = 0 AND part = 0 AND "
                            "start = (SELECT max(start) FROM sample_hours);"));
    expectFoldedAsPoints("a damaged fold");
}

TEST(HistoryBuckets, SummaryCountsEverySampleAndCoversInNinetySixths)
{
    HistoryReadings r;
    r.samples = {sample(ProbeKind::gateway, slice(0), 4), sample(ProbeKind::dns, slice(1), 9),
                 sample(ProbeKind::publicIP, slice(2), std::nullopt, false), sample(ProbeKind::http, slice(2), 30)};
    r.rollups = {rollup(ProbeKind::http, slice(40), 7, 7, 12), rollup(ProbeKind::gateway, slice(41), 5, 0, 3)};
    const HistorySummary s = makeHistorySummary(HistoryRange::week, r, kStart, kEnd);
    EXPECT_EQ(s.sampleCount, 4 + 7 + 5);
    // Slices 0, 2 and 41: the unanswered provider probe gives no median, yet it was measured (an outage).
    EXPECT_DOUBLE_EQ(s.coverageRatio, 3.0 / 96);
    EXPECT_EQ(s.range, HistoryRange::week);

    // IPv6 samples and roll-ups are counted but draw nothing in a slice that holds IPv4; in a slice
    // (or on a network) that had only IPv6, they are what is drawn.
    const auto ipv6 = [](auto x) {
        x.family = AddressFamily::ipv6;
        return x;
    };
    HistoryReadings dual = r;
    dual.samples.push_back(ipv6(sample(ProbeKind::gateway, slice(0), 400)));
    dual.rollups.push_back(ipv6(rollup(ProbeKind::gateway, slice(60), 5, 0, 3)));
    const HistorySummary d = makeHistorySummary(HistoryRange::week, dual, kStart, kEnd);
    EXPECT_EQ(d.sampleCount, s.sampleCount + 1 + 5);
    EXPECT_EQ(d.buckets[0].medianGatewayMs, s.buckets[0].medianGatewayMs);
    EXPECT_EQ(d.buckets[60].medianGatewayMs, 3);
    EXPECT_DOUBLE_EQ(d.coverageRatio, s.coverageRatio + 1.0 / 96);
    HistoryReadings only6;
    only6.samples = {ipv6(sample(ProbeKind::gateway, slice(0), 4))};
    EXPECT_EQ(makeHistorySummary(HistoryRange::week, only6, kStart, kEnd).buckets[0].medianGatewayMs, 4);

    const HistorySummary empty = makeHistorySummary(HistoryRange::day, {}, kStart, kEnd);
    EXPECT_EQ(empty.buckets.size(), 96u);
    EXPECT_TRUE(std::all_of(empty.buckets.begin(), empty.buckets.end(), [](const auto& b) { return b.isGap(); }));
    EXPECT_EQ(empty.coverageRatio, 0);
    EXPECT_EQ(empty.sampleCount, 0);
}

// ---- The model --------------------------------------------------------------------------------------

// A reader whose loads each wait on a gate that the test opens, on threads of their own.
struct GatedReader {
    struct Gate {
        std::promise<bool> open; // true: succeed, false: fail
        HistoryRange range;
    };
    asio::thread_pool pool{4};
    std::vector<std::shared_ptr<Gate>> gates;
    HistoryReadings readings;

    HistoryViewModel::Reader reader()
    {
        return [this](HistoryRange range, Timestamp, Timestamp) {
            auto gate = std::make_shared<Gate>();
            gate->range = range;
            gates.push_back(gate);
            return asio::co_spawn(
                pool,
                [gate, readings = readings]() -> rt::awaitable<HistoryReadings> {
                    if (!gate->open.get_future().get())
                        throw std::runtime_error("disk I/O error");
                    co_return readings;
                },
                asio::use_awaitable);
        };
    }
};

std::shared_ptr<HistoryViewModel> gatedModel(GatedReader& r)
{
    return HistoryViewModel::create(r.reader(), [] { return kEnd; });
}

bool finishes(const HistoryViewModel& m, int loads)
{
    return test::pumpUntil([&] { return m.finishedLoads() >= loads; });
}

TEST(HistoryModel, ARangeChangeReloadsAndTheSameRangeDoesNot)
{
    GatedReader r;
    auto model = gatedModel(r);
    model->setRange(HistoryRange::day);
    EXPECT_TRUE(r.gates.empty());
    EXPECT_FALSE(model->isLoading());
    model->setRange(HistoryRange::month);
    ASSERT_TRUE(test::pumpUntil([&] { return r.gates.size() == 1; }));
    EXPECT_TRUE(model->isLoading());
    EXPECT_EQ(r.gates[0]->range, HistoryRange::month);
    r.gates[0]->open.set_value(true);
    ASSERT_TRUE(finishes(*model, 1));
    ASSERT_TRUE(model->summary());
    EXPECT_EQ(model->summary()->range, HistoryRange::month);
    EXPECT_FALSE(model->isLoading());
}

TEST(HistoryModel, TheNewestLoadWinsWhateverTheOrderAndOutcomeOfTheOlderOne)
{
    struct Case {
        const char* name;
        bool olderSucceeds;
        bool olderFinishesFirst;
    };
    for (const Case c : {Case{"stale failure after", false, false}, Case{"stale success after", true, false},
                         Case{"stale failure before", false, true}, Case{"stale success before", true, true}}) {
        SCOPED_TRACE(c.name);
        GatedReader r;
        auto model = gatedModel(r);
        model->reload();
        model->setRange(HistoryRange::week);
        ASSERT_TRUE(test::pumpUntil([&] { return r.gates.size() == 2; }));
        int summaries = 0;
        QObject::connect(model.get(), &HistoryViewModel::summaryChanged, [&] { ++summaries; });
        const auto older = r.gates[0];
        const auto newer = r.gates[1];
        if (c.olderFinishesFirst) {
            older->open.set_value(c.olderSucceeds);
            ASSERT_TRUE(finishes(*model, 1));
            EXPECT_EQ(summaries, 0);
            EXPECT_TRUE(model->isLoading()) << "the newer load is still running";
            newer->open.set_value(true);
        } else {
            newer->open.set_value(true);
            ASSERT_TRUE(finishes(*model, 1));
            older->open.set_value(c.olderSucceeds);
        }
        ASSERT_TRUE(finishes(*model, 2));
        EXPECT_EQ(summaries, 1);
        ASSERT_TRUE(model->summary());
        EXPECT_EQ(model->summary()->range, HistoryRange::week);
        EXPECT_FALSE(model->isLoading());
    }
}

TEST(HistoryModel, AFailedLoadClearsTheSummaryAndTheLoadingState)
{
    GatedReader r;
    auto model = gatedModel(r);
    model->reload();
    ASSERT_TRUE(test::pumpUntil([&] { return r.gates.size() == 1; }));
    r.gates[0]->open.set_value(true);
    ASSERT_TRUE(finishes(*model, 1));
    ASSERT_TRUE(model->summary());
    model->reload();
    ASSERT_TRUE(test::pumpUntil([&] { return r.gates.size() == 2; }));
    EXPECT_TRUE(model->summary()) << "the earlier summary stays while the next one loads";
    r.gates[1]->open.set_value(false);
    ASSERT_TRUE(finishes(*model, 2));
    EXPECT_FALSE(model->summary());
    EXPECT_FALSE(model->isLoading());
}

TEST(HistoryModel, AModelGoneBeforeItsLoadStartsReadsNothing)
{
    GatedReader r;
    auto model = gatedModel(r);
    model->reload();
    model.reset();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(r.gates.empty());
}

TEST(HistoryModel, LoadsThroughTheStoreGiveASummaryEvenForAnEmptyStore)
{
    auto store = std::make_shared<SQLiteStore>(SQLiteStore::Location::inMemory());
    auto model = HistoryViewModel::create(store);
    model->reload();
    ASSERT_TRUE(finishes(*model, 1));
    ASSERT_TRUE(model->summary());
    EXPECT_EQ(model->summary()->buckets.size(), 96u);
    EXPECT_EQ(model->summary()->sampleCount, 0);
    EXPECT_EQ(model->summary()->coverageRatio, 0);
    EXPECT_TRUE(model->summary()->incidents.empty());

    // A stored batch and an open incident that began before the period show up in the next load.
    const Timestamp now = nowTimestamp();
    ProbeBatch batch;
    batch.id = QUuid::createUuid();
    batch.timestamp = now - 60;
    // Two public hosts, each answering: the slice quotes the faster one's figure, and its loss is the
    // echoes' (a third of the six), as every other surface counts them.
    batch.samples = {sample(ProbeKind::gateway, now - 60, 3), sample(ProbeKind::publicIP, now - 60, 37),
                     sample(ProbeKind::publicIP, now - 59, 12)};
    batch.samples[1].target.host = QStringLiteral("8.8.8.8");
    batch.samples[1].packetLoss = 2.0 / 3;
    batch.samples[2].target.host = QStringLiteral("1.1.1.1");
    batch.samples[2].packetLoss = 0.0;
    for (auto& s : batch.samples)
        s.batchID = batch.id;
    Incident open;
    open.id = QUuid::createUuid();
    open.startTimestamp = now - 2 * 86400;
    test::await(store->insertSamples(batch));
    test::await(store->upsertIncident(open));
    model->reload();
    ASSERT_TRUE(finishes(*model, 2));
    ASSERT_TRUE(model->summary());
    EXPECT_EQ(model->summary()->sampleCount, 3);
    EXPECT_DOUBLE_EQ(model->summary()->coverageRatio, 1.0 / 96);
    const auto measured = std::find_if(model->summary()->buckets.begin(), model->summary()->buckets.end(),
                                       [](const HistoryBucket& b) { return !b.isGap(); });
    ASSERT_NE(measured, model->summary()->buckets.end());
    EXPECT_EQ(measured->medianProviderMs, 12.0);
    EXPECT_NEAR(measured->lossRatio.value_or(-1), 1.0 / 3, 1e-9);
    EXPECT_EQ(model->summary()->openIncidents().size(), 1u);
}

// The day's coverage caption through the store: slices before the first measurement the file holds
// are named as time before measuring began; once anything was measured earlier (a raw sample, or
// only its roll-up after the retention pass) a missing slice may be sleep or a stopped program.
TEST(HistoryModel, TimeBeforeTheFirstMeasurementIsNamedAsSuch)
{
    const QString before = QStringLiteral("A hiányzó rész a mérés kezdete előtti idő");
    const QString beforeAndPaused = QStringLiteral("A hiányzó rész a mérés kezdete előtti idő, alvás vagy leállított app");
    const QString paused = QStringLiteral("A hiányzó rész alvás vagy leállított app");
    const QString nothing = QStringLiteral("Ebben az időszakban még nem mértünk");
    const Timestamp now = 1'765'400'000;
    enum class Earlier { none, rawSample, rolledUpOnly };
    struct Row {
        const char* name;
        std::vector<int> slicesBack; // 15-minute slices before now that hold a batch
        Earlier earlier;
        bool startsBefore;
        QString caption;
    } rows[] = {
        {"fresh install, measured since", {0, 1, 2, 3, 4, 5, 6, 7}, Earlier::none, true, before},
        {"fresh install, then paused", {0, 1, 7}, Earlier::none, true, beforeAndPaused},
        {"fresh install, nothing yet", {}, Earlier::none, true, nothing},
        {"measured days ago", {0, 1, 2, 3, 4, 5, 6, 7}, Earlier::rawSample, false, paused},
        {"measured a month ago, rolled up", {0, 1, 2, 3, 4, 5, 6, 7}, Earlier::rolledUpOnly, false, paused},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto store = std::make_shared<SQLiteStore>(SQLiteStore::Location::inMemory());
        std::vector<ProbeBatch> batches;
        auto addBatch = [&](Timestamp t) {
            ProbeBatch b;
            b.id = QUuid::createUuid();
            b.timestamp = t;
            b.samples = {sample(ProbeKind::gateway, t, 3), sample(ProbeKind::publicIP, t, 21)};
            for (auto& s : b.samples)
                s.batchID = b.id;
            batches.push_back(b);
        };
        if (r.earlier == Earlier::rawSample)
            addBatch(now - 3 * 86400);
        if (r.earlier == Earlier::rolledUpOnly)
            addBatch(now - 30 * 86400);
        for (int back : r.slicesBack)
            addBatch(now - 60 - 900.0 * back);
        for (const ProbeBatch& b : batches)
            test::await(store->insertSamples(b));
        test::await(store->rollUpAndPrune(RetentionPolicy::standard(), now));
        auto model = HistoryViewModel::create(HistoryViewModel::storeReader(store), [now] { return now; });
        model->reload();
        ASSERT_TRUE(finishes(*model, 1));
        ASSERT_TRUE(model->summary());
        EXPECT_EQ(model->summary()->startsBeforeFirstMeasurement, r.startsBefore);
        EXPECT_EQ(history::coverageTiles(*model->summary())[0].caption, r.caption);
    }
}

// A month after the standard retention pass (raw rows for the newest week, hour roll-ups before it) on a
// dual-stack and on an IPv6-only network: each slice draws the analysed family's stored rows (the upper
// median of its raw public-host latencies, else of its roll-ups' p50s), and every sample is counted.
TEST(HistoryModel, TheMonthDrawsTheAnalysedFamily)
{
    const Timestamp now = 1'765'400'000, start = now - duration(HistoryRange::month);
    for (const bool dualStack : {true, false}) {
        SCOPED_TRACE(dualStack ? "dual stack" : "IPv6 only");
        const QString path = test::freshDatabasePath();
        std::vector<NetworkSample> rows;
        for (int i = 0; i < 30 * 72; ++i) // every 20 minutes
            for (const AddressFamily family : {AddressFamily::ipv4, AddressFamily::ipv6})
                for (const ProbeKind kind : {ProbeKind::gateway, ProbeKind::publicIP, ProbeKind::dns})
                    if (dualStack || family == AddressFamily::ipv6) {
                        const double base = family == AddressFamily::ipv6 ? 40 : 20;
                        rows.push_back(test::makeSample(start + 1200.0 * i + base / 80, kind,
                                                        kind == ProbeKind::publicIP ? base + i % 7 : 2.0));
                        rows.back().family = family;
                    }
        {
            store::StoreDatabase db(StoreLocation::file(path));
            test::RawDb(path).insertSamples(rows);
            db.rollUpAndPrune(RetentionPolicy::standard(), now);
        }
        test::RawDb raw(path);
        std::map<int, double> expected;
        for (const QString& row : raw.column(
                 QStringLiteral(
                     "WITH p(s, e, w) AS (SELECT %1, %2, (%2 - %1) / 96.0), raw AS (SELECT MIN(95, CAST((timestamp "
                     "- s) / w AS INT)) AS slice, latency_ms AS v FROM network_samples, p WHERE target_kind = 'publicIP' "
                     "AND family %3 AND timestamp BETWEEN s AND e), rolled AS (SELECT MIN(95, CAST((bucket_start - s) / w "
                     "AS INT)) AS slice, p50_ms AS v FROM sample_rollups, p WHERE bucket_seconds = 3600 AND target_kind "
                     "= 'publicIP' AND family = '%4' AND bucket_start BETWEEN s AND e), v AS (SELECT * FROM raw UNION ALL "
                     "SELECT * FROM rolled WHERE slice NOT IN (SELECT slice FROM raw)), r AS (SELECT slice, v, ROW_NUMBER() "
                     "OVER (PARTITION BY slice ORDER BY v) - 1 AS k, COUNT(*) OVER (PARTITION BY slice) AS n FROM v) "
                     "SELECT slice || ' ' || v FROM r WHERE k = n / 2;")
                     .arg(start, 0, 'f', 3).arg(now, 0, 'f', 3)
                     .arg(dualStack ? "IS NULL" : "= 'ipv6'", dualStack ? "ipv4" : "ipv6")))
            expected[row.section(u' ', 0, 0).toInt()] = row.section(u' ', 1, 1).toDouble();
        EXPECT_GE(expected.size(), 95u);

        auto model = HistoryViewModel::create(
            HistoryViewModel::storeReader(std::make_shared<SQLiteStore>(SQLiteStore::Location::file(path))), [now] { return now; });
        // Pruned under the standard retention, the long one now in force: the month's note names the
        // week of raw samples the store holds, as the dossier does.
        model->setRawRetention([] { return RetentionPolicy::longTerm().rawSampleSeconds; });
        model->setRange(HistoryRange::month);
        ASSERT_TRUE(finishes(*model, 1));
        ASSERT_TRUE(model->summary() && model->summary()->buckets.size() == 96u);
        EXPECT_TRUE(model->summary()->buckets.front().isAggregated);
        EXPECT_TRUE(history::aggregatedNote(*model->summary()).startsWith(QStringLiteral("Ami régebbi, mint az utolsó 7 nap,")))
            << history::aggregatedNote(*model->summary()).toStdString();
        for (int i = 0; i < 96; ++i)
            EXPECT_EQ(model->summary()->buckets[std::size_t(i)].medianProviderMs,
                      expected.count(i) ? std::optional<double>(expected[i]) : std::nullopt) << "slice " << i;
        EXPECT_EQ(model->summary()->sampleCount, raw.integer(QStringLiteral("SELECT (SELECT COUNT(*) FROM network_samples) "
                                                                            "+ (SELECT SUM(sample_count) FROM sample_rollups "
                                                                            "WHERE bucket_seconds = 3600 AND bucket_start >= %1);")
                                                                 .arg(start, 0, 'f', 3)));
    }
}

// A dual-stack month whose IPv4 stops 4.6 days before its end (an IPv6-only network from then on),
// after the standard retention pass: every view draws each stretch from the family analysed in it,
// IPv4 where the stretch holds it, IPv6 after, so the day and the week hold no blank that would be
// read as sleep, and the week's dossier draws the same.
TEST(HistoryModel, AStretchMeasuredOverIPv6OnlyIsDrawnFromIPv6)
{
    const Timestamp now = 1'765'400'000, start = now - duration(HistoryRange::month), ipv4Stops = now - 4.6 * 86400;
    const QString path = test::freshDatabasePath();
    std::vector<NetworkSample> rows;
    for (int i = 0; start + 180.0 * i < now; ++i) {
        const Timestamp t = start + 180.0 * i;
        for (const AddressFamily family : {AddressFamily::ipv4, AddressFamily::ipv6}) {
            if (family == AddressFamily::ipv4 && t >= ipv4Stops)
                continue;
            const double base = family == AddressFamily::ipv6 ? 40 : 20, offset = family == AddressFamily::ipv6 ? 0.5 : 0;
            for (const ProbeKind kind : {ProbeKind::gateway, ProbeKind::publicIP, ProbeKind::dns}) {
                rows.push_back(test::makeSample(t + offset, kind, kind == ProbeKind::publicIP ? base + i % 7 : 2.0));
                rows.back().family = family;
            }
        }
    }
    {
        store::StoreDatabase db(StoreLocation::file(path));
        test::RawDb(path).insertSamples(rows);
        db.rollUpAndPrune(RetentionPolicy::standard(), now);
    }
    auto store = std::make_shared<SQLiteStore>(SQLiteStore::Location::file(path));
    auto model = HistoryViewModel::create(HistoryViewModel::storeReader(store), [now] { return now; });
    for (int loads = 1; const HistoryRange range : {HistoryRange::day, HistoryRange::week}) {
        SCOPED_TRACE(rawValue(range).toStdString());
        range == model->range() ? model->reload() : model->setRange(range);
        ASSERT_TRUE(finishes(*model, loads++));
        ASSERT_TRUE(model->summary() && model->summary()->buckets.size() == 96u);
        const HistorySummary& summary = *model->summary();
        // Each slice as the stored raw rows give it: the public hosts' IPv4 latencies where the slice
        // holds any, else the IPv6 ones.
        const double from = now - duration(range), width = duration(range) / 96;
        for (int i = 0; i < 96; ++i) {
            std::vector<double> ipv4, ipv6;
            for (const NetworkSample& x : rows)
                if (x.target.kind == ProbeKind::publicIP && x.timestamp >= from + width * i &&
                    (i == 95 ? x.timestamp <= now : x.timestamp < from + width * (i + 1)))
                    (x.family == AddressFamily::ipv4 ? ipv4 : ipv6).push_back(*x.latencyMilliseconds);
            EXPECT_EQ(summary.buckets[std::size_t(i)].medianProviderMs, historyMedian(ipv4.empty() ? ipv6 : ipv4))
                << "slice " << i;
        }
        EXPECT_EQ(summary.coverageRatio, 1.0);
        const QString caption = history::coverageTiles(summary)[0].caption.value_or(QString());
        EXPECT_FALSE(caption.contains(QStringLiteral("alvás"))) << caption.toStdString();
    }
    // The week's dossier draws every slice, the ones after IPv4 stopped from IPv6, and covers it all.
    store::StoreDatabase db(StoreLocation::file(path));
    const DossierRequest week{now - 7 * 86400.0, now, false, QStringLiteral("HU")};
    const DossierDocument doc = DossierBuilder::makeDocument(week, now, db, QStringLiteral("1.0"));
    EXPECT_EQ(doc.coverageRatio, 1.0);
    ASSERT_EQ(doc.timeline.size(), std::size_t(DossierBuilder::timelineSlices));
    for (const DossierTimelinePoint& point : doc.timeline) {
        ASSERT_TRUE(point.providerMilliseconds) << point.time - week.start;
        EXPECT_EQ(*point.providerMilliseconds >= 40, point.time >= ipv4Stops) << point.time - week.start;
    }
}

} // namespace
