// The dossier as a PDF file: document information, A4 pages, the texts of every page, the footer at
// the bottom, bodies that stay above the footer, failed writes that keep an earlier file, and the
// service that names the file and makes its folder.
#include "core/store/SQLiteStore.h"
#include "core/store/StoreDatabase.h"
#include "reports/DossierBuilder.h"
#include "reports/DossierFormat.h"
#include "reports/DossierPages.h"
#include "reports/DossierPdf.h"
#include "reports/DossierPageRules.h"
#include "reports/DossierPdfFile.h"
#include "reports/DossierService.h"
#include "tests/reports/DossierMonth.h"
#include "tests/reports/DossierSamples.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <unistd.h>

using namespace pv;
using namespace pv::test;

namespace {

// Paginates the document, renders every page into a PDF in a fresh temporary folder and returns
// that file's path; the optional progress callback goes to the renderer unchanged.
QString renderToFile(const DossierDocument& doc, const QString& name = QStringLiteral("d.pdf"),
                     DossierPDFRenderer::Progress progress = {})
{
    // makeTempDir yields a new folder on each call, so two renders in one test never overwrite
    // each other, even under the default name.
    const QString path = makeTempDir() + QLatin1Char('/') + name;
    DossierPDFRenderer().render(doc, DossierPaginator::pages(doc), QUrl::fromLocalFile(path), progress);
    return path;
}

// Gives the 1-based position of a page kind in the paginator's order, or 0 when the paginator
// leaves that page out. Tests look pages up this way rather than fixing their numbers, because
// optional pages such as the IPv6 one move every page after them.
int pageNumberOf(const DossierDocument& doc, DossierPage page)
{
    const auto pages = DossierPaginator::pages(doc);
    const auto it = std::find(pages.begin(), pages.end(), page);
    return it == pages.end() ? 0 : static_cast<int>(it - pages.begin()) + 1;
}

// Returns an empty array when the file cannot be opened, so a missing target compares unequal to
// the earlier bytes instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(DossierPdfTest, DocumentInformationAndA4OnEveryPage)
{
    const DossierDocument doc = sampleDocument();
    // Collects every (done, count) pair the renderer reports while it writes.
    std::vector<std::pair<int, int>> calls;
    const QString path = renderToFile(doc, "d.pdf", [&](int done, int count) { calls.emplace_back(done, count); });
    // Each expected line keeps its padding and trailing newline, so a field must match whole and
    // not as the prefix of a longer value.
    const QString info = pdfInfo(path, 13);
    const QString expected[] = {
        "Title:           Mérési dosszié — 2026. 03. 01. 00:30 — 2026. 03. 08. 00:30\n",
        "Subject:         független mérési feljegyzés\n",
        "Author:          Polvarine 1.0\n",
        "Creator:         Polvarine 1.0\n",
        "Pages:           13\n",
    };
    for (const QString& line : expected)
        EXPECT_TRUE(info.contains(line)) << line.toStdString() << "\n" << info.toStdString();
    // 595 x 842 points is A4 at 72 points per inch (210 × 297 mm), and there must be one such size
    // line for each of the 13 pages.
    const auto sizes = QRegularExpression("Page +\\d+ size: +595 x 842 pts").globalMatch(info);
    int count = 0;
    // next() is not const, so the loop walks a copy of the match iterator and counts each match
    // once.
    for (auto it = sizes; it.hasNext(); it.next())
        ++count;
    EXPECT_EQ(count, 13);
    // Progress comes once per page, 1-based, with the total as count: the first call is (1, 13)
    // and the last is (13, 13).
    ASSERT_EQ(calls.size(), 13u);
    EXPECT_EQ(calls.front(), std::make_pair(1, 13));
    EXPECT_EQ(calls.back(), std::make_pair(13, 13));
}

TEST(DossierPdfTest, EveryPageCarriesItsTexts)
{
    const DossierDocument doc = sampleDocument();
    const QString path = renderToFile(doc);
    const auto pages = DossierPaginator::pages(doc);
    ASSERT_EQ(pages.size(), 13u);
    // One row per page kind: strings its extracted text must contain, and strings it must not;
    // absent defaults to empty, so most rows give only the first list.
    struct Case {
        DossierPage page;
        QStringList texts;
        QStringList absent = {};
    } cases[] = {
        {DossierPage::cover,
         {"Mérési dosszié", "Független mérési feljegyzés", "2026. 03. 01. 00:30 — 2026. 03. 08. 00:30", "123456", "93%",
          "Polvarine 1.0, az előfizető saját", "Időzóna Europe/Budapest", "Ez a dokumentum a 3. oldalon részletezi, mit tartalmaz és mit nem. "
                                              "Kérjük, azzal együtt olvassa."},
         {"Anonimizált"}},
        {DossierPage::summary,
         {"Esténként a szolgáltatói szakaszon nő a késleltetés.", "Amit ehhez tudni kell", "Még nem tudjuk",
          "Mire volt elég a kapcsolat ebben az időszakban", "32 ms", "88 ms", "1.2%"}},
        {DossierPage::scopeAndLimits, {"Mit tartalmaz és mit nem tartalmaz ez a dokumentum", "„Következő lépések”"}},
        {DossierPage::coverage, {"Időszak kezdete", "7.0 nap", "Nem mért időszakok száma", "Összesített szakaszok"}},
        {DossierPage::outages, {"Kezdet Hossz Szakasz", "1 perc", "még tartott", "A szolgáltatód"}, {"További"}},
        {DossierPage::timeline,
         {"az előfizető útválasztója (első ugrás)", "az útválasztón túli szakasz", "A két vonal különbsége",
          "Csomagvesztés ugyanebben az időszakban"}},
        {DossierPage::hourlyProfile, {"00:00", "11:00", "12:00", "19:00", "22:00", "23:00", "—"}},
        {DossierPage::accessPoints, {"aa:bb:cc:dd:ee:00", "-56 dBm", "33%", "5 GHz"}},
        {DossierPage::wiredComparison,
         {"Mérési mód", "Ez érdemi hozzájárulás", "A rádiókapcsolat 10 ms különbséget okoz",
          "Csomagvesztés vezetéken is mérhető (0.4%), nem csak Wi-Fin (1.2%)."}},
        {DossierPage::gapLedger, {"Kezdet Vég Hossz", "6 perc"}, {"További"}},
        {DossierPage::methodology, {"Percentilisek."}},
        {DossierPage::nextSteps, {"1. Első lépés a szolgáltató felé", "2. Ha a szolgáltató nem orvosolja", "3. Panasszal"}},
        {DossierPage::rawData, {"Mérések száma az időszakban 123456", "A dokumentum készítője", "Polvarine 1.0"}},
    };
    // The page is found by kind, then checked for its own strings plus those every page shares.
    for (const Case& c : cases) {
        const int number = pageNumberOf(doc, c.page);
        const QString text = pdfPageText(path, number);
        QStringList expected = c.texts;
        // Every page carries the footer line and a page counter; a page at position 2, for
        // example, must show "2 / 13".
        expected << QStringLiteral("Polvarine független mérési feljegyzés · készült 2026. 03. 08. 00:31")
                 << QStringLiteral("%1 / 13").arg(number);
        // Each page but the cover repeats its own title and the document title as a header.
        if (c.page != DossierPage::cover)
            expected << title(c.page) << QStringLiteral("Mérési dosszié");
        for (const QString& t : expected)
            EXPECT_TRUE(text.contains(t)) << "page " << number << " lacks \"" << t.toStdString() << "\":\n"
                                          << text.toStdString();
        // The absent strings catch text where it should not be: the notice of the anonymised
        // version on a plain cover, and a continuation line under a ledger that is within its cap.
        for (const QString& t : c.absent)
            EXPECT_FALSE(text.contains(t)) << "page " << number << " shows \"" << t.toStdString() << "\"";
    }
}

// What the pages say of their figures: a sub-millisecond tile and hourly scale, the time before the
// first measurement, and incidents named for what they were with durations to the second.
TEST(DossierPdfTest, FiguresAreNamedForWhatTheyAre)
{
    DossierDocument doc = sampleDocument();
    // A provider median below 1 ms must read "<1 ms" on the summary, never a rounded "0 ms".
    doc.medianProviderMs = 0.4;
    // The first measurement comes two days after the start, so the coverage page must name a
    // 2.0-day stretch before measuring began.
    doc.firstMeasurement = doc.request.start + 2 * 86400;
    // Hourly medians run from 0.30 ms at hour 0 to 0.53 ms at hour 23, all below a millisecond, to
    // test the decimal point in the table and the whole-millisecond axis.
    for (HourlyProfileEntry& e : doc.hourlyProfile)
        e.medianMilliseconds = 0.3 + 0.01 * e.hour;
    const double t = doc.request.start + 3 * 86400;
    // A 177 s outage, a 900 s slowness and a 42 s name-resolution incident: only the first counts
    // as an outage, so the summary shows 1 outage lasting 2 perc 57 mp (177 s), and the other two
    // are listed apart as 15 perc and 42 mp.
    doc.outages = {{QUuid::createUuid(), t, t + 177, FaultLocation::provider, {}, IncidentNature::outage, {}},
                   {QUuid::createUuid(), t + 600, t + 1500, FaultLocation::provider, {}, IncidentNature::slowness, {}},
                   {QUuid::createUuid(), t + 2000, t + 2042, FaultLocation::dns, {}, IncidentNature::nameResolution, {}}};
    // The gateway leg has sub-millisecond times and no loss, so it shows "kevesebb mint 1 ms" and
    // 0.0%; the public-address leg's ratios 0.012 and 0.254 must print as 1.2% and 25.4%.
    doc.familyLegs = {{ProbeKind::gateway, 0.3, 0.4, 0.0, 0.0, 900, 900},
                      {ProbeKind::publicIP, 31.6, 48.2, 0.012, 0.254, 1800, 1800}};
    // The two IPv6 provider incidents last 177 s and 60 s, 237 s in all (3 perc 57 mp); the IPv4
    // one lasts 120 s (2 perc). The sentence for the provider gives these counts and totals per
    // family.
    doc.ipv6Incidents = {{IncidentClassification::ipv6ProviderIssue, t, t + 177}, {IncidentClassification::ipv6SlowOrLossy, t + 900, t + 960},
                         {IncidentClassification::ipv4ProviderIssue, t + 3000, t + 3120}};
    const QString path = renderToFile(doc);
    // simplified() folds the line breaks and runs of spaces between table cells into single
    // spaces, so a whole row can be matched as one line.
    const QString ipv6 = pdfPageText(path, pageNumberOf(doc, DossierPage::ipv6)).simplified();
    for (const char* shown : {"Router kevesebb mint 1 ms kevesebb mint 1 ms 0.0% 0.0%", "Nyilvános címek 32 ms 48 ms 1.2% 25.4%",
                              "2 perc 57 mp Az IPv6 a szolgáltatónál nem működik",
                              "A szolgáltatónak: „Az időszakban az IPv6 kapcsolat 2 alkalommal hibázott, összesen 3 perc 57 mp, "
                              "miközben az IPv4 működött; a nyilvános címek felé küldött pingek közül IPv6-on 25.4%, IPv4-en 1.2% veszett el. "
                              "Az IPv4 kapcsolat 1 alkalommal akadt el a routeren túl, összesen 2 perc, miközben az IPv6 működött.”",
                              "Az IPv4 a szolgáltatónál nem működik, az IPv6 igen"})
        EXPECT_TRUE(ipv6.contains(QString::fromUtf8(shown))) << shown << "\n" << ipv6.toStdString();
    const QString summary = pdfPageText(path, pageNumberOf(doc, DossierPage::summary)).simplified();
    EXPECT_TRUE(summary.contains(QStringLiteral("<1 ms"))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral(" 0 ms"))) << summary.toStdString();
    // The loss tile's 1.2% is followed by an outage count of 1: the slowness and the DNS incident
    // are not counted.
    EXPECT_TRUE(summary.contains(QStringLiteral("1.2% 1 Polvarine"))) << "the tile counts the outage only";
    EXPECT_TRUE(summary.contains(QStringLiteral("Az időszakban 1 kimaradás volt, összesen 2 perc 57 mp")))
        << summary.toStdString();
    const QString incidents = pdfPageText(path, pageNumberOf(doc, DossierPage::outages)).simplified();
    for (const char* shown : {"2 perc 57 mp", "Egyéb zavarok — nem kimaradások", "15 perc Lassulás A szolgáltatód",
                              "42 mp Névfeloldási hiba A névfeloldás (DNS)"})
        EXPECT_TRUE(incidents.contains(QString::fromUtf8(shown))) << shown << "\n" << incidents.toStdString();
    // The hourly table must print its sub-millisecond values with a decimal point and never a
    // comma.
    const QString hourly = pdfPageText(path, pageNumberOf(doc, DossierPage::hourlyProfile));
    EXPECT_TRUE(hourly.contains(QStringLiteral("0.4"))) << hourly.toStdString();
    EXPECT_FALSE(hourly.contains(QStringLiteral("0,"))) << hourly.toStdString();
    // The chart spec is built straight from a page view, with no PDF involved, to read the y axis
    // domain, tick count and formatter.
    const PVChartSpec axis = DossierPageView(DossierPage::hourlyProfile, doc, 7, 13).hourlyChartSpec();
    // Every nice tick over the axis domain must format as a whole number, even though all values
    // here are below 1 ms.
    for (const double tick : niceTicks(axis.y.domain->first, axis.y.domain->second, axis.y.desiredTicks).values)
        EXPECT_FALSE(axis.y.formatter(tick).contains(u'.')) << axis.y.formatter(tick).toStdString(); // whole ms
    const QString coverage = pdfPageText(path, pageNumberOf(doc, DossierPage::coverage)).simplified();
    for (const char* t : {"Első mérés", "2026. 03. 03. 00:30", "Az időszak első 2.0 nap hosszú része a mérés kezdete előtti idő"})
        EXPECT_TRUE(coverage.contains(QString::fromUtf8(t))) << t << "\n" << coverage.toStdString();
    EXPECT_FALSE(coverage.contains(QStringLiteral("egyes csomagok"))) << coverage.toStdString();
}

