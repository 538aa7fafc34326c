/*
 * Copies the model's published values into an OverviewSnapshot and decides which of its Wi-Fi
 * readings still count. The internal snapshotOf either copies the histories or, for the status
 * variant, keeps only the newest Wi-Fi reading. Both reading accessors filter by age against
 * takenAt minus AppViewModel::liveWindow, then by link::evidence when the link state names a known
 * kind.
 */
#include "ui/main/OverviewSnapshot.h"

#include "core/app/AppViewModel.h"
#include "core/app/Presentation.h"
#include "ui/main/Ipv6Lines.h"

namespace pv {

const WifiSnapshot* OverviewSnapshot::currentWifiSnapshot() const
{
    if (wifiSnapshots.empty())
        return nullptr;
    const WifiSnapshot& newest = wifiSnapshots.back();
    // Without takenAt, a reading of any age counts.
    if (takenAt && newest.timestamp < *takenAt - AppViewModel::liveWindow)
        return nullptr;
    // When the link state is absent or of unknown kind, the reading passes unchecked; otherwise
    // link::evidence must keep it.
    if (linkState && linkState->kind != link::Kind::unknown && link::evidence(*linkState, {newest}).empty())
        return nullptr;
    return &newest;
}

std::vector<WifiSnapshot> OverviewSnapshot::liveWifiSnapshots() const
{
    std::vector<WifiSnapshot> live;
    // Keeps the stored order, oldest first; without takenAt every reading passes.
    for (const WifiSnapshot& w : wifiSnapshots)
        if (!takenAt || w.timestamp >= *takenAt - AppViewModel::liveWindow)
            live.push_back(w);
    // The link filter runs after the age filter, so it sees only readings from the live window.
    if (linkState && linkState->kind != link::Kind::unknown)
        return link::evidence(*linkState, live);
    return live;
}

namespace {
// The histories (batches, readings, incidents, events) are the bulk of a snapshot: a status
// snapshot leaves them out and keeps the newest Wi-Fi reading, the one the status looks at.
OverviewSnapshot snapshotOf(const AppViewModel& model, bool withHistories)
{
    OverviewSnapshot s;
    s.isMonitoring = model.isMonitoring();
    s.liveStatus = model.liveStatus();
    s.attribution = model.attribution();
    s.attributionWindowSeconds = model.attributionWindowSeconds();
    s.endedFault = model.endedFault();
    s.evidenceLead = model.evidenceLead();
    s.figures = model.presentFigures();
    s.advice = model.advice();
    s.verdict = model.verdict();
    s.ipv6Path = model.ipv6Path();
    s.linkState = model.linkState();
    if (withHistories) {
        s.recentBatches = model.analysedBatches();
        s.ipv6Batches = ipv6_lines::ipv6Batches(model.recentBatches(), model.analysedFamily());
        s.wifiSnapshots = model.wifiSnapshots();
        s.incidents = model.incidents();
        s.measuringEvents = model.measuringRecords();
        // The node history is built from every stored reading, not only the live ones.
        s.distinctNodeHistory = presentation::distinctNodeHistory(model.wifiSnapshots());
    } else if (!model.wifiSnapshots().empty()) {
        // Keeping the newest reading lets currentWifiSnapshot give a status snapshot the same
        // answer it gives a full one.
        s.wifiSnapshots.push_back(model.wifiSnapshots().back());
    }
    s.qualityAssessment = model.qualityAssessment();
    s.lastProbeBatchTimestamp = model.lastProbeBatchTimestamp();
    s.storageBannerMessage = model.storageHealth().bannerMessage();
    s.availableUpdate = model.availableUpdate();
    s.statusMessage = model.exportStatusMessage();
    s.statusIsConfirmation = model.isStatusConfirmation();
    // Measured but not kept: the batches fail to be written, or the store lives in memory only.
    s.isRecordingFailing = model.isRecordingFailing() || model.storageHealth().isNotPersisting();
    s.hasExportResult = model.lastExportResult().has_value();
    return s;
}
} // namespace

OverviewSnapshot snapshotOf(const AppViewModel& model) { return snapshotOf(model, true); }

OverviewSnapshot statusSnapshotOf(const AppViewModel& model) { return snapshotOf(model, false); }

} // namespace pv
