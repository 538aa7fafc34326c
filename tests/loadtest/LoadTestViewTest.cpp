// The load-test screen and result view offscreen: the hand-over of results, the result view's
// helpers and chart, and review screenshots of every body in light and dark (PNGs under
// <build>/tests/loadtest/screens).

#include "loadtest/LoadTestView.h"

#include "loadtest/LoadTestService.h"
#include "tests/loadtest/FakeLoadTestRunner.h"
#include "tests/support/TestSupport.h"
#include "ui/design/Chart.h"
#include "ui/design/Components.h"
#include "ui/design/Depth.h"
#include "ui/design/Text.h"
#include "ui/design/Symbols.h"
#include "ui/design/Theme.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <QHBoxLayout>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include <cmath>

namespace pv {
namespace {

using namespace std::chrono_literals;

// Runs four passes of the event loop so that events posted while handling earlier ones (a show, a
// layout, a queued signal) also get handled before the test looks at the widgets.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

// Builds 120 echoes 0.1 s apart (t from 0 to 11.9 s). The round trip ramps from base to base +
// amplitude over the first 5 s, with a ripple of up to 6 ms on top. For example, trace(20, 230) at
// i = 50 gives 20 + 230 + 6·sin(35) ≈ 247.4 ms. Each index listed in lost becomes an unanswered
// echo.
std::vector<TimedEcho> trace(double base, double amplitude, std::initializer_list<int> lost)
{
    std::vector<TimedEcho> echoes;
    for (int i = 0; i < 120; ++i) {
        const double t = i * 0.1;
        // The min caps the ramp factor at 1 once t reaches 5 s, so after that only the ripple
        // moves the value.
        std::optional<double> rtt = base + amplitude * std::min(1.0, t / 5.0) + 6 * std::sin(i * 0.7);
        // An index listed twice is simply reset twice, and an index outside 0..119 changes
        // nothing.
        for (int l : lost)
            if (i == l)
                rtt.reset();
        echoes.push_back({t, rtt});
    }
    return echoes;
}

// The shared baseline result has a 12-s download and a 12-s upload. The download loses echoes
// 60–62 and 90, the upload loses 30 and 31, and both loaded summaries are taken from the traces
// themselves.
LoadTestResult syntheticResult()
{
    LoadTestResult r;
    r.startedAt = 1765270000;
    r.idle = LatencySummary{18.0, 24.0, 50, 0.0};
    // The download ramps to about 250 ms and the upload to about 110 ms, so the download is the
    // worse direction here.
    r.downloadTrace = trace(20, 230, {60, 61, 62, 90});
    r.uploadTrace = trace(20, 90, {30, 31});
    // 11.9 is the time of the last echo of a trace, so the loaded window is cut at the trace's
    // end.
    r.underDownload = summarise(loadedWindow(r.downloadTrace, 11.9));
    r.underUpload = summarise(loadedWindow(r.uploadTrace, 11.9));
    // Each phase holds its byte count, its planned length, its stop reason, a series of twelve
    // samples and a load end at 12.0 s, so both phases ran their full length.
    r.download = LoadPhaseResult{70'000'000, 12.0, LoadStopReason::durationReached,
                                 {12, 44, 47, 48, 47, 48, 46, 47, 48, 47, 48, 47}, 12.0};
    r.upload = LoadPhaseResult{28'000'000, 12.0, LoadStopReason::durationReached,
                               {5, 17, 19, 18, 19, 19, 18, 19, 18, 19, 19, 18}, 12.0};
    return r;
}

// --- pure helpers ----------------------------------------------------------------------------------
TEST(LoadTestResultHelpersTest, ScaleSpansAndTexts)
{
    // With no trace at all, the chart top falls back to 110.
    LoadTestResult r;
    EXPECT_DOUBLE_EQ(latencyChartTop(r), 110.0);
    r.downloadTrace = {{0, 40.0}, {0.1, std::nullopt}};
    // A 40 ms peak gives a top of 50, and the lost echo plays no part in the scale.
    EXPECT_EQ(latencyChartTop(r), 50.0);
    r.uploadTrace = {{0, 300.0}};
    // A 300 ms echo in the upload trace lifts the top to 330, so the upload trace counts as well
    // as the download.
    EXPECT_DOUBLE_EQ(latencyChartTop(r), 330.0);

    LoadTestResult empty;
    empty.uploadTrace = {{0, 1.0}, {7.5, 1.0}};
    // A direction with no echoes spans the default 12 s, while the upload's span is the time of
    // its last echo, 7.5 s.
    EXPECT_EQ(phaseSpans(empty), std::make_pair(12.0, 7.5));
    EXPECT_EQ(phaseSpans(std::nullopt), std::make_pair(12.0, 12.0));

    // Each loss ratio is shown as a percentage with one decimal, from 0 to 1 inclusive.
    const struct {
        double ratio;
        const char* text;
    } losses[] = {{0.125, "12.5%"}, {0, "0.0%"}, {1, "100.0%"}};
    for (const auto& l : losses)
        EXPECT_EQ(lossText(l.ratio), QString::fromUtf8(l.text));
    // A missing figure reads as an em dash. The tile rounds to a whole number without a unit, and
    // the table rounds and adds " ms", so 23.6 becomes "24 ms".
    EXPECT_EQ(tileLatencyText(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(tileLatencyText(23.4), QStringLiteral("23"));
    EXPECT_EQ(tableLatencyText(23.6), QStringLiteral("24 ms"));

    // Excellent and good both map to the good status, and each worse grade maps one step further
    // along the status scale.
    const std::pair<BufferbloatGrade, PVStatus> statuses[] = {
        {BufferbloatGrade::excellent, PVStatus::good}, {BufferbloatGrade::good, PVStatus::good},
        {BufferbloatGrade::fair, PVStatus::watch},     {BufferbloatGrade::poor, PVStatus::serious},
        {BufferbloatGrade::severe, PVStatus::critical}};
    for (const auto& [grade, status] : statuses)
        EXPECT_EQ(statusForGrade(grade), status) << rawValue(grade).toStdString();
}

TEST(LoadTestResultHelpersTest, ChartBreaksAtLostEchoesAndShiftsTheUpload)
{
    LoadTestResult r;
    // The middle echo is lost, so the line has a gap between 0 and 0.2 s.
    r.downloadTrace = {{0, 10.0}, {0.1, std::nullopt}, {0.2, 12.0}};
    PVChartSpec spec = latencyChartSpec(r, r);
    ASSERT_EQ(spec.lines.size(), 2u);
    // The lost echo still takes a point slot, so there are three points for three echoes.
    ASSERT_EQ(spec.lines[0].points.size(), 3u);
    EXPECT_TRUE(std::isnan(spec.lines[0].points[1].y())) << "the lost echo breaks the line";
    EXPECT_TRUE(spec.rules.empty()) << "no idle rule without an idle median";
    // There are two bands, one for each phase, even though the upload trace is empty.
    ASSERT_EQ(spec.rects.size(), 2u);
    // The worked shift: the download span is 0.2 s (its last echo), and 4.0 s of rest follows, so
    // the upload band opens at 4.2. With no upload echoes its span defaults to 12 s, ending the
    // band at 16.2.
    EXPECT_EQ(spec.rects[1].x0, 4.2) << "the upload band starts after the download span and the rest";
    EXPECT_EQ(spec.rects[1].x1, 16.2);

    // Once the idle median exists, a dashed rule is drawn at its height.
    r.idle.p50 = 15;
    r.uploadTrace = {{1.0, 30.0}};
    spec = latencyChartSpec(r, r);
    ASSERT_EQ(spec.rules.size(), 1u);
    EXPECT_EQ(spec.rules[0].y, 15.0);
    EXPECT_EQ(spec.rules[0].dash, (QVector<qreal>{4, 4}));
    // The upload echo at t = 1.0 is drawn at 4.2 + 1.0 = 5.2 on the shared time axis.
    EXPECT_EQ(spec.lines[1].points.at(0).x(), 5.2);
}

// A result whose upload ended (byte cap) before its loaded window opened, and one whose loaded echoes
// all went unanswered.
LoadTestResult uploadUngradedResult()
{
    // The upload load is made to end at 2.5 s, before the loaded window could gather echoes. The
    // view is then expected to show dashes in the upload row.
    LoadTestResult r = syntheticResult();
    r.upload.loadEndedAtSeconds = 2.5;
    r.upload.stoppedReason = LoadStopReason::byteCapReached;
    // The window is recomputed with the shortened end, so underUpload matches the new load end
    // rather than the full trace.
    r.underUpload = summarise(loadedWindow(r.uploadTrace, r.upload.loadEndedAtSeconds));
    return r;
}
// The reverse: the download was not measured under load, the upload was, behind a deep queue.
LoadTestResult downloadUngradedResult()
{
    LoadTestResult r = syntheticResult();
    // The upload ramps to about 920 ms, far above the download, so only the upload figure stands.
    r.uploadTrace = trace(20, 900, {});
    r.underUpload = summarise(loadedWindow(r.uploadTrace, 11.9));
    r.download.loadEndedAtSeconds = 2.5;
    r.download.stoppedReason = LoadStopReason::byteCapReached;
    r.underDownload = summarise(loadedWindow(r.downloadTrace, r.download.loadEndedAtSeconds));
    return r;
}
// The upload flowed at 48 Mbit/s for 6 s and then stopped: cut there, not graded.
LoadTestResult uploadCutResult()
{
    // As measured on a 100/10 line behind a 500-ms uplink queue, the server stopping at 5.86 s.
    LoadTestResult r = syntheticResult();
    // The download runs its full 12 s. The upload fails, its samples fall to 0 from the seventh
    // on, and its load ends at 5.81 s, which the view shows rounded as "5.8".
    r.download = LoadPhaseResult{143'000'000, 12.0, LoadStopReason::durationReached,
                                 {71.9, 95.5, 95.7, 95.6, 95.6, 95.6, 95.6, 95.5, 95.7, 95.6, 95.6, 95.7}, 12.0};
    r.upload = LoadPhaseResult{7'030'000, 12.0, LoadStopReason::failed, {10.0, 9.5, 9.5, 9.5, 9.5, 8.1, 0, 0, 0, 0, 0, 0},
                               5.81};
    // The loaded upload summary is left empty instead of being summarised, so no figure exists for
    // that direction.
    r.underUpload = LatencySummary{};
    return r;
}
// The upload stood still for 2.5 s and then flowed on: graded from the echoes outside the pause.
LoadTestResult uploadPausedResult()
{
    LoadTestResult r = syntheticResult();
    // The samples dip to 24 and then 0 around the pause, and flow again from the ninth.
    r.upload = LoadPhaseResult{57'000'000, 12.0, LoadStopReason::durationReached,
                               {30, 47, 48, 48, 47, 24, 0, 0, 48, 48, 47, 48}, 12.0};
    // A pause from 5.5 to 8.0 s lasts 2.5 s, the figure the view is expected to quote.
    r.upload.pauses = {{5.5, 8.0}};
    // Echoes inside the pause are dropped from the loaded window before summarising, so the stall
    // does not count toward the grade.
    r.underUpload = summarise(outsidePauses(loadedWindow(r.uploadTrace, 11.9), r.upload.pauses));
    return r;
}
// This computer held the download back for 0.7 s, and the upload paused.
LoadTestResult heldAndPausedResult()
{
    LoadTestResult r = uploadPausedResult();
    // Only the download is marked as held for 0.7 s; the upload keeps its pause from
    // uploadPausedResult.
    r.download.heldSeconds = 0.7;
    return r;
}
// This computer stood still for 1.56 s during the upload: the load stood still 1.7 s meanwhile.
LoadTestResult uploadHeldIntoAPauseResult()
{
    LoadTestResult r = uploadPausedResult();
    // The pause now runs from 5.5 to 7.2 s, that is 1.7 s. The held stretch from 5.6 to 7.16 s
    // lies inside it, and heldSeconds is 1.4. The view is expected to quote 1.7.
    r.upload.pauses = {{5.5, 7.2}};
    r.upload.heldSeconds = 1.4;
    r.upload.heldStretches = {{5.6, 7.16}};
    return r;
}
// Every echo in both traces is unanswered, so both loaded summaries have no figures and a loss of
// 100%.
LoadTestResult allLoadedEchoesLostResult()
{
    LoadTestResult r = syntheticResult();
    // The loop runs over pointers to both traces so the same reset applies to each in place.
    for (auto* trace : {&r.downloadTrace, &r.uploadTrace})
        for (TimedEcho& e : *trace)
            e.rttMilliseconds.reset();
    r.underDownload = summarise(loadedWindow(r.downloadTrace, 11.9));
    r.underUpload = summarise(loadedWindow(r.uploadTrace, 11.9));
    return r;
}

// The visible button of that title under root, if any.
QPushButton* visibleButton(const QWidget* root, const char* title)
{
    // The first match in findChildren order wins. Hidden buttons are skipped, so a title that
    // appears in more than one body resolves to the one on screen.
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->isVisible() && b->text() == QString::fromUtf8(title))
            return b;
    return nullptr;
}

// Collects the text of every PVText under root, hidden ones included, in findChildren order.
QStringList texts(const QWidget* root)
{
    QStringList all;
    for (const PVText* t : root->findChildren<PVText*>())
        all << t->text();
    return all;
}

TEST(LoadTestResultViewTest, WhatWasNotMeasuredUnderLoadIsSaidAndNeverShownAsAFigure)
{
    // The expected paused row is derived from the same result through the table formatter, so the
    // figures are not hard-coded. The loss is 0.0% because no echo falls outside the pause
    // unanswered.
    const QStringList pausedRow{"Feltöltés alatt", tableLatencyText(uploadPausedResult().underUpload.p50),
                                tableLatencyText(uploadPausedResult().underUpload.p95), "0.0%"};
    const struct {
        const char* name;
        LoadTestResult result;
        bool directionNote, chartNote;
        QStringList uploadRow; // the table's upload row
        QString shown;         // a text the view must show
    } cases[] = {
        {"upload not measured", uploadUngradedResult(), true, false, {"Feltöltés alatt", "—", "—", "—"},
         QStringLiteral("A feltöltés alatt nem sikerült mérni a késleltetést: a terhelés túl hamar véget ért.")},
        {"every loaded echo lost", allLoadedEchoesLostResult(), false, true, {"Feltöltés alatt", "—", "—", "100.0%"},
         QStringLiteral("Letöltés közben egyetlen késleltetésmérésre sem jött válasz.")},
        {"upload stopped after 5.8 s", uploadCutResult(), true, false, {"Feltöltés alatt", "—", "—", "—"},
         QStringLiteral("A feltöltés alatt nem sikerült mérni a késleltetést: az első 5.8 másodperc után a terhelés "
                        "elakadt, és nem folytatódott.")},
        {"upload paused", uploadPausedResult(), true, false,
         pausedRow,
         QStringLiteral("A feltöltés közben a terhelés 2.5 másodpercre megállt, majd folytatódott.")},
        {"download held up by this computer, upload paused", heldAndPausedResult(), true, false,
         pausedRow,
         QStringLiteral("A letöltés közben a számítógéped 0.7 másodpercre megakadt (nem a vonal), ezért a mért "
                        "letöltési sebesség kissé alacsonyabb lehet a valósnál. A feltöltés közben a terhelés")},
        {"upload held up by this computer into a pause", uploadHeldIntoAPauseResult(), true, false,
         pausedRow,
         QStringLiteral("A feltöltés közben a számítógéped 1.7 másodpercre megakadt (nem a vonal); ezt az időt a "
                        "sebesség számításából kihagytuk.")},
    };
    // Each case builds a fresh view, and the trace name tells failures apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadTestResultView view(c.result, nullptr);
        // The direction note and the chart note must each exist exactly when the case says so.
        EXPECT_EQ(view.directionNote() != nullptr, c.directionNote);
        EXPECT_EQ(view.chartNote() != nullptr, c.chartNote);
        // Texts are joined with '|' so each expected sentence can be searched for in one string.
        // In the held-and-paused case the expected text stops mid-sentence, because one PVText
        // there holds both sentences.
        const QString all = texts(&view).join(QLatin1Char('|'));
        EXPECT_TRUE(all.contains(c.shown)) << all.toStdString();
        // The table's cells, in order: the upload row is the last four.
        QStringList cells;
        // The cells are taken in findChildren order, on which the last-four slice relies.
        for (const PVText* t : view.numbersTable()->findChildren<PVText*>())
            cells << t->text();
        // Slicing the last four cells needs at least four cells.
        ASSERT_GE(cells.size(), 4);
        EXPECT_EQ(cells.mid(cells.size() - 4), c.uploadRow);
        // The bands and the idle rule are drawn, never the dashboard's "not enough data yet".
        const PVChartSpec& spec = view.chart()->spec();
        // Every case, including the one where all echoes were lost, still produces chart data: two
        // phase bands and the idle rule.
        EXPECT_TRUE(spec.hasData());
        EXPECT_EQ(spec.rects.size(), 2u);
        EXPECT_EQ(spec.rules.size(), 1u);
        // One event, one sentence: a pause this computer made is not said again as the load's own.
        if (!c.result.upload.pauses.empty() && c.result.upload.linePauses().empty()) {
            EXPECT_FALSE(all.contains(QStringLiteral("megállt"))) << all.toStdString();
        }
        // No direction whose load did not flow throughout is called what the line bears, nor blamed on
        // the server while it flowed on.
        if (c.result.download.heldSeconds > 0) {
            EXPECT_FALSE(all.contains(QStringLiteral("Amit a vonalad lefelé bír"))) << all.toStdString();
        }
        // An upload that stopped flowing or paused must neither be described as the line's
        // capacity nor blamed on the server.
        if (c.result.upload.stoppedFlowing() || !c.result.upload.pauses.empty()) {
            EXPECT_FALSE(all.contains(QStringLiteral("Amit felfelé bír"))) << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("nem fogadott több adatot"))) << all.toStdString();
        }
    }
}

