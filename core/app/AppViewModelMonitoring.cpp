// The monitoring side of the application model: starting and stopping, the three loops, sleep,
// wake and path events, and what each probe batch and Wi-Fi reading does (the link's state among
// it). The analysis of a refresh, the incident journal and the load-test hand-offs have files of
// their own.

#include "core/app/AppViewModel.h"
#include "core/app/NewestList.h"

#include "core/app/ErrorText.h"
#include "core/app/IcmpPermission.h"
#include "core/app/IncidentEvidence.h"
#include "core/app/LivePicture.h"
#include "core/app/Presentation.h"
#include "core/app/PresentStretch.h"
#include "core/records/Localization.h"
#include "core/records/Logging.h"
#include "core/records/RecordId.h"
#include "core/store/SQLiteStore.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace pv {

namespace {
// The evidence file a failed write concerns (none for a store kept in memory).
QString storeFilePath(const AppViewModel& model)
{
    const std::optional<QUrl> url = model.databaseURL();
    return url ? url->toLocalFile() : QString();
}
} // namespace


namespace {

// The watchdog's notice on the status line; the first batch of the restarted sampler clears it.
const QString& probeRestartNotice()
{
    static const QString notice = QStringLiteral("The network probe loop stalled and was restarted automatically.");
    return notice;
}

} // namespace

const QString AppViewModel::periodicWifiReason = QStringLiteral("periodic Wi-Fi sample");

void AppViewModel::setStatusMessage(std::optional<QString> message)
{
    statusKind_.reset(); // a message of its own replaces that of an ongoing failure
    ++statusGeneration_;
    isStatusConfirmation_ = false;
    if (message != exportStatusMessage_)
        qCInfo(log::monitoring, "Status line: %s", message ? qUtf8Printable(*message) : "(none)");
    publish(exportStatusMessage_, std::move(message), &AppViewModel::exportStatusMessageChanged);
}

void AppViewModel::setStatusConfirmation(const QString& message)
{
    statusKind_.reset();
    const int generation = ++statusGeneration_;
    isStatusConfirmation_ = true;
    qCInfo(log::monitoring, "Status line (confirmation): %s", qUtf8Printable(message));
    publish(exportStatusMessage_, std::optional<QString>(message), &AppViewModel::exportStatusMessageChanged);
    QTimer::singleShot(confirmationDuration_, this, [this, generation] {
        if (generation == statusGeneration_)
            setStatusMessage(std::nullopt);
    });
}

// --- lifecycle ---------------------------------------------------------------------------------
void AppViewModel::startMonitoring()
{
    if (isMonitoring_)
        return;
    publish(isMonitoring_, true, &AppViewModel::isMonitoringChanged);
    if (locationPermissionService_)
        locationPermissionService_->requestIfNeeded(); // asks only while undecided; nothing waits

    installSleepWakeObservers();
    if (pathMonitor_) {
        // The monitor calls this on its own thread: only the guarded post crosses to ours, and it
        // is dropped once the model is gone.
        const rt::QtExecutor ex = executor();
        pathMonitor_->start([this, ex](const PathSnapshot& snapshot) {
            asio::post(ex, [this, snapshot] { recordPathEvent(snapshot); });
        });
    }
    recordEvent(DiagnosticEventKind::monitoringStarted, QStringLiteral("Continuous monitoring started."));
    startProbeLoop(false);
    wifiTask_.replace(executor(), wifiLoop());
    probeWatchdogTask_.replace(executor(), watchdogLoop());
}

void AppViewModel::stopMonitoring()
{
    if (!isMonitoring_)
        return;
    publish(isMonitoring_, false, &AppViewModel::isMonitoringChanged);
    ++measurementCuts_; // the batch in flight, if any, is cut short: it is not taken in
    probeTask_.cancel();
    asio::co_spawn(executor(), stopProbeService(), asio::detached);
    wifiTask_.cancel();
    probeWatchdogTask_.cancel();
    qualityRefreshTask_.cancel();
    removeSleepWakeObservers();
    if (pathMonitor_)
        pathMonitor_->cancel();
    recordEvent(DiagnosticEventKind::monitoringStopped, QStringLiteral("Continuous monitoring stopped."));
}

void AppViewModel::toggleMonitoring()
{
    if (isMonitoring_)
        stopMonitoring();
    else
        startMonitoring();
}

rt::awaitable<void> AppViewModel::stopProbeService()
{
    co_await probeService_->stop();
}

