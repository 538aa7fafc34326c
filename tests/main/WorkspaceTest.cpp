// The window, the overview and the panel as widgets: remembered section, welcome flow, detail
// screens, coalesced repaints, section presence and the panel's controls and shortcuts.

#include "core/app/ReportServices.h"
#include "ui/main/MenuBarView.h"
#include "ui/main/ModelActions.h"
#include "ui/main/OverviewFeed.h"
#include "ui/main/RootView.h"
#include "ui/main/WorkspaceView.h"
#include "ui/screens/HistoryScreen.h"

#include "tests/main/ModelFixture.h"
#include "tests/main/States.h"
#include "tests/main/TabWalk.h"
#include "tests/main/WidgetHelpers.h"
#include "ui/design/Theme.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pv;
using namespace pv::test;

namespace {

// A welcome screen with one button that finishes the flow.
WorkspaceView::WelcomeFactory fakeWelcome(int* made)
{
    // Each call of the factory adds one to *made, so a test can count how many welcome screens the
    // view built; the pointer is kept, so the counter has to outlive the view, which the fixture's
    // welcomesMade does.
    return [made](AppViewModel&, std::function<void()> onFinish) -> QWidget* {
        ++*made;
        auto* button = new QPushButton(QStringLiteral("Kész"));
        button->setObjectName(QStringLiteral("finish"));
        // The button is also the connection's context object, so the connection ends when the
        // button is destroyed; a click runs whatever finish callback the view handed to the
        // factory.
        QObject::connect(button, &QPushButton::clicked, button, [onFinish] { onFinish(); });
        return button;
    };
}

// Each test gets its own temporary folder, with a model and settings made from it, so a stored
// section or welcome flag never carries over from one test to the next.
class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder comes first because both the model and the settings are made inside it.
        dir = makeTempDir();
        model = makeModel(dir);
        settings = makeSettings(dir);
    }
    // The view is returned unshown: the welcome and the restored section only come with the first
    // show. The fake welcome is installed before that show, so the real one is never built.
    std::unique_ptr<WorkspaceView> makeView()
    {
        auto view = std::make_unique<WorkspaceView>(*model, settings);
        view->setWelcomeFactory(fakeWelcome(&welcomesMade));
        // A fixed size keeps every test's layout the same; tests that need another size resize
        // afterwards.
        view->resize(1080, 700);
        return view;
    }
    // A view shown (and active, when asked) to a user who has been welcomed.
    std::unique_ptr<WorkspaceView> welcomedView(bool active = false)
    {
        // The flag is written before the view exists, so its first show finds the user already
        // welcomed and opens no welcome screen.
        settings->setValue(QLatin1String(WorkspaceView::didWelcomeKey), true);
        auto view = makeView();
        view->show();
        if (active) {
            view->activateWindow();
            // EXPECT rather than ASSERT: a gtest ASSERT can only be used in a function returning
            // void, and this one returns the view.
            EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        }
        settle();
        return view;
    }
    // The feed of the model, at the fixed evening.
    OverviewFeed& feed()
    {
        // One feed belongs to the model, so every view built from the same model reads this feed.
        // The clock is pinned on each call, so time-based texts come out the same on every run.
        OverviewFeed& f = OverviewFeed::of(*model);
        f.setClock([] { return kFixedNow; });
        return f;
    }
    // An absent key gives an invalid QVariant, and its string is empty.
    QString stored() const { return settings->value(QLatin1String(WorkspaceView::lastSectionKey)).toString(); }

    QString dir;
    std::unique_ptr<AppViewModel> model;
    std::shared_ptr<QSettings> settings;
    int welcomesMade = 0;
};

} // namespace

// Only the fake button, never a section change, writes to settings here, so lastSectionKey stays
// absent until the user picks a section.
TEST_F(WorkspaceTest, FirstLaunchOpensWelcomeAndFinishingStoresIt)
{
    {
        // The inner block destroys the first view before the second one is made, so the second
        // show reads only what was stored.
        auto view = makeView();
        view->show();
        settle();
        EXPECT_EQ(view->section(), WorkspaceSection::overview);
        ASSERT_TRUE(view->showsWelcome());
        EXPECT_FALSE(settings->contains(QLatin1String(WorkspaceView::lastSectionKey)));
        view->welcomeDialog()->findChild<QPushButton*>(QStringLiteral("finish"))->click();
        settle();
        EXPECT_TRUE(settings->value(QLatin1String(WorkspaceView::didWelcomeKey)).toBool());
        EXPECT_FALSE(view->showsWelcome());
    }
    // welcomesMade still being 1 after this show proves the factory was not called again once
    // didWelcomeKey was set.
    auto again = makeView();
    again->show();
    settle();
    EXPECT_FALSE(again->showsWelcome());
    EXPECT_EQ(welcomesMade, 1);
}

