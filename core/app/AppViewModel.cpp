/*
 * Builds the application model from injected services and environment overrides, keeps its
 * diagnostic journal, and runs the quality-assessment sessions with their rating windows and
 * 10-minute baseline. refreshQualityAssessment fixes a reference time, starts a session if none is
 * active, and updates which windows are ready. It shows a collecting assessment when the selected
 * window is not ready, then hands the rating to runQualityRefresh in a task slot that cancels the
 * one in flight. That coroutine takes its inputs from memory when heldAfter_ says memory holds the
 * whole window, and reads them from the store otherwise. It may save a better baseline, evaluates
 * the window, and publishes the result. Trimming the event and incident lists moves heldAfter_
 * forward, so later windows that reach into trimmed time are read from the store.
 */
#include "core/app/AppViewModel.h"

#include "core/app/IncidentEvidence.h"

#include "core/app/ErrorText.h"
#include "core/app/HistoryViewModel.h"
#include "core/app/IcmpPermission.h"
#include "core/app/IncidentEvidence.h"
#include "core/records/Localization.h"
#include "core/records/Logging.h"
#include "core/records/RecordId.h"
#include "core/store/SQLiteStore.h"

#include <QCoreApplication>

#include <limits>

#include <time.h>

namespace pv {

namespace {

// A: the likely cause before the first analysis.
LikelyCauseSummary placeholderLikelyCause()
{
    return LikelyCauseSummary{std::nullopt, L("Még gyűjtjük az adatot"), L("A Polvarine most készíti az első méréseket."),
                              L("Hagyd futni az appot néhány percig.")};
}

// B: the attribution before the first analysis.
FaultAttribution placeholderAttribution()
{
    // Insufficient evidence at info severity and low confidence: no place is accused until the
    // first analysis replaces this.
    return FaultAttribution(FaultLocation::insufficientEvidence, IncidentSeverity::info, AttributionConfidence::low,
                            L("Még gyűjtjük a bizonyítékot."), QStringList{L("Az első mérések most indulnak.")},
                            QStringList{}, false, false);
}

// C: the advice before the first analysis.
AdviceSet placeholderAdvice()
{
    // A single step, keyed "collect.wait"; the last member is left empty.
    return AdviceSet{QStringLiteral("Hagyd futni"),
                     {AdviceStep{QStringLiteral("collect.wait"), L("Hagyd az appot futni néhány percig.")}},
                     std::nullopt};
}

// D: the verdict before the first analysis: nothing rated, nothing measured.
ConnectionVerdict placeholderVerdict() { return ConnectionVerdict{}; }

// Only id and title are set; every figure keeps its default, so the panel has a named row with
// nothing measured yet.
QualityMetricSummary emptyMetric(const char* id, QString title)
{
    QualityMetricSummary m;
    m.id = QString::fromLatin1(id);
    m.title = std::move(title);
    return m;
}

// E: the quality panel before the first refresh.
QualityAssessment placeholderQualityAssessment(Timestamp constructedAt)
{
    // The session start and both window ends are all the construction time, which matches
    // elapsedSeconds = 0 and the zeroed scores and counts.
    QualityAssessment a;
    a.availability = QualityAvailability::collecting;
    a.window = QualityWindow::oneMinute;
    a.score = 0;
    a.absoluteScore = 0;
    a.percentage = 0;
    a.verdict = QualityVerdict::usableWithCallRisk;
    a.title = L("Az első perc gyűjtése");
    a.summary = L("Hagyd futni a mérést, amíg össze nem gyűlik az első egyperces ablak.");
    a.useCaseHint = L("Amint elég adat van, a Polvarine értékeli a jelenlegi hálózatot.");
    a.comparisonSummary = L("A referenciaablak még nincs meg.");
    a.weaknessSummary = L("Még nincs elég adat.");
    a.sessionStartedAt = constructedAt;
    a.windowStartedAt = constructedAt;
    a.windowEndedAt = constructedAt;
    a.elapsedSeconds = 0;
    a.gateway = emptyMetric("gateway", L("Router"));
    a.publicIP = emptyMetric("public", L("Szolgáltató"));
    a.dns = emptyMetric("dns", QStringLiteral("DNS"));
    a.http = emptyMetric("http", QStringLiteral("HTTP"));
    a.wifi = emptyMetric("wifi", QStringLiteral("Wi-Fi"));
    a.incidentCount = 0;
    a.dropoutCount = 0;
    return a;
}

std::map<QualityWindow, bool> noWindowReady()
{
    // Every window gets an entry set to false, so the map always lists all windows even before a
    // session exists.
    std::map<QualityWindow, bool> readiness;
    for (QualityWindow w : allQualityWindows())
        readiness[w] = false;
    return readiness;
}

// Seconds on the clock that keeps counting while the machine sleeps and is never stepped.
double monotonicSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    // Example: tv_sec 12 and tv_nsec 500000000 give 12.5 seconds.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

// Delegates with a default Environment, so every part below falls back to its desktop default.
AppViewModel::AppViewModel(Services services, StorageHealth storageHealth, QObject* parent)
    : AppViewModel(std::move(services), std::move(storageHealth), Environment{}, parent)
{
}

AppViewModel::AppViewModel(Services services, StorageHealth storageHealth, Environment environment, QObject* parent)
    : QObject(parent), executor_(rt::QtExecutor().withGuard(lifetime_))
{
    // Each absent function is replaced by its default here, before anything below calls now() or
    // the evaluator.
    clock_ = environment.clock ? std::move(environment.clock) : std::function<Timestamp()>(&nowTimestamp);
    monotonicClock_ = environment.monotonicClock ? std::move(environment.monotonicClock)
                                                 : std::function<double()>(&monotonicSeconds);
    icmpRefused_ = environment.icmpRefused ? std::move(environment.icmpRefused)
                                           : std::function<bool()>([] { return checkIcmpPermission() == IcmpPermission::refused; });
    evaluate_ = environment.evaluate
                    ? std::move(environment.evaluate)
                    : QualityEvaluation([](QualityWindow w, const MeasurementSession& s, Timestamp t,
                                           const std::vector<NetworkSample>& samples,
                                           const std::vector<WifiSnapshot>& wifi, const std::vector<Incident>& inc,
                                           const std::vector<DiagnosticEvent>& ev,
                                           const std::optional<QualityBaseline>& b) {
                          return QualityEvaluator::evaluate(w, s, t, samples, wifi, inc, ev, b);
                      });

    // 1. Published defaults; the placeholders carry the time of construction.
    liveStatus_ = LiveStatus::healthy;
    likelyCause_ = placeholderLikelyCause();
    attribution_ = placeholderAttribution();
    advice_ = placeholderAdvice();
    verdict_ = placeholderVerdict();
    // Needs clock_, set above: the placeholder assessment is stamped with the construction time.
    qualityAssessment_ = placeholderQualityAssessment(now());
    selectedQualityWindow_ = QualityWindow::oneMinute;
    qualityWindowReadiness_ = noWindowReady();

    // 2-4. Preferences, the attribution thresholds, the update checker.
    preferences_ = std::make_unique<PreferencesStore>(std::move(environment.preferences));
    attributionEngine_ = AttributionEngine(environment.thresholds.value_or(AttributionThresholds::loadBundled()));
    // Precedence: an explicit feed, then the configured one, then an empty URL.
    updateChecker_ =
        std::make_unique<UpdateChecker>(environment.updateFeed ? *environment.updateFeed : configuredUpdateFeedUrl().value_or(QUrl()), appVersion());

    // 6. Storage health and the services of the composition.
    storageHealth_ = std::move(storageHealth);
    runtime_ = services.runtime ? std::move(services.runtime) : std::make_shared<rt::NetworkRuntime>();
    store_ = std::move(services.store);
    topology_ = std::move(services.topology);
    probeService_ = std::move(services.probeService);
    wifiProvider_ = std::move(services.wifiProvider);
    exportService_ = std::move(services.exportService);
    pathMonitor_ = std::move(services.pathMonitor);
    locationPermissionService_ = std::move(services.locationPermissionService);
    // Built after store_ is assigned, because it keeps that store.
    baselineKeeper_ = std::make_unique<BaselineKeeper>(store_);
    sleepWake_ = environment.sleepWake ? std::move(environment.sleepWake) : std::make_shared<LogindSleepMonitor>();
    dossierService_ = std::move(environment.dossierService);
    desktopFolder_ = std::move(environment.desktopFolder);
    folderOpener_ = environment.folderOpener.isEmpty() ? QStringList{QStringLiteral("xdg-open")}
                                                       : std::move(environment.folderOpener);
    // A zero or negative window falls back to the 600-second default.
    liveWindowSeconds_ = environment.liveWindowSeconds > 0 ? environment.liveWindowSeconds : liveWindow;
    confirmationDuration_ = environment.confirmationDuration;
    // Runs after probeService_ is assigned, since it acts on the probe service.
    followIpv6Preference();

    // 7-8. The location authorisation, now and as it changes, delivered on this thread's loop.
    if (locationPermissionService_) {
        // The current status is read first; later changes arrive through the subscription and are
        // republished with the change signal.
        locationAuthorizationStatus_ = locationPermissionService_->authorizationStatus();
        // The connection is kept in cancellables_ so that the destructor can disconnect it.
        cancellables_.push_back(locationPermissionService_->subscribe(this, [this](int status) {
            publish(locationAuthorizationStatus_, status, &AppViewModel::locationAuthorizationStatusChanged);
        }));
    }
}

AppViewModel::~AppViewModel()
{
    // Disconnecting first means that no callback reaches the model while the rest of it is torn
    // down.
    for (const auto& connection : cancellables_)
        QObject::disconnect(connection);
    // The observers and the path handler would otherwise reach a model that is gone.
    removeSleepWakeObservers();
    if (isMonitoring_ && pathMonitor_)
        pathMonitor_->cancel();
}

std::shared_ptr<HistoryViewModel> AppViewModel::makeHistoryViewModel() const
{
    auto model = HistoryViewModel::create(store_);
    // The preferences live as long as this model, which outlives every screen.
    model->setRawRetention([preferences = preferences_.get()] { return preferences->retentionPolicy().rawSampleSeconds; });
    return model;
}

QString AppViewModel::appVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0") : version;
}

void AppViewModel::setMarkerNote(const QString& note) { publish(markerNote_, note, &AppViewModel::markerNoteChanged); }

// ---------------------------------------------------------------------------------------------
void AppViewModel::recordEvent(DiagnosticEventKind kind, const QString& text)
{
    DiagnosticEvent event{newRecordId(), now(), kind, text};
    events_.push_back(event);
    // Every event is offered to the measuring record; which ones it keeps is decided there.
    link::keepMeasuringRecord(measuringRecords_, event);
    // Example: with 181 events, one is excess, so the oldest event's time moves heldAfter_ forward
    // before that event is erased. Windows reaching back to it are then read from the store.
    if (events_.size() > maximumEvents) {
        for (std::size_t i = 0; i < events_.size() - maximumEvents; ++i)
            noteDroppedUpTo(events_[i].timestamp);
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(events_.size() - maximumEvents));
    }
    // The signal fires before the save completes, so the views see the event even if the save
    // later fails.
    Q_EMIT eventsChanged();
    // The save holds the store, not the model: it finishes even when the model is gone.
    asio::co_spawn(
        rt::QtExecutor(),
        [store = store_, event = std::move(event)]() -> rt::awaitable<void> {
            try {
                co_await store->insertEvent(event);
            } catch (const std::exception&) {
                // The journal in memory keeps the event; a failed save is not worth a message.
            }
        },
        asio::detached);
}