// The grade card speaks of the direction that set the grade, and a figure below a millisecond is
// not read as 0.
TEST(LoadTestResultViewTest, TheGradeCardSpeaksOfTheGradedDirectionAndOfSubMillisecondFigures)
{
    // Builds a result with a sub-millisecond idle figure. Each given direction gets both leading
    // figures set to the given p95 and a loss of 0, and a missing direction leaves that summary
    // default.
    const auto graded = [](std::optional<double> downP95, std::optional<double> upP95) {
        LoadTestResult r;
        r.idle = LatencySummary{0.09, 0.2, 50, 0};
        if (downP95)
            r.underDownload = LatencySummary{*downP95, *downP95, 80, 0};
        if (upP95)
            r.underUpload = LatencySummary{*upP95, *upP95, 80, 0};
        return r;
    };
    // One direction's graded window lost every echo while the other's were answered.
    const auto lostIn = [&](LoadDirection lost) {
        // Both directions start at 133 ms, and then the chosen direction's summary is replaced by
        // one with no figures and a loss of 1.0.
        LoadTestResult r = graded(133, 133);
        (lost == LoadDirection::download ? r.underDownload : r.underUpload) = LatencySummary{std::nullopt, std::nullopt, 80, 1.0};
        return r;
    };
    // These are the two tile captions that name the graded direction when it was measured.
    const QString byUpload = QStringLiteral("Feltöltés közben — ettől akad a hívás");
    const QString byDownload = QStringLiteral("Letöltés közben — ettől akad a hívás");
    const struct {
        const char* name;
        LoadTestResult result;
        QString meaning;
        const char* loaded; // the loaded-latency tile's figure, and the heading's
        QString caption;
    } cases[] = {
        {"upload alone, poor", graded(std::nullopt, 300), QStringLiteral("Egyetlen feltöltés is elrontja a hívásaidat és a játékot."), "300", byUpload},
        {"upload alone, good", graded(std::nullopt, 50), QStringLiteral("Nagy feltöltés közben egy hívás enyhén akadozhat, de használható marad."), "50", byUpload},
        {"upload the worse", graded(25, 977), gradeEverydayMeaning(BufferbloatGrade::severe), "977", byUpload},
        {"download the worse", graded(300, 40), QStringLiteral("Egyetlen letöltés is elrontja a hívásaidat és a játékot."), "300", byDownload},
        {"download alone", graded(300, std::nullopt), QStringLiteral("Egyetlen letöltés is elrontja a hívásaidat és a játékot."), "300", byDownload},
        {"download alone, fair", graded(150, std::nullopt), QStringLiteral("Ha valaki letölt, a hívásod érezhetően megakad."), "150", byDownload},
        {"both, fair", graded(150, 40), gradeEverydayMeaning(BufferbloatGrade::fair), "150", byDownload},
        {"severe either way", graded(std::nullopt, 700), gradeEverydayMeaning(BufferbloatGrade::severe), "700", byUpload},
        {"download lost every echo", lostIn(LoadDirection::download), gradeEverydayMeaning(BufferbloatGrade::severe), "—",
         QStringLiteral("Letöltés közben nem jött válasz")},
        {"upload lost every echo", lostIn(LoadDirection::upload), gradeEverydayMeaning(BufferbloatGrade::severe), "—",
         QStringLiteral("Feltöltés közben nem jött válasz")},
    };
    // For each case, the grade's everyday meaning text comes first, compared as std::string so a
    // mismatch prints readably.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gradeMeaningText(c.result).toStdString(), c.meaning.toStdString());
        // The tile, its caption, its badge, the heading and the stored row quote the one direction.
        LoadTestResultView view(c.result, nullptr);
        // The loaded-latency tile is found by its label, and the last match wins.
        const PVStatTile* tile = nullptr;
        for (const PVStatTile* t : view.findChildren<PVStatTile*>())
            if (t->data().label == QStringLiteral("Késleltetés terhelés alatt"))
                tile = t;
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->data().value, QString::fromUtf8(c.loaded));
        EXPECT_EQ(tile->data().caption, c.caption);
        // The tile's status follows the overall grade, not the direction's figure alone.
        EXPECT_EQ(tile->data().status, statusForGrade(c.result.grade()));
        const QString all = texts(&view).join(QLatin1Char('|'));
        // The graded direction is read off the caption's opening word, and the checks below rely
        // on it.
        const bool byUploadTile = c.caption.startsWith(QStringLiteral("Feltöltés"));
        // When a graded window lost everything, the sentence must name that direction and never
        // the direction-less wording.
        if (c.result.loadedWindowLostEverything()) {
            EXPECT_TRUE(all.contains(byUploadTile ? QStringLiteral("Feltöltés közben egyetlen késleltetésmérésre sem jött válasz.")
                                                  : QStringLiteral("Letöltés közben egyetlen késleltetésmérésre sem jött válasz.")))
                << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("Terhelés alatt egyetlen késleltetésmérésre sem jött válasz.")))
                << all.toStdString();
        } else {
            // Otherwise the heading quotes the loaded figure, for example "terhelés alatt 300 ms
            // —".
            EXPECT_TRUE(all.contains(QStringLiteral("terhelés alatt %1 ms —").arg(QLatin1String(c.loaded)))) << all.toStdString();
        }
        // A stored copy must keep the same graded direction, and its p95 for that direction must
        // render to the same tile figure.
        const StoredLoadTest stored = StoredLoadTest::of(c.result);
        ASSERT_EQ(stored.gradedDirection(), c.result.gradedDirection());
        EXPECT_EQ(c.result.gradedDirection(), byUploadTile ? LoadDirection::upload : LoadDirection::download);
        const auto storedP95 = byUploadTile ? stored.loadedUpP95 : stored.loadedDownP95;
        EXPECT_EQ(tileLatencyText(storedP95), QString::fromUtf8(c.loaded));
    }

    // Below 1 ms both figures and their rise (0.3 − 0.09 = 0.21) read as "kevesebb mint 1 ms"
    // rather than 0.
    EXPECT_EQ(latencyNumbersText(0.09, 0.3),
              QStringLiteral("Nyugalomban kevesebb mint 1 ms, terhelés alatt kevesebb mint 1 ms — a késleltetés "
                             "kevesebb mint 1 ms-mal nő."));
    // Worked rounding: 18.2 → 18, 250.4 → 250, and the rise 232.2 → 232.
    EXPECT_EQ(latencyNumbersText(18.2, 250.4), QStringLiteral("Nyugalomban 18 ms, terhelés alatt 250 ms — a késleltetés 232 ms-mal nő."));
    EXPECT_EQ(tileLatencyText(0.09), QStringLiteral("<1"));
    EXPECT_EQ(tableLatencyText(0.09), QStringLiteral("<1 ms"));
}

