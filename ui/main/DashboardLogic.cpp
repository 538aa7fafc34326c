/*
 * Turns probe batches, Wi-Fi snapshots, incidents and quality assessments into ready-made
 * dashboard content: chart series, chart specs, tiles, captions and table rows. The route chart is
 * built in stages. latencyPoints keeps the answered samples of one kind inside the chart window,
 * which is measured back from the newest sample. failureTimes collects the samples that got no
 * answer in the same window. lineWithBreaks and unansweredStretches then combine the two into a
 * broken line and shaded stretches, and routeChartGaps adds the silent spells between batches,
 * naming their causes from the diagnostic events. The functions keep no state of their own; each
 * works only from its arguments and the module's constants.
 */
#include "ui/main/DashboardLogic.h"

#include "core/app/LinkState.h"

#include "ui/main/OverviewStatus.h"

#include "core/app/AppViewModel.h"
#include "core/app/IncidentEvidence.h"
#include "core/app/IncidentTexts.h"
#include "core/analysis/Statistics.h"
#include "core/records/LocaleDates.h"
#include "core/records/Localization.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pv {

// ---- Chart point series -------------------------------------------------------------------------

namespace {
// The newest measurement of any kind the batches hold: both legs' series end there.
std::optional<Timestamp> newestSampleTime(const std::vector<ProbeBatch>& batches)
{
    // An empty batch list, or batches with no samples, leave this unset.
    std::optional<Timestamp> newest;
    for (const ProbeBatch& b : batches)
        for (const NetworkSample& x : b.samples)
            newest = newest ? std::max(*newest, x.timestamp) : x.timestamp;
    return newest;
}
} // namespace

namespace {

bool sameHost(const NetworkSample& a, const NetworkSample& b)
{
    return a.family == b.family && a.target.host == b.target.host;
}

// A sample of the public host that stands for the provider among these answered ones (the rule of
// the provider's figure), none without an answer.
const NetworkSample* providerHostOf(const std::vector<const NetworkSample*>& answered)
{
    // hosts and perHost stay parallel: perHost[i] holds the latencies of the host first seen as
    // hosts[i], in first-seen order.
    std::vector<const NetworkSample*> hosts; // a sample of each host, in its family
    std::vector<std::vector<double>> perHost;
    for (const NetworkSample* x : answered) {
        const auto it = std::find_if(hosts.begin(), hosts.end(), [x](const NetworkSample* h) { return sameHost(*h, *x); });
        // i is taken before push_back, so it stays valid. For a new host it equals the old size,
        // which becomes the index of the entry just added.
        const auto i = static_cast<std::size_t>(it - hosts.begin());
        if (it == hosts.end()) {
            hosts.push_back(x);
            perHost.emplace_back();
        }
        // Every sample passed in must carry a latency; callers only pass answered samples that
        // have one.
        perHost[i].push_back(*x->latencyMilliseconds);
    }
    for (auto& h : perHost)
        std::sort(h.begin(), h.end());
    // Each host's list is sorted first, then the statistics pick an index into hosts, or none.
    const std::optional<std::size_t> chosen = stats::providerHost(perHost);
    return chosen ? hosts[*chosen] : nullptr;
}

} // namespace

std::vector<LatencyPoint> latencyPoints(ProbeKind kind, const std::vector<ProbeBatch>& batches)
{
    std::vector<LatencyPoint> points;
    // newest is dereferenced only inside the sample loop, where at least one sample exists, so it
    // is always set there.
    const std::optional<Timestamp> newest = newestSampleTime(batches);
    std::vector<const NetworkSample*> shown;
    for (const ProbeBatch& b : batches)
        for (const NetworkSample& x : b.samples)
            if (x.target.kind == kind && x.success && x.latencyMilliseconds && x.timestamp >= *newest - kRouteChartSeconds)
                shown.push_back(&x);
    // The provider's line is one path: that of the host whose figure the cards quote, so two steady
    // hosts at different delays do not draw as a line jumping between them.
    const NetworkSample* provider = kind == ProbeKind::publicIP ? providerHostOf(shown) : nullptr;
    // For other kinds provider is null and every shown sample becomes a point. For the provider,
    // samples of other hosts (or of the same host in another family) are dropped.
    for (const NetworkSample* x : shown)
        if (!provider || sameHost(*x, *provider))
            points.push_back({x->timestamp, *x->latencyMilliseconds});
    // Batches arrive in completion order, which is not always time order (a slow batch finishes
    // after a faster later one); equal times keep their arrival order.
    std::stable_sort(points.begin(), points.end(),
                     [](const LatencyPoint& a, const LatencyPoint& b) { return a.timestamp < b.timestamp; });
    return points;
}