std::optional<NodeFingerprint> AppViewModel::newestFingerprint() const
{
    if (wifiSnapshots_.empty())
        return std::nullopt;
    return wifiSnapshots_.back().nodeFingerprint();
}

void AppViewModel::beginMeasurementSession(Timestamp startedAt, std::optional<NodeFingerprint> fingerprint)
{
    // The session carries the current reset generation, so a manual reset yields a session that
    // differs from the one before.
    MeasurementSession session{newRecordId(), startedAt, std::move(fingerprint), manualQualityResetGeneration_};
    publish(activeMeasurementSession_, std::optional<MeasurementSession>(session),
            &AppViewModel::activeMeasurementSessionChanged);
    // A new session always starts on the one-minute window, since no longer window can be ready at
    // its start.
    publish(selectedQualityWindow_, QualityWindow::oneMinute, &AppViewModel::selectedQualityWindowChanged);
    updateQualityWindowReadiness(startedAt);
    publish(qualityAssessment_,
            QualityEvaluator::collectingAssessment(QualityWindow::oneMinute, session, startedAt, qualityBaseline_),
            &AppViewModel::qualityAssessmentChanged);
}

void AppViewModel::updateQualityWindowReadiness(Timestamp at)
{
    std::map<QualityWindow, bool> readiness = noWindowReady();
    if (activeMeasurementSession_) {
        // A window is ready once the session's elapsed time reaches its duration; without a
        // session every window stays false.
        const double elapsed = activeMeasurementSession_->elapsed(at);
        for (auto& [window, ready] : readiness)
            ready = duration(window) <= elapsed;
    }
    publish(qualityWindowReadiness_, std::move(readiness), &AppViewModel::qualityWindowReadinessChanged);
}

