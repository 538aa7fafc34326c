#include "core/app/PresentStretch.h"

#include "core/analysis/Statistics.h"
#include "core/app/IncidentEvidence.h"
#include "core/records/Localization.h"

#include <algorithm>
#include <cmath>

namespace pv::present {

namespace {

// The batches that straddled a fault's end (echoes sent while it lasted, answered once it had gone)
// belong to it: the present begins after the last of those that still lost an echo, when they
// follow the end without a clean batch between, within three batch intervals.
Timestamp faultTailEnd(const std::vector<ProbeBatch>& recent, Timestamp end, Timestamp now)
{
    std::vector<std::pair<Timestamp, bool>> batches; // the newest sample time of each, and whether it lost an echo
    for (const ProbeBatch& b : recent) {
        std::optional<Timestamp> newest;
        bool lost = false;
        for (const NetworkSample& x : b.samples) {
            if ((x.target.kind != ProbeKind::gateway && x.target.kind != ProbeKind::publicIP) ||
                incident_evidence::wasNotMeasured(x))
                continue;
            newest = newest ? std::max(*newest, x.timestamp) : x.timestamp;
            lost = lost || !x.success || x.packetLoss.value_or(0) > 0;
        }
        if (newest && *newest > end && *newest <= std::min(now, end + 3 * 5.0))
            batches.emplace_back(*newest, lost);
    }
    std::sort(batches.begin(), batches.end());
    for (const auto& [at, lost] : batches) {
        if (!lost)
            break;
        end = at;
    }
    return end;
}

// Where the newest run of batches begins in which a leg (the router's, answering otherwise, or the
// public hosts') got not one answer: a total failure begins the present from its first batch.
std::optional<Timestamp> totalFailureSince(const std::vector<ProbeBatch>& batches)
{
    std::vector<const ProbeBatch*> ordered;
    for (const ProbeBatch& b : batches)
        ordered.push_back(&b);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ProbeBatch* a, const ProbeBatch* b) { return a->timestamp > b->timestamp; });
    const auto silent = [](const ProbeBatch& b, ProbeKind kind) {
        bool measured = false;
        for (const NetworkSample& x : b.samples) {
            if (x.target.kind != kind || incident_evidence::wasNotMeasured(x))
                continue;
            if (x.success)
                return false;
            measured = true;
        }
        return measured;
    };
    const bool routerAnswers = std::any_of(batches.begin(), batches.end(), [](const ProbeBatch& b) {
        return std::any_of(b.samples.begin(), b.samples.end(), [](const NetworkSample& x) {
            return x.target.kind == ProbeKind::gateway && x.success;
        });
    });
    std::optional<Timestamp> since;
    for (const ProbeBatch* b : ordered) {
        const bool echoes = std::any_of(b->samples.begin(), b->samples.end(), [](const NetworkSample& x) {
            return (x.target.kind == ProbeKind::gateway || x.target.kind == ProbeKind::publicIP) &&
                   !incident_evidence::wasNotMeasured(x);
        });
        if (!echoes)
            continue; // a batch of lookups alone says nothing of the echoes
        if (!silent(*b, ProbeKind::publicIP) && !(routerAnswers && silent(*b, ProbeKind::gateway)))
            break;
        since = b->timestamp;
    }
    return since;
}

} // namespace

Stretch stretch(const std::vector<ProbeBatch>& batches, const std::vector<Incident>& incidents,
                const std::optional<live_picture::EndedFault>& ended, Timestamp now, double windowSeconds)
{
    Stretch p{now - windowSeconds};
    const auto consider = [&](Timestamp t, Stretch::Kind kind) {
        if (t > p.from && t <= now) {
            p.from = t;
            p.kind = kind;
        }
    };
    for (const Incident& i : incidents) {
        if (isIpv6Classification(i.classification))
            continue;
        if (i.endTimestamp)
            consider(*i.endTimestamp, Stretch::Kind::faultEnded);
        else
            consider(i.startTimestamp, Stretch::Kind::faultBegan);
    }
    if (ended && ended->endedAt)
        consider(*ended->endedAt, Stretch::Kind::faultEnded);
    if (p.kind == Stretch::Kind::faultEnded) {
        p.from = faultTailEnd(batches, p.from, now);
        p.fromIncluded = false;
    }
    // A total failure the journal has not opened yet is the present from its first batch on.
    if (const std::optional<Timestamp> since = totalFailureSince(batches); since && *since > p.from && *since <= now)
        p = Stretch{*since, true, Stretch::Kind::faultBegan};
    return p;
}