TEST(DossierPdfTest, ContinuationLinesAndComparisonSentencesAtTheirThresholds)
{
    // Each row changes one thing in the sample. The outage table holds 24 rows and the 25th brings
    // a line naming 1 more; the gap table holds 20 and the 21st brings a line; at 0 both ledgers
    // give an empty-state sentence. The wired comparison needs at least 30 samples of each mode
    // and names the short side's count. With 30 of each and a Wi-Fi median of 35, the difference
    // is called negligible; a wired loss of 0.001 leaves out the wired-loss sentence.
    struct Case {
        DocumentShape shape;
        DossierPage page;
        QString shown;
        QString absent;
    } cases[] = {
        {{.outages = 24}, DossierPage::outages, "még tartott", "További"},
        {{.outages = 25}, DossierPage::outages, "További 1 kimaradás a nyers adatban szerepel.", ""},
        {{.gaps = 20}, DossierPage::gapLedger, "Kezdet Vég Hossz", "További"},
        {{.gaps = 21}, DossierPage::gapLedger, "További 1 hézag.", ""},
        {{.gaps = 0}, DossierPage::gapLedger,
         "Az időszakban nem volt olyan szakasz, ahol a mérés több mint öt percre megszakadt volna.", "Kezdet"},
        {{.outages = 0}, DossierPage::outages, "A vizsgált időszakban nem rögzítettünk teljes kimaradást.", "Kezdet"},
        {{.wifiSamples = 29, .wiredSamples = 500}, DossierPage::wiredComparison,
         "Az időszakban nem volt elegendő Wi-Fi mérés (29 minta).", "legalább 30 mérés kell"},
        {{.wifiSamples = 10, .wiredSamples = 10}, DossierPage::wiredComparison,
         "Az időszakban nem volt elegendő vezetékes mérés (10 minta). Az összehasonlításhoz mindkét módból legalább 30 "
         "mérés kell.",
         "Mérési mód"},
        {{.wifiSamples = 30, .wiredSamples = 30, .wifiMedian = 35}, DossierPage::wiredComparison, "Ez elhanyagolható.",
         "Ez érdemi"},
        {{.wiredLoss = 0.001}, DossierPage::wiredComparison, "Mérési mód", "Csomagvesztés vezetéken"},
        {{.region = nullptr}, DossierPage::nextSteps, "2. Ha a szolgáltató nem orvosolja: keresse fel", "Panasszal"},
        {{.loss = false}, DossierPage::timeline, "az útválasztón túli szakasz", "Csomagvesztés ugyanebben"},
        {{.timelineSlices = 0}, DossierPage::timeline, "Ebben az időszakban nincs megjeleníthető mérés.",
         "az előfizető útválasztója"},
    };
    for (const Case& c : cases) {
        // Each case builds its own document and PDF, because a shape can change what the pages
        // hold and where they fall.
        const DossierDocument doc = sampleDocument(c.shape);
        const QString text = pdfPageText(renderToFile(doc), pageNumberOf(doc, c.page));
        EXPECT_TRUE(text.contains(c.shown)) << c.shown.toStdString() << "\n" << text.toStdString();
        // The negative check is skipped for an empty string, since every text contains it and
        // EXPECT_FALSE would always fail.
        if (!c.absent.isEmpty()) {
            EXPECT_FALSE(text.contains(c.absent)) << c.absent.toStdString() << "\n" << text.toStdString();
        }
    }
}

