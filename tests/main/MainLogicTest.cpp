/*
 * Checks the pure presentation logic behind the main window, panel and tray icon: the workspace
 * section table and how saved section names are restored, the order of dashboard sections, status
 * levels and texts, advice visibility, metric tiles and the tray icon's look. Each test starts
 * from healthySnapshot(), changes a few fields of an OverviewSnapshot and compares the function
 * results with literal expectations. Time-dependent functions all receive the fixed kNow, so ages
 * and measurement stretches are deterministic. Samples, batches, incidents and Wi-Fi readings come
 * from the SnapshotBuilders helpers.
 */
#include "ui/main/MainLogic.h"
#include "ui/main/OverviewStatus.h"

#include "tests/main/SnapshotBuilders.h"

#include <gtest/gtest.h>

using namespace pv;
using namespace pv::test;

namespace {
// A fixed clock passed to every time-dependent call, so a timestamp of kNow - 3 reads as three
// seconds old no matter when the test runs.
constexpr Timestamp kNow = 1'700'000'000.0;

// Builds an AdviceSet with steps numbered from 0, each with id "step.N" and text "Lépés N"; step
// 0's text is what panelAdviceStep returns once advice applies, and an optional pointless note can
// be set without any steps.
AdviceSet adviceWith(int steps, std::optional<QString> pointless = {})
{
    AdviceSet a;
    a.title = QStringLiteral("Mit tehetsz?");
    for (int i = 0; i < steps; ++i)
        a.steps.push_back({QStringLiteral("step.%1").arg(i), QStringLiteral("Lépés %1").arg(i)});
    a.pointless = std::move(pointless);
    return a;
}
} // namespace

TEST(WorkspaceSections, TableOrderTextsAndSymbols)
{
    const auto all = allWorkspaceSections();
    // Exactly five sections in table order; index 2's raw value "loadTest" is the same string
    // restoreSection accepts back.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(rawValue(all[2]), QStringLiteral("loadTest"));
    EXPECT_EQ(title(WorkspaceSection::dossier), QStringLiteral("Mérési dosszié"));
    EXPECT_EQ(subtitle(WorkspaceSection::settings), QStringLiteral("Futás, megőrzés, engedélyek"));
    EXPECT_EQ(symbolName(WorkspaceSection::overview), "gauge.with.dots.needle.50percent");
    EXPECT_EQ(symbolName(WorkspaceSection::history), "clock.arrow.circlepath");
}

TEST(WorkspaceSections, RestoreIsExactAndCaseSensitive)
{
    EXPECT_EQ(restoreSection(QStringLiteral("history")), WorkspaceSection::history);
    EXPECT_EQ(restoreSection(QStringLiteral("loadTest")), WorkspaceSection::loadTest);
    // Only an exact, case-sensitive raw value restores a section; different case, a leading space,
    // an unknown word or an empty string all fall back to overview.
    EXPECT_EQ(restoreSection(QStringLiteral("History")), WorkspaceSection::overview);
    EXPECT_EQ(restoreSection(QStringLiteral("loadtest")), WorkspaceSection::overview);
    EXPECT_EQ(restoreSection(QStringLiteral("foo")), WorkspaceSection::overview);
    EXPECT_EQ(restoreSection(QString()), WorkspaceSection::overview);
    EXPECT_EQ(restoreSection(QStringLiteral(" history")), WorkspaceSection::overview);
}

TEST(MonitoringTitles, FollowTheFlag)
{
    // One boolean picks between the pause and resume wording, both for the button and for the
    // action.
    EXPECT_EQ(recordingButtonTitle(true), QStringLiteral("Szüneteltetés"));
    EXPECT_EQ(recordingButtonTitle(false), QStringLiteral("Folytatás"));
    EXPECT_EQ(monitoringActionTitle(true), QStringLiteral("Mérés szüneteltetése"));
    EXPECT_EQ(monitoringActionTitle(false), QStringLiteral("Mérés folytatása"));
}

TEST(VisibleSections, NineWithoutBannersAndAdvice)
{
    auto s = healthySnapshot();
    // Advice steps are present, but the healthy snapshot's location is none, so advice stays
    // hidden: nine sections, hero first, fault location second and raw data last.
    s.advice = adviceWith(3); // location none: no advice
    const auto sections = visibleSections(s);
    ASSERT_EQ(sections.size(), 9u);
    EXPECT_EQ(sections.front(), DashboardSection::hero);
    EXPECT_EQ(sections[1], DashboardSection::faultLocation);
    EXPECT_EQ(sections.back(), DashboardSection::rawData);
}

