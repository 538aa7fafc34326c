#pragma once
// The present, decided once per refresh: the stretch of batches the live picture speaks of, and the
// figures and sentences every surface quotes from it. The stretch begins where the incident still
// open began, or after the newest fault that ended (and the batches that straddled its end), or at
// the window's start when neither lies within it. An ended fault's figures are not the present's,
// and a total failure of the newest batch is said as one before any minute can name it. Pure: the
// view model applies it; the overview's cards and tiles count the same stretch.

#include "core/analysis/Attribution.h"
#include "core/analysis/AttributionThresholds.h"
#include "core/app/LivePicture.h"
#include "core/records/Records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace pv::present {

struct Stretch {
    enum class Kind { window, faultEnded, faultBegan };
    Timestamp from = 0;
    bool fromIncluded = true; // false after a fault's end: the batch that ended it still showed it
    Kind kind = Kind::window;
    bool contains(Timestamp t, Timestamp now) const { return (fromIncluded ? t >= from : t > from) && t <= now; }
    bool operator==(const Stretch&) const = default;
};

// The present stretch at `now` for a window of `windowSeconds`. Incidents of the IPv6 path beside
// the analysed one do not bound it. The newest batches' total failure of a leg (no echo answered)
// begins it where that run began, before any incident is opened for it.
Stretch stretch(const std::vector<ProbeBatch>& batches, const std::vector<Incident>& incidents,
                const std::optional<live_picture::EndedFault>& ended, Timestamp now, double windowSeconds);

// The sample times [first, last] of a fault beyond the router (or on the own link, whose echoes the
// public hosts' share) that the batches showed and that is over, while the present is the window's:
// a spike that opened no incident. Its batches are not the present's, the usage verdict's included.
std::optional<std::pair<Timestamp, Timestamp>> endedSpike(const std::vector<ProbeBatch>& batches,
                                                          const AttributionThresholds& t, const Stretch& s,
                                                          Timestamp now);

// Copies of the samples pointed at, oldest first; equal times keep the order they are given in.
// Sorted through the pointers, so that each sample is copied once and never moved.
std::vector<NetworkSample> copiedInTimeOrder(std::vector<const NetworkSample*> samples);

// Every measured sample of a list of batches within [from, to], oldest first, as copiedInTimeOrder
// gives them, held from one call to the next so that a window that moves on by a batch copies only
// the samples that entered it. The caller numbers its batches: the first one's serial, each next
// one's one more, a batch keeping its serial while it stays in the list; and it starts a new
// generation whenever the list changes in any other way than batches added at the end or dropped
// from the front. The batches' samples must not change while they are in the list.
class HeldSamples {
public:
    const std::vector<NetworkSample>& between(const std::vector<ProbeBatch>& batches, std::uint64_t firstSerial,
                                              std::uint64_t generation, Timestamp from, Timestamp to);

private:
    struct Key {
        std::uint64_t batch = 0;
        std::size_t index = 0;
        bool operator==(const Key&) const = default;
    };
    struct Pick {
        const NetworkSample* sample = nullptr;
        Key key;
    };
    std::optional<std::uint64_t> generation_;
    std::vector<Key> keys_;
    std::vector<NetworkSample> samples_;
    std::vector<Pick> picks_; // scratch, kept for its capacity
};

// Every measured sample of the batches within the stretch, oldest first.
std::vector<NetworkSample> samplesWithin(const std::vector<ProbeBatch>& batches, const Stretch& s, Timestamp now);

// What the newest batch shows of each leg: measured, and not one sample of it answered. A lookup
// answered with an error (SERVFAIL, REFUSED) is a failed lookup but not a silent resolver. A router
// that has not answered once in the batches never answers its pings: its silence is no failure.
// Each leg is judged on the newest batch that measured it (lookups are asked every few batches, and
// may come in a batch of their own), if that lies within the newest half minute. Lookups that failed
// in a batch whose echoes beyond the router all went unanswered failed with the line: once newer echoes
// are answered they are no failure of the newest batch.
struct NewestBatch {
    Timestamp from = 0; // the oldest batch the judgement reads: the echoes', or with failed lookups alone theirs too
    bool routerSilent = false;
    bool publicSilent = false;
    bool lookupsFailed = false;    // every lookup of the batch failed (and it had one)
    bool lookupsErrorAnswered = false; // ... and at least one of them got an error answer
    bool totalFailure() const { return routerSilent || publicSilent || lookupsFailed; }
};
NewestBatch newestBatch(const std::vector<ProbeBatch>& batches);

// The engine's answer about a stretch however short: the figures of a few batches, not a verdict
// that waits for a minute's samples.
FaultAttribution answerFor(const AttributionThresholds& t, const std::vector<NetworkSample>& samples,
                           const std::vector<WifiSnapshot>& readings, Timestamp at);

// `a` with the headline, evidence and caveats of the stretch's answer when that names the same
// place: one figure everywhere, counted over the stretch. Otherwise `a` as it is.
FaultAttribution withFiguresOf(const FaultAttribution& a, const FaultAttribution& ofStretch);