// A word from pdftotext's bounding-box output, with its vertical extent in points measured down
// from the top of the page; horizontal positions are not kept.
struct Word {
    double yMin, yMax;
    QString text;
};

// Runs pdftotext -bbox on one page, with "-" sending the HTML to standard output, and parses each
// word element. If the tool cannot start or does not finish within 60 s, the output read is empty
// and so is the list.
std::vector<Word> pageWords(const QString& pdf, int page)
{
    QProcess p;
    p.start("pdftotext", {"-bbox", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    // The pattern expects the attributes in the order xMin, yMin, xMax, yMax as plain decimals; it
    // captures only yMin, yMax and the raw word text.
    static const QRegularExpression word(
        "<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">([^<]*)</word>");
    std::vector<Word> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3)});
    }
    return words;
}

TEST(DossierPdfTest, FooterSitsAtTheBottomOfAShortPage)
{
    const DossierDocument doc = sampleDocument();
    const QString path = renderToFile(doc);
    const auto words = pageWords(path, pageNumberOf(doc, DossierPage::rawData));
    // The footer's "készült" word marks where the footer line sits on this page.
    const auto made = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == "készült"; });
    ASSERT_NE(made, words.end());
    // 842 points is the A4 height. The footer band ends one padding above it, and the word must
    // lie within the band's height, with half a point of slack for font metrics.
    const double bottom = 842 - DossierPageView::padding;
    EXPECT_GE(made->yMin, bottom - DossierPageView::footerHeight() - 0.5);
    EXPECT_LE(made->yMax, bottom + 0.5);
}

