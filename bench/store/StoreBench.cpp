// Evidence store speed on a realistic month of data (see bench/support/BenchDatabase.h).
#include "bench/support/BenchDatabase.h"
#include "core/app/HistoryViewModel.h"
#include "core/store/SQLiteStore.h"
#include "core/store/StoreDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

using namespace pv;
using namespace pv::bench;

namespace {

// Runs a store operation to its end on a private loop.
void check(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::abort();
    }
}

std::int64_t scalar(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    check(db, sqlite3_prepare_v2(db, sql, -1, &st, nullptr), sql);
    std::int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
}

} // namespace

// Writes a database file (and its WAL) out to disk, and with `drop` also drops it from the page
// cache, so that the next read comes from disk. A fresh copy is always written out first: its
// dirty pages would otherwise be flushed by the first checkpoint's sync, inside the measurement.
void settleOnDisk(const QString& path, bool drop)
{
    for (const char* suffix : {"", "-wal"}) {
        const int fd = ::open((path + QLatin1String(suffix)).toUtf8().constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        if (drop)
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void dropFromPageCache(const QString& path) { settleOnDisk(path, true); }

// CPU time of the whole process (every thread), in milliseconds: steadier than wall time on a
// loaded machine.
double processCpuMilliseconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The raw samples' layout a benchmark runs on: only the layout of today (1) is left, since the store
// reads the samples' kinds and families as the integers it now writes; an earlier build of the
// benchmark measures the layouts before.
enum LayoutArg { previousLayout, timeOrderedLayout };

const QString& monthIn(int, bool dualStack = false)
{
    return dualStack ? dualStackDatabase() : thirtyDayDatabase();
}

// Five-sample batches as the probe cycle writes them, one committed row per sample, into the
// 30-day database, right after its last batch.
static void BM_InsertFiveSampleBatch(benchmark::State& state)
{
    const QString copy = freshCopyOf(monthIn(static_cast<int>(state.range(0))));
    settleOnDisk(copy, false);
    {
        SQLiteStore store(SQLiteStore::Location::file(copy));
        std::mt19937 rng(1);
        std::int64_t n = 1;
        const double cpuBefore = processCpuMilliseconds();
        for (auto _ : state) {
            ProbeBatch batch = benchBatch(rng, n, kDataEnd + 4.5 * static_cast<double>(n));
            ++n;
            run(store.insertSamples(std::move(batch)));
        }
        state.counters["cpu ms"] = (processCpuMilliseconds() - cpuBefore) / static_cast<double>(state.iterations());
    }
    removeDatabase(copy);
    state.SetItemsProcessed(state.iterations());
    state.counters["batches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertFiveSampleBatch)->ArgName("time_ordered")->Arg(timeOrderedLayout)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The quality refresh and the history screen read a day of raw samples: warm (the store open, the
// file in the page cache), repeated for at least two seconds.
static void BM_Read24HourWindow(benchmark::State& state)
{
    SQLiteStore store(SQLiteStore::Location::file(monthIn(static_cast<int>(state.range(0)))));
    std::size_t rows = run(store.samples(kDataEnd - kDay, kDataEnd)).size();
    const double cpuBefore = processCpuMilliseconds();
    for (auto _ : state)
        rows = run(store.samples(kDataEnd - kDay, kDataEnd)).size();
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["cpu ms"] = (processCpuMilliseconds() - cpuBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Read24HourWindow)->ArgName("time_ordered")->Arg(timeOrderedLayout)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The history's month: the router and provider points of 30 days (all raw samples kept), the parts
// at once, and the count of every sample.
static void BM_VisitMonthOfSamplePoints(benchmark::State& state)
{
    SQLiteStore store(SQLiteStore::Location::file(monthIn(static_cast<int>(state.range(0)))));
    struct alignas(64) Count { // a cache line each: the parts count at once
        std::size_t n = 0;
    };
    std::vector<Count> counts(SQLiteStore::periodReadParts());
    std::int64_t total = 0;
    auto visitAll = [&] {
        std::vector<std::function<void(const SamplePoint&)>> visitors;
        for (Count& count : counts) {
            count.n = 0;
            visitors.push_back([&count](const SamplePoint&) { ++count.n; });
        }
        total = run(store.visitSamples(kDataEnd - 30 * kDay, kDataEnd, {ProbeKind::gateway, ProbeKind::publicIP},
                                       std::move(visitors)))
                    .total;
    };
    visitAll();
    const double cpuBefore = processCpuMilliseconds();
    for (auto _ : state)
        visitAll();
    state.counters["cpu ms"] = (processCpuMilliseconds() - cpuBefore) / static_cast<double>(state.iterations());
    std::size_t rows = 0;
    for (const Count& count : counts)
        rows += count.n;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["samples"] = static_cast<double>(total);
}
BENCHMARK(BM_VisitMonthOfSamplePoints)
    ->ArgName("time_ordered")
    ->Arg(timeOrderedLayout)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

// A month of raw points visited right after a start: the store just opened (its read-ahead started
// as the history starts it), the file out of the page cache. No view reads this any more at its first
// switch (the month reads the folded hours and only the hours two slices share as points, see
// BM_HistoryFirstMonthView), so the read-ahead reads only the newest day of these pages.
static void BM_VisitMonthOfSamplePointsCold(benchmark::State& state)
{
    const QString& path = monthIn(static_cast<int>(state.range(0)));
    const bool readAhead = state.range(1) != 0;
    std::int64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dropFromPageCache(path);
        auto store = std::make_unique<SQLiteStore>(SQLiteStore::Location::file(path));
        std::vector<std::function<void(const SamplePoint&)>> visitors(SQLiteStore::periodReadParts(),
                                                                       [](const SamplePoint&) {});
        state.ResumeTiming();
        if (readAhead)
            store->warmFileCache();
        total = run(store->visitSamples(kDataEnd - 30 * kDay, kDataEnd, {ProbeKind::gateway, ProbeKind::publicIP},
                                        std::move(visitors)))
                    .total;
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["samples"] = static_cast<double>(total);
}
BENCHMARK(BM_VisitMonthOfSamplePointsCold)
    ->ArgNames({"time_ordered", "readahead"})
    ->Args({timeOrderedLayout, 0})
    ->Args({timeOrderedLayout, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The history's first month view right after a start, as the view asks for it: the store just
// opened, the history opened (its read-ahead started, the day range's read asked for) and the month
// clicked at once; timed from that moment to the month's summary folded. Cold: the file is out of
// the page cache when the store opens (dropped with posix_fadvise on a private copy, so that no
// other reader of the shared databases is touched). Every raw sample of the month is kept. The
// iterations' wall and CPU times are reported as min / median / max.
static void BM_HistoryFirstMonthView(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    const QString copy = freshCopyOf(thirtyDayDatabase());
    settleOnDisk(copy, false);
    if (!cold) { // the whole file into the page cache once
        QFile file(copy);
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) {
            }
    }
    std::vector<double> wall, cpu;
    long long samples = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settleOnDisk(copy, cold);
        auto store = std::make_shared<SQLiteStore>(SQLiteStore::Location::file(copy));
        state.ResumeTiming();
        const auto began = std::chrono::steady_clock::now();
        const double cpuBefore = processCpuMilliseconds();
        {
            HistoryViewModel::Reader reader = HistoryViewModel::storeReader(store);
            asio::io_context io;
            std::optional<HistorySummary> month;
            std::exception_ptr error;
            asio::co_spawn(io, reader(HistoryRange::day, kDataEnd - kDay, kDataEnd), asio::detached);
            asio::co_spawn(io, reader(HistoryRange::month, kDataEnd - 30 * kDay, kDataEnd),
                           [&](std::exception_ptr e, HistoryReadings readings) {
                               error = e;
                               if (!e)
                                   month = makeHistorySummary(HistoryRange::month, std::move(readings),
                                                              kDataEnd - 30 * kDay, kDataEnd);
                           });
            io.run();
            if (error)
                std::rethrow_exception(error);
            samples = month->sampleCount;
        }
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
        cpu.push_back(processCpuMilliseconds() - cpuBefore);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    removeDatabase(copy);
    const auto spread = [&](const char* name, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        state.counters[std::string(name) + " min"] = v.front();
        state.counters[std::string(name) + " med"] = v[v.size() / 2];
        state.counters[std::string(name) + " max"] = v.back();
    };
    spread("ms", wall);
    spread("cpu ms", cpu);
    state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_HistoryFirstMonthView)->ArgName("cold")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

// The first read after start-up: a store just opened, its file out of the page cache.
static void BM_Read24HourWindowCold(benchmark::State& state)
{
    const QString& path = monthIn(static_cast<int>(state.range(0)));
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<SQLiteStore>(SQLiteStore::Location::file(path));
        dropFromPageCache(path);
        state.ResumeTiming();
        rows = run(store->samples(kDataEnd - kDay, kDataEnd)).size();
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Read24HourWindowCold)->ArgName("time_ordered")->Arg(timeOrderedLayout)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The Wi-Fi readings' reads, warm: a day (0), the month (1), the newest hundred (2), and the oldest
// time of the store (3), of the dual-stack month.
static void BM_ReadWifiReadings(benchmark::State& state)
{
    SQLiteStore store(SQLiteStore::Location::file(monthIn(timeOrderedLayout, true)));
    const auto read = [&store, which = state.range(0)]() -> std::size_t {
        switch (which) {
        case 0: return run(store.wifiSnapshots(kDataEnd - kDay, kDataEnd)).size();
        case 1: return run(store.wifiSnapshots(kDataEnd - 30 * kDay, kDataEnd)).size();
        case 2: return run(store.recentWifiSnapshots(100)).size();
        default: return run(store.earliestTimestamp()).has_value() ? 1 : 0;
        }
    };
    std::size_t rows = read();
    for (auto _ : state)
        rows = read();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ReadWifiReadings)->ArgName("read")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// Roll-up reads as the history screen and the dossier make them: hour buckets for a month, minute
// buckets for up to a week (the 30-day minute read is there for comparison), from the month the
// standard policy leaves: roll-ups of the older weeks, written between the minute buckets.
static void BM_ReadRollups(benchmark::State& state)
{
    SQLiteStore store(SQLiteStore::Location::file(standardRetentionDatabase()));
    const double width = static_cast<double>(state.range(0));
    const double days = static_cast<double>(state.range(1));
    std::size_t rows = 0;
    for (auto _ : state)
        rows = run(store.rollups(width, kDataEnd - days * kDay, kDataEnd)).size();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ReadRollups)
    ->ArgNames({"width", "days"})
    ->Args({3600, 30})
    ->Args({60, 7})
    ->Args({60, 30})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A pass under the `long` policy whose cut-off moves by an hour: each one rolls up and deletes a
// whole hour of raw samples (the passes in between roll nothing up).
static void BM_RollUpAndPruneHourlyPass(benchmark::State& state)
{
    const QString copy = freshCopyOf(monthIn(static_cast<int>(state.range(0))));
    settleOnDisk(copy, false);
    {
        SQLiteStore store(SQLiteStore::Location::file(copy));
        double now = kDataEnd + 3600;
        for (auto _ : state) {
            run(store.rollUpAndPrune(RetentionPolicy::longTerm(), now));
            now += 3600;
        }
    }
    removeDatabase(copy);
}
BENCHMARK(BM_RollUpAndPruneHourlyPass)->ArgName("time_ordered")->Arg(timeOrderedLayout)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

enum PolicyArg { standardPolicy, longTermPolicy };
enum IdsArg { randomIds, timeOrderedIds };

// What the first pass after a day off finds: under the standard policy a database already pruned to
// a week of raw samples, under the long-term one the whole month; both have a day to roll up.
const QString& dayOffDatabase(int policy, int ids)
{
    if (ids == randomIds)
        return thirtyDayDatabaseWithRandomIds();
    return policy == standardPolicy ? standardRetentionDatabase() : thirtyDayDatabase();
}

// Bytes the pass writes into the write-ahead log: a reader holding its snapshot open keeps every
// checkpoint from resetting the log, so its final size is all that was written to it.
double walBytesOfPass(const QString& source, const RetentionPolicy& policy)
{
    const QString copy = freshCopyOf(source);
    settleOnDisk(copy, false);
    double bytes = 0;
    {
        SQLiteStore store(SQLiteStore::Location::file(copy));
        sqlite3* reader = nullptr;
        check(reader, sqlite3_open(copy.toUtf8().constData(), &reader), "open");
        check(reader, sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM events;", nullptr, nullptr, nullptr), "pin");
        const auto before = static_cast<double>(QFileInfo(copy + QStringLiteral("-wal")).size());
        run(store.rollUpAndPrune(policy, kDataEnd + kDay));
        bytes = static_cast<double>(QFileInfo(copy + QStringLiteral("-wal")).size()) - before;
        sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
    }
    removeDatabase(copy);
    return bytes;
}

// The first pass after the program was off for a day: a day of raw samples to roll up and delete,
// with the file cold (out of the page cache) or warm. Meanwhile a batch is written every 50 ms the
// way the probe cycle writes them; the longest of those waits is reported.
static void BM_FirstPruneAfterADayOff(benchmark::State& state)
{
    const int policyArg = static_cast<int>(state.range(0));
    const bool cold = state.range(1) != 0;
    const int ids = static_cast<int>(state.range(2));
    const RetentionPolicy policy = policyArg == standardPolicy ? RetentionPolicy::standard() : RetentionPolicy::longTerm();
    const QString& source = dayOffDatabase(policyArg, ids);
    double longestInsert = 0;
    int inserts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString copy = freshCopyOf(source);
        settleOnDisk(copy, cold);
        auto store = std::make_unique<SQLiteStore>(SQLiteStore::Location::file(copy));
        if (!cold)
            run(store->samples(kDataEnd - kDay, kDataEnd)); // a read that warms the store's own cache
        state.ResumeTiming();

        asio::io_context io;
        bool pruned = false;
        std::exception_ptr error;
        const auto passBegan = std::chrono::steady_clock::now();
        double passSeconds = 0;
        asio::co_spawn(io, store->rollUpAndPrune(policy, kDataEnd + kDay), [&](std::exception_ptr e) {
            passSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - passBegan).count();
            error = e;
            pruned = true;
        });
        asio::co_spawn(
            io,
            [&]() -> rt::awaitable<void> {
                std::mt19937 rng(7);
                asio::steady_timer timer(io);
                // Bounded: at most 2000 batches (100 s of passing).
                for (std::int64_t n = 0; !pruned && n < 2000; ++n) {
                    const auto began = std::chrono::steady_clock::now();
                    co_await store->insertSamples(benchBatch(rng, n, kDataEnd + kDay + 4.5 * static_cast<double>(n)));
                    longestInsert = std::max(
                        longestInsert, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
                    ++inserts;
                    timer.expires_after(std::chrono::milliseconds(50));
                    co_await timer.async_wait(asio::use_awaitable);
                }
            },
            asio::detached);
        io.run();
        if (error)
            std::rethrow_exception(error);
        state.SetIterationTime(passSeconds);

        state.PauseTiming();
        store.reset();
        removeDatabase(copy);
        state.ResumeTiming();
    }
    state.counters["longest insert ms"] = longestInsert;
    state.counters["inserts"] = inserts;
    state.counters["WAL MB"] = walBytesOfPass(source, policy) / 1e6;
}
BENCHMARK(BM_FirstPruneAfterADayOff)
    ->ArgNames({"long", "cold", "v7"})
    ->Args({standardPolicy, 0, timeOrderedIds})
    ->Args({standardPolicy, 1, timeOrderedIds})
    ->Args({longTermPolicy, 0, timeOrderedIds})
    ->Args({longTermPolicy, 1, timeOrderedIds})
    ->Args({longTermPolicy, 0, randomIds})
    ->Args({longTermPolicy, 1, randomIds})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// The minute buckets of a day of raw samples summarised by the store's roll-up statement (the
// hourly pass above does both widths in one read of the hour).
static void BM_RollUpMinuteBucketsOfADay(benchmark::State& state)
{
    const QString copy = freshCopyOf(monthIn(static_cast<int>(state.range(0))));
    settleOnDisk(copy, false);
    {
        store::StoreDatabase db(StoreLocation::file(copy));
        double from = kDataStart;
        for (auto _ : state) {
            db.rollUp(60, from, from + kDay);
            from += kDay;
        }
    }
    removeDatabase(copy);
}
BENCHMARK(BM_RollUpMinuteBucketsOfADay)
    ->ArgName("time_ordered")
    ->Arg(timeOrderedLayout)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// Database size per day of monitoring, and where it goes: every table and index (pages in use, by
// dbstat), for an IPv4-only and a dual-stack month.
static void BM_BytesPerDay(benchmark::State& state)
{
    const int layout = static_cast<int>(state.range(0));
    const bool dualStack = state.range(1) != 0;
    const QString path = monthIn(layout, dualStack);
    for (auto _ : state)
        benchmark::DoNotOptimize(QFileInfo(path).size());
    sqlite3* db = nullptr;
    check(db, sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), "open");
    const auto rows = static_cast<double>(scalar(db, "SELECT COUNT(*) FROM network_samples;"));
    state.counters["raw rows"] = rows;
    sqlite3_stmt* st = nullptr;
    check(db,
          sqlite3_prepare_v2(db,
                             "SELECT name, SUM(pgsize), SUM(pgsize - unused) FROM dbstat GROUP BY name ORDER BY 2 DESC;",
                             -1, &st, nullptr),
          "dbstat");
    std::fprintf(stderr, "%s, %s layout: bytes per day by table and index (pages, of which in use)\n",
                 dualStack ? "dual-stack" : "IPv4 only", layout == timeOrderedLayout ? "time ordered" : "rows by key");
    double total = 0;
    double samples = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        const auto bytes = static_cast<double>(sqlite3_column_int64(st, 1));
        total += bytes;
        const bool ofSamples = name.startsWith(QLatin1String("idx_network_samples")) || name == QLatin1String("network_samples") ||
                               name.startsWith(QLatin1String("sample_rows")) || name.startsWith(QLatin1String("sample_targets")) ||
                               name.startsWith(QLatin1String("sample_routes")) || name.startsWith(QLatin1String("sample_batches")) ||
                               name.startsWith(QLatin1String("sample_keys")) || name == QLatin1String("sample_hours") ||
                               name.startsWith(QLatin1String("sqlite_autoindex_sample_"));
        if (ofSamples)
            samples += bytes;
        if (bytes > 300000 || ofSamples)
            std::fprintf(stderr, "  %-42s %8.2f MB/day %8.2f in use %7.1f B/sample\n", qPrintable(name), bytes / 30 / 1e6,
                         static_cast<double>(sqlite3_column_int64(st, 2)) / 30 / 1e6, ofSamples ? bytes / rows : 0.0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.counters["MB/day"] = total / 30 / 1e6;
    state.counters["samples MB/day"] = samples / 30 / 1e6;
    state.counters["B/sample"] = samples / rows;
}
BENCHMARK(BM_BytesPerDay)
    ->ArgNames({"time_ordered", "dual"})
    ->Args({timeOrderedLayout, 0})
    ->Args({timeOrderedLayout, 1})
    ->Iterations(1);

// The query plan of every statement the store reads the raw samples with, on both layouts.
static void BM_SampleQueryPlans(benchmark::State& state)
{
    const int layout = static_cast<int>(state.range(0));
    sqlite3* db = nullptr;
    check(db, sqlite3_open_v2(monthIn(layout, true).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), "open");
    std::vector<const char*> statements = store::sampleReadStatements();
    for (const char* sql : store::retentionSampleStatements())
        statements.push_back(sql);
    std::int64_t scans = 0;
    for (auto _ : state) {
        std::fprintf(stderr, "query plans, %s layout:\n", layout == timeOrderedLayout ? "time ordered" : "rows by key");
        for (const char* sql : statements) {
            std::fprintf(stderr, "%s\n", sql);
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, (QByteArray("EXPLAIN QUERY PLAN ") + sql).constData(), -1, &st, nullptr) != SQLITE_OK &&
                layout == previousLayout) {
                std::fprintf(stderr, "    -> %s\n", sqlite3_errmsg(db)); // a write of today's layout
                continue;
            }
            check(db, st ? SQLITE_OK : SQLITE_ERROR, sql);
            while (sqlite3_step(st) == SQLITE_ROW) {
                const QByteArray detail(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
                scans += (detail.startsWith("SCAN network_samples") || detail.startsWith("SCAN s") ||
                          detail.startsWith("SCAN sample_rows")) && !detail.contains("INDEX");
                std::fprintf(stderr, "    -> %s\n", detail.constData());
            }
            sqlite3_finalize(st);
        }
    }
    sqlite3_close(db);
    state.counters["full scans"] = static_cast<double>(scans);
}
BENCHMARK(BM_SampleQueryPlans)->ArgName("time_ordered")->Arg(timeOrderedLayout)->Iterations(1);

BENCHMARK_MAIN();