TEST_F(WorkspaceTest, WelcomeClosedWithoutFinishingReturnsOnTheNextShow)
{
    auto view = makeView();
    view->show();
    settle();
    ASSERT_TRUE(view->showsWelcome());
    // Rejecting closes the dialog without running the finish callback, so the flag is never
    // written; the read supplies false as its default because the key is absent.
    view->welcomeDialog()->reject();
    settle();
    EXPECT_FALSE(view->showsWelcome());
    EXPECT_FALSE(settings->value(QLatin1String(WorkspaceView::didWelcomeKey), false).toBool());
    // Hiding and showing again counts as a new show, and with the flag still unset the welcome
    // returns.
    view->hide();
    view->show();
    settle();
    EXPECT_TRUE(view->showsWelcome());
}

TEST_F(WorkspaceTest, ReopenNotificationOpensOnceAndKeepsDidWelcome)
{
    auto view = welcomedView();
    EXPECT_FALSE(view->showsWelcome());
    // The notification opens the welcome even for a user already welcomed, and it leaves
    // didWelcomeKey true.
    NotificationCenter::instance().post(WorkspaceView::reopenWelcomeNotification());
    settle();
    ASSERT_TRUE(view->showsWelcome());
    QDialog* first = view->welcomeDialog();
    // A second post while the dialog is open must reuse it: the same dialog pointer and a factory
    // count of 1 show that no second screen was built.
    NotificationCenter::instance().post(QStringLiteral("polvarine.reopenWelcome"));
    settle();
    EXPECT_EQ(view->welcomeDialog(), first);
    EXPECT_EQ(welcomesMade, 1);
    EXPECT_TRUE(settings->value(QLatin1String(WorkspaceView::didWelcomeKey)).toBool());
    // A notification with an unrelated name builds no welcome.
    NotificationCenter::instance().post(QStringLiteral("polvarine.somethingElse"));
    settle();
    EXPECT_EQ(welcomesMade, 1);
}

TEST_F(WorkspaceTest, RestoresAStoredSectionWithoutRewritingIt)
{
    // Both keys are written before the view is made, so the restore is tested from the very first
    // show.
    settings->setValue(QLatin1String(WorkspaceView::lastSectionKey), QStringLiteral("history"));
    settings->setValue(QLatin1String(WorkspaceView::didWelcomeKey), true);
    auto view = makeView();
    EXPECT_EQ(view->section(), WorkspaceSection::overview); // nothing happens before the first show
    view->show();
    settle();
    EXPECT_EQ(view->section(), WorkspaceSection::history);
    // Row 1 of the sidebar is history; the list's current row follows the restored section.
    EXPECT_EQ(view->sidebarList()->currentRow(), 1);
    // Restoring reads the key but does not write it back.
    EXPECT_EQ(stored(), QStringLiteral("history"));
    EXPECT_NE(qobject_cast<HistoryScreen*>(view->detailScreen()), nullptr);
    // The toolbar is hidden for history and only shown with the overview, as the next test shows.
    EXPECT_FALSE(view->toolBar()->isVisibleTo(view.get()));
}

TEST_F(WorkspaceTest, UnknownStoredSectionShowsOverviewAndStaysUntilTheUserChooses)
{
    // Stored values are matched exactly: "History" differs from "history" in case only and is
    // treated as unknown, just like "foo". Each pass makes a new view, and the previous one is
    // destroyed at the end of the pass.
    for (const QString& raw : {QStringLiteral("History"), QStringLiteral("foo")}) {
        settings->setValue(QLatin1String(WorkspaceView::lastSectionKey), raw);
        auto view = welcomedView();
        EXPECT_EQ(view->section(), WorkspaceSection::overview);
        EXPECT_NE(qobject_cast<PolvarineRootView*>(view->detailScreen()), nullptr);
        // The unknown raw value is left in settings as it was until the user chooses a section.
        EXPECT_EQ(stored(), raw);
        // Row 4 is settings; choosing it replaces the unknown value with "settings".
        view->sidebarList()->setCurrentRow(4);
        settle();
        EXPECT_EQ(stored(), QStringLiteral("settings"));
    }
}

TEST_F(WorkspaceTest, SwitchingRecreatesTheScreenAndMovesTheToolbar)
{
    auto view = welcomedView();
    // The QPointer turns null when its widget is deleted, so at 345 it proves that switching
    // sections destroys the old overview rather than hiding it.
    QPointer<QWidget> firstOverview = view->detailScreen();
    const auto buttonsBefore = view->toolBar()->findChildren<QToolButton*>().size();
    EXPECT_TRUE(view->toolBar()->isVisibleTo(view.get()));
    EXPECT_EQ(view->toolBar()->actions().size(), 2);
    // Row 3 is the dossier, whose screen adds no actions to the toolbar.
    view->sidebarList()->setCurrentRow(3);
    settle();
    EXPECT_EQ(stored(), QStringLiteral("dossier"));
    EXPECT_TRUE(firstOverview.isNull());
    EXPECT_TRUE(view->toolBar()->actions().isEmpty());
    view->sidebarList()->setCurrentRow(0);
    settle();
    EXPECT_NE(view->detailScreen(), nullptr);
    EXPECT_NE(qobject_cast<PolvarineRootView*>(view->detailScreen()), nullptr);
    EXPECT_EQ(view->toolBar()->actions().size(), 2);
    // As many tool buttons as before the round trip: the buttons made for the first overview's
    // actions were removed along with it.
    EXPECT_EQ(view->toolBar()->findChildren<QToolButton*>().size(), buttonsBefore); // nothing left behind
}

