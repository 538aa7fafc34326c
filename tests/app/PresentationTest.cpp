/*
 * Tests the pv::presentation helpers that turn monitoring state into display texts: probe
 * freshness, Wi-Fi node history, session durations, and location, baseline, database and status
 * texts. The last test builds synthetic probe batches for a list of fault scenarios and runs them
 * through AttributionEngine and present::incidentFigures. It wraps each result in an Incident and
 * checks the finding's place and link, its JSON round trip, and its wording both while open and
 * once ended.
 */
#include "core/app/Presentation.h"

#include "core/analysis/Attribution.h"
#include "core/app/IncidentTexts.h"
#include "core/app/PresentStretch.h"
#include "tests/analysis/AnalysisFixtures.h"

#include <gtest/gtest.h>

using namespace pv;
using namespace pv::presentation;

// Traced bands: an age of 9.9 s is fresh, 19.99 s is late but not stale, and 20 s is out of date
// and stale. The seconds shown are truncated, so 9.9 shows as 9 and 19.99 as 19.
TEST(PresentationFreshness, BandsAndStaleness)
{
    const Timestamp now = 1'700'000'100;
    // While recording is paused, the summary says so and is never stale, whatever the age.
    EXPECT_EQ(probeFreshnessSummary(false, now - 1, now), QStringLiteral("A rögzítés szünetel"));
    EXPECT_FALSE(isProbeStale(false, now - 100, now));
    EXPECT_EQ(probeFreshnessSummary(true, std::nullopt, now), QStringLiteral("Várunk az első mérési körre"));
    EXPECT_EQ(probeFreshnessSummary(true, now - 9.9, now), QStringLiteral("Friss (9 mp)"));
    EXPECT_EQ(probeFreshnessSummary(true, now - 19.99, now), QStringLiteral("Késik (19 mp)"));
    EXPECT_FALSE(isProbeStale(true, now - 19.99, now));
    EXPECT_EQ(probeFreshnessSummary(true, now - 20, now), QStringLiteral("Elavult (20 mp)"));
    EXPECT_TRUE(isProbeStale(true, now - 20, now));
    // a batch from the future (clock moved back)
    EXPECT_EQ(probeFreshnessSummary(true, now + 30, now), QStringLiteral("Friss (0 mp)"));
    EXPECT_FALSE(isProbeStale(true, now + 30, now));
    EXPECT_EQ(probeFreshnessDetail(std::nullopt), QStringLiteral("A mérési kör még nem produkált teljes adagot."));
    EXPECT_TRUE(probeFreshnessDetail(now).startsWith(QStringLiteral("Utolsó teljes mérési kör: ")));
}

TEST(PresentationNodes, DistinctHistoryKeepsLatestAppearance)
{
    auto snap = [](const char* bssid) {
        WifiSnapshot w;
        w.bssid = QString::fromLatin1(bssid);
        return w;
    };
    // A node is placed by its latest appearance: A, seen at positions 0 and 2, ends up after B.
    const auto history = distinctNodeHistory({snap("A"), snap("B"), snap("A")});
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].bssid, QStringLiteral("B"));
    EXPECT_EQ(history[1].bssid, QStringLiteral("A"));
    EXPECT_TRUE(distinctNodeHistory({}).empty());
    EXPECT_FALSE(currentWifiSnapshot({}).has_value());
    // The current snapshot is the last element, and an empty list gives none.
    EXPECT_EQ(currentWifiSnapshot({snap("A"), snap("B")})->bssid, QStringLiteral("B"));
}

TEST(PresentationSession, DurationTexts)
{
    const Timestamp now = 10'000;
    // A session that started `ago` seconds before now; the other fields do not affect the text.
    auto session = [&](double ago) { return MeasurementSession{QUuid::createUuid(), now - ago, std::nullopt, 0}; };
    EXPECT_EQ(currentSessionDurationSummary(std::nullopt, now), QStringLiteral("Várunk az első mérési szakaszra"));
    EXPECT_EQ(currentSessionDurationSummary(session(42), now), QStringLiteral("42s"));
    // Seconds are rounded: 59.5 becomes 60, giving "1m 0s", and 3599.4 becomes 3599, giving "59m
    // 59s". From one hour on, minutes replace seconds and are truncated: 7530 is 2 h and 330 s,
    // which shows as "2h 5m".
    EXPECT_EQ(currentSessionDurationSummary(session(59.5), now), QStringLiteral("1m 0s"));
    EXPECT_EQ(currentSessionDurationSummary(session(725), now), QStringLiteral("12m 5s"));
    EXPECT_EQ(currentSessionDurationSummary(session(3599.4), now), QStringLiteral("59m 59s"));
    EXPECT_EQ(currentSessionDurationSummary(session(3600), now), QStringLiteral("1h 0m"));
    EXPECT_EQ(currentSessionDurationSummary(session(7530), now), QStringLiteral("2h 5m"));
    // A start in the future reads as 0 seconds.
    EXPECT_EQ(currentSessionDurationSummary(session(-50), now), QStringLiteral("0s"));
}