// --- the screen ------------------------------------------------------------------------------------
class LoadTestViewTest : public ::testing::Test {
protected:
    // Keeps a raw pointer to the fake metered source before its ownership moves into the model.
    // The pointer is valid only while that model lives, and each call replaces it.
    std::shared_ptr<LoadTestViewModel> makeModel()
    {
        auto metered = std::make_unique<test::FakeMetered>();
        meteredSource = metered.get();
        return std::make_shared<LoadTestViewModel>(runner, nullptr, std::move(metered));
    }
    bool finishRun(const std::shared_ptr<LoadTestViewModel>& model)
    {
        // Releasing the fake runner lets the run complete. The wait gives up after 10 s and then
        // returns false.
        runner->released = true;
        model->start();
        return test::pumpUntil([&] { return model->state() == LoadTestState::finished(); }, 10s);
    }
    // A run whose probe cannot start.
    bool failRun(const std::shared_ptr<LoadTestViewModel>& model)
    {
        // failStart is set only for this start and cleared afterwards, so later runs in the same
        // test can succeed.
        runner->failStart = true;
        model->start();
        const bool failed = test::pumpUntil([&] { return model->state().kind == LoadTestState::Kind::failed; }, 10s);
        runner->failStart = false;
        // Settling lets the view switch to the failure body before the caller checks it.
        settle();
        return failed;
    }

