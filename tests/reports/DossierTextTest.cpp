// The dossier's page list, its record arithmetic, its wording and its value texts.
#include "app/PlatformTexts.h"
#include "core/analysis/Statistics.h"
#include "core/app/HistoryViewModel.h"
#include "core/records/Localization.h"
#include "core/store/StoreDatabase.h"
#include "reports/DossierBuilder.h"
#include "reports/DossierFormat.h"
#include "reports/DossierModel.h"
#include "reports/ReportWording.h"

#include <QDateTime>
#include <QTimeZone>

#include <QRegularExpression>

#include "tests/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <tuple>

using namespace pv;

namespace {

// Seconds in an hour and in a day, used for request durations and sample spacing.
constexpr double kHour = 3600;
constexpr double kDay = 86400;

// Sets only what the paginator looks at: a request of the given duration from a fixed epoch
// second, the sample count, an optional single hourly entry (hour 7, 20 ms) and accessPoints
// entries named by their index.
DossierDocument document(long long sampleCount, double duration, bool withProfile, int accessPoints)
{
    DossierDocument doc;
    doc.request = {1767225600, 1767225600 + duration, false, std::nullopt};
    doc.sampleCount = sampleCount;
    if (withProfile)
        doc.hourlyProfile.push_back({7, 20.0, 0.0, 5});
    for (int i = 0; i < accessPoints; ++i)
        doc.accessPoints.push_back({QString::number(i), std::nullopt, 1, std::nullopt, 0});
    return doc;
}

TEST(DossierPaginatorTest, PagesFollowTheDocumentAtTheirLimits)
{
    using P = DossierPage;
    // Every document opens with these five pages in this order and ends with the five below. The
    // optional pages fall between them in the order timeline, hourly profile, access points.
    const std::vector<P> fixedHead{P::cover, P::summary, P::scopeAndLimits, P::coverage, P::outages};
    const std::vector<P> fixedTail{P::wiredComparison, P::gapLedger, P::methodology, P::nextSteps, P::rawData};
    struct Case {
        long long samples;
        double duration;
        bool profile;
        int accessPoints;
        std::vector<P> optional;
    } cases[] = {
        {29, 23 * kHour, true, 0, {}},
        {30, 23 * kHour, true, 0, {P::timeline}},
        {29, kDay, true, 0, {P::hourlyProfile}},
        {29, kDay - 1, true, 0, {}},
        {29, 30 * kDay, false, 0, {}},
        {29, kDay, true, 2, {P::hourlyProfile, P::accessPoints}},
        {30, 30 * kDay, true, 1, {P::timeline, P::hourlyProfile, P::accessPoints}},
    };
    for (const Case& c : cases) {
        std::vector<P> expected = fixedHead;
        expected.insert(expected.end(), c.optional.begin(), c.optional.end());
        expected.insert(expected.end(), fixedTail.begin(), fixedTail.end());
        const auto pages = DossierPaginator::pages(document(c.samples, c.duration, c.profile, c.accessPoints));
        EXPECT_EQ(pages, expected) << c.samples << " samples, " << c.duration << " s";
        // Index 2 is page 3 because pages are numbered from one, which the cover's pointer relies
        // on.
        EXPECT_EQ(pages.at(2), P::scopeAndLimits) << "the cover note points at page 3";
    }
}

TEST(DossierModelTest, WiredComparisonNeedsThirtyOnEachSide)
{
    // The cases show both sides need at least thirty samples. The contribution is the Wi-Fi median
    // minus the wired median, so 20 - 12 gives 8 and 10 - 15 gives -5. A missing median gives no
    // contribution even when the counts make the comparison conclusive.
    struct Case {
        int wifi, wired;
        std::optional<double> wifiMedian, wiredMedian;
        bool conclusive;
        std::optional<double> contribution;
    } cases[] = {
        {30, 30, 20.0, 12.0, true, 8.0},
        {30, 29, 20.0, 12.0, false, std::nullopt},
        {29, 30, 20.0, 12.0, false, std::nullopt},
        {30, 30, 10.0, 15.0, true, -5.0},
        {40, 40, std::nullopt, 15.0, true, std::nullopt},
    };
    for (const Case& c : cases) {
        WiredWiFiComparison w{c.wifi, c.wifiMedian, 0.0, c.wired, c.wiredMedian, 0.0};
        EXPECT_EQ(w.isConclusive(), c.conclusive) << c.wifi << "/" << c.wired;
        EXPECT_EQ(w.wifiContributionMs(), c.contribution) << c.wifi << "/" << c.wired;
    }
}

TEST(DossierModelTest, OutageShareCountsClosedOutagesOverMeasuredTime)
{
    DossierDocument doc = document(100, 1000, false, 0);
    // The first outage is closed and runs from 100 to 400, lasting 300 s. The second starts at 500
    // and stays open.
    doc.outages = {{QUuid::createUuid(), 100, 400.0, FaultLocation::offline, {}, IncidentNature::outage, {}},
                   {QUuid::createUuid(), 500, std::nullopt, FaultLocation::offline, {}, IncidentNature::outage, {}}};
    EXPECT_TRUE(doc.outages[1].isOpen());
    // An open outage adds nothing to duration sums.
    EXPECT_EQ(doc.outages[1].duration(), 0);
    doc.coverageRatio = 0.5;
    // Measured time is coverage times the request's duration: 0.5 × 1000 = 500 s. The closed 300 s
    // gives 0.6.
    EXPECT_DOUBLE_EQ(*doc.outageShareOfMeasuredTime(), 300.0 / 500.0);
    doc.coverageRatio = 0.2; // outages reaching outside the measured time are not clipped
    // 0.2 × 1000 leaves 200 measured seconds, so the same 300 s gives 1.5, a share above one.
    EXPECT_DOUBLE_EQ(*doc.outageShareOfMeasuredTime(), 1.5);
    doc.coverageRatio = 0;
    // With no measured time there is no share, rather than a division by zero.
    EXPECT_EQ(doc.outageShareOfMeasuredTime(), std::nullopt);
    // The summary opens true of the whole period: fine only while working, unless a fault is named.
    doc.attribution.location = FaultLocation::none;
    doc.attribution.headline = QStringLiteral("A kapcsolat rendben van.");
    // With no located fault and outages present, the attribution's all-clear headline is replaced
    // by one that limits it to the working time and mentions the outages.
    EXPECT_EQ(doc.headline(), QStringLiteral("A kapcsolat a működő időben rendben volt, de kimaradások is voltak."));
    // A slowdown the outage page lists (a roam is no fault of the line) is named beside them, or alone.
    const auto other = [](IncidentNature nature) {
        // A closed provider incident from 600 to 1800 s whose nature the caller chooses.
        OutageRecord o{QUuid::createUuid(), 600, 1800.0, FaultLocation::provider, {}, IncidentNature::outage, {}};
        o.nature = nature;
        return o;
    };
    doc.outages.push_back(other(IncidentNature::accessPointChange));
    // An access point change leaves the headline as it was.
    EXPECT_EQ(doc.headline(), QStringLiteral("A kapcsolat a működő időben rendben volt, de kimaradások is voltak."));
    doc.outages.push_back(other(IncidentNature::slowness));
    doc.outages.push_back(other(IncidentNature::loss));
    doc.outages.push_back(other(IncidentNature::slowness));
    // Slowness and loss add a bracketed list of other disturbances. Slowness is named once
    // although two records carry it.
    EXPECT_EQ(doc.headline(), QStringLiteral("A kapcsolat a működő időben többnyire rendben volt, de kimaradások és "
                                             "egyéb zavarok (lassulás, csomagvesztés) is voltak."));
    // Removing the two original records leaves no record of outage nature. The headline then drops
    // the working-time limit and the outages, naming only the disturbances, including the weak
    // Wi-Fi signal.
    doc.outages.erase(doc.outages.begin(), doc.outages.begin() + 2);
    doc.outages.push_back(other(IncidentNature::wifiSignal));
    EXPECT_EQ(doc.headline(), QStringLiteral("A kapcsolat többnyire rendben volt, de zavarok (lassulás, csomagvesztés, "
                                             "gyenge Wi-Fi jel) is voltak."));
    // A fault the period's samples place is told in the past, as an ended incident is.
    doc.outages.clear();
    // With no incidents at all, the plain all-clear is told in the past tense.
    EXPECT_EQ(doc.headline(), QStringLiteral("A kapcsolat rendben volt."));
    doc.attribution.location = FaultLocation::provider;
    doc.attribution.headline = QStringLiteral("A hiba a routereden túl, a szolgáltatói szakaszon van.");
    // A located fault keeps the attribution's own headline, with its present-tense verb turned to
    // the past.
    EXPECT_EQ(doc.headline(), QStringLiteral("A hiba a routereden túl, a szolgáltatói szakaszon volt."));
}

TEST(DossierModelTest, ErrorsDescribeThemselves)
{
    const auto notWritable = DossierError::destinationNotWritable(QUrl::fromLocalFile(QStringLiteral("/tmp/a b/x.pdf")));
    // The path appears as a local path, so its space is not percent-encoded.
    EXPECT_EQ(notWritable.errorDescription(), QStringLiteral("A dokumentum nem írható ide: /tmp/a b/x.pdf"));
    // what() carries the same text, so a handler that sees only a std::exception still gets the
    // Hungarian sentence.
    EXPECT_STREQ(notWritable.what(), "A dokumentum nem írható ide: /tmp/a b/x.pdf");
    EXPECT_EQ(DossierError::nothingToReport().errorDescription(),
              QStringLiteral("Ebben az időszakban nincs mérés, amiből dokumentum készülhetne."));
}

// ---------------------------------------------------------------------------------------------

TEST(ReportWordingTest, NextStepsFollowTheExactRegionCode)
{
    const NextStepsText fallback = ReportWording::nextSteps(std::nullopt);
    const NextStepsText hungarian = ReportWording::nextSteps(QStringLiteral("HU"));
    const NextStepsText european = ReportWording::nextSteps(QStringLiteral("DE"));
    // Hungary gets one paragraph more than the fallback and the European set.
    ASSERT_EQ(fallback.paragraphs.size(), 2);
    ASSERT_EQ(european.paragraphs.size(), 2);
    ASSERT_EQ(hungarian.paragraphs.size(), 3);
    EXPECT_NE(fallback, european);
    // The European set's second paragraph names the regulation number checked here, which the
    // fallback does not.
    EXPECT_TRUE(european.paragraphs[1].contains(QStringLiteral("2015/2120")));
    EXPECT_EQ(hungarian.paragraphs[1],
              QStringLiteral("Ha a szolgáltató nem orvosolja: az NMHH a szelessav.net oldalon online mérést kínál, és "
                             "ingyenesen igényelhető mérődobozt is biztosít. A mérődoboz a szolgáltatás végpontján, "
                             "hetekig, automatikusan mér — pontosan az a fajta adat, amit ez az alkalmazás nem tud "
                             "előállítani."));
    // Every set opens with the same first step.
    EXPECT_EQ(fallback.paragraphs[0], european.paragraphs[0]);
    // The Hungarian first paragraph is the shared first step followed by a space and more text.
    EXPECT_TRUE(hungarian.paragraphs[0].startsWith(fallback.paragraphs[0] + QLatin1Char(' ')));

    // The match is exact and case-sensitive. Lower-case "hu", three-letter "HUN" and locale-style
    // "hu_HU" all fall back, "GR" counts as European while "EL" does not, and an empty string
    // falls back just as no code does.
    const struct {
        std::optional<QString> code;
        const NextStepsText& expected;
    } cases[] = {
        {QStringLiteral("US"), fallback}, {QStringLiteral("GR"), european}, {QStringLiteral("EL"), fallback},
        {QStringLiteral("hu"), fallback}, {QStringLiteral("HUN"), fallback}, {QStringLiteral("hu_HU"), fallback},
        {QStringLiteral("SK"), european}, {QStringLiteral("AT"), european}, {QString(), fallback},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportWording::nextSteps(c.code), c.expected) << c.code.value_or(QStringLiteral("nil")).toStdString();
    // Every variant shares the next-steps page title.
    for (const NextStepsText* text : {&fallback, &hungarian, &european})
        EXPECT_EQ(text->title, title(DossierPage::nextSteps));
}

// Collects every fixed wording text, the next-steps paragraphs for three regions and every page
// title. Its result changes once platform texts are installed, so the test below calls it before
// and after.
QStringList everyWordingText()
{
    QStringList texts{ReportWording::title(),         ReportWording::documentKind(),
                      ReportWording::scopeTitle(),    ReportWording::methodologyTitle(),
                      ReportWording::noOutages(),     ReportWording::gapExplanation(),
                      ReportWording::rawDataAvailability(), ReportWording::preparedOnSubscriberMachine()};
    texts << ReportWording::scopeParagraphs() << ReportWording::methodologyParagraphs();
    for (const char* code : {"HU", "DE", "US"})
        texts << ReportWording::nextSteps(QString::fromLatin1(code)).paragraphs;
    for (DossierPage page : allDossierPages())
        texts << title(page);
    return texts;
}

TEST(ReportWordingTest, NoTextOrTitleUsesAForbiddenTermInEitherWording)
{
    // Without terms, the loop below would pass on any text.
    ASSERT_FALSE(ReportWording::forbiddenTerms().isEmpty());
    QStringList texts = everyWordingText(); // the keys, as written
    installPlatformTexts();
    const QStringList linux = everyWordingText(); // what a Linux user reads
    for (const QString& text : linux)
        EXPECT_FALSE(text.contains(QStringLiteral("Mac"))) << text.toStdString();
    // Installing the platform texts must change at least one string; otherwise the Linux pass
    // would merely repeat the first one.
    EXPECT_NE(texts, linux) << "the computer's name goes through the platform table";
    texts << linux;
    // Both the raw keys and the Linux texts are checked, each against every term, ignoring case.
    for (const QString& text : texts)
        for (const QString& term : ReportWording::forbiddenTerms())
            EXPECT_FALSE(text.contains(term, Qt::CaseInsensitive)) << term.toStdString() << " in " << text.toStdString();
}

// Before a quoted text the article follows its first sound: "az" before a vowel, "a" otherwise.
TEST(ReportWordingTest, QuotedTextsTakeTheArticleOfTheirFirstSound)
{
    const struct {
        const char* quoted;
        bool capital;
        const char* text;
    } cases[] = {{"indítsa újra a routert", true, "Az „indítsa újra a routert”"},
                 {"az előfizető Wi-Fi hálózata a hibás", false, "az „az előfizető Wi-Fi hálózata a hibás”"},
                 {"Újraindítás", false, "az „Újraindítás”"},
                 {"néha akadozik", true, "A „néha akadozik”"},
                 {"", false, "a „”"}};
    // The cases cover an accented capital vowel ("Ú" takes "az"), the capital flag choosing "Az"
    // or "A", and an empty quote taking "a".
    for (const auto& c : cases)
        EXPECT_EQ(DossierFormat::quotedWithArticle(QString::fromUtf8(c.quoted), c.capital), QString::fromUtf8(c.text));
    // Matches "a" before a quote that opens with a vowel, or "az" before one that does not. Any
    // match in the full wording set means an article disagrees with its quote.
    const QRegularExpression wrong(QStringLiteral("\\b([Aa] „[aáeéiíoóöőuúüűAÁEÉIÍOÓÖŐUÚÜŰ]|[Aa]z „[^aáeéiíoóöőuúüűAÁEÉIÍOÓÖŐUÚÜŰ])"));
    for (const QString& text : everyWordingText())
        EXPECT_FALSE(text.contains(wrong)) << text.toStdString();
}

// ---------------------------------------------------------------------------------------------

TEST(DossierFormatTest, DurationsRoundHalfAwayThenPickTheirUnit)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0 mp"},           {42, "42 mp"},          {59.4, "59 mp"},        {59.5, "1 perc"},
        {119.9, "2 perc"},     {177, "2 perc 57 mp"},  {400.4, "6 perc 40 mp"}, {1790, "30 perc"},
        {3569, "59 perc"},     {3599.4, "1.0 óra"},    {3599.5, "1.0 óra"},
        {3600, "1.0 óra"},     {5400, "1.5 óra"},      {86399, "24.0 óra"},    {86400, "1.0 nap"},
        {172800, "2.0 nap"},
    };
    // Seconds first round half away from zero, so 59.4 gives 59 mp and 59.5 becomes 60, which
    // reads as 1 perc. Short spans keep minutes and seconds (400.4 gives 6 perc 40 mp), while 1790
    // reads as 30 perc. Rounding to 3599 already reads as 1.0 óra. Hours show one decimal up to
    // 86399, and a full day switches to days.
    for (const auto& c : cases)
        EXPECT_EQ(DossierFormat::durationText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(DossierFormatTest, LatenciesAndRatios)
{
    EXPECT_EQ(DossierFormat::millisecondsText(std::nullopt), QStringLiteral("—"));
    // 41.6 rounds to the nearest whole millisecond, 42.
    EXPECT_EQ(DossierFormat::millisecondsText(41.6), QStringLiteral("42 ms"));
    const struct {
        double ms;
        bool brief;
        const char* text;
    } latencies[] = {{0.4, false, "kevesebb mint 1 ms"}, {0.09, true, "<1 ms"}, {0.6, false, "kevesebb mint 1 ms"},
                     {0, false, "kevesebb mint 1 ms"}, {-0.2, true, "<1 ms"}, {41.6, true, "42 ms"}};
    for (const auto& c : latencies)
        EXPECT_EQ(DossierFormat::millisecondsText(c.ms, c.brief), QString::fromUtf8(c.text)) << c.ms;
    const struct {
        double ratio;
        int digits;
        const char* text;
    } cases[] = {{0.1234, 1, "12.3%"}, {0.1234, 0, "12%"}, {0.25, 0, "25%"}, {1, 1, "100.0%"}, {0, 2, "0.00%"}};
    for (const auto& c : cases)
        EXPECT_EQ(DossierFormat::percentText(c.ratio, c.digits), QString::fromUtf8(c.text)) << c.ratio;
    // A measured share, as the history and the dossier give it: some is never 0, short of all never 100.
    const std::pair<double, const char*> shares[] = {{0, "0"}, {0.003, "1"}, {0.015, "2"}, {0.9996, "99"}, {1, "100"}};
    for (const auto& [ratio, text] : shares)
        EXPECT_EQ(coveragePercentFigure(ratio), QString::fromUtf8(text)) << ratio;
}

TEST(DossierFormatTest, DatesInTheLocalZone)
{
    // The expected texts assume Budapest time, so the zone is a precondition, not something the
    // test sets itself.
    ASSERT_EQ(qEnvironmentVariable("TZ"), QStringLiteral("Europe/Budapest"));
    const QTimeZone utc = QTimeZone::utc();
    const struct {
        QDateTime at;
        const char* text;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 14), QTime(18, 5, 59), utc), "2026. 03. 14. 19:05"}, // winter, +1
        {QDateTime(QDate(2026, 7, 1), QTime(12, 0), utc), "2026. 07. 01. 14:00"},      // summer, +2
        {QDateTime(QDate(2026, 12, 31), QTime(23, 30), utc), "2027. 01. 01. 00:30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DossierFormat::dateText(static_cast<double>(c.at.toSecsSinceEpoch())), QString::fromUtf8(c.text));
}

} // namespace