std::vector<double> recentLatencyValues(ProbeKind kind, const std::vector<ProbeBatch>& batches)
{
    // The points are already time-ordered and windowed, so the newest ones are at the end.
    const auto points = latencyPoints(kind, batches);
    // With N points and a sparkline length L < N, the values start at N − L; with fewer points,
    // all of them are kept.
    const std::size_t start = points.size() > kSparklineLength ? points.size() - kSparklineLength : 0;
    std::vector<double> values;
    values.reserve(points.size() - start);
    for (std::size_t i = start; i < points.size(); ++i)
        values.push_back(points[i].value);
    return values;
}

std::vector<double> sparklineValues(ProbeKind kind, const std::vector<ProbeBatch>& batches)
{
    // A value with its time, so entries from different batches can be put in time order before
    // trimming.
    struct Entry {
        Timestamp at;
        double value;
    };
    // The provider's tile follows one host, as its line on the route chart does.
    const NetworkSample* provider = nullptr;
    // Unlike latencyPoints, the provider host here is chosen from every batch, with no
    // chart-window limit.
    if (kind == ProbeKind::publicIP) {
        std::vector<const NetworkSample*> all;
        for (const ProbeBatch& b : batches)
            for (const NetworkSample& x : b.samples)
                if (x.target.kind == kind && x.success && x.latencyMilliseconds)
                    all.push_back(&x);
        provider = providerHostOf(all);
    }
    std::vector<Entry> entries;
    for (const ProbeBatch& b : batches) {
        // Within one batch, the answered latencies win. Only a batch with no usable answer
        // contributes a single NaN gap, stamped at its earliest failure.
        std::vector<Entry> answered;
        std::optional<Timestamp> unanswered;
        for (const NetworkSample& x : b.samples) {
            // Samples counted as not measured neither plot a value nor count as a failure.
            if (x.target.kind != kind || incident_evidence::wasNotMeasured(x))
                continue;
            // A success without a latency, or an answer from another provider host, falls into
            // neither branch, so it adds nothing.
            if (x.success && x.latencyMilliseconds && (!provider || sameHost(x, *provider)))
                answered.push_back({x.timestamp, *x.latencyMilliseconds});
            else if (!x.success)
                unanswered = unanswered ? std::min(*unanswered, x.timestamp) : x.timestamp;
        }
        if (!answered.empty())
            entries.insert(entries.end(), answered.begin(), answered.end());
        else if (unanswered)
            entries.push_back({*unanswered, std::numeric_limits<double>::quiet_NaN()});
    }
    // A stable sort keeps same-time entries in batch order, and only the newest kSparklineLength
    // entries are returned.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.at < b.at; });
    const std::size_t start = entries.size() > kSparklineLength ? entries.size() - kSparklineLength : 0;
    std::vector<double> values;
    values.reserve(entries.size() - start);
    for (std::size_t i = start; i < entries.size(); ++i)
        values.push_back(entries[i].value);
    return values;
}

// ---- Adaptive grid ------------------------------------------------------------------------------

int adaptiveColumns(int width, int minimum, int spacing)
{
    // A non-positive minimum would make the division below meaningless, so it yields a single
    // column.
    if (minimum <= 0)
        return 1;
    // Each column takes minimum plus one spacing, and the last column needs no spacing after it.
    // For example, width 1000, minimum 300 and spacing 20 give 1020 / 320 = 3 columns; the result
    // is never below 1.
    return std::max(1, (width + spacing) / (minimum + spacing));
}

// ---- "Most" -------------------------------------------------------------------------------------

QString latencyValueText(std::optional<double> milliseconds)
{
    // A missing latency shows a dash instead of a number.
    if (!milliseconds)
        return QStringLiteral("—");
    return millisecondsFigure(*milliseconds);
}

QString signalValueText(const WifiSnapshot* snapshot)
{
    // An RSSI of exactly 0 is treated like a missing reading.
    if (snapshot == nullptr || !snapshot->rssi || *snapshot->rssi == 0)
        return QStringLiteral("—");
    return QString::number(*snapshot->rssi);
}

