// The fault attribution: the gate, the outage, the measurement artefacts, the radio, local,
// upstream and DNS verdicts and the healthy result, each with the exact sentences.
#include "AnalysisFixtures.h"

#include "core/analysis/Attribution.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pv;
using namespace pv::test;

namespace {

// A window of probe samples with one setting per leg; the defaults are a clean connection.
struct Window {
    // The defaults give the router 4 ms over 24 samples, the public hosts 20 ms over 48, no DNS
    // samples and pages at 80 ms over 24, with no loss anywhere. A latency of nullopt makes that
    // leg never answer.
    std::optional<double> gw = 4;
    double gwLoss = 0;
    int gwCount = 24;
    std::optional<double> pub = 20;
    double pubLoss = 0;
    int pubCount = 48;
    std::optional<double> dns = std::nullopt;
    double dnsLoss = 0;
    int dnsCount = 0;
    std::optional<double> http = 80;
    int httpCount = 24;
};

// Builds one leg per probe kind through addLeg, with the window's count, latency and loss. DNS
// defaults to a count of 0, so it adds nothing unless dnsCount is set. The page leg's loss is
// always 0.
std::vector<NetworkSample> build(const Window& w)
{
    std::vector<NetworkSample> s;
    addLeg(s, {ProbeKind::gateway, w.gwCount, w.gw, w.gwLoss, 0, 10});
    addLeg(s, {ProbeKind::publicIP, w.pubCount, w.pub, w.pubLoss, 0, 5});
    addLeg(s, {ProbeKind::dns, w.dnsCount, w.dns, w.dnsLoss, 0, 16});
    addLeg(s, {ProbeKind::http, w.httpCount, w.http, 0.0, 0, 10});
    return s;
}

// One reading, at time 200, with RSSI −50 and noise −90. That is a 40 dB margin, well above the 20
// dB the radio test treats as healthy.
std::vector<WifiSnapshot> healthyRadio() { return {wifiReading(200, -50, -90)}; }

// Every verdict in this file that goes through this helper is taken at time 1000 with the standard
// thresholds.
FaultAttribution attribute(const std::vector<NetworkSample>& samples, const std::vector<WifiSnapshot>& wifi)
{
    return AttributionEngine().attribute(samples, wifi, 1000);
}

// Expected sentences shared by several tests and compared verbatim, so any change to the engine's
// wording fails them.
const QString kRouterFineOnRadio = QStringLiteral("A Wi-Fi jel mérhetően rendben van, tehát nem a rádiókapcsolat magyarázza.");
const QString kOwnNetworkClean =
    QStringLiteral("A saját hálózatod ez alatt végig hibátlanul működött — ez zárja ki a Wi-Fit és a routert.");
const QString kNoPermission = QStringLiteral("A jelerősség nem olvasható. macOS 14-től ehhez helymeghatározási engedély kell.");

} // namespace