TEST(VisibleSections, BannersComeFirstStorageBeforeUpdateThenAdvice)
{
    auto s = healthySnapshot();
    s.storageBannerMessage = QStringLiteral("Sérült adatbázis.");
    s.availableUpdate = AvailableUpdate{QStringLiteral("2.1.0"), QString(), QUrl("https://example.invalid/x")};
    s.attribution.location = FaultLocation::router;
    s.advice = adviceWith(2);
    const auto sections = visibleSections(s);
    // The nine base sections plus the storage banner, the update banner and advice make twelve;
    // both banners precede the hero, with storage first, and advice follows the fault location at
    // index 4.
    ASSERT_EQ(sections.size(), 12u);
    EXPECT_EQ(sections[0], DashboardSection::storageBanner);
    EXPECT_EQ(sections[1], DashboardSection::updateBanner);
    EXPECT_EQ(sections[2], DashboardSection::hero);
    EXPECT_EQ(sections[4], DashboardSection::advice);
    EXPECT_TRUE(showsStorageBanner(s));
    EXPECT_TRUE(showsUpdateBanner(s));
    // Clearing the optional message and update hides both banners again, so their visibility
    // depends only on whether those values are set.
    s.storageBannerMessage.reset();
    s.availableUpdate.reset();
    EXPECT_FALSE(showsStorageBanner(s));
    EXPECT_FALSE(showsUpdateBanner(s));
}

TEST(UpdateTitle, InsertsTheVersionVerbatim)
{
    EXPECT_EQ(updateTitle(QStringLiteral("2.1.0")), QStringLiteral("Elérhető a 2.1.0 verzió"));
    // The version is inserted verbatim; format-like characters such as "%@" pass through
    // unchanged.
    EXPECT_EQ(updateTitle(QStringLiteral("v3.0-beta %@")), QStringLiteral("Elérhető a v3.0-beta %@ verzió"));
}

TEST(AdviceVisible, NeedsALocatedFaultAndSteps)
{
    // Advice needs a location other than none or insufficientEvidence and at least one step; a
    // pointless note with zero steps still hides it.
    EXPECT_FALSE(adviceVisible(FaultLocation::none, adviceWith(3)));
    EXPECT_FALSE(adviceVisible(FaultLocation::insufficientEvidence, adviceWith(3)));
    EXPECT_FALSE(adviceVisible(FaultLocation::router, adviceWith(0, QStringLiteral("Felesleges."))));
    EXPECT_TRUE(adviceVisible(FaultLocation::router, adviceWith(1)));
    EXPECT_TRUE(adviceVisible(FaultLocation::localUnseparated, adviceWith(2)));
    EXPECT_TRUE(adviceVisible(FaultLocation::offline, adviceWith(2)));
}

TEST(IsIncidentLive, AnyOpenIncident)
{
    // Live means at least one incident has nullopt as its second argument; an empty list or a list
    // where every incident has one is not live.
    EXPECT_FALSE(isIncidentLive({}));
    EXPECT_FALSE(isIncidentLive({incident(1, 2), incident(3, 4)}));
    EXPECT_TRUE(isIncidentLive({incident(1, 2), incident(3, std::nullopt), incident(5, 6)}));
}