std::vector<PVStatTileData> nowTiles(const OverviewSnapshot& s, Timestamp now)
{
    // Builds one leg tile. When the leg did not answer in the newest minute, the tile has no unit
    // and no median, only a dash and a count.
    auto leg = [&](const char* label, ProbeKind kind, const char* caption, const PVColor& tint) {
        PVStatTileData d;
        d.label = L(label);
        d.tint = tint;
        d.samples = sparklineValues(kind, s.recentBatches);
        if (legUnansweredInNewestMinute(kind, s, now)) {
            // An older latency would read as a working leg: the tile says that it does not answer.
            long long count = 0;
            // Counts the measured samples of this kind in [now − 60, now]; each matching sample
            // adds the bool 1 to count.
            for (const ProbeBatch& b : s.recentBatches)
                for (const NetworkSample& x : b.samples)
                    count += x.target.kind == kind && x.timestamp >= now - 60 && x.timestamp <= now &&
                             !incident_evidence::wasNotMeasured(x);
            d.value = latencyValueText(std::nullopt);
            d.caption = LF("Nem válaszol (%1$lld mérésből egy sem, %2$@)", {count, stretchText(60)});
            return d;
        }
        // Reached only when the leg answered recently; the median is taken for the same kind over
        // the snapshot.
        d.value = latencyValueText(medianLatency(kind, s, now));
        d.unit = QStringLiteral("ms");
        // The router and provider figures stand next to the chain's: each says its stretch.
        const std::optional<LegStretch> stretch = legStretch(kind, s, now);
        d.caption = stretch ? LF("%1$@, %2$@", {L(caption), stretch->label}) : L(caption);
        return d;
    };
    PVStatTileData wifi;
    wifi.label = L("Wi-Fi jel");
    wifi.value = signalValueText(s.currentWifiSnapshot());
    wifi.unit = QStringLiteral("dBm");
    wifi.caption = wifiSignalSummary(s);
    wifi.tint = PV::color::culprit::wifi;
    wifi.samples = recentRSSIValues(s);
    // Tile order is router, provider, Wi-Fi, DNS, HTTP.
    return {leg("Routered", ProbeKind::gateway, "A lakásodon belüli szakasz", PV::color::culprit::router),
            leg("Szolgáltatód", ProbeKind::publicIP, "Az internet felé vezető szakasz", PV::color::culprit::provider),
            wifi,
            leg("Névfeloldás", ProbeKind::dns, "DNS — a webcímek feloldása", PV::color::series::dns),
            leg("Oldalbetöltés", ProbeKind::http, "HTTP — teljes kérés és válasz", PV::color::series::http)};
}

// ---- Usage capability ---------------------------------------------------------------------------

namespace {
// Maps each capability to the name of its symbol.
std::string_view usageSymbol(UsageCapability u)
{
    switch (u) {
    case UsageCapability::videoCall: return "video.fill";
    case UsageCapability::gaming: return "gamecontroller.fill";
    case UsageCapability::streaming: return "play.rectangle.fill";
    case UsageCapability::browsing: return "safari.fill";
    }
    // Reached only for a value outside the listed enumerators; it falls back to the video-call
    // symbol.
    return "video.fill";
}
} // namespace

std::vector<UsageTile> usageTiles(const ConnectionVerdict& verdict)
{
    std::vector<UsageTile> tiles;
    for (UsageCapability u : allUsageCapabilities()) {
        // One tile per capability, in the order allUsageCapabilities gives.
        const CapabilityRating r = verdict.rating(u);
        // Without a route, the rating and its status are still passed on, but the shown word says
        // the capability cannot be measured.
        const QString word = verdict.withoutRoute ? L("Nem mérhető") : title(r);
        tiles.push_back({u, usageSymbol(u), title(u), r, status(r), word, LF("%1$@: %2$@", {title(u), word})});
    }
    return tiles;
}

// ---- Latency along the route --------------------------------------------------------------------

double latencyUpperBound(const std::vector<LatencyPoint>& router, const std::vector<LatencyPoint>& provider)
{
    // m becomes the largest value over both series, or stays unset when both are empty.
    std::optional<double> m;
    for (const auto* series : {&router, &provider})
        for (const LatencyPoint& p : *series)
            m = m ? std::max(*m, p.value) : p.value;
    // Adds 15% headroom with a floor of 20 ms. A peak of 80 gives 92; a peak of 10 gives 11.5,
    // which is raised to 20; no data gives 57.5.
    return std::max(1.15 * m.value_or(50.0), 20.0);
}

std::vector<double> latencyHoverDates(const std::vector<LatencyPoint>& provider)
{
    // Hover positions are the provider's sample times only, so providerReading can match them
    // exactly.
    std::vector<double> dates;
    dates.reserve(provider.size());
    for (const LatencyPoint& p : provider)
        dates.push_back(p.timestamp);
    return dates;
}