TEST(DossierPdfTest, FullPagesStayAboveTheFooter)
{
    // Every table at its cap, the longest texts (the anonymised cover's note included): nothing may
    // run into the footer line.
    DossierDocument doc = sampleDocument({.outages = 30, .gaps = 40, .hours = 24, .accessPoints = 20});
    doc.request.anonymiseNetworkNames = true;
    for (int i = 0; i < 12; ++i) // beside the outages, more other incidents than their table shows
        doc.outages.push_back({QUuid::createUuid(), doc.request.end - 600.0 * (i + 1), doc.request.end - 600.0 * i,
                               FaultLocation::provider, {}, IncidentNature::slowness, {}});
    // Four probe families with extreme figures (1234.5 ms, 100% loss, six-digit counts) widen
    // every cell of the family table.
    for (ProbeKind kind : {ProbeKind::gateway, ProbeKind::publicIP, ProbeKind::dns, ProbeKind::http})
        doc.familyLegs.push_back({kind, 0.4, 1234.5, 0.012, 1.0, 100000, 100000});
    for (int i = 0; i < 12; ++i) // the IPv6 page's incidents beyond its table
        doc.ipv6Incidents.push_back({IncidentClassification::ipv6NameOrPageIssue, doc.request.start + 9000.0 * i,
                                     doc.request.start + 9000.0 * i + 5400});
    const QString path = renderToFile(doc);
    // POLVARINE_DOSSIER_KEEP=<folder> keeps this fullest dossier for a look.
    if (const QString keep = qEnvironmentVariable("POLVARINE_DOSSIER_KEEP"); !keep.isEmpty())
        QFile::copy(path, keep + "/fullest-dossier.pdf");
    // A word belongs to the body if its top is above the footer line less 1 point; its bottom must
    // then end no lower than the footer line less the gap, with 1 point of slack.
    const double limit = DossierPageView::footerTop() - DossierPageView::footerGap + 1.0;
    const int count = static_cast<int>(DossierPaginator::pages(doc).size());
    for (int page = 1; page <= count; ++page) {
        double lowest = 0;
        QString lowestWord;
        for (const Word& w : pageWords(path, page))
            if (w.yMin < DossierPageView::footerTop() - 1 && w.yMax > lowest) {
                lowest = w.yMax;
                lowestWord = w.text;
            }
        EXPECT_LE(lowest, limit) << "page " << page << " runs into the footer at \"" << lowestWord.toStdString() << "\"";
    }
}

