// The export's CSV texts, windows and files. Runs with TZ=Europe/Budapest.
#include "core/store/SQLiteStore.h"
#include "reports/CsvWriter.h"
#include "reports/ExportService.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace pv;
using reports::CSVWriter;


namespace {

constexpr Timestamp kHour = 3600;

// Returns "<missing>" rather than failing, so an absent file shows up as a content mismatch.
QString read(const QUrl& url)
{
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// Each call opens a fresh, empty in-memory store owned by the returned pointer.
std::shared_ptr<SQLiteStore> memoryStore() { return std::make_shared<SQLiteStore>(StoreLocation::inMemory()); }

// One expected export window: the scope, the moment of export, and the start and end the service
// must compute.
struct WindowCase {
    const char* name;
    ExportScope scope;
    Timestamp now;
    Timestamp start;
    Timestamp end;
};

} // namespace

// Every field is quoted, even empty or plain ones. Embedded quotes are doubled, and CR and LF stay
// inside the quotes. A document joins the header and rows with '\n' and has no trailing newline.
TEST(CsvWriterTest, QuotesEveryFieldAndDoublesQuotes)
{
    EXPECT_EQ(CSVWriter::line({QStringLiteral("a \"b\", c\nd\re"), QString(), QStringLiteral("x")}),
              QStringLiteral("\"a \"\"b\"\", c\nd\re\",\"\",\"x\""));
    const std::vector<int> rows{1, 2};
    EXPECT_EQ(CSVWriter::document<int>({QStringLiteral("n")}, rows, [](const int& n) { return QStringList{QString::number(n)}; }),
              QStringLiteral("\"n\"\n\"1\"\n\"2\""));
}

// A leading '=', '+', '-', '@', tab or CR gets an apostrophe prefix; the same character later in
// the text does not. Numeric helpers skip the guard, so −61 stays "-61", and fractions get two
// decimals.
TEST(CsvWriterTest, TextColumnsAreGuardedAgainstFormulasNumbersAreNot)
{
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("=1+1"), QStringLiteral("'=1+1")},
        {QStringLiteral("+36 1 234"), QStringLiteral("'+36 1 234")},
        {QStringLiteral("-cmd"), QStringLiteral("'-cmd")},
        {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("\tx"), QStringLiteral("'\tx")},
        {QStringLiteral("\rx"), QStringLiteral("'\rx")},
        {QStringLiteral("a=1"), QStringLiteral("a=1")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reports::csv::text(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(reports::csv::whole(std::optional<int>(-61)), QStringLiteral("-61"));
    EXPECT_EQ(reports::csv::fraction(-0.125), QStringLiteral("-0.12"));
}

TEST(CsvWriterTest, TimestampsAreUtcWithMilliseconds)
{
    // The expected text is Qt's UTC ISO form of the value rounded to whole milliseconds. For
    // example, 1711839599.9996 × 1000 rounds to 1711839600000, which is the next full second.
    for (double t : {0.0, 951782400.5, -1.5, 1711839599.9996, 4102444799.999, 1711879200.123})
        EXPECT_EQ(reports::csv::timestamp(t),
                  QDateTime::fromMSecsSinceEpoch(std::llround(t * 1000.0), Qt::UTC).toString(Qt::ISODateWithMs))
            << t;
    // This fixed literal pins the format itself, so the test does not rest only on Qt's formatter.
    EXPECT_EQ(reports::csv::timestamp(951782400.5), QStringLiteral("2000-02-29T00:00:00.500Z"));
}

TEST(ExportServiceTest, WindowsFollowLocalMidnights)
{
    // 2024-03-31 is the 23-hour day (spring change), 2024-10-27 the 25-hour one.
    const Timestamp march31 = 1711839600;  // 00:00 CET
    const Timestamp april1 = 1711922400;   // 00:00 CEST
    const Timestamp october27 = 1729980000; // 00:00 CEST
    const Timestamp october28 = 1730070000; // 00:00 CET
    // The last-24-hours case goes back exactly 86400 seconds: april1 + 3600 − 86400 = 1711839600,
    // which is march31's midnight, because the day in between had only 23 hours.
    const WindowCase cases[] = {
        {"previous day of 1 April", ExportScope::previousDay, april1 + 10 * kHour, march31, april1},
        {"today, 31 March", ExportScope::currentDay, march31 + 5, march31, april1},
        {"previous day of 28 October", ExportScope::previousDay, october28 + kHour, october27, october28},
        {"last 24 hours over the change", ExportScope::last24Hours, april1 + kHour, april1 + kHour - 86400, april1 + kHour},
    };
    for (const WindowCase& c : cases) {
        const reports::ExportWindow window = reports::ExportService::makeWindow(c.scope, c.now);
        EXPECT_EQ(window.startDate, c.start) << c.name;
        EXPECT_EQ(window.endDate, c.end) << c.name;
    }
    // The fraction is dropped: +7.9 seconds gives "07", not "08", in local time.
    EXPECT_EQ(reports::ExportService::folderStamp(april1 + 10 * kHour + 7.9), QStringLiteral("2024-04-01_10-00-07"));
}

// An echo never sent carries no loss in the export, so that the column's mean is the loss of the
// echoes that were sent, as every other figure counts it; its error still says why.
TEST(ExportServiceTest, AnEchoNeverSentCarriesNoLoss)
{
    // The first sample is an echo that was sent and lost; the copy differs only in carrying the
    // unmeasured error text and measured = false.
    NetworkSample lost = test::makeSample(1711879200, ProbeKind::publicIP, std::nullopt, false);
    lost.packetLoss = 1.0;
    NetworkSample refused = lost;
    refused.errorDescription = QString::fromLatin1(unmeasuredEchoText);
    refused.measured = false;
    const QStringList rows = reports::ExportService::samplesCSV({lost, refused}).split(QLatin1Char('\n'));
    ASSERT_GE(rows.size(), 3);
    // The sent echo shows loss "1.00", an empty error and measured "1". The unsent one has empty
    // loss, its error text and measured "0".
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(",\"3\",\"1.00\",\"\",\"ipv4\",\"1\""))) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral(",\"3\",\"\",\"The ICMP socket is not open.\",\"ipv4\",\"0\"")))
        << rows[2].toStdString();
}