std::optional<double> routerReading(const std::vector<LatencyPoint>& router, double t)
{
    // Nearest router sample to t. With router samples at 10 and 14 and t = 13, the result is the
    // value at 14. On equal distance the earlier one in the series is kept, because the comparison
    // is strict.
    std::optional<double> best;
    double bestDistance = 0;
    for (const LatencyPoint& p : router) {
        const double d = std::abs(p.timestamp - t);
        if (!best || d < bestDistance) {
            best = p.value;
            bestDistance = d;
        }
    }
    return best;
}

std::optional<double> providerReading(const std::vector<LatencyPoint>& provider, double t)
{
    // Requires an exact time match; t normally comes from latencyHoverDates, so a hover time finds
    // its own provider point.
    for (const LatencyPoint& p : provider)
        if (p.timestamp == t)
            return p.value;
    return std::nullopt;
}

std::vector<PVCrosshairReading> latencyReadings(const std::vector<LatencyPoint>& router,
                                                const std::vector<LatencyPoint>& provider, double t)
{
    // The router reading is the nearest sample in time, while the provider reading only exists at
    // its own sample times.
    return {{QStringLiteral("router"), L("router"), routerReading(router, t), QStringLiteral("ms"),
             PV::color::culprit::router},
            {QStringLiteral("provider"), L("szolgáltató"), providerReading(provider, t), QStringLiteral("ms"),
             PV::color::culprit::provider}};
}

namespace {
std::vector<QPointF> toPoints(const std::vector<LatencyPoint>& series)
{
    // Timestamps become x and latencies become y.
    std::vector<QPointF> pts;
    pts.reserve(series.size());
    for (const LatencyPoint& p : series)
        pts.emplace_back(p.timestamp, p.value);
    return pts;
}
} // namespace

