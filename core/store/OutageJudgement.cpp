/*
 * Decides for each stored incident whether it was an outage and writes that into its outage
 * column. judgeIncidentOutages reads every incident first; those whose classification or summary
 * already names an outage, or whose class is never counted as one, are settled from that alone.
 * The rest are judged from the probe answers and minute rollups kept for their time. judgedOutage
 * picks one address family, then calls an outage when either the raw answers or the rollups show
 * that family's public echo failing twice or more across at least 45 seconds while nothing else
 * beyond the router answered.
 */
#include "core/store/OutageJudgement.h"

#include "core/store/Statement.h"

#include <QStringList>

#include <algorithm>

namespace pv::store {

namespace {

constexpr double kWindowSeconds = 60;   // the stretch the live analysis asks about an outage
constexpr double kShortestSpan = 45;    // the shortest span of samples it judges at all
constexpr double kMinuteSeconds = 60;

// The probe kinds whose answers need a path past the local router; any such answer inside a window
// rules out a cut in both judgements.
bool beyondRouter(ProbeKind k) { return k == ProbeKind::publicIP || k == ProbeKind::http; }

// IPv4 wherever the incident's time holds an IPv4 public echo, IPv6 on a network that had nothing else.
AddressFamily analysedFamily(Timestamp start, Timestamp end, const std::vector<KeptAnswer>& answers,
                             const std::vector<KeptMinute>& minutes)
{
    // Raw answers are checked first. A rollup minute counts when its bucket starts between a
    // minute before start and end, so a bucket begun before the incident still counts.
    for (const KeptAnswer& a : answers)
        if (a.kind == ProbeKind::publicIP && a.family == AddressFamily::ipv4 && a.at >= start && a.at <= end)
            return AddressFamily::ipv4;
    for (const KeptMinute& m : minutes)
        if (m.kind == ProbeKind::publicIP && m.family == AddressFamily::ipv4 && m.bucketStart <= end &&
            m.bucketStart + kMinuteSeconds >= start)
            return AddressFamily::ipv4;
    return AddressFamily::ipv6;
}

// Takes the answers by value because it sorts them. Looks for a failed own echo inside the
// incident whose 60-second window holds at least two own echoes and no answered probe beyond the
// router, and whose first own echo lies at least 45 seconds back. Example: own failures at 0, 20
// and 50 with nothing answered: at 50 the window [-10, 50] holds three echoes spanning 50 seconds,
// an outage; at 20 the span is only 20.
bool rawOutage(Timestamp start, Timestamp end, AddressFamily family, std::vector<KeptAnswer> answers)
{
    // The window pointers below rely on ascending times; stable_sort keeps equal times in their
    // given order.
    std::stable_sort(answers.begin(), answers.end(), [](const KeptAnswer& a, const KeptAnswer& b) { return a.at < b.at; });
    const std::size_t n = answers.size();
    const auto own = [&](std::size_t i) {
        return answers[i].kind == ProbeKind::publicIP && answers[i].family == family;
    };
    // Running counts, so that each window is read in constant time: answers beyond the router, own
    // echoes, and the first own echo at or after each position.
    std::vector<long long> answeredBefore(n + 1, 0), ownBefore(n + 1, 0);
    std::vector<std::size_t> nextOwn(n + 1, n);
    for (std::size_t i = 0; i < n; ++i) {
        answeredBefore[i + 1] = answeredBefore[i] + (beyondRouter(answers[i].kind) && answers[i].answered ? 1 : 0);
        ownBefore[i + 1] = ownBefore[i] + (own(i) ? 1 : 0);
    }
    // nextOwn[left] is read only when the window holds two or more own echoes, so it then names a
    // real echo inside the window, never the sentinel n.
    for (std::size_t i = n; i-- > 0;)
        nextOwn[i] = own(i) ? i : nextOwn[i + 1];
    std::size_t left = 0, right = 0;
    for (std::size_t x = 0; x < n; ++x) {
        const KeptAnswer& a = answers[x];
        // left only moves forward as times ascend and never passes x, whose own time lies within
        // its window, so answers[left] stays in range.
        while (answers[left].at < a.at - kWindowSeconds)
            ++left;
        right = std::max(right, x);
        // right takes in every answer sharing x's time, so answers at the same instant that sort
        // after x still count in x's window.
        while (right + 1 < n && answers[right + 1].at <= a.at)
            ++right;
        // Only a failed own echo inside the incident can end a window, though the window itself
        // may reach 60 seconds before start.
        if (!own(x) || a.answered || a.at < start || a.at > end)
            continue;
        const long long count = ownBefore[right + 1] - ownBefore[left];
        const bool anyAnswer = answeredBefore[right + 1] - answeredBefore[left] > 0;
        if (!anyAnswer && count >= 2 && a.at - answers[nextOwn[left]].at >= kShortestSpan)
            return true;
    }
    return false;
}

struct Span {
    Timestamp lo, hi;
};
// Where the first or last sample time is unknown, the bucket's own minute stands in for that end.
Span sampleSpan(const KeptMinute& m)
{
    return {m.firstSample.value_or(m.bucketStart), m.lastSample.value_or(m.bucketStart + kMinuteSeconds)};
}

// How many of the minute's samples fall within [from, to], reckoning them evenly spread.
double samplesWithin(const KeptMinute& m, Timestamp from, Timestamp to)
{
    const Span s = sampleSpan(m);
    // A zero-length span has all its samples at one instant: they all count or none do.
    if (s.hi <= s.lo)
        return s.lo >= from && s.lo <= to ? double(m.samples) : 0.0;
    const double overlap = std::max(0.0, std::min(s.hi, to) - std::max(s.lo, from));
    // Example: 10 samples spread over 0..60 and a range from 30 onward give 10 × 30/60 = 5.
    return double(m.samples) * std::min(1.0, overlap / (s.hi - s.lo));
}

// The same test on minute rollups: a run of neighbouring own-family echo minutes that fit, with at
// least two failures in all, at least 45 seconds of sample span clipped to the incident, and no
// other beyond-router minute answering more than its samples outside that span allow.
bool rolledUpOutage(Timestamp start, Timestamp end, AddressFamily family, const std::vector<KeptMinute>& minutes)
{
    std::vector<KeptMinute> own;
    for (const KeptMinute& m : minutes) {
        const Span s = sampleSpan(m);
        if (m.kind == ProbeKind::publicIP && m.family == family && m.samples > 0 && s.lo <= end && s.hi >= start)
            own.push_back(m);
    }
    std::sort(own.begin(), own.end(), [](const KeptMinute& a, const KeptMinute& b) { return a.bucketStart < b.bucketStart; });
    // A minute fits a cut when its failures can hold every echo it had within the incident (one spare).
    const auto fits = [&](const KeptMinute& m) {
        // Example: a minute with 10 samples, 5 of them estimated inside the incident, fits with 4
        // or more failures.
        return double(m.samples - m.answered) >= samplesWithin(m, start, end) - 1;
    };
    // Nothing else beyond the router answered within [from, to] beyond what lay outside it.
    const auto othersSilent = [&](Timestamp from, Timestamp to) {
        for (const KeptMinute& m : minutes) {
            // The analysed family's echoes are judged by fits instead. Every other beyond-router
            // minute is checked, but one wholly outside [from, to] has none within and always
            // passes.
            if (!beyondRouter(m.kind) || (m.kind == ProbeKind::publicIP && m.family == family))
                continue;
            if (double(m.answered) > double(m.samples) - samplesWithin(m, from, to) + 1)
                return false;
        }
        return true;
    };
    for (std::size_t i = 0; i < own.size();) {
        if (!fits(own[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        long long failed = 0;
        // A run ends at the first minute that does not fit or that starts more than a minute after
        // the one before, so a missing bucket splits a run.
        while (j < own.size() && fits(own[j]) && (j == i || own[j].bucketStart - own[j - 1].bucketStart <= kMinuteSeconds)) {
            failed += own[j].samples - own[j].answered;
            ++j;
        }
        // The run's span is clipped to the incident, so minutes reaching past start or end add no
        // length.
        const Timestamp from = std::max(start, sampleSpan(own[i]).lo);
        const Timestamp to = std::min(end, sampleSpan(own[j - 1]).hi);
        if (failed >= 2 && to - from >= kShortestSpan && othersSilent(from, to))
            return true;
        // A run that fails the test is skipped whole; the next run starts just after it.
        i = j;
    }
    return false;
}

// An incident whose evidence summary begins with any of these phrases counts as an outage without
// being judged.
QStringList outageFindings()
{
    return {QString::fromUtf8("Megszakadt a Wi-Fi kapcsolat."), QString::fromUtf8("Teljes kiesés"),
            QString::fromUtf8("Nincs internet"), QString::fromUtf8("A Mac nem talál útvonalat a hálózat felé."),
            QString::fromUtf8("A gép nem talál útvonalat a hálózat felé.")};
}

} // namespace

bool judgedOutage(Timestamp start, Timestamp end, const std::vector<KeptAnswer>& answers,
                  const std::vector<KeptMinute>& minutes)
{
    const AddressFamily family = analysedFamily(start, end, answers, minutes);
    // Either source alone is enough; both are judged for the same family.
    return rawOutage(start, end, family, answers) || rolledUpOutage(start, end, family, minutes);
}

void judgeIncidentOutages(sqlite3* db)
{
    struct Row {
        QString id;
        Timestamp start, end;
        bool outage;
        bool judged; // by what is kept of its time
    };
    std::vector<Row> rows;
    {
        Statement incidents(db, "SELECT id, start_timestamp, end_timestamp, classification, evidence_summary FROM incidents;");
        const QStringList findings = outageFindings();
        Statement lastSample(db, "SELECT MAX(timestamp) FROM network_samples;");
        // With no samples newest is 0, so an open incident's end falls back to its own start.
        const Timestamp newest = lastSample.step() == SQLITE_ROW ? lastSample.columnDouble(0) : 0;
        int rc;
        while ((rc = incidents.step()) == SQLITE_ROW) {
            Row r{incidents.columnText(0), incidents.columnDouble(1),
                  incidents.isNull(2) ? std::max(newest, incidents.columnDouble(1)) : incidents.columnDouble(2), false, false};
            const QString classification = incidents.columnText(3);
            const QString summary = incidents.columnText(4);
            const bool namedOutage = classification == QLatin1String("offline") ||
                                     std::any_of(findings.begin(), findings.end(),
                                                 [&](const QString& f) { return summary.startsWith(f); });
            // A named outage wins over these classes; a row matching neither is judged from its
            // kept data.
            const bool neverOutage = classification == QLatin1String("dns_only_issue") ||
                                     classification == QLatin1String("reassociation_or_roam") ||
                                     classification.startsWith(QLatin1String("ipv6")) ||
                                     classification == QLatin1String("ipv4_provider_issue");
            r.outage = namedOutage;
            r.judged = !namedOutage && !neverOutage;
            rows.push_back(r);
        }
        if (rc != SQLITE_DONE)
            throw lastError(db);
    }
    Statement answers(db, "SELECT timestamp, target_kind, family, success FROM network_samples "
                          "WHERE target_kind IN ('publicIP', 'http') AND timestamp BETWEEN ? AND ? ORDER BY timestamp;");
    // A minute's public hosts are judged together, each host's bucket (where buckets know their host) summed.
    Statement minutes(db, "SELECT bucket_start, target_kind, family, SUM(sample_count), SUM(success_count), "
                          "MIN(first_sample_timestamp), MAX(last_sample_timestamp) FROM sample_rollups WHERE "
                          "bucket_seconds = 60 AND target_kind IN ('publicIP', 'http') AND bucket_start BETWEEN ? AND ? "
                          "GROUP BY bucket_start, target_kind, family;");
    Statement update(db, "UPDATE incidents SET outage = ? WHERE id = ?;");
    for (Row& r : rows) {
        if (r.judged) {
            std::vector<KeptAnswer> kept;
            answers.reset();
            // Fetched from a window before start, so the first echo inside the incident has a full
            // 60 seconds behind it.
            answers.bindAll(r.start - kWindowSeconds, r.end);
            int rc;
            while ((rc = answers.step()) == SQLITE_ROW)
                kept.push_back({answers.columnDouble(0), parseProbeKind(answers.columnText(1)).value_or(ProbeKind::http),
                                answers.columnText(2) == QLatin1String("ipv6") ? AddressFamily::ipv6 : AddressFamily::ipv4,
                                answers.columnInt(3) != 0});
            if (rc != SQLITE_DONE)
                throw lastError(db);
            std::vector<KeptMinute> keptMinutes;
            minutes.reset();
            // From a minute before start, so a bucket begun before the incident but running into
            // it is included.
            minutes.bindAll(r.start - kMinuteSeconds, r.end);
            while ((rc = minutes.step()) == SQLITE_ROW)
                keptMinutes.push_back({minutes.columnDouble(0),
                                       parseProbeKind(minutes.columnText(1)).value_or(ProbeKind::http),
                                       minutes.columnText(2) == QLatin1String("ipv6") ? AddressFamily::ipv6
                                                                                      : AddressFamily::ipv4,
                                       minutes.columnInt64(3), minutes.columnInt64(4), minutes.columnOptDouble(5),
                                       minutes.columnOptDouble(6)});
            if (rc != SQLITE_DONE)
                throw lastError(db);
            r.outage = judgedOutage(r.start, r.end, kept, keptMinutes);
        }
        // Every incident is written, whether settled by its class or judged, so each run
        // overwrites every row's outage value.
        update.reset();
        update.bindAll(r.outage, r.id);
        update.run();
    }
}

} // namespace pv::store
