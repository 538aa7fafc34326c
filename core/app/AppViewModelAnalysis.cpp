// The analysis of the application model: what each refresh decides from the live window (the
// present, the usage ratings, the advice) and publishes once for every surface, and the live
// status that the headline, the overview, the panel and the tray read.

#include "core/app/AppViewModel.h"
#include "core/app/IncidentEvidence.h"
#include "core/app/LivePicture.h"
#include "core/app/Presentation.h"
#include "core/app/PresentStretch.h"
#include "core/records/Localization.h"
#include "core/records/Logging.h"

#include <algorithm>
#include <cmath>

namespace pv {

namespace {

// What the usage verdict needs before it rates anything (VerdictConfidence::isSufficient).
constexpr std::int64_t usageMinimumSamples = 20;
constexpr double usageMinimumSpan = 60;

} // namespace

void AppViewModel::refreshAnalysis(Timestamp at)
{
    at = present::judgedAt(recentBatches_, at);
    if (!linkState_.hasRoute && linkState_.measuring == link::Measuring::noRoute) {
        // While the cycles find no default route that is the live state, whatever a Wi-Fi reading or
        // the window's older batches would say: one level for every surface.
        publishOfflineAnalysis();
        return;
    }
    const std::vector<NetworkSample>& samples = liveWindowSamples(at);
    const std::vector<WifiSnapshot> wifi = linkReadingsBetween(at - liveWindowSeconds_, at);
    // samplesBetween(from, at), cut from the window's samples (in time order) when it lies within.
    const auto samplesSince = [&](Timestamp from) {
        if (from < at - liveWindowSeconds_)
            return samplesBetween(from, at);
        const auto first = std::lower_bound(samples.begin(), samples.end(), from,
                                            [](const NetworkSample& x, Timestamp t) { return x.timestamp < t; });
        return std::vector<NetworkSample>(first, samples.end());
    };

    // The window's answer can name an outage only once the whole window has failed, and keeps
    // naming a fault until it has drained. The newest minute, asked the same way, names an outage
    // within a minute; what is present is decided from both.
    live_picture::Answers answers;
    answers.window = attributionEngine_.attribute(samples, wifi, at);
    answers.windowSeconds = liveWindowSeconds_;
    answers.newestMinuteSeconds = std::min(outageWindowSeconds, liveWindowSeconds_);
    if (answers.newestMinuteSeconds < liveWindowSeconds_) {
        const AttributionThresholds& t = attributionEngine_.thresholds();
        const double recent = at - live_picture::newestStretchStart(samples, at, t.minimumSamplesPerLeg,
                                                                    t.minimumWindowSeconds, at - liveWindowSeconds_);
        answers.newestMinuteSeconds = recent;
        const std::vector<NetworkSample> newestSamples = samplesSince(at - recent);
        // The radio is as the last reading found it, even when that came just before this stretch.
        std::vector<WifiSnapshot> newestReadings = linkReadingsBetween(at - recent, at);
        if (newestReadings.empty() && !wifi.empty())
            newestReadings.push_back(wifi.back());
        answers.newestMinute = attributionEngine_.attribute(newestSamples, newestReadings, at);
        answers.newestMinuteAnswered =
            std::any_of(newestSamples.begin(), newestSamples.end(), [](const NetworkSample& x) {
                return x.success && x.target.kind != ProbeKind::gateway;
            });
    }
    const live_picture::Decision decision =
        live_picture::decide(answers, heldOutage_, at, journalState(), journalEvidence());
    heldOutage_ = decision.reading.held;
    // While the cycles find no default route, that is the live state: the window's older batches
    // (refreshed by a Wi-Fi reading) must not close the offline incident meanwhile.
    const bool journalled = !noRouteSince_ || routeReturnedAt_;
    attributionWindowSeconds_ = journalled ? decision.liveSeconds : decision.reading.seconds;
    endedFault_ = journalled ? decision.ended : std::nullopt;
    // IPv4 stalled beyond the router while IPv6 gets through is the provider's IPv4 fault, journalled
    // with the IPv6 path's incidents: no outage, and nothing in the IPv4 journal meanwhile.
    Ipv6PathReading ipv6 = readIpv6Path(at);
    const bool ipv4DownBeside = ipv6.judgement.state == Ipv6PathState::ipv4Down;
    const bool ipv6AnswersNow =
        !recentBatches_.empty() &&
        std::any_of(recentBatches_.back().samples.begin(), recentBatches_.back().samples.end(), [](const NetworkSample& s) {
            return s.family == AddressFamily::ipv6 && s.target.kind == ProbeKind::publicIP && s.success;
        });
    live_picture::JournalAction journal = decision.journal;
    journal.attribution = besideIpv6(journal.attribution, ipv6.judgement, ipv6AnswersNow);
    // Once IPv4 is back, the window still holds its failing batches: that fault has its incident.
    if (journal.change == live_picture::Change::open &&
        std::any_of(incidents_.begin(), incidents_.end(), [&](const Incident& i) {
            return i.classification == IncidentClassification::ipv4ProviderIssue &&
                   i.startTimestamp <= journal.start + incident_evidence::episodeGap &&
                   (!i.endTimestamp || *i.endTimestamp >= journal.start);
        }))
        journal.change = live_picture::Change::none;
    // The journal first: an incident this refresh opens or closes bounds the present it speaks of.
    if (journalled) {
        if (!ipv4DownBeside)
            applyJournal(journal, at, /*noRoute*/ false);
        else if (const std::optional<std::size_t> open = openIncidentIndex())
            // What this fault opened there is withdrawn (one incident for one fault); an older fault
            // ends where IPv4 alone began to fail.
            closeOpenIncident(std::max(incidents_[*open].startTimestamp, ipv6.judgement.since.value_or(at)));
    }
    // One present for every surface: the stretch since the open incident began or the newest fault
    // ended, its figures, and a total failure of the newest batch said from that batch on.
    const present::Picture picture = present::picture(
        {analysedBatches_, incidents_, wifi, attributionEngine_.thresholds(),
         journalled ? decision.live : decision.reading.attribution, endedFault_, at, liveWindowSeconds_,
         attributionWindowSeconds_, &samples});
    const present::Stretch& stretch = picture.stretch;
    const bool overCable = picture.overCable;
    const FaultAttribution attribution = besideIpv6(journalled ? picture.attribution : decision.reading.attribution,
                                                    ipv6.judgement, ipv6AnswersNow);
    evidenceLead_ = journalled ? picture.evidenceLead : QString();
    presentFigures_ = picture.figures;
    // The advice hears how the radio is doing, so that a roam during the window can be advised on.
    AdviceSet advice =
        AdviceEngine::advise(attribution, attribution::assessRadio(attributionEngine_.thresholds(), wifi));
    if (overCable)
        advice = AdviceEngine::forWiredLink(std::move(advice));
    // The usage ratings speak of now: the newest stretch of at least a minute that holds the
    // samples the verdict needs, not the ten minutes the window still remembers.
    // Once a fault of the line has ended, its last batches belong to it, not to the present.
    Timestamp usageEarliest = at - liveWindowSeconds_;
    if (endedFault_ && endedFault_->endedAt && endedFault_->location != FaultLocation::dns)
        usageEarliest = std::max(usageEarliest, std::nextafter(*endedFault_->endedAt, at + 1));
    if (stretch.kind == present::Stretch::Kind::faultEnded)
        usageEarliest = std::max(usageEarliest, std::nextafter(stretch.from, at + 1));
    // A spike that is over is not the present either: the uses are rated from the batches around it.
    const std::optional<std::pair<Timestamp, Timestamp>> spike =
        present::endedSpike(analysedBatches_, attributionEngine_.thresholds(), stretch, at);
    const auto notOfSpike = [&](std::vector<NetworkSample> kept) {
        if (spike)
            std::erase_if(kept, [&](const NetworkSample& x) {
                return x.timestamp >= spike->first && x.timestamp <= spike->second;
            });
        return kept;
    };
    // While a fault bounds the present, the uses count its whole stretch, as the cards and the bullets
    // do, once it holds enough to judge by; before that, the newest stretch that does.
    Timestamp usageFrom = stretch.kind == present::Stretch::Kind::faultEnded ? usageEarliest
                          : spike ? live_picture::newestStretchStart(notOfSpike(samples), at, usageMinimumSamples,
                                                                     usageMinimumSpan, usageEarliest)
                                  : live_picture::newestStretchStart(samples, at, usageMinimumSamples, usageMinimumSpan,
                                                                     usageEarliest);
    std::optional<ConnectionVerdict> ofFault;
    bool ofPresent = stretch.kind == present::Stretch::Kind::faultEnded; // the uses count the present's stretch
    if (stretch.kind == present::Stretch::Kind::faultBegan) {
        const Timestamp from = std::max(usageEarliest, stretch.from);
        const std::vector<NetworkSample> ofStretch = samplesSince(from);
        ofFault = VerdictEngine::assess(ofStretch, at);
        live_picture::limitUsage(*ofFault, attribution, ofStretch);
        if (ofFault->confidence.sampleCount >= usageMinimumSamples && ofFault->confidence.spanSeconds >= usageMinimumSpan) {
            usageFrom = from;
            ofPresent = true;
        }
    }
    const std::vector<NetworkSample> usageSamples = notOfSpike(samplesSince(usageFrom));
    ConnectionVerdict verdict = VerdictEngine::assess(usageSamples, at);
    // Named as the cards name the present when it is the present's stretch, by its minutes otherwise.
    verdict.stretchName = present::stretchName(ofPresent ? stretch.kind : present::Stretch::Kind::window, at - usageFrom);
    live_picture::limitUsage(verdict, attribution, usageSamples);
    // Rated over the newest stretch that holds enough, the uses still quote the fault's own figures.
    if (ofFault)
        verdict.evidence = ofFault->evidence;
    if (attribution.isOutage) {
        // Nothing gets through: no use works, whatever the minute before the outage measured.
        for (UsageCapability u : allUsageCapabilities())
            verdict.setRating(u, CapabilityRating::poor);
        verdict.evidence.prepend(L("Most semmi sem jut ki az internetre: egyetlen oldal, hívás vagy adás sem indul el."));
    }
    publishAnalysis(attribution, std::move(advice), std::move(verdict));
    if (journalled)
        setLiveStatus(attribution);
    applyIpv6Path(std::move(ipv6));
    logHeadline();
    refreshQualityAssessment(at);
}

void AppViewModel::publishOfflineAnalysis()
{
    // Without a route nothing reaches the network: no headline, usage rating or advice from the
    // window's older batches may read as fine meanwhile.
    FaultAttribution attribution = offlineAttribution();
    attributionWindowSeconds_ = 0;
    evidenceLead_.clear();
    presentFigures_ = present::figuresOfStretch(
        analysedBatches_, present::stretch(analysedBatches_, incidents_, endedFault_, now(), liveWindowSeconds_), now());
    endedFault_.reset();
    AdviceSet advice = AdviceEngine::advise(attribution, std::nullopt);
    if (linkState_.overCable()) {
        advice = AdviceEngine::forWiredLink(std::move(advice));
        attribution = present::onCable(std::move(attribution));
    }
    // Nothing can be measured: no use is rated from the older batches, nor said to be poor.
    ConnectionVerdict verdict;
    verdict.withoutRoute = true;
    verdict.evidence = QStringList{L("Nincs útvonal a hálózat felé: most egyetlen csomag sem jut ki a gépről.")};
    // Nor does IPv6 go anywhere: its line stops saying it works, and the offline headline speaks for both.
    const Ipv6PathState six = ipv6Path_.state;
    if (six == Ipv6PathState::healthy || six == Ipv6PathState::routerQuiet || six == Ipv6PathState::ipv4Down) {
        Ipv6PathJudgement j = ipv6Path_;
        j.state = Ipv6PathState::sharedFault;
        qCInfo(log::monitoring, "IPv6 path: %s", qUtf8Printable(headline(j)));
        publish(ipv6Path_, std::move(j), &AppViewModel::ipv6PathChanged);
    }
    publishAnalysis(attribution, std::move(advice), std::move(verdict));
}

void AppViewModel::publishAnalysis(const FaultAttribution& attribution, AdviceSet advice, ConnectionVerdict verdict)
{
    LikelyCauseSummary cause{incidentClassification(attribution.location), title(attribution.location),
                             attribution.storedEvidenceSummary(),
                             advice.steps.empty() ? QString() : advice.steps.front().text};
    const QString culprit = accusedPlace(attribution.location);
    if (culprit != loggedCulprit_) {
        loggedCulprit_ = culprit;
        qCInfo(log::monitoring, "Culprit: %s", qUtf8Printable(culprit));
    }
    const std::optional<UsageCapability> weakest = verdict.weakestCapability();
    const QString poorUsage = weakest && verdict.rating(*weakest) == CapabilityRating::poor ? rawValue(*weakest)
                                                                                           : QStringLiteral("(none)");
    if (poorUsage != loggedPoorUsage_) {
        loggedPoorUsage_ = poorUsage;
        qCInfo(log::monitoring, "Poor usage: %s", qUtf8Printable(poorUsage));
    }
    // What the usage card shows, as it shows it: each use's rating and the sentences beneath.
    QStringList ratings;
    for (UsageCapability u : allUsageCapabilities())
        ratings << rawValue(u) + QLatin1Char('=') + rawValue(verdict.rating(u));
    const QString usage = ratings.join(QLatin1Char(' ')) + QStringLiteral(" | ") + verdict.evidence.join(QLatin1Char(' '));
    if (usage != loggedUsage_) {
        loggedUsage_ = usage;
        qCInfo(log::monitoring, "Usage: %s", qUtf8Printable(usage));
    }
    publish(attribution_, attribution, &AppViewModel::attributionChanged);
    publish(advice_, std::move(advice), &AppViewModel::adviceChanged);
    publish(verdict_, std::move(verdict), &AppViewModel::verdictChanged);
    publish(likelyCause_, std::move(cause), &AppViewModel::likelyCauseChanged);
}

QString AppViewModel::accusedPlace(FaultLocation location)
{
    // The place the overview's chain and the panel hold to blame (a resolver fault lies past the router).
    switch (location) {
    case FaultLocation::wifi: return QStringLiteral("wifi");
    case FaultLocation::router: return QStringLiteral("router");
    case FaultLocation::provider:
    case FaultLocation::dns: return QStringLiteral("provider");
    case FaultLocation::none:
    case FaultLocation::localUnseparated:
    case FaultLocation::offline:
    case FaultLocation::insufficientEvidence: break;
    }
    return QStringLiteral("(none)");
}

void AppViewModel::setLiveStatus(const FaultAttribution& a)
{
    LiveStatus status = LiveStatus::healthy;
    switch (a.location) {
    case FaultLocation::wifi:
    case FaultLocation::router:
    case FaultLocation::provider:
    case FaultLocation::dns:
    case FaultLocation::localUnseparated: status = a.isOutage ? LiveStatus::offline : LiveStatus::degraded; break;
    case FaultLocation::offline: status = LiveStatus::offline; break;
    case FaultLocation::none:
    case FaultLocation::insufficientEvidence: status = LiveStatus::healthy; break;
    }
    if (status != liveStatus_) {
        qCInfo(log::monitoring, "Tray symbol: %s", qUtf8Printable(presentation::menuBarSymbolName(status)));
        publish(liveStatus_, status, &AppViewModel::liveStatusChanged);
    }
    logHeadline();
}

void AppViewModel::logHeadline()
{
    const live_picture::Status status{isMonitoring_, liveStatus_, attribution_, verdict_, endedFault_.has_value()};
    const QString headline = live_picture::statusLine(status) + QStringLiteral(" | ") +
                             live_picture::statusExplanation(status);
    if (headline == loggedHeadline_)
        return;
    loggedHeadline_ = headline;
    qCInfo(log::monitoring, "Headline: %s", qUtf8Printable(headline));
}

} // namespace pv