std::vector<Timestamp> failureTimes(ProbeKind kind, const std::vector<ProbeBatch>& batches)
{
    // A failure is any sample of the kind that did not both succeed and carry a latency, limited
    // to the same window that latencyPoints uses.
    std::vector<Timestamp> times;
    const std::optional<Timestamp> newest = newestSampleTime(batches);
    for (const ProbeBatch& b : batches)
        for (const NetworkSample& x : b.samples)
            if (x.target.kind == kind && !(x.success && x.latencyMilliseconds) &&
                x.timestamp >= *newest - kRouteChartSeconds)
                times.push_back(x.timestamp);
    // Sorted, because unansweredStretches walks failures in time order.
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<QPointF> lineWithBreaks(const std::vector<LatencyPoint>& series, const std::vector<Timestamp>& failures)
{
    // Breaks are NaN-valued points mixed into the line by x.
    std::vector<QPointF> pts = toPoints(series);
    if (series.empty())
        return pts;
    // Only failures inside the drawn span break it; one break is enough between two points.
    for (Timestamp t : failures)
        if (t >= series.front().timestamp && t <= series.back().timestamp)
            pts.emplace_back(t, std::numeric_limits<double>::quiet_NaN());
    // So does a stretch without any measurement (monitoring paused, the machine asleep).
    for (std::size_t i = 1; i < series.size(); ++i)
        if (series[i].timestamp - series[i - 1].timestamp > kLineGapSeconds)
            pts.emplace_back((series[i].timestamp + series[i - 1].timestamp) / 2,
                             std::numeric_limits<double>::quiet_NaN());
    // A stable sort keeps a real point ahead of a break added at the same x. For example, series
    // 0, 10, 20 with a failure at 15 gives 0, 10, (15, NaN), 20.
    std::stable_sort(pts.begin(), pts.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    // Consecutive NaNs, such as a failure and a long-gap midpoint side by side, collapse into one
    // break.
    const auto bothBreaks = [](const QPointF& a, const QPointF& b) { return std::isnan(a.y()) && std::isnan(b.y()); };
    pts.erase(std::unique(pts.begin(), pts.end(), bothBreaks), pts.end());
    return pts;
}

std::vector<std::pair<Timestamp, Timestamp>> unansweredStretches(const std::vector<LatencyPoint>& series,
                                                                 const std::vector<Timestamp>& failures, Timestamp from)
{
    // Both series and failures must be in time order. Each stretch runs from the last answer
    // before a run of failures to the first answer after it.
    std::vector<std::pair<Timestamp, Timestamp>> stretches;
    std::optional<Timestamp> lastAnswer;
    // The open run of failures: where it started and its newest failure (a plain pair, not optionals,
    // which GCC's flow analysis misreads at -O2).
    bool inRun = false;
    // When no answer follows, the stretch ends at the run's newest failure.
    Timestamp runStart = 0, lastFailure = 0;
    // point advances monotonically through series across all failures, so the walk is linear.
    auto point = series.begin();
    // Answers and failures in time order; an answer at the same time as a failure comes first.
    for (Timestamp t : failures) {
        // Failures before from are skipped. The first counted one can still start its run at an
        // earlier answer.
        if (t < from)
            continue;
        // Answers up to and including t close any open run. For example, answers 0, 10, 40 with
        // failures 15 and 20 give the single stretch (10, 40).
        for (; point != series.end() && point->timestamp <= t; ++point) {
            if (inRun) {
                stretches.emplace_back(runStart, point->timestamp);
                inRun = false;
            }
            lastAnswer = point->timestamp;
        }
        if (!inRun) {
            // With no earlier answer, the run starts at the failure itself.
            runStart = lastAnswer.value_or(t);
            inRun = true;
        }
        lastFailure = t;
    }
    // A run still open at the end ends at the next answer, if any is left, otherwise at the last
    // failure.
    if (inRun)
        stretches.emplace_back(runStart, point != series.end() ? point->timestamp : lastFailure);
    return stretches;
}

std::vector<RouteGap> routeChartGaps(const std::vector<ProbeBatch>& batches, const std::vector<DiagnosticEvent>& events)
{
    // Gaps are judged between batch start times, not between sample times.
    std::vector<Timestamp> times;
    for (const ProbeBatch& b : batches)
        times.push_back(b.timestamp);
    std::sort(times.begin(), times.end());
    if (times.empty())
        return {};
    // Only gaps whose end lies inside the chart window, measured back from the newest batch, are
    // kept.
    const Timestamp spanStart = times.back() - kRouteChartSeconds;
    std::vector<RouteGap> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const Timestamp from = times[i - 1], to = times[i];
        // Pauses up to kLineGapSeconds are ordinary spacing between batches.
        if (to - from <= kLineGapSeconds || to < spanStart)
            continue;
        // What the program was doing meanwhile, as the events recorded it when it happened.
        RouteGapCause cause = RouteGapCause::notRunning;
        // Without a more specific recorded state, the gap stays notRunning; the measuring state
        // leaves it there too.
        switch (link::stretchBetween(events, from, to)) {
        case link::Measuring::loadTest: cause = RouteGapCause::loadTest; break;
        case link::Measuring::asleep: cause = RouteGapCause::asleep; break;
        case link::Measuring::paused: cause = RouteGapCause::paused; break;
        case link::Measuring::noRoute: cause = RouteGapCause::noRoute; break;
        case link::Measuring::measuring:
        case link::Measuring::notRunning: break;
        }
        gaps.push_back({from, to, cause});
    }
    // A spell without a route that still lasts has no batch after it: it reaches its newest record.
    Timestamp newestNoRoute = times.back();
    // A no-route event newer than the last batch by more than kLineGapSeconds extends the chart
    // with an open no-route gap.
    for (const DiagnosticEvent& e : events)
        if (link::isNoRouteEvent(e))
            newestNoRoute = std::max(newestNoRoute, e.timestamp);
    if (newestNoRoute - times.back() > kLineGapSeconds)
        gaps.push_back({times.back(), newestNoRoute, RouteGapCause::noRoute});
    // Failed stretches are taken from the provider line only, starting at the window start.
    const std::vector<LatencyPoint> provider = latencyPoints(ProbeKind::publicIP, batches);
    for (const auto& [from, to] : unansweredStretches(provider, failureTimes(ProbeKind::publicIP, batches), spanStart))
        gaps.push_back({from, to, RouteGapCause::failed});
    // The three sources are merged into one list ordered by start time.
    std::sort(gaps.begin(), gaps.end(), [](const RouteGap& a, const RouteGap& b) { return a.from < b.from; });
    return gaps;
}

QString routeGapText(const RouteGap& gap, Timestamp now)
{
    QString what;
    // Each cause maps to a Hungarian phrase; the start can carry a date, the end only a time of
    // day.
    switch (gap.cause) {
    case RouteGapCause::loadTest: what = L("terheléses mérés futott"); break;
    case RouteGapCause::paused: what = L("a mérés szünetelt"); break;
    case RouteGapCause::asleep: what = L("a számítógép alvó állapotban volt"); break;
    case RouteGapCause::noRoute: what = L("nem volt útvonal a hálózat felé"); break;
    case RouteGapCause::notRunning: what = L("a program nem futott (vagy a gép aludt)"); break;
    case RouteGapCause::failed: what = L("a mérés nem sikerült, nem jött válasz"); break;
    }
    return LF("%1$@–%2$@: %3$@", {incidentTimeText(gap.from, now), timeOfDayLabel(gap.to, dateLocale()), what});
}

QString routeGapsCaption(const std::vector<RouteGap>& gaps, Timestamp now)
{
    QStringList lines;
    // Only the last three gaps in the list are described.
    for (std::size_t i = gaps.size() > 3 ? gaps.size() - 3 : 0; i < gaps.size(); ++i)
        lines << routeGapText(gaps[i], now);
    // No gaps give an empty string rather than a heading with nothing after it.
    return lines.isEmpty() ? QString() : LF("A szakadások: %@", {lines.join(QStringLiteral("; "))});
}

PVChartSpec latencyChartSpec(const std::vector<LatencyPoint>& router, const std::vector<LatencyPoint>& provider,
                             const std::vector<Timestamp>& routerFailures,
                             const std::vector<Timestamp>& providerFailures)
{
    PVChartSpec spec;
    // Both lines share one y scale that starts at zero.
    spec.y.domain = std::make_pair(0.0, latencyUpperBound(router, provider));
    spec.y.title = QStringLiteral("ms");
    // A failed measurement breaks the line, as the subtitle promises: a line drawn through an
    // outage would hide it.
    spec.lines.push_back({lineWithBreaks(router, routerFailures), PV::color::culprit::router, 2, Qt::RoundJoin, {}});
    spec.lines.push_back(
        {lineWithBreaks(provider, providerFailures), PV::color::culprit::provider, 2, Qt::RoundJoin, {}});
    // The chart begins with the older of the two lines; failures before it are out of view.
    std::optional<Timestamp> from;
    for (const auto* series : {&router, &provider})
        if (!series->empty())
            from = from ? std::min(*from, series->front().timestamp) : series->front().timestamp;
    if (from) {
        // Router and provider are drawn in lanes 0 and 1, each with its own colour.
        const struct {
            const std::vector<LatencyPoint>& series;
            const std::vector<Timestamp>& failures;
            PVColor color;
        } legs[] = {{router, routerFailures, PV::color::culprit::router},
                    {provider, providerFailures, PV::color::culprit::provider}};
        // Stretches are counted from the start of the older line, so failures before any plotted
        // point are not shaded.
        for (int lane = 0; lane < 2; ++lane)
            for (const auto& [x0, x1] : unansweredStretches(legs[lane].series, legs[lane].failures, *from))
                spec.gaps.push_back({x0, x1, legs[lane].color, lane});
    }
    // Each non-empty line gets a marker on its newest point.
    if (!router.empty())
        spec.points.push_back({QPointF(router.back().timestamp, router.back().value), PV::color::culprit::router, 80,
                               QStringLiteral("router")});
    if (!provider.empty())
        spec.points.push_back({QPointF(provider.back().timestamp, provider.back().value),
                               PV::color::culprit::provider, 80, QStringLiteral("szolgáltató")});
    return spec;
}

std::vector<PVSeriesSummary> latencySummarySeries(const std::vector<LatencyPoint>& router,
                                                  const std::vector<LatencyPoint>& provider)
{
    // Copies out the y values, keeping their time order.
    auto values = [](const std::vector<LatencyPoint>& series) {
        std::vector<double> v;
        v.reserve(series.size());
        for (const LatencyPoint& p : series)
            v.push_back(p.value);
        return v;
    };
    // Router first, then provider, both measured in milliseconds.
    return {{L("A te routered"), values(router), QStringLiteral("ezredmásodperc")},
            {L("A szolgáltatód"), values(provider), QStringLiteral("ezredmásodperc")}};
}

QString latencySummaryLabel(const std::vector<LatencyPoint>& router, const std::vector<LatencyPoint>& provider)
{
    // Relies on each series being time-sorted, so front is its oldest point and back its newest.
    std::optional<Timestamp> oldest, newest;
    for (const auto* series : {&router, &provider})
        if (!series->empty()) {
            oldest = oldest ? std::min(*oldest, series->front().timestamp) : series->front().timestamp;
            newest = newest ? std::max(*newest, series->back().timestamp) : series->back().timestamp;
        }
    // With both series empty, the label has no stretch.
    if (!oldest)
        return L("Válaszidő az útvonal mentén");
    return LF("Válaszidő %@", {stretchText(*newest - *oldest)});
}

// ---- Wi-Fi signal -------------------------------------------------------------------------------

std::vector<WifiSnapshot> usedWifiSnapshots(const std::vector<WifiSnapshot>& snapshots)
{
    // Keeps the newest kWifiChartSnapshots, assuming the list runs from oldest to newest.
    const std::size_t start = snapshots.size() > kWifiChartSnapshots ? snapshots.size() - kWifiChartSnapshots : 0;
    return {snapshots.begin() + static_cast<std::ptrdiff_t>(start), snapshots.end()};
}

std::vector<LatencyPoint> signalStrengthSeries(const std::vector<WifiSnapshot>& used)
{
    // As in signalValueText, an RSSI of 0 counts as no reading.
    std::vector<LatencyPoint> points;
    for (const WifiSnapshot& w : used)
        if (w.rssi && *w.rssi != 0)
            points.push_back({w.timestamp, static_cast<double>(*w.rssi)});
    return points;
}

std::vector<LatencyPoint> signalToNoiseSeries(const std::vector<WifiSnapshot>& used)
{
    std::vector<LatencyPoint> points;
    // Snapshots lacking either RSSI or noise are skipped.
    for (const WifiSnapshot& w : used) {
        if (!w.rssi || !w.noise)
            continue;
        // For example, RSSI −55 with noise −90 gives 35. A difference of exactly 0 is dropped.
        const int d = *w.rssi - *w.noise;
        if (d != 0)
            points.push_back({w.timestamp, static_cast<double>(d)});
    }
    return points;
}

std::optional<std::pair<double, double>> signalScale(const std::vector<LatencyPoint>& series)
{
    if (series.empty())
        return std::nullopt;
    // lo and hi are the points with the lowest and highest value.
    const auto [lo, hi] = std::minmax_element(series.begin(), series.end(), [](const auto& a, const auto& b) {
        return a.value < b.value;
    });
    // The padding is a quarter of the range, but at least 2. Values from −70 to −50 give −75 to
    // −45; a single −60 gives −62 to −58.
    const double pad = std::max(0.25 * (hi->value - lo->value), 2.0);
    return std::make_pair(lo->value - pad, hi->value + pad);
}

PVChartSpec signalChartSpec(const std::vector<LatencyPoint>& series, const PVColor& color)
{
    // An empty series returns a default spec with no domain, area or line.
    PVChartSpec spec;
    const auto scale = signalScale(series);
    if (!scale)
        return spec;
    spec.y.domain = *scale;
    const auto pts = toPoints(series);
    // The area fills down to the bottom of the padded scale, fading from 30% to 2% opacity.
    spec.areas.push_back({pts, scale->first, color.opacity(0.3), color.opacity(0.02)});
    spec.lines.push_back({pts, color, 2, Qt::MiterJoin, {}});
    return spec;
}

QStringList nodeRows(const std::vector<NodeFingerprint>& history)
{
    QStringList rows;
    // Shows the first kNodeRows entries, in the order the history gives.
    for (std::size_t i = 0; i < history.size() && i < kNodeRows; ++i)
        rows << history[i].summary();
    return rows;
}

// ---- Incidents ----------------------------------------------------------------------------------

PVStatus incidentLevel(IncidentSeverity severity)
{
    // Maps each severity to a status level.
    switch (severity) {
    case IncidentSeverity::info: return PVStatus::neutral;
    case IncidentSeverity::warning: return PVStatus::watch;
    case IncidentSeverity::critical: return PVStatus::critical;
    }
    // Reached only for a value outside the listed enumerators.
    return PVStatus::neutral;
}

std::string_view incidentSymbol(IncidentSeverity severity)
{
    // Maps each severity to a symbol name.
    switch (severity) {
    case IncidentSeverity::info: return "pause.circle.fill";
    case IncidentSeverity::warning: return "exclamationmark.triangle.fill";
    case IncidentSeverity::critical: return "xmark.octagon.fill";
    }
    // Reached only for a value outside the listed enumerators.
    return "pause.circle.fill";
}

std::vector<IncidentRow> incidentRowsToShow(const std::vector<Incident>& incidents, Timestamp now)
{
    // Shows the last kIncidentRows incidents, assuming the list runs from oldest to newest.
    const std::size_t start = incidents.size() > kIncidentRows ? incidents.size() - kIncidentRows : 0;
    std::vector<IncidentRow> rows;
    // Covers an empty incident list, where start is 0 and equals the size.
    if (start >= incidents.size())
        return rows;
    // The oldest shown incident is the last row, and the second field below is false only for rows
    // with its id.
    const QUuid lastId = incidents[start].id;
    // Walks backwards, so the newest incident becomes the first row. The i-- > start form stops
    // after index start without underflowing.
    for (std::size_t i = incidents.size(); i-- > start;) {
        const Incident& x = incidents[i];
        std::optional<QString> duration;
        // Open incidents have no end, so they get no duration text.
        if (x.endTimestamp)
            duration = presentation::incidentDurationText(x.startTimestamp, *x.endTimestamp);
        rows.push_back({x, x.id != lastId, {x.isOpen(), incidentLevel(x.severity)}, incidentTimeText(x.startTimestamp, now),
                        presentation::incidentSummaryText(x), std::move(duration)});
    }
    return rows;
}

std::optional<QString> incidentSubtitle(const std::vector<Incident>& incidents)
{
    if (incidents.empty())
        return std::nullopt;
    // Counts every incident passed in, not only the rows shown.
    return LF("%lld rögzített esemény", {static_cast<long long>(incidents.size())});
}

QString incidentTimeText(Timestamp start, Timestamp now)
{
    // Some locales' short form carries seconds; the row shows hour and minute only.
    const QDate day = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(start * 1000))).date();
    const QDate today = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(now * 1000))).date();
    if (day == today)
        return timeOfDayLabel(start, dateLocale());
    // Another day (or year): the locale's month, day and 24-hour time, for example "dec. 8. 20:37".
    return skeletonDateTimeText(start, day.year() == today.year() ? QStringLiteral("MMMdHHmm")
                                                                  : QStringLiteral("yMMMdHHmm"));
}

