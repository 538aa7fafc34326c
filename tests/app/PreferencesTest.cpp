/*
 * Exercises PreferencesStore against an INI file and an XDG autostart entry, both inside a fresh
 * temp folder for each test, plus a FakeNotifier that the fixture shares across stores. Each test
 * builds stores through makeStore, so values written by setters or by the store helper are read
 * back the way a new start would read them. The later tests drive XdgAutostartLoginItem directly
 * and check settings file modes under a forced umask. The last tests run FreedesktopNotifier
 * against a fake notification server on a private dbus-daemon.
 */
#include "core/app/Preferences.h"

#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace pv;

namespace {

// Shows nothing: requestAuthorization only counts its calls, and post appends the identifier,
// title and body in call order, so tests can check counts and posts[i].
struct FakeNotifier : DesktopNotifier {
    struct Post {
        QString identifier, title, body;
    };
    int authorizationRequests = 0;
    std::vector<Post> posts;
    void requestAuthorization() override { ++authorizationRequests; }
    void post(const QString& identifier, const QString& title, const QString& body) override
    {
        posts.push_back({identifier, title, body});
    }
};

// Writes the file, its folder made first.
void writeFile(const QString& path, const QByteArray& contents)
{
    // Makes every missing parent folder, so entries can go into nested autostart folders that do
    // not exist yet. mkpath's result is not checked, so a failure shows up as the open assertion
    // below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An ASSERT in a void helper only returns from writeFile, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A folder of its own for each test, so settings.ini and the autostart entries never carry
        // over between tests.
        dir = test::makeTempDir();
        settingsPath = dir + "/settings.ini";
        // The autostart folder is not created here, so LoginItemIsAnAutostartEntry only passes if
        // turning the item on creates it.
        autostartPath = dir + "/config/autostart/polvarine.desktop";
        notifier = std::make_shared<FakeNotifier>();
    }
    // Returns a new QSettings on the same INI path on each call, so the store and the test's own
    // reads and writes each hold separate objects.
    std::shared_ptr<QSettings> settings() const
    {
        return std::make_shared<QSettings>(settingsPath, QSettings::IniFormat);
    }
    std::unique_ptr<PreferencesStore> makeStore()
    {
        // The executable path contains a space, which is why LoginItemIsAnAutostartEntry expects
        // the Exec value in quotes.
        return std::make_unique<PreferencesStore>(PreferencesStore::Platform{
            settings(), std::make_shared<XdgAutostartLoginItem>(autostartPath, "/opt/Polvarine Apps/polvarine"), notifier});
    }
    // Writes one key through its own QSettings and syncs it at once, so the next store made reads
    // it as saved state.
    void store(const char* key, const QVariant& value) const
    {
        auto s = settings();
        s->setValue(QLatin1String(key), value);
        s->sync();
    }

    QString dir, settingsPath, autostartPath;
    std::shared_ptr<FakeNotifier> notifier;
};

} // namespace

TEST_F(PreferencesTest, EmptySettingsGiveTheDefaults)
{
    auto prefs = makeStore();
    EXPECT_EQ(prefs->retention(), RetentionChoice::standard);
    EXPECT_EQ(prefs->retentionPolicy(), RetentionPolicy::standard());
    EXPECT_FALSE(prefs->notifyOnOutage());
    EXPECT_TRUE(prefs->checksForUpdates());
    EXPECT_FALSE(prefs->launchesAtLogin());
    // Nothing is asked or written at start.
    EXPECT_EQ(notifier->authorizationRequests, 0);
    // Reading the defaults must not write them back: the file is still empty after the store has
    // been built and queried.
    EXPECT_TRUE(settings()->allKeys().isEmpty());
}