bool AppViewModel::isWindowReady(QualityWindow window) const
{
    const auto it = qualityWindowReadiness_.find(window);
    return it != qualityWindowReadiness_.end() && it->second;
}

void AppViewModel::selectQualityWindow(QualityWindow window)
{
    // An unready window is ignored silently: the selection and the assessment stay as they were.
    if (!isWindowReady(window))
        return;
    publish(selectedQualityWindow_, window, &AppViewModel::selectedQualityWindowChanged);
    refreshQualityAssessment(now());
}

void AppViewModel::refreshQualityAssessment(Timestamp at)
{
    // The reference is the latest of the given time, the newest batch and the newest reading, so a
    // clock lagging behind the data still covers the newest evidence.
    Timestamp reference = at;
    if (!recentBatches_.empty())
        reference = std::max(reference, recentBatches_.back().timestamp);
    if (!wifiSnapshots_.empty())
        reference = std::max(reference, wifiSnapshots_.back().timestamp);
    // A session starts lazily, at the reference time, on the first refresh that finds none.
    if (!activeMeasurementSession_)
        beginMeasurementSession(reference, newestFingerprint());
    updateQualityWindowReadiness(reference);
    // The collecting assessment is published at once, but the task below still runs.
    if (!isWindowReady(selectedQualityWindow_))
        publish(qualityAssessment_,
                QualityEvaluator::collectingAssessment(selectedQualityWindow_, *activeMeasurementSession_, reference,
                                                       qualityBaseline_),
                &AppViewModel::qualityAssessmentChanged);
    // The arguments are copies, so the task works on the session and baseline as they are now;
    // replacing the slot cancels the previous refresh.
    qualityRefreshTask_.replace(executor(), runQualityRefresh(*activeMeasurementSession_, reference,
                                                              selectedQualityWindow_, qualityBaseline_));
}

