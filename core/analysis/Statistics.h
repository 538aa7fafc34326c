#pragma once
// Small numeric helpers shared by the engines. The engines deliberately use an upper-middle median
// (no averaging of the two middle values) and an index-based 95th percentile; the ICMP probe's own
// per-batch median averages instead, so do not "unify" the two.

#include "core/records/Records.h"

#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <vector>

namespace pv::stats {

// Latencies of the samples that succeeded and carry a latency, sorted ascending.
std::vector<double> sortedSuccessfulLatencies(const std::vector<const NetworkSample*>& samples);

// Element n / 2 of an ascending list (the upper of the two middle values for an even n).
std::optional<double> upperMedian(const std::vector<double>& sorted);

// Element min(n - 1, trunc(0.95 n)) of an ascending list.
std::optional<double> indexP95(const std::vector<double>& sorted);

// The loss of the measured samples by the one rule (LossTally): 0 without any; the mean of the
// packet-loss ratios when every one carries one; otherwise the share that failed.
double lossRatio(const std::vector<const NetworkSample*>& samples);

// Arithmetic mean, summed in extended precision (a mean of equal values is that value) and finite
// for finite inputs.
double finiteMean(const std::vector<double>& values);

// The jitter of the public hosts: the mean change between successive successful latencies of one
// path (one host in one address family), in time order, the changes of every path pooled. Two hosts
// at different steady delays are two steady paths; the distance between them is no jitter.
class PathJitter {
public:
    // Each path's latencies in time order; the paths may interleave.
    void add(QByteArrayView host, AddressFamily family, double latency);
    void add(const NetworkSample& sample);
    // Absent until some path has two latencies.
    std::optional<double> value() const;

private:
    struct Path {
        QByteArray host;
        AddressFamily family;
        double last;
    };
    std::vector<Path> paths_;
    long double sum_ = 0;
    long long steps_ = 0;
};

// PathJitter over samples in any order: a stable sort by time, successful ones with a latency.
std::optional<double> pathJitter(std::vector<const NetworkSample*> samples);

// Whether a leg reads as steady ("egyenletes"): its path jitter is at most 2 ms, or at most a twentieth
// of its level on a slower line. Every surface that calls a leg steady asks this.
bool isSteady(double jitter, double level);

// The provider's figure. Each public host (in its family) has its own level, and a figure that stands
// for the provider must not flip with which host was counted once more: it is the level of the
// fastest host, among those that answered at least half as often as the most answering one (a host
// that answered once does not speak for the line). Returns that host's successful latencies, sorted
// ascending, so that the median and the slow tail are the same host's; empty without any answer.
std::vector<double> providerLatencies(const std::vector<const NetworkSample*>& samples);
// The same choice over each host's successful latencies, sorted ascending: the index of the host
// that stands for the provider, absent when none answered.
std::optional<std::size_t> providerHost(const std::vector<std::vector<double>>& sortedPerHost);
// The same choice where a host's answers are counted apart from its figures (a roll-up bucket's p50
// stands for all the bucket's answers).
std::optional<std::size_t> providerHost(const std::vector<std::vector<double>>& sortedPerHost,
                                        const std::vector<long long>& answers);

// The provider's figures gathered host by host: each public host's figures (its latencies, or the
// p50s of its roll-up buckets) and the answers each stands for. The host chosen is providerHost's.
// Roll-up buckets written before they knew their host all come under the empty host.
class ProviderFigures {
public:
    void add(QByteArrayView host, double value, long long answers = 1);
    void merge(ProviderFigures&& other);
    bool empty() const { return hosts_.empty(); }
    // Every host's figures together.
    std::size_t size() const;
    // The chosen host's figures, sorted ascending; empty without any. Empties the collection.
    std::vector<double> take();
    // Each host's figures as one roll-up bucket keeps them, added to `into`: their p50 by the
    // roll-ups' rule (element (n - 1) / 2 of the sorted figures), standing for all the host's
    // answers. Empties the collection.
    void foldBucketInto(ProviderFigures& into);

private:
    struct Host {
        QByteArray name;
        long long answers = 0;
        std::vector<double> values;
    };
    std::vector<Host> hosts_;
};

// count >= factor * minimum without overflowing for any 64-bit minimum.
bool atLeastMultiple(long long count, int factor, std::int64_t minimum);

// A double taken to a whole number with saturation instead of undefined behaviour.
long long saturatingWhole(double value);

} // namespace pv::stats