TEST_F(WorkspaceTest, SidebarWidthIsBounded)
{
    auto view = welcomedView();
    QWidget* sidebar = view->splitter()->widget(0);
    // Without any dragging, the sidebar starts at its ideal width.
    EXPECT_EQ(sidebar->width(), WorkspaceView::kSidebarIdeal);
    // Asking the splitter for a 1000 px sidebar must be clamped to the maximum; a 50 px sidebar at
    // 363 must be clamped to the minimum.
    view->splitter()->setSizes({1000, 80});
    settle();
    EXPECT_LE(sidebar->width(), WorkspaceView::kSidebarMaximum);
    view->splitter()->setSizes({50, 1030});
    settle();
    EXPECT_GE(sidebar->width(), WorkspaceView::kSidebarMinimum);
}

// Tab into the section list rings its current row; a click's focus draws no ring.
TEST_F(WorkspaceTest, SidebarShowsKeyboardFocusOnly)
{
    // The window is made active so that focus changes take effect and draw.
    auto view = welcomedView(true);
    QListWidget* list = view->sidebarList();
    // Counts the differing pixels over the area the two images share, so a one-pixel difference in
    // size cannot make the comparison fail.
    const auto differing = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < std::min(a.height(), b.height()); ++y)
            for (int x = 0; x < std::min(a.width(), b.width()); ++x)
                n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    };
    // Focus is moved to the recording button first, so the reference image is of the list without
    // focus.
    view->recordingButton()->setFocus(Qt::OtherFocusReason);
    settle();
    const QImage plain = list->viewport()->grab().toImage();
    list->setFocus(Qt::TabFocusReason);
    settle();
    // The change must cover at least as many pixels as the list is wide, which a stray pixel or
    // two could not reach.
    EXPECT_GE(differing(plain, list->viewport()->grab().toImage()), list->width()) << "no ring for keyboard focus";
    // Focus leaves the list before it comes back, so that the list gets a new focus-in, this time
    // for a mouse reason.
    view->recordingButton()->setFocus(Qt::OtherFocusReason);
    list->setFocus(Qt::MouseFocusReason);
    settle();
    // Zero differing pixels: focus gained by a click repaints the list exactly as it was without
    // focus.
    EXPECT_EQ(differing(plain, list->viewport()->grab().toImage()), 0) << "a ring after a click";
}

// Tab goes from control to control: the scrolling page of the overview and the settings is no stop
// of its own, and the controls on the page are still reached (the dossier's page: its own test).
TEST_F(WorkspaceTest, TabSkipsTheScrollingPagesAndReachesTheirControls)
{
    // The user is marked as welcomed before the view is made, so no welcome dialog takes the focus
    // away from the walk.
    settings->setValue(QLatin1String(WorkspaceView::didWelcomeKey), true);
    auto view = makeView();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    for (WorkspaceSection section : {WorkspaceSection::overview, WorkspaceSection::history, WorkspaceSection::settings}) {
        // Each section gets a freshly built page, fetched again after the switch, since the one
        // before is destroyed.
        view->selectSection(section);
        settle();
        QWidget* page = view->detailScreen();
        ASSERT_NE(page, nullptr);
        // The walk always starts from the sidebar list, the first stop in reading order.
        view->sidebarList()->setFocus(Qt::TabFocusReason);
        int insidePage = 0;
        for (int i = 0; i < 40; ++i) { // bounded: the whole window has fewer stops
            // The key goes to whatever widget has the focus now, as a real Tab press would.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            EXPECT_NE(focused, page) << rawValue(section).toStdString() << ": the page itself took the focus";
            // Counts the presses that landed on a control inside the page; the page widget itself
            // is checked at 412 and never counts.
            insidePage += page->isAncestorOf(focused) ? 1 : 0;
        }
        EXPECT_GT(insidePage, 0) << rawValue(section).toStdString() << ": no control of the page was reached";
    }
}