TEST(PanelStatus, ThePanelTheOverviewAndTheTrayShowOneLevel)
{
    const struct Row {
        const char* name;
        LiveStatus live;
        FaultLocation location;
        IncidentSeverity severity;
        Ipv6PathState ipv6;
        bool monitoring;
        PVStatus level;
    } rows[] = {
        {"sound", LiveStatus::healthy, FaultLocation::none, IncidentSeverity::info, Ipv6PathState::routerQuiet, true,
         PVStatus::good},
        {"IPv6 broken beside", LiveStatus::healthy, FaultLocation::none, IncidentSeverity::info,
         Ipv6PathState::providerDown, true, PVStatus::watch},
        {"a router fault", LiveStatus::degraded, FaultLocation::router, IncidentSeverity::warning,
         Ipv6PathState::routerQuiet, true, PVStatus::serious},
        {"no route", LiveStatus::offline, FaultLocation::offline, IncidentSeverity::critical,
         Ipv6PathState::routerQuiet, true, PVStatus::critical},
        // An older answer beside a live state that is offline: the live state decides every surface.
        {"offline beside a sound answer", LiveStatus::offline, FaultLocation::none, IncidentSeverity::info,
         Ipv6PathState::routerQuiet, true, PVStatus::critical},
        {"gathering", LiveStatus::healthy, FaultLocation::insufficientEvidence, IncidentSeverity::info,
         Ipv6PathState::routerQuiet, true, PVStatus::neutral},
        {"paused", LiveStatus::offline, FaultLocation::offline, IncidentSeverity::critical, Ipv6PathState::routerQuiet,
         false, PVStatus::neutral},
    };
    // Each row starts from the healthy snapshot and sets five fields, and the overview, the panel
    // and the tray must all report the same level: a paused run reads neutral even while offline,
    // and an offline live status beats a sound attribution.
    for (const Row& r : rows) {
        auto s = healthySnapshot();
        s.liveStatus = r.live;
        s.attribution.location = r.location;
        s.attribution.severity = r.severity;
        s.ipv6Path.state = r.ipv6;
        s.isMonitoring = r.monitoring;
        EXPECT_EQ(overviewStatusLevel(s), r.level) << r.name;
        EXPECT_EQ(panelStatusLevel(s), r.level) << r.name;
        EXPECT_EQ(trayLook(s).level, r.level) << r.name;
    }
}

TEST(PanelStatus, TitleFreshnessAndSpokenHeader)
{
    auto s = healthySnapshot();
    s.attribution.headline = QStringLiteral("Minden rendben.");
    // The batch is three seconds old, so freshness reads "Friss (3 mp)"; the spoken header joins
    // title and freshness with ". ", which gives ".." after a headline that already ends in a
    // period.
    s.lastProbeBatchTimestamp = kNow - 3;
    EXPECT_EQ(panelStatusTitle(s), QStringLiteral("Minden rendben."));
    EXPECT_EQ(panelFreshnessLine(s, kNow), QStringLiteral("Friss (3 mp)"));
    EXPECT_EQ(panelHeaderAccessibleLabel(s, kNow), QStringLiteral("Minden rendben.. Friss (3 mp)"));
    // Too few samples to rate the uses: the panel says what the overview says.
    s.verdict.confidence = {12, 50};
    // With this confidence the panel drops the attribution headline and shows the same gathering
    // line as liveStatusLine.
    EXPECT_EQ(panelStatusTitle(s), QStringLiteral("Még gyűjtjük az első adatokat"));
    EXPECT_EQ(panelStatusTitle(s), liveStatusLine(s));
    // Restores a larger confidence so the following checks are not answered by the gathering line.
    s.verdict.confidence = {120, 600};
    // With no route the cycles find nothing to measure: the verdict is current, not "Elavult".
    s.attribution.location = FaultLocation::offline;
    // Offline with a zero window and a 60-second-old batch would otherwise look stale; here the
    // no-route line is shown instead.
    s.attributionWindowSeconds = 0;
    s.lastProbeBatchTimestamp = kNow - 60;
    EXPECT_EQ(panelFreshnessLine(s, kNow), QStringLiteral("Nincs útvonal — minden mérési kör újra ellenőrzi"));
    // Pausing overrides both the title and the freshness line, and the spoken header joins the two
    // with ". ".
    s.isMonitoring = false;
    EXPECT_EQ(panelStatusTitle(s), QStringLiteral("A mérés áll"));
    EXPECT_EQ(panelFreshnessLine(s, kNow), QStringLiteral("A rögzítés szünetel"));
    EXPECT_EQ(panelHeaderAccessibleLabel(s, kNow), QStringLiteral("A mérés áll. A rögzítés szünetel"));
}