rt::awaitable<void> AppViewModel::rebindProbeService(QString interfaceName)
{
    co_await probeService_->rebind(std::optional<QString>(std::move(interfaceName)));
}

void AppViewModel::installSleepWakeObservers()
{
    if (!observers_.empty() || !sleepWake_)
        return;
    // Queued, so that each notification only starts work on this thread's next pass.
    observers_.push_back(connect(
        sleepWake_.get(), &SleepWakeSource::aboutToSleep, this,
        [this] {
            // Echoes in flight now get no answer while the machine sleeps.
            ++measurementCuts_;
            recordEvent(DiagnosticEventKind::sleep, QStringLiteral("The computer went to sleep."));
            sleepWake_->sleepRecorded();
        },
        Qt::QueuedConnection));
    observers_.push_back(connect(
        sleepWake_.get(), &SleepWakeSource::wokeUp, this,
        [this] {
            // The watchdog counts from the wake, not from the last progress before the sleep.
            lastProbeProgressTimestamp_ = monotonicClock_();
            ++measurementCuts_; // a batch begun before the sleep went on through it
            recordEvent(DiagnosticEventKind::wake, QStringLiteral("The computer woke up."));
        },
        Qt::QueuedConnection));
    sleepWake_->activate();
}

void AppViewModel::removeSleepWakeObservers()
{
    for (const auto& connection : observers_)
        QObject::disconnect(connection);
    if (!observers_.empty() && sleepWake_)
        sleepWake_->deactivate();
    observers_.clear();
}

void AppViewModel::recordPathEvent(const PathSnapshot& snapshot)
{
    recordEvent(DiagnosticEventKind::pathChanged,
                QStringLiteral("Path status: ") + snapshot.statusDescription + QStringLiteral(", Wi-Fi: ") +
                    (snapshot.usesWiFi ? QStringLiteral("yes") : QStringLiteral("no")) +
                    QStringLiteral(", interfaces: ") + snapshot.interfaceNames.join(QStringLiteral(", ")));
}

// --- the loops ---------------------------------------------------------------------------------
void AppViewModel::startProbeLoop(bool isRestart)
{
    probeTask_.cancel();
    lastProbeProgressTimestamp_ = monotonicClock_();
    if (isRestart)
        recordEvent(DiagnosticEventKind::probeRestarted,
                    QStringLiteral("Polvarine restarted the network probe loop after it stalled."));
    probeTask_.replace(executor(), samplerLoop());
}

rt::awaitable<void> AppViewModel::repeatWithPause(std::function<rt::awaitable<void>()> pass,
                                                  std::function<std::chrono::seconds()> pause)
{
    // Runs on the guarded executor: once the model is gone this coroutine is never resumed, and its
    // frames are destroyed with the dropped work. The copy keeps the timers' loop alive until then.
    const std::shared_ptr<rt::NetworkRuntime> runtime = runtime_;
    // (GCC 12 miscompiles a co_await inside a loop condition: the tests stay in the body.)
    for (;;) {
        if (co_await rt::isCancelled())
            break;
        co_await pass();
        const bool slept = co_await rt::sleepFor(runtime->executor(), pause());
        if (!slept)
            break;
    }
    co_return;
}

rt::awaitable<void> AppViewModel::samplerLoop()
{
    const TopologySnapshot topology = co_await topology_->snapshot();
    co_await probeService_->start(topology.primaryInterface);
    // The pause runs from the end of one cycle to the start of the next.
    co_await repeatWithPause([this] { return runProbeCycle(); }, [] { return probePause; });
}

rt::awaitable<void> AppViewModel::wifiLoop()
{
    return repeatWithPause([this] { return captureWifiSnapshot(periodicWifiReason); }, [] { return wifiPause; });
}

rt::awaitable<void> AppViewModel::watchdogLoop()
{
    return repeatWithPause([this] { return checkProbeWatchdogStep(); }, [this] {
        return isMonitoring_ ? watchdogSleep(monotonicClock_(), lastProbeProgressTimestamp_, lastProbeRestartTimestamp_)
                             : watchdogPause;
    });
}

std::chrono::seconds AppViewModel::watchdogSleep(double at, std::optional<double> lastProgress,
                                                 std::optional<double> lastRestart)
{
    if (!lastProgress)
        return watchdogPause; // progress may be marked any moment
    double due = *lastProgress + probeStallThreshold;
    if (lastRestart)
        due = std::max(due, *lastRestart + probeRestartGap);
    const double step = static_cast<double>(watchdogPause.count());
    // At most the stall's length (a clock that stepped cannot send the watchdog to sleep for long).
    const double checks = std::clamp(std::ceil((due - at) / step), 1.0, std::ceil(probeStallThreshold / step));
    return watchdogPause * static_cast<int>(checks);
}