TEST(DossierPdfTest, TheAnonymisedVersionSaysSoOnItsCover)
{
    for (const bool anonymised : {false, true}) {
        DossierDocument doc = sampleDocument();
        doc.request.anonymiseNetworkNames = anonymised;
        // The cover is taken as page 1, and the notice must appear exactly when
        // anonymiseNetworkNames is set.
        const QString cover = pdfPageText(renderToFile(doc), 1);
        EXPECT_EQ(cover.contains("Anonimizált változat: a hálózat neve és a hozzáférési pontok címe nem szerepel benne."),
                  anonymised)
            << cover.toStdString();
    }
}

TEST(DossierPdfTest, EveryMeasuredHourIsListedInOneOrTwoColumns)
{
    // Hours in the table's reading order; the evening is never left out.
    const struct {
        int hours;
        std::size_t tables;
    } cases[] = {{8, 1}, {12, 1}, {13, 2}, {24, 2}};
    // Up to 12 hours fit one table and 13 or more split into two; the tables are counted by how
    // often their header row appears.
    for (const auto& c : cases) {
        const DossierDocument doc = sampleDocument({.hours = c.hours});
        const QString text = pdfPageText(renderToFile(doc), pageNumberOf(doc, DossierPage::hourlyProfile));
        // Every measured hour's label, as dossier::hourText formats it, must be somewhere in the
        // text, so no hour drops out when the table splits.
        for (int h = 0; h < c.hours; ++h)
            EXPECT_TRUE(text.contains(dossier::hourText(h))) << c.hours << " hours lack " << h << ":\n" << text.toStdString();
        EXPECT_EQ(static_cast<std::size_t>(text.count("Jellemző válaszidő Veszteség Mérés")), c.tables) << c.hours;
    }
}

TEST(DossierPdfTest, NamesFromTheAirCannotTurnTheTextAround)
{
    DossierDocument doc = sampleDocument();
    // U+202E would show the rest of its line backwards; U+2066 and U+200F would reorder it quietly.
    doc.accessPoints[0].label = QString::fromUtf8("Otthon\u202E-lenni-jo\u2066\u200F");
    const QString text = pdfPageText(renderToFile(doc), pageNumberOf(doc, DossierPage::accessPoints));
    // The control characters are removed rather than replaced, so the visible characters join up
    // as "Otthon-lenni-jo".
    EXPECT_TRUE(text.contains("Otthon-lenni-jo")) << text.toStdString();
    for (const char16_t control : {u'\u202E', u'\u2066', u'\u200F'})
        EXPECT_FALSE(text.contains(QChar(control)));
}

TEST(DossierPdfTest, ASliceMeasuredAloneShowsOnBothCharts)
{
    // One 12-minute slice measured (every packet lost), none in the slices around it.
    DossierDocument doc = sampleDocument();
    // All three series are cleared in every slice, so the measured slice has no neighbour to draw
    // a line to and must show as a mark of its own.
    for (DossierTimelinePoint& t : doc.timeline) {
        t.lossRatio.reset();
        t.providerMilliseconds.reset();
        t.routerMilliseconds.reset();
    }
    // A loss ratio of 1.0 is plotted as 100 on the loss chart, which is why the loss case looks
    // for its mark at value 100.
    doc.timeline[60].lossRatio = 1.0;
    doc.timeline[60].providerMilliseconds = 48.0;
    const DossierPageView view(DossierPage::timeline, doc, 6, 13);
    const struct {
        const char* name;
        PVChartSpec spec;
        double value;
        QColor color;
    } cases[] = {{"loss", view.lossChartSpec(), 100.0, DossierPalette::red()},
                 {"latency", view.latencyChartSpec(), 48.0, DossierPalette::blue()}};
    for (const auto& c : cases) {
        // The chart is painted over the whole 515 × 130 white image, and the same rectangle is
        // laid out again below to find where the point should land.
        QImage img(515, 130, QImage::Format_ARGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            paintChart(p, QRectF(img.rect()), c.spec, DossierPageView::chartStyle());
        }
        if (const QString keep = qEnvironmentVariable("POLVARINE_DOSSIER_KEEP"); !keep.isEmpty())
            img.save(keep + "/lone-slice-" + c.name + ".png");
        // Laying out the chart with the same spec, rectangle and style gives the painter's own
        // mapping from (time, value) to pixels.
        const PVChartLayout L = layoutChart(c.spec, QRectF(img.rect()), DossierPageView::chartStyle());
        const QPoint at = L.map({doc.timeline[60].time, c.value}).toPoint();
        int marked = 0;
        // Scans a 9 × 7 window around the expected point. A pixel counts when the sum of its
        // channel differences from the series colour is under 60, and pixels off the image count
        // as white; at least 4 such pixels show that a mark was drawn.
        for (int y = at.y() - 3; y <= at.y() + 3; ++y)
            for (int x = at.x() - 4; x <= at.x() + 4; ++x) {
                const QColor px = img.rect().contains(x, y) ? img.pixelColor(x, y) : QColor(Qt::white);
                marked += std::abs(px.red() - c.color.red()) + std::abs(px.green() - c.color.green()) +
                                      std::abs(px.blue() - c.color.blue()) < 60
                              ? 1
                              : 0;
            }
        EXPECT_GE(marked, 4) << c.name << ": the lone slice left no mark at " << at.x() << "," << at.y();
    }
}