TEST_F(PreferencesTest, StoredValuesAreReadWithTheirTypeRules)
{
    // Retention is stored as a text token, and "long" maps both to RetentionChoice::longTerm and
    // to its policy.
    store(PreferencesStore::retentionKey, "long");
    store(PreferencesStore::notifyOnOutageKey, true);
    store(PreferencesStore::checksForUpdatesKey, false);
    auto prefs = makeStore();
    EXPECT_EQ(prefs->retention(), RetentionChoice::longTerm);
    EXPECT_EQ(prefs->retentionPolicy(), RetentionPolicy::longTerm());
    EXPECT_TRUE(prefs->notifyOnOutage());
    EXPECT_FALSE(prefs->checksForUpdates());

    // Unknown or mistyped values fall back: retention to standard, the update switch to on.
    store(PreferencesStore::retentionKey, "weekly");
    store(PreferencesStore::checksForUpdatesKey, "nope");
    // The same unreadable text falls back differently for the two switches: update checks fall
    // back to on, notifications to off.
    store(PreferencesStore::notifyOnOutageKey, "nope");
    prefs = makeStore();
    EXPECT_EQ(prefs->retention(), RetentionChoice::standard);
    EXPECT_TRUE(prefs->checksForUpdates());
    EXPECT_FALSE(prefs->notifyOnOutage());
    // Every one of these reads as on for the notification switch: a nonzero number, upper case,
    // surrounding spaces with a sign and a leading zero, and a lone "t".
    for (const QVariant& on : {QVariant(7), QVariant("YES"), QVariant(" +01"), QVariant("t")}) {
        store(PreferencesStore::notifyOnOutageKey, on);
        EXPECT_TRUE(makeStore()->notifyOnOutage()) << on.toString().toStdString();
    }
    // Zero, "0", "false", "no" and the empty string all read as off.
    for (const QVariant& off : {QVariant(0), QVariant("0"), QVariant("false"), QVariant("no"), QVariant("")}) {
        store(PreferencesStore::notifyOnOutageKey, off);
        EXPECT_FALSE(makeStore()->notifyOnOutage()) << off.toString().toStdString();
    }
    store(PreferencesStore::checksForUpdatesKey, 0); // a number is not a Bool: the switch stays on
    EXPECT_TRUE(makeStore()->checksForUpdates());
    EXPECT_EQ(settings()->value(PreferencesStore::retentionKey).toString(), "weekly"); // kept until the user picks

    // "compact" is a third accepted token and maps to RetentionPolicy::compact.
    store(PreferencesStore::retentionKey, "compact");
    EXPECT_EQ(makeStore()->retentionPolicy(), RetentionPolicy::compact());
}

TEST_F(PreferencesTest, SettersPersistAtOnceAndAnnounceTheirChange)
{
    auto prefs = makeStore();
    // The spies are attached before any setter runs, so each count covers exactly the calls below.
    QSignalSpy retention(prefs.get(), &PreferencesStore::retentionChanged);
    QSignalSpy updates(prefs.get(), &PreferencesStore::checksForUpdatesChanged);
    QSignalSpy notify(prefs.get(), &PreferencesStore::notifyOnOutageChanged);

    prefs->setRetention(RetentionChoice::longTerm);
    // The setter writes through at once: a separate QSettings sees "long" while the store is still
    // alive and without the test syncing it.
    EXPECT_EQ(settings()->value(PreferencesStore::retentionKey).toString(), "long");
    prefs->setChecksForUpdates(false);
    // Booleans land in the INI file as the text "false" and "true".
    EXPECT_EQ(settings()->value(PreferencesStore::checksForUpdatesKey).toString(), "false");
    prefs->setNotifyOnOutage(true);
    EXPECT_EQ(settings()->value(PreferencesStore::notifyOnOutageKey).toString(), "true");
    // Each setter was called once with a new value, and each signal fired once.
    EXPECT_EQ(retention.count(), 1);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(notify.count(), 1);

    // A fresh store over the same file shows the values survive a restart.
    auto reread = makeStore();
    EXPECT_EQ(reread->retention(), RetentionChoice::longTerm);
    EXPECT_FALSE(reread->checksForUpdates());
    EXPECT_TRUE(reread->notifyOnOutage());
}