    // net is declared before runner because runner is built from it, and members initialise in
    // declaration order.
    rt::NetworkRuntime net;
    std::shared_ptr<test::FakeRunner> runner = std::make_shared<test::FakeRunner>(net);
    test::FakeMetered* meteredSource = nullptr;
};

TEST_F(LoadTestViewTest, EachNewResultIsHandedOnOnce)
{
    auto model = makeModel();
    std::vector<Timestamp> handed;
    int willStart = 0, didFinish = 0;
    {
        // The callbacks count starts and finishes and record each handed result's start time.
        LoadTestView view(model, [&] { ++willStart; }, [&] { ++didFinish; },
                          [&](const LoadTestResult& r) { handed.push_back(r.startedAt); });
        view.show();
        EXPECT_EQ(view.bodyName(), QStringLiteral("intro"));
        ASSERT_TRUE(finishRun(model));
        settle();
        EXPECT_EQ(view.bodyName(), QStringLiteral("result"));
        // 1700000000 is the fake runner's start time for the first run.
        EXPECT_EQ(handed, std::vector<Timestamp>{1700000000});
        view.hide();
        // Hiding and showing the screen again must not repeat the hand-over.
        view.show(); // shown again: nothing handed again
        settle();
        EXPECT_EQ(handed.size(), 1u);

        // A distinct start time makes the second result tell apart from the first.
        runner->startedAt = 1700000100;
        ASSERT_TRUE(finishRun(model));
        settle();
        EXPECT_EQ(handed, (std::vector<Timestamp>{1700000000, 1700000100}));
        // Each of the two runs reported one start and one finish.
        EXPECT_EQ(willStart, 2);
        EXPECT_EQ(didFinish, 2);
    }
    // A new screen on a model with a result does not hand it over on appearance; with the screen gone a
    // finished test hands nothing over.
    LoadTestView again(model, nullptr, nullptr, [&](const LoadTestResult& r) { handed.push_back(r.startedAt); });
    // The old view was destroyed with its block. This new view on the same model, already holding
    // a result, must hand nothing over when it appears.
    again.show();
    settle();
    EXPECT_EQ(handed.size(), 2u);
}

