/*
 * Decides, for one fault location, which stored measurements show a fault and which merely measure
 * that leg, then finds the episode that ends at the newest showing measurement. location maps a
 * classification to a place. sampleShows, sampleMeasures and batchShows judge probe samples, and
 * readingShows judges Wi-Fi readings. currentEpisode walks the batches in time order, limits them
 * to the window from notBefore to at, and joins the showing timestamps into one run. The run
 * breaks at the first gap of episodeGap or more.
 */
#include "core/app/IncidentEvidence.h"

#include "core/probes/ICMPProbe.h"

#include <algorithm>

namespace pv::incident_evidence {

bool wasNotMeasured(const NetworkSample& sample)
{
    return !sample.measured;
}

FaultLocation location(IncidentClassification classification)
{
    // A classification not listed here falls through to localUnseparated below.
    switch (classification) {
    case IncidentClassification::wifiLinkDegraded:
    case IncidentClassification::reassociationOrRoam: return FaultLocation::wifi;
    case IncidentClassification::gatewayCongestion: return FaultLocation::router;
    case IncidentClassification::internetUpstreamIssue: return FaultLocation::provider;
    case IncidentClassification::dnsOnlyIssue: return FaultLocation::dns;
    case IncidentClassification::offline: return FaultLocation::offline;
    case IncidentClassification::unknown: return FaultLocation::localUnseparated;
    case IncidentClassification::ipv6RouterIssue: return FaultLocation::router;
    case IncidentClassification::ipv6ProviderIssue:
    case IncidentClassification::ipv6SlowOrLossy:
    case IncidentClassification::ipv6NameOrPageIssue:
    case IncidentClassification::ipv4ProviderIssue: return FaultLocation::provider;
    }
    return FaultLocation::localUnseparated;
}

namespace {

// The leg of one kind failed, lost echoes or lay over its limit.
bool legShows(const NetworkSample& s, ProbeKind kind, double limitMs)
{
    // A sample of another kind, or one never measured, shows nothing here. A failure, a timeout or
    // any loss shows the fault whatever the latency. Otherwise the latency must lie strictly above
    // the limit, and a success with no latency shows nothing.
    if (s.target.kind != kind || wasNotMeasured(s))
        return false;
    if (!s.success || s.timeoutCount > 0 || s.packetLoss.value_or(0) > 0)
        return true;
    return s.latencyMilliseconds && *s.latencyMilliseconds > limitMs;
}

} // namespace

bool sampleShows(const NetworkSample& s, FaultLocation where, const AttributionThresholds& t)
{
    // Both legs are judged up front. Wi-Fi, router and the unseparated local place are all read
    // from the gateway leg, and offline shows if either leg does.
    const bool gateway = legShows(s, ProbeKind::gateway, t.gatewayLatencyCeilingMs);
    const bool upstream = legShows(s, ProbeKind::publicIP, t.upstreamComfortableMs);
    switch (where) {
    case FaultLocation::wifi:
    case FaultLocation::router:
    case FaultLocation::localUnseparated: return gateway;
    case FaultLocation::provider: return upstream;
    case FaultLocation::dns: return legShows(s, ProbeKind::dns, t.dnsSlowMs);
    case FaultLocation::offline: return gateway || upstream;
    case FaultLocation::none:
    case FaultLocation::insufficientEvidence: return false;
    }
    return false;
}

bool sampleMeasures(const NetworkSample& s, FaultLocation where)
{
    // Whether the sample covers the leg at all, fault or not. It decides whether a batch counts as
    // the leg's newest measurement.
    if (wasNotMeasured(s))
        return false;
    switch (where) {
    case FaultLocation::wifi:
    case FaultLocation::router:
    case FaultLocation::localUnseparated: return s.target.kind == ProbeKind::gateway;
    case FaultLocation::provider: return s.target.kind == ProbeKind::publicIP;
    case FaultLocation::dns: return s.target.kind == ProbeKind::dns;
    case FaultLocation::offline: return s.target.kind == ProbeKind::gateway || s.target.kind == ProbeKind::publicIP;
    case FaultLocation::none:
    case FaultLocation::insufficientEvidence: return false;
    }
    return false;
}

bool batchShows(const ProbeBatch& batch, FaultLocation where, const AttributionThresholds& t)
{
    return std::any_of(batch.samples.begin(), batch.samples.end(),
                       [&](const NetworkSample& s) { return sampleShows(s, where, t); });
}

bool readingShows(const WifiSnapshot& w, FaultLocation where, const AttributionThresholds& t)
{
    // Only the Wi-Fi place is judged from readings. A down interface always shows.
    if (where != FaultLocation::wifi)
        return false;
    if (!w.interfaceUp)
        return true;
    if (w.rssi && *w.rssi <= t.weakSignalDbm)
        return true;
    // The signal-to-noise figure is rssi minus noise, computed in long long. For example, rssi -70
    // and noise -90 give 20, which shows when lowSnrDb is above 20.
    return w.rssi && w.noise && static_cast<long long>(*w.rssi) - *w.noise < t.lowSnrDb;
}

std::optional<FaultEpisode> currentEpisode(const std::vector<ProbeBatch>& batches,
                                           const std::vector<WifiSnapshot>& readings, FaultLocation where,
                                           const AttributionThresholds& t, Timestamp at,
                                           std::optional<Timestamp> notBefore)
{
    std::vector<Timestamp> shown;
    // The newest measurement of the leg, and whether it showed the fault.
    std::optional<Timestamp> newestMeasured;
    bool newestShows = false;
    const auto measured = [&](Timestamp ts, bool shows) {
        // A newer timestamp replaces the newest one. At an equal timestamp, only a showing
        // measurement replaces it, so one showing sample at that instant makes newestShows true.
        if (!newestMeasured || ts > *newestMeasured || (ts == *newestMeasured && shows)) {
            newestMeasured = ts;
            newestShows = shows;
        }
    };
    const auto admissible = [&](Timestamp ts) { return ts <= at && (!notBefore || ts >= *notBefore); };
    std::vector<const ProbeBatch*> ordered;
    for (const ProbeBatch& b : batches)
        ordered.push_back(&b);
    // The stable sort keeps input order among equal timestamps, and the resolverSilent state below
    // depends on that time order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ProbeBatch* a, const ProbeBatch* b) { return a->timestamp < b->timestamp; });
    // Lookups are measured only every few batches, but every HTTP request needs one: while the
    // resolver's newest lookup went unanswered, a failed request carries on that evidence and an
    // answered one ends it.
    bool resolverSilent = false;
    for (const ProbeBatch* b : ordered) {
        bool shows = batchShows(*b, where, t);
        bool measures = shows || std::any_of(b->samples.begin(), b->samples.end(),
                                             [&](const NetworkSample& s) { return sampleMeasures(s, where); });
        // The DNS state is updated before the window check, so batches outside the window still
        // carry the resolver's silence forward.
        if (where == FaultLocation::dns) {
            const auto has = [&](ProbeKind kind, bool success) {
                return std::any_of(b->samples.begin(), b->samples.end(), [&](const NetworkSample& s) {
                    return s.target.kind == kind && s.success == success && !wasNotMeasured(s);
                });
            };
            // A batch with no measured lookup, taken while the resolver's newest lookup failed,
            // shows the fault only if an HTTP request failed and none succeeded.
            if (!has(ProbeKind::dns, false) && !has(ProbeKind::dns, true) && resolverSilent) {
                shows = has(ProbeKind::http, false) && !has(ProbeKind::http, true);
                measures = measures || has(ProbeKind::http, false) || has(ProbeKind::http, true);
            }
            // Any failed lookup makes the resolver silent, even next to an answered one. An
            // answered lookup or an answered HTTP request ends the silence.
            if (has(ProbeKind::dns, false))
                resolverSilent = true;
            else if (has(ProbeKind::dns, true) || has(ProbeKind::http, true))
                resolverSilent = false;
        }
        if (!admissible(b->timestamp))
            continue;
        if (shows)
            shown.push_back(b->timestamp);
        if (measures)
            measured(b->timestamp, shows);
    }
    for (const WifiSnapshot& w : readings) {
        if (!admissible(w.timestamp) || where != FaultLocation::wifi)
            continue;
        const bool shows = readingShows(w, where, t);
        if (shows)
            shown.push_back(w.timestamp);
        measured(w.timestamp, shows);
    }
    // Measurements that never showed the fault give no episode.
    if (shown.empty())
        return std::nullopt;
    std::sort(shown.begin(), shown.end());
    // The episode starts and ends at the newest showing timestamp. Its third member tells whether
    // the newest measurement of the leg showed the fault.
    FaultEpisode episode{shown.back(), shown.back(), newestShows};
    // The loop walks back while neighbours lie closer than episodeGap. For example, with shown at
    // 10, 20 and 200 and an episodeGap above 10 but no more than 180, the episode is 200 to 200.
    for (std::size_t i = shown.size() - 1; i > 0; --i) {
        if (shown[i] - shown[i - 1] >= episodeGap)
            break;
        episode.start = shown[i - 1];
    }
    return episode;
}

} // namespace pv::incident_evidence
