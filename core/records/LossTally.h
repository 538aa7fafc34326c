#pragma once
// How much of what was sent got lost: the one rule by which every loss figure is made, live or
// from the store, from raw samples or from roll-up buckets.
//
// A sample that never reached the network (the echo socket could not be opened) is no evidence
// either way: it is counted apart and never as loss. Of the measured samples the loss is the mean
// of their own loss shares when every one of them carries one, otherwise the share of samples that
// failed outright. A roll-up bucket counts as its measured samples with its mean loss.

#include "core/records/Records.h"

#include <optional>
#include <vector>

namespace pv {

class LossTally {
public:
    void add(bool measured, bool success, std::optional<double> packetLoss);
    void add(const NetworkSample& sample) { add(sample.measured, sample.success, sample.packetLoss); }
    // A roll-up bucket: all its samples, the successful ones, those never measured, and the mean
    // loss of the measured ones (absent in a bucket that did not record one).
    void addBucket(long long samples, long long successes, long long unmeasured, std::optional<double> lossRatio);
    // Measured samples added as one: `failed` of them unanswered, their loss shares that are not zero
    // in order, and whether every one carried its share; as adding them one by one.
    void addMeasured(long long measured, long long failed, const std::vector<double>& nonZeroLosses,
                     bool everyCarriesLoss);
    void merge(const LossTally& other);
    // Takes back what `other` added to this tally (a part of it that belongs elsewhere).
    void remove(const LossTally& other);

    // Measured samples counted (raw ones and those of the buckets), and the unmeasured ones.
    long long count() const { return count_; }
    long long failed() const { return failed_; }
    long long unmeasured() const { return unmeasured_; }
    // The loss of the measured samples; none when nothing was measured.
    std::optional<double> ratio() const;
    double ratioOr(double none) const { return ratio().value_or(none); }

private:
    long long count_ = 0;
    long long failed_ = 0;
    long long unmeasured_ = 0;
    // Extended precision: twenty samples that each lost 0.02 must average exactly 0.02, not a hair
    // above it, or the mean would cross a limit that the values themselves only touch.
    long double sum_ = 0;
    bool everyCarriesLoss_ = true;
};

} // namespace pv