// ---------------------------------------------------------------------------------------------
TEST(AttributionGate, OnlyThePublicLegAndTheSpanOpenIt)
{
    // Each case places pubCount − 1 public samples 3 s apart, then one more at span. span is
    // therefore the window's length.
    struct Case {
        const char* name;
        int pubCount;
        double span;
        bool routerBroken;
        bool insufficient;
    };
    // 11 samples fall one short of 12, and 12 samples over 44.9 s fall short of 45 s. Exactly 12
    // over 45 s passes, which shows both limits are inclusive. With a broken router and 11 public
    // samples the gate still closes, so only the public leg is counted.
    const Case cases[] = {
        {"11 samples", 11, 60, false, true},
        {"span 44.9 s", 12, 44.9, false, true},
        {"exactly 12 over exactly 45 s", 12, 45, false, false},
        {"broken router does not matter", 11, 300, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NetworkSample> s;
        for (int i = 0; i < c.pubCount - 1; ++i)
            s.push_back(sample(ProbeKind::publicIP, i * 3.0, 20));
        s.push_back(sample(ProbeKind::publicIP, c.span, 20));
        if (c.routerBroken)
            addLeg(s, {ProbeKind::gateway, 30, std::nullopt, 0.0, 0, 5});
        const FaultAttribution a = attribute(s, healthyRadio());
        // A closed gate is compared whole: insufficientEvidence, info, low, the sample count in
        // the one evidence sentence, no caveats and both flags false.
        if (c.insufficient) {
            EXPECT_EQ(a, FaultAttribution(FaultLocation::insufficientEvidence, IncidentSeverity::info,
                                          AttributionConfidence::low, QStringLiteral("Még gyűjtjük a bizonyítékot."),
                                          {QStringLiteral("%1 mérés eddig. Ennyiből még nem mondunk ki semmit.").arg(c.pubCount)},
                                          {}, false, false));
        } else {
            // Just past the gate, 12 clean public samples give no fault, at only moderate
            // confidence.
            EXPECT_EQ(a.location, FaultLocation::none);
            EXPECT_EQ(a.confidence, AttributionConfidence::moderate);
        }
    }
    // Nothing at all: the gate, with a count of 0.
    EXPECT_EQ(attribute({}, {}).evidence, QStringList{QStringLiteral("0 mérés eddig. Ennyiből még nem mondunk ki semmit.")});
}

// ---------------------------------------------------------------------------------------------
TEST(AttributionOutage, RouterAnswersButNothingBeyondIt)
{
    // The router answers 12 times while public, DNS and page legs all stay silent. The verdict is
    // a high-confidence provider outage with isOutage set, and the evidence quotes the 12 router
    // answers and the 24 public attempts.
    const auto s = build({.gw = 4, .gwCount = 12, .pub = std::nullopt, .pubCount = 24, .dns = std::nullopt,
                          .dnsCount = 3, .http = std::nullopt, .httpCount = 12});
    const FaultAttribution a = attribute(s, healthyRadio());
    EXPECT_EQ(a, FaultAttribution(FaultLocation::provider, IncidentSeverity::critical, AttributionConfidence::high,
                                  QStringLiteral("Nincs internet, de a routered válaszol — a hiba a routeren túl van."),
                                  {QStringLiteral("A routered 12 mérésből válaszol."),
                                   QStringLiteral("A routeren túl egyetlen mérés sem jutott célba 24 próbálkozásból."),
                                   QStringLiteral("A Wi-Fi és a router tehát működik; a szolgáltatói vonal az, ami nem.")},
                                  {}, true, false));
    // Fewer router samples than the minimum: the same place, but only moderately sure.
    auto few = build({.gw = 4, .gwCount = 11, .pub = std::nullopt, .pubCount = 24, .http = std::nullopt});
    // 11 router samples is one under the per-leg minimum of 12 used throughout this file, so
    // confidence drops to moderate.
    EXPECT_EQ(attribute(few, healthyRadio()).confidence, AttributionConfidence::moderate);
}

TEST(AttributionOutage, RouterSilentWithTheWifiInterfaceDown)
{
    // The router leg has 6 samples and none answers. The later Wi-Fi reading has no RSSI or noise
    // and shows the interface down, so the verdict is a Wi-Fi break rather than a full outage.
    const auto s = build({.gw = std::nullopt, .gwCount = 6, .pub = std::nullopt, .http = std::nullopt});
    const std::vector<WifiSnapshot> wifi{wifiReading(100, -50, -90), wifiReading(200, std::nullopt, std::nullopt,
                                                                                   QStringLiteral("aa"), false)};
    const FaultAttribution a = attribute(s, wifi);
    EXPECT_EQ(a, FaultAttribution(FaultLocation::wifi, IncidentSeverity::critical, AttributionConfidence::high,
                                  QStringLiteral("Megszakadt a Wi-Fi kapcsolat."),
                                  {QStringLiteral("A Wi-Fi csatoló ki van kapcsolva vagy nem kapcsolódik."),
                                   QStringLiteral("Ebben az állapotban a router sem érhető el, nemhogy az internet.")},
                                  {}, true, false));
}

TEST(AttributionOutage, RouterSilentWithoutWifiReadings)
{
    const QStringList evidence{QStringLiteral("Sem a router, sem a routeren túli célpontok nem válaszolnak."),
                               QStringLiteral("Ez vagy a Wi-Fi kapcsolat megszakadása, vagy a router leállása.")};
    // With no Wi-Fi reading at all, the same silence cannot be split between radio and router. The
    // verdict is offline at high confidence, with the unreadable-radio caveat.
    const auto s = build({.gw = std::nullopt, .gwCount = 12, .pub = std::nullopt, .http = std::nullopt});
    EXPECT_EQ(attribute(s, {}),
              FaultAttribution(FaultLocation::offline, IncidentSeverity::critical, AttributionConfidence::high,
                               QStringLiteral("Teljes kiesés — még a routered sem válaszol."), evidence,
                               {QStringLiteral("A Wi-Fi rádió állapota nem olvasható, ezért a kettő nem különíthető el.")},
                               true, false));
    // No router sample at all counts as silent too; a readable healthy radio drops the caveat.
    const auto noRouter = build({.gwCount = 0, .pub = std::nullopt, .http = std::nullopt});
    // A readable, healthy radio removes the caveat, but with no router samples confidence is only
    // moderate.
    const FaultAttribution a = attribute(noRouter, healthyRadio());
    EXPECT_EQ(a.location, FaultLocation::offline);
    EXPECT_EQ(a.confidence, AttributionConfidence::moderate);
    EXPECT_TRUE(a.caveats.isEmpty());
}

TEST(AttributionOutage, APageAnswerPreventsTheOutageALookupDoesNot)
{
    // The router's resolver answers from its cache while nothing beyond the router does: an outage.
    auto resolved = build({.pub = std::nullopt, .pubCount = 24, .http = std::nullopt});
    // A DNS answer at 30 s does not count as reaching beyond the router, so the verdict stays an
    // outage.
    resolved.push_back(sample(ProbeKind::dns, 30, 25));
    const FaultAttribution cut = attribute(resolved, healthyRadio());
    EXPECT_EQ(cut.location, FaultLocation::provider);
    EXPECT_TRUE(cut.isOutage);

    // A page answer at 30 s does count. The location stays provider and the severity stays
    // critical, but isOutage turns false.
    auto s = build({.pub = std::nullopt, .pubCount = 24, .http = std::nullopt});
    s.push_back(sample(ProbeKind::http, 30, 60));
    const FaultAttribution a = attribute(s, healthyRadio());
    EXPECT_EQ(a.location, FaultLocation::provider);
    EXPECT_FALSE(a.isOutage);
    EXPECT_EQ(a.severity, IncidentSeverity::critical);
    // No latency sentence: the public hosts have no median and so there is no excess.
    EXPECT_EQ(a.evidence, (QStringList{QStringLiteral("A csomagok 100.0%-a elveszett a routeren túl, miközben a helyi hálózat hibátlan."),
                                       kOwnNetworkClean}));
}

// ---------------------------------------------------------------------------------------------
TEST(AttributionArtefact, SlowAndSilentRouterPingsAreCleared)
{
    // The router answers its own pings in 40 ms while traffic through it reaches the public hosts
    // in 20 ms without loss. The engine reads the slow router ping as an artefact, not a fault.
    const QStringList slowEvidence{
        QStringLiteral("A router 40 ms alatt válaszol a neki címzett pingre."),
        QStringLiteral("Ugyanezen a routeren átmenő forgalom viszont 20 ms, veszteség nélkül."),
        QStringLiteral("Ha a router tényleg túl lenne terhelve, az átmenő forgalom is lassulna. Nem lassul.")};
    const QString slowCaveat = QStringLiteral(
        "Sok router a saját magának címzett pinget a legalacsonyabb prioritással kezeli, miközben a valódi forgalmat "
        "hardveresen továbbítja. A lassú ping ilyenkor mérési látszat, nem hiba.");
    const QString silentCaveat = QStringLiteral(
        "Sok szolgáltatói router alapból nem válaszol a neki címzett pingre. Ez beállítás, nem hiba — a forgalom "
        "továbbítását nem érinti. Emiatt a router szakaszáról ilyenkor nem tudunk külön ítéletet mondani.");

    struct Case {
        const char* name;
        Window window;
        AttributionConfidence confidence;
        QString headline;
        QStringList evidence;
        QString caveat;
    };
    // The router at 150 ms and the public hosts at 160 ms still clear as an artefact, because
    // traffic through the router loses nothing. 11 router samples lower confidence from high to
    // moderate. Half the router pings lost, with clean transit, gives the silent-router wording
    // instead.
    const Case cases[] = {
        {"slow router, 24 samples", {.gw = 40}, AttributionConfidence::high,
         QStringLiteral("Nincs hiba — a router csak a saját pingjeire válaszol lassan."), slowEvidence, slowCaveat},
        {"slow router, 11 samples", {.gw = 40, .gwCount = 11}, AttributionConfidence::moderate,
         QStringLiteral("Nincs hiba — a router csak a saját pingjeire válaszol lassan."), slowEvidence, slowCaveat},
        {"half the router pings unanswered, also slow", {.gw = 30, .gwLoss = 0.5}, AttributionConfidence::high,
         QStringLiteral("Nincs hiba — a routered nem válaszol a pingre, de a forgalmat továbbítja."),
         {QStringLiteral("A routernek címzett pingek 50%-a válasz nélkül maradt."),
          QStringLiteral("A routeren átmenő forgalom közben hibátlan: 20 ms, 0.0% veszteséggel."),
          QStringLiteral("Ha a csomagok tényleg elvesznének a routernél, a rajta átmenő forgalom sem jutna célba. Célba jut.")},
         silentCaveat},
        {"router 150 ms, public 160 ms", {.gw = 150, .pub = 160}, AttributionConfidence::high,
         QStringLiteral("Nincs hiba — a router csak a saját pingjeire válaszol lassan."),
         {QStringLiteral("A router 150 ms alatt válaszol a neki címzett pingre."),
          QStringLiteral("Ugyanezen a routeren átmenő forgalom viszont 160 ms, veszteség nélkül."), slowEvidence[2]},
         slowCaveat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every artefact verdict is no fault, info severity and exactly one caveat, with isOutage
        // false and isMeasurementArtefact true.
        EXPECT_EQ(attribute(build(c.window), healthyRadio()),
                  FaultAttribution(FaultLocation::none, IncidentSeverity::info, c.confidence, c.headline, c.evidence,
                                   {c.caveat}, false, true));
    }
    // A router that never answers prints 0 for its missing median.
    const FaultAttribution silent = attribute(build({.gw = std::nullopt}), healthyRadio());
    EXPECT_TRUE(silent.isMeasurementArtefact);
    EXPECT_EQ(silent.evidence.first(), QStringLiteral("A routernek címzett pingek 100%-a válasz nélkül maradt."));
}

TEST(AttributionArtefact, AWeakRadioTakesTheBlameForLocalTroubleOnly)
{
    // −70 dBm lies below the −67 dBm limit quoted in the reason sentence, so the radio reads as
    // weak.
    const std::vector<WifiSnapshot> weak{wifiReading(200, -70)};
    const QString weakReason =
        QStringLiteral("A Wi-Fi jel -70 dBm. A tervezési határ -67 dBm, ez alatt a kapcsolat sebességet cserél stabilitásra.");
    // With a weak radio the same slow 40 ms router is blamed on Wi-Fi and is not cleared as an
    // artefact. The radio is judged before the artefact rule.
    const FaultAttribution slow = attribute(build({.gw = 40}), weak);
    EXPECT_EQ(slow, FaultAttribution(FaultLocation::wifi, IncidentSeverity::warning, AttributionConfidence::high,
                                     QStringLiteral("A Wi-Fi kapcsolatod a szűk keresztmetszet."),
                                     {weakReason, QStringLiteral("Az első ugrás 40 ms — egészséges rádiókapcsolaton ez néhány ezredmásodperc.")},
                                     {}, false, false));
    // 50% router loss raises the severity to critical. A loss sentence is inserted between the
    // radio reason and the first-hop sentence.
    const FaultAttribution lossy = attribute(build({.gw = 30, .gwLoss = 0.5}), weak);
    EXPECT_EQ(lossy.location, FaultLocation::wifi);
    EXPECT_EQ(lossy.severity, IncidentSeverity::critical);
    EXPECT_EQ(lossy.evidence,
              (QStringList{weakReason,
                           QStringLiteral("A routerhez küldött csomagok 50.0%-a elveszett — két egy szobában lévő eszköz között ez nem normális."),
                           QStringLiteral("Az első ugrás 30 ms — egészséges rádiókapcsolaton ez néhány ezredmásodperc.")}));
    // A weak radio, or one that reads as off, over a clean router leg proves no bottleneck: the radio
    // is blamed only for trouble the router leg shows.
    WifiSnapshot off = wifiReading(200, -70);
    off.interfaceUp = false;
    // The same weak reading, or one marked down, over a clean 4 ms router gives the healthy
    // headline and no location.
    for (const auto& radio : {weak, std::vector<WifiSnapshot>{off}}) {
        const FaultAttribution clean = attribute(build({.gw = 4, .pub = 20}), radio);
        EXPECT_EQ(clean.location, FaultLocation::none);
        EXPECT_EQ(clean.headline, QStringLiteral("A kapcsolat rendben van."));
    }
}

// ---------------------------------------------------------------------------------------------
TEST(AttributionRadio, SignalAndNoiseLimits)
{
    using K = RadioAssessment::Kind;
    struct Case {
        std::optional<int> rssi;
        std::optional<int> noise;
        K kind;
        QString reason;
    };
    // −75 dBm is unusable and −67 is weak, while −66 with no noise is healthy. With noise the
    // margin decides: −66 − (−84) = 18 is weak, −66 − (−86) = 20 is healthy and −66 − (−78) = 12
    // is unusable. Missing RSSI makes the radio unavailable even when noise is present, with the
    // permission reason.
    const Case cases[] = {
        {-75, std::nullopt, K::unusable, QStringLiteral("A Wi-Fi jel -75 dBm — ezen a szinten a kapcsolat már alig áll össze.")},
        {-67, std::nullopt, K::weak,
         QStringLiteral("A Wi-Fi jel -67 dBm. A tervezési határ -67 dBm, ez alatt a kapcsolat sebességet cserél stabilitásra.")},
        {-66, -84, K::weak, QStringLiteral("A zajhoz képest csak 18 dB hasznos jel marad (a megbízható határ 20 dB).")},
        {-66, -86, K::healthy, QString()},
        {-66, -78, K::unusable, QStringLiteral("A zajhoz képest 12 dB hasznos jel marad — ez ismétlésekkel telített kapcsolat.")},
        {-66, std::nullopt, K::healthy, QString()},
        {std::nullopt, -90, K::unavailable, kNoPermission},
    };
    for (const Case& c : cases) {
        // A missing RSSI is labelled 0 in the trace.
        SCOPED_TRACE(c.rssi.value_or(0));
        const RadioAssessment r = attribution::assessRadio(AttributionThresholds::standard(), {wifiReading(0, c.rssi, c.noise)});
        EXPECT_EQ(r.state.kind, c.kind);
        EXPECT_EQ(r.state.reason, c.reason);
        EXPECT_FALSE(r.roamed);
    }
    // An empty reading list is also unavailable, with a different reason, and counts as neither
    // readable nor weak.
    const RadioAssessment none = attribution::assessRadio(AttributionThresholds::standard(), {});
    EXPECT_EQ(none.state, RadioAssessment::State::unavailable(
                              QStringLiteral("Nincs Wi-Fi pillanatkép — vezetékes kapcsolat, vagy nem olvasható a rádió.")));
    EXPECT_FALSE(none.isReadable());
    EXPECT_FALSE(none.isWeakOrWorse());
}

TEST(AttributionRadio, OnlyTheLastTenReadingsTellARoam)
{
    const QString a = QStringLiteral("aa:aa:aa:aa:aa:01");
    const QString b = QStringLiteral("bb:bb:bb:bb:bb:02");
    // The odd BSSID b is on the oldest of 11 readings, outside the last ten, so no roam is seen.
    std::vector<WifiSnapshot> readings{wifiReading(0, -70, std::nullopt, b)};
    for (int i = 1; i <= 10; ++i)
        readings.push_back(wifiReading(i * 8, -70, std::nullopt, a));
    EXPECT_FALSE(attribution::detectRoam(readings));
    EXPECT_FALSE(attribution::assessRadio(AttributionThresholds::standard(), readings).roamed);

    // Index 5 lies inside the last ten, so both BSSIDs now appear there and a roam is reported.
    readings[5].bssid = b;
    EXPECT_TRUE(attribution::detectRoam(readings));
    // At −70 dBm the radio is weak, so the slow router is blamed on Wi-Fi. The roam sentence is
    // appended as the last piece of evidence.
    const FaultAttribution w = attribute(build({.gw = 40}), readings);
    EXPECT_EQ(w.location, FaultLocation::wifi);
    EXPECT_EQ(w.evidence.last(), QStringLiteral("Közben hozzáférési pontot is váltottál — ez a rádiós magyarázatot erősíti."));

    // The interface being down ends the assessment before the roam test.
    readings.back().interfaceUp = false;
    // With the newest reading down, roamed stays false even though the BSSIDs still differ. An
    // empty list is never a roam.
    EXPECT_FALSE(attribution::assessRadio(AttributionThresholds::standard(), readings).roamed);
    EXPECT_FALSE(attribution::detectRoam({}));
}

// ---------------------------------------------------------------------------------------------
TEST(AttributionLocal, RouterAndUnseparatedFaults)
{
    const QString routerCaveat = QStringLiteral(
        "Ez a megállapítás akkor is állhat, ha a lassulást nem maga a router, hanem egy másik, a hálózatra kötött eszköz okozza.");
    // 5% router loss with a healthy radio blames the router at moderate confidence. The evidence
    // quotes the loss and rules out the radio, plus one caveat.
    const FaultAttribution lossy = attribute(build({.gw = 5, .gwLoss = 0.05}), healthyRadio());
    EXPECT_EQ(lossy, FaultAttribution(FaultLocation::router, IncidentSeverity::warning, AttributionConfidence::moderate,
                                      QStringLiteral("A routered vagy a helyi hálózatod a szűk keresztmetszet."),
                                      {QStringLiteral("A routerhez küldött csomagok 5.0%-a nem ért célba."),
                                       kRouterFineOnRadio},
                                      {routerCaveat}, false, false));

    struct Case {
        const char* name;
        Window window;
        std::vector<WifiSnapshot> wifi;
        FaultLocation location;
        IncidentSeverity severity;
        AttributionConfidence confidence;
    };
    // With a healthy radio, a slow router plus 2% public loss is a critical router fault. Without
    // RSSI the radio cannot be excluded, so the same data gives localUnseparated at low
    // confidence. 20% loss on both legs without RSSI is critical but still unseparated. 11 router
    // samples drop router confidence to low.
    const Case cases[] = {
        {"slow router, public loss 2 %", {.gw = 150, .pub = 160, .pubLoss = 0.02}, healthyRadio(), FaultLocation::router,
         IncidentSeverity::critical, AttributionConfidence::moderate},
        {"same without rssi", {.gw = 150, .pub = 160, .pubLoss = 0.02}, {wifiReading(0, std::nullopt)},
         FaultLocation::localUnseparated, IncidentSeverity::warning, AttributionConfidence::low},
        {"severe loss without rssi", {.gw = 5, .gwLoss = 0.2, .pub = 20, .pubLoss = 0.2}, {wifiReading(0, std::nullopt)},
         FaultLocation::localUnseparated, IncidentSeverity::critical, AttributionConfidence::low},
        {"router loss with few samples", {.gw = 5, .gwLoss = 0.05, .gwCount = 11}, healthyRadio(), FaultLocation::router,
         IncidentSeverity::warning, AttributionConfidence::low},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FaultAttribution a = attribute(build(c.window), c.wifi);
        EXPECT_EQ(a.location, c.location);
        EXPECT_EQ(a.severity, c.severity);
        EXPECT_EQ(a.confidence, c.confidence);
    }
    // 160 − 150 = 10 ms added beyond the router is quoted in the second sentence. The unreadable
    // radio becomes the only caveat.
    const FaultAttribution unseparated = attribute(build({.gw = 150, .pub = 160, .pubLoss = 0.02}), {wifiReading(0, std::nullopt)});
    EXPECT_EQ(unseparated.headline, QStringLiteral("A hiba a helyi hálózatodban van, de a Wi-Fi és a router nem különíthető el."));
    EXPECT_EQ(unseparated.caveats, QStringList{kNoPermission});
    EXPECT_EQ(unseparated.evidence,
              (QStringList{QStringLiteral("Az első ugrás 150 ms, miközben egy egészséges helyi hálózaton ez néhány ms."),
                           QStringLiteral("A routeren túli szakasz ehhez képest 10 ms — a késés nagyobb része a routerig keletkezik.")}));
}

// ---------------------------------------------------------------------------------------------
TEST(AttributionUpstream, ExcessAndLossBeyondTheRouter)
{
    // 180 − 30 = 150 ms is added beyond a clean router, a warning placed with the provider. The
    // clean-network sentence follows because the router lost nothing.
    const FaultAttribution warning = attribute(build({.gw = 30, .pub = 180}), healthyRadio());
    EXPECT_EQ(warning, FaultAttribution(FaultLocation::provider, IncidentSeverity::warning, AttributionConfidence::high,
                                        QStringLiteral("A hiba a routereden túl, a szolgáltatói szakaszon van."),
                                        {QStringLiteral("A routeredig 30 ms, onnan tovább még 150 ms — a késés a routeren túl keletkezik."),
                                         kOwnNetworkClean},
                                        {}, false, false));

    struct Case {
        const char* name;
        Window window;
        IncidentSeverity severity;
        AttributionConfidence confidence;
        bool fewRouterCaveat;
    };
    // 380 − 30 = 350 ms added is critical. Public loss of 3% is a warning and 6% is critical. 12
    // router with 23 public samples lowers confidence to moderate. 11 router samples lowers it to
    // low and adds the few-router caveat.
    const Case cases[] = {
        {"excess 350 ms", {.gw = 30, .pub = 380}, IncidentSeverity::critical, AttributionConfidence::high, false},
        {"loss 3 %", {.pub = 20, .pubLoss = 0.03}, IncidentSeverity::warning, AttributionConfidence::high, false},
        {"loss 6 %", {.pub = 20, .pubLoss = 0.06}, IncidentSeverity::critical, AttributionConfidence::high, false},
        {"12 router and 23 public samples", {.gw = 30, .gwCount = 12, .pub = 180, .pubCount = 23}, IncidentSeverity::warning,
         AttributionConfidence::moderate, false},
        {"11 router samples", {.gw = 30, .gwCount = 11, .pub = 180}, IncidentSeverity::warning, AttributionConfidence::low, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FaultAttribution a = attribute(build(c.window), healthyRadio());
        EXPECT_EQ(a.location, FaultLocation::provider);
        EXPECT_EQ(a.severity, c.severity);
        EXPECT_EQ(a.confidence, c.confidence);
        EXPECT_EQ(a.caveats.size(), c.fewRouterCaveat ? 1 : 0);
    }
    // Without router samples the excess is the public median and the sentence names it alone.
    const FaultAttribution noRouter = attribute(build({.gwCount = 0, .pub = 180, .pubLoss = 0.03}), healthyRadio());
    EXPECT_EQ(noRouter.evidence,
              (QStringList{QStringLiteral("A routeren túli célpontok 180 ms alatt válaszolnak."),
                           QStringLiteral("A csomagok 3.0%-a elveszett a routeren túl.")}))
        << "without router samples the local network is not called flawless";
    EXPECT_EQ(noRouter.caveats, QStringList{QStringLiteral(
                                    "Kevés mérés van a routerre, ezért a helyi szakasz kizárása gyengébb, mint amilyen lehetne.")});
}

// ---------------------------------------------------------------------------------------------
TEST(AttributionDns, SlowOrFailingResolverOnACleanConnection)
{
    const QString pubFine = QStringLiteral("Maga a kapcsolat közben rendben van: az IP-címre küldött csomagok célba érnek.");
    const QString pagesSlow = QStringLiteral("Ilyenkor az oldalak lassan indulnak, de ami már elindult, az normálisan megy.");
    const QString fewDns = QStringLiteral("A DNS-t ritkábban mérjük, mint a többi szakaszt, ezért ez kevesebb mintán áll.");
    const QString headline = QStringLiteral("A kapcsolat jó, a névfeloldás lassú.");
    struct Case {
        const char* name;
        std::optional<double> dns = std::nullopt;
        double dnsLoss;
        int count;
        IncidentSeverity severity;
        AttributionConfidence confidence;
        QString first;
    };
    // 250 ms is a warning and 1200 ms is critical. All lookups failing is critical and read as
    // silence. 5% loss at 50 ms, or even at 0.3 ms, is a warning quoted as loss. 11 queries drops
    // confidence to low and adds the sparse-DNS caveat.
    const Case cases[] = {
        {"250 ms", 250, 0, 14, IncidentSeverity::warning, AttributionConfidence::moderate,
         QStringLiteral("Egy névfeloldás 250 ms — közeli feloldónál ez néhány tíz ms.")},
        {"1200 ms", 1200, 0, 14, IncidentSeverity::critical, AttributionConfidence::moderate,
         QStringLiteral("Egy névfeloldás 1200 ms — közeli feloldónál ez néhány tíz ms.")},
        {"all failed", std::nullopt, 0, 14, IncidentSeverity::critical, AttributionConfidence::moderate,
         QStringLiteral("Egyetlen névfeloldás sem sikerült 14 próbálkozásból.")},
        {"fast but lossy", 50, 0.05, 14, IncidentSeverity::warning, AttributionConfidence::moderate,
         QStringLiteral("A névfeloldásnál a csomagok 5.0%-a elveszett.")},
        {"11 queries", 250, 0, 11, IncidentSeverity::warning, AttributionConfidence::low,
         QStringLiteral("Egy névfeloldás 250 ms — közeli feloldónál ez néhány tíz ms.")},
        {"lossy under a millisecond", 0.3, 0.05, 14, IncidentSeverity::warning, AttributionConfidence::moderate,
         QStringLiteral("A névfeloldásnál a csomagok 5.0%-a elveszett.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FaultAttribution a =
            attribute(build({.dns = c.dns, .dnsLoss = c.dnsLoss, .dnsCount = c.count}), healthyRadio());
        // Each expected result is built per case. The caveat appears only at low confidence. A leg
        // with a latency gets the slow headline and the pages-start-slowly sentence; one without
        // gets the no-answer wording.
        QStringList caveats;
        if (c.confidence == AttributionConfidence::low)
            caveats << fewDns;
        const QString said = c.dns ? headline : QStringLiteral("A névfeloldás (DNS) nem válaszol.");
        const QString nothingStarts = QStringLiteral(
            "Amíg a nevek nem oldódnak fel, új oldal, adás vagy hívás nem indul el; ami már elindult, az megy tovább.");
        FaultAttribution expected(FaultLocation::dns, c.severity, c.confidence, said,
                                  {c.first, pubFine, c.dns ? pagesSlow : nothingStarts}, caveats, false, false);
        expected.answer = c.dns ? FindingAnswer::slow : FindingAnswer::silence; // a resolver that answers is slow
        EXPECT_EQ(a, expected);
    }
    // At the limits the resolver is fine.
    EXPECT_EQ(attribute(build({.dns = 200, .dnsLoss = 0.01, .dnsCount = 14}), healthyRadio()).location, FaultLocation::none);
    // Lookups lost as often as the router's echoes were lost before the router.
    EXPECT_EQ(attribute(build({.gwLoss = 0.015, .dns = 50, .dnsLoss = 0.015, .dnsCount = 14}), healthyRadio()).location,
              FaultLocation::none);
}

// Silent, or answering every lookup with an error (SERVFAIL): the two are said apart. A resolver that
// still resolves some names stutters, and is kept so, whichever answer the others got.
TEST(AttributionDns, AResolverThatStoppedAnsweringIsCriticalWhateverItsEarlierAnswers)
{
    // Each case appends lost lookups after the newest sample, then optional page requests after
    // those. pagesAfter holds whether each page loaded.
    const struct {
        bool errorAnswer;
        int lost;
        const char* headline;
        const char* first;
        FindingAnswer answer;
        std::vector<bool> pagesAfter{}; // page requests after the lost lookups: loaded or not
    } cases[] = {
        {false, 3, "A névfeloldás (DNS) nem válaszol.",
         "A legutóbbi 3 névfeloldásra nem jött válasz; az ablakban 3 / 15 maradt válasz nélkül.", FindingAnswer::silence},
        {true, 3, "A névfeloldó hibával válaszol.",
         "A legutóbbi 3 névfeloldás nem sikerült, a névfeloldó hibával válaszol; az ablakban 3 / 15 nem sikerült.",
         FindingAnswer::error},
        {true, 1, "A névfeloldás (DNS) akadozik.", "1 névfeloldásra hibával válaszolt a névfeloldó 13 próbálkozásból.",
         FindingAnswer::partial},
        // One lookup lost, and no page (each needs a name) has loaded since: it answers nothing, it does not stutter.
        {false, 1, "A névfeloldás (DNS) nem válaszol.",
         "A legutóbbi 1 névfeloldásra nem jött válasz; az ablakban 1 / 13 maradt válasz nélkül.", FindingAnswer::silence,
         {false, false}},
        {false, 1, "A névfeloldás (DNS) akadozik.", "1 névfeloldás válasz nélkül maradt 13 próbálkozásból.",
         FindingAnswer::partial, {false, true}},
    };
    for (const auto& c : cases) {
        // 12 DNS samples at 2 ms plus the lost ones produce the 3 / 15 and 1 / 13 counts in the
        // expected sentences.
        std::vector<NetworkSample> samples = build({.dns = 2, .dnsCount = 12});
        // The newest time across every leg, so the appended lookups and pages are the most recent
        // samples in the window.
        Timestamp newest = 0;
        for (const NetworkSample& s : samples)
            newest = std::max(newest, s.timestamp);
        for (int i = 1; i <= c.lost; ++i) {
            // A lost lookup copies the last sample and changes its kind, time, success and loss.
            // An error answer keeps a 3 ms latency while silence has none, and that is what tells
            // the two apart.
            NetworkSample lost = samples.back();
            lost.target.kind = ProbeKind::dns;
            lost.timestamp = newest + i;
            lost.success = false;
            lost.latencyMilliseconds = c.errorAnswer ? std::optional<double>(3.0) : std::nullopt;
            lost.packetLoss = 1.0;
            samples.push_back(lost);
        }
        // Pages follow the lost lookups at one-second steps. A loaded page has 40 ms and no loss;
        // a failed one has no latency and full loss.
        for (std::size_t i = 0; i < c.pagesAfter.size(); ++i) {
            NetworkSample page = samples.back();
            page.target.kind = ProbeKind::http;
            page.timestamp = newest + c.lost + 1 + static_cast<double>(i);
            page.success = c.pagesAfter[i];
            page.latencyMilliseconds = page.success ? std::optional<double>(40.0) : std::nullopt;
            page.packetLoss = page.success ? 0.0 : 1.0;
            samples.push_back(page);
        }
        SCOPED_TRACE(c.first);
        const FaultAttribution a = attribute(samples, healthyRadio());
        EXPECT_EQ(a.location, FaultLocation::dns);
        // Only partial is a warning. Silence and error answers are both critical.
        EXPECT_EQ(a.severity, c.answer == FindingAnswer::partial ? IncidentSeverity::warning : IncidentSeverity::critical);
        EXPECT_EQ(a.headline, QString::fromUtf8(c.headline));
        EXPECT_EQ(a.evidence.value(0), QString::fromUtf8(c.first));
        EXPECT_EQ(a.answer, c.answer) << "what the incident keeps says what the headline says";
        // The stored summary carries the slow-start sentence only when the resolver stutters.
        EXPECT_EQ(a.storedEvidenceSummary().contains(QStringLiteral("lassan indulnak")), c.answer == FindingAnswer::partial);
    }
}

TEST(AttributionUpstream, TheRouterIsCalledFlawlessOnlyWhenItLostNothing)
{
    // The router lost nothing, so 3% public loss is blamed on the provider with the clean-network
    // sentence.
    const FaultAttribution clean = attribute(build({.gw = 5, .pub = 20, .pubLoss = 0.03}), healthyRadio());
    EXPECT_TRUE(clean.evidence.contains(
        QStringLiteral("A saját hálózatod ez alatt végig hibátlanul működött — ez zárja ki a Wi-Fit és a routert.")));
    // 1.5% router loss keeps the provider verdict, but quotes that loss and drops every sentence
    // claiming the local network was flawless.
    const FaultAttribution lossy = attribute(build({.gw = 5, .gwLoss = 0.015, .pub = 20, .pubLoss = 0.03}), healthyRadio());
    ASSERT_EQ(lossy.location, FaultLocation::provider);
    EXPECT_TRUE(lossy.evidence.contains(QStringLiteral("A routerig a csomagok 1.5%-a veszett el.")))
        << lossy.evidence.join('|').toStdString();
    for (const QString& line : lossy.evidence)
        EXPECT_FALSE(line.contains(QStringLiteral("hibátlan"))) << line.toStdString();
    // What the router's echoes lose is lost before the router: as much lost beyond it blames no provider.
    EXPECT_EQ(attribute(build({.gw = 5, .gwLoss = 0.015, .pub = 20, .pubLoss = 0.015}), healthyRadio()).location,
              FaultLocation::none);
}

TEST(AttributionDns, LocalAndUpstreamFaultsComeFirst)
{
    // 5% router loss outranks a 1200 ms resolver, and 150 ms added beyond the router does too.
    EXPECT_EQ(attribute(build({.gw = 5, .gwLoss = 0.05, .dns = 1200, .dnsCount = 14}), healthyRadio()).location,
              FaultLocation::router);
    EXPECT_EQ(attribute(build({.gw = 30, .pub = 180, .dns = 1200, .dnsCount = 14}), healthyRadio()).location,
              FaultLocation::provider);
}

// ---------------------------------------------------------------------------------------------
TEST(AttributionHealthy, ConfidenceGrowsWithThePublicSamples)
{
    // 36 public samples give high confidence, with three evidence sentences: public figures,
    // router median and radio.
    const FaultAttribution a36 = attribute(build({.pubCount = 36}), healthyRadio());
    EXPECT_EQ(a36, FaultAttribution(FaultLocation::none, IncidentSeverity::info, AttributionConfidence::high,
                                    QStringLiteral("A kapcsolat rendben van."),
                                    {QStringLiteral("A válaszidő 20 ms, a csomagok 0.0%-a veszett el."),
                                     QStringLiteral("A routered 4 ms alatt válaszol."),
                                     QStringLiteral("A Wi-Fi jel a tervezési határ felett van.")},
                                    {}, false, false));
    EXPECT_FALSE(a36.isFault());
    // One public sample fewer, 35, drops confidence to moderate.
    EXPECT_EQ(attribute(build({.pubCount = 35}), healthyRadio()).confidence, AttributionConfidence::moderate);

    // A wired link: the radio's reason becomes the caveat and the Wi-Fi sentence drops out.
    const FaultAttribution wired = attribute(build({.gwCount = 0}), {});
    // With no router samples and no Wi-Fi reading, only the public sentence remains.
    EXPECT_EQ(wired.evidence, QStringList{QStringLiteral("A válaszidő 20 ms, a csomagok 0.0%-a veszett el.")});
    EXPECT_EQ(wired.caveats,
              QStringList{QStringLiteral("Nincs Wi-Fi pillanatkép — vezetékes kapcsolat, vagy nem olvasható a rádió.")});
}

// ---------------------------------------------------------------------------------------------
TEST(AttributionLeg, UpperMedianIndexP95AndLoss)
{
    // measureLeg takes pointers to samples, so this wraps a plain vector.
    const auto measure = [](const std::vector<NetworkSample>& s) {
        std::vector<const NetworkSample*> p;
        for (const auto& x : s)
            p.push_back(&x);
        return attribution::measureLeg(p);
    };
    std::vector<NetworkSample> four;
    addLatencies(four, ProbeKind::gateway, {40, 10, 30, 20});
    // Sorted, the values are 10, 20, 30, 40. The upper median is index 4 / 2 = 2, which is 30, and
    // p95 is the largest, 40.
    EXPECT_EQ(measure(four), (LegMeasurement{4, 30.0, 40.0, 0.0}));

    std::vector<NetworkSample> one;
    addLatencies(one, ProbeKind::gateway, {17});
    EXPECT_EQ(measure(one), (LegMeasurement{1, 17.0, 17.0, 0.0}));

    std::vector<NetworkSample> twenty;
    std::vector<double> values;
    for (int i = 1; i <= 20; ++i)
        values.push_back(i);
    addLatencies(twenty, ProbeKind::gateway, values);
    // For 1..20 the upper median is index 20 / 2 = 10, which is 11.
    EXPECT_EQ(measure(twenty).medianRtt, 11.0);
    EXPECT_EQ(measure(twenty).p95Rtt, 20.0); // index 19

    // Every sample carries a loss: their mean, whatever success says.
    std::vector<NetworkSample> lossy{sample(ProbeKind::gateway, 0, 10, 0.25), sample(ProbeKind::gateway, 5, 10, 0.25),
                                     sample(ProbeKind::gateway, 10, std::nullopt, 0.25, false),
                                     sample(ProbeKind::gateway, 15, 10, 0.25)};
    // Each sample carries 0.25, so the mean is 0.25 even though one sample failed.
    EXPECT_DOUBLE_EQ(measure(lossy).lossRatio, 0.25);
    // Once one sample has no loss value, the ratio switches to failed samples over all samples.
    // One failure in four gives 0.25.
    lossy[0].packetLoss.reset();
    EXPECT_DOUBLE_EQ(measure(lossy).lossRatio, 0.25); // now one failed sample of four
    // With every sample successful and one loss value missing, the failed-sample ratio is 0.
    lossy[2].success = true;
    EXPECT_DOUBLE_EQ(measure(lossy).lossRatio, 0.0);

    const LegMeasurement empty = measure({});
    // An empty leg has a count of 0, no median or p95, loss 0, and counts as neither attempted nor
    // totally down. Three samples at full loss with no latency are totally down.
    EXPECT_EQ(empty, (LegMeasurement{0, std::nullopt, std::nullopt, 0.0}));
    EXPECT_FALSE(empty.attempted());
    EXPECT_FALSE(empty.totallyDown());
    EXPECT_TRUE((LegMeasurement{3, std::nullopt, std::nullopt, 1.0}).totallyDown());
}

// ---------------------------------------------------------------------------------------------
TEST(AttributionRecords, TitlesClassificationsAndConfidence)
{
    struct Row {
        FaultLocation location;
        const char* title;
        std::optional<IncidentClassification> classification;
    };
    // Each location has a title, maps to an incident classification or none, and survives a round
    // trip through its raw key.
    const Row rows[] = {
        {FaultLocation::none, "Nincs hiba", std::nullopt},
        {FaultLocation::wifi, "A Wi-Fi kapcsolatod", IncidentClassification::wifiLinkDegraded},
        {FaultLocation::router, "A routered", IncidentClassification::gatewayCongestion},
        {FaultLocation::provider, "A szolgáltatód", IncidentClassification::internetUpstreamIssue},
        {FaultLocation::dns, "A névfeloldás (DNS)", IncidentClassification::dnsOnlyIssue},
        {FaultLocation::localUnseparated, "A helyi hálózatod", IncidentClassification::unknown},
        {FaultLocation::offline, "Teljes kiesés", IncidentClassification::offline},
        {FaultLocation::insufficientEvidence, "Még nem tudjuk", std::nullopt},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(title(r.location), QString::fromUtf8(r.title));
        EXPECT_EQ(incidentClassification(r.location), r.classification);
        EXPECT_EQ(parseFaultLocation(rawValue(r.location)), r.location);
    }
    EXPECT_FALSE(parseFaultLocation(QStringLiteral("elsewhere")));

    EXPECT_LT(AttributionConfidence::low, AttributionConfidence::moderate);
    EXPECT_LT(AttributionConfidence::moderate, AttributionConfidence::high);
    EXPECT_EQ(title(AttributionConfidence::low), QStringLiteral("Bizonytalan"));
    EXPECT_EQ(title(AttributionConfidence::moderate), QStringLiteral("Valószínű"));
    EXPECT_EQ(title(AttributionConfidence::high), QStringLiteral("Biztos"));
    // Stored confidence values are 0.4, 0.7 and 0.9. parseAttributionConfidence takes the enum's
    // integer, accepts 2 as high and rejects 3.
    EXPECT_DOUBLE_EQ(storedValue(AttributionConfidence::low), 0.4);
    EXPECT_DOUBLE_EQ(storedValue(AttributionConfidence::moderate), 0.7);
    EXPECT_DOUBLE_EQ(storedValue(AttributionConfidence::high), 0.9);
    EXPECT_EQ(parseAttributionConfidence(2), AttributionConfidence::high);
    EXPECT_FALSE(parseAttributionConfidence(3));

    // The constructor takes the outage flag before the artefact flag.
    const FaultAttribution f(FaultLocation::dns, IncidentSeverity::warning, AttributionConfidence::low,
                             QStringLiteral("Fej."), {QStringLiteral("Egy."), QStringLiteral("Kettő.")}, {}, true, false);
    EXPECT_TRUE(f.isOutage);
    EXPECT_FALSE(f.isMeasurementArtefact);
    EXPECT_TRUE(f.isFault());
    // The summary is the headline followed by every evidence sentence, each separated by one
    // space.
    EXPECT_EQ(f.storedEvidenceSummary(), QStringLiteral("Fej. Egy. Kettő."));
}

TEST(AttributionThresholdsInUse, CustomAndHostileTablesAreUsedAsTheyStand)
{
    // Loosened to two samples and no minimum span, two public samples one second apart pass the
    // gate at time 0.
    AttributionThresholds loose = AttributionThresholds::standard();
    loose.minimumSamplesPerLeg = 2;
    loose.minimumWindowSeconds = 0;
    std::vector<NetworkSample> two{sample(ProbeKind::publicIP, 0, 20), sample(ProbeKind::publicIP, 1, 20)};
    EXPECT_EQ(AttributionEngine(loose).attribute(two, {}, 0).location, FaultLocation::none);

    // Extreme sample minimums must not overflow the confidence rules.
    AttributionThresholds huge = AttributionThresholds::standard();
    // A minimum of the largest int64 keeps the gate closed. The smallest int64 lowers no
    // confidence: 180 − 30 ms still gives a high-confidence provider verdict.
    huge.minimumSamplesPerLeg = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(AttributionEngine(huge).attribute(build({}), healthyRadio(), 0).location, FaultLocation::insufficientEvidence);
    AttributionThresholds negative = AttributionThresholds::standard();
    negative.minimumSamplesPerLeg = std::numeric_limits<std::int64_t>::min();
    const FaultAttribution a = AttributionEngine(negative).attribute(build({.gw = 30, .pub = 180}), healthyRadio(), 0);
    EXPECT_EQ(a.location, FaultLocation::provider);
    EXPECT_EQ(a.confidence, AttributionConfidence::high);
}

// ---------------------------------------------------------------------------------------------
// A leg that answers within a millisecond reads "kevesebb mint 1 ms", and a verdict that a delay did
// not make quotes none.
TEST(AttributionWording, SubMillisecondLegsAndAnAddedDelayThatIsNotTheCause)
{
    struct Case {
        const char* name;
        Window window;
        QString wanted;    // among the evidence
        QString forbidden; // in no evidence sentence
    };
    // Each case names one sentence that must appear and a fragment that no sentence may contain. A
    // 0.3 ms router must never read as 0 ms, and verdicts not caused by delay quote no millisecond
    // figure at all.
    const Case cases[] = {
        {"healthy, router under 1 ms", {.gw = 0.3}, QStringLiteral("A routered kevesebb mint 1 ms alatt válaszol."),
         QStringLiteral(" 0 ms")},
        {"provider outage, router under 1 ms", {.gw = 0.3, .pub = std::nullopt, .pubLoss = 1.0, .http = std::nullopt},
         QStringLiteral("A routered 24 mérésből válaszol."), QStringLiteral(" ms")},
        {"loss beyond the router, no added delay", {.gw = 0.3, .pub = 0.3, .pubLoss = 0.2},
         QStringLiteral("A csomagok 20.0%-a elveszett a routeren túl, miközben a helyi hálózat hibátlan."),
         QStringLiteral(" ms")},
        {"loss beyond the router, small added delay", {.gw = 2, .pub = 7, .pubLoss = 0.2},
         QStringLiteral("A csomagok 20.0%-a elveszett a routeren túl, miközben a helyi hálózat hibátlan."),
         QStringLiteral(" ms")},
        {"loss on the own link, quick first hop", {.gw = 0.3, .gwLoss = 0.2, .pub = 0.3, .pubLoss = 0.2},
         QStringLiteral("A routerhez küldött csomagok 20.0%-a nem ért célba."), QStringLiteral(" ms")},
        {"a resolver that fails, a quick line", {.pub = 0.3, .dns = std::nullopt, .dnsCount = 14},
         QStringLiteral("Maga a kapcsolat közben rendben van: az IP-címre küldött csomagok célba érnek."),
         QStringLiteral(" ms")},
        {"delay beyond a sub-millisecond router", {.gw = 0.3, .pub = 180.3},
         QStringLiteral("A routeredig kevesebb mint 1 ms, onnan tovább még 180 ms — a késés a routeren túl keletkezik."),
         QStringLiteral(" 0 ms")},
    };
    for (const Case& c : cases) {
        const FaultAttribution a = attribute(build(c.window), healthyRadio());
        // On failure, all evidence is printed joined by | so the actual wording shows in the test
        // log.
        EXPECT_TRUE(a.evidence.contains(c.wanted)) << c.name << ": " << a.evidence.join(QLatin1Char('|')).toStdString();
        for (const QString& sentence : a.evidence)
            EXPECT_FALSE(sentence.contains(c.forbidden)) << c.name << ": " << sentence.toStdString();
    }
}
