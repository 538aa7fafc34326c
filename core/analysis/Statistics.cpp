/*
 * Turns network samples into the figures a verdict rests on: sorted latencies, median, 95th
 * percentile, loss, path jitter and the one public host that stands for the provider. The free
 * functions only read the samples they are given. PathJitter and ProviderFigures are accumulators
 * that keep per-path or per-host state across add calls, and take and foldBucketInto leave a
 * ProviderFigures empty. providerLatencies and ProviderFigures::take both end in providerHost, so
 * a host is chosen by one rule whether its figures are raw latencies or roll-up bucket medians.
 */
#include "core/analysis/Statistics.h"

#include "core/records/LossTally.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pv::stats {

std::vector<double> sortedSuccessfulLatencies(const std::vector<const NetworkSample*>& samples)
{
    std::vector<double> out;
    out.reserve(samples.size());
    // A sample is skipped if it failed or has no latency, so the result may be shorter than the
    // input. Each pointer is dereferenced, so none may be null.
    for (const NetworkSample* s : samples)
        if (s->success && s->latencyMilliseconds)
            out.push_back(*s->latencyMilliseconds);
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<double> upperMedian(const std::vector<double>& sorted)
{
    if (sorted.empty())
        return std::nullopt;
    // For [10, 20, 30, 40], index 2 gives 30. For five values, index 2 is the true middle.
    return sorted[sorted.size() / 2];
}

std::optional<double> indexP95(const std::vector<double>& sorted)
{
    if (sorted.empty())
        return std::nullopt;
    const std::size_t n = sorted.size();
    // The index is truncated: n = 10 gives 9.5, so index 9; n = 20 gives index 19, the last value;
    // n = 100 gives index 95. The min keeps the index inside the list.
    const auto index = static_cast<std::size_t>(static_cast<double>(n) * 0.95);
    return sorted[std::min(n - 1, index)];
}

double lossRatio(const std::vector<const NetworkSample*>& samples)
{
    LossTally tally;
    for (const NetworkSample* s : samples)
        tally.add(*s);
    // With no samples, the tally's fallback 0 is returned.
    return tally.ratioOr(0);
}

double finiteMean(const std::vector<double>& values)
{
    if (values.empty())
        return 0;
    // Extended precision: twenty samples that each lost 0.02 must average exactly 0.02, not a hair
    // above it, or the mean would cross a limit that the values themselves only touch. It also keeps
    // the sum of very large values from overflowing where long double is wider than double.
    long double sum = 0;
    for (double v : values)
        sum += v;
    const auto mean = static_cast<double>(sum / static_cast<long double>(values.size()));
    // The mean can only be non-finite if the sum overflowed, for example where long double is no
    // wider than double. Dividing each term by n before adding keeps every partial sum within
    // range for finite inputs.
    if (std::isfinite(mean))
        return mean;
    const auto n = static_cast<double>(values.size());
    double scaled = 0;
    for (double v : values)
        scaled += v / n;
    return scaled;
}

void PathJitter::add(QByteArrayView host, AddressFamily family, double latency)
{
    // A path is a host together with its family, so one host measured in two families forms two
    // separate paths.
    for (Path& p : paths_)
        if (p.family == family && QByteArrayView(p.host) == host) {
            // For one path with latencies 20, 25 and 22, the steps are 5 and 3, so sum_ is 8 over
            // two steps and value() gives 4.
            sum_ += std::fabs(latency - p.last);
            ++steps_;
            p.last = latency;
            return;
        }
    // A path's first latency only seeds last and adds no step.
    paths_.push_back({host.toByteArray(), family, latency});
}

void PathJitter::add(const NetworkSample& sample)
{
    if (sample.success && sample.latencyMilliseconds)
        add(sample.target.host.toUtf8(), sample.family, *sample.latencyMilliseconds);
}

std::optional<double> PathJitter::value() const
{
    if (steps_ == 0)
        return std::nullopt;
    // All steps are pooled before dividing, so a path with more steps weighs more than one with
    // fewer.
    return static_cast<double>(sum_ / static_cast<long double>(steps_));
}

std::optional<double> pathJitter(std::vector<const NetworkSample*> samples)
{
    // The vector is taken by value, so the caller's order is kept. The stable sort leaves samples
    // with equal timestamps in their input order.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const NetworkSample* a, const NetworkSample* b) { return a->timestamp < b->timestamp; });
    PathJitter jitter;
    for (const NetworkSample* s : samples)
        jitter.add(*s);
    return jitter.value();
}

// At level 30 the limit is max(2, 1.5) = 2 ms; at level 100 it is 5 ms. A jitter equal to the
// limit counts as steady.
bool isSteady(double jitter, double level) { return jitter <= std::max(2.0, 0.05 * level); }

std::vector<double> providerLatencies(const std::vector<const NetworkSample*>& samples)
{
    // Hosts are matched by family and host text; the first sample seen for a host serves as its
    // key. Hosts stay in order of first appearance.
    std::vector<std::pair<const NetworkSample*, std::vector<double>>> hosts; // keyed by a sample of the host
    for (const NetworkSample* s : samples) {
        if (!s->success || !s->latencyMilliseconds)
            continue;
        auto it = std::find_if(hosts.begin(), hosts.end(), [&](const auto& h) {
            return h.first->family == s->family && h.first->target.host == s->target.host;
        });
        if (it == hosts.end())
            it = hosts.insert(hosts.end(), {s, {}});
        it->second.push_back(*s->latencyMilliseconds);
    }
    std::vector<std::vector<double>> perHost;
    perHost.reserve(hosts.size());
    for (auto& h : hosts) {
        std::sort(h.second.begin(), h.second.end());
        perHost.push_back(std::move(h.second));
    }
    const std::optional<std::size_t> chosen = providerHost(perHost);
    // The chosen host's list is moved out; with no successful sample the result is empty.
    return chosen ? std::move(perHost[*chosen]) : std::vector<double>{};
}

std::optional<std::size_t> providerHost(const std::vector<std::vector<double>>& sortedPerHost)
{
    std::vector<long long> answers;
    answers.reserve(sortedPerHost.size());
    for (const auto& h : sortedPerHost)
        answers.push_back(static_cast<long long>(h.size()));
    return providerHost(sortedPerHost, answers);
}

std::optional<std::size_t> providerHost(const std::vector<std::vector<double>>& sortedPerHost,
                                        const std::vector<long long>& answers)
{
    // most is the largest answer count. A host qualifies only if 2 * answers >= most: with most =
    // 10, a host with 5 answers qualifies and one with 4 does not.
    long long most = 0;
    for (const long long n : answers)
        most = std::max(most, n);
    std::optional<std::size_t> best;
    // The loop stops at the shorter of the two vectors.
    for (std::size_t i = 0; i < sortedPerHost.size() && i < answers.size(); ++i) {
        const auto& h = sortedPerHost[i];
        if (h.empty() || 2 * answers[i] < most)
            continue;
        // Both lists are non-empty here, so both medians exist. The strict < keeps the earlier
        // index when medians tie, so the host that appeared first wins a tie.
        if (!best || *upperMedian(h) < *upperMedian(sortedPerHost[*best]))
            best = i;
    }
    return best;
}

void ProviderFigures::add(QByteArrayView host, double value, long long answers)
{
    // Hosts are matched by name only, without a family.
    auto it = std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& h) { return QByteArrayView(h.name) == host; });
    if (it == hosts_.end())
        it = hosts_.insert(hosts_.end(), {host.toByteArray(), 0, {}});
    // answers can grow by more than one while only one figure is added, as when a bucket's p50
    // stands for all of that bucket's answers.
    it->answers += answers;
    it->values.push_back(value);
}

