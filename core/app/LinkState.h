#pragma once
// Who decides "are we on a cable?": the link's state for each probe cycle. Whether there is a default
// route, the kind of the interface that route uses (a cable or Wi-Fi), the families it carries, and
// whether the program is measuring at all. The view model decides it once per cycle; the analysis,
// the overview, the panel, the route chart, the history and the dossier read these answers and never
// re-derive them from "is there a Wi-Fi reading somewhere".

#include "core/records/Records.h"

#include <QString>

#include <optional>
#include <vector>

namespace pv::link {

enum class Kind {
    unknown, // no route has been seen yet
    wired,   // the default route uses an interface that is not a Wi-Fi station
    wifi,    // the default route uses the Wi-Fi station that was read
};

// What the program was doing over a stretch of time.
enum class Measuring {
    measuring,  // probe cycles ran and brought batches
    noRoute,    // cycles ran but found no default route: measured time, nothing could leave the machine
    paused,     // the user stopped the measuring
    loadTest,   // measuring stood aside for a load test
    asleep,     // the computer slept
    notRunning, // nothing was recorded: the program did not run
};

struct State {
    Measuring measuring = Measuring::notRunning;
    bool hasRoute = false;
    // The interface of the default route; while there is none, that of the last route seen.
    QString interfaceName;
    // The kind of that interface; while there is no route, the last route's kind.
    Kind kind = Kind::unknown;
    bool carriesIpv4 = false;
    bool carriesIpv6 = false;
    bool operator==(const State&) const = default;

    // Nothing reaches the network over a Wi-Fi radio: the chain says "Kábelen mérünk", and no radio
    // reading is evidence of anything.
    bool overCable() const { return kind != Kind::wifi; }
};

struct CycleInput {
    std::optional<RouteSnapshot> route; // none: the cycle found no default route
    bool monitoring = true;
    bool loadTest = false;
    bool asleep = false;
};

// The state of one cycle. The link is Wi-Fi only when one of `readings` was taken of the very
// interface the route uses: a radio beside the cable (switched off, on but not associated, or
// associated but carrying no route) is not the link.
State decide(const CycleInput& cycle, const std::vector<WifiSnapshot>& readings, const State& previous);

// The readings that are evidence about the link: those of the route's own interface, and only while
// the link is Wi-Fi. Every reader that judges the radio (attribution, advice, the chain's caption)
// takes its readings through here.
std::vector<WifiSnapshot> evidence(const State& state, const std::vector<WifiSnapshot>& readings);

// --- the measuring state of a stretch ---------------------------------------------------------
// The record a cycle without a default route leaves in the events (one per cycle, as it happens).
const QString& noRouteEventText();
bool isNoRouteEvent(const DiagnosticEvent& e);
// The details of the pause a load test makes.
const QString& loadTestPauseText();
bool isMeasuringEvent(const DiagnosticEvent& e);
// Keeps the measuring records the route chart reads, whatever else the event list drops: a pause, a
// sleep, and of each run of no-route records its first and newest (a spell of minutes stays two).
void keepMeasuringRecord(std::vector<DiagnosticEvent>& records, const DiagnosticEvent& e);

// What the program was doing between two batches `from` and `to` (both measured), from the events
// recorded meanwhile. A load test, a sleep or a pause outranks a missing route; a stretch with no
// record at all is the program not running.
Measuring stretchBetween(const std::vector<DiagnosticEvent>& events, Timestamp from, Timestamp to);

// Whether time in that state counts as measured for coverage: an outage, even one without a route,
// is measured time; a pause, a sleep, a load test or the program not running is not.
bool countsAsMeasured(Measuring m);

// How far one no-route record reaches: the next cycle comes well within it.
inline constexpr double kNoRouteRecordReach = 10;

// The measured spans of [from, to] that `events` prove without a batch: each no-route record
// covers up to `cycleSeconds` after it (the next cycle comes no later). Sorted, merged.
std::vector<std::pair<Timestamp, Timestamp>> noRouteSpans(const std::vector<DiagnosticEvent>& events, Timestamp from,
                                                          Timestamp to, double cycleSeconds);

// [from, to] less the spans (sorted, as noRouteSpans gives them): the pieces no record measured.
std::vector<std::pair<Timestamp, Timestamp>> unmeasuredPieces(Timestamp from, Timestamp to,
                                                              const std::vector<std::pair<Timestamp, Timestamp>>& spans);

} // namespace pv::link