// The month's cuts through the store's own retention pass under each policy, run 13 hours before a 30-day
// and a 7-day dossier: each is an outage whether its day is kept raw or only rolled up (the slowdown is
// named alike), the summary, the outage page and the raw-data facts give the journal's count and total,
// and the note on the rolled-up part names the retention in force.
TEST(DossierPdfTest, EveryPageGivesTheJournalsOutagesUnderEveryRetention)
{
    // The dossiers end 30 s after budapestOctober(30, 19, 0), and the same instant is passed to
    // the month's writer.
    const Timestamp end = budapestOctober(30, 19, 0) + 30;
    const DossierMonth month = writeDossierMonth(false, end, end);
    // Each tuple gives a policy's name, the policy, how many of the month's cuts end before the
    // oldest raw sample left after its retention pass (2 for standard, 3 for compact, none for
    // long-term), and the retention phrase the note must quote.
    for (const auto& [name, retention, rolledUpCuts, kept] :
         {std::tuple{"standard", RetentionPolicy::standard(), 2, "7 nap"}, std::tuple{"compact", RetentionPolicy::compact(), 3, "2 nap"},
          std::tuple{"long", RetentionPolicy::longTerm(), 0, "30 nap"}}) {
        const QString path = freshDatabasePath(QString::fromLatin1(name));
        // VACUUM INTO writes a full copy of the month's database to a fresh path, so pruning under
        // one policy cannot reach the copy the next policy uses.
        RawDb(month.path).exec(QStringLiteral("VACUUM INTO '%1';").arg(path));
        store::StoreDatabase db(StoreLocation::file(path));
        // The retention pass runs as of 13 hours before the dossiers' end.
        db.rollUpAndPrune(retention, end - 13 * 3600);
        RawDb raw(path);
        // rawFrom is the oldest raw sample left; cuts that end before it survive only in roll-ups.
        const Timestamp rawFrom = raw.real(QStringLiteral("SELECT MIN(timestamp) FROM network_samples;")).value();
        EXPECT_EQ(std::count_if(month.cuts.begin(), month.cuts.end(), [&](const auto& c) { return c.end < rawFrom; }),
                  rolledUpCuts) << name;
        for (const double days : {30.0, 7.0}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(int(days)) + " days");
            // The request runs from the chosen number of days before end up to end, is not
            // anonymised, uses region "HU" and passes the policy's raw retention; the document is
            // made as of end with version "1.0".
            const DossierDocument doc = DossierBuilder::makeDocument(
                {end - days * 86400, end, false, QStringLiteral("HU"), retention.rawSampleSeconds}, end, db, QStringLiteral("1.0"));
            // The journal lists the outage rows that end on or after the period's start, ordered
            // by start, each as "id start duration". The start is formatted with three fixed
            // decimals so the SQL literal never takes exponent form. A 30-day period finds 5 rows
            // and a 7-day one 3.
            const QStringList journal = raw.column(
                QStringLiteral("SELECT id || ' ' || start_timestamp || ' ' || (end_timestamp - start_timestamp) FROM "
                               "incidents WHERE outage = 1 AND end_timestamp >= %1 ORDER BY start_timestamp;")
                    .arg(end - days * 86400, 0, 'f', 3));
            ASSERT_EQ(journal.size(), days > 7 ? 5 : 3);
            // The document's outages must match the journal one for one, in the same order and by
            // id, under every policy.
            const std::vector<OutageRecord> cuts = doc.trueOutages();
            ASSERT_EQ(cuts.size(), static_cast<std::size_t>(journal.size()));
            const QString pdf = renderToFile(doc, QStringLiteral("%1-%2.pdf").arg(QLatin1String(name)).arg(days));
            const QString outagePage = pdfPageText(pdf, pageNumberOf(doc, DossierPage::outages));
            double total = 0;
            for (std::size_t i = 0; i < cuts.size(); ++i) {
                const QStringList cut = journal[qsizetype(i)].split(u' ');
                EXPECT_EQ(cuts[i].id, QUuid::fromString(cut[0])) << i;
                EXPECT_EQ(title(cuts[i].nature), QStringLiteral("Kimaradás")) << i;
                // The outage page shows each journal start as DossierFormat::dateText formats it.
                EXPECT_TRUE(outagePage.contains(DossierFormat::dateText(cut[1].toDouble()))) << i;
                // The summed journal durations must reappear, through DossierFormat::durationText,
                // in the summary sentence below.
                total += cut[2].toDouble();
            }
            for (const OutageRecord& other : doc.otherIncidents()) // the slowdown, in the month only
                EXPECT_EQ(title(other.nature), QStringLiteral("Lassulás"));
            // The one slowdown falls inside the 30-day period only.
            EXPECT_EQ(doc.otherIncidents().size(), days > 7 ? 1u : 0u);
            const QString summary = pdfPageText(pdf, pageNumberOf(doc, DossierPage::summary)).simplified();
            EXPECT_TRUE(summary.contains(QStringLiteral("Az időszakban %1 kimaradás volt, összesen %2")
                                             .arg(journal.size()).arg(DossierFormat::durationText(total))))
                << summary.toStdString();
            // With outages in the period, the summary never gives the all-clear sentence.
            EXPECT_FALSE(summary.contains(QStringLiteral("A kapcsolat rendben van."))) << summary.toStdString();
            // The note on rolled-up periods may be absent; when it is present it must quote the
            // policy's raw retention.
            const QString note = doc.aggregatedPeriodsNote().value_or(QString());
            EXPECT_TRUE(note.isEmpty() || note.contains(QStringLiteral("régebbi, mint az utolsó %1,").arg(kept)))
                << note.toStdString();
            EXPECT_TRUE(pdfPageText(pdf, pageNumberOf(doc, DossierPage::rawData))
                            .contains(QStringLiteral("Rögzített kimaradás %1 ").arg(journal.size())));
        }
    }
}