// Tab reaches every control of the overview a mouse can use, in reading order: the section list,
// the status row, the toolbar, the banners' buttons, the load test and the raw data, each scrolled
// into view and ringed, in light and dark; nothing else takes the focus.
TEST_F(WorkspaceTest, TabWalksTheOverviewInReadingOrderWithEveryStopInViewAndRinged)
{
    settings->setValue(QLatin1String(WorkspaceView::didWelcomeKey), true);
    ReportServiceMakers makers;
    // With an export service maker registered, the exports are offered, so the buttons of the
    // export banner are enabled and belong in the walk.
    makers.makeExportService = [](std::shared_ptr<SQLiteStore> store) -> std::shared_ptr<ExportService> {
        return makeExportService(std::move(store));
    };
    registerReportServiceMakers(std::move(makers));
    // The load-test maker only has to exist so that the load-test control is offered; the widget
    // it makes is empty, because nothing here opens it.
    screens::registerLoadTestScreenMaker([](screens::LoadTestCallbacks) { return new QWidget; });
    OverviewFeed& feed = this->feed();
    const auto plain = healthyState(snapshotOf(*model), kFixedNow);
    // The banners state adds a confirmation message, an export result and an available update to
    // the healthy state, each of which puts buttons into the reading order.
    auto withBanners = plain;
    withBanners.statusMessage = QStringLiteral("Elkészült az export.");
    withBanners.statusIsConfirmation = true;
    withBanners.hasExportResult = true;
    withBanners.availableUpdate =
        AvailableUpdate{QStringLiteral("1.1"), QStringLiteral("Javítások."), QUrl("http://127.0.0.1:9/")};
    const QColor accent(0x35, 0x84, 0xE4);
    PVTheme::instance().setAccentOverride(accent);
    // Four runs, two states in light and dark; each run gets a new view, so no focus or scroll
    // position carries over.
    for (const auto& [name, state] : {std::pair{"plain", plain}, std::pair{"banners", withBanners}})
        for (PVAppearance appearance : {PVAppearance::light, PVAppearance::dark}) {
            feed.setStateOverride(state);
            PVTheme::instance().setAppearanceOverride(appearance);
            auto view = makeView();
            // Lower than the fixture's 700 px, so that some stops start outside the visible area
            // and have to be scrolled into view.
            view->resize(1080, 600);
            view->show();
            view->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
            settle();
            // The label names the state and the appearance, so a failure says which of the four
            // runs broke.
            expectTabWalk(view.get(), accent, std::string("overview-") + name + "-" + rawValue(appearance).toStdString());
        }
    // The theme, the makers and the feed override are all shared across tests, so each is put
    // back; an ASSERT failing inside the loop returns before this point.
    PVTheme::instance().setAppearanceOverride(PVAppearance::light);
    PVTheme::instance().setAccentOverride(std::nullopt);
    screens::registerLoadTestScreenMaker({});
    registerReportServiceMakers({});
    feed.setStateOverride(std::nullopt);
}

// At 150 % the rows' symbols grow with their titles (measured on a row that is neither selected nor hovered).
TEST_F(WorkspaceTest, SidebarSymbolsFollowTheTextSize)
{
    std::vector<int> heights;
    for (double scale : {1.0, 1.5}) {
        // The scale is set before the view is built, so the sidebar is laid out at that scale from
        // the start.
        PVTheme::instance().setTextScale(scale);
        auto view = welcomedView();
        QListWidget* list = view->sidebarList();
        // Row 1 is used because row 0, the overview, is current and so drawn selected.
        const QRect row = list->visualItemRect(list->item(1));
        const QImage image = list->viewport()->grab().toImage();
        // The background is sampled just inside the row's right top corner, where the row has
        // neither title nor symbol.
        const QRgb background = image.pixel(row.right() - 2, row.top() + 2);
        // Starting with top at the row's bottom and bottom at its top means the first differing
        // pixel sets both. Example: a row from 10 to 40 with differing pixels from y 15 to 30
        // gives top 15, bottom 30 and a height of 16.
        int top = row.bottom(), bottom = row.top();
        // Only the leftmost 40 px are scanned, as the area of the symbol, so the title's height is
        // not measured as well.
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x < row.left() + 40; ++x)
                if (image.pixel(x, y) != background) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        heights.push_back(bottom - top + 1);
    }
    // The scale is restored before the ASSERT, so a failing check cannot leave the next tests at
    // 150 %.
    PVTheme::instance().setTextScale(1.0);
    ASSERT_EQ(heights.size(), 2u);
    // At least 1.3 times the height rather than 1.5 allows for rounding: 16 px at 100 % must
    // become at least 20.8, so 21 px.
    EXPECT_GE(heights[1], heights[0] * 1.3) << heights[0] << " px at 100 %, " << heights[1] << " px at 150 %";
}