TEST(PanelAdviceGroup, EvidenceAndFirstStepRules)
{
    auto s = healthySnapshot();
    s.attribution.evidence = {QStringLiteral("Első."), QStringLiteral("Második.")};
    s.advice = adviceWith(2);
    // With location none the group still shows because evidence and steps exist; its evidence line
    // is the first evidence entry only.
    EXPECT_TRUE(panelShowsAdviceGroup(s));
    EXPECT_EQ(panelEvidenceLine(s), QStringLiteral("Első."));
    EXPECT_FALSE(panelAdviceStep(s)); // location none: no lightbulb line
    // Once a real fault is located, the step line is the first step's text.
    s.attribution.location = FaultLocation::wifi;
    EXPECT_EQ(panelAdviceStep(s), QStringLiteral("Lépés 0"));
    s.attribution.location = FaultLocation::insufficientEvidence;
    // Gathering evidence hides the whole group even though evidence and steps are still set.
    EXPECT_FALSE(panelShowsAdviceGroup(s));
    s.attribution.location = FaultLocation::router;
    s.attribution.evidence.clear();
    s.advice = adviceWith(0);
    // Router location with no evidence and no steps: both lines are empty but the group is still
    // shown.
    EXPECT_TRUE(panelShowsAdviceGroup(s)); // an empty group still shows its divider
    EXPECT_FALSE(panelEvidenceLine(s));
    EXPECT_FALSE(panelAdviceStep(s));
}

// The three figures are of the stretch the provider's figures cover (here its newest minute).
// The router and the provider are counted over one stretch, whichever leg reaches further back.
TEST(PanelMetrics, RouterMedianIsTheUpperMiddleOfTheOneStretch)
{
    auto s = healthySnapshot();
    // Five successful gateway latencies (40, 10, 30, 20 and the older 1) plus one failed probe;
    // the provider has one answer of 18.4.
    s.recentBatches = {batch({sample(ProbeKind::gateway, kNow - 10, true, 40), sample(ProbeKind::gateway, kNow - 9, true, 10),
                              sample(ProbeKind::gateway, kNow - 8, true, 30), sample(ProbeKind::gateway, kNow - 7, true, 20),
                              sample(ProbeKind::gateway, kNow - 6, false),
                              sample(ProbeKind::gateway, kNow - 61, true, 1), // makes the stretch two minutes long
                              sample(ProbeKind::publicIP, kNow - 6, true, 18.4)})};
    // The failed probe has no latency, so the sorted values are 1, 10, 20, 30, 40 and the middle
    // one is 20.
    EXPECT_EQ(routerMedianLatency(s, kNow), 20.0);
    const auto m = panelMetrics(s, kNow);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(metricValueText(m[0]), QStringLiteral("20"));
    // 18.4 is shown as the whole number 18, and the spoken label adds the unit.
    EXPECT_EQ(metricValueText(m[1]), QStringLiteral("18"));
    EXPECT_EQ(metricAccessibleLabel(m[1]), QStringLiteral("Szolgáltató: 18 ms"));
    // The gateway sample at kNow - 61 stretches the shared window to two minutes, which the
    // caption reports.
    EXPECT_EQ(panelMetricsCaption(s, kNow), QStringLiteral("Medián és veszteség az elmúlt 2 percben"));
    // Both legs resolve to the same stretch label, so router and provider figures cover one
    // period.
    EXPECT_EQ(legStretch(ProbeKind::gateway, s, kNow)->label, legStretch(ProbeKind::publicIP, s, kNow)->label);
}

TEST(PanelMetrics, AbsentValuesShowADashWithoutUnit)
{
    auto s = healthySnapshot();
    // Only the router answers, so the router tile shows its own 40 and the provider tile a dash.
    s.recentBatches = {batch({sample(ProbeKind::gateway, kNow - 10, true, 40)})};
    auto m = panelMetrics(s, kNow);
    EXPECT_EQ(metricValueText(m[0]), QStringLiteral("40")); // nothing beyond it measured: the router's own figure
    EXPECT_EQ(metricValueText(m[1]), QStringLiteral("—"));
    EXPECT_EQ(metricAccessibleLabel(m[1]), QStringLiteral("Szolgáltató: nincs mérés"));
    // A failing provider probe still counts as nothing answering beyond the router, so the router
    // tile keeps its 40.
    s.recentBatches = {batch({sample(ProbeKind::gateway, kNow - 10, true, 40), sample(ProbeKind::publicIP, kNow - 10, false)})};
    EXPECT_EQ(metricValueText(panelMetrics(s, kNow)[0]), QStringLiteral("40")) << "nothing beyond it answers";
    s.recentBatches = {};
    // With no batches at all every tile is unmeasured and the caption says nothing has been
    // measured yet.
    EXPECT_EQ(metricAccessibleLabel(panelMetrics(s, kNow)[0]), QStringLiteral("Router: nincs mérés"));
    EXPECT_EQ(panelMetricsCaption(s, kNow), QStringLiteral("Medián és veszteség: még nincs mérés"));
    // A failing router with an answering provider: the router tile shows a dash while the provider
    // shows 25.
    s.recentBatches = {batch({sample(ProbeKind::gateway, kNow - 10, false), sample(ProbeKind::publicIP, kNow - 10, true, 25)})};
    m = panelMetrics(s, kNow);
    EXPECT_EQ(metricValueText(m[0]), QStringLiteral("—"));
    EXPECT_EQ(metricValueText(m[1]), QStringLiteral("25"));
}