rt::awaitable<void> AppViewModel::checkProbeWatchdogStep()
{
    checkProbeWatchdog();
    co_return;
}

void AppViewModel::checkProbeWatchdog()
{
    if (!isMonitoring_ || !lastProbeProgressTimestamp_)
        return;
    // On the monotonic clock: a step of the wall clock is no stall.
    const double at = monotonicClock_();
    const double stalled = at - *lastProbeProgressTimestamp_;
    if (stalled < probeStallThreshold)
        return;
    if (lastProbeRestartTimestamp_ && at - *lastProbeRestartTimestamp_ < probeRestartGap)
        return;
    const auto seconds = static_cast<long long>(std::round(stalled));
    recordEvent(DiagnosticEventKind::probeStalled, QStringLiteral("The network probe loop made no progress for %1 "
                                                                  "seconds. Restarting the sampler.")
                                                       .arg(seconds));
    qCWarning(log::monitoring, "The probe loop stalled for %lld s; restarting it", seconds);
    setStatusMessage(probeRestartNotice());
    lastProbeRestartTimestamp_ = at;
    startProbeLoop(true);
}

// --- one probe cycle ---------------------------------------------------------------------------
FaultAttribution AppViewModel::offlineAttribution()
{
    FaultAttribution a(
        FaultLocation::offline, IncidentSeverity::critical, AttributionConfidence::high,
        L("A Mac nem talál útvonalat a hálózat felé."),
        QStringList{L("A rendszer szerint nincs alapértelmezett útvonal — a forgalom el sem indul a gépről."),
                    L("Ez a Wi-Fi vagy a kábeles kapcsolat megszakadása, nem a szolgáltatóé.")},
        QStringList{}, /*isOutage*/ true, /*isMeasurementArtefact*/ false);
    a.noRoute = true;
    return a;
}

rt::awaitable<std::optional<RouteSnapshot>> AppViewModel::readRoute()
{
    // With the IPv6 path beside IPv4 for the probe service.
    co_return routeSnapshotOf(co_await topology_->snapshot());
}

void AppViewModel::noteRouteChanges(const RouteSnapshot& route)
{
    if (!currentRoute_)
        return;
    const RouteSnapshot& old = *currentRoute_;
    if (old.interfaceName != route.interfaceName) {
        recordEvent(DiagnosticEventKind::interfaceChanged, QStringLiteral("Interface changed from ") +
                                                               old.interfaceName + QStringLiteral(" to ") +
                                                               route.interfaceName + QStringLiteral("."));
        // Not awaited: the cycle goes on while the probe service pins its socket anew.
        asio::co_spawn(executor(), rebindProbeService(route.interfaceName), asio::detached);
    }
    if (old.localAddress != route.localAddress)
        recordEvent(DiagnosticEventKind::localAddressChanged, QStringLiteral("Local IP changed from ") +
                                                                  old.localAddress + QStringLiteral(" to ") +
                                                                  route.localAddress + QStringLiteral("."));
    if (old.gatewayAddress != route.gatewayAddress)
        recordEvent(DiagnosticEventKind::gatewayChanged, QStringLiteral("Gateway changed from ") +
                                                             old.gatewayAddress + QStringLiteral(" to ") +
                                                             route.gatewayAddress + QStringLiteral("."));
}

