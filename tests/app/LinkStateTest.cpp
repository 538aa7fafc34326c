// The link's state per cycle and the measuring state of a stretch, each from its one owner.

#include "core/app/LinkState.h"

#include <gtest/gtest.h>

using namespace pv;

namespace {

// Every event time and stretch bound in the second test is an offset from this base, so kT0 + 1 is
// one second after it.
constexpr Timestamp kT0 = 1'800'000'000;

// Only an associated reading gets a BSSID and an RSSI. A radio that is down or unassociated leaves
// both at their defaults.
WifiSnapshot reading(const char* interfaceName, bool up, bool associated)
{
    WifiSnapshot w;
    w.interfaceName = QString::fromLatin1(interfaceName);
    w.interfaceUp = up;
    if (associated) {
        w.bssid = QStringLiteral("aa:aa:aa:aa:aa:01");
        w.rssi = -60;
    }
    return w;
}

std::optional<RouteSnapshot> routeOver(const char* interfaceName, bool ipv6 = false)
{
    RouteSnapshot r;
    r.interfaceName = QString::fromLatin1(interfaceName);
    if (ipv6) {
        r.ipv6LocalAddress = QStringLiteral("2001:db8::2");
        r.ipv6GatewayAddress = QStringLiteral("fe80::1");
    }
    return r;
}

// Each record gets a fresh id, so records with the same text and time are still separate entries.
DiagnosticEvent event(Timestamp at, DiagnosticEventKind kind, const QString& details)
{
    return DiagnosticEvent{QUuid::createUuid(), at, kind, details};
}

} // namespace

TEST(LinkState, TheKindComesFromTheInterfaceTheDefaultRouteUses)
{
    // This is the previous cycle's state for a Wi-Fi link on wlan0. It shows that a cable route
    // still wins when docked, and that with no route the dropped link is the one reported.
    const link::State wifiBefore{link::Measuring::notRunning, false, QStringLiteral("wlan0"), link::Kind::wifi};
    const struct Row {
        const char* name;
        std::optional<RouteSnapshot> route;
        std::vector<WifiSnapshot> readings;
        link::State previous;
        link::Kind kind;
        QString interfaceName;
        std::size_t evidence; // readings that count about the link
        link::Measuring measuring;
    } rows[] = {
        {"a sound cable, the radio off", routeOver("eth0"), {reading("wlan0", false, false)}, {}, link::Kind::wired,
         "eth0", 0, link::Measuring::measuring},
        {"a cable, the radio on but unassociated", routeOver("eth0"), {reading("wlan0", true, false)}, {},
         link::Kind::wired, "eth0", 0, link::Measuring::measuring},
        {"a cable beside an associated radio (docked)", routeOver("eth0"), {reading("wlan0", true, true)}, wifiBefore,
         link::Kind::wired, "eth0", 0, link::Measuring::measuring},
        {"Wi-Fi", routeOver("wlan0"), {reading("wlan0", true, true), reading("wlan1", true, false)}, {},
         link::Kind::wifi, "wlan0", 1, link::Measuring::measuring},
        {"Wi-Fi whose radio dropped under the route", routeOver("wlan0"), {reading("wlan0", false, false)}, {},
         link::Kind::wifi, "wlan0", 1, link::Measuring::measuring},
        {"a cable, no radio at all", routeOver("eth0", true), {}, {}, link::Kind::wired, "eth0", 0,
         link::Measuring::measuring},
        {"no route after Wi-Fi: the link that dropped", std::nullopt, {reading("wlan0", true, false)}, wifiBefore,
         link::Kind::wifi, "wlan0", 1, link::Measuring::noRoute},
        {"no route before any", std::nullopt, {}, {}, link::Kind::unknown, "", 0, link::Measuring::noRoute},
    };
    for (const Row& r : rows) {
        const link::State s = link::decide({r.route}, r.readings, r.previous);
        EXPECT_EQ(s.kind, r.kind) << r.name;
        EXPECT_EQ(s.interfaceName, r.interfaceName) << r.name;
        EXPECT_EQ(s.hasRoute, r.route.has_value()) << r.name;
        // The last row expects the unknown kind to count as over a cable, not only the wired one.
        EXPECT_EQ(s.overCable(), r.kind != link::Kind::wifi) << r.name;
        EXPECT_EQ(s.measuring, r.measuring) << r.name;
        // Only readings of the link's own Wi-Fi interface count. The Wi-Fi row holds wlan0 and
        // wlan1 but expects 1, and every wired row expects 0, even beside an associated radio.
        EXPECT_EQ(link::evidence(s, r.readings).size(), r.evidence) << r.name;
        EXPECT_EQ(s.carriesIpv6, r.route && r.route->hasIPv6()) << r.name;
    }
    // A load test is named even though monitoring is off here, so it takes precedence over paused.
    EXPECT_EQ(link::decide({routeOver("eth0"), /*monitoring*/ false, /*loadTest*/ true}, {}, {}).measuring,
              link::Measuring::loadTest);
    EXPECT_EQ(link::decide({routeOver("eth0"), false}, {}, {}).measuring, link::Measuring::paused);
    // With monitoring on, the asleep flag alone turns measuring into asleep.
    EXPECT_EQ(link::decide({routeOver("eth0"), true, false, /*asleep*/ true}, {}, {}).measuring,
              link::Measuring::asleep);
}

