#include "core/app/HistoryViewModel.h"

#include "core/app/LinkState.h"

#include "core/app/IncidentEvidence.h"

#include "core/records/AnalysedFamily.h"
#include "core/records/Localization.h"
#include "core/store/SQLiteStore.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <thread>

namespace pv {

QString title(HistoryRange r)
{
    switch (r) {
    case HistoryRange::day: return L("24 óra");
    case HistoryRange::week: return L("7 nap");
    case HistoryRange::month: return L("30 nap");
    }
    return {};
}

double duration(HistoryRange r)
{
    switch (r) {
    case HistoryRange::day: return 86400;
    case HistoryRange::week: return 604800;
    case HistoryRange::month: return 2592000;
    }
    return 0;
}

double rollupBucketSeconds(HistoryRange r)
{
    return r == HistoryRange::day || r == HistoryRange::week ? 60 : 3600;
}

std::vector<Incident> HistorySummary::openIncidents() const
{
    std::vector<Incident> open;
    std::copy_if(incidents.begin(), incidents.end(), std::back_inserter(open),
                 [](const Incident& i) { return i.isOpen(); });
    return open;
}

bool HistorySummary::containsAggregatedBuckets() const
{
    return std::any_of(buckets.begin(), buckets.end(), [](const HistoryBucket& b) { return b.isAggregated; });
}

std::optional<double> historyMedian(std::vector<double> values)
{
    if (values.empty())
        return std::nullopt;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

HistorySlices::HistorySlices(Timestamp start, Timestamp end) : start_(start), empty_(!(end - start > 0))
{
    if (!empty_) {
        width_ = (end - start) / kHistorySliceCount;
        slices_.resize(kHistorySliceCount);
    }
}

std::optional<std::size_t> HistorySlices::indexOf(Timestamp t) const
{
    // Negative offsets are ignored; an item at or after the end falls into the last slice.
    const double offset = t - start_;
    if (empty_ || offset < 0 || std::isnan(offset))
        return std::nullopt;
    return static_cast<std::size_t>(std::min<double>(std::floor(offset / width_), kHistorySliceCount - 1));
}

HistorySlices::Slice* HistorySlices::sliceOf(Timestamp t)
{
    if (t >= knownFrom_ && t < knownUntil_)
        return &slices_[known_];
    const std::optional<std::size_t> index = indexOf(t);
    if (!index)
        return nullptr;
    // The slice's edges under the same rule, to the last bit: the index never falls as the time
    // grows, so the first time of the slice and the first of the next are found by stepping from
    // their estimates one representable time at a time (a step or two at most).
    const auto firstOf = [&](std::size_t i) {
        Timestamp edge = start_ + width_ * static_cast<double>(i);
        constexpr double up = std::numeric_limits<double>::infinity();
        while (indexOf(edge).value_or(0) >= i && edge > start_)
            edge = std::nextafter(edge, -up);
        while (indexOf(edge).value_or(0) < i || !indexOf(edge))
            edge = std::nextafter(edge, up);
        return edge;
    };
    known_ = *index;
    knownFrom_ = *index == 0 ? start_ : firstOf(*index);
    knownUntil_ = *index + 1 == kHistorySliceCount ? std::numeric_limits<double>::infinity() : firstOf(*index + 1);
    return &slices_[known_];
}

void HistorySlices::addSample(Timestamp t, ProbeKind kind, const std::optional<double>& latencyMilliseconds,
                              bool success, bool measured, std::optional<double> packetLoss, QByteArrayView host)
{
    ++sampleCount_;
    Slice* slice = sliceOf(t);
    if (!slice || !measured) // an echo that never left the machine is no point
        return;
    const bool answered = latencyMilliseconds && success;
    switch (kind) {
    case ProbeKind::gateway:
        // A failed router sample counts nowhere.
        if (answered)
            slice->router.push_back(*latencyMilliseconds);
        break;
    case ProbeKind::publicIP:
        slice->providerLoss.add(true, answered, packetLoss);
        if (answered)
            slice->provider.add(host, *latencyMilliseconds);
        break;
    case ProbeKind::dns:
    case ProbeKind::http: break;
    }
}

void HistorySlices::addHour(const SampleHour& hour)
{
    sampleCount_ += hour.samples;
    Slice* slice = sliceOf(hour.start);
    if (!slice)
        return;
    switch (hour.kind) {
    case ProbeKind::gateway:
        slice->router.insert(slice->router.end(), hour.latencies.begin(), hour.latencies.end());
        break;
    case ProbeKind::publicIP: {
        slice->providerLoss.addMeasured(hour.measured, hour.failed, hour.losses, hour.everyCarriesLoss);
        const double* values = hour.latencies.data();
        for (const auto& [host, count] : hour.hosts) {
            slice->provider.add(host, values, count);
            values += count;
        }
        break;
    }
    case ProbeKind::dns:
    case ProbeKind::http: break;
    }
}

bool HistorySlices::takesAlike(Timestamp from, Timestamp until) const
{
    const std::optional<std::size_t> first = indexOf(from);
    const std::optional<std::size_t> last = indexOf(std::nextafter(until, from));
    return first && last && *first == *last;
}

void HistorySlices::HostLatencies::add(QByteArrayView host, const double* values, std::size_t count)
{
    if (count == 0)
        return;
    auto it = std::find_if(hosts.begin(), hosts.end(), [&](const Host& h) { return QByteArrayView(h.name) == host; });
    if (it == hosts.end())
        it = hosts.insert(hosts.end(), {host.toByteArray(), {}});
    it->values.insert(it->values.end(), values, values + count);
}

void HistorySlices::HostLatencies::add(QByteArrayView host, double value) { add(host, &value, 1); }

void HistorySlices::HostLatencies::merge(HostLatencies&& other)
{
    for (Host& h : other.hosts) {
        auto it = std::find_if(hosts.begin(), hosts.end(), [&](const Host& mine) { return mine.name == h.name; });
        if (it == hosts.end())
            hosts.push_back(std::move(h));
        else
            it->values.insert(it->values.end(), h.values.begin(), h.values.end());
    }
    other.hosts.clear();
}

std::size_t HistorySlices::HostLatencies::size() const
{
    std::size_t n = 0;
    for (const Host& h : hosts)
        n += h.values.size();
    return n;
}

std::optional<double> HistorySlices::HostLatencies::takeMedian()
{
    // Each host stands for as many answers as it has latencies; the choice reads no more of a host's
    // figures than its upper median.
    std::vector<std::vector<double>> medians;
    std::vector<long long> answers;
    for (Host& h : hosts) {
        answers.push_back(static_cast<long long>(h.values.size()));
        const std::optional<double> median = historyMedian(std::move(h.values));
        medians.push_back(median ? std::vector<double>{*median} : std::vector<double>{});
    }
    hosts.clear();
    const std::optional<std::size_t> chosen = stats::providerHost(medians, answers);
    return chosen ? std::optional<double>(medians[*chosen].front()) : std::nullopt;
}

const std::vector<ProbeKind>& HistorySlices::foldedKinds()
{
    static const std::vector<ProbeKind> kinds{ProbeKind::gateway, ProbeKind::publicIP};
    return kinds;
}

void HistorySlices::addRollup(const SampleRollup& r)
{
    sampleCount_ += r.sampleCount;
    Slice* slice = sliceOf(r.bucketStart);
    if (!slice)
        return;
    switch (r.targetKind) {
    case ProbeKind::publicIP:
        slice->rollupLoss.addBucket(r.sampleCount, r.successCount, r.unmeasuredCount, r.lossRatio);
        if (r.p50Milliseconds)
            slice->rollupProvider.add(r.host.toUtf8(), *r.p50Milliseconds, r.successCount);
        break;
    case ProbeKind::gateway:
        if (r.p50Milliseconds)
            slice->rollupRouter.push_back(*r.p50Milliseconds);
        break;
    case ProbeKind::dns:
    case ProbeKind::http: break;
    }
}

void HistorySlices::merge(HistorySlices&& other)
{
    sampleCount_ += other.sampleCount_;
    if (empty_ || other.empty_)
        return;
    const auto append = [](std::vector<double>& to, std::vector<double>& from) {
        if (to.empty())
            to = std::move(from);
        else
            to.insert(to.end(), from.begin(), from.end());
    };
    for (std::size_t i = 0; i < slices_.size(); ++i) {
        Slice& to = slices_[i];
        Slice& from = other.slices_[i];
        append(to.router, from.router);
        to.provider.merge(std::move(from.provider));
        append(to.rollupRouter, from.rollupRouter);
        to.rollupProvider.merge(std::move(from.rollupProvider));
        to.providerLoss.merge(from.providerLoss);
        to.rollupLoss.merge(from.rollupLoss);
    }
    other.sampleCount_ = 0;
    other.slices_.assign(kHistorySliceCount, Slice{});
}

bool HistorySlices::Slice::holdsAny() const
{
    return providerLoss.count() > 0 || rollupLoss.count() > 0 || !router.empty() || !rollupRouter.empty();
}

void HistorySlices::takeIpv6Slices(HistorySlices&& ipv6)
{
    sampleCount_ += ipv6.sampleCount_;
    if (empty_ || ipv6.empty_)
        return;
    for (std::size_t i = 0; i < slices_.size(); ++i)
        if (analysedFamily(slices_[i].holdsAny(), ipv6.slices_[i].holdsAny()) == AddressFamily::ipv6)
            slices_[i] = std::move(ipv6.slices_[i]);
    ipv6.sampleCount_ = 0;
    ipv6.slices_.assign(kHistorySliceCount, Slice{});
}

std::vector<HistoryBucket> HistorySlices::takeBuckets()
{
    std::vector<HistoryBucket> buckets;
    if (empty_)
        return buckets;
    buckets.resize(kHistorySliceCount);
    const auto take = [&](std::size_t i) {
        Slice s = std::move(slices_[i]);
        HistoryBucket& b = buckets[i];
        b.start = start_ + width_ * static_cast<double>(i);
        if (s.providerLoss.count() > 0 || !s.router.empty()) {
            b.medianGatewayMs = historyMedian(std::move(s.router));
            b.medianProviderMs = s.provider.takeMedian();
            b.lossRatio = s.providerLoss.ratio();
        } else {
            // A slice filled only from router roll-ups is not counted as aggregated.
            b.medianGatewayMs = historyMedian(std::move(s.rollupRouter));
            b.medianProviderMs = historyMedian(s.rollupProvider.take());
            b.lossRatio = s.rollupLoss.ratio();
            b.isAggregated = s.rollupLoss.count() > 0;
        }
    };
    // A month of raw samples is millions of latencies to select medians from: the slices are
    // shared out among threads once there are enough of them to be worth one.
    std::size_t values = 0;
    for (const Slice& s : slices_)
        values += s.router.size() + s.provider.size();
    constexpr std::size_t kValuesPerThread = 200'000;
    const std::size_t threads =
        std::clamp<std::size_t>(values / kValuesPerThread, 1, std::max(1u, std::thread::hardware_concurrency()));
    if (threads == 1) {
        for (std::size_t i = 0; i < slices_.size(); ++i)
            take(i);
    } else {
        std::vector<std::thread> helpers;
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back([&, t] {
                for (std::size_t i = t; i < slices_.size(); i += threads)
                    take(i);
            });
        for (std::size_t i = 0; i < slices_.size(); i += threads)
            take(i);
        for (std::thread& helper : helpers)
            helper.join();
    }
    slices_.assign(kHistorySliceCount, Slice{});
    return buckets;
}

std::vector<HistoryBucket> buildBuckets(const std::vector<NetworkSample>& samples,
                                        const std::vector<SampleRollup>& rollups, Timestamp start, Timestamp end)
{
    HistorySlices slices(start, end);
    for (const NetworkSample& s : samples)
        slices.addSample(s.timestamp, s.target.kind, s.latencyMilliseconds, s.success, s.measured, s.packetLoss,
                         s.target.host.toUtf8());
    for (const SampleRollup& r : rollups)
        slices.addRollup(r);
    return slices.takeBuckets();
}

HistorySummary makeHistorySummary(HistoryRange range, HistoryReadings readings, Timestamp start, Timestamp end)
{
    // The charts draw one path per slice, the analysed one: IPv4 wherever the slice holds it, IPv6
    // where it holds nothing else. The other family's samples are counted, never drawn.
    HistorySlices slices(start, end), ipv6(start, end);
    slices.countSamples(readings.unfoldedSamples);
    for (const std::shared_ptr<HistorySlices>& part : readings.folded)
        slices.merge(std::move(*part));
    for (const std::shared_ptr<HistorySlices>& part : readings.foldedIpv6)
        ipv6.merge(std::move(*part));
    for (const NetworkSample& s : readings.samples)
        (s.family == AddressFamily::ipv6 ? ipv6 : slices)
            .addSample(s.timestamp, s.target.kind, s.latencyMilliseconds, s.success, s.measured, s.packetLoss,
                       s.target.host.toUtf8());
    for (const SampleRollup& r : readings.rollups)
        (r.family == AddressFamily::ipv6 ? ipv6 : slices).addRollup(r);
    slices.takeIpv6Slices(std::move(ipv6));
    HistorySummary summary;
    summary.range = range;
    summary.buckets = slices.takeBuckets();
    // A no-route spell leaves no sample, only its records: its slices are measured, not gaps.
    for (const auto& [from, to] : link::noRouteSpans(readings.noRouteRecords, start, end, link::kNoRouteRecordReach))
        for (HistoryBucket& b : summary.buckets) {
            const double width = (end - start) / kHistorySliceCount;
            if (b.isGap() && from < b.start + width && to > b.start)
                b.noRoute = true;
        }
    const auto covered = std::count_if(summary.buckets.begin(), summary.buckets.end(),
                                       [](const HistoryBucket& b) { return !b.isGap(); });
    summary.coverageRatio =
        summary.buckets.empty() ? 0.0 : static_cast<double>(covered) / static_cast<double>(summary.buckets.size());
    summary.sampleCount = slices.sampleCount();
    summary.rawSamplesRolledUpTo = readings.rawSamplesRolledUpTo;
    summary.incidents = std::move(readings.incidents);
    summary.startsBeforeFirstMeasurement =
        readings.earliestMeasurementKnown && (!readings.earliestMeasurement || *readings.earliestMeasurement > start);
    return summary;
}

// ---- The model ------------------------------------------------------------------------------------

namespace {

// The slices of a month can stand on millions of raw samples: they are folded (and the samples let
// go) on a thread of their own, so the window keeps drawing while a long range loads.
asio::thread_pool& foldingThread()
{
    static asio::thread_pool pool(1);
    static const bool named = (rt::nameThreadOf(pool, "pv-history"), true);
    (void)named;
    return pool;
}

rt::awaitable<HistorySummary> fold(HistoryRange range, HistoryReadings readings, Timestamp start, Timestamp end)
{
    co_return makeHistorySummary(range, std::move(readings), start, end);
}

rt::awaitable<HistoryReadings> readFromStore(std::shared_ptr<SQLiteStore> store, HistoryRange range, Timestamp start,
                                             Timestamp end)
{
    HistoryReadings readings;
    // Folded as the rows arrive, a month being millions of rows: each part of the period into a
    // fold of its own (the store reads several parts at once), merged with the roll-ups off this
    // thread. Only the kinds that fill slices are read row by row; the others are counted in the
    // same read. There are a few parts for every reading thread, so that the threads finish together.
    constexpr std::size_t kPartsPerThread = 4;
    std::vector<std::shared_ptr<HistorySlices>> parts, parts6;
    // An hour the store keeps folded that lies in one slice comes folded.
    std::vector<std::function<void(const SamplePoint&)>> visitors;
    SampleHourVisit hours;
    for (std::size_t i = 0; i < kPartsPerThread * SQLiteStore::periodReadParts(); ++i) {
        auto part = std::make_shared<HistorySlices>(start, end);
        auto part6 = std::make_shared<HistorySlices>(start, end);
        visitors.push_back([part, part6](const SamplePoint& p) {
            (p.family == AddressFamily::ipv6 ? *part6 : *part)
                .addSample(p.timestamp, p.kind, p.latencyMilliseconds, p.success, p.measured, p.packetLoss, p.host);
        });
        hours.visitors.push_back([part, part6](const SampleHour& h) {
            (h.family == AddressFamily::ipv6 ? *part6 : *part).addHour(h);
        });
        parts.push_back(std::move(part));
        parts6.push_back(std::move(part6));
    }
    // Slices narrower than an hour (the day's) never hold one whole.
    if ((end - start) / kHistorySliceCount >= 3600)
        hours.takenAlike = [geometry = HistorySlices(start, end)](Timestamp from, Timestamp until) {
            return geometry.takesAlike(from, until);
        };
    const SampleVisit visit = co_await store->visitSamples(start, end, HistorySlices::foldedKinds(), std::move(visitors),
                                                           std::move(hours));
    readings.unfoldedSamples = visit.total - visit.visited;
    readings.folded = std::move(parts);
    readings.foldedIpv6 = std::move(parts6);
    readings.incidents = co_await store->incidents(start, end);
    readings.rollups = co_await store->rollups(rollupBucketSeconds(range), start, end);
    for (DiagnosticEvent& e : co_await store->events(start, end))
        if (link::isNoRouteEvent(e))
            readings.noRouteRecords.push_back(std::move(e));
    readings.earliestMeasurement = co_await store->earliestMeasurement();
    readings.earliestMeasurementKnown = true;
    readings.rawSamplesRolledUpTo = co_await store->rawSamplesRolledUpTo();
    co_return std::move(readings);
}

} // namespace

HistoryViewModel::Reader HistoryViewModel::storeReader(std::shared_ptr<SQLiteStore> store)
{
    // A longer range reads far into the file (a month's points index, the roll-ups), pages that the
    // recorder has not touched since the program started and that the system has long let go: the
    // first switch to such a range would wait for the disk. So SQLite reads them ahead as soon as the
    // history is opened, while the day's range loads and is looked at.
    if (store)
        (void)store->warmFileCache();
    return [store](HistoryRange range, Timestamp start, Timestamp end) {
        return readFromStore(store, range, start, end);
    };
}

std::shared_ptr<HistoryViewModel> HistoryViewModel::create(std::shared_ptr<SQLiteStore> store)
{
    return create(storeReader(std::move(store)));
}

std::shared_ptr<HistoryViewModel> HistoryViewModel::create(Reader reader, std::function<Timestamp()> clock)
{
    return std::make_shared<HistoryViewModel>(Token{}, std::move(reader), std::move(clock));
}

HistoryViewModel::HistoryViewModel(Token, Reader reader, std::function<Timestamp()> clock)
    : reader_(std::move(reader))
    , clock_(clock ? std::move(clock) : std::function<Timestamp()>(&nowTimestamp))
{
}

void HistoryViewModel::setRange(HistoryRange range)
{
    if (range == range_)
        return;
    range_ = range;
    Q_EMIT rangeChanged();
    reload();
}

void HistoryViewModel::setLoading(bool loading)
{
    if (isLoading_ == loading)
        return;
    isLoading_ = loading;
    Q_EMIT isLoadingChanged();
}

void HistoryViewModel::reload()
{
    // The earlier summary stays on screen while the new one loads.
    const std::uint64_t generation = ++generation_;
    setLoading(true);
    asio::co_spawn(rt::QtExecutor(), runLoad(weak_from_this(), generation), asio::detached);
}

rt::awaitable<void> HistoryViewModel::runLoad(std::weak_ptr<HistoryViewModel> weak, std::uint64_t generation)
{
    // From here on the load keeps the model alive until it ends.
    const std::shared_ptr<HistoryViewModel> self = weak.lock();
    if (!self)
        co_return;
    const HistoryRange range = self->range_;
    const Timestamp end = self->clock_();
    const Timestamp start = end - duration(range);
    const std::optional<double> rawRetention =
        self->rawRetention_ ? std::optional<double>(self->rawRetention_()) : std::nullopt;
    std::optional<HistorySummary> result;
    try {
        HistoryReadings readings = co_await self->reader_(range, start, end);
        result = co_await asio::co_spawn(foldingThread().get_executor(), fold(range, std::move(readings), start, end),
                                         rt::uncancellable());
    } catch (const std::exception&) {
        // The screen shows its empty-history state; the error itself is not kept.
        result.reset();
    }
    ++self->finishedLoads_;
    // A load that a newer one replaced publishes nothing, whether it succeeded or failed: a stale
    // failure must not blank the newer summary.
    if (generation == self->generation_) {
        if (result && (rawRetention || result->rawSamplesRolledUpTo))
            result->rawRetentionSeconds =
                rawStretchInForce(result->rawSamplesRolledUpTo, end,
                                  rawRetention.value_or(std::numeric_limits<double>::infinity()));
        self->summary_ = std::move(result);
        Q_EMIT self->summaryChanged();
        self->setLoading(false);
    }
    Q_EMIT self->loadFinished();
}

} // namespace pv
