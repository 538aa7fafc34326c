// The history, settings and welcome screens offscreen: what each control does, and screenshots of
// each screen in light and dark under screens/ for review.

#include "core/app/IcmpPermission.h"

#include <QFileInfo>
#include "ui/screens/HistoryScreen.h"
#include "ui/screens/SettingsScreen.h"
#include "ui/screens/WelcomeScreen.h"

#include "loadtest/LoadTestView.h"
#include "tests/loadtest/FakeLoadTestRunner.h"

#include "app/PlatformTexts.h"
#include "core/app/AppViewModel.h"
#include "core/app/DesktopIntegration.h"
#include "core/app/Preferences.h"
#include "core/records/Localization.h"
#include "core/records/LocaleDates.h"
#include "core/store/SQLiteStore.h"
#include "tests/main/ModelFixture.h"
#include "tests/main/SnapshotBuilders.h"
#include "tests/main/TabWalk.h"
#include "tests/main/WidgetHelpers.h"
#include "ui/design/Depth.h"
#include "ui/design/Symbols.h"
#include "ui/design/Theme.h"
#include "ui/main/MainWidgets.h"
#include "ui/main/WorkspaceView.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <future>
#include <random>

using namespace pv;
using namespace pv::test;

namespace {

// Stands in for the desktop notifier. It counts calls to requestAuthorization so a test can see
// exactly when permission is asked for. post ignores what it is given.
struct CountingNotifier : DesktopNotifier {
    int requests = 0;
    void requestAuthorization() override { ++requests; }
    void post(const QString&, const QString&, const QString&) override {}
};

// Records what the hooks were asked to do, in call order. revealed holds the paths passed to
// revealFile, and started holds the commands passed to startProgram.
struct Calls {
    std::vector<QString> revealed;
    std::vector<ProgramCommand> started;
};

// Builds hooks whose updateFeed and networkSettings return the given optionals, each captured by
// value. The other two lambdas capture calls by reference, so the Calls must outlive the hooks and
// any screen that keeps them.
DesktopHooks hooks(Calls& calls, std::optional<QUrl> feed, std::optional<ProgramCommand> settingsProgram)
{
    DesktopHooks h;
    h.updateFeed = [feed] { return feed; };
    h.networkSettings = [settingsProgram] { return settingsProgram; };
    h.startProgram = [&calls](const ProgramCommand& c) { calls.started.push_back(c); };
    // Every reveal is recorded and then reported as failed straight away. The failure text names
    // the file's folder, so a screen's failure path runs on each click without a real file
    // manager.
    h.revealFile = [&calls](const QString& f, const std::function<void(const QString&)>& onFailure) {
        calls.revealed.push_back(f);
        onFailure(AppViewModel::folderOpenFailureText(QFileInfo(f).absolutePath()));
    };
    return h;
}

// The settings program and update feed the hooks report by default.
// NetworkSettingsButtonExistsOnlyWhereTheDesktopHasAProgram compares the started command against
// kGnome by equality.
const ProgramCommand kGnome{QStringLiteral("/usr/bin/gnome-control-center"), {QStringLiteral("network")}};
const QUrl kFeed(QStringLiteral("https://frissites.polvarine.example/appcast.json"));

// A fresh temporary directory, a model built in it, and a record of hook calls. Screens made from
// a Fixture hold hooks that point at its calls, so each test declares the Fixture before its
// screens.
struct Fixture {
    QString dir = makeTempDir();
    // Default member initializers run in declaration order, so dir is already set when entry is
    // built from it.
    QString entry = dir + QStringLiteral("/autostart/polvarine.desktop");
    std::shared_ptr<CountingNotifier> notifier = std::make_shared<CountingNotifier>();
    std::unique_ptr<AppViewModel> model;
    Calls calls;

    // The desktop's hooks, counted in `calls`.
    DesktopHooks desktop(std::optional<QUrl> feed = kFeed, std::optional<ProgramCommand> program = kGnome)
    {
        return hooks(calls, feed, program);
    }

    // linuxPermission: the location permission as this system reports it (always given).
    explicit Fixture(bool fileBacked = false, std::optional<QString> entryPath = std::nullopt,
                     bool linuxPermission = false)
    {
        // Replaces the default path after the initializers have run. The login item built below
        // then writes to the replacement.
        if (entryPath)
            entry = *entryPath;
        // The login item writes or removes the autostart entry at entry. The launch-switch tests
        // check that file directly.
        ModelParts parts{.notifier = notifier,
                         .loginItem = std::make_shared<XdgAutostartLoginItem>(entry, QStringLiteral("/usr/bin/polvarine"))};
        // Without this the parts' store is left as makeModel decides. The database-row test
        // expects that store's description not to start with '/' and shows no reveal button for
        // it.
        if (fileBacked)
            parts.store = std::make_shared<SQLiteStore>(SQLiteStore::Location::file(dir + QStringLiteral("/Polvarine/polvarine.sqlite3")));
        // LocationWordingSaysOnlyWhatIsTrueHere relies on this manager reporting authorizedAlways,
        // and asserts it before going on.
        if (linuxPermission)
            parts.location = [] { return std::make_unique<LinuxLocationManager>(); };
        model = makeModel(dir, StorageHealth::healthy(), std::move(parts));
    }
};

// Sends a real mouse click to the segment's centre, so the picker's own hit-testing decides the
// segment. The picker needs a laid-out size first, which is why the callers resize and show their
// screen before clicking.
void clickSegment(PVSegmentedPicker* picker, int index)
{
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(index).center());
}

struct ScreensTest : ::testing::Test {
    // Runs once before the first test of the suite. The texts the screens look up are then in
    // place for every test.
    static void SetUpTestSuite() { installPlatformTexts(); }
};

// ---- Settings ---------------------------------------------------------------------------------------