// ---- Raw measurement data -----------------------------------------------------------------------

QString figuresLine(const QualityMetricSummary& m)
{
    // Shows sub-millisecond values in their own format and others to one decimal place; a missing
    // value shows a dash.
    const auto ms = [](const std::optional<double>& v) {
        if (!v)
            return QStringLiteral("—");
        return readsUnderOneMillisecond(*v) ? millisecondsText(*v) : LF("%.1f ms", {*v});
    };
    QStringList items{LF("átlag %@", {ms(m.averageLatency)}), LF("max. %@", {ms(m.maximumLatency)})};
    // A present lost-echo ratio marks a ping leg, whose loss and failure words differ from other
    // legs.
    if (m.lostEchoRatio) {
        // A ping leg: its loss is the lost echoes, the cards' figure; a measurement is a round of
        // echoes, which fails only when none of them is answered.
        items << LF("csomagvesztés %.2f%%", {*m.lostEchoRatio * 100.0})
              << LF("%lld mérés", {static_cast<long long>(m.totalCount)})
              << LF("%lld mérés válasz nélkül", {static_cast<long long>(m.failureCount)});
    } else {
        // A missing success ratio prints as a dash rather than 0%.
        items << (m.successRatio ? LF("sikeres %.2f%%", {*m.successRatio * 100.0}) : L("sikeres —"))
              << LF("%lld mérés", {static_cast<long long>(m.totalCount)})
              << LF("%lld sikertelen", {static_cast<long long>(m.failureCount)});
    }
    // Every leg ends with its spike count.
    items << LF("%lld kiugrás", {static_cast<long long>(m.spikeCount)});
    // A figure never parts from its word when the line wraps: it breaks between the items only.
    for (QString& item : items)
        item.replace(QLatin1Char(' '), QChar(0x00A0));
    // Items are joined with a middle dot, which is where a line may wrap.
    return items.join(QStringLiteral(" · "));
}

