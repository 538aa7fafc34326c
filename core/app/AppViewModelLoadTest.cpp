// The load-test hand-offs of the application model: measuring stands aside while a load test runs
// and resumes after it, and the stored result is logged as a marker.

#include "core/app/AppViewModel.h"
#include "core/app/ErrorText.h"
#include "core/records/Localization.h"
#include "core/records/Logging.h"
#include "core/store/SQLiteStore.h"

namespace pv {

namespace {

QString gradeWord(BufferbloatGrade g)
{
    switch (g) {
    case BufferbloatGrade::excellent: return QStringLiteral("Kiváló");
    case BufferbloatGrade::good: return QStringLiteral("Jó");
    case BufferbloatGrade::fair: return QStringLiteral("Közepes");
    case BufferbloatGrade::poor: return QStringLiteral("Gyenge");
    case BufferbloatGrade::severe: return QStringLiteral("Súlyos");
    }
    return {};
}

} // namespace

// --- load-test hand-offs -----------------------------------------------------------------------
void AppViewModel::suspendForLoadTest()
{
    // The flag is raised and its signal emitted only on a change, so a second suspend sends no
    // second notification.
    if (!isLoadTestRunning_) {
        isLoadTestRunning_ = true;
        Q_EMIT isLoadTestRunningChanged();
    }
    // When measuring was already off, nothing is remembered, so resumeAfterLoadTest leaves it off
    // afterwards.
    if (!isMonitoring_)
        return;
    // Set before stopMonitoring, which clears isMonitoring_; after that this flag is the only
    // record that measuring ran before the test. stopMonitoring logs its own stop event, and the
    // one below adds the load-test details.
    wasMonitoringBeforeLoadTest_ = true;
    stopMonitoring();
    recordEvent(DiagnosticEventKind::monitoringStopped, loadTestPauseDetails());
}

QString loadTestPauseDetails()
{
    return link::loadTestPauseText();
}

void AppViewModel::resumeAfterLoadTest()
{
    // Lowered and signalled only on a change, as in suspendForLoadTest.
    if (isLoadTestRunning_) {
        isLoadTestRunning_ = false;
        Q_EMIT isLoadTestRunningChanged();
    }
    // Only monitoring that suspendForLoadTest stopped is restarted. If measuring was started again
    // during the test, startMonitoring returns at once.
    if (!wasMonitoringBeforeLoadTest_)
        return;
    // Cleared before the start, so a second resume without a new suspend does nothing.
    wasMonitoringBeforeLoadTest_ = false;
    startMonitoring();
    recordEvent(DiagnosticEventKind::monitoringStarted, L("A sebességteszt véget ért, a folyamatos mérés folytatódik."));
}

// This computer held the test back for a while (not the line): one sentence with one length, the same
// on the result view and on its marker. When the load stood still meanwhile, that time is left out of
// the rate; otherwise it may read a little low.
QString loadHeldNote(const LoadPhaseResult& phase, LoadDirection direction)
{
    const double held = phase.heldUpSeconds();
    // Below kHeldSecondsWorthSaying the note is empty, and loadTestMarkerText skips it. %.1f
    // rounds the held time, so 2.34 s reads 2.3.
    if (held < kHeldSecondsWorthSaying)
        return {};
    const bool upload = direction == LoadDirection::upload;
    // heldPauseSeconds above zero chooses the sentence saying the held time was left out of the
    // rate. Otherwise the sentence says the rate may read low.
    if (phase.heldPauseSeconds() > 0)
        return upload ? LF("A feltöltés közben a számítógéped %.1f másodpercre megakadt (nem a vonal); ezt az időt a "
                           "sebesség számításából kihagytuk.", {held})
                      : LF("A letöltés közben a számítógéped %.1f másodpercre megakadt (nem a vonal); ezt az időt a "
                           "sebesség számításából kihagytuk.", {held});
    return upload ? LF("A feltöltés közben a számítógéped %.1f másodpercre megakadt (nem a vonal), ezért a mért "
                       "feltöltési sebesség kissé alacsonyabb lehet a valósnál.", {held})
                  : LF("A letöltés közben a számítógéped %.1f másodpercre megakadt (nem a vonal), ezért a mért "
                       "letöltési sebesség kissé alacsonyabb lehet a valósnál.", {held});
}

// The headline gives both rates with %.0f, so 94.6 Mbps reads 95. It then gives either the latency
// rise or the direction in which no latency probe was answered, and ends with the grade word.
QString loadTestMarkerText(const LoadTestResult& result)
{
    // An empty optional means no latency rise could be computed; that branch names the direction
    // from directionThatLostEverything instead.
    const std::optional<double> increase = result.latencyIncreaseMilliseconds();
    QString text = increase ? LF("Terhelési teszt: %.0f Mbps le / %.0f Mbps fel, a késleltetés %@-mal nőtt (%@).",
                                 {result.downloadMbps(), result.uploadMbps(), millisecondsText(*increase),
                                  gradeWord(result.grade())})
                            : LF("Terhelési teszt: %.0f Mbps le / %.0f Mbps fel, %@ egyetlen késleltetésmérésre sem "
                                 "jött válasz (%@).",
                                 {result.downloadMbps(), result.uploadMbps(),
                                  result.directionThatLostEverything() == LoadDirection::upload ? L("feltöltés közben")
                                                                                                : L("letöltés közben"),
                                  gradeWord(result.grade())});
    // What a direction's figures rest on when its load did not simply flow for the whole phase.
    const auto directionNote = [](const LoadPhaseResult& phase, bool graded, bool upload) -> QString {
        // A phase that stopped flowing gets this note alone. Its rate covers only the first
        // loadEndedAtSeconds, and the pause and grading checks below are skipped.
        if (phase.stoppedFlowing())
            return upload ? LF("A feltöltés az első %@ másodperc után elakadt: a %.0f Mbps az addigi sebesség, a "
                               "késleltetés nem volt mérhető.",
                               {loadSecondsText(phase.loadEndedAtSeconds), phase.throughputMbps()})
                          : LF("A letöltés az első %@ másodperc után elakadt: a %.0f Mbps az addigi sebesség, a "
                               "késleltetés nem volt mérhető.",
                               {loadSecondsText(phase.loadEndedAtSeconds), phase.throughputMbps()});
        // The pauses are summed for one figure: two pauses of 1.2 s and 0.9 s read as 2 times, 2.1
        // s in all. A single pause uses the shorter wording.
        if (const std::vector<LoadStandstill> pauses = phase.linePauses(); !pauses.empty()) {
            double paused = 0;
            for (const LoadStandstill& p : pauses)
                paused += p.seconds();
            const QString stood = pauses.size() == 1 ? LF("%.1f másodpercre megállt", {paused})
                                                     : LF("%d alkalommal, összesen %.1f másodpercre megállt",
                                                          {static_cast<long long>(pauses.size()), paused});
            // A graded direction's figures come from its loaded seconds. An ungraded one gets the
            // sentence saying latency was not measurable.
            if (graded)
                return upload ? LF("A feltöltés közben a terhelés %@, majd folytatódott; a számai a terhelt "
                                   "másodpercekből valók.", {stood})
                              : LF("A letöltés közben a terhelés %@, majd folytatódott; a számai a terhelt "
                                   "másodpercekből valók.", {stood});
            return upload ? LF("A feltöltés közben a terhelés %@, a késleltetés nem volt mérhető.", {stood})
                          : LF("A letöltés közben a terhelés %@, a késleltetés nem volt mérhető.", {stood});
        }
        // There were no pauses, but the direction still could not be graded.
        if (!graded)
            return upload ? L("A feltöltés alatt a késleltetés nem volt mérhető.")
                          : L("A letöltés alatt a késleltetés nem volt mérhető.");
        // A direction that flowed throughout and was graded adds nothing.
        return {};
    };
    // The notes are appended in a fixed order: download, download held, upload, upload held. Each
    // non-empty note is preceded by a single space.
    for (const QString& note : {directionNote(result.download, result.isDownloadGraded(), false),
                                loadHeldNote(result.download, LoadDirection::download),
                                directionNote(result.upload, result.isUploadGraded(), true),
                                loadHeldNote(result.upload, LoadDirection::upload)})
        if (!note.isEmpty())
            text += QLatin1Char(' ') + note;
    return text;
}

rt::awaitable<void> AppViewModel::recordLoadTest(LoadTestResult result)
{
    // The failure is carried out of the catch block and handled after it.
    std::optional<FailureReport> failure;
    try {
        co_await store_->insertLoadTest(result);
    } catch (const std::exception& e) {
        failure = failureReport(e);
    }
    // On a failed insert, latestLoadTest_ and its signal stay as they were and no marker is
    // logged; only the status line and the log report it.
    if (failure) {
        qCWarning(log::monitoring, "Storing the load test result failed: %s", qUtf8Printable(failure->technical));
        setStatusMessage(LF("A terhelési teszt eredményét nem sikerült elmenteni: %@", {failure->sentence()}));
        co_return;
    }
    // Only a result the store accepted becomes the latest and gets a marker, so the marker always
    // matches a stored row.
    latestLoadTest_ = StoredLoadTest::of(result);
    Q_EMIT latestLoadTestChanged();
    recordEvent(DiagnosticEventKind::markerAdded, loadTestMarkerText(result));
}

} // namespace pv