TEST(PresentationTexts, LocationBaselineAndDatabase)
{
    // An unrecognised status code gets the generic unknown text, while codes 3 and 4 share one
    // description.
    EXPECT_EQ(locationStatusDescription(42), QStringLiteral("A helymeghatározás állapota ismeretlen."));
    EXPECT_EQ(locationStatusDescription(3), locationStatusDescription(4));
    EXPECT_EQ(qualityBaselineSummary(std::nullopt), QStringLiteral("Referenciaablak: még nincs meg"));
    QualityBaseline b;
    b.nodeFingerprint.ssid = QStringLiteral("Otthon");
    b.savedAt = 1'700'000'000;
    // A missing BSSID and channel show as placeholders, followed by the saved time.
    EXPECT_TRUE(qualityBaselineSummary(b).startsWith(QStringLiteral("Referenciaablak: Otthon / Unknown BSSID / ch ?, ")));
    EXPECT_EQ(databaseLocationDescription(std::nullopt),
              QStringLiteral("Nincs írható adatbázis — a mérések csak a memóriában vannak."));
    EXPECT_EQ(databaseLocationDescription(QStringLiteral("/x/y.sqlite3")), QStringLiteral("/x/y.sqlite3"));
    EXPECT_EQ(menuBarSymbolName(LiveStatus::offline), QStringLiteral("wifi.slash"));
    EXPECT_EQ(menuBarStatusTitle(LiveStatus::degraded), QStringLiteral("Romlott"));
}