void ProviderFigures::merge(ProviderFigures&& other)
{
    for (Host& h : other.hosts_) {
        // Hosts from other are appended or combined with the matching host. other is cleared
        // afterwards, so nothing moved out of it stays behind.
        auto it = std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& mine) { return mine.name == h.name; });
        if (it == hosts_.end()) {
            hosts_.push_back(std::move(h));
            continue;
        }
        it->answers += h.answers;
        it->values.insert(it->values.end(), h.values.begin(), h.values.end());
    }
    other.hosts_.clear();
}

std::size_t ProviderFigures::size() const
{
    std::size_t n = 0;
    for (const Host& h : hosts_)
        n += h.values.size();
    // This counts figures, not answers.
    return n;
}

std::vector<double> ProviderFigures::take()
{
    std::vector<std::vector<double>> perHost;
    std::vector<long long> answers;
    for (Host& h : hosts_) {
        // Each list is sorted because providerHost takes the upper median by index.
        std::sort(h.values.begin(), h.values.end());
        perHost.push_back(std::move(h.values));
        answers.push_back(h.answers);
    }
    hosts_.clear();
    const std::optional<std::size_t> chosen = providerHost(perHost, answers);
    return chosen ? std::move(perHost[*chosen]) : std::vector<double>{};
}

void ProviderFigures::foldBucketInto(ProviderFigures& into)
{
    for (Host& h : hosts_) {
        if (h.values.empty())
            continue;
        // (n - 1) / 2 is the lower middle: n = 4 gives index 1 and n = 5 gives index 2. This
        // differs from upperMedian on even counts. nth_element reorders values only partially,
        // which does not matter because the host list is cleared afterwards.
        const auto at = h.values.begin() + static_cast<std::ptrdiff_t>((h.values.size() - 1) / 2);
        std::nth_element(h.values.begin(), at, h.values.end());
        into.add(h.name, *at, h.answers);
    }
    hosts_.clear();
}

bool atLeastMultiple(long long count, int factor, std::int64_t minimum)
{
    // factor * minimum fits easily in 128 bits, so the comparison is exact even when minimum is
    // near the 64-bit limits.
    return static_cast<__int128>(count) >= static_cast<__int128>(factor) * static_cast<__int128>(minimum);
}

long long saturatingWhole(double value)
{
    // 9e18 lies below 2^63 (about 9.22e18), so the clamped value converts without overflow.
    constexpr double limit = 9.0e18; // below 2^63
    // NaN becomes 0, and infinities are caught by the two clamps. Other values truncate toward
    // zero: 2.9 gives 2 and -2.9 gives -2.
    if (std::isnan(value))
        return 0;
    if (value >= limit)
        return static_cast<long long>(limit);
    if (value <= -limit)
        return -static_cast<long long>(limit);
    return static_cast<long long>(value);
}

} // namespace pv::stats