// A month of two public hosts, 1.1.1.1 at 12 ms and 8.8.8.8 at 37 ms answering a little more often,
// rolled up by the store's own pass: the dossier (tiles, sentences, timeline, hourly profile, and each
// family on the IPv6 page, whose hosts are 14 and 39 ms) and the history's month quote the provider's
// one host, 12 ms, as its raw samples do.
TEST(DossierRolledHostsTest, ARolledUpMonthQuotesTheProvidersHostAsItsRawSamplesDo)
{
    const QString path = test::freshDatabasePath();
    store::StoreDatabase db(StoreLocation::file(path));
    // Thirty days of samples starting at a fixed epoch second.
    const Timestamp start = 1767225600, end = start + 30 * kDay;
    std::vector<NetworkSample> samples;
    // Each hour has six rounds. The 12 and 14 ms hosts answer in only the first five, and the 37
    // and 39 ms hosts answer in all six. So per hour the IPv4 family has five samples at 12 ms
    // against six at 37 ms, and pooling them would give a median of 37.
    for (Timestamp hour = start; hour < end; hour += kHour)
        for (int i = 0; i < 6; ++i)
            for (const auto& [host, ms, family] : {std::tuple{"1.1.1.1", 12.0, AddressFamily::ipv4},
                                                   std::tuple{"8.8.8.8", 37.0, AddressFamily::ipv4},
                                                   std::tuple{"2606:4700:4700::1111", 14.0, AddressFamily::ipv6},
                                                   std::tuple{"2001:4860:4860::8888", 39.0, AddressFamily::ipv6}})
                if (i < 5 || ms > 30) {
                    // Samples are spread 600 s apart per round, plus ms / 10 seconds (1.2, 3.7,
                    // 1.4 or 3.9), so no two hosts share a timestamp and each sample stays within
                    // its hour.
                    samples.push_back(test::makeSample(hour + 600 * i + ms / 10, ProbeKind::publicIP, ms));
                    samples.back().target.host = QString::fromLatin1(host);
                    samples.back().family = family;
                }
    test::RawDb(path).insertSamples(samples);
    std::vector<const NetworkSample*> raw;
    for (const NetworkSample& s : samples)
        raw.push_back(&s);
    // The raw-sample statistic must already quote 12 ms, the lone host's value, so both document
    // passes are held to what the raw samples give.
    ASSERT_EQ(stats::upperMedian(stats::providerLatencies(raw)), 12.0);

    const DossierRequest request{start, end, false, QStringLiteral("HU")};
    for (const bool rolled : {false, true}) {
        // The roll-up runs two hours past the period's end, and the next assertion confirms no raw
        // sample is left in range. The second pass must therefore build from rollups alone.
        if (rolled)
            db.rollUpAndPrune(RetentionPolicy{kHour, 1e10, 1e10, 1e10, 1e10}, end + 2 * kHour);
        ASSERT_EQ(db.samples(start, end).empty(), rolled);
        // The document is generated at the period's end, from the same request on both passes.
        const DossierDocument doc = DossierBuilder::makeDocument(request, end, db, QStringLiteral("1.0"));
        EXPECT_EQ(doc.onlyRollups, rolled);
        EXPECT_EQ(doc.medianProviderMs, 12.0) << rolled;
        EXPECT_EQ(doc.p95ProviderMs, 12.0) << rolled;
        EXPECT_EQ(doc.verdict.medianRtt, 12.0) << rolled;
        // The timeline keeps 120 points and the profile 24 hours whether built from raw samples or
        // rollups, each still at 12 ms.
        EXPECT_EQ(doc.timeline.size(), 120u) << rolled;
        for (const DossierTimelinePoint& point : doc.timeline)
            EXPECT_EQ(point.providerMilliseconds, 12.0) << rolled << " " << point.time;
        EXPECT_EQ(doc.hourlyProfile.size(), 24u) << rolled;
        for (const HourlyProfileEntry& hour : doc.hourlyProfile)
            EXPECT_EQ(hour.medianMilliseconds, 12.0) << rolled << " " << hour.hour;
        // The IPv6 family follows the same single-host rule, so it reports 14 ms rather than the
        // 39 ms host.
        const auto publicHosts = std::find_if(doc.familyLegs.begin(), doc.familyLegs.end(),
                                              [](const FamilyLegComparison& leg) { return leg.kind == ProbeKind::publicIP; });
        ASSERT_NE(publicHosts, doc.familyLegs.end()) << rolled;
        EXPECT_EQ(publicHosts->ipv4MedianMs, 12.0) << rolled;
        EXPECT_EQ(publicHosts->ipv6MedianMs, 14.0) << rolled;
    }
    // History buckets are built from rollups only, with an empty raw list. Thirty days split into
    // 96 slices of 27000 s (7.5 hours), each still quoting 12 ms.
    const std::vector<HistoryBucket> month = buildBuckets({}, db.rollups(kHour, start, end), start, end);
    ASSERT_EQ(month.size(), 96u);
    for (const HistoryBucket& slice : month)
        EXPECT_EQ(slice.medianProviderMs, 12.0) << slice.start;
}