TEST_F(WorkspaceTest, StatusRowFollowsMonitoringAndOffersTheModelsOperations)
{
    auto view = welcomedView();
    OverviewFeed& feed = OverviewFeed::of(*model);
    EXPECT_FALSE(view->showsRecordingLive());
    // The fresh model is paused, so the button offers to resume.
    EXPECT_EQ(view->recordingButton()->text(), QStringLiteral("Folytatás"));
    auto running = snapshotOf(*model);
    running.isMonitoring = true;
    // The override changes only what the feed shows; the model itself keeps not monitoring.
    feed.setStateOverride(running);
    settle();
    EXPECT_TRUE(view->showsRecordingLive());
    EXPECT_EQ(view->recordingButton()->text(), QStringLiteral("Szüneteltetés"));
    EXPECT_TRUE(view->recordingButton()->isEnabled());
    auto* root = qobject_cast<PolvarineRootView*>(view->detailScreen());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->monitoringAction()->text(), QStringLiteral("Mérés szüneteltetése"));
    EXPECT_TRUE(root->monitoringAction()->isEnabled());
    // The reports are not part of this build: exports are shown, but not offered.
    EXPECT_FALSE(root->exportButton()->isEnabled());
    // The override is cleared, so the action's result below comes from the model alone.
    feed.setStateOverride(std::nullopt);

    // The toolbar action reads the model's flag at the click: it resumes, then pauses.
    EXPECT_FALSE(model->isMonitoring());
    // Each trigger flips the model's real state, so two triggers bring it back to paused.
    root->monitoringAction()->trigger();
    EXPECT_TRUE(model->isMonitoring());
    root->monitoringAction()->trigger();
    EXPECT_FALSE(model->isMonitoring());
    // The predicate is never true, so this just runs the event loop for 50 ms.
    pumpUntil([] { return false; }, std::chrono::milliseconds(50)); // the stopped tasks wind down

    // Put away in the tray, the row is left as it was; shown again, it reads what is now.
    auto paused = running;
    paused.isMonitoring = false;
    feed.setStateOverride(paused);
    // The view is shown once with the paused state, so that is the state its row holds.
    view->show();
    settle();
    view->hide();
    // While the view is hidden the feed changes to running; 523 checks that the hidden view has
    // not taken that change.
    feed.setStateOverride(running);
    settle();
    EXPECT_FALSE(view->showsRecordingLive());
    view->show();
    settle();
    // Showing the view again makes it read the feed's current state.
    EXPECT_TRUE(view->showsRecordingLive());
    EXPECT_EQ(view->recordingButton()->text(), QStringLiteral("Szüneteltetés"));
    feed.setStateOverride(std::nullopt);
    model->stopMonitoring();
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
}

TEST_F(WorkspaceTest, AdviceCardShowsItsStepsAsSoonAsTheDashboardRenders)
{
    // The dashboard renders again on every published change, with the same advice or a new one;
    // by the time the layout runs (before anything paints) every step of the card is there.
    OverviewFeed& feed = this->feed();
    // The root view is used alone, at a larger size than the workspace, with the feed pinned to
    // the fixed evening.
    PolvarineRootView root(*model);
    root.resize(1440, 900);
    root.show();
    settle();
    const auto states = screenStates();
    for (int index : {1, 1, 2, 0, 2}) { // router critical twice, provider outage, healthy, outage again
        feed.setStateOverride(states[index].make(snapshotOf(*model), kFixedNow));
        // refresh is called directly, then only the pending layout requests are sent: the check
        // sees the cards after layout but before any paint.
        root.refresh();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The advice section is hidden only for index 0, the healthy state.
        EXPECT_EQ(root.adviceSection()->isHidden(), index == 0);
        expectAdviceCardsFilled(&root, states[index].name.toStdString());
        // The remaining events are run before the next state, so each pass starts from a settled
        // view.
        settle();
    }
}

TEST_F(WorkspaceTest, ABurstOfModelChangesRepaintsOnce)
{
    PolvarineRootView root(*model);
    settle();
    OverviewFeed& feed = OverviewFeed::of(*model);
    // Both counters are taken as differences, since building the root view may already have
    // refreshed.
    const int feedBefore = feed.changeCount();
    const int rootBefore = root.refreshCount();
    // Four change signals in one turn of the event loop; the feed gathers them into a single
    // change.
    Q_EMIT model->recentBatchesChanged();
    Q_EMIT model->attributionChanged();
    Q_EMIT model->verdictChanged();
    Q_EMIT model->lastProbeBatchTimestampChanged();
    EXPECT_EQ(root.refreshCount(), rootBefore); // nothing before the event loop turns
    settle();
    // One feed change and one refresh for the four signals.
    EXPECT_EQ(feed.changeCount(), feedBefore + 1);
    EXPECT_EQ(root.refreshCount(), rootBefore + 1);
    // A signal in a later turn is a change of its own, so it refreshes a second time.
    Q_EMIT model->availableUpdateChanged();
    settle();
    EXPECT_EQ(root.refreshCount(), rootBefore + 2);

    // The views that follow one change read one snapshot; a model change meanwhile is read anew.
    std::vector<std::shared_ptr<const OverviewSnapshot>> read;
    // The connection's context object: it is destroyed at the end of the test, which drops the
    // lambda and its references to the test's locals.
    QObject once;
    QObject::connect(&feed, &OverviewFeed::changed, &once, [&] {
        // Only the first change is recorded; the signal emitted inside would otherwise lead to
        // another recording on the next change.
        if (read.empty()) {
            // Two reads during one change return the same shared pointer; the model signal between
            // the second and third read makes the third a new snapshot.
            read = {feed.snapshot(), feed.snapshot()};
            Q_EMIT model->markerNoteChanged();
            read.push_back(feed.snapshot());
        }
    });
    Q_EMIT model->verdictChanged();
    settle();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], read[1]);
    EXPECT_NE(read[1], read[2]);
    EXPECT_NE(feed.snapshot(), feed.snapshot()); // outside a change, each read is its own

    // A window put away in the tray is not laid out at each change; shown again, it catches up once.
    QWidget window;
    // Parented to the window, so it is deleted along with it.
    auto* inWindow = new PolvarineRootView(*model, &window);
    window.show();
    settle();
    window.hide();
    // Counted after the hide, so any refresh caused by the show itself is left out.
    const int hidden = inWindow->refreshCount();
    Q_EMIT model->availableUpdateChanged();
    settle();
    EXPECT_EQ(inWindow->refreshCount(), hidden);
    window.show();
    settle();
    // Exactly one refresh on showing again, however many changes were missed.
    EXPECT_EQ(inWindow->refreshCount(), hidden + 1);
}