TEST(PresentationTexts, TimeWithSecondsHasNoZone)
{
    // Two colons and no space: hours, minutes and seconds only, with no zone or AM/PM suffix.
    const QString t = localTimeWithSeconds(1'700'000'000);
    EXPECT_EQ(t.count(QLatin1Char(':')), 2) << t.toStdString();
    EXPECT_FALSE(t.contains(QLatin1Char(' '))) << t.toStdString();
}

// Each finding the engine reaches, journalled as the monitoring journals it: while open, the finding's
// own sentence is the engine's headline and the stored evidence is shown; once ended, the finding is
// said in the past with its place, its link and how the failing leg answered. A cable's local fault
// keeps the cable; a resolver that answered with errors is said so.
TEST(IncidentFindingTexts, EachFindingIsWordedFromItselfOpenAndEnded)
{
    using test::LegSetup;
    constexpr Timestamp t0 = 1'700'000'000;
    constexpr int batches = 20; // one every 5 s
    const auto ok = [](double ms) { return std::optional<double>(ms); };
    const std::optional<double> none;
    // One fault scenario per row: the round-trip time of each leg (none means no answer), how many
    // of the last batches were lost, how DNS behaves, the Wi-Fi signal and radio state, and the
    // expected location, place and ended sentence.
    struct Row {
        const char* name;
        std::optional<double> gateway, publicHosts;
        int gatewayLost, publicLost; // of the last batches
        std::optional<double> dns;   // none: the lookups get no answer
        int dnsFailed;               // lookups that failed, spread over the stretch
        bool dnsErrorAnswer;         // the failed lookups got an error answer after a time
        // A value of 0 gives readings without any signal figure; see the wifiReading call below.
        std::optional<int> rssi;     // none: measured over a cable
        bool radioUp;
        FaultLocation location;
        FindingPlace place;
        const char* ended;
    } rows[] = {
        {"weak Wi-Fi", ok(40), ok(30), 3, 0, ok(20), 0, false, -72, true, FaultLocation::wifi, FindingPlace::radio,
         "A Wi-Fi kapcsolatod volt a szűk keresztmetszet."},
        {"Wi-Fi cut", none, none, 0, 0, ok(20), 0, false, -50, false, FaultLocation::wifi, FindingPlace::radio,
         "Megszakadt a Wi-Fi kapcsolat."},
        {"router behind a sound radio", ok(2), ok(30), 3, 3, ok(20), 0, false, -50, true, FaultLocation::router,
         FindingPlace::router, "A routered vagy a helyi hálózatod volt a szűk keresztmetszet."},
        {"local fault on a cable", ok(2), ok(30), 3, 3, ok(20), 0, false, std::nullopt, true,
         FaultLocation::localUnseparated, FindingPlace::localNetwork,
         "A hiba a helyi hálózatodban volt: a kábelen, a switchen vagy a routeren."},
        {"local fault on Wi-Fi, radio unreadable", ok(2), ok(30), 3, 3, ok(20), 0, false, 0, true,
         FaultLocation::localUnseparated, FindingPlace::localNetwork,
         "A hiba a helyi hálózatodban volt, de a Wi-Fi és a router nem volt elkülöníthető."},
        {"provider loss", ok(2), ok(30), 0, 4, ok(20), 0, false, std::nullopt, true, FaultLocation::provider,
         FindingPlace::provider, "A hiba a routereden túl, a szolgáltatói szakaszon volt."},
        {"provider cut", ok(2), none, 0, 0, ok(20), 0, false, -50, true, FaultLocation::provider, FindingPlace::provider,
         "Nem volt internet, de a routered válaszolt — a hiba a routeren túl volt."},
        {"everything cut on a cable", none, none, 0, 0, ok(20), 0, false, std::nullopt, true, FaultLocation::offline,
         FindingPlace::everything, "Teljes kiesés volt — még a routered sem válaszolt."},
        {"resolver silent", ok(2), ok(30), 0, 0, none, 5, false, -50, true, FaultLocation::dns, FindingPlace::names,
         "A névfeloldás (DNS) nem válaszolt."},
        {"resolver answers SERVFAIL", ok(2), ok(30), 0, 0, none, 5, true, std::nullopt, true, FaultLocation::dns,
         FindingPlace::names, "A névfeloldó hibával válaszolt."},
        {"resolver slow", ok(2), ok(30), 0, 0, ok(450), 0, false, -50, true, FaultLocation::dns, FindingPlace::names,
         "A kapcsolat jó volt, a névfeloldás lassú."},
        {"resolver now and then silent", ok(2), ok(30), 0, 0, ok(20), 2, false, -50, true, FaultLocation::dns,
         FindingPlace::names, "A névfeloldás (DNS) akadozott."},
    };
    const AttributionThresholds t = AttributionThresholds::standard();
    // The time of the last batch: t0 + 5 × 19.
    const Timestamp at = t0 + 5 * (batches - 1);
    for (const Row& r : rows) {
        ProbeBatch batch{QUuid::createUuid(), t0, {}, {}, false};
        std::vector<NetworkSample>& s = batch.samples;
        // Each leg is split in two: answered samples from t0, then lost samples starting where the
        // answered ones stop. With gatewayLost 3, there are 17 answers from t0 and 3 losses from
        // t0 + 85.
        test::addLeg(s, LegSetup{ProbeKind::gateway, batches - r.gatewayLost, r.gateway, 0.0, t0});
        test::addLeg(s, LegSetup{ProbeKind::gateway, r.gatewayLost, none, 0.0, t0 + 5 * (batches - r.gatewayLost)});
        test::addLeg(s, LegSetup{ProbeKind::publicIP, batches - r.publicLost, r.publicHosts, 0.0, t0});
        test::addLeg(s, LegSetup{ProbeKind::publicIP, r.publicLost, none, 0.0, t0 + 5 * (batches - r.publicLost)});
        for (int i = 0; i < batches; ++i) {
            // A failed lookup every fourth batch; silent failures are the newest when the resolver is silent.
            const bool failed = r.dns ? i % 4 == 1 && i / 4 < r.dnsFailed : i >= batches - r.dnsFailed;
            if (r.dns && !failed)
                s.push_back(test::sample(ProbeKind::dns, t0 + 5 * i, r.dns));
            else if (failed)
                s.push_back(test::sample(ProbeKind::dns, t0 + 5 * i, r.dnsErrorAnswer ? ok(15) : none, 1.0, false));
        }
        std::vector<WifiSnapshot> wifi;
        // Cable rows have no readings; Wi-Fi rows get one every other batch, 10 in all.
        if (r.rssi)
            for (int i = 0; i < batches; i += 2)
                wifi.push_back(test::wifiReading(t0 + 5 * i, *r.rssi == 0 ? std::nullopt : r.rssi, -92,
                                                 QStringLiteral("aa:aa:aa:aa:aa:01"), r.radioUp));

        // The live attribution at the last batch; the message prints its evidence if the location
        // is wrong.
        const FaultAttribution live = AttributionEngine(t).attribute(s, wifi, at);
        EXPECT_EQ(live.location, r.location) << r.name << ": " << live.storedEvidenceSummary().toStdString();
        // The figures stored with the incident are derived from the live result together with the
        // raw batch and readings over t0 to at.
        const FaultAttribution a = present::incidentFigures(live, {batch}, wifi, t, t0, at, wifi.empty());
        // Falls back to unknown when the location has no classification.
        Incident incident{{}, t0, std::nullopt, incidentClassification(a.location).value_or(IncidentClassification::unknown),
                          IncidentSeverity::warning, 0, a.storedEvidenceSummary(), a.isOutage, incidentFinding(a, AddressFamily::ipv4)};
        EXPECT_EQ(incident.finding.place, r.place) << r.name;
        EXPECT_EQ(incident.finding.link, wifi.empty() ? FindingLink::wired : FindingLink::wifi) << r.name;
        // A JSON round trip must keep the whole incident, the finding included.
        EXPECT_EQ(Incident::fromJson(incident.toJson()), incident) << r.name;

        // While open, the sentence is the engine's headline and the summary is the stored
        // evidence.
        EXPECT_EQ(presentation::findingSentence(incident, /*past*/ false), a.headline) << r.name;
        EXPECT_EQ(presentation::incidentSummaryText(incident), a.storedEvidenceSummary()) << r.name;
        // Setting an end time switches the summary to the past-tense sentence of the row.
        incident.endTimestamp = at;
        EXPECT_EQ(presentation::incidentSummaryText(incident), QString::fromUtf8(r.ended)) << r.name;
    }
}