std::optional<std::pair<Timestamp, Timestamp>> endedSpike(const std::vector<ProbeBatch>& batches,
                                                          const AttributionThresholds& t, const Stretch& s,
                                                          Timestamp now)
{
    if (s.kind != Stretch::Kind::window)
        return std::nullopt;
    const std::vector<WifiSnapshot> none;
    const std::optional<FaultEpisode> e =
        incident_evidence::currentEpisode(batches, none, FaultLocation::provider, t, now, std::nullopt);
    if (!e || !live_picture::isOver({batches, none, t}, FaultLocation::provider, *e, now))
        return std::nullopt;
    std::optional<std::pair<Timestamp, Timestamp>> span;
    for (const ProbeBatch& b : batches) {
        if (b.timestamp < e->start || b.timestamp > e->lastShown)
            continue;
        for (const NetworkSample& x : b.samples) {
            if (!span)
                span = std::pair{x.timestamp, x.timestamp};
            span->first = std::min(span->first, x.timestamp);
            span->second = std::max(span->second, x.timestamp);
        }
    }
    return span;
}

std::vector<NetworkSample> copiedInTimeOrder(std::vector<const NetworkSample*> samples)
{
    const auto earlier = [](const NetworkSample* a, const NetworkSample* b) { return a->timestamp < b->timestamp; };
    if (!std::is_sorted(samples.begin(), samples.end(), earlier))
        std::stable_sort(samples.begin(), samples.end(), earlier);
    std::vector<NetworkSample> copied;
    copied.reserve(samples.size());
    for (const NetworkSample* x : samples)
        copied.push_back(*x);
    return copied;
}

const std::vector<NetworkSample>& HeldSamples::between(const std::vector<ProbeBatch>& batches, std::uint64_t firstSerial,
                                                       std::uint64_t generation, Timestamp from, Timestamp to)
{
    picks_.clear();
    for (std::size_t b = 0; b < batches.size(); ++b)
        for (std::size_t i = 0; i < batches[b].samples.size(); ++i) {
            const NetworkSample& x = batches[b].samples[i];
            if (x.timestamp >= from && x.timestamp <= to && !incident_evidence::wasNotMeasured(x))
                picks_.push_back({&x, {firstSerial + b, i}});
        }
    const auto earlier = [](const Pick& a, const Pick& b) { return a.sample->timestamp < b.sample->timestamp; };
    if (!std::is_sorted(picks_.begin(), picks_.end(), earlier))
        std::stable_sort(picks_.begin(), picks_.end(), earlier);
    // What is held stays when the picks are the held samples less some of the oldest, followed by
    // new ones; anything else is copied afresh.
    std::size_t dropped = keys_.size();
    if (generation_ != generation) {
        dropped = keys_.size();
    } else if (!picks_.empty()) {
        const auto first = std::find(keys_.begin(), keys_.end(), picks_.front().key);
        dropped = static_cast<std::size_t>(first - keys_.begin());
        const std::size_t kept = keys_.size() - dropped;
        if (kept > picks_.size())
            dropped = keys_.size();
        for (std::size_t j = 0; j < kept && dropped < keys_.size(); ++j)
            if (keys_[dropped + j] != picks_[j].key)
                dropped = keys_.size();
    }
    keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(dropped));
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(dropped));
    samples_.reserve(picks_.size());
    for (std::size_t j = keys_.size(); j < picks_.size(); ++j) {
        keys_.push_back(picks_[j].key);
        samples_.push_back(*picks_[j].sample);
    }
    generation_ = generation;
    return samples_;
}

std::vector<NetworkSample> samplesWithin(const std::vector<ProbeBatch>& batches, const Stretch& s, Timestamp now)
{
    std::vector<const NetworkSample*> kept;
    for (const ProbeBatch& b : batches)
        for (const NetworkSample& x : b.samples)
            if (s.contains(x.timestamp, now) && !incident_evidence::wasNotMeasured(x))
                kept.push_back(&x);
    return copiedInTimeOrder(std::move(kept));
}

