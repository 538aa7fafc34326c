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
    if (!isLoadTestRunning_) {
        isLoadTestRunning_ = true;
        Q_EMIT isLoadTestRunningChanged();
    }
    if (!isMonitoring_)
        return;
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
    if (isLoadTestRunning_) {
        isLoadTestRunning_ = false;
        Q_EMIT isLoadTestRunningChanged();
    }
    if (!wasMonitoringBeforeLoadTest_)
        return;
    wasMonitoringBeforeLoadTest_ = false;
    startMonitoring();
    recordEvent(DiagnosticEventKind::monitoringStarted, L("A sebességteszt véget ért, a folyamatos mérés folytatódik."));
}

QString loadTestMarkerText(const LoadTestResult& result)
{
    const std::optional<double> increase = result.latencyIncreaseMilliseconds();
    QString text = increase ? LF("Terhelési teszt: %.0f Mbps le / %.0f Mbps fel, a késleltetés %.0f ms-mal nőtt (%@).",
                                 {result.downloadMbps(), result.uploadMbps(), *increase, gradeWord(result.grade())})
                            : LF("Terhelési teszt: %.0f Mbps le / %.0f Mbps fel, terhelés alatt egyetlen "
                                 "késleltetésmérésre sem jött válasz (%@).",
                                 {result.downloadMbps(), result.uploadMbps(), gradeWord(result.grade())});
    // What a direction's figures rest on when its load did not simply flow for the whole phase.
    const auto directionNote = [](const LoadPhaseResult& phase, bool graded, bool upload) -> QString {
        if (phase.stoppedFlowing())
            return upload ? LF("A feltöltés az első %@ másodperc után elakadt: a %.0f Mbps az addigi sebesség, a "
                               "késleltetés nem volt mérhető.",
                               {loadSecondsText(phase.loadEndedAtSeconds), phase.throughputMbps()})
                          : LF("A letöltés az első %@ másodperc után elakadt: a %.0f Mbps az addigi sebesség, a "
                               "késleltetés nem volt mérhető.",
                               {loadSecondsText(phase.loadEndedAtSeconds), phase.throughputMbps()});
        if (!phase.pauses.empty()) {
            const QString stood =
                phase.pauses.size() == 1
                    ? LF("%.1f másodpercre megállt", {phase.pausedSeconds()})
                    : LF("%d alkalommal, összesen %.1f másodpercre megállt",
                         {static_cast<long long>(phase.pauses.size()), phase.pausedSeconds()});
            if (graded)
                return upload ? LF("A feltöltés közben a terhelés %@, majd folytatódott; a számai a terhelt "
                                   "másodpercekből valók.", {stood})
                              : LF("A letöltés közben a terhelés %@, majd folytatódott; a számai a terhelt "
                                   "másodpercekből valók.", {stood});
            return upload ? LF("A feltöltés közben a terhelés %@, a késleltetés nem volt mérhető.", {stood})
                          : LF("A letöltés közben a terhelés %@, a késleltetés nem volt mérhető.", {stood});
        }
        if (!graded)
            return upload ? L("A feltöltés alatt a késleltetés nem volt mérhető.")
                          : L("A letöltés alatt a késleltetés nem volt mérhető.");
        return {};
    };
    for (const QString& note : {directionNote(result.download, result.isDownloadGraded(), false),
                                directionNote(result.upload, result.isUploadGraded(), true)})
        if (!note.isEmpty())
            text += QLatin1Char(' ') + note;
    return text;
}

rt::awaitable<void> AppViewModel::recordLoadTest(LoadTestResult result)
{
    std::optional<FailureReport> failure;
    try {
        co_await store_->insertLoadTest(result);
    } catch (const std::exception& e) {
        failure = failureReport(e);
    }
    if (failure) {
        qCWarning(log::monitoring, "Storing the load test result failed: %s", qUtf8Printable(failure->technical));
        setStatusMessage(LF("A terhelési teszt eredményét nem sikerült elmenteni: %@", {failure->sentence()}));
        co_return;
    }
    latestLoadTest_ = StoredLoadTest::of(result);
    Q_EMIT latestLoadTestChanged();
    recordEvent(DiagnosticEventKind::markerAdded, loadTestMarkerText(result));
}

} // namespace pv