TEST_F(LoadTestViewTest, WorksWithoutCallbacksAndShowsFailureAndMeteredNotice)
{
    auto model = makeModel();
    LoadTestView view(model, nullptr, nullptr, nullptr);
    view.show();
    settle();
    // The intro warns of a metered connection while it is one.
    const auto meteredNoticeShown = [&] {
        // Returns the visibility of the first text with the metered warning, or false if no such
        // text exists.
        for (const PVText* t : view.findChildren<PVText*>())
            if (t->text().startsWith(QStringLiteral("Mért kapcsolaton vagy")))
                return t->isVisible();
        return false;
    };
    EXPECT_FALSE(meteredNoticeShown());
    // Flipping the fake source on and off checks that the warning follows the connection both
    // ways.
    meteredSource->set(true);
    settle();
    EXPECT_TRUE(meteredNoticeShown());
    meteredSource->set(false);
    settle();
    EXPECT_FALSE(meteredNoticeShown());

    ASSERT_TRUE(finishRun(model));
    settle();
    EXPECT_EQ(view.bodyName(), QStringLiteral("result"));
    // A failed run after a successful one replaces the result body with the failure body.
    ASSERT_TRUE(failRun(model));
    EXPECT_EQ(view.bodyName(), QStringLiteral("failure"));
    // Cancelling from the failure state leads back to the intro.
    model->cancel();
    settle();
    EXPECT_EQ(view.bodyName(), QStringLiteral("intro"));
}

