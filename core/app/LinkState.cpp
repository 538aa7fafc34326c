/*
 * Works out the link's state for each probe cycle from its route and Wi-Fi readings, and works out
 * what the program was doing over past stretches from the diagnostic events. decide sets the
 * measuring state first. Without a route it keeps the previous interface and kind; with one it
 * takes them from the route. No-route and load-test records are recognised by exact comparison
 * with the texts these functions return, so every reader here depends on events written with those
 * same strings. noRouteSpans yields sorted, merged spans, and unmeasuredPieces subtracts them from
 * a range.
 */
#include "core/app/LinkState.h"

#include "core/records/Localization.h"

#include <algorithm>

namespace pv::link {

State decide(const CycleInput& cycle, const std::vector<WifiSnapshot>& readings, const State& previous)
{
    State s;
    // Precedence runs not monitoring, then asleep, then route: a load test with monitoring off
    // gives loadTest, and a sleeping machine that still has a route gives asleep.
    s.measuring = !cycle.monitoring ? (cycle.loadTest ? Measuring::loadTest : Measuring::paused)
                  : cycle.asleep    ? Measuring::asleep
                  : cycle.route     ? Measuring::measuring
                                    : Measuring::noRoute;
    if (!cycle.route) {
        // Without a route the link is as it was last seen: the cable that was pulled, the Wi-Fi that
        // dropped.
        s.interfaceName = previous.interfaceName;
        s.kind = previous.kind;
        return s;
    }
    s.hasRoute = true;
    s.interfaceName = cycle.route->interfaceName;
    s.carriesIpv4 = cycle.route->hasIPv4;
    s.carriesIpv6 = cycle.route->hasIPv6();
    const bool readOnRoute = std::any_of(readings.begin(), readings.end(), [&](const WifiSnapshot& w) {
        // The empty-name check stops a reading with no interface name from matching a route whose
        // interface name is also empty.
        return !w.interfaceName.isEmpty() && w.interfaceName == s.interfaceName;
    });
    s.kind = readOnRoute ? Kind::wifi : Kind::wired;
    return s;
}

std::vector<WifiSnapshot> evidence(const State& state, const std::vector<WifiSnapshot>& readings)
{
    std::vector<WifiSnapshot> kept;
    // A wired or unknown link yields no readings at all, so no radio figure can count as evidence
    // about it.
    if (state.kind != Kind::wifi)
        return kept;
    for (const WifiSnapshot& w : readings)
        if (w.interfaceName == state.interfaceName)
            kept.push_back(w);
    return kept;
}

const QString& noRouteEventText()
{
    static const QString text = QStringLiteral("No default route was available during the probe cycle.");
    return text;
}

bool isNoRouteEvent(const DiagnosticEvent& e)
{
    // The match is on the exact text, so rewording noRouteEventText changes which stored events
    // count.
    return e.kind == DiagnosticEventKind::pathChanged && e.details == noRouteEventText();
}

const QString& loadTestPauseText()
{
    static const QString text = L("A folyamatos mérés szünetel a sebességteszt idejére, hogy a teszt saját terhelése "
                                  "ne kerüljön be hálózati hibaként.");
    return text;
}

bool isMeasuringEvent(const DiagnosticEvent& e)
{
    return e.kind == DiagnosticEventKind::monitoringStopped || e.kind == DiagnosticEventKind::sleep ||
           isNoRouteEvent(e);
}

void keepMeasuringRecord(std::vector<DiagnosticEvent>& records, const DiagnosticEvent& e)
{
    if (!isMeasuringEvent(e))
        return;
    const std::size_t n = records.size();
    // When the last two records are both no-route, a third replaces the newest instead of being
    // appended: [A] plus B gives [A, B], then C gives [A, C], so the first and newest of a run
    // stay.
    if (isNoRouteEvent(e) && n >= 2 && isNoRouteEvent(records[n - 1]) && isNoRouteEvent(records[n - 2]))
        records.back() = e;
    else
        records.push_back(e);
}

Measuring stretchBetween(const std::vector<DiagnosticEvent>& events, Timestamp from, Timestamp to)
{
    bool loadTest = false, asleep = false, paused = false, noRoute = false;
    for (const DiagnosticEvent& e : events) {
        if (e.timestamp < from || e.timestamp > to)
            continue;
        // A load-test pause is also a monitoringStopped event, so it sets paused as well; the
        // return order below lets loadTest win.
        loadTest = loadTest || (e.kind == DiagnosticEventKind::monitoringStopped && e.details == loadTestPauseText());
        asleep = asleep || e.kind == DiagnosticEventKind::sleep;
        paused = paused || e.kind == DiagnosticEventKind::monitoringStopped;
        noRoute = noRoute || isNoRouteEvent(e);
    }
    // An event outside [from, to] counts for nothing, so a stretch with no event inside it comes
    // out as notRunning.
    return loadTest ? Measuring::loadTest
           : asleep ? Measuring::asleep
           : paused ? Measuring::paused
           : noRoute ? Measuring::noRoute
                     : Measuring::notRunning;
}

bool countsAsMeasured(Measuring m)
{
    return m == Measuring::measuring || m == Measuring::noRoute;
}

std::vector<std::pair<Timestamp, Timestamp>> noRouteSpans(const std::vector<DiagnosticEvent>& events, Timestamp from,
                                                          Timestamp to, double cycleSeconds)
{
    std::vector<Timestamp> times;
    for (const DiagnosticEvent& e : events)
        if (isNoRouteEvent(e) && e.timestamp >= from && e.timestamp <= to)
            times.push_back(e.timestamp);
    // Merging compares only against the last span, so the times must be ascending.
    std::sort(times.begin(), times.end());
    std::vector<std::pair<Timestamp, Timestamp>> spans;
    for (const Timestamp t : times) {
        // With records at 0, 8 and 30, cycleSeconds 10 and to 100, the spans are [0,18] (8 falls
        // inside [0,10]) and [30,40]; ends are clipped to `to`.
        const Timestamp end = std::min(t + cycleSeconds, to);
        if (!spans.empty() && t <= spans.back().second)
            spans.back().second = std::max(spans.back().second, end);
        else
            spans.emplace_back(t, end);
    }
    return spans;
}

std::vector<std::pair<Timestamp, Timestamp>> unmeasuredPieces(Timestamp from, Timestamp to,
                                                              const std::vector<std::pair<Timestamp, Timestamp>>& spans)
{
    std::vector<std::pair<Timestamp, Timestamp>> pieces;
    Timestamp cursor = from;
    for (const auto& [a, b] : spans) {
        // The cursor only moves forward, so overlapping spans are absorbed: from 0 to 50 with
        // [10,20] and [15,30] leaves [0,10] and [30,50].
        if (b <= cursor || a >= to)
            continue;
        if (a > cursor)
            pieces.emplace_back(cursor, a);
        cursor = std::max(cursor, b);
    }
    if (cursor < to)
        pieces.emplace_back(cursor, to);
    return pieces;
}

} // namespace pv::link