// What the surfaces present: the refresh's live answer, with its figures from the stretch, unless
// the newest batch is a total failure the live answer does not yet name (it is then the newest
// batch's own answer, so the first batch of a cut, a dead line or a dead resolver is said at once).
// After a fault has ended, a fault the batches since do not show is the window's memory of it: the
// stretch's own answer is the present then.
FaultAttribution presented(const FaultAttribution& live, const Stretch& stretch, const FaultAttribution& ofStretch,
                           const NewestBatch& newest, const FaultAttribution& ofNewestBatch);

// The sentences of `a` as they hold on a wired link: a local fault is the cable, the switch or the
// router, and no sentence names a Wi-Fi the machine does not use.
FaultAttribution onCable(FaultAttribution a);

// The lead of the evidence list, naming the stretch its figures come from.
QString evidenceLead(const Stretch& s, double seconds);
// The lead of evidence counted over the newest batches alone: a total failure the live answer does
// not yet name (its cards count the same batches).
QString newestBatchesLead();

// The time a refresh at `at` judges at. A batch is stamped with its first sample, and its others (slow
// echoes, the page, the lookups) come later: every batch begun by `at` is judged as a whole, at its
// last sample. Every window of the refresh ends here.
Timestamp judgedAt(const std::vector<ProbeBatch>& batches, Timestamp at);

// The whole present of one refresh, from the batches, the journal, the refresh's live answer and the
// time it judges at (see judgedAt).
struct Input {
    const std::vector<ProbeBatch>& batches;
    const std::vector<Incident>& incidents;
    const std::vector<WifiSnapshot>& readings; // the window's, oldest first; none: measured over a cable
    const AttributionThresholds& thresholds;
    const FaultAttribution& live;
    const std::optional<live_picture::EndedFault>& ended;
    Timestamp at = 0;
    double windowSeconds = 600;
    double liveSeconds = 600; // the stretch the live answer itself was counted over
    // The batches' measured samples of the whole window [at - windowSeconds, at], oldest first, when
    // the caller holds them already: a stretch that is the whole window is then not copied again.
    const std::vector<NetworkSample>* windowSamples = nullptr;
};
// One leg's figures over the stretch the picture's evidence was counted from.
struct LegFigures {
    long long count = 0;           // measured samples
    long long answered = 0;        // of them, those that got an answer
    std::optional<double> median;  // the upper middle latency of the answered ones
    std::optional<double> loss;    // the share of echoes lost; none without a sample
    bool operator==(const LegFigures&) const = default;
};
// The figures every surface quotes, decided once per refresh: the one stretch the evidence was
// counted over, its one name, and each leg's count, median and loss.
struct Figures {
    Timestamp from = 0;
    bool fromIncluded = true;
    Timestamp upTo = 0; // the newest sample the refresh took in
    QString name;       // "az elmúlt 3 percben", "a hiba kezdete óta", "a hiba vége óta", "a legutóbbi mérési körökben"
    std::array<LegFigures, 4> legs{}; // gateway, public hosts, lookups, page, in ProbeKind order
    bool operator==(const Figures&) const = default;

    bool isSet() const { return !name.isEmpty(); }
    const LegFigures& leg(ProbeKind kind) const { return legs[static_cast<std::size_t>(kind)]; }
    bool contains(Timestamp t) const { return (fromIncluded ? t >= from : t > from) && t <= upTo; }
};
// Each leg's figures of the samples (measured ones only; the caller has chosen the stretch).
Figures figuresOf(const std::vector<NetworkSample>& samples, Timestamp from, bool fromIncluded, Timestamp upTo,
                  QString name);
// The stretch's name: since a fault began or ended, or the whole minutes it covers ("az elmúlt 3 percben").
QString stretchName(Stretch::Kind kind, double seconds);
// The figures of the batches' samples within the stretch up to `at`, named by what it covers: those
// of a refresh that presents no evidence (no route), and of a picture put together by hand.
Figures figuresOfStretch(const std::vector<ProbeBatch>& batches, const Stretch& s, Timestamp at);

struct Picture {
    Stretch stretch;
    FaultAttribution attribution; // what every surface presents
    QString evidenceLead;         // names the stretch the evidence's figures were counted over
    bool overCable = false;
    Figures figures;              // that stretch's figures, which the cards, the panel and the tiles quote
};
Picture picture(const Input& in);

// What the journal stores for an incident begun at `start`: `a` with the figures of the incident's
// own stretch up to `at`, in a cable's words when measured over one.
FaultAttribution incidentFigures(const FaultAttribution& a, const std::vector<ProbeBatch>& batches,
                                 const std::vector<WifiSnapshot>& readings, const AttributionThresholds& t,
                                 Timestamp start, Timestamp at, bool overCable);

// What the journal stores for an incident as it ends: the figures of its own stretch, from its start
// to its end and not past it, when they still name its place without easing its severity (an
// incident stored as an outage keeps that flag, whatever its own stretch answered); otherwise
// nothing, and what it stored while open stands. Worded for the link its finding names.
std::optional<FaultAttribution> figuresToEnd(const Incident& incident, const std::vector<ProbeBatch>& batches,
                                             const std::vector<WifiSnapshot>& readings, const AttributionThresholds& t);

} // namespace pv::present