// "Bezárás" is offered only where there is something to close: the dialog the view sits in.
TEST_F(LoadTestViewTest, CloseButtonOnlyInsideADialog)
{
    auto model = makeModel();
    QWidget section;
    // The section owns the view through its parent, so no explicit delete is needed.
    auto* inSection = new LoadTestView(model, nullptr, nullptr, nullptr, &section);
    (new QVBoxLayout(&section))->addWidget(inSection);
    section.show();
    settle();
    // Outside a dialog there is nothing to close, so the button stays hidden.
    EXPECT_FALSE(inSection->closeButton()->isVisible());

    QDialog dialog;
    auto* inDialog = new LoadTestView(model, nullptr, nullptr, nullptr, &dialog);
    (new QVBoxLayout(&dialog))->addWidget(inDialog);
    int dismissed = 0;
    QObject::connect(inDialog, &LoadTestView::dismissRequested, [&] { ++dismissed; });
    dialog.show();
    settle();
    ASSERT_TRUE(inDialog->closeButton()->isVisible());
    // One click must emit dismissRequested exactly once.
    inDialog->closeButton()->click();
    EXPECT_EQ(dismissed, 1);
}

// The start and retry buttons show a ring when the keyboard reaches them, in both appearances.
TEST_F(LoadTestViewTest, StartAndRetryShowKeyboardFocus)
{
    const struct {
        const char* body;
        const char* button;
    } rows[] = {{"intro", "Teszt indítása"}, {"failure", "Újrapróbálom"}};
    // The theme is a global singleton, so the appearance is set for each pass and reset to light
    // after the loop.
    for (PVAppearance appearance : {PVAppearance::light, PVAppearance::dark}) {
        PVTheme::instance().setAppearanceOverride(appearance);
        for (const auto& row : rows) {
            const std::string where = std::string(row.body) + " " + rawValue(appearance).toStdString();
            auto model = makeModel();
            LoadTestView view(model, nullptr, nullptr, nullptr);
            view.resize(760, 660);
            view.show();
            settle();
            // The failure body is only reached through a failed run.
            if (QLatin1String(row.body) == QLatin1String("failure")) {
                ASSERT_TRUE(failRun(model));
            }
            ASSERT_EQ(view.bodyName(), QLatin1String(row.body)) << where;
            QPushButton* button = visibleButton(&view, row.button);
            ASSERT_NE(button, nullptr) << where;
            button->clearFocus(); // the screen may have handed it the focus on showing
            settle();
            // The button is captured without focus, then again after focus arrives by Tab, so only
            // the focus indication differs.
            const QImage plain = button->grab().toImage();
            button->setFocus(Qt::TabFocusReason);
            settle();
            ASSERT_TRUE(button->hasFocus()) << where;
            const QImage ringed = button->grab().toImage();
            // Differing pixels are counted over the area both images share.
            int changed = 0;
            for (int y = 0; y < std::min(plain.height(), ringed.height()); ++y)
                for (int x = 0; x < std::min(plain.width(), ringed.width()); ++x)
                    changed += plain.pixel(x, y) != ringed.pixel(x, y);
            // At least width + height pixels must change; for example, a 200 × 40 button needs
            // 240, about one line along two of its edges.
            EXPECT_GE(changed, button->width() + button->height()) << where << ": no visible focus";
        }
    }
    PVTheme::instance().setAppearanceOverride(PVAppearance::light);
}

