/*
 * Grades a connection for four kinds of use and gives the user-facing Hungarian texts, symbol
 * names and statuses for capabilities and ratings. assess(samples) keeps only the public-IP
 * samples and builds a VerdictEvidence from Statistics' provider latencies, path jitter and loss.
 * assess(evidence) then rates each capability against limitsFor's limits, combining delay, slow
 * tail, jitter and loss. Each rating is the worst of these, and the reason texts are written for
 * whichever of them decided the outcome. ConnectionVerdict rolls the ratings into a weakest
 * capability and an overall status, both gated by confidence.
 */
#include "core/analysis/Verdict.h"

#include "core/analysis/Statistics.h"
#include "core/records/Localization.h"

#include <algorithm>
#include <cmath>

namespace pv {

namespace {
// The median is compared with C and U, the 95th percentile with U and 2U, jitter with J and 2J,
// and loss with P and 3P.
struct UsageLimits {
    double comfortableMedian; // C
    double usableMedian;      // U
    double jitter;            // J
    double loss;              // P
};

constexpr UsageLimits limitsFor(UsageCapability u)
{
    switch (u) {
    case UsageCapability::videoCall: return {100, 300, 30, 0.01};
    case UsageCapability::gaming: return {60, 120, 20, 0.005};
    case UsageCapability::streaming: return {400, 1000, 200, 0.02};
    case UsageCapability::browsing: return {250, 800, 150, 0.03};
    }
    // This is reached only for a value outside the enumerators.
    return {0, 0, 0, 0};
}

// A value equal to a limit does not cross it.
CapabilityRating grade(double value, double usableAbove, double poorAbove)
{
    // For video calls, a median of 100 is comfortable, 101 is usable and 301 is poor.
    if (value > poorAbove)
        return CapabilityRating::poor;
    if (value > usableAbove)
        return CapabilityRating::usable;
    return CapabilityRating::comfortable;
}

// The larger enumerator value is taken as the worse rating, so the order of CapabilityRating's
// enumerators carries meaning here.
CapabilityRating worse(CapabilityRating a, CapabilityRating b) { return std::max(a, b); }

ConnectionVerdict allRated(CapabilityRating r)
{
    ConnectionVerdict v;
    for (UsageCapability u : allUsageCapabilities())
        v.setRating(u, r);
    return v;
}
} // namespace

QString title(UsageCapability u)
{
    switch (u) {
    case UsageCapability::videoCall: return L("Videohívás");
    case UsageCapability::gaming: return L("Online játék");
    case UsageCapability::streaming: return L("Streaming");
    case UsageCapability::browsing: return L("Böngészés, e-mail");
    }
    return {};
}

QString symbolName(UsageCapability u)
{
    switch (u) {
    case UsageCapability::videoCall: return QStringLiteral("video.fill");
    case UsageCapability::gaming: return QStringLiteral("gamecontroller.fill");
    case UsageCapability::streaming: return QStringLiteral("play.rectangle.fill");
    case UsageCapability::browsing: return QStringLiteral("safari.fill");
    }
    return {};
}

QString title(CapabilityRating r)
{
    switch (r) {
    case CapabilityRating::comfortable: return L("Jó");
    case CapabilityRating::usable: return L("Elmegy");
    case CapabilityRating::poor: return L("Gyenge");
    case CapabilityRating::unknown: return L("Még nem tudjuk");
    }
    return {};
}

PVStatus status(CapabilityRating r)
{
    switch (r) {
    case CapabilityRating::comfortable: return PVStatus::good;
    case CapabilityRating::usable: return PVStatus::watch;
    case CapabilityRating::poor: return PVStatus::serious;
    case CapabilityRating::unknown: return PVStatus::neutral;
    }
    return PVStatus::neutral;
}

CapabilityRating ConnectionVerdict::rating(UsageCapability u) const
{
    // Ratings are indexed by the capability's enumerator value, and an unset slot reads as
    // unknown.
    return ratings[static_cast<std::size_t>(u)].value_or(CapabilityRating::unknown);
}

std::optional<UsageCapability> ConnectionVerdict::weakestCapability() const
{
    // A poor rating is looked for across every capability before any usable one, in
    // allUsageCapabilities order. Unset slots never match, and no result means nothing rated below
    // comfortable.
    for (CapabilityRating wanted : {CapabilityRating::poor, CapabilityRating::usable})
        for (UsageCapability u : allUsageCapabilities())
            if (ratings[static_cast<std::size_t>(u)] == wanted)
                return u;
    return std::nullopt;
}

PVStatus ConnectionVerdict::overallStatus() const
{
    // Without sufficient confidence the status is neutral, whatever the ratings are.
    if (!confidence.isSufficient())
        return PVStatus::neutral;
    const auto any = [this](CapabilityRating r) { return std::find(ratings.begin(), ratings.end(), r) != ratings.end(); };
    if (any(CapabilityRating::poor))
        return PVStatus::serious;
    if (any(CapabilityRating::usable))
        return PVStatus::watch;
    return PVStatus::good;
}

ConnectionVerdict VerdictEngine::assess(const std::vector<NetworkSample>& samples, Timestamp /*now*/)
{
    std::vector<const NetworkSample*> pub;
    for (const NetworkSample& s : samples)
        if (s.target.kind == ProbeKind::publicIP)
            pub.push_back(&s);
    VerdictEvidence evidence;
    evidence.sampleCount = static_cast<long long>(pub.size());
    if (!pub.empty()) {
        // The span runs from the earliest to the latest public sample, counting failed samples
        // too. It is 0 with one sample and left at its default with none.
        const auto [lo, hi] = std::minmax_element(pub.begin(), pub.end(),
            [](const NetworkSample* a, const NetworkSample* b) { return a->timestamp < b->timestamp; });
        evidence.spanSeconds = (*hi)->timestamp - (*lo)->timestamp;
    }
    // The latencies are only the chosen provider host's, while sampleCount counts every public
    // sample.
    evidence.latencies = stats::providerLatencies(pub);
    evidence.jitter = stats::pathJitter(pub);
    evidence.lossRatio = stats::lossRatio(pub);
    return assess(evidence);
}

ConnectionVerdict VerdictEngine::assess(const VerdictEvidence& evidence)
{
    const std::vector<double>& latencies = evidence.latencies;
    VerdictConfidence confidence;
    confidence.sampleCount = evidence.sampleCount;
    confidence.spanSeconds = evidence.spanSeconds;

    // Before there is enough data, every rating is unknown, but a median is still reported if any
    // latency exists.
    if (!confidence.isSufficient()) {
        ConnectionVerdict v = allRated(CapabilityRating::unknown);
        v.confidence = confidence;
        v.medianRtt = stats::upperMedian(latencies);
        v.evidence << L("Még gyűjtjük az adatot. Amíg nincs elég mérés, nem mondunk ítéletet.");
        return v;
    }

    // Enough attempts were made but none succeeded, so every capability is poor and loss is set to
    // 1.
    if (latencies.empty()) {
        ConnectionVerdict v = allRated(CapabilityRating::poor);
        v.confidence = confidence;
        v.lossRatio = 1.0; // nothing answered, whatever the loss fields say
        v.evidence << LF("Egyetlen mérés sem jutott célba %lld próbálkozásból.", {confidence.sampleCount})
                   << L("Ez teljes kiesés — nem lassulás, hanem a kapcsolat hiánya.");
        return v;
    }

    // latencies is non-empty here, so both dereferences hold.
    const double median = *stats::upperMedian(latencies);
    const double p95 = *stats::indexP95(latencies);
    const std::optional<double> jitter = evidence.jitter;
    const double loss = evidence.lossRatio;

    ConnectionVerdict v;
    v.confidence = confidence;
    bool anyWeak = false, delayWeakens = false; // a rating below comfortable, one set by the delay
    for (UsageCapability u : allUsageCapabilities()) {
        const UsageLimits lim = limitsFor(u);
        CapabilityRating byDelay = grade(median, lim.comfortableMedian, lim.usableMedian);
        // For gaming (U = 120), a 95th percentile of 200 is usable and 241 is poor.
        byDelay = worse(byDelay, grade(p95, lim.usableMedian, 2 * lim.usableMedian));
        // Jitter is absent when no path had two latencies; then it does not affect the rating.
        if (jitter)
            byDelay = worse(byDelay, grade(*jitter, lim.jitter, 2 * lim.jitter));
        // For video calls (P = 0.01), a loss of 0.02 is usable and 0.031 is poor.
        const CapabilityRating byLoss = grade(loss, lim.loss, 3 * lim.loss);
        const CapabilityRating r = worse(byDelay, byLoss);
        anyWeak = anyWeak || r != CapabilityRating::comfortable;
        // This is true when the delay rating, alone or tied with the loss rating, set a rating
        // below comfortable.
        delayWeakens = delayWeakens || (byDelay != CapabilityRating::comfortable && byDelay == r);
        v.setRating(u, r);
    }
    v.medianRtt = median;
    v.jitter = jitter;
    v.lossRatio = loss;

    // A delay is quoted where it made a rating, or where nothing is wrong; a verdict for loss speaks of loss.
    const bool quoteDelay = !anyWeak || delayWeakens;
    // For gaming with a median of 40 and loss of 0.02, loss alone makes the rating usable. anyWeak
    // is then true and delayWeakens false, so no delay is quoted.
    if (quoteDelay)
        v.evidence << LF("A válaszidő általában %@, a lassabb tizede %@.",
                         {millisecondsText(median), millisecondsText(p95)});
    if (jitter && quoteDelay) {
        // 30 ms is the audible limit for a call, fixed on purpose rather than taken per usage.
        const QString phrase = *jitter <= 30 ? L("ez hívásnál nem érzékelhető")
                                             : L("ez hívásnál már hallható akadozást okozhat");
        v.evidence << LF("A válaszidő ingadozása %@ — %@.", {millisecondsText(*jitter), phrase});
    }
    // A loss up to 0.1% reads as nothing lost; above that it is printed with one decimal, so 0.012
    // shows as 1.2%.
    if (loss <= 0.001)
        v.evidence << L("Minden csomag célba ért.");
    else
        v.evidence << LF("A csomagok %.1f%%-a nem ért célba.", {loss * 100});
    return v;
}

} // namespace pv
