// Every closed hour of raw samples is kept folded beside them, for each kind and family, in
// sample_hours: how many rows it had, and for the kinds the history draws, what a fold of its points
// needs (its loss tally and its answered latencies, host by host). A fold is kept in parts small
// enough for a row of a page (a longer row would spill into pages of its own, scattered over the
// file), so that the pages of a month's folds are read ahead as the rows' are. A month's history then reads some
// three thousand of these instead of millions of points. The raw rows stay the evidence: triggers on
// them drop an hour's fold whenever a row of it is written, changed or deleted (a row written into an
// hour drops the folds of the later hours too, so that the folding, which goes on after the newest
// fold, folds them again), and a read takes the raw rows wherever no fold is.
#include "core/store/StoreDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pv::store {

namespace {

constexpr const char* kNewestFoldedHour = "SELECT max(start) FROM sample_hours WHERE kind = ?1 AND family = ?2;";
constexpr const char* kRowsOfHour = "SELECT latency_ms, success, unmeasured, target, packet_loss FROM sample_rows\n"
                                    "WHERE kind = ?1 AND family = ?2 AND timestamp >= ?3 AND timestamp < ?4\n"
                                    "ORDER BY timestamp, id;";
constexpr const char* kWriteHour =
    "INSERT OR REPLACE INTO sample_hours (kind, family, start, part, samples, points) VALUES (?1, ?2, ?3, ?4, ?5, ?6);";
// The bytes of a fold's part: a row of a few more stays within a quarter of a 4 KiB page.
constexpr qsizetype kPartBytes = 960;
// An hour is folded once a minute has passed since its end: the cycle that ran over the hour's end
// has written its batch by then. A row written into it later drops the fold again.
constexpr double kClosedAfter = 60;

template <typename T> void put(QByteArray& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T> bool take(QByteArrayView& in, T& value)
{
    if (static_cast<std::size_t>(in.size()) < sizeof value)
        return false;
    std::memcpy(&value, in.data(), sizeof value);
    in = in.sliced(sizeof value);
    return true;
}

// A range whose kind and family are the small integers every row written since the kinds became
// integers has; only those are folded.
bool foldedRange(const SampleRange& range, int& kind, int& family)
{
    bool kindOk = false, familyOk = false;
    kind = range.kind.toInt(&kindOk);
    family = range.family.toInt(&familyOk);
    return kindOk && familyOk && kind >= 0 && kind <= 3 && (family == kStoredIpv4 || family == kStoredIpv6);
}

} // namespace

bool StoreDatabase::foldNextHour(Timestamp now)
{
    const Timestamp closedBefore = std::floor((now - kClosedAfter) / kSampleHourSeconds) * kSampleHourSeconds;
    for (const SampleRange& range : sampleRanges(db_)) {
        int kind = 0, family = 0;
        if (!foldedRange(range, kind, family))
            continue;
        Statement newest(db_, kNewestFoldedHour);
        newest.bindAll(kind, family);
        if (newest.step() != SQLITE_ROW)
            throw lastError(db_);
        const Timestamp from = newest.isNull(0) ? -1e300 : newest.columnDouble(0) + kSampleHourSeconds;
        const std::optional<Timestamp> first = sampleTimeBound(db_, {range}, false, from, closedBefore);
        if (!first)
            continue;
        const Timestamp start = std::floor(*first / kSampleHourSeconds) * kSampleHourSeconds;
        if (start + kSampleHourSeconds > closedBefore)
            continue;

        // The fold: what HistorySlices::addSample makes of each point, in the points' order.
        Statement rows(db_, kRowsOfHour);
        rows.bindAll(kind, family, start, start + kSampleHourSeconds);
        std::int64_t samples = 0;
        std::uint32_t measured = 0, failed = 0;
        bool everyCarriesLoss = true;
        std::vector<double> losses;
        std::vector<std::pair<std::int64_t, std::vector<double>>> hosts;
        int rc;
        while ((rc = rows.step()) == SQLITE_ROW) {
            ++samples;
            if (!rows.isNull(2))
                continue; // never measured: only counted
            ++measured;
            const std::optional<double> latency = rows.columnOptDouble(0);
            const bool answered = latency && rows.columnInt64(1) == 1;
            if (!answered)
                ++failed;
            if (const std::optional<double> loss = rows.columnOptDouble(4); !loss)
                everyCarriesLoss = false;
            else if (*loss != 0) // adding a zero changes no sum
                losses.push_back(*loss);
            if (!answered)
                continue;
            const std::int64_t target = rows.columnInt64(3);
            auto host = std::find_if(hosts.begin(), hosts.end(), [&](const auto& h) { return h.first == target; });
            if (host == hosts.end())
                host = hosts.insert(hosts.end(), {target, {}});
            host->second.push_back(*latency);
        }
        if (rc != SQLITE_DONE)
            throw lastError(db_);
        QByteArray points;
        if (kind == storedKind(ProbeKind::gateway) || kind == storedKind(ProbeKind::publicIP)) {
            put(points, measured);
            put(points, failed);
            put(points, static_cast<std::uint8_t>(everyCarriesLoss));
            put(points, static_cast<std::uint32_t>(losses.size()));
            for (double loss : losses)
                put(points, loss);
            put(points, static_cast<std::uint32_t>(hosts.size()));
            for (const auto& [target, values] : hosts) {
                put(points, target);
                put(points, static_cast<std::uint32_t>(values.size()));
            }
            for (const auto& host : hosts)
                for (double value : host.second)
                    put(points, value);
        }
        Statement write(db_, kWriteHour);
        int part = 0;
        for (qsizetype at = 0; at == 0 || at < points.size(); at += kPartBytes, ++part) {
            write.bindAll(kind, family, start, part, samples, Statement::Blob{points.mid(at, kPartBytes)});
            write.run();
            write.reset();
        }
        return true;
    }
    return false;
}

bool readSampleHour(QByteArrayView points, SampleHour& hour, const std::vector<QByteArray>* hostNames)
{
    std::uint32_t measured = 0, failed = 0, count = 0;
    std::uint8_t every = 1;
    if (!take(points, measured) || !take(points, failed) || !take(points, every) || !take(points, count))
        return false;
    hour.measured = measured;
    hour.failed = failed;
    hour.everyCarriesLoss = every != 0;
    hour.losses.resize(count);
    for (double& loss : hour.losses)
        if (!take(points, loss))
            return false;
    if (!take(points, count))
        return false;
    hour.hosts.resize(count);
    std::size_t latencies = 0;
    for (auto& [host, n] : hour.hosts) {
        std::int64_t target = 0;
        std::uint32_t values = 0;
        if (!take(points, target) || !take(points, values))
            return false;
        const auto key = static_cast<std::uint64_t>(target);
        host = hostNames && key < hostNames->size() ? QByteArrayView((*hostNames)[key]) : QByteArrayView();
        n = values;
        latencies += values;
    }
    if (static_cast<std::size_t>(points.size()) != latencies * sizeof(double))
        return false;
    hour.latencies.resize(latencies);
    std::memcpy(hour.latencies.data(), points.data(), points.size());
    return true;
}

} // namespace pv::store