// A whole-millisecond figure under 1 ms must not read 0: "<1" beside its unit, spoken in words.
// The loss keeps its decimal: 0 % is a real figure. Under a millisecond is under one, as the tiles say.
TEST(PanelMetrics, SubMillisecondLatenciesDoNotReadZero)
{
    const struct {
        double router, provider, loss;
        const char *routerText, *providerText, *routerSpoken, *providerSpoken, *lossText;
    } cases[] = {
        {0.3, 0.49, 0, "<1", "<1", "Router: kevesebb mint 1 ms", "Szolgáltató: kevesebb mint 1 ms", "0.0"},
        {0.0, 0.51, 0, "<1", "<1", "Router: kevesebb mint 1 ms", "Szolgáltató: kevesebb mint 1 ms", "0.0"},
        {0.7, 0.999, 0, "<1", "<1", "Router: kevesebb mint 1 ms", "Szolgáltató: kevesebb mint 1 ms", "0.0"},
        {1.4, 12.5, 0.034, "1", "12", "Router: 1 ms", "Szolgáltató: 12 ms", "3.4"},
    };
    // Every row builds one batch with a router and a provider sample ten seconds old, the provider
    // carrying the row's loss value.
    for (const auto& c : cases) {
        auto s = healthySnapshot();
        NetworkSample provider = sample(ProbeKind::publicIP, kNow - 10, true, c.provider);
        provider.packetLoss = c.loss;
        s.recentBatches = {batch({sample(ProbeKind::gateway, kNow - 10, true, c.router), provider})};
        const auto m = panelMetrics(s, kNow);
        // Values of 0.0, 0.3, 0.7 and even 0.999 all read "<1", so 0.999 is not rounded up to 1;
        // from 1.4 upwards the tile shows a whole number, 1.4 as "1" and 12.5 as "12".
        EXPECT_EQ(metricValueText(m[0]), QString::fromUtf8(c.routerText)) << c.router;
        EXPECT_EQ(metricValueText(m[1]), QString::fromUtf8(c.providerText)) << c.provider;
        EXPECT_EQ(metricAccessibleLabel(m[0]), QString::fromUtf8(c.routerSpoken)) << c.router;
        EXPECT_EQ(metricAccessibleLabel(m[1]), QString::fromUtf8(c.providerSpoken)) << c.provider;
        // Loss is stored as a fraction and shown as a percentage with one decimal: 0.034 reads
        // "3.4" and zero reads "0.0".
        EXPECT_EQ(metricValueText(m[2]), QString::fromUtf8(c.lossText)) << c.loss;
    }
    // A metric built by hand is spoken as label, colon, value and unit, keeping the decimal of
    // 3.4.
    EXPECT_EQ(metricAccessibleLabel({QStringLiteral("Veszteség"), 3.4, 1, QStringLiteral("%")}),
              QStringLiteral("Veszteség: 3.4 %"));
}