NewestBatch newestBatch(const std::vector<ProbeBatch>& batches)
{
    NewestBatch n;
    const ProbeBatch* newest = nullptr;
    for (const ProbeBatch& b : batches)
        if (!newest || b.timestamp >= newest->timestamp)
            newest = &b;
    if (!newest)
        return n;
    struct Leg {
        int measured = 0, answered = 0, errorAnswered = 0;
    } router, publicHosts, lookups;
    const auto count = [](const ProbeBatch& b, ProbeKind kind, Leg& leg) {
        for (const NetworkSample& x : b.samples) {
            if (x.target.kind != kind || incident_evidence::wasNotMeasured(x))
                continue;
            ++leg.measured;
            leg.answered += x.success ? 1 : 0;
            // A failed lookup that took a time got an answer: an error, not silence.
            leg.errorAnswered += !x.success && x.latencyMilliseconds ? 1 : 0;
        }
    };
    // Each leg is judged on the newest batch that measured it (the lookups' run apart from the echoes'),
    // if that lies within the newest half minute.
    const auto newestMeasuring = [&](std::initializer_list<ProbeKind> kinds) {
        const ProbeBatch* found = nullptr;
        for (const ProbeBatch& b : batches)
            if (b.timestamp >= newest->timestamp - 30 && (!found || b.timestamp >= found->timestamp) &&
                std::any_of(b.samples.begin(), b.samples.end(), [&](const NetworkSample& x) {
                    return std::find(kinds.begin(), kinds.end(), x.target.kind) != kinds.end() &&
                           !incident_evidence::wasNotMeasured(x);
                }))
                found = &b;
        return found;
    };
    const ProbeBatch* echoed = newestMeasuring({ProbeKind::gateway, ProbeKind::publicIP});
    const ProbeBatch* asked = newestMeasuring({ProbeKind::dns});
    if (echoed) {
        count(*echoed, ProbeKind::gateway, router);
        count(*echoed, ProbeKind::publicIP, publicHosts);
    }
    // Lookups asked in a batch whose echoes beyond the router all went unanswered failed with the line,
    // not on their own: once newer echoes are answered (the line is back) they say nothing of the resolver.
    const auto publicSilentIn = [](const ProbeBatch& b) {
        Leg leg;
        for (const NetworkSample& x : b.samples)
            if (x.target.kind == ProbeKind::publicIP && !incident_evidence::wasNotMeasured(x)) {
                ++leg.measured;
                leg.answered += x.success ? 1 : 0;
            }
        return leg.measured > 0 && leg.answered == 0;
    };
    if (asked && !(asked != echoed && echoed && publicSilentIn(*asked) && !publicSilentIn(*echoed)))
        count(*asked, ProbeKind::dns, lookups);
    // A router that never answers its own pings is no failure of the newest batch.
    const bool routerAnswers = std::any_of(batches.begin(), batches.end(), [](const ProbeBatch& b) {
        return std::any_of(b.samples.begin(), b.samples.end(), [](const NetworkSample& x) {
            return x.target.kind == ProbeKind::gateway && x.success;
        });
    });
    n.routerSilent = router.measured > 0 && router.answered == 0 && routerAnswers;
    n.publicSilent = publicHosts.measured > 0 && publicHosts.answered == 0;
    n.lookupsFailed = lookups.measured > 0 && lookups.answered == 0;
    n.lookupsErrorAnswered = n.lookupsFailed && lookups.errorAnswered > 0;
    // The echoes' failure is judged from their batch on; the lookups' beside the echoes that went with them.
    const Timestamp echoedAt = echoed ? echoed->timestamp : newest->timestamp;
    n.from = n.routerSilent || n.publicSilent || !asked ? echoedAt : std::min(echoedAt, asked->timestamp);
    return n;
}

FaultAttribution answerFor(const AttributionThresholds& t, const std::vector<NetworkSample>& samples,
                           const std::vector<WifiSnapshot>& readings, Timestamp at)
{
    AttributionThresholds few = t;
    few.minimumSamplesPerLeg = 1;
    few.minimumWindowSeconds = 0;
    return AttributionEngine(few).attribute(samples, readings, at);
}