// The button pressed from the keyboard goes with the body it sat in; the focus moves on to the new
// body's button ("Megszakítás", "Teszt indítása", "Újrapróbálom") and never to the sidebar before it.
TEST_F(LoadTestViewTest, TheFocusFollowsToTheNextBodysButton)
{
    auto model = makeModel();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // The sidebar button is laid out before the view, so focus falling back to the previous widget
    // in the chain would land on it.
    auto* sidebar = new QPushButton(QStringLiteral("Áttekintés"), &window);
    layout->addWidget(sidebar);
    auto* view = new LoadTestView(model, nullptr, nullptr, nullptr, &window);
    layout->addWidget(view);
    window.resize(1000, 700);
    window.show();
    // Keyboard focus needs an active window, so the test waits for activation first.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Holding the run in the download keeps it in the running state, where the cancel button is
    // the one shown.
    runner->holdInDownload = true;
    const struct {
        const char* press;
        // The hook runs before the press; the third step uses it to make the start fail.
        std::function<void()> before;
        LoadTestState::Kind then;
        const char* focused;
    } steps[] = {
        {"Teszt indítása", [] {}, LoadTestState::Kind::running, "Megszakítás"},
        {"Megszakítás", [] {}, LoadTestState::Kind::idle, "Teszt indítása"},
        {"Teszt indítása", [&] { runner->failStart = true; }, LoadTestState::Kind::failed, "Újrapróbálom"},
    };
    for (const auto& step : steps) {
        step.before();
        QPushButton* pressed = visibleButton(view, step.press);
        ASSERT_NE(pressed, nullptr) << step.press;
        // Focus is set by Tab and the press comes from Space, as a keyboard user would press the
        // button.
        pressed->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pressed, Qt::Key_Space);
        ASSERT_TRUE(test::pumpUntil([&] { return model->state().kind == step.then; }, 10s)) << step.press;
        settle();
        QPushButton* next = visibleButton(view, step.focused);
        ASSERT_NE(next, nullptr) << step.focused;
        // After the body changes, application focus must sit on the new body's button and not on
        // the sidebar.
        EXPECT_EQ(QApplication::focusWidget(), next) << step.press;
        EXPECT_FALSE(sidebar->hasFocus()) << step.press;
    }
    // The fake runner is reset so it does not hold or fail runs in later tests.
    runner->holdInDownload = false;
    runner->failStart = false;
}

// --- review screenshots ----------------------------------------------------------------------------
// Ends every run at once with the prepared result or failure.
class PreparedRunner : public LoadTestRunner {
public:
    // Ignores both arguments. It throws the prepared failure if one is set, and otherwise returns
    // the prepared result, which may be empty.
    rt::awaitable<std::optional<LoadTestResult>> run(std::optional<QString>, std::function<void(LoadTestPhase)>) override
    {
        if (failure)
            throw LoadTestError(*failure);
        co_return result;
    }
    // There is nothing to stop, since every run ends at once.
    rt::awaitable<void> cancel() override { co_return; }
    std::optional<LoadTestResult> result;
    std::optional<QString> failure;
};

// The screen with a finished (or failed) run of the prepared runner.
std::shared_ptr<LoadTestViewModel> preparedModel(std::shared_ptr<PreparedRunner> runner)
{
    // The model gets no second dependency and no metered source. It starts at once and waits up to
    // 10 s for the run to stop; EXPECT is used because a gtest ASSERT cannot sit in a function
    // returning a value.
    auto model = std::make_shared<LoadTestViewModel>(runner, nullptr, nullptr);
    model->start();
    EXPECT_TRUE(test::pumpUntil([&] { return !model->isRunning(); }, 10s));
    return model;
}

// Between the cards the result shows the canvas of the current appearance, not a default grey.
TEST_F(LoadTestViewTest, TheResultSitsOnTheCanvasOfTheAppearance)
{
    auto prepared = std::make_shared<PreparedRunner>();
    prepared->result = syntheticResult();
    for (PVAppearance appearance : {PVAppearance::light, PVAppearance::dark}) {
        PVTheme::instance().setAppearanceOverride(appearance);
        auto model = preparedModel(prepared);
        LoadTestView view(model, nullptr, nullptr, nullptr);
        view.resize(760, 660);
        view.show();
        settle();
        ASSERT_EQ(view.bodyName(), QStringLiteral("result"));
        const QImage shot = view.grab().toImage();
        // The gap left of the "Új mérés" button's row is deep below; take the gap under the grade card.
        const QWidget* card = view.resultView()->findChild<PVCardFrame*>();
        ASSERT_NE(card, nullptr);
        // The point 12 px below the card's bottom centre is mapped into the view's coordinates,
        // which puts it in the gap between cards.
        const QPoint gap = card->mapTo(&view, QPoint(card->width() / 2, card->height() + 12));
        // The grabbed image is in device pixels, so the logical point is scaled by its pixel
        // ratio.
        const QColor seen = shot.pixelColor(gap * shot.devicePixelRatio());
        const QColor canvas = PV::color::surface::canvas.color(appearance);
        // A lightness difference up to 6 is tolerated, allowing for small rendering differences
        // from the exact canvas colour.
        EXPECT_LE(std::abs(seen.lightness() - canvas.lightness()), 6)
            << rawValue(appearance).toStdString() << ": " << seen.name().toStdString() << " vs "
            << canvas.name().toStdString();
        // The scroll area's window colour must equal the canvas exactly.
        const QColor bar = view.findChild<QScrollArea*>()->palette().color(QPalette::Window);
        EXPECT_EQ(bar, canvas) << "the scroll bar follows the appearance";
    }
    PVTheme::instance().setAppearanceOverride(PVAppearance::light);
}