QString rawDataTitle(const QualityMetricSummary& m)
{
    // Two known ids get Hungarian titles; every other id keeps its own title.
    if (m.id == QLatin1String("gateway"))
        return L("Router");
    if (m.id == QLatin1String("public"))
        return L("Nyilvános IP");
    return m.title; // "DNS", "HTTP", "Wi-Fi" read the same in Hungarian
}

QString rawDataCaption(const QualityAssessment& a)
{
    // A window whose end is before its start counts as zero seconds.
    const double seconds = std::max(0.0, a.windowEndedAt - a.windowStartedAt);
    // Rounds up to whole minutes, with a minimum of 1. The small epsilon keeps an exact multiple
    // such as 120 s at 2 rather than 3. 90 s gives 2 minutes and 3600 s gives 60.
    const auto minutes = static_cast<long long>(std::max(1.0, std::ceil(seconds / 60.0 - 1e-9)));
    // Whole hours are worded in hours, so 60 minutes reads as one hour and 90 minutes stays in
    // minutes.
    const QString stretch = minutes == 1       ? L("Az elmúlt perc mérései.")
                            : minutes % 60 == 0 ? LF("Az elmúlt %lld óra mérései.", {minutes / 60})
                                                : LF("Az elmúlt %lld perc mérései.", {minutes});
    return stretch + QLatin1Char(' ') +
           L("A csomagvesztés az elveszett visszhangok aránya, ahogy a kártyákon; egy mérés egy visszhangkör.");
}

std::vector<QualityMetricSummary> rawDataRows(const QualityAssessment& a)
{
    // The fixed row order is router, public IP, DNS, HTTP, Wi-Fi.
    return {a.gateway, a.publicIP, a.dns, a.http, a.wifi};
}

} // namespace pv