// The tray icon says what the window says: never the all-clear while a banner warns that
// measurements cannot be made or saved, and no Wi-Fi symbol for a machine on a cable.
TEST(TrayLook, FollowsTheHeadlineTheBannersAndTheLinkInUse)
{
    // Each lambda takes a snapshot by value and returns a changed copy, so they compose, for
    // example unsaved(outage(ok)).
    const auto outage = [](OverviewSnapshot s) {
        s.liveStatus = LiveStatus::offline;
        s.attribution.location = FaultLocation::provider;
        s.attribution.severity = IncidentSeverity::critical;
        s.attribution.headline = QStringLiteral("Nincs internet, de a routered válaszol.");
        return s;
    };
    const auto onWifi = [](OverviewSnapshot s) {
        s.takenAt = kNow;
        s.wifiSnapshots = {wifi(kNow - 5, -55)};
        return s;
    };
    const auto icmpRefused = [](OverviewSnapshot s) {
        s.statusMessage = QStringLiteral("A rendszer nem engedi a ping küldését.");
        return s;
    };
    const auto unsaved = [](OverviewSnapshot s) {
        s.isRecordingFailing = true;
        return s;
    };
    const auto storeBanner = [](OverviewSnapshot s) {
        s.storageBannerMessage = QStringLiteral("Az adatbázis nem írható.");
        return s;
    };
    const auto confirmation = [](OverviewSnapshot s) {
        s.statusMessage = QStringLiteral("Az exportálás elkészült.");
        s.statusIsConfirmation = true;
        return s;
    };
    const auto collecting = [](OverviewSnapshot s) {
        s.attribution.location = FaultLocation::insufficientEvidence;
        return s;
    };
    const auto degraded = [](OverviewSnapshot s) {
        s.liveStatus = LiveStatus::degraded;
        return s;
    };
    const auto roaming = [](OverviewSnapshot s) {
        s.liveStatus = LiveStatus::reassociating;
        return s;
    };
    const auto paused = [](OverviewSnapshot s) {
        s.isMonitoring = false;
        return s;
    };
    // Every case derives from this one healthy snapshot; since the lambdas work on copies, ok
    // itself is never changed.
    const OverviewSnapshot ok = healthySnapshot();
    const struct {
        const char* name;
        OverviewSnapshot state;
        PVStatus level;
        std::string_view symbol;
    } cases[] = {
        {"healthy", ok, PVStatus::good, "checkmark.circle.fill"},
        {"healthy, an export confirmed", confirmation(ok), PVStatus::good, "checkmark.circle.fill"},
        {"healthy, ICMP refused", icmpRefused(ok), PVStatus::watch, "exclamationmark.triangle.fill"},
        {"healthy, nothing saved", unsaved(ok), PVStatus::watch, "exclamationmark.triangle.fill"},
        {"healthy, the store unusable", storeBanner(ok), PVStatus::watch, "exclamationmark.triangle.fill"},
        {"collecting evidence", collecting(ok), PVStatus::neutral, "info.circle"},
        {"collecting evidence, ICMP refused", icmpRefused(collecting(ok)), PVStatus::watch,
         "exclamationmark.triangle.fill"},
        {"degraded", degraded(ok), PVStatus::serious, "exclamationmark.octagon.fill"},
        {"switching access points", roaming(onWifi(ok)), PVStatus::watch, "arrow.triangle.2.circlepath.circle.fill"},
        {"outage on a cable", outage(ok), PVStatus::critical, "xmark.octagon.fill"},
        {"outage on a cable, nothing saved", unsaved(outage(ok)), PVStatus::critical, "xmark.octagon.fill"},
        {"outage on Wi-Fi", outage(onWifi(ok)), PVStatus::critical, "wifi.slash"},
        {"paused", paused(outage(ok)), PVStatus::neutral, "pause.circle.fill"},
    };
    // Expectations include: a confirmation message keeps the all-clear, while a refused ping,
    // failing recording or a storage banner lowers it to watch; an outage outranks the unsaved
    // warning; the Wi-Fi symbol appears only when a Wi-Fi reading exists; pausing wins over an
    // outage.
    for (const auto& c : cases) {
        const TrayLook look = trayLook(c.state);
        EXPECT_EQ(look.level, c.level) << c.name;
        EXPECT_EQ(look.symbolName, c.symbol) << c.name;
    }
    // The tooltip carries the warning that holds the all-clear back.
    EXPECT_EQ(trayStatusText(icmpRefused(ok)), QStringLiteral("Nincs hiba.\nA rendszer nem engedi a ping küldését."));
    // During an outage the tooltip is just the headline, with nothing appended.
    EXPECT_EQ(trayStatusText(outage(ok)), QStringLiteral("Nincs internet, de a routered válaszol."));
    // A paused snapshot shows the same stopped text the panel title uses.
    EXPECT_EQ(trayStatusText(paused(ok)), QStringLiteral("A mérés áll"));
}