rt::awaitable<void> AppViewModel::runProbeCycle()
{
    const double cycleStart = monotonicClock_();
    lastProbeProgressTimestamp_ = cycleStart;
    const std::optional<RouteSnapshot> route = co_await readRoute();
    decideLink(route, now());
    if (!route) {
        lastProbeProgressTimestamp_ = monotonicClock_();
        recordEvent(DiagnosticEventKind::pathChanged, link::noRouteEventText());
        publishOfflineAnalysis();
        applyNoRoute(now());
        co_return;
    }
    if (noRouteSince_ && !routeReturnedAt_)
        routeReturnedAt_ = now(); // the first cycle that sees the route again
    noteRouteChanges(*route);
    currentRoute_ = route;

    const std::uint64_t cutsBefore = measurementCuts_;
    ProbeBatch batch = co_await probeService_->collectBatch(*route);
    lastProbeProgressTimestamp_ = monotonicClock_();
    if (batch.cutShort || measurementCuts_ != cutsBefore) {
        // Its unanswered echoes were cut off, not lost: neither stored nor analysed.
        qCInfo(log::monitoring, "A probe batch was cut short (%s) and is left out",
               batch.cutShort ? "the probe was stopped or re-pinned" : "measuring stopped or the computer slept");
        co_return;
    }
    publish(lastProbeBatchTimestamp_, std::optional<Timestamp>(batch.timestamp),
            &AppViewModel::lastProbeBatchTimestampChanged);
    // The sampler works again once a cycle begun after the last restart brings its batch (the
    // stalled cycle's own late batch does not count); the notice has then said its piece.
    if (exportStatusMessage_ == probeRestartNotice() && lastProbeRestartTimestamp_ &&
        cycleStart >= *lastProbeRestartTimestamp_)
        setStatusMessage(std::nullopt);
    recentBatches_.push_back(batch);
    if (recentBatches_.size() > maximumBatches)
        for (const NetworkSample& s : recentBatches_.front().samples)
            noteDroppedUpTo(s.timestamp);
    trimToNewest(recentBatches_, maximumBatches);
    refreshAnalysedFamily(/*newestOnly*/ true);
    Q_EMIT recentBatchesChanged();
    noteUnmeasuredEchoes(batch);

    // Batches that could not be stored wait in memory (as many as the published list holds) and
    // go first once a save succeeds again. A sample is written by its id, replacing itself, so a
    // batch that had been stored in part gains no second copy of any sample.
    std::vector<ProbeBatch> pending = std::move(unsavedBatches_);
    unsavedBatches_.clear();
    pending.push_back(std::move(batch));
    std::size_t stored = 0;
    std::optional<FailureReport> failure;
    for (; stored < pending.size(); ++stored) {
        try {
            co_await store_->insertSamples(pending[stored]);
        } catch (const std::exception& e) {
            failure = failureReport(e);
        }
        if (failure)
            break;
    }
    if (stored < pending.size()) {
        // Batches of a cycle that ran meanwhile (after a sampler restart) stay behind these.
        unsavedBatches_.insert(unsavedBatches_.begin(), std::make_move_iterator(pending.begin() + stored),
                               std::make_move_iterator(pending.end()));
        trimToNewest(unsavedBatches_, maximumBatches);
    }
    const Timestamp at = pending.back().timestamp;
    if (failure) {
        // Cleanup waits for a stored batch.
        noteFailure(FailureKind::samples, LF("A mérést nem sikerült elmenteni: %@", {failure->sentenceNaming(storeFilePath(*this))}),
                    QStringLiteral("Storing a probe batch failed: ") + failure->technical);
        setRecordingFailing(true);
    } else {
        if (stored > 1)
            qCInfo(log::monitoring, "Stored %d probe batches that had waited in memory", static_cast<int>(stored - 1));
        noteRecovered(FailureKind::samples);
        setRecordingFailing(false);
        co_await performCleanupIfDue(at);
    }
    refreshAnalysis(at);
}

void AppViewModel::noteUnmeasuredEchoes(const ProbeBatch& batch)
{
    const bool unmeasured = std::any_of(batch.samples.begin(), batch.samples.end(), [](const NetworkSample& s) {
        return incident_evidence::wasNotMeasured(s);
    });
    const bool echoAnswered = std::any_of(batch.samples.begin(), batch.samples.end(), [](const NetworkSample& s) {
        return (s.target.kind == ProbeKind::gateway || s.target.kind == ProbeKind::publicIP) && s.success;
    });
    // The refusal's text is made only when it is shown or may be showing: this runs after every batch.
    const auto message = [] { return icmpPermissionMessage(IcmpPermission::refused); };
    if (unmeasured && !echoAnswered && icmpRefused_()) {
        noteFailure(FailureKind::icmpPermission, *message(),
                    QStringLiteral("ICMP sockets are not permitted for this user (net.ipv4.ping_group_range); the "
                                   "echo samples are left out of the analysis"));
        icmpReopenRequested_ = false;
        return;
    }
    if (unmeasured && !echoAnswered) {
        // The system allows the socket now, but the probe service gave up on it when it started:
        // it opens one on its own interface, and the next batch's first answered echo says so.
        if (!icmpReopenRequested_ && currentRoute_) {
            icmpReopenRequested_ = true;
            qCInfo(log::monitoring, "ICMP sockets are permitted again; reopening the echo socket");
            asio::co_spawn(executor(), rebindProbeService(currentRoute_->interfaceName), asio::detached);
        }
        return;
    }
    icmpReopenRequested_ = false;
    noteRecovered(FailureKind::icmpPermission);
    if (exportStatusMessage_ && exportStatusMessage_ == message())
        setStatusMessage(std::nullopt); // the start-up check's message as well
}