namespace {
// A sound line said of the same stretch: no fault, no measuring artefact either way.
bool bothSound(const FaultAttribution& a, const FaultAttribution& ofStretch)
{
    return !a.isFault() && a.location == FaultLocation::none && ofStretch.location == FaultLocation::none &&
           !a.isMeasurementArtefact && !ofStretch.isMeasurementArtefact;
}
// Whether withFiguresOf gives `a` the stretch's figures.
bool takesFiguresOf(const FaultAttribution& a, const FaultAttribution& ofStretch)
{
    return bothSound(a, ofStretch) ||
           (a.isFault() && ofStretch.location == a.location && ofStretch.isOutage == a.isOutage);
}
} // namespace

FaultAttribution withFiguresOf(const FaultAttribution& a, const FaultAttribution& ofStretch)
{
    if (bothSound(a, ofStretch)) {
        // A sound line is said with the figures of the same stretch as the cards' too.
        FaultAttribution b = a;
        b.evidence = ofStretch.evidence;
        return b;
    }
    if (!a.isFault() || ofStretch.location != a.location || ofStretch.isOutage != a.isOutage)
        return a;
    FaultAttribution b = a;
    b.headline = ofStretch.headline;
    b.evidence = ofStretch.evidence;
    b.caveats = ofStretch.caveats;
    b.answer = ofStretch.answer;
    return b;
}

FaultAttribution presented(const FaultAttribution& live, const Stretch& stretch, const FaultAttribution& ofStretch,
                           const NewestBatch& newest, const FaultAttribution& ofNewestBatch)
{
    // A leg the newest batch heard nothing from is never called sound, and a total failure is said
    // as one from its first batch: the live answer gives way to the newest batch's while it names
    // no fault, or a lesser one than the outage the newest batch shows.
    if (newest.totalFailure() && ofNewestBatch.isFault() &&
        (!live.isFault() || (ofNewestBatch.isOutage && !live.isOutage)))
        return ofNewestBatch;
    if (stretch.kind == Stretch::Kind::faultEnded && live.isFault() &&
        ofStretch.location != FaultLocation::insufficientEvidence && ofStretch.location != live.location)
        return ofStretch;
    return withFiguresOf(live, ofStretch);
}

FaultAttribution onCable(FaultAttribution a)
{
    static const std::vector<std::pair<QString, QString>> wired{
        {L("A hiba a helyi hálózatodban van, de a Wi-Fi és a router nem különíthető el."),
         L("A hiba a helyi hálózatodban van: a kábelen, a switchen vagy a routeren.")},
        {L("Ez vagy a Wi-Fi kapcsolat megszakadása, vagy a router leállása."),
         L("Ez a kábel, a switch vagy a router kiesése.")},
        {L("A Wi-Fi és a router tehát működik; a szolgáltatói vonal az, ami nem."),
         L("A helyi hálózat és a router tehát működik; a szolgáltatói vonal az, ami nem.")},
        {L("A saját hálózatod ez alatt végig hibátlanul működött — ez zárja ki a Wi-Fit és a routert."),
         L("A saját hálózatod ez alatt végig hibátlanul működött — ez zárja ki a kábelt és a routert.")},
        {L("Ez a Wi-Fi vagy a kábeles kapcsolat megszakadása, nem a szolgáltatóé."),
         L("Ez a kábeles kapcsolat vagy a router kiesése, nem a szolgáltatóé.")},
    };
    const auto rewrite = [](QStringList lines) {
        QStringList out;
        for (const QString& line : lines) {
            const auto found = std::find_if(wired.begin(), wired.end(), [&](const auto& w) { return w.first == line; });
            if (found != wired.end())
                out << found->second;
            else if (!line.contains(QLatin1String("Wi-Fi"))) // what only a radio could tell says nothing here
                out << line;
        }
        return out;
    };
    const QStringList headline = rewrite({a.headline});
    if (!headline.isEmpty())
        a.headline = headline.front();
    a.evidence = rewrite(a.evidence);
    a.caveats = rewrite(a.caveats);
    a.link = FindingLink::wired;
    return a;
}

Timestamp judgedAt(const std::vector<ProbeBatch>& batches, Timestamp at)
{
    Timestamp judged = at;
    for (const ProbeBatch& b : batches)
        if (b.timestamp <= at)
            for (const NetworkSample& x : b.samples)
                judged = std::max(judged, x.timestamp);
    return judged;
}

