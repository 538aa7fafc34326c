/*
 * Accumulates sample counts and loss shares one sample, one roll-up bucket or one batch at a time,
 * and ratio() reads the result. While every measured sample carried a loss share, the result is
 * the mean share; otherwise it is failures over measured samples.
 */
#include "core/records/LossTally.h"

namespace pv {

void LossTally::add(bool measured, bool success, std::optional<double> packetLoss)
{
    if (!measured) {
        ++unmeasured_;
        return;
    }
    ++count_;
    if (!success)
        ++failed_;
    // One measured sample without a loss share switches this tally to the failure count, and merge
    // carries that choice into the combined tally.
    if (packetLoss)
        sum_ += *packetLoss;
    else
        everyCarriesLoss_ = false;
}

void LossTally::addBucket(long long samples, long long successes, long long unmeasured, std::optional<double> lossRatio)
{
    // A bucket of 10 samples with 2 unmeasured and a mean loss of 0.1 adds 8 to the count and 0.8
    // to the sum, weighting its mean by its measured samples.
    const long long measured = samples - unmeasured;
    unmeasured_ += unmeasured;
    if (measured <= 0)
        return;
    count_ += measured;
    failed_ += measured - successes;
    if (lossRatio)
        sum_ += static_cast<long double>(*lossRatio) * static_cast<long double>(measured);
    else
        everyCarriesLoss_ = false;
}

void LossTally::addMeasured(long long measured, long long failed, const std::vector<double>& nonZeroLosses,
                            bool everyCarriesLoss)
{
    count_ += measured;
    failed_ += failed;
    for (double loss : nonZeroLosses)
        sum_ += loss;
    if (!everyCarriesLoss)
        everyCarriesLoss_ = false;
}

void LossTally::merge(const LossTally& other)
{
    count_ += other.count_;
    failed_ += other.failed_;
    unmeasured_ += other.unmeasured_;
    sum_ += other.sum_;
    everyCarriesLoss_ = everyCarriesLoss_ && other.everyCarriesLoss_;
}

void LossTally::remove(const LossTally& other)
{
    count_ -= other.count_;
    failed_ -= other.failed_;
    unmeasured_ -= other.unmeasured_;
    sum_ -= other.sum_;
}

std::optional<double> LossTally::ratio() const
{
    if (count_ == 0)
        return std::nullopt;
    if (everyCarriesLoss_)
        return static_cast<double>(sum_ / static_cast<long double>(count_));
    return static_cast<double>(failed_) / static_cast<double>(count_);
}

} // namespace pv