TEST_F(WorkspaceTest, OverviewShowsOnlyThePresentSections)
{
    OverviewFeed& feed = OverviewFeed::of(*model);
    // A healthy state with an advice step added, so that the advice section's hiding is decided by
    // the absence of a located fault.
    auto s = healthyState(snapshotOf(*model), kFixedNow);
    s.advice.steps = {{QStringLiteral("a"), QStringLiteral("Lépés")}}; // hidden: no located fault
    feed.setStateOverride(s);
    PolvarineRootView root(*model);
    root.resize(1080, 800);
    root.show();
    settle();
    EXPECT_EQ(root.shownSections(), visibleSections(s));
    // Nine sections for the healthy state, the hero first.
    EXPECT_EQ(root.shownSections().size(), 9u);
    EXPECT_EQ(root.shownSections().front(), DashboardSection::hero);

    // A storage banner, an update banner and a located fault are added, which brings the count
    // from 9 to 12.
    s.storageBannerMessage = QStringLiteral("Az adatbázis sérült volt, újat kezdtünk.");
    s.availableUpdate = AvailableUpdate{QStringLiteral("2.1.0"), QString(), QUrl("https://example.invalid/")};
    s.attribution.location = FaultLocation::router;
    s.attribution.evidence = {QStringLiteral("Ugyanaz."), QStringLiteral("Ugyanaz.")};
    s.attribution.caveats = {QStringLiteral("Egy megjegyzés.")};
    feed.setStateOverride(s);
    settle();
    EXPECT_EQ(root.shownSections(), visibleSections(s));
    EXPECT_EQ(root.shownSections().size(), 12u);
    // QRect's bottom is inclusive, so bottom + 1 is the first row below the storage banner.
    // Example: a bottom of 99 and a spacing of 12 put the update banner's top at 112.
    EXPECT_EQ(root.storageBanner()->geometry().bottom() + 1 + PolvarineRootView::kColumnSpacing,
              root.updateBanner()->geometry().top());
    EXPECT_LT(root.updateBanner()->geometry().bottom(), root.hero()->geometry().top());
    EXPECT_EQ(root.updateBanner()->titleText(), QStringLiteral("Elérhető a 2.1.0 verzió"));
    // The two equal evidence lines are both kept; none is dropped as a duplicate.
    EXPECT_EQ(root.faultLocation()->evidenceTexts(), (QStringList{QStringLiteral("Ugyanaz."), QStringLiteral("Ugyanaz.")}));
    EXPECT_EQ(root.faultLocation()->caveatTexts(), QStringList{QStringLiteral("Egy megjegyzés.")});
    // With steps to show, the pointless note does not appear.
    EXPECT_FALSE(root.adviceSection()->showsPointlessNote());

    // No steps and a pointless text: the whole advice section is hidden, not just its list of
    // steps.
    s.advice.steps.clear();
    s.advice.pointless = QStringLiteral("Felesleges.");
    feed.setStateOverride(s);
    settle();
    EXPECT_TRUE(root.adviceSection()->isHidden());
}