// Runs the rest of a scope with the effective ids of an unprivileged user when the tests run as
// root, who may write into any folder.
struct Unprivileged {
    // Records whether both ids were changed, so the destructor switches back only then.
    bool dropped = false;
    Unprivileged()
    {
        // The group goes first: once the effective user is no longer root, the process could not
        // change its group.
        if (geteuid() == 0)
            dropped = setegid(65534) == 0 && seteuid(65534) == 0;
    }
    // Switches back in reverse order: the user id becomes root first, because only root may then
    // set the group back.
    ~Unprivileged()
    {
        if (dropped) {
            // The results are not checked.
            [[maybe_unused]] const int a = seteuid(0);
            [[maybe_unused]] const int b = setegid(0);
        }
    }
};

TEST(DossierPdfTest, FailedWritesKeepTheEarlierFile)
{
    // Marker bytes for a file already at the target, so the test can see that a failed write
    // leaves it byte for byte.
    const QByteArray earlier = "%PDF-1.4 an earlier dossier of the same days";
    enum class Failure { unwritableFolder, paintingFails, noPages };
    for (Failure failure : {Failure::unwritableFolder, Failure::paintingFails, Failure::noPages}) {
        const QString root = makeTempDir();
        // Others may read and enter the root, so the unprivileged user can still reach the Desktop
        // folder inside it.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        const QString folder = root + "/Desktop";
        QDir().mkpath(folder);
        const QString target = folder + "/Polvarine-meresi-dosszie-20260301-20260308.pdf";
        // The no-pages case starts without a file, to check that a refused render creates nothing.
        if (failure != Failure::noPages) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        const DossierDocument doc = sampleDocument();
        switch (failure) {
        case Failure::unwritableFolder: {
            // Write permission is taken from the folder; when the tests run as root, the dropped
            // user ids below make the permission count.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
            Unprivileged user;
            try {
                DossierPDFRenderer().render(doc, DossierPaginator::pages(doc), QUrl::fromLocalFile(target));
                ADD_FAILURE() << "an unwritable folder was written";
            } catch (const DossierError& e) {
                EXPECT_EQ(e.kind(), DossierError::Kind::destinationNotWritable);
                EXPECT_EQ(e.cause(), FailureCause::noPermission);
                EXPECT_EQ(e.errorDescription(), "A dokumentum nem írható ide: " + target +
                                                    ". Nincs engedély a fájl vagy a mappa eléréséhez.");
            }
            break;
        }
        case Failure::paintingFails:
            // Five pages are asked for and the painter throws on page 2; the exception must come
            // out as the same std::runtime_error.
            EXPECT_THROW(dossier::writePdf(target, 5,
                                           [](QPainter&, int page) {
                                               if (page == 2)
                                                   throw std::runtime_error("painting failed");
                                           },
                                           {}),
                         std::runtime_error);
            break;
        case Failure::noPages:
            try {
                // An empty page list must fail with nothingToReport before anything is written.
                DossierPDFRenderer().render(doc, {}, QUrl::fromLocalFile(target));
                ADD_FAILURE() << "an empty page list was rendered";
            } catch (const DossierError& e) {
                EXPECT_EQ(e.kind(), DossierError::Kind::nothingToReport);
            }
            break;
        }
        // Owner write permission is given back so the folder can be listed and cleaned up; the
        // listing includes hidden files so a leftover temporary file shows.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        // After a refused render the folder stays empty; after any other failure the earlier bytes
        // are intact and the target is the only file.
        if (failure == Failure::noPages) {
            EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
        } else {
            EXPECT_EQ(readAll(target), earlier);
            EXPECT_EQ(left, QStringList{QFileInfo(target).fileName()}) << "a temporary file was left behind";
        }
    }
}