TEST_F(PreferencesTest, NotificationPermissionIsAskedEachTimeTheSwitchTurnsOn)
{
    store(PreferencesStore::notifyOnOutageKey, true);
    auto prefs = makeStore();
    // Trace: the switch starts on with 0 requests; off stays at 0; on gives 1; off stays at 1; on
    // gives 2. Only a turn from off to on asks, and reading the value at start does not.
    EXPECT_EQ(notifier->authorizationRequests, 0); // never at start
    prefs->setNotifyOnOutage(false);
    EXPECT_EQ(notifier->authorizationRequests, 0);
    prefs->setNotifyOnOutage(true);
    prefs->setNotifyOnOutage(false);
    prefs->setNotifyOnOutage(true);
    EXPECT_EQ(notifier->authorizationRequests, 2);
}

TEST_F(PreferencesTest, OutageNotificationTextsAndIdentifiers)
{
    auto prefs = makeStore();
    prefs->notifyOutageBegan(1700000000.5, FaultLocation::provider);
    // With the switch at its default of off, notifyOutageBegan posts nothing.
    EXPECT_TRUE(notifier->posts.empty()); // switched off

    prefs->setNotifyOnOutage(true);
    // Each identifier is "outage-" followed by the start timestamp. A whole number still gets ".0"
    // (1700000200 gives "outage-1700000200.0"), so posts about the same start share one
    // identifier.
    prefs->notifyOutageBegan(1700000000.5, FaultLocation::provider);
    prefs->notifyOutageBegan(1700000100.25, FaultLocation::offline);
    prefs->notifyOutageBegan(1700000200, FaultLocation::router);
    // ASSERT rather than EXPECT, because the lines below index posts[0] to posts[2].
    ASSERT_EQ(notifier->posts.size(), 3u);
    EXPECT_EQ(notifier->posts[0].identifier, "outage-1700000000.5");
    EXPECT_EQ(notifier->posts[0].title, "Megszakadt az internetkapcsolat");
    // The body depends on the FaultLocation: provider has its own wording, while offline and
    // router get the same shared body.
    EXPECT_EQ(notifier->posts[0].body, "A routered válaszol, a szolgáltatói szakasz nem. A Polvarine rögzíti a kiesést.");
    EXPECT_EQ(notifier->posts[1].identifier, "outage-1700000100.25");
    EXPECT_EQ(notifier->posts[1].body, "A Polvarine rögzíti, mikor kezdődött és meddig tart.");
    EXPECT_EQ(notifier->posts[2].identifier, "outage-1700000200.0");
    EXPECT_EQ(notifier->posts[2].body, "A Polvarine rögzíti, mikor kezdődött és meddig tart.");
}

TEST_F(PreferencesTest, LoginItemIsAnAutostartEntry)
{
    auto prefs = makeStore();
    QSignalSpy changed(prefs.get(), &PreferencesStore::launchesAtLoginChanged);
    prefs->setLaunchAtLogin(true);
    EXPECT_TRUE(prefs->launchesAtLogin());
    QFile entry(autostartPath);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    entry.close();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("Type=Application\n"));
    // The Exec value is quoted because the path has a space, while TryExec holds the bare path.
    EXPECT_TRUE(text.contains("Exec=\"/opt/Polvarine Apps/polvarine\"\n")) << text.toStdString();
    // A session whose program was removed skips the entry quietly.
    EXPECT_TRUE(text.contains("TryExec=/opt/Polvarine Apps/polvarine\n")) << text.toStdString();
    // A second store learns the state from the entry file alone, because nothing about the login
    // item is kept in the settings.
    EXPECT_TRUE(makeStore()->launchesAtLogin()); // read back from the system at start

    prefs->setLaunchAtLogin(false);
    // Turning the item off deletes the file rather than marking it Hidden.
    EXPECT_FALSE(QFile::exists(autostartPath));
    EXPECT_FALSE(prefs->launchesAtLogin());
    // Two real changes give two signals, and the repeated off below adds none.
    EXPECT_EQ(changed.count(), 2);
    prefs->setLaunchAtLogin(false); // already off: nothing fails, nothing changes
    EXPECT_EQ(changed.count(), 2);
}