TEST_F(ScreensTest, DatabaseRowShowsThePathAndRevealsItOnlyForAFileBackedStore)
{
    // Both store kinds in one test. SCOPED_TRACE marks which pass a failure came from.
    for (bool fileBacked : {false, true}) {
        SCOPED_TRACE(fileBacked);
        Fixture f(fileBacked);
        SettingsScreen screen(*f.model, f.desktop());
        EXPECT_EQ(screen.databasePath()->text(), f.model->databaseLocationDescription());
        // A file-backed store is described by its absolute path. The other kind is described
        // without a leading '/'.
        EXPECT_EQ(screen.databasePath()->text().startsWith(QLatin1Char('/')), fileBacked);
        EXPECT_EQ(screen.revealButton() != nullptr, fileBacked);
        if (fileBacked) {
            // The hook records the path and reports failure at once. The screen should show the
            // folder text under the row.
            screen.revealButton()->click();
            ASSERT_EQ(f.calls.revealed.size(), 1u);
            EXPECT_EQ(f.calls.revealed[0], f.model->databaseURL()->toLocalFile());
            // No file manager could show it: said under the row, as every folder button says it.
            EXPECT_FALSE(screen.revealFailure()->isHidden());
            EXPECT_EQ(screen.revealFailure()->text(),
                      AppViewModel::folderOpenFailureText(QFileInfo(f.calls.revealed[0]).absolutePath()));
        }
    }
}

TEST_F(ScreensTest, LaunchSwitchWritesRemovesAndReadsBackTheAutostartEntry)
{
    Fixture f;
    SettingsScreen screen(*f.model, f.desktop());
    screen.show();
    settle();
    // The switch starts off because the fixture's fresh directory holds no autostart entry.
    PVSwitch* toggle = screen.launchSwitch();
    EXPECT_FALSE(toggle->isChecked());
    // Each click writes or deletes the entry file, and the switch follows what is on disk.
    toggle->click();
    EXPECT_TRUE(QFile::exists(f.entry));
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(QFile::exists(f.entry));
    EXPECT_FALSE(toggle->isChecked());

    // An entry written while the page was hidden shows when it is shown again.
    XdgAutostartLoginItem(f.entry, QStringLiteral("/usr/bin/polvarine")).setEnabled(true);
    screen.hide();
    screen.show();
    settle();
    EXPECT_TRUE(toggle->isChecked());
}

TEST_F(ScreensTest, AFailedAutostartWriteSnapsTheSwitchBack)
{
    // The entry's folder would have to be made inside a plain file: the write fails.
    const QString blocker = makeTempDir() + QStringLiteral("/not-a-folder");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Fixture f(false, blocker + QStringLiteral("/autostart/polvarine.desktop"));
    SettingsScreen settings(*f.model, f.desktop());
    WelcomeScreen welcome(*f.model, [] {}, f.desktop());
    // Settings and welcome share one model, and each has its own launch switch. Each failed click
    // must leave its switch off and the stored preference false.
    for (PVSwitch* toggle : {settings.launchSwitch(), welcome.launchSwitch()}) {
        toggle->click();
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_FALSE(f.model->preferences().launchesAtLogin());
    }
}

TEST_F(ScreensTest, NotificationPermissionIsAskedOnlyWhenTheSwitchTurnsOn)
{
    Fixture f;
    SettingsScreen screen(*f.model, f.desktop());
    // Turning the switch on stores the preference and asks for permission once. Turning it off
    // stores false and asks nothing, so the count stays at 1.
    screen.notifySwitch()->click();
    EXPECT_TRUE(f.model->preferences().notifyOnOutage());
    EXPECT_EQ(f.notifier->requests, 1);
    screen.notifySwitch()->click();
    EXPECT_FALSE(f.model->preferences().notifyOnOutage());
    EXPECT_EQ(f.notifier->requests, 1);
}

TEST_F(ScreensTest, RetentionSegmentsSetTheChoiceAndItsDetailLine)
{
    Fixture f;
    SettingsScreen screen(*f.model, f.desktop());
    screen.resize(900, 700);
    screen.show();
    settle();
    // Visits the choices out of order and ends on standard. The cast takes each choice's enum
    // value as its segment index.
    for (RetentionChoice choice : {RetentionChoice::compact, RetentionChoice::longTerm, RetentionChoice::standard}) {
        clickSegment(screen.retentionPicker(), static_cast<int>(choice));
        EXPECT_EQ(f.model->preferences().retention(), choice);
        EXPECT_EQ(screen.retentionDetail()->text(), detail(choice));
    }
}

TEST_F(ScreensTest, UpdateRowNamesTheFeedHostOrSaysThisBuildDoesNotCheck)
{
    // One pass with the default feed and one without any. Without a feed the switch is disabled
    // and off, yet the note still says something.
    for (const std::optional<QUrl>& feed : {std::optional<QUrl>(kFeed), std::optional<QUrl>()}) {
        SCOPED_TRACE(feed ? "feed" : "none");
        Fixture f;
        SettingsScreen screen(*f.model, f.desktop(feed));
        EXPECT_EQ(screen.updateSwitch()->isEnabled(), feed.has_value());
        EXPECT_EQ(screen.updateSwitch()->isChecked(), feed.has_value()); // the stored default is on
        const QString note = screen.updateNoteText()->text();
        // The host is named in the note with its Hungarian suffix attached. No text about the
        // other platform may appear.
        EXPECT_EQ(note.contains(QStringLiteral("frissites.polvarine.example-ről")), feed.has_value());
        EXPECT_FALSE(note.contains(QStringLiteral("Mac")));
        EXPECT_FALSE(note.isEmpty());
    }
}

TEST_F(ScreensTest, NetworkSettingsButtonExistsOnlyWhereTheDesktopHasAProgram)
{
    // With a program the button exists and starts exactly that command once. Without one there is
    // no button at all.
    for (const std::optional<ProgramCommand>& program : {std::optional<ProgramCommand>(kGnome),
                                                         std::optional<ProgramCommand>()}) {
        Fixture f;
        SettingsScreen settings(*f.model, f.desktop(kFeed, program));
        // ASSERT rather than EXPECT, so a missing button is never clicked.
        ASSERT_EQ(settings.networkSettingsButton() != nullptr, program.has_value());
        if (program) {
            settings.networkSettingsButton()->click();
            EXPECT_EQ(f.calls.started, (std::vector<ProgramCommand>{kGnome}));
            EXPECT_EQ(settings.networkSettingsButton()->text(), QStringLiteral("Hálózati beállítások"));
        }
    }
}