TEST_F(WorkspaceTest, PanelReflectsStateAndWrapsALongHeadline)
{
    OverviewFeed& feed = this->feed();
    PolvarineMenuBarView panel(*model);
    panel.show();
    settle();
    // The fresh model is paused.
    EXPECT_EQ(panel.statusGlyph()->level(), PVStatus::neutral);
    EXPECT_EQ(panel.titleText(), QStringLiteral("A mérés áll"));
    EXPECT_EQ(panel.freshnessText(), QStringLiteral("A rögzítés szünetel"));
    EXPECT_EQ(panel.header()->accessibleName(), QStringLiteral("A mérés áll. A rögzítés szünetel"));
    EXPECT_EQ(panel.monitoringButton()->text(), QStringLiteral("Mérés folytatása"));
    EXPECT_FALSE(panel.revealAction()->isEnabled());
    QStringList items;
    // Separators are recorded as "-", so the comparison also checks where the separator sits.
    for (QAction* a : panel.exportMenu()->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("Mai nap exportálása"), QStringLiteral("Előző nap exportálása"),
                                  QStringLiteral("Utolsó 24 óra exportálása"), QStringLiteral("-"),
                                  QStringLiteral("Legutóbbi export megmutatása")}));
    // Without the reports in this build the exports are listed but not offered (never a silent
    // no-op); showing the latest export waits for one to exist.
    for (QAction* a : panel.exportMenu()->actions()) {
        // The reveal action is left out here because its enabling depends on an export existing,
        // which 654 already checked.
        if (!a->isSeparator() && a != panel.revealAction()) {
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        }
    }
    EXPECT_FALSE(panel.exportButton()->isEnabled());

    // State 1 is the router critical case; its headline is then made longer.
    auto s = screenStates()[1].make(snapshotOf(*model), kFixedNow); // router critical
    // The height before the long headline, to compare against at 678.
    const int shortHeight = panel.sizeHint().height();
    // Four copies of the headline do not fit the panel's fixed width, so the title must wrap,
    // which only the height can absorb.
    s.attribution.headline = s.attribution.headline.repeated(4);
    feed.setStateOverride(s);
    settle();
    // The overview's one level for a degraded line (the router's fault), not a level of the panel's own.
    EXPECT_EQ(panel.statusGlyph()->level(), PVStatus::serious);
    // The width stays kWidth, so the longer headline is taken up by height alone.
    EXPECT_EQ(panel.width(), PolvarineMenuBarView::kWidth);
    EXPECT_GT(panel.sizeHint().height(), shortHeight);
    EXPECT_EQ(panel.adviceStepText(), s.advice.steps.front().text);
    EXPECT_EQ(panel.metricValue(2), QStringLiteral("38.1"));
    EXPECT_EQ(panel.metricAccessibleName(2), QStringLiteral("Veszteség: 38.1 %"));

    // With too little evidence there is no located fault, so the advice group disappears and the
    // glyph goes back to neutral.
    s.attribution.location = FaultLocation::insufficientEvidence;
    feed.setStateOverride(s);
    settle();
    EXPECT_FALSE(panel.showsAdviceGroup());
    EXPECT_EQ(panel.statusGlyph()->level(), PVStatus::neutral);
}

TEST_F(WorkspaceTest, TheStatusLineShowsInTheOverviewAndThePanelAndAFailingStoreIsNoGreenRecording)
{
    OverviewFeed& feed = this->feed();
    auto view = welcomedView();
    PolvarineMenuBarView panel(*model);
    panel.show();
    settle();
    auto* root = qobject_cast<PolvarineRootView*>(view->detailScreen());
    ASSERT_NE(root, nullptr);
    // Without a status message neither the overview's banner nor the panel's line shows anything.
    EXPECT_TRUE(root->statusBanner()->isHidden());
    EXPECT_TRUE(panel.statusLineText().isEmpty());

    auto s = healthyState(snapshotOf(*model), kFixedNow);
    s.isMonitoring = true;
    // Monitoring is running while saving fails, so the indicator must not show the good colour
    // even though recording is live.
    s.isRecordingFailing = true;
    s.statusMessage = QStringLiteral("A mérést nem sikerült elmenteni: database or disk is full");
    feed.setStateOverride(s);
    settle();
    EXPECT_FALSE(root->statusBanner()->isHidden());
    EXPECT_EQ(root->statusBanner()->message(), *s.statusMessage);
    // The status banner sits above the hero.
    EXPECT_LT(root->statusBanner()->geometry().bottom(), root->hero()->geometry().top());
    EXPECT_EQ(panel.statusLineText(), *s.statusMessage);
    EXPECT_TRUE(view->showsRecordingLive());
    EXPECT_EQ(view->recordingIndicator()->tint(), statusMark(PVStatus::serious));
    // For a person to look at.
    QDir().mkpath(QStringLiteral(PV_SCREENS_DIR));
    view->grab().toImage().save(QStringLiteral(PV_SCREENS_DIR "/status-line-overview.png"));
    panel.grab().toImage().save(QStringLiteral(PV_SCREENS_DIR "/status-line-panel.png"));

    s.isRecordingFailing = false;
    // Resetting the optional message hides the banner and the panel's line again.
    s.statusMessage.reset();
    feed.setStateOverride(s);
    settle();
    EXPECT_TRUE(root->statusBanner()->isHidden());
    EXPECT_TRUE(panel.statusLineText().isEmpty());
    // Once saving works again, the live indicator returns to the good tint.
    EXPECT_EQ(view->recordingIndicator()->tint(), statusMark(PVStatus::good));
}

// A store that could only be opened in memory keeps nothing: the sidebar says so, not a green "recording".
TEST_F(WorkspaceTest, AStoreKeptOnlyInMemoryIsNoGreenRecording)
{
    // The fixture's model is replaced before any view is made, with one whose storage is not
    // persisting; the old model is destroyed by the assignment.
    model = makeModel(dir, StorageHealth::notPersisting(QStringLiteral("cannot create directories: Not a directory")));
    auto view = welcomedView();
    // The model must either be monitoring already or be able to start, otherwise the indicator
    // could never go live.
    ASSERT_TRUE(model->isMonitoring() || actions::canToggleMonitoring(*model));
    if (!model->isMonitoring())
        actions::toggleMonitoring(*model);
    // Monitoring starts asynchronously, so the test waits up to five seconds for the live
    // indicator.
    ASSERT_TRUE(pumpUntil([&] { return view->showsRecordingLive(); }, std::chrono::seconds(5)));
    settle();
    EXPECT_EQ(view->recordingIndicator()->tint(), statusMark(PVStatus::serious));
    // The tooltip is the storage's banner message, or empty when it has none.
    EXPECT_EQ(view->recordingIndicator()->toolTip(), model->storageHealth().bannerMessage().value_or(QString()));
}