// An earlier version's polvarine.desktop beside the entry: one that is on moves to the entry's name,
// one the desktop switched off stays and reads as off; switching off removes both.
TEST_F(PreferencesTest, EarlierVersionsLoginItemIsTakenOver)
{
    // The current entry and the earlier file have different names in the same folder.
    const QString folder = dir + "/moved/autostart", entry = folder + "/hu.polvarine.Polvarine.desktop",
                  earlier = folder + "/polvarine.desktop";
    // Both states of the earlier file are tried in turn; setEnabled(false) at the end of each
    // round empties the folder for the next one.
    for (const bool on : {true, false}) {
        ASSERT_NO_FATAL_FAILURE(writeFile(earlier, on ? "[Desktop Entry]\nType=Application\nExec=/usr/bin/polvarine\n"
                                                      : "[Desktop Entry]\nType=Application\nExec=/usr/bin/polvarine\nHidden=true\n"));
        // Building the item is enough to take over the earlier file: an enabled one is renamed to
        // the entry, and a Hidden one stays where it is and reads as off.
        XdgAutostartLoginItem item(entry, "/usr/bin/polvarine");
        EXPECT_EQ(item.isEnabled(), on);
        EXPECT_EQ(QFile::exists(entry), on);
        EXPECT_EQ(QFile::exists(earlier), !on);
        item.setEnabled(false);
        EXPECT_FALSE(QFile::exists(entry) || QFile::exists(earlier));
    }
}

TEST_F(PreferencesTest, LoginItemSwitchedOffByTheDesktopReadsAsOff)
{
    // Each entry text with its expected state. Hidden=true or X-GNOME-Autostart-enabled=false
    // inside [Desktop Entry] means off, but the same key in another group is ignored.
    const std::pair<const char*, bool> entries[] = {
        {"[Desktop Entry]\nType=Application\nExec=polvarine\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nHidden=true\nExec=polvarine\n", false},
        {"[Desktop Entry]\nExec=polvarine\n[Other]\nHidden=true\n", true}, // another group's key
    };
    // prefs exists before any of the files is written, so its flag can only follow them through
    // refreshLoginItemStatus.
    auto prefs = makeStore();
    for (const auto& [entry, on] : entries) {
        ASSERT_NO_FATAL_FAILURE(writeFile(autostartPath, entry));
        EXPECT_EQ(makeStore()->launchesAtLogin(), on) << "read at start: " << entry;
        prefs->refreshLoginItemStatus();
        EXPECT_EQ(prefs->launchesAtLogin(), on) << "read again: " << entry;
    }
}

TEST_F(PreferencesTest, FailedLoginItemChangeIsLoggedAndTheFlagFollowsTheSystem)
{
    // A file where the autostart folder should be: the entry cannot be written.
    ASSERT_NO_FATAL_FAILURE(writeFile(dir + "/blocked", {}));
    // The entry path runs through the plain file "blocked", so its folder cannot be created and
    // the write fails.
    PreferencesStore prefs(PreferencesStore::Platform{
        settings(), std::make_shared<XdgAutostartLoginItem>(dir + "/blocked/autostart/polvarine.desktop"), notifier});
    prefs.setLaunchAtLogin(true);
    // After the failed write, the flag reports what is on disk (no entry), not what was asked for.
    EXPECT_FALSE(prefs.launchesAtLogin());
}