// The permissions card says whether this user may send the echoes, and when not, gives the sysctl
// of the overview's banner word for word.
TEST_F(ScreensTest, PermissionsCardSaysWhetherEchoesArePermittedAndHowToPermitThem)
{
    // The overview banner's text for a refused permission. Its last sentence is what the card must
    // repeat.
    const QString banner = *icmpPermissionMessage(IcmpPermission::refused);
    const QString sysctl = QStringLiteral("sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"");
    // opening is how the card's text starts for that permission. remedy says whether the sysctl
    // command must appear.
    struct Case {
        IcmpPermission permission;
        const char* opening;
        bool remedy;
    } cases[] = {{IcmpPermission::permitted, "Engedélyezve:", false},
                 {IcmpPermission::refused, "Nincs engedélyezve:", true},
                 {IcmpPermission::unknown, "Nem sikerült megállapítani", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opening);
        Fixture f;
        DesktopHooks h = f.desktop();
        // Captures c by reference. That is sound because the screen built below is destroyed
        // before the loop moves to the next case.
        h.icmpPermission = [&] { return c.permission; };
        SettingsScreen settings(*f.model, h);
        ASSERT_NE(settings.icmpStatus(), nullptr);
        const QString text = settings.icmpStatus()->text();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.opening))) << text.toStdString();
        EXPECT_EQ(text.contains(sysctl), c.remedy);
        if (c.remedy) {
            // The same way out as the banner: its closing sentence, whole.
            const QString remedy = text.mid(text.indexOf(QStringLiteral("Engedélyezd így:")));
            // endsWith requires the card's tail and the banner's closing sentence to match
            // character for character.
            EXPECT_TRUE(banner.endsWith(remedy)) << remedy.toStdString();
        }
    }
}

// What the screens say about this machine is true of it: the welcome offers only the setting it has
// a control for and points at the tray, and the permissions card says one thing once, with or
// without a Wi-Fi interface.
TEST_F(ScreensTest, LinuxWordingSaysOnlyWhatIsTrueHere)
{
    // status is the exact location line expected for a machine with or without a wireless
    // interface.
    struct Case {
        bool wifi;
        const char* status;
    } cases[] = {
        {true, "Ezen a gépen van Wi-Fi-csatoló: a hálózat neve és a hozzáférési pont azonosítója is mérhető."},
        {false, "Ezen a gépen nincs Wi-Fi-csatoló, így a Wi-Fi szakaszt nem mérjük: a router és a szolgáltató "
                "szakasza ettől még mérhető."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wifi);
        // The third argument installs the platform location manager, so the line reflects this
        // system's answer.
        Fixture f(false, std::nullopt, true);
        ASSERT_EQ(f.model->locationAuthorizationStatus(), LocationPermissionService::authorizedAlways);
        DesktopHooks h = f.desktop();
        // The hook decides whether a Wi-Fi interface is present, independent of the machine
        // running the test.
        h.wifiPresent = [&] { return c.wifi; };
        SettingsScreen settings(*f.model, h);
        EXPECT_EQ(settings.locationStatus()->text(), QString::fromUtf8(c.status));
        QStringList sentences;
        // Splits every text on the page at ". " into trimmed sentences. A sentence repeated
        // anywhere, within one text or across two, then appears twice in the list.
        for (PVText* t : settings.findChildren<PVText*>())
            for (const QString& sentence : t->text().split(QStringLiteral(". "), Qt::SkipEmptyParts))
                sentences << sentence.trimmed();
        // removeDuplicates returns how many entries it dropped, so 0 means every sentence on the
        // page is said once.
        EXPECT_EQ(sentences.removeDuplicates(), 0) << "a sentence said twice";
        for (const QString& s : sentences)
            EXPECT_FALSE(s.contains(QStringLiteral("mindkettő")) || s.contains(QStringLiteral("macOS"))) << s.toStdString();

        // The welcome is built from the same hooks, so it sees the same Wi-Fi answer as the
        // settings page.
        WelcomeScreen welcome(*f.model, [] {}, h);
        QStringList texts;
        for (PVText* t : welcome.findChildren<PVText*>())
            texts << t->text();
        const QString all = texts.join(QLatin1Char('\n'));
        EXPECT_TRUE(all.contains(QStringLiteral("Egy beállítás, ami tényleg számít")));
        EXPECT_TRUE(all.contains(QStringLiteral("tálcaikonról")));
        // Words belonging to the other platform, or to a second setting the welcome no longer
        // offers, must not appear.
        for (const char* gone : {"menüsáv", "Két beállítás", "Helymeghatároz", "macOS"})
            EXPECT_FALSE(all.contains(QString::fromUtf8(gone))) << gone;
        // Every setting the welcome lists has its control.
        EXPECT_EQ(welcome.findChildren<PVSettingRow*>().size(), welcome.findChildren<PVSwitch*>().size());
    }
}

TEST(WifiInterface, AnyWirelessEntryCountsAndPlainOnesDoNot)
{
    // Each case builds a directory of interface folders. An optional subfolder inside an interface
    // marks it as wireless.
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> entries; // interface, marker inside it ("" for none)
        bool wifi;
    } cases[] = {
        {"wired only", {{QStringLiteral("eth0"), QString()}, {QStringLiteral("lo"), QString()}}, false},
        {"wireless", {{QStringLiteral("eth0"), QString()}, {QStringLiteral("wlp2s0"), QStringLiteral("wireless")}}, true},
        {"phy only", {{QStringLiteral("wlan0"), QStringLiteral("phy80211")}}, true},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own temporary root, so interfaces from one case never leak into the
        // next.
        const QString root = makeTempDir();
        for (const auto& [name, marker] : c.entries) {
            ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + name));
            if (!marker.isEmpty()) {
                ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + name + QLatin1Char('/') + marker));
            }
        }
        // Either marker subfolder makes an interface count as Wi-Fi. Plain folders, or an empty
        // root, give false.
        EXPECT_EQ(hasWifiInterface(root), c.wifi) << c.name;
    }
}