void AppViewModel::setRecordingFailing(bool failing)
{
    if (failing != isRecordingFailing_)
        publish(isRecordingFailing_, failing, &AppViewModel::isRecordingFailingChanged);
}

void AppViewModel::noteFailure(FailureKind kind, const QString& statusLine, const QString& logLine)
{
    // One log line when a kind of failure begins, not one per batch.
    if (failingKinds_.insert(kind).second)
        qCWarning(log::monitoring, "%s", qUtf8Printable(logLine));
    setStatusMessage(statusLine);
    statusKind_ = kind;
}

void AppViewModel::noteRecovered(FailureKind kind)
{
    if (failingKinds_.erase(kind) == 0)
        return;
    qCInfo(log::monitoring, "%s", kind == FailureKind::samples ? "Storing probe batches works again"
                                 : kind == FailureKind::cleanup ? "The store cleanup works again"
                                 : kind == FailureKind::wifi    ? "Storing Wi-Fi readings works again"
                                                                : "ICMP sockets can be opened again");
    if (statusKind_ == kind)
        setStatusMessage(std::nullopt);
}

rt::awaitable<void> AppViewModel::performCleanupIfDue(Timestamp at)
{
    if (lastCleanupTimestamp_ && at - *lastCleanupTimestamp_ < cleanupInterval)
        co_return;
    const RetentionPolicy policy = preferences_->retentionPolicy();
    std::optional<FailureReport> failure;
    try {
        co_await store_->rollUpAndPrune(policy, at);
    } catch (const std::exception& e) {
        failure = failureReport(e);
    }
    if (failure) {
        noteFailure(FailureKind::cleanup, LF("A régi mérések karbantartása nem sikerült: %@", {failure->sentenceNaming(storeFilePath(*this))}),
                    QStringLiteral("The store cleanup failed: ") + failure->technical);
        co_return;
    }
    noteRecovered(FailureKind::cleanup);
    lastCleanupTimestamp_ = at;
    pruneInMemoryHistory(at - 86'400);
}

void AppViewModel::pruneInMemoryHistory(Timestamp cutoff)
{
    noteDroppedUpTo(cutoff);
    const auto oldEvent = [cutoff](const DiagnosticEvent& e) { return e.timestamp < cutoff; };
    std::erase_if(measuringRecords_, oldEvent);
    if (std::erase_if(events_, oldEvent) > 0)
        Q_EMIT eventsChanged();
    const auto oldMarker = [cutoff](const ManualMarker& m) { return m.timestamp < cutoff; };
    if (std::erase_if(markers_, oldMarker) > 0)
        Q_EMIT markersChanged();
    // An open incident stays whatever its age: it is the one the analysis refreshes and later
    // closes, and dropping it would open a second incident (and notification) for the same fault
    // while the stored row stayed open for ever.
    const auto oldIncident = [cutoff](const Incident& i) { return i.endTimestamp && *i.endTimestamp < cutoff; };
    if (std::erase_if(incidents_, oldIncident) > 0)
        Q_EMIT incidentsChanged();
}

const std::vector<NetworkSample>& AppViewModel::liveWindowSamples(Timestamp referenceTime) const
{
    // As samplesBetween(referenceTime - liveWindowSeconds_, referenceTime) gives them.
    return liveWindow_.between(analysedBatches_, analysedFirstSerial_, analysedGeneration_,
                               referenceTime - liveWindowSeconds_, referenceTime);
}

std::vector<NetworkSample> AppViewModel::samplesBetween(Timestamp from, Timestamp to) const
{
    // [from, to]: a sample "from the future" (after a step of the wall clock) is not evidence
    // about now, and an echo that never left the machine is no evidence at all. Only the analysed
    // family's samples (the IPv6 path is judged apart).
    std::vector<const NetworkSample*> samples;
    for (const ProbeBatch& batch : analysedBatches_)
        for (const NetworkSample& s : batch.samples)
            if (s.timestamp >= from && s.timestamp <= to && !incident_evidence::wasNotMeasured(s))
                samples.push_back(&s);
    return present::copiedInTimeOrder(std::move(samples));
}

std::vector<WifiSnapshot> AppViewModel::readingsBetween(Timestamp from, Timestamp to) const
{
    std::vector<WifiSnapshot> readings;
    for (const WifiSnapshot& w : wifiSnapshots_)
        if (w.timestamp >= from && w.timestamp <= to)
            readings.push_back(w);
    return readings;
}

std::vector<WifiSnapshot> AppViewModel::linkReadingsBetween(Timestamp from, Timestamp to) const
{
    return link::evidence(linkState_, readingsBetween(from, to));
}

void AppViewModel::decideLink(const std::optional<RouteSnapshot>& route, Timestamp at)
{
    // The Wi-Fi loop reads the route's own interface every few seconds: a route whose interface has
    // a reading in the live window is a Wi-Fi link, any other a cable.
    // Called by a cycle (or a reading between cycles): the program is measuring.
    link::State next = link::decide({route, /*monitoring*/ true, /*loadTest*/ false, /*asleep*/ false},
                                    readingsBetween(at - liveWindowSeconds_, at), linkState_);
    if (next.kind != linkState_.kind || next.hasRoute != linkState_.hasRoute ||
        next.interfaceName != linkState_.interfaceName)
        qCInfo(log::monitoring, "Link: %s over %s%s", qUtf8Printable(next.interfaceName),
               next.kind == link::Kind::wifi ? "Wi-Fi" : next.kind == link::Kind::wired ? "a cable" : "(unknown)",
               next.hasRoute ? "" : ", no default route");
    linkState_ = std::move(next);
}

// --- one Wi-Fi reading -------------------------------------------------------------------------
QString AppViewModel::wifiNameHint()
{
    return L("A Wi-Fi mérhető, de a hálózat nevéhez és a hozzáférési pont azonosítójához a macOS "
             "helymeghatározási engedélyt kér.");
}

rt::awaitable<void> AppViewModel::captureWifiSnapshot(QString reason)
{
    const std::optional<WifiSnapshot> reading = co_await wifiProvider_->currentSnapshot(currentRoute_);
    if (!reading)
        co_return;
    const WifiSnapshot& snapshot = *reading;
    if (!wifiSnapshots_.empty() && QualityEvaluator::hasNodeChanged(wifiSnapshots_.back(), snapshot)) {
        recordEvent(DiagnosticEventKind::wifiNodeChanged,
                    QStringLiteral("Wi-Fi node changed from ") + wifiSnapshots_.back().nodeFingerprint().summary() +
                        QStringLiteral(" to ") + snapshot.nodeFingerprint().summary() + QStringLiteral("."));
        beginMeasurementSession(snapshot.timestamp, snapshot.nodeFingerprint());
    } else if (!activeMeasurementSession_) {
        beginMeasurementSession(snapshot.timestamp, snapshot.nodeFingerprint());
    }
    wifiSnapshots_.push_back(snapshot);
    if (wifiSnapshots_.size() > maximumWifiSnapshots)
        noteDroppedUpTo(wifiSnapshots_.front().timestamp);
    trimToNewest(wifiSnapshots_, maximumWifiSnapshots);
    if (linkState_.hasRoute && currentRoute_)
        decideLink(currentRoute_, snapshot.timestamp);
    Q_EMIT wifiSnapshotsChanged();

    std::optional<FailureReport> failure;
    try {
        co_await store_->insertWifiSnapshot(snapshot);
    } catch (const std::exception& e) {
        failure = failureReport(e);
    }
    if (failure)
        noteFailure(FailureKind::wifi, LF("A Wi-Fi pillanatképet nem sikerült elmenteni: %@", {failure->sentenceNaming(storeFilePath(*this))}),
                    QStringLiteral("Storing a Wi-Fi reading failed: ") + failure->technical);
    else
        noteRecovered(FailureKind::wifi);

    // Linux has no permission gate for the network name: the hint is for an associated interface
    // whose name could not be read, and it goes away as soon as that no longer holds.
    const bool associated = snapshot.bssid.has_value() || snapshot.rssi.has_value();
    const QString hint = wifiNameHint();
    if (associated && !snapshot.ssid)
        setStatusMessage(hint);
    else if (exportStatusMessage_ == hint)
        setStatusMessage(std::nullopt);

    refreshAnalysis(snapshot.timestamp);
    if (reason != periodicWifiReason)
        recordEvent(DiagnosticEventKind::pathChanged, reason);
}

} // namespace pv
