// The whole export of a seeded store, byte for byte: five CSV files and the summary page. Runs with
// TZ=Europe/Budapest, once under LC_ALL=C.UTF-8 and once under hu_HU.UTF-8; the files must not change.
// PV_UPDATE_GOLDEN=1 rewrites the expected files (read them before committing them).
#include "core/records/LocaleDates.h"
#include "core/store/SQLiteStore.h"
#include "reports/ExportService.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace pv;

namespace {

// Monday 1 April 2024, 10:00 CEST. The previous day is 31 March, the 23-hour day of the spring change.
constexpr Timestamp kNow = 1711958400.0;
// The two midnights bound the previous day of kNow; they are 1711922400 − 1711839600 = 82800
// seconds apart, so the window is 23 hours, not 24.
constexpr Timestamp kMidnight = 1711839600.0; // 31 March 00:00 CET
constexpr Timestamp kNextMidnight = 1711922400.0; // 1 April 00:00 CEST

// Puts n, zero-padded to 12 digits, in the last group, so uuid(7) ends in 000000000007; the
// offsets used below (100 for batches, 200 for snapshots, 300s, 400s, 500s) keep every seeded id
// distinct.
QUuid uuid(int n) { return QUuid(QStringLiteral("6f1c2a3b-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

// A successful sample gets a timeoutCount of 0 and a failed one gets 2. Gateway probes aim at the
// gateway address and every other kind at a host name, so the kind shows in both target columns.
NetworkSample sample(int id, int batch, Timestamp t, ProbeKind kind, std::optional<double> latency, bool success)
{
    NetworkSample s;
    s.id = uuid(id);
    s.batchID = uuid(100 + batch);
    s.timestamp = t;
    s.target = ProbeTarget(kind, rawValue(kind) + QStringLiteral(" target"),
                           kind == ProbeKind::gateway ? QStringLiteral("192.168.1.1") : QStringLiteral("one.one.one.one"));
    // Every sample shares this route, so the interface and address columns are the same on every
    // row.
    s.route = {t, QStringLiteral("wlan0"), QStringLiteral("192.168.1.23"), QStringLiteral("192.168.1.1")};
    s.latencyMilliseconds = latency;
    s.success = success;
    s.timeoutCount = success ? 0 : 2;
    return s;
}

// Interface, addresses, channel, band and PHY mode are fixed, so only the SSID, BSSID, signal,
// noise and rate columns vary between snapshots.
WifiSnapshot wifi(int id, Timestamp t, std::optional<QString> ssid, QString bssid, std::optional<int> rssi,
                  std::optional<int> noise, std::optional<double> tx)
{
    WifiSnapshot w;
    w.id = uuid(200 + id);
    w.timestamp = t;
    w.interfaceName = QStringLiteral("wlan0");
    w.localAddress = QStringLiteral("192.168.1.23");
    w.gatewayAddress = QStringLiteral("192.168.1.1");
    w.ssid = std::move(ssid);
    w.bssid = std::move(bssid);
    w.channel = 36;
    w.band = QStringLiteral("5 GHz");
    w.rssi = rssi;
    w.noise = noise;
    w.txRateMbps = tx;
    w.phyMode = QStringLiteral("802.11ac");
    w.interfaceUp = true;
    return w;
}

// Samples sit exactly on the window's start and end, and one sits a millisecond before it, so the
// expected files fix which boundary rows are exported. Texts carry formula prefixes, quotes,
// newlines and markup for the CSV and HTML escaping.
void seed(SQLiteStore& store)
{
    std::vector<NetworkSample> samples{
        sample(1, 1, kMidnight, ProbeKind::gateway, 3.456, true), // exactly at the window's start
        sample(2, 2, kMidnight + 3600, ProbeKind::gateway, 4.0, true),
        sample(3, 2, kMidnight + 3600.25, ProbeKind::publicIP, 18.2, true),
        sample(4, 2, kMidnight + 3600.5, ProbeKind::dns, 25.0, true),
        sample(5, 2, kMidnight + 3600.75, ProbeKind::http, std::nullopt, false),
        sample(6, 3, kMidnight + 3604.5, ProbeKind::gateway, 2.5, true),
        sample(7, 3, kMidnight + 3604.5, ProbeKind::publicIP, std::nullopt, false),
        sample(8, 4, kNextMidnight, ProbeKind::publicIP, 20.0, true), // exactly at the window's end
        sample(9, 5, kMidnight - 0.001, ProbeKind::gateway, 1.0, true), // before the window
    };
    // samples[4] is the failed http probe (id 5); its error starts with '=', so the CSV's formula
    // guard and the page's escaping both apply to it.
    samples[4].errorDescription = QStringLiteral("=HYPERLINK(\"http://x\")");
    samples[4].packetLoss = 0.25;
    // A comma, doubled quotes and a newline inside one field exercise CSV quoting on the failed
    // publicIP probe (id 7).
    samples[6].errorDescription = QStringLiteral("Timed out, \"twice\"\nthen gave up");
    samples[6].packetLoss = 1.0;
    // samples[7] is the boundary sample at kNextMidnight; it is the only IPv6 row.
    samples[7].family = AddressFamily::ipv6;
    // Each insert carries one sample under its own batch id, so samples 2 to 5 are inserted as
    // four separate batches sharing the id of batch 2.
    for (const NetworkSample& s : samples)
        test::await(store.insertSamples(ProbeBatch{s.batchID, s.timestamp, s.route, {s}}));

    // The third snapshot has no SSID, signal, noise or rate, so its fields come out empty. The
    // fourth SSID starts with '@' and holds angle brackets.
    for (const WifiSnapshot& w : {
             wifi(1, kMidnight + 3600, QStringLiteral("Otthon"), QStringLiteral("AA:BB:CC:DD:EE:01"), -61, -92, 866.7),
             wifi(2, kMidnight + 3605, QStringLiteral("Otthon"), QStringLiteral("AA:BB:CC:DD:EE:01"), -63, std::nullopt, 780.0),
             wifi(3, kMidnight + 7200, std::nullopt, QStringLiteral("AA:BB:CC:DD:EE:02"), std::nullopt, std::nullopt,
                  std::nullopt),
             wifi(4, kMidnight + 9000, QStringLiteral("@Guest <5G>"), QStringLiteral("AA:BB:CC:DD:EE:03"), -70, -95, 144.4),
         })
        test::await(store.insertWifiSnapshot(w));

    // This incident lies inside the window and closes 300 seconds after it opens.
    test::await(store.upsertIncident({uuid(301), kMidnight + 3600, kMidnight + 3900, IncidentClassification::gatewayCongestion,
                                      IncidentSeverity::warning, 0.8, QStringLiteral("Gateway latency rose to 120 ms & stayed"), false, {}}));
    // This incident opens two hours before the window and has no end. Whether it is exported is
    // fixed by the expected files.
    test::await(store.upsertIncident({uuid(302), kMidnight - 7200, std::nullopt, IncidentClassification::offline,
                                      IncidentSeverity::critical, 0.95, QStringLiteral("-No route <b>at all</b>"), true, {}}));
    test::await(store.insertEvent({uuid(401), kMidnight + 60, DiagnosticEventKind::monitoringStarted,
                                   QStringLiteral("Continuous monitoring started.")}));
    test::await(store.insertEvent({uuid(402), kMidnight + 9100, DiagnosticEventKind::markerAdded,
                                   QStringLiteral("+ marker, \"quoted\"")}));
    // The note "=1+1" is the same input as the first formula-guard case in the CSV tests.
    test::await(store.insertMarker({uuid(501), kMidnight + 3700, QStringLiteral("Router restart"), QStringLiteral("=1+1")}));
    test::await(store.insertMarker({uuid(502), kMidnight + 9050, QStringLiteral("Moved <script>alert(1)</script>"),
                                    QStringLiteral("Bob's \"desk\" & chair")}));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A missing file reads as the text "<missing>", so the comparison fails and names the file
    // instead of the test aborting.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(ExportGoldenTest, PreviousDayFilesMatchByteForByte)
{
    // The page's dates follow the user's locale; the expected files are written in US English.
    setDateTextLocale(QStringLiteral("en_US"));
    SQLiteStore store(StoreLocation::inMemory());
    seed(store);
    const QString documents = test::makeTempDir();
    // The no-op deleter lets the service borrow the stack store. The service is declared after the
    // store, so it is destroyed first.
    reports::ExportService service(std::shared_ptr<SQLiteStore>(&store, [](SQLiteStore*) {}), {documents});
    const ExportResult result = test::await(service.runExport(ExportScope::previousDay, kNow));
    // The locale is reset before any assertion, so a fatal ASSERT in the loop cannot leave en_US
    // set for later tests.
    setDateTextLocale(QString());

    // The folder name is kNow's local time, 10:00:00 on 1 April, followed by the scope's suffix.
    EXPECT_EQ(result.directoryURL.toLocalFile(),
              documents + QStringLiteral("/Polvarine Exports/2024-04-01_10-00-00_previous-day"));
    const QString golden = QStringLiteral(PV_GOLDEN_DIR);
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so only the
    // exact value 1 rewrites the files.
    const bool update = qEnvironmentVariableIntValue("PV_UPDATE_GOLDEN") == 1;
    for (const QUrl& url : {result.samplesCSVURL, result.wifiSnapshotsCSVURL, result.incidentsCSVURL, result.eventsCSVURL,
                            result.markersCSVURL, result.htmlURL}) {
        const QString name = url.fileName();
        const QByteArray written = readAll(url.toLocalFile());
        // In update mode the written bytes become the expected file and nothing is compared, so
        // the run passes whatever the export produced.
        if (update) {
            QDir().mkpath(golden);
            QFile out(golden + QLatin1Char('/') + name);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(written);
            continue;
        }
        // Comparing std::string values makes gtest print both contents when they differ; the file
        // name is streamed in to say which one.
        EXPECT_EQ(written.toStdString(), readAll(golden + QLatin1Char('/') + name).toStdString()) << name.toStdString();
    }
}