TEST_F(WorkspaceTest, PanelShortcutsPressTheirButtons)
{
    int quits = 0;
    int opened = 0;
    QWidget mainWindow;
    // The registry's maker returns the test's own window and counts each opening; the registry is
    // a singleton, so the entry is removed at the end of the test.
    WindowRegistry::instance().registerWindow(QString::fromLatin1(PolvarineWindowID::main), [&]() -> QWidget* {
        ++opened;
        return &mainWindow;
    });
    PolvarineMenuBarView panel(*model);
    // The quit handler only counts, so the application keeps running.
    panel.setQuitHandler([&] { ++quits; });
    // The panel is refreshed before it is shown, so its buttons and shortcuts already match the
    // model.
    panel.refresh();
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    ASSERT_EQ(panel.shortcuts().size(), 3u);
    // The first of the three shortcuts is Ctrl+P.
    EXPECT_EQ(panel.shortcuts()[0]->key(), QKeySequence(Qt::CTRL | Qt::Key_P));

    // Ctrl+O opens the main window through the registry, once.
    QTest::keyClick(&panel, Qt::Key_O, Qt::ControlModifier);
    settle();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(mainWindow.isVisible());
    panel.activateWindow(); // opening the main window took the focus
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    // Ctrl+Q goes through the quit handler and nothing else.
    QTest::keyClick(&panel, Qt::Key_Q, Qt::ControlModifier);
    settle();
    EXPECT_EQ(quits, 1);
    // Ctrl+P presses pause/resume: the model was paused, so it resumes.
    EXPECT_TRUE(panel.monitoringButton()->isEnabled());
    EXPECT_FALSE(model->isMonitoring());
    QTest::keyClick(&panel, Qt::Key_P, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(model->isMonitoring());
    model->stopMonitoring();
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    // Still one quit: Ctrl+P did nothing but toggle monitoring.
    EXPECT_EQ(quits, 1);
    // Removes the entry that points at this test's stack window before the window goes away.
    WindowRegistry::instance().unregisterWindow(QString::fromLatin1(PolvarineWindowID::main));
}

TEST_F(WorkspaceTest, ModelOperationsBehindTheControls)
{
    // The start-up runs once.
    EXPECT_TRUE(actions::canBootstrap(*model));
    // The start-up runs asynchronously, so the test waits for didBootstrap before checking that it
    // cannot run a second time.
    actions::bootstrap(*model);
    ASSERT_TRUE(pumpUntil([&] { return model->didBootstrap(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(actions::canBootstrap(*model));
    // The start-up may have started monitoring; stopping it gives the load-test checks below a
    // paused model to begin from.
    if (model->isMonitoring())
        model->stopMonitoring();
    EXPECT_FALSE(actions::canRevealLatestExport(*model)); // nothing exported yet
    // Exports are offered only once the reports have registered their services.
    EXPECT_FALSE(actions::canExport(*model));
    // Even a maker that returns a null service enables the exports: canExport follows whether a
    // maker is registered, not what it makes.
    registerReportServiceMakers({[](std::shared_ptr<SQLiteStore>) { return std::shared_ptr<ExportService>(); }, {}});
    EXPECT_TRUE(actions::canExport(*model));
    // Clearing the makers withdraws the exports again and restores the shared registration for
    // later tests.
    registerReportServiceMakers({});
    EXPECT_FALSE(actions::canExport(*model));

    // The load-test hand-offs pause a running monitor and resume it afterwards.
    ASSERT_TRUE(actions::canHandOffLoadTest(*model));
    // Monitoring is started first, so the hand-off has something to pause.
    actions::toggleMonitoring(*model);
    ASSERT_TRUE(model->isMonitoring());
    actions::suspendForLoadTest(*model);
    EXPECT_FALSE(model->isMonitoring());
    // "Folytatás" is not offered while the test runs (its load would be recorded as the line's).
    EXPECT_FALSE(actions::canToggleMonitoring(*model));
    // While the load test is suspended, toggling is refused and the model stays paused.
    actions::toggleMonitoring(*model);
    EXPECT_FALSE(model->isMonitoring());
    // Resuming restarts monitoring because it was running when the load test was handed off, and
    // toggling is offered again.
    actions::resumeAfterLoadTest(*model);
    EXPECT_TRUE(actions::canToggleMonitoring(*model));
    EXPECT_TRUE(model->isMonitoring());
    actions::toggleMonitoring(*model);
    EXPECT_FALSE(model->isMonitoring());
    pumpUntil([] { return false; }, std::chrono::milliseconds(50)); // the stopped tasks wind down
}
