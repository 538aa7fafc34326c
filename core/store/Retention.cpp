/*
 * Formats roll-up bucket ids, works out how much raw sample history is held at a given end, and
 * gives a bucket's success share counted over its measured samples only.
 */
#include "core/store/Retention.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace pv {

QString shortestDoubleText(double value)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string_view text(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
    QString out = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // A finite whole number such as 3 prints as "3" and becomes "3.0", while 1e+20 already has an
    // 'e' and is left alone; infinities and NaN print without '.' or 'e' and are kept as printed
    // because of the isfinite check.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string_view::npos)
        out += QStringLiteral(".0");
    return out;
}

QString SampleRollup::id() const
{
    return shortestDoubleText(bucketStart) + QLatin1Char('-') + shortestDoubleText(bucketSeconds) +
           QLatin1Char('-') + rawValue(targetKind) +
           (family == AddressFamily::ipv6 ? QStringLiteral("-ipv6") : QString()) +
           (host.isEmpty() ? QString() : QLatin1Char('-') + host);
}

double rawStretchInForce(std::optional<Timestamp> rolledUpTo, Timestamp end, double retentionSeconds)
{
    if (!rolledUpTo)
        return retentionSeconds;
    // Example: rolled up to 1000 with end 1500 and retention 3600 gives 500; an end before
    // rolledUpTo gives 0, and a gap longer than the retention is capped at 3600.
    return std::clamp(end - *rolledUpTo, 0.0, retentionSeconds);
}

std::optional<double> SampleRollup::successRatio() const
{
    // Unmeasured samples are never successes, so they leave both the numerator and the
    // denominator; a bucket with no measured samples has no ratio rather than a division by zero.
    const int measured = sampleCount - unmeasuredCount;
    if (measured < 1)
        return std::nullopt;
    return static_cast<double>(successCount) / static_cast<double>(measured);
}

} // namespace pv
