// The incident journal of the application model: what each refresh's answer opens, refreshes,
// reclassifies or closes, how an incident is saved, and the user's markers.

#include "core/app/AppViewModel.h"
#include "core/app/NewestList.h"
#include "core/app/PresentStretch.h"
#include "core/records/Logging.h"
#include "core/records/RecordId.h"
#include "core/store/SQLiteStore.h"

#include <algorithm>

namespace pv {

namespace {

rt::awaitable<void> upsertQuietly(std::shared_ptr<SQLiteStore> store, Incident incident)
{
    try {
        co_await store->upsertIncident(std::move(incident));
    } catch (const std::exception&) {
        // The journal in memory holds the change; a failed save is not worth a message.
    }
}

rt::awaitable<void> insertMarkerQuietly(std::shared_ptr<SQLiteStore> store, ManualMarker marker)
{
    try {
        co_await store->insertMarker(std::move(marker));
    } catch (const std::exception&) {
        // The marker stays in the published list.
    }
}

double incidentConfidence(AttributionConfidence c)
{
    switch (c) {
    case AttributionConfidence::low: return 0.4;
    case AttributionConfidence::moderate: return 0.7;
    case AttributionConfidence::high: return 0.9;
    }
    return 0.4;
}

} // namespace

std::optional<std::size_t> AppViewModel::openIncidentIndex() const
{
    for (std::size_t i = incidents_.size(); i > 0; --i)
        if (incidents_[i - 1].isOpen() && !isIpv6Classification(incidents_[i - 1].classification))
            return i - 1;
    return std::nullopt;
}

live_picture::Journal AppViewModel::journalState() const
{
    live_picture::Journal journal;
    if (const std::optional<std::size_t> open = openIncidentIndex()) {
        const Incident& i = incidents_[*open];
        journal.open = live_picture::OpenIncident{
            i.classification, i.startTimestamp,
            i.classification == IncidentClassification::offline || outageNotifiedIncident_ == i.id,
            noRouteIncident_ == i.id, routeReturnedAt_};
    }
    for (const Incident& i : incidents_)
        if (i.endTimestamp && !isIpv6Classification(i.classification) &&
            (!journal.lastClosed || *i.endTimestamp > journal.lastClosed->second)) {
            journal.lastClosed = std::pair{i.classification, *i.endTimestamp};
            journal.lastClosedNoRoute = i.finding.place == FindingPlace::noRoute;
        }
    return journal;
}

live_picture::Evidence AppViewModel::journalEvidence() const
{
    return {analysedBatches_, wifiSnapshots_, attributionEngine_.thresholds()};
}

void AppViewModel::applyAttribution(const FaultAttribution& a, Timestamp at)
{
    const live_picture::Journal journal = journalState();
    const live_picture::JournalAction action =
        live_picture::journalAction(a, nullptr, at, /*noRoute*/ false, journal, journalEvidence());
    const std::optional<live_picture::EndedFault> ended =
        live_picture::endedFault(a, action, journal, at, liveWindowSeconds_, journalEvidence());
    setLiveStatus(ended ? live_picture::endedAttribution(*ended) : a);
    applyJournal(action, at, /*noRoute*/ false);
}

void AppViewModel::applyNoRoute(Timestamp at)
{
    const FaultAttribution a = offlineAttribution();
    setLiveStatus(a);
    if (!noRouteSince_ || routeReturnedAt_) {
        noRouteSince_ = at;
        routeReturnedAt_.reset();
    }
    applyJournal(live_picture::journalAction(a, nullptr, at, /*noRoute*/ true, journalState(), journalEvidence()), at,
                 /*noRoute*/ true);
}

void AppViewModel::applyJournal(const live_picture::JournalAction& action, Timestamp at, bool noRoute)
{
    if (action.closeAt)
        closeOpenIncident(*action.closeAt);
    const std::optional<std::size_t> open = openIncidentIndex();
    // What the journal stores is counted over the incident's own stretch, not the window around it.
    const auto ownFigures = [&](Timestamp start) {
        return present::incidentFigures(action.attribution, analysedBatches_, wifiSnapshots_,
                                        attributionEngine_.thresholds(), start, at,
                                        linkState_.overCable());
    };
    switch (action.change) {
    case live_picture::Change::none: break;
    case live_picture::Change::open:
        openIncident(ownFigures(action.start), at, action.start);
        if (noRoute)
            noRouteIncident_ = incidents_.empty() ? std::nullopt : std::optional<QUuid>(incidents_.back().id);
        break;
    case live_picture::Change::refresh:
    case live_picture::Change::reclassify:
        if (open)
            refreshOpenIncident(*open, ownFigures(incidents_[*open].startTimestamp), at,
                                action.change == live_picture::Change::reclassify);
        break;
    }
}

void AppViewModel::refreshOpenIncident(std::size_t index, const FaultAttribution& a, Timestamp at, bool reclassify)
{
    Incident& incident = incidents_[index];
    const bool wasOutage = incident.classification == IncidentClassification::offline || incident.outage ||
                           outageNotifiedIncident_ == incident.id;
    if (reclassify)
        live_picture::reclassify(incident, a, wasOutage);
    else
        live_picture::refresh(incident, a, wasOutage);
    // Once an outage, the incident stays one in the journal whatever it eases into.
    incident.outage = wasOutage || a.isOutage;
    if (a.isOutage && outageNotifiedIncident_ != incident.id) {
        // A degradation that becomes an outage tells the user once, as an outage that opens does.
        outageNotifiedIncident_ = incident.id;
        preferences_->notifyOutageBegan(at, a.location);
    }
    Q_EMIT incidentsChanged();
    saveIncident(incident);
}

void AppViewModel::openIncident(const FaultAttribution& a, Timestamp at, Timestamp start)
{
    Incident incident;
    incident.id = newRecordId();
    if (a.isOutage) {
        preferences_->notifyOutageBegan(at, a.location);
        outageNotifiedIncident_ = incident.id;
    }
    incident.startTimestamp = start;
    incident.classification = incidentClassification(a.location).value_or(IncidentClassification::unknown);
    incident.severity = a.severity;
    incident.confidence = incidentConfidence(a.confidence);
    incident.evidenceSummary = a.storedEvidenceSummary();
    incident.finding = incidentFinding(a, analysedFamily_);
    incident.outage = a.isOutage;
    incidents_.push_back(incident);
    noteDroppingIncidents();
    trimToNewest(incidents_, maximumIncidents);
    Q_EMIT incidentsChanged();
    saveIncident(incident);
}

void AppViewModel::closeOpenIncident(Timestamp end)
{
    const std::optional<std::size_t> open = openIncidentIndex();
    if (!open)
        return;
    Incident& incident = incidents_[*open];
    incident.endTimestamp = std::max(end, incident.startTimestamp); // never before its start
    if (const auto own = present::figuresToEnd(incident, analysedBatches_, wifiSnapshots_, attributionEngine_.thresholds())) {
        incident.evidenceSummary = own->storedEvidenceSummary();
        incident.finding = incidentFinding(*own, incident.finding.family);
    }
    if (noRouteIncident_ == incident.id) {
        noRouteIncident_.reset();
        noRouteSince_.reset();
        routeReturnedAt_.reset();
    }
    const Incident closed = incident;
    if (*closed.endTimestamp <= closed.startTimestamp) {
        // Shown by one instant's evidence only: no incident at all. It leaves the journal, and
        // the store removes the row it was saved under while open.
        qCInfo(log::monitoring, "An incident ended where it began and is withdrawn");
        incidents_.erase(incidents_.begin() + static_cast<std::ptrdiff_t>(*open));
    }
    Q_EMIT incidentsChanged();
    saveIncident(closed);
}

void AppViewModel::saveIncident(const Incident& incident)
{
    // Holds the store, not the model; saves start in the order of the changes and the store runs
    // them one at a time in that order.
    asio::co_spawn(rt::QtExecutor(), upsertQuietly(store_, incident), asio::detached);
}

// --- markers -----------------------------------------------------------------------------------
void AppViewModel::addMarker(WorkflowPreset preset)
{
    const QString note = markerNote_.trimmed().isEmpty() ? noteTemplate(preset) : markerNote_;
    setMarkerNote(QString());
    ManualMarker marker{newRecordId(), now(), rawValue(preset), note};
    markers_.push_back(marker);
    trimToNewest(markers_, maximumMarkers);
    Q_EMIT markersChanged();
    recordEvent(DiagnosticEventKind::markerAdded, QStringLiteral("Added marker: ") + title(preset));
    asio::co_spawn(rt::QtExecutor(), insertMarkerQuietly(store_, std::move(marker)), asio::detached);
}

} // namespace pv