// A no-route spell is recorded as it happens (one record per cycle) and named as no route, never as
// the program not running; its time is measured time.
TEST(LinkState, EachStretchIsNamedByWhatWasRecordedMeanwhile)
{
    using E = DiagnosticEventKind;
    const struct Row {
        const char* name;
        double spell;   // seconds of cycles without a route, from kT0
        bool sleptToo;  // the computer also slept within the stretch
        bool loadTest;  // a load test paused the measuring
        link::Measuring named;
    } rows[] = {
        {"no route for 30 s", 30, false, false, link::Measuring::noRoute},
        {"no route for 2 min", 120, false, false, link::Measuring::noRoute},
        {"no route for 12 min", 720, false, false, link::Measuring::noRoute},
        {"no route, then asleep", 120, true, false, link::Measuring::asleep},
        {"a load test", 0, false, true, link::Measuring::loadTest},
        {"nothing recorded", 0, false, false, link::Measuring::notRunning},
    };
    // For a 30 s spell the loop writes records at kT0 + 1, + 6, up to + 26. Those six cycles of 5
    // s give the 30 s span checked below.
    constexpr double cycle = 5;
    for (const Row& r : rows) {
        std::vector<DiagnosticEvent> events;
        for (double t = 0; t < r.spell; t += cycle)
            events.push_back(event(kT0 + 1 + t, E::pathChanged, link::noRouteEventText()));
        if (r.sleptToo)
            events.push_back(event(kT0 + r.spell + 2, E::sleep, QStringLiteral("The computer went to sleep.")));
        if (r.loadTest) {
            // Both stop records share one time. The row expects loadTest, so the load-test pause
            // text is what names the stretch.
            events.push_back(event(kT0 + 2, E::monitoringStopped, QStringLiteral("Continuous monitoring stopped.")));
            events.push_back(event(kT0 + 2, E::monitoringStopped, link::loadTestPauseText()));
        }
        // A path record with any other text is not a no-route record. With only this record, the
        // stretch stays notRunning.
        events.push_back(event(kT0 + 1, E::pathChanged, QStringLiteral("Path status: satisfied"))); // not a record
        // The end lies at least 65 s after kT0. For the 12-minute row it is kT0 + 725, which keeps
        // every record inside the stretch.
        const Timestamp end = kT0 + std::max(r.spell, 60.0) + 5;
        EXPECT_EQ(link::stretchBetween(events, kT0, end), r.named) << r.name;
        // Only noRoute counts as measured time; asleep, loadTest and notRunning do not.
        EXPECT_EQ(link::countsAsMeasured(r.named), r.named == link::Measuring::noRoute) << r.name;
        // The measured time the records prove: the whole spell, in one piece.
        const auto spans = link::noRouteSpans(events, kT0, end, cycle);
        if (r.spell > 0) {
            ASSERT_EQ(spans.size(), 1u) << r.name;
            // For the 12-minute row, 144 records at 5 s spacing must join into one 720 s span.
            EXPECT_DOUBLE_EQ(spans[0].second - spans[0].first, r.spell) << r.name;
        } else {
            EXPECT_TRUE(spans.empty()) << r.name;
        }
        // The records the route chart keeps name the stretch as the whole list does, in a few entries.
        std::vector<DiagnosticEvent> kept;
        for (const DiagnosticEvent& e : events)
            link::keepMeasuringRecord(kept, e);
        // Even the 12-minute row's 145 records must reduce to at most four kept entries that still
        // name the same stretch.
        EXPECT_LE(kept.size(), 4u) << r.name;
        EXPECT_EQ(link::stretchBetween(kept, kT0, end), r.named) << r.name;
        // Outside the stretch, its records say nothing.
        EXPECT_EQ(link::stretchBetween(events, end + 1, end + 100), link::Measuring::notRunning) << r.name;
    }
}