QualityBaseline AppViewModel::makeBaseline(const QualityAssessment& ten, const MeasurementSession& session) const
{
    QualityBaseline b;
    // savedAt is what publishQualityResult compares to decide whether a baseline is new.
    b.savedAt = now();
    b.sourceStart = ten.windowStartedAt;
    b.sourceEnd = ten.windowEndedAt;
    // A session without a fingerprint gives an empty one, which the baseline event later names
    // "the current network".
    b.nodeFingerprint = session.nodeFingerprint.value_or(NodeFingerprint{});
    b.absoluteScore = ten.absoluteScore;
    b.assessment = ten;
    return b;
}

rt::awaitable<AppViewModel::QualityInputs> AppViewModel::qualityInputs(Timestamp from, Timestamp to,
                                                                      AddressFamily family) const
{
    // Memory is used only when the window starts after heldAfter_; while heldAfter_ is unset,
    // every window is read from the store.
    if (heldAfter_ && from > *heldAfter_)
        co_return heldQualityInputs(from, to, family);
    using namespace asio::experimental::awaitable_operators;
    const auto store = store_;
    // The four reads run concurrently; when several fail, the failures come together as
    // asio::multiple_exceptions, which runQualityRefresh catches.
    auto [samples, wifi, incidents, events] = co_await (store->samples(from, to, family) && store->wifiSnapshots(from, to) &&
                                                        store->incidents(from, to) && store->events(from, to));
    // An echo the system did not let out is no evidence about the connection: it does not score.
    std::erase_if(samples, [family](const NetworkSample& s) {
        return s.family != family || incident_evidence::wasNotMeasured(s);
    });
    co_return QualityInputs{std::move(samples), std::move(wifi), std::move(incidents), std::move(events)};
}