// Spawns the coroutine on the Qt executor and pumps the event loop for up to 60 s until the
// completion handler has run, then rethrows the coroutine's exception or returns its value.
template <typename T> T awaitOnGui(rt::awaitable<T> op)
{
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
    // The handler gets an exception pointer and a value; the value is stored only when there is no
    // exception.
    asio::co_spawn(rt::QtExecutor(), std::move(op), [&](std::exception_ptr e, T v) {
        error = e;
        if (!e)
            value.emplace(std::move(v));
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done; }, std::chrono::seconds(60)));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

// The same as the overload above, for coroutines that return nothing.
void awaitOnGui(rt::awaitable<void> op)
{
    bool done = false;
    std::exception_ptr error;
    asio::co_spawn(rt::QtExecutor(), std::move(op), [&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done; }, std::chrono::seconds(60)));
    if (error)
        std::rethrow_exception(error);
}

// A store with one probe batch ten minutes into the test week.
std::shared_ptr<SQLiteStore> storeWithABatch()
{
    auto store = std::make_shared<SQLiteStore>(SQLiteStore::Location::inMemory());
    // The insert is awaited, so the batch is stored before any service reads the store.
    awaitOnGui(store->insertSamples(makeBatch(kWeekStart + 600)));
    return store;
}

TEST(DossierServiceTest, MakesTheFolderAndNamesTheFileAfterThePeriod)
{
    // The clock passed to the service is fixed at two hours into the week, after the requested
    // hour has ended.
    PdfDossierService service(storeWithABatch(), "1.0", [] { return kWeekStart + 7200; });
    // None of these nested folders exist, so the service must create every one of them.
    const QString folder = makeTempDir() + "/no/such/Asztal";
    const DossierRequest sameDay{kWeekStart, kWeekStart + 3600, false, std::nullopt};
    const QUrl url = awaitOnGui(service.create(sameDay, QUrl::fromLocalFile(folder)));
    // The file is named after the period's first and last days as yyyymmdd; a period within one
    // day repeats the same date.
    EXPECT_EQ(url.toLocalFile(), folder + "/Polvarine-meresi-dosszie-20260301-20260301.pdf");
    const QString info = pdfInfo(url.toLocalFile());
    // This one-hour dossier has 10 pages, against the sample's 13.
    EXPECT_TRUE(info.contains("Pages:           10\n")) << info.toStdString();
    EXPECT_TRUE(info.contains("Author:          Polvarine 1.0\n"));
    // The same pair of days again: the same path, replaced.
    EXPECT_EQ(awaitOnGui(service.create(sameDay, QUrl::fromLocalFile(folder))), url);
    // The anonymised version of the same days sits next to it and replaces nothing.
    DossierRequest anonymised = sameDay;
    anonymised.anonymiseNetworkNames = true;
    EXPECT_EQ(awaitOnGui(service.create(anonymised, QUrl::fromLocalFile(folder))).toLocalFile(),
              folder + "/Polvarine-meresi-dosszie-20260301-20260301-anonim.pdf");
    // Exactly two files remain: the plain one, written twice, and the anonymised one.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

TEST(DossierServiceTest, APeriodWithoutMeasurementsMakesNoFile)
{
    // The clock is 30 days on, well past the requested day.
    PdfDossierService service(storeWithABatch(), "1.0", [] { return kWeekStart + 30 * 86400; });
    const QString folder = makeTempDir() + "/Asztal";
    // The day after the only batch.
    const DossierRequest empty{kWeekStart + 86400, kWeekStart + 2 * 86400, false, std::nullopt};
    // The period holds no measurement, so the service must refuse with nothingToReport.
    try {
        awaitOnGui(service.create(empty, QUrl::fromLocalFile(folder)));
        ADD_FAILURE() << "a dossier of an empty period was made";
    } catch (const DossierError& e) {
        EXPECT_EQ(e.kind(), DossierError::Kind::nothingToReport);
    }
    // The folder is never created, so the empty period is refused before the folder would be made.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(DossierServiceTest, AFolderThatCannotBeMadeIsAFileSystemError)
{
    PdfDossierService service(storeWithABatch(), "1.0");
    const QString blocker = makeTempDir() + "/a-file";
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The destination sits under a regular file, so creating its folder fails, and the service
    // lets std::filesystem's error through.
    const DossierRequest request{kWeekStart, kWeekStart + 3600, false, std::nullopt};
    EXPECT_THROW(awaitOnGui(service.create(request, QUrl::fromLocalFile(blocker + "/Desktop"))),
                 std::filesystem::filesystem_error);
}

} // namespace