TEST(ExportServiceTest, AnEmptyWindowGivesHeaderOnlyFiles)
{
    const QString documents = test::makeTempDir();
    reports::ExportService service(memoryStore(), {documents});
    // The store is empty, so the current day's export has no rows at all.
    const ExportResult result = test::await(service.runExport(ExportScope::currentDay, 1711879200));
    const std::pair<QUrl, const char*> expected[] = {
        {result.samplesCSVURL, "\"timestamp\",\"batch_id\",\"target_kind\",\"target_label\",\"target_host\",\"interface_name\","
                               "\"local_address\",\"gateway_address\",\"latency_ms\",\"success\",\"timeout_count\","
                               "\"packet_loss\",\"error_description\",\"family\",\"measured\""},
        {result.wifiSnapshotsCSVURL, "\"timestamp\",\"interface_name\",\"local_address\",\"gateway_address\",\"ssid\",\"bssid\","
                                     "\"channel\",\"band\",\"rssi\",\"noise\",\"snr\",\"tx_rate_mbps\",\"phy_mode\","
                                     "\"interface_up\""},
        {result.incidentsCSVURL, "\"start_timestamp\",\"end_timestamp\",\"classification\",\"severity\",\"confidence\","
                                 "\"evidence_summary\",\"outage\""},
        {result.eventsCSVURL, "\"timestamp\",\"kind\",\"details\""},
        {result.markersCSVURL, "\"timestamp\",\"action\",\"note\""},
    };
    // Each CSV must equal its header exactly, with no row and no trailing newline.
    for (const auto& [url, header] : expected)
        EXPECT_EQ(read(url), QString::fromLatin1(header)) << url.fileName().toStdString();
    EXPECT_TRUE(read(result.htmlURL).contains(QStringLiteral("No incidents for this period.")));
    // Exactly six files: the five CSVs and the summary page, with nothing else in the folder.
    EXPECT_EQ(QDir(result.directoryURL.toLocalFile()).entryList(QDir::Files).size(), 6);
}

TEST(ExportServiceTest, MissingValuesAreEmptyFields)
{
    WifiSnapshot w = test::makeWifi(1711879200);
    w.noise.reset();
    w.rssi = -61;
    Incident open = test::makeIncident(1711879200 - 7200, std::nullopt);
    open.evidenceSummary = QStringLiteral("still open");
    const QStringList wifiLines = reports::ExportService::wifiSnapshotsCSV({w}).split(QLatin1Char('\n'));
    ASSERT_EQ(wifiLines.size(), 2);
    // Splitting on commas finds columns only while no earlier field holds a comma. Fields 8 to 10
    // are rssi, noise and snr, and snr is empty once noise is missing.
    const QStringList fields = wifiLines[1].split(QLatin1Char(','));
    EXPECT_EQ(fields.mid(8, 3), (QStringList{QStringLiteral("\"-61\""), QStringLiteral("\"\""), QStringLiteral("\"\"")}));
    // An open incident has an empty end_timestamp and outage "0". The other values come from
    // makeIncident's defaults.
    EXPECT_EQ(reports::ExportService::incidentsCSV({open}).split(QLatin1Char('\n')).value(1),
              QStringLiteral("\"2024-03-31T08:00:00.000Z\",\"\",\"gateway_congestion\",\"critical\",\"0.70\",\"still open\",\"0\""));
}

TEST(ExportServiceTest, AFailedWriteFailsTheWholeExport)
{
    const QString documents = test::makeTempDir();
    const Timestamp now = 1711879200;
    // The path is built the same way the service names its folder, so the obstacle lands in this
    // export's own folder.
    const QString folder = documents + QStringLiteral("/Polvarine Exports/") + reports::ExportService::folderStamp(now) +
                           QStringLiteral("_last-24-hours");
    // A folder where events.csv belongs: the fourth write cannot replace it.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/events.csv")));
    reports::ExportService service(memoryStore(), {documents});
    // The export must throw ExportError: technical() names the failing file, and what() is the
    // user sentence for its cause.
    try {
        test::await(service.runExport(ExportScope::last24Hours, now));
        ADD_FAILURE() << "the export reported success";
    } catch (const reports::ExportError& e) {
        EXPECT_TRUE(e.technical().contains(QStringLiteral("events.csv"))) << e.technical().toStdString();
        EXPECT_EQ(QString::fromUtf8(e.what()), failureSentence(e.cause()));
    }
    // The folder was there before, so it stays; the files this export wrote into it are gone.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("events.csv")});
}

TEST(ExportServiceTest, TheRegisteredMakerOffersExports)
{
    // Registering empty makers clears any earlier maker, so exportsAvailable starts false whatever
    // ran before.
    registerReportServiceMakers({});
    EXPECT_FALSE(exportsAvailable());
    ReportServiceMakers makers;
    makers.makeExportService = reports::exportServiceMaker();
    registerReportServiceMakers(std::move(makers));
    EXPECT_TRUE(exportsAvailable());
    EXPECT_NE(dynamic_cast<reports::ExportService*>(makeExportService(memoryStore()).get()), nullptr);
    // EXPECT failures do not return early, so this reset always runs and later tests see no
    // registered maker.
    registerReportServiceMakers({});
}