// The settings file is the user's alone, made so at its first start and at the start after an older
// version left it readable to everyone; Qt's rewrite keeps the mode.
TEST(PreferencesFileTest, SettingsFolderAndFileArePrivateFreshAndAfterAnOpenInstallation)
{
    // Under umask 022, new files would be 0644 and folders 0755, so the expected 0600 and 0700 can
    // only come from the store setting the modes itself. The old mask is restored at the end.
    const mode_t savedMask = ::umask(022);
    const QString config = test::makeTempDir();
    // Sends user-scope INI files into the temp folder, so makeDefaultSettings writes there.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    const auto mode = [](const QString& path) {
        struct stat st {};
        // Keeps only the permission bits (mask 07777) and gives 0 when stat fails, so a missing
        // path never matches an expected mode.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const QString folder = config + "/Polvarine", file = folder + "/Polvarine.ini";
    // In the first round nothing exists yet. The chmod calls at the end of that round open the
    // folder to 0755 and the file to 0644, so the second round checks that a new
    // makeDefaultSettings tightens them again.
    for (const char* when : {"fresh", "after an open installation"}) {
        auto s = PreferencesStore::makeDefaultSettings();
        EXPECT_EQ(s->fileName(), file);
        // sync forces the file onto disk so that its mode can be checked.
        s->setValue("monitoring/started", when);
        s->sync();
        EXPECT_EQ(mode(folder), 0700u) << when;
        EXPECT_EQ(mode(file), 0600u) << when;
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    }
    // The value from the second round is still there, so tightening the modes keeps the contents.
    EXPECT_EQ(PreferencesStore::makeDefaultSettings()->value("monitoring/started").toString(), "after an open installation");
    ::umask(savedMask);
}

TEST(XdgAutostartTest, EntryFollowsXdgConfigHome)
{
    // Saved and restored afterwards; isNull tells an unset variable apart from one set to empty.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/pv-config");
    EXPECT_EQ(XdgAutostartLoginItem::defaultEntryPath(), "/tmp/pv-config/autostart/hu.polvarine.Polvarine.desktop");
    // An empty XDG_CONFIG_HOME counts as unset, and the path falls back to ~/.config.
    qputenv("XDG_CONFIG_HOME", "");
    EXPECT_EQ(XdgAutostartLoginItem::defaultEntryPath(), QDir::homePath() + "/.config/autostart/hu.polvarine.Polvarine.desktop");
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

// ---------------------------------------------------------------------------------------------
// The freedesktop notification service, on a private bus of the test's own.
namespace {

// Exported by registerObject with ExportAllSlots; the slot names and argument lists follow the
// Notify and GetServerInformation methods of the org.freedesktop.Notifications interface.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId;
        QString summary, body;
        QVariantMap hints;
    };
    std::vector<Call> calls;
    // New ids count up from 41, so in the test below they come out as 41, 42 and 43 in posting
    // order.
    uint nextId = 41;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        calls.push_back({appName, replacesId, summary, body, hints});
        // A nonzero replacesId comes back unchanged, as when a notification is replaced; otherwise
        // a new id is handed out.
        return replacesId != 0 ? replacesId : nextId++;
    }
    // The reference parameters become extra D-Bus out arguments, and the return value is the first
    // out argument.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = "test";
        version = "1";
        specVersion = "1.2";
        return "fake";
    }
};

class PrivateBus {
public:
    PrivateBus()
    {
        // Starts a separate session bus. --print-address=1 writes its address to stdout, where the
        // first line is read.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        // If the daemon does not start or print within 5 s, address_ stays empty, ok() is false
        // and the tests skip.
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000))
            return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Named connections are dropped before the daemon is killed.
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    bool ok() const { return !address_.isEmpty(); }
    // Each connection needs its own name, which is remembered so the destructor can disconnect it.
    QDBusConnection connect(const QString& name)
    {
        names_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

} // namespace