AppViewModel::QualityInputs AppViewModel::heldQualityInputs(Timestamp from, Timestamp to, AddressFamily family) const
{
    QualityInputs in;
    // Pointers are gathered first and copied once, oldest first, as QualityInputs promises.
    std::vector<const NetworkSample*> samples;
    for (const ProbeBatch& b : recentBatches_)
        for (const NetworkSample& s : b.samples)
            if (s.family == family && s.timestamp >= from && s.timestamp <= to && !incident_evidence::wasNotMeasured(s))
                samples.push_back(&s);
    in.samples = present::copiedInTimeOrder(std::move(samples));
    in.wifi = readingsBetween(from, to);
    // An open incident counts as lasting until `to`. Example: an incident from 100 with no end
    // falls in the window [50, 200].
    for (const Incident& i : incidents_)
        if (i.startTimestamp <= to && i.endTimestamp.value_or(to) >= from)
            in.incidents.push_back(i);
    for (const DiagnosticEvent& e : events_)
        if (e.timestamp >= from && e.timestamp <= to)
            in.events.push_back(e);
    return in;
}

void AppViewModel::noteDroppedUpTo(Timestamp t)
{
    // heldAfter_ only moves forward, and stays unset until the history has been loaded. Example:
    // 1000 held, t = 900, so it stays 1000.
    if (heldAfter_)
        heldAfter_ = std::max(*heldAfter_, t);
}

void AppViewModel::noteDroppingIncidents()
{
    // An open one would lie in every later window: memory then never holds one whole.
    for (std::size_t i = 0; i + maximumIncidents < incidents_.size(); ++i)
        noteDroppedUpTo(incidents_[i].endTimestamp.value_or(std::numeric_limits<Timestamp>::infinity()));
}

rt::awaitable<void> AppViewModel::runQualityRefresh(MeasurementSession session, Timestamp reference,
                                                    QualityWindow window, std::optional<QualityBaseline> baseline)
{
    // This coroutine runs on the model's guarded executor: once the model is gone it never resumes.
    // The score speaks of the path the analysis reads (IPv4 wherever the network has it).
    const AddressFamily family = analysedFamily_;
    std::optional<FailureReport> failure;
    try {
        // The window is clamped to the session. Example: reference 1000 with a 600-second window
        // and a session started at 700 gives a start of 700.
        const Timestamp start = std::max(reference - duration(window), session.startedAt);
        const auto [samples, wifi, incidents, events] = co_await qualityInputs(start, reference, family);

        // A baseline is considered only once the session is at least 600 seconds old.
        if (reference - session.startedAt >= baselineWindowSeconds) {
            const Timestamp tenStart = reference - baselineWindowSeconds;
            const QualityInputs tenIn = co_await qualityInputs(tenStart, reference, family);
            // The 10-minute stretch is rated without a baseline, so its absolute score can be
            // compared on its own.
            const QualityAssessment ten = evaluate_(QualityWindow::tenMinutes, session, reference, tenIn.samples,
                                                    tenIn.wifi, tenIn.incidents, tenIn.events, std::nullopt);
            // A stretch that does not beat the baseline held cannot beat the stored one (which is never
            // worse than it): the store is not asked at every batch.
            if (ten.availability == QualityAvailability::ready && BaselineKeeper::beats(ten.absoluteScore, baseline) &&
                BaselineKeeper::isMeasuredWindow(tenIn.samples, tenStart, reference)) {
                // Judged against the stored baseline, not the one this task set out with.
                const BaselineKeeper::Outcome outcome =
                    co_await baselineKeeper_->saveIfBetter(makeBaseline(ten, session));
                // A cancelled save ends the task with nothing published.
                if (outcome.cancelled)
                    co_return;
                // From here on the stored baseline is used, which may be an older, better one than
                // this stretch.
                baseline = outcome.stored;
            }
        }

        const QualityAssessment assessment =
            evaluate_(window, session, reference, samples, wifi, incidents, events, baseline);
        // A newer refresh may have replaced this one during the awaits; a cancelled task must not
        // overwrite that refresh's result.
        if (co_await rt::isCancelled())
            co_return;
        publishQualityResult(std::move(baseline), assessment, reference);
    } catch (const asio::multiple_exceptions& e) {
        // Several of the concurrent reads failed: the first one speaks for all.
        failure = failureReport(e.first_exception());
    } catch (const std::exception& e) {
        failure = failureReport(e);
    }
    // A failure is reported only if the task is still current; a cancelled one stays silent.
    if (failure && !(co_await rt::isCancelled())) {
        qCWarning(log::monitoring, "Refreshing the quality assessment failed: %s", qUtf8Printable(failure->technical));
        setStatusMessage(LF("A minőségi panel frissítése nem sikerült: %@", {failure->sentence()}));
    }
}