TEST_F(LoadTestViewTest, ScreenshotsOfEveryBody)
{
    // PV_SCREENS_DIR is a build-provided path; mkpath creates it if absent.
    const QString out = QStringLiteral(PV_SCREENS_DIR);
    QDir().mkpath(out);
    pvInstallIconTheme();
    // Motion is reduced and the accent fixed, so the shots do not depend on animation timing or
    // the system's accent colour.
    PVTheme::instance().setReduceMotionOverride(true);
    PVTheme::instance().setAccentOverride(QColor(0x35, 0x84, 0xE4));
    for (PVAppearance appearance : {PVAppearance::light, PVAppearance::dark}) {
        PVTheme::instance().setAppearanceOverride(appearance);
        settle();
        const QString tag = rawValue(appearance);
        // Resizes, shows and settles twice before grabbing, then saves as
        // loadtest-<name>-<appearance>.png and checks that the save succeeded.
        const auto shoot = [&](QWidget& w, const QString& name, QSize size = {760, 660}) {
            w.resize(size);
            w.show();
            settle();
            settle();
            EXPECT_TRUE(w.grab().save(out + QStringLiteral("/loadtest-%1-%2.png").arg(name, tag)));
        };
        // The intro, progress and failure bodies: the screens' own review, with their texts checked.
        for (double scale : {1.0, 1.5}) {
            // A run against an endpoint that refused every connection, and a result whose upload was
            // not measured under load, both on the screen as the user sees them, at both text sizes.
            PVTheme::instance().setTextScale(scale);
            // Shots at text scale 1.5 get a "-x1.5" suffix so both sizes sit side by side.
            const QString at = scale > 1 ? QStringLiteral("-x1.5") : QString();
            auto prepared = std::make_shared<PreparedRunner>();
            // The phase has 40 failed requests and a refused-connection cause.
            // unloadedPhaseMessage turns it into the text the prepared runner throws.
            LoadPhaseResult refused{0, 12.0, LoadStopReason::durationReached, {}, 12.0};
            refused.requestsFailed = 40;
            refused.failure = FailureCause::connectionRefused;
            prepared->failure = unloadedPhaseMessage(refused);
            {
                LoadTestView view(preparedModel(prepared), nullptr, nullptr, nullptr);
                shoot(view, QStringLiteral("failure-refused") + at);
            }
            // The failure is cleared so the following runs return results.
            prepared->failure.reset();
            // The larger text pushes the tiles lower, so the tile shot scrolls to 330 at scale 1.5
            // rather than 100.
            const int tiles = scale > 1 ? 330 : 100;
            const struct {
                LoadTestResult result;
                const char* name;
                // A scroll of −1 leaves the view where it is; otherwise the vertical bar is set
                // before the shot.
                std::vector<std::pair<int, const char*>> shots; // scrolled to (-1: not scrolled), name suffix
            } results[] = {
                {uploadUngradedResult(), "result-upload-ungraded", {{-1, ""}, {tiles, "-tiles"}}},
                {downloadUngradedResult(), "result-download-ungraded", {{tiles, ""}}},
                {uploadCutResult(), "result-upload-cut", {{-1, ""}, {300, "-tiles"}}},
                {heldAndPausedResult(), "result-upload-paused", {{-1, ""}, {300, "-tiles"}}},
                {allLoadedEchoesLostResult(), "result-all-lost-chart", {{420, ""}}},
            };
            for (const auto& r : results) {
                prepared->result = r.result;
                LoadTestView view(preparedModel(prepared), nullptr, nullptr, nullptr);
                for (const auto& [scroll, suffix] : r.shots) {
                    if (scroll >= 0)
                        view.findChild<QScrollArea*>()->verticalScrollBar()->setValue(scroll);
                    shoot(view, QLatin1String(r.name) + QLatin1String(suffix) + at);
                }
                // Only the upload-ungraded result also gets the expanded-table shot and the label
                // check.
                if (QLatin1String(r.name) != QLatin1String("result-upload-ungraded"))
                    continue; // the table, expanded, of one of them
                view.resultView()->setTableExpanded(true);
                // 10000 lies beyond the bar's range and is clamped to its maximum, which shows the
                // table's bottom.
                view.findChild<QScrollArea*>()->verticalScrollBar()->setValue(10000);
                shoot(view, QStringLiteral("result-upload-ungraded-table") + at);
                // The row labels are whole at either text size.
                int labels = 0;
                // Only the two row labels are checked: each must be at least as wide as its
                // natural text width rounded down, so no label is cut at either scale.
                for (const PVText* cell : view.findChildren<PVText*>()) {
                    if (cell->text() != QStringLiteral("Letöltés alatt") && cell->text() != QStringLiteral("Feltöltés alatt"))
                        continue;
                    ++labels;
                    EXPECT_GE(cell->width(), std::floor(cell->naturalWidth())) << cell->text().toStdString() << at.toStdString();
                }
                // Exactly one download and one upload row label must be found.
                EXPECT_EQ(labels, 2);
            }
            // The scale goes back to 1.0 for the next appearance and for later tests.
            PVTheme::instance().setTextScale(1.0);
        }
        {
            // The synthetic result, shown through the widget the screen uses.
            const LoadTestResult r = syntheticResult();
            // The synthetic result is shown on its own in a canvas-coloured frame with 24-px
            // margins and the table expanded.
            LoadTestResultView result(r, nullptr);
            result.setTableExpanded(true);
            result.setStyleSheet({});
            QWidget frame;
            frame.setAutoFillBackground(true);
            QPalette pal = frame.palette();
            // The canvas colour is resolved for the current appearance, because the override was
            // set just above.
            pal.setColor(QPalette::Window, PVColor(PV::color::surface::canvas).resolve());
            frame.setPalette(pal);
            auto* layout = new QVBoxLayout(&frame);
            layout->setContentsMargins(24, 24, 24, 24);
            result.setParent(&frame);
            layout->addWidget(&result);
            // The frame is taller than the screen shots, to fit the whole result with its expanded
            // table.
            shoot(frame, QStringLiteral("result"), {760, 1180});
            // result is declared before frame and is therefore destroyed after it. Unparenting
            // here keeps the frame from deleting a stack object it does not own.
            result.setParent(nullptr);
        }
    }
    // The appearance and motion overrides are reset so later tests start from light with motion
    // on.
    PVTheme::instance().setAppearanceOverride(PVAppearance::light);
    PVTheme::instance().setReduceMotionOverride(false);
}

} // namespace
} // namespace pv