TEST(FreedesktopNotifierTest, SameIdentifierReplacesTheEarlierNotification)
{
    PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "dbus-daemon could not be started";
    FakeNotificationServer server;
    QDBusConnection serverConnection = bus.connect("pv-notify-server");
    ASSERT_TRUE(serverConnection.registerObject("/org/freedesktop/Notifications", &server,
                                                QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverConnection.registerService("org.freedesktop.Notifications"));

    FreedesktopNotifier notifier(bus.connect("pv-notify-client"));
    QSignalSpy finished(&notifier, &FreedesktopNotifier::postFinished);
    // First post for "outage-1.5": sent with replacesId 0, and the server answers with 41, which
    // the notifier keeps.
    notifier.post("outage-1.5", "Megszakadt az internetkapcsolat", "első");
    ASSERT_TRUE(test::pumpUntil([&] { return finished.count() == 1; }));
    // Same identifier again: sent with replacesId 41 (calls[1]).
    notifier.post("outage-1.5", "Megszakadt az internetkapcsolat", "második");
    ASSERT_TRUE(test::pumpUntil([&] { return finished.count() == 2; }));
    // A new identifier: sent with replacesId 0, and it gets 42.
    notifier.post("outage-2.5", "Megszakadt az internetkapcsolat", "harmadik");
    ASSERT_TRUE(test::pumpUntil([&] { return finished.count() == 3; }));

    // Two at once under one identifier: the second waits for the first one's id and replaces it.
    notifier.post("outage-3.5", "Megszakadt az internetkapcsolat", "negyedik");
    // Posted before the first reply has arrived. calls[4] still carries 43, so it was only sent
    // once calls[3] had been answered.
    notifier.post("outage-3.5", "Megszakadt az internetkapcsolat", "ötödik");
    ASSERT_TRUE(test::pumpUntil([&] { return finished.count() == 5; }));
    ASSERT_EQ(server.calls.size(), 5u);
    EXPECT_EQ(server.calls[3].replacesId, 0u);
    EXPECT_EQ(server.calls[4].replacesId, 43u);
    EXPECT_EQ(server.calls[4].body, "ötödik");
    EXPECT_EQ(server.calls[0].appName, "Polvarine");
    EXPECT_EQ(server.calls[0].summary, "Megszakadt az internetkapcsolat");
    EXPECT_EQ(server.calls[0].body, "első");
    EXPECT_EQ(server.calls[0].replacesId, 0u);
    // Each post carries a sound-name hint.
    EXPECT_TRUE(server.calls[0].hints.contains("sound-name"));
    EXPECT_EQ(server.calls[1].replacesId, 41u);
    EXPECT_EQ(server.calls[2].replacesId, 0u);
    // The notifier maps each identifier to the id the server gave back.
    EXPECT_EQ(notifier.notificationId("outage-2.5"), 42u);

    QSignalSpy checked(&notifier, &FreedesktopNotifier::authorizationChecked);
    // With a server on the bus, the check reports true.
    notifier.requestAuthorization();
    ASSERT_TRUE(test::pumpUntil([&] { return checked.count() == 1; }));
    EXPECT_TRUE(checked.first().first().toBool());
}

TEST(FreedesktopNotifierTest, MissingServiceIsReportedNeverFatal)
{
    PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "dbus-daemon could not be started";
    // No server is registered on this bus, so both calls fail.
    FreedesktopNotifier notifier(bus.connect("pv-notify-lonely"));
    QSignalSpy finished(&notifier, &FreedesktopNotifier::postFinished);
    QSignalSpy checked(&notifier, &FreedesktopNotifier::authorizationChecked);
    notifier.post("outage-1.0", "t", "b");
    notifier.requestAuthorization();
    ASSERT_TRUE(test::pumpUntil([&] { return finished.count() == 1 && checked.count() == 1; }));
    // postFinished's second argument is the success flag, and it is false here.
    EXPECT_FALSE(finished.first().at(1).toBool());
    EXPECT_FALSE(checked.first().first().toBool());

    // No bus at all.
    FreedesktopNotifier offline(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "pv-notify-nobus"));
    QSignalSpy offlineFinished(&offline, &FreedesktopNotifier::postFinished);
    offline.post("outage-1.0", "t", "b");
    // Without a bus, postFinished is already emitted inside post: the count is 1 without any
    // pumping.
    EXPECT_EQ(offlineFinished.count(), 1);
    QDBusConnection::disconnectFromBus("pv-notify-nobus");
}

#include "PreferencesTest.moc"