void AppViewModel::publishQualityResult(std::optional<QualityBaseline> baseline, QualityAssessment assessment,
                                        Timestamp reference)
{
    // Example: a baseline with the same savedAt as the held one differs=false, so nothing is
    // announced; a missing held baseline makes any new one announced.
    const bool differs = !baseline || !qualityBaseline_ || baseline->savedAt != qualityBaseline_->savedAt;
    const bool announce = baseline && differs;
    // Published even when unchanged, so a cleared baseline (nullopt) also reaches the views.
    publish(qualityBaseline_, baseline, &AppViewModel::qualityBaselineChanged);
    if (announce)
        recordEvent(DiagnosticEventKind::qualityBaselineUpdated,
                    QStringLiteral("Saved a new 10/10 reference baseline on ") +
                        // A session without a Wi-Fi reading (a cable) carries a fingerprint with nothing in it.
                        (baseline->nodeFingerprint == NodeFingerprint{} ? QStringLiteral("the current network")
                                                                        : baseline->nodeFingerprint.summary()) +
                        QStringLiteral("."));
    publish(qualityAssessment_, std::move(assessment), &AppViewModel::qualityAssessmentChanged);
    // Readiness is updated at the task's reference time, not at the current time.
    updateQualityWindowReadiness(reference);
}

void AppViewModel::resetQualitySession()
{
    // The counter rises before the session begins, so the new session carries the new generation.
    ++manualQualityResetGeneration_;
    const Timestamp at = now();
    beginMeasurementSession(at, newestFingerprint());
    const QString where = wifiSnapshots_.empty() ? QStringLiteral("the current network")
                                                 : wifiSnapshots_.back().nodeFingerprint().summary();
    recordEvent(DiagnosticEventKind::qualitySessionReset,
                QStringLiteral("Quality session reset manually on ") + where + QStringLiteral("."));
    // The fresh session has not started the one-minute window, so the refresh first shows the
    // collecting assessment.
    refreshQualityAssessment(at);
}

void AppViewModel::clearQualityBaseline()
{
    // Runs on the guarded executor, so it stops if the model is destroyed first.
    asio::co_spawn(executor(), runClearQualityBaseline(), asio::detached);
}

rt::awaitable<void> AppViewModel::runClearQualityBaseline()
{
    try {
        // On failure the held baseline stays published and no refresh follows.
        co_await baselineKeeper_->remove();
    } catch (const std::exception& e) {
        const FailureReport failure = failureReport(e);
        qCWarning(log::monitoring, "Clearing the quality baseline failed: %s", qUtf8Printable(failure.technical));
        setStatusMessage(LF("A referenciaablak törlése nem sikerült: %@", {failure.sentence()}));
        co_return;
    }
    // Cleared in memory only after the store removal succeeded; the refresh below then rates
    // without any baseline.
    publish(qualityBaseline_, std::optional<QualityBaseline>(), &AppViewModel::qualityBaselineChanged);
    recordEvent(DiagnosticEventKind::qualityBaselineCleared, QStringLiteral("Cleared the saved 10/10 reference baseline."));
    refreshQualityAssessment(now());
}

} // namespace pv