Picture picture(const Input& in)
{
    Picture p;
    p.stretch = stretch(in.batches, in.incidents, in.ended, in.at, in.windowSeconds);
    p.overCable = in.readings.empty();
    const Timestamp upTo = in.at;
    // The stretch's samples, gathered once: those the caller holds when it is the whole window.
    std::vector<NetworkSample> gathered;
    const bool wholeWindow = in.windowSamples && p.stretch.from == in.at - in.windowSeconds && p.stretch.fromIncluded;
    if (!wholeWindow)
        gathered = samplesWithin(in.batches, p.stretch, upTo);
    const std::vector<NetworkSample>& ofStretchSamples = wholeWindow ? *in.windowSamples : gathered;
    const FaultAttribution ofStretch = answerFor(in.thresholds, ofStretchSamples, in.readings, in.at);
    const NewestBatch newest = newestBatch(in.batches);
    FaultAttribution ofNewestBatch;
    if (newest.totalFailure()) {
        // Counted over the failure's own stretch when that began it, so that one figure is quoted everywhere.
        const Timestamp from =
            p.stretch.kind == Stretch::Kind::faultBegan ? std::min(newest.from, p.stretch.from) : newest.from;
        std::vector<ProbeBatch> judged;
        for (const ProbeBatch& b : in.batches)
            if (b.timestamp >= from)
                judged.push_back(b);
        ofNewestBatch = answerFor(in.thresholds, samplesWithin(judged, Stretch{}, upTo), in.readings, in.at);
    }
    p.attribution = presented(in.live, p.stretch, ofStretch, newest, ofNewestBatch);
    // The stretch the presented evidence was counted over, named once; its figures are what the
    // cards, the panel and the tiles quote beside it.
    const auto coveredSeconds = [&](const std::vector<NetworkSample>& samples, Timestamp from) {
        Timestamp oldest = in.at;
        for (const NetworkSample& x : samples)
            oldest = std::min(oldest, x.timestamp);
        return in.at - std::max(from, oldest);
    };
    if (newest.totalFailure() && p.attribution == ofNewestBatch) {
        // Counted from the fault's start when that came first, from the newest failing batches otherwise.
        const bool sinceFault = p.stretch.kind == Stretch::Kind::faultBegan && p.stretch.from <= newest.from;
        std::vector<ProbeBatch> judged;
        for (const ProbeBatch& b : in.batches)
            if (b.timestamp >= (sinceFault ? p.stretch.from : newest.from))
                judged.push_back(b);
        p.evidenceLead = sinceFault ? evidenceLead(p.stretch, 0) : newestBatchesLead();
        p.figures = figuresOf(samplesWithin(judged, Stretch{}, upTo), sinceFault ? p.stretch.from : newest.from, true,
                              upTo, sinceFault ? stretchName(p.stretch.kind, 0) : L("a legutóbbi mérési körökben"));
    } else if (p.attribution == ofStretch || (p.attribution == withFiguresOf(in.live, ofStretch) &&
                                              takesFiguresOf(in.live, ofStretch))) {
        const std::vector<NetworkSample>& counted = ofStretchSamples;
        const double seconds = coveredSeconds(counted, p.stretch.from);
        p.evidenceLead = evidenceLead(p.stretch, seconds);
        p.figures = figuresOf(counted, p.stretch.from, p.stretch.fromIncluded, upTo, stretchName(p.stretch.kind, seconds));
    } else {
        // The live answer's own figures, of its own stretch.
        const Stretch own{in.at - in.liveSeconds};
        const std::vector<NetworkSample> counted = samplesWithin(in.batches, own, upTo);
        const double seconds = coveredSeconds(counted, own.from);
        p.evidenceLead = evidenceLead(own, seconds);
        p.figures = figuresOf(counted, own.from, true, upTo, stretchName(own.kind, seconds));
    }
    if (p.overCable)
        p.attribution = onCable(std::move(p.attribution));
    return p;
}

FaultAttribution incidentFigures(const FaultAttribution& a, const std::vector<ProbeBatch>& batches,
                                 const std::vector<WifiSnapshot>& readings, const AttributionThresholds& t,
                                 Timestamp start, Timestamp at, bool overCable)
{
    std::vector<WifiSnapshot> upToNow;
    for (const WifiSnapshot& w : readings)
        if (w.timestamp <= at)
            upToNow.push_back(w);
    const Stretch own{start, true, Stretch::Kind::faultBegan};
    FaultAttribution b = withFiguresOf(a, answerFor(t, samplesWithin(batches, own, at), upToNow, at));
    if (overCable)
        return onCable(std::move(b));
    b.link = FindingLink::wifi;
    return b;
}