TEST(NetworkSettings, TheRunningDesktopsProgramComesFirstAndNoneMeansNothing)
{
    const std::vector<QString> installed{QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings5")};
    // Simulates the program lookup: an installed name resolves under /usr/bin/, anything else
    // gives an empty string.
    auto find = [&](const QString& name) {
        return std::find(installed.begin(), installed.end(), name) != installed.end() ? QStringLiteral("/usr/bin/") + name
                                                                                      : QString();
    };
    EXPECT_EQ(networkSettingsCommand(QStringLiteral("GNOME"), find)->program, QStringLiteral("/usr/bin/gnome-control-center"));
    EXPECT_EQ(networkSettingsCommand(QStringLiteral("KDE"), find)->program, QStringLiteral("/usr/bin/systemsettings5"));
    EXPECT_EQ(networkSettingsCommand(QStringLiteral("KDE"), find)->arguments,
              QStringList{QStringLiteral("kcm_networkmanagement")});
    // A desktop name with no program of its own still gets one, here the one tried first among
    // those installed.
    EXPECT_EQ(networkSettingsCommand(QStringLiteral("XFCE"), find)->program,
              QStringLiteral("/usr/bin/gnome-control-center"));
    // When nothing is installed the result is an empty optional, which the settings page treats as
    // no button.
    EXPECT_FALSE(networkSettingsCommand(QStringLiteral("GNOME"), [](const QString&) { return QString(); }));
}

TEST(RevealFile, WithoutAFileManagerOnTheBusTheFolderIsOpened)
{
    // The connection is made by name and never connected, so no file manager answers on the bus.
    // The reveal falls back to opening the folder through the callback.
    std::vector<QUrl> opened;
    revealFileInFileManager(QStringLiteral("/home/anna/.local/share/Polvarine/polvarine.sqlite3"),
                            [&](const QUrl& folder) { opened.push_back(folder); },
                            QDBusConnection(QStringLiteral("pv-not-connected")));
    ASSERT_EQ(opened.size(), 1u);
    // Opens the folder that holds the file, not the file itself.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QStringLiteral("/home/anna/.local/share/Polvarine")));
}

// ---- Welcome ------------------------------------------------------------------------------------------

TEST_F(ScreensTest, WelcomeStepsForwardBackAndFinishOnce)
{
    Fixture f;
    // Counts calls to the finish callback, so a second finish would show as 2.
    int finished = 0;
    QDialog dialog;
    // Parented to the dialog so Return pressed on the dialog reaches the welcome's default button.
    auto* welcome = new WelcomeScreen(*f.model, [&] { ++finished; }, f.desktop(), &dialog);
    dialog.show();
    settle();
    struct Expect {
        int step;
        bool back;
        QString primary;
    };
    // Step, shown page and dot must agree. The back button appears from step 1 on, and the last
    // step's primary button has its own text.
    auto check = [&](const Expect& e) {
        EXPECT_EQ(welcome->step(), e.step);
        EXPECT_EQ(welcome->shownPage(), e.step);
        EXPECT_EQ(welcome->backButton()->isVisible(), e.back);
        EXPECT_EQ(welcome->primaryButton()->text(), e.primary);
        EXPECT_EQ(welcome->dots()->current(), e.step);
    };
    check({0, false, L("Tovább")});
    // Return triggers the default button, which steps forward like a click on the primary button.
    QTest::keyClick(&dialog, Qt::Key_Return); // the default action
    check({1, true, L("Tovább")});
    welcome->primaryButton()->click();
    check({2, true, L("Kezdjük")});
    // On the last step Return finishes once and leaves the step where it is.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(finished, 1);
    check({2, true, L("Kezdjük")});
    // Back still works after finishing and does not finish again.
    welcome->backButton()->click();
    check({1, true, L("Tovább")});
    EXPECT_EQ(finished, 1);
}

// The window as a new user first sees it: the welcome sheet opens over it.
std::unique_ptr<WorkspaceView> showWorkspace(Fixture& f, const std::shared_ptr<QSettings>& settings)
{
    // A workspace on settings that hold no welcome flag opens the welcome sheet. The settle lets
    // that sheet appear before the caller looks.
    auto view = std::make_unique<WorkspaceView>(*f.model, settings);
    view->resize(1080, 700);
    view->show();
    settle();
    return view;
}

TEST_F(ScreensTest, WorkspaceWelcomeClosesOnEscapeAndReopensFromTheFirstStep)
{
    Fixture f;
    // Fresh settings in the fixture's directory, so the welcome-done flag starts unset.
    auto settings = makeSettings(f.dir);
    auto shown = showWorkspace(f, settings);
    WorkspaceView& view = *shown;
    ASSERT_TRUE(view.showsWelcome());
    auto* welcome = view.welcomeDialog()->findChild<WelcomeScreen*>();
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(view.welcomeDialog()->windowModality(), Qt::WindowModal);
    // Moves off the first step so the reopen below can show it starts over.
    welcome->advance();
    // Escape closes the sheet without finishing, so the done flag stays false.
    QTest::keyClick(view.welcomeDialog(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(view.showsWelcome());
    EXPECT_FALSE(settings->value(QLatin1String(WorkspaceView::didWelcomeKey), false).toBool());

    // Posting the reopen notification brings the sheet back with a newly found WelcomeScreen at
    // step 0.
    NotificationCenter::instance().post(WorkspaceView::reopenWelcomeNotification());
    settle();
    ASSERT_TRUE(view.showsWelcome());
    welcome = view.welcomeDialog()->findChild<WelcomeScreen*>();
    EXPECT_EQ(welcome->step(), 0);
    // Two steps forward reach the last step. Its primary click finishes, stores the flag and
    // closes the sheet.
    welcome->advance();
    welcome->advance();
    welcome->primaryButton()->click();
    settle();
    EXPECT_TRUE(settings->value(QLatin1String(WorkspaceView::didWelcomeKey), false).toBool());
    EXPECT_FALSE(view.showsWelcome());
}

// On first launch the sheet has the keyboard as it opens: Return, sent where the keyboard is,
// takes the first step without a click.
TEST_F(ScreensTest, WorkspaceWelcomeTakesTheKeyboardWhenItOpens)
{
    Fixture f;
    auto settings = makeSettings(f.dir);
    auto shown = showWorkspace(f, settings);
    ASSERT_TRUE(shown->showsWelcome());
    auto* welcome = shown->welcomeDialog()->findChild<WelcomeScreen*>();
    ASSERT_NE(welcome, nullptr);
    // Whatever holds the keyboard right after the window opens, with no click from the test.
    QWidget* keyboard = QApplication::focusWidget();
    ASSERT_NE(keyboard, nullptr) << "nothing has the keyboard";
    // That widget must live in the sheet, not in the window under it.
    EXPECT_EQ(keyboard->window(), shown->welcomeDialog());
    QTest::keyClick(keyboard, Qt::Key_Return);
    settle();
    EXPECT_EQ(welcome->step(), 1);
}

// The window opened by its identifier, as the shell opens it, on a first launch: the sheet is
// above it with the keyboard, and takes it back when the window under it is activated again.
TEST_F(ScreensTest, TheWelcomeSheetKeepsTheKeyboardOverTheWindowThatOpensIt)
{
    Fixture f;
    auto settings = makeSettings(f.dir);
    QPointer<WorkspaceView> view;
    // The registry calls this factory on open. QPointer clears itself if the view is deleted
    // elsewhere.
    WindowRegistry::instance().registerWindow(QStringLiteral("test.main"), [&]() -> QWidget* {
        view = new WorkspaceView(*f.model, settings);
        view->resize(1080, 700);
        return view;
    });
    // Opening by identifier creates and shows the view. The sheet then opens over it.
    ASSERT_TRUE(WindowRegistry::instance().open(QStringLiteral("test.main")));
    settle();
    ASSERT_TRUE(view && view->showsWelcome());
    QDialog* sheet = view->welcomeDialog();
    EXPECT_EQ(QApplication::activeWindow(), sheet) << "the window opened above its own sheet";
    // Activating the window under the sheet must hand the keyboard back to the sheet.
    view->activateWindow(); // a click on the window under the sheet, or the window manager's choice
    settle();
    EXPECT_EQ(QApplication::activeWindow(), sheet) << "the sheet lost the keyboard to the window under it";
    // Return goes to whichever widget has the keyboard. It must take the sheet from step 0 to step
    // 1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(sheet->findChild<WelcomeScreen*>()->step(), 1);
    // Removes the registration and deletes the view, which has no parent to delete it.
    WindowRegistry::instance().unregisterWindow(QStringLiteral("test.main"));
    delete view;
}

// Each step of the sheet: Tab goes round the controls of that step in reading order, each ringed
// and in view; no hidden or invisible stop, in light and dark and at 150 % text.
TEST_F(ScreensTest, WelcomeTabWalksEveryStepInReadingOrder)
{
    // The ring colour expectTabWalk looks for on each stop.
    const QColor accent(0x35, 0x84, 0xE4);
    // Light and dark at normal text, plus light at 150 %.
    for (const auto& [appearance, scale] :
         {std::pair{PVAppearance::light, 1.0}, std::pair{PVAppearance::dark, 1.0}, std::pair{PVAppearance::light, 1.5}}) {
        Appearance look(appearance);
        // Set before the workspace is built, so the sheet is laid out at that size.
        PVTheme::instance().setTextScale(scale);
        Fixture f;
        auto shown = showWorkspace(f, makeSettings(f.dir));
        ASSERT_TRUE(shown->showsWelcome());
        QDialog* sheet = shown->welcomeDialog();
        auto* welcome = sheet->findChild<WelcomeScreen*>();
        ASSERT_NE(welcome, nullptr);
        for (int step = 0; step < 3; ++step) {
            settle();
            // Walks the step shown now, then advances. The tag ends in the scale times 100, so 1.5
            // gives "150".
            expectTabWalk(sheet, accent,
                          "welcome-" + std::to_string(step) + "-" + rawValue(appearance).toStdString() + "-" +
                              std::to_string(int(scale * 100)));
            welcome->advance();
        }
    }
    // The theme is shared by every test, so the scale goes back to normal afterwards.
    PVTheme::instance().setTextScale(1.0);
}

// ---- History ----------------------------------------------------------------------------------------

constexpr double kHour = 3600;
// Seconds per hour and per day, the unit of Timestamp arithmetic in this section.
constexpr double kDay = 86400;

// The classes of the seeded incidents, in turn.
const IncidentClassification kSeededKinds[] = {IncidentClassification::gatewayCongestion,
                                               IncidentClassification::internetUpstreamIssue,
                                               IncidentClassification::wifiLinkDegraded, IncidentClassification::offline};

// A week of evidence as the store would give it: raw samples for the last two days, minute
// roll-ups before that, a night without measurements, an afternoon with the app stopped, and 34
// incidents (one still open, one that began before the week).
HistoryReadings seededWeek(Timestamp now)
{
    // A fixed seed makes the noise, and so every figure and screenshot, the same on each run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(0, 1);
    const Timestamp start = now - 7 * kDay;
    // Two gaps with no evidence: 1.6 to 1.35 days ago (6 hours) and 4.5 to 4.1 days ago (9.6
    // hours).
    auto inGap = [&](Timestamp t) {
        return (t > now - 1.6 * kDay && t < now - 1.35 * kDay) || (t > now - 4.5 * kDay && t < now - 4.1 * kDay);
    };
    // Shifts t by one hour before taking the hour of the day. It returns 1 between 18 and 23, so t
    // at 19:00 gives hour 20 and counts as evening.
    auto evening = [&](Timestamp t) {
        const double hourOfDay = std::fmod(t + kHour, kDay) / kHour;
        return hourOfDay > 18 && hourOfDay < 23 ? 1.0 : 0.0;
    };
    HistoryReadings r;
    // One point every 600 s. A week is 1008 steps before the gaps are skipped.
    for (Timestamp t = start; t < now; t += 600) {
        if (inGap(t))
            continue;
        // The router's figure is 3 to 6 ms. The provider's is 16 to 26 ms, plus up to 45 more in
        // the evening.
        const double router = 3 + 3 * noise(rng);
        const double provider = 16 + 10 * noise(rng) + 45 * evening(t) * noise(rng);
        // The last two days get a raw gateway and public sample per step. About 2 % of the public
        // ones fail.
        if (t > now - 2 * kDay) {
            NetworkSample p = sample(ProbeKind::publicIP, t, true, provider);
            p.success = noise(rng) > 0.02; // a failed echo keeps its figure, as stored
            r.samples.push_back(sample(ProbeKind::gateway, t, true, router));
            r.samples.push_back(p);
        } else {
            // Earlier steps get a gateway and a public rollup. They share the figures but differ
            // in successes, 39 of 39 against 38 of 39.
            SampleRollup g;
            g.bucketStart = t;
            g.bucketSeconds = 60;
            g.targetKind = ProbeKind::gateway;
            g.sampleCount = 39;
            g.successCount = 39;
            g.p50Milliseconds = router;
            SampleRollup p = g;
            p.targetKind = ProbeKind::publicIP;
            p.successCount = 38;
            p.p50Milliseconds = provider;
            r.rollups.push_back(g);
            r.rollups.push_back(p);
        }
    }
    const auto& kinds = kSeededKinds;
    const IncidentSeverity severities[] = {IncidentSeverity::warning, IncidentSeverity::critical,
                                           IncidentSeverity::info, IncidentSeverity::critical};
    // 34 incidents, 4.9 hours apart, starting 2 hours before the week. The last, i = 33, begins
    // 159.7 hours into the 168-hour week.
    for (int i = 0; i < 34; ++i) {
        const Timestamp from = start - 2 * kHour + i * 4.9 * kHour;
        // Every fifth incident (i = 0, 5, …) lasts 2.5 hours, the rest 40 to 940 s. So i = 0
        // starts before the week and ends half an hour into it.
        Incident inc = incident(from, from + (i % 5 == 0 ? 2.5 * kHour : 40 + 900 * noise(rng)));
        // The class and severity cycle with i % 4. The first three are gateway, upstream and
        // Wi-Fi, so the newest of those three is a Wi-Fi incident.
        inc.classification = kinds[i % 4];
        inc.severity = severities[i % 4];
        // The figures vary with i: 60 + i milliseconds and i % 7 percent. Rows of the same class
        // still read differently.
        inc.evidenceSummary = QStringLiteral("A szolgáltatói szakasz medián késleltetése %1 ms, a csomagvesztés %2%.")
                                  .arg(60 + i)
                                  .arg(i % 7);
        r.incidents.push_back(inc);
    }
    // The 35th incident began 36 minutes before now and has no end, so it is still open.
    Incident open = incident(now - 0.6 * kHour, std::nullopt);
    open.classification = IncidentClassification::internetUpstreamIssue;
    open.severity = IncidentSeverity::critical;
    open.evidenceSummary = QStringLiteral("A router válaszol, a nyilvános címek nem.");
    r.incidents.push_back(open);
    return r;
}

std::shared_ptr<HistoryViewModel> fakeHistory(std::function<HistoryReadings()> make, bool fail = false)
{
    // The loader ignores the range and times it is given. It returns a fresh make() each time, and
    // throws on fail so the model sees a failed load.
    return HistoryViewModel::create(
        [make, fail](HistoryRange, Timestamp, Timestamp) -> rt::awaitable<HistoryReadings> {
            if (fail)
                throw std::runtime_error("no such table: network_samples");
            co_return make();
        },
        [] { return kFixedNow; });
}

TEST_F(ScreensTest, HistoryShowsLoadingThenCardsOrNoData)
{
    // Shared with the loader so the test can change what later loads return. 1000 leaves all 35
    // incidents in.
    auto cap = std::make_shared<std::size_t>(1000); // incidents the next load gives
    auto model = fakeHistory([cap] {
        HistoryReadings r = seededWeek(kFixedNow);
        // Keeps the first *cap incidents in seeded order, the oldest first. A cap of 3 leaves i =
        // 0, 1, 2.
        r.incidents.resize(std::min(*cap, r.incidents.size()));
        return r;
    });
    HistoryScreen screen(model, [] { return kFixedNow; });
    screen.resize(1000, 800);
    // Nothing loads before the screen is shown. Showing starts the first load, for the day.
    EXPECT_EQ(screen.content(), history::Content::noData);
    screen.show();
    EXPECT_EQ(screen.content(), history::Content::loading);
    ASSERT_TRUE(pumpUntil([&] { return model->finishedLoads() == 1; }));
    settle();
    EXPECT_EQ(screen.content(), history::Content::cards);
    ASSERT_NE(screen.chart(), nullptr);
    EXPECT_EQ(screen.chart()->accessibleName(), history::chartLabel(HistoryRange::day));
    // The picker's click reloads the new range while the day's cards stay.
    clickSegment(screen.rangePicker(), 1);
    EXPECT_EQ(model->range(), HistoryRange::week);
    EXPECT_TRUE(model->isLoading());
    EXPECT_EQ(screen.content(), history::Content::cards);
    EXPECT_EQ(screen.chart()->accessibleName(), history::chartLabel(HistoryRange::week));
    ASSERT_TRUE(pumpUntil([&] { return model->finishedLoads() == 2; }));
    settle();
    // 35 incidents in the summary, 30 rows with their dividers.
    EXPECT_TRUE(pumpUntil([&] { return screen.contentWidget()->findChildren<PVDivider*>().size() >= 30; }));
    settle();
    EXPECT_EQ(screen.contentWidget()->findChildren<PVDivider*>().size(), 30);
    // The week reaches back past the raw two days, so the summary is built partly from rollups.
    EXPECT_TRUE(model->summary()->containsAggregatedBuckets());
    expectNoTextCut(&screen, "history week");

    // A range with three incidents shows three rows, the newest first; the others are put away.
    *cap = 3;
    // Segment 2 is the range after the week.
    clickSegment(screen.rangePicker(), 2);
    ASSERT_TRUE(pumpUntil([&] { return model->finishedLoads() == 3; }));
    settle();
    const auto dividers = screen.contentWidget()->findChildren<PVDivider*>();
    EXPECT_EQ(std::count_if(dividers.begin(), dividers.end(),
                            [&](PVDivider* d) { return d->isVisibleTo(screen.contentWidget()); }),
              3);
    QStringList rowNames;
    // A row's accessible name starts with its class title and ", ". Only visible ones are
    // collected.
    for (QWidget* w : screen.contentWidget()->findChildren<QWidget*>())
        if (w->isVisibleTo(screen.contentWidget()) &&
            std::any_of(std::begin(kSeededKinds), std::end(kSeededKinds),
                        [&](IncidentClassification k) { return w->accessibleName().startsWith(title(k) + ", "); }))
            rowNames << w->accessibleName();
    ASSERT_EQ(rowNames.size(), 3);
    // The newest of the three (a Wi-Fi incident), ended: its finding in the past.
    EXPECT_TRUE(rowNames.front().contains(QStringLiteral("A Wi-Fi kapcsolatod volt a szűk keresztmetszet.")))
        << rowNames.front().toStdString();

    // A loader that throws leaves the screen showing no data rather than cards.
    auto failing = fakeHistory([] { return HistoryReadings{}; }, true);
    HistoryScreen failed(failing, [] { return kFixedNow; });
    failed.show();
    ASSERT_TRUE(pumpUntil([&] { return failing->finishedLoads() == 1; }));
    EXPECT_EQ(failed.content(), history::Content::noData);
}

// While a newer range loads, the incident rows of the summary on screen (about to be replaced) are
// not brought up to date; once the newer summary is in, its rows come.
TEST_F(ScreensTest, HistoryRowsWaitWhileANewerRangeLoads)
{
    // One worker thread runs each load. Each load blocks on its own promise until the test
    // releases it.
    asio::thread_pool pool(1);
    std::vector<std::shared_ptr<std::promise<void>>> gates;
    auto model = HistoryViewModel::create(
        [&](HistoryRange, Timestamp, Timestamp) {
            auto gate = std::make_shared<std::promise<void>>();
            gates.push_back(gate);
            // The first load gives 35 incidents and later loads give 3, so the two summaries' row
            // counts can be told apart.
            const std::size_t incidents = gates.size() == 1 ? 35 : 3;
            return asio::co_spawn(
                pool,
                [gate, incidents]() -> rt::awaitable<HistoryReadings> {
                    // Blocks the pool thread until the test sets this gate, keeping the load in
                    // progress as long as needed.
                    gate->get_future().wait();
                    HistoryReadings r = seededWeek(kFixedNow);
                    r.incidents.resize(incidents);
                    co_return r;
                },
                asio::use_awaitable);
        },
        [] { return kFixedNow; });
    HistoryScreen screen(model, [] { return kFixedNow; });
    screen.resize(1000, 800);
    screen.show();
    ASSERT_TRUE(pumpUntil([&] { return gates.size() == 1; }));
    // Counts the dividers visible in the content, one per shown incident row.
    const auto shownRows = [&] {
        const auto dividers = screen.contentWidget()->findChildren<PVDivider*>();
        return std::count_if(dividers.begin(), dividers.end(),
                             [&](PVDivider* d) { return d->isVisibleTo(screen.contentWidget()); });
    };
    gates[0]->set_value();
    ASSERT_TRUE(pumpUntil([&] { return model->finishedLoads() == 1; }));
    const auto atClick = shownRows();
    // Rows are added a few per turn of the event loop. Right after the first load finishes, fewer
    // than 30 are in.
    ASSERT_LT(atClick, 30) << "the rows come a few per turn of the event loop";
    // Starts a newer load that stays gated, so the model is loading while the older summary is on
    // screen.
    clickSegment(screen.rangePicker(), 2);
    ASSERT_TRUE(pumpUntil([&] { return gates.size() == 2; }));
    // 100 ms of event processing. That would add more of the old rows if the screen kept adding
    // them.
    QTest::qWait(100);
    EXPECT_EQ(shownRows(), atClick);
    gates[1]->set_value();
    ASSERT_TRUE(pumpUntil([&] { return model->finishedLoads() == 2; }));
    // After the newer load is released, its three rows replace the old ones.
    EXPECT_TRUE(pumpUntil([&] { return shownRows() == 3; }));
}

// ---- Screenshots ------------------------------------------------------------------------------------

void save(QWidget* w, const QString& name)
{
    // Settles before grabbing so the picture shows finished layout and painting.
    settle();
    const QImage image = w->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The file lands in screensDir under the given name. A failed write names the file in the
    // message.
    EXPECT_TRUE(image.save(screensDir() + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

// ---- Large text ---------------------------------------------------------------------------------------

class LargeText {
public:
    LargeText()
    {
        PVTheme::instance().setTextScale(1.5);
        settle();
    }
    ~LargeText()
    {
        PVTheme::instance().setTextScale(1.0);
        settle();
    }
};

// Every state of the welcome (as the window shows it), settings, history and load-test screens at
// the usual and at 150 % text size, light and dark: all of the text shows, and the welcome sheet
// grows to its content within the screen. PNGs <screen>-<state>[-150]-<appearance> for review.
TEST_F(ScreensTest, EveryScreenReadsWholeAtBothTextSizes)
{
    using namespace std::chrono_literals;
    // Dates in the screenshots are written in Hungarian. The locale is reset at the end.
    setDateTextLocale(QStringLiteral("hu_HU"));
    for (double scale : {1.0, 1.5}) {
        for (PVAppearance appearance : {PVAppearance::light, PVAppearance::dark}) {
            Appearance scope(appearance);
            // Created only at 150 %. Declared after scope, so it is destroyed first, at the end of
            // each pass.
            std::optional<LargeText> large;
            if (scale > 1)
                large.emplace();
            // For example "150-" followed by the appearance's raw value, or the raw value alone at
            // normal size.
            const QString tag = (scale > 1 ? QStringLiteral("150-") : QString()) + rawValue(appearance);
            {
                Fixture f;
                auto view = showWorkspace(f, makeSettings(f.dir));
                ASSERT_TRUE(view->showsWelcome());
                QDialog* dialog = view->welcomeDialog();
                auto* welcome = dialog->findChild<WelcomeScreen*>();
                const QSize available = dialog->screen()->availableGeometry().size();
                const QSize usual(WelcomeScreen::kWidth, WelcomeScreen::kHeight);
                // At 150 % the sheet must be larger than kWidth×kHeight in at least one direction.
                // At normal size it must be exactly that size.
                if (scale > 1)
                    EXPECT_TRUE(dialog->width() > usual.width() || dialog->height() > usual.height());
                else
                    EXPECT_EQ(dialog->size(), usual);
                // Whatever it grows to, the sheet must fit the screen's available area.
                EXPECT_TRUE(dialog->width() <= available.width() && dialog->height() <= available.height())
                    << dialog->width() << "×" << dialog->height() << " on " << available.width() << "×"
                    << available.height();
                for (int step = 0; step < 3; ++step) {
                    settle();
                    expectNoTextCutAnywhere(welcome, "welcome step " + std::to_string(step) + " " + tag.toStdString());
                    save(welcome, QStringLiteral("welcome-%1-").arg(step) + tag);
                    welcome->advance();
                }
            }
            // The file-backed page gets the feed and the other gets none, so both forms of the
            // update row are pictured.
            for (bool fileBacked : {true, false}) {
                Fixture f(fileBacked);
                SettingsScreen screen(*f.model,
                                      f.desktop(fileBacked ? std::optional<QUrl>(kFeed) : std::nullopt));
                screen.resize(1080, 900);
                screen.show();
                settle();
                expectNoTextCutAnywhere(screen.widget(), (QStringLiteral("settings ") + tag).toStdString());
                save(screen.widget(), (fileBacked ? QStringLiteral("settings-file-") : QStringLiteral("settings-memory-")) + tag);
            }
            struct HistoryShot {
                const char* name;
                std::function<HistoryReadings()> readings;
            };
            for (const HistoryShot& shot : {HistoryShot{"history-week", [] { return seededWeek(kFixedNow); }},
                                            HistoryShot{"history-empty", [] { return HistoryReadings{}; }}}) {
                auto model = fakeHistory(shot.readings);
                // The week range and the compact raw retention are set before the screen shows, so
                // the first load is for that week.
                model->setRange(HistoryRange::week);
                model->setRawRetention([] { return RetentionPolicy::compact().rawSampleSeconds; });
                HistoryScreen screen(model, [] { return kFixedNow; });
                screen.resize(1080, 900);
                screen.show();
                ASSERT_TRUE(pumpUntil([&] { return model->finishedLoads() >= 1 && !model->isLoading(); }));
                // The week gives min(30, 35) = 30 rows and the empty history gives 0. The pictures
                // wait for exactly that many dividers.
                const auto rows = static_cast<qsizetype>(std::min<std::size_t>(30, model->summary()->incidents.size()));
                ASSERT_TRUE(pumpUntil([&] { return screen.contentWidget()->findChildren<PVDivider*>().size() == rows; }));
                settle();
                expectNoTextCutAnywhere(screen.widget(), shot.name + (QLatin1Char(' ') + tag).toStdString());
                save(screen.widget(), QString::fromLatin1(shot.name) + QLatin1Char('-') + tag);
            }
            {
                rt::NetworkRuntime net;
                // A fake runner and a fake metered-network source. The test drives the view
                // through each state by switching flags on them.
                auto runner = std::make_shared<FakeRunner>(net);
                auto metered = std::make_unique<FakeMetered>();
                FakeMetered* meteredSource = metered.get();
                auto model = std::make_shared<LoadTestViewModel>(runner, nullptr, std::move(metered));
                LoadTestView view(model, nullptr, nullptr, nullptr);
                view.resize(760, 660);
                view.show();
                const auto check = [&](const char* state) {
                    settle();
                    expectNoTextCutAnywhere(&view, std::string("load test ") + state + " " + tag.toStdString());
                    save(&view, QStringLiteral("loadtest-%1-").arg(QLatin1String(state)) + tag);
                };
                check("intro");
                // Marks the connection as metered so the intro shows its metered form.
                meteredSource->set(true);
                check("intro-metered");
                // Keeps the run in its download phase so the progress state can be pictured.
                runner->holdInDownload = true;
                model->start();
                ASSERT_TRUE(pumpUntil([&] { return model->state().phase == LoadTestPhase::download; }, 10s));
                check("progress");
                // Cancels the held run before the next start.
                model->cancel();
                settle();
                runner->holdInDownload = false;
                // Makes the baseline step fail, so the next run ends in the failed state.
                runner->failBaseline = true;
                model->start();
                ASSERT_TRUE(pumpUntil([&] { return model->state().kind == LoadTestState::Kind::failed; }, 10s));
                EXPECT_FALSE(model->result()) << "a test that could not measure is never shown as a grade";
                check("failure");
            }
        }
    }
    setDateTextLocale(QString());
}

} // namespace

namespace {

// A large card's shadow is drawn from nine slices of a small card's: it must look like the blur of
// the whole card.
TEST(CardShadow, NineSlicesMatchTheBlurOfTheWholeCard)
{
    // A card 14 corner radius and 18 blur, in black at 20 % opacity.
    const double radius = 14, blur = 18;
    QColor color(Qt::black);
    color.setAlphaF(0.2f);
    // The margin the shadow spreads beyond the card on each side.
    const double reach = shadowReach(blur);
    // The second size has fractional edges, so slices must join cleanly off whole pixels too.
    for (const QSizeF card : {QSizeF(600, 900), QSizeF(181.5, 1403.25)}) {
        SCOPED_TRACE(card.width());
        // The card plus the reach on each side, rounded up. For 181.5 wide that is ceil(181.5 + 2
        // × reach).
        const QSize canvas(static_cast<int>(std::ceil(card.width() + 2 * reach)),
                           static_cast<int>(std::ceil(card.height() + 2 * reach)));
        QImage sliced(canvas, QImage::Format_ARGB32_Premultiplied);
        sliced.fill(Qt::transparent);
        {
            QPainter p(&sliced);
            // The shadow as drawn in use, from slices with no offset.
            pvPaintShadow(p, QRectF(QPointF(reach, reach), card), radius, color, blur, QPointF());
        }
        // The reference: the whole rounded card drawn in the same spot and blurred with the
        // matching sigma.
        QImage whole(canvas, QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        {
            QPainter p(&whole);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(QPointF(reach, reach), card), radius, radius);
        }
        pvBlurImage(whole, shadowSigma(blur));
        int worst = 0;
        // Compares alpha only, pixel by pixel. The largest difference anywhere must be at most 2
        // of 255.
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                worst = std::max(worst, std::abs(qAlpha(sliced.pixel(x, y)) - qAlpha(whole.pixel(x, y))));
        EXPECT_LE(worst, 2);
    }
}

} // namespace