std::optional<FaultAttribution> figuresToEnd(const Incident& incident, const std::vector<ProbeBatch>& batches,
                                             const std::vector<WifiSnapshot>& readings, const AttributionThresholds& t)
{
    if (!incident.endTimestamp)
        return std::nullopt;
    const Timestamp end = *incident.endTimestamp;
    std::vector<WifiSnapshot> upToEnd;
    for (const WifiSnapshot& w : readings)
        if (w.timestamp >= incident.startTimestamp && w.timestamp <= end)
            upToEnd.push_back(w);
    const Stretch own{incident.startTimestamp, true, Stretch::Kind::faultBegan};
    FaultAttribution a = answerFor(t, samplesWithin(batches, own, end), upToEnd, end);
    // An incident the newest batches once showed as an outage keeps that name; its figures are still
    // those of its own stretch, in which some echoes may have been answered.
    if (!a.isFault() || incidentClassification(a.location) != incident.classification || (a.isOutage && !incident.outage) ||
        a.severity < incident.severity)
        return std::nullopt;
    if (incident.finding.link == FindingLink::wired)
        return onCable(std::move(a));
    a.link = incident.finding.link;
    return a;
}

Figures figuresOf(const std::vector<NetworkSample>& samples, Timestamp from, bool fromIncluded, Timestamp upTo,
                  QString name)
{
    Figures f{from, fromIncluded, upTo, std::move(name), {}};
    for (ProbeKind kind : allProbeKinds()) {
        std::vector<const NetworkSample*> leg;
        for (const NetworkSample& x : samples)
            if (x.target.kind == kind && f.contains(x.timestamp) && !incident_evidence::wasNotMeasured(x))
                leg.push_back(&x);
        LegFigures& out = f.legs[static_cast<std::size_t>(kind)];
        out.count = static_cast<long long>(leg.size());
        out.answered = std::count_if(leg.begin(), leg.end(), [](const NetworkSample* x) { return x->success; });
        // The provider's figure is one host's, as the verdict's: it does not flip between the hosts.
        out.median = stats::upperMedian(kind == ProbeKind::publicIP ? stats::providerLatencies(leg)
                                                                    : stats::sortedSuccessfulLatencies(leg));
        if (!leg.empty())
            out.loss = stats::lossRatio(leg);
    }
    return f;
}

Figures figuresOfStretch(const std::vector<ProbeBatch>& batches, const Stretch& s, Timestamp at)
{
    const std::vector<NetworkSample> counted = samplesWithin(batches, s, at);
    Timestamp oldest = at;
    for (const NetworkSample& x : counted)
        oldest = std::min(oldest, x.timestamp);
    return figuresOf(counted, s.from, s.fromIncluded, at, stretchName(s.kind, at - std::max(s.from, oldest)));
}

QString stretchName(Stretch::Kind kind, double seconds)
{
    switch (kind) {
    case Stretch::Kind::faultBegan: return L("a hiba kezdete óta");
    case Stretch::Kind::faultEnded: return L("a hiba vége óta");
    case Stretch::Kind::window: break;
    }
    const auto minutes = static_cast<long long>(std::max(1.0, std::ceil(seconds / 60.0 - 1e-9)));
    return minutes == 1 ? L("az elmúlt percben") : LF("az elmúlt %lld percben", {minutes});
}

QString newestBatchesLead() { return L("A legutóbbi mérési körök adataiból:"); }

QString evidenceLead(const Stretch& s, double seconds)
{
    switch (s.kind) {
    case Stretch::Kind::faultBegan: return L("A hiba kezdete óta mért adatokból:");
    case Stretch::Kind::faultEnded: return L("A hiba vége óta mért adatokból:");
    case Stretch::Kind::window: break;
    }
    const auto minutes = static_cast<long long>(std::max(1.0, std::ceil(seconds / 60.0 - 1e-9)));
    return minutes == 1 ? L("Az elmúlt perc méréseiből:") : LF("Az elmúlt %lld perc méréseiből:", {minutes});
}

} // namespace pv::present
