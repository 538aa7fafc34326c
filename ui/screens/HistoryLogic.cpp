/*
 * Turns a HistorySummary into what the history screen shows: which content state to use, the
 * coverage stat tiles and their captions, a chart spec with two median lines and incident bands,
 * per-series value lists, notes and a trimmed incident list. Every function is free and stateless
 * and reads only its arguments. A few build on each other: coverageTiles uses the summary-based
 * coverageCaption, which can fall back to the ratio-based one, and chartSpec draws the bands from
 * incidentBands, which maps severities through level.
 */
#include "ui/screens/HistoryLogic.h"

#include "core/app/IncidentTexts.h"
#include "core/records/Localization.h"
#include "core/records/LocaleDates.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pv::history {

// A summary wins over the loading flag, so cards stay visible during a reload; isLoading only
// chooses between loading and noData when there is no summary yet.
Content contentFor(bool isLoading, bool hasSummary)
{
    if (hasSummary)
        return Content::cards;
    return isLoading ? Content::loading : Content::noData;
}

QString coverageValueText(double ratio) { return coveragePercentFigure(ratio); }

QString coverageCaption(double ratio)
{
    return ratio > 0.95 ? L("Gyakorlatilag hézagmentes rögzítés") : L("A hiányzó rész alvás vagy leállított app");
}

// Checks run in a fixed order: a no-route bucket with coverage above 0.95 comes first. Next,
// coverage above 0.95 or a summary that does not start before the first measurement uses the
// ratio-only caption. Only then does it look at where the gaps fall.
QString coverageCaption(const HistorySummary& summary)
{
    // A spell without a route is measured time: it is named, not counted as missing.
    const bool noRoute = std::any_of(summary.buckets.begin(), summary.buckets.end(),
                                     [](const HistoryBucket& b) { return b.noRoute; });
    if (noRoute && summary.coverageRatio > 0.95)
        return L("Gyakorlatilag hézagmentes rögzítés; volt útvonal nélküli szakasz is");
    if (summary.coverageRatio > 0.95 || !summary.startsBeforeFirstMeasurement)
        return coverageCaption(summary.coverageRatio);
    const auto& b = summary.buckets;
    const auto first = std::find_if(b.begin(), b.end(), [](const HistoryBucket& x) { return !x.isGap(); });
    // Reached when every bucket is a gap, so there is nothing measured to start counting from.
    if (first == b.end())
        return L("Ebben az időszakban még nem mértünk");
    // Counts buckets from the first measured one through the end, including that first one.
    const auto after = static_cast<double>(b.end() - first);
    const auto gapsAfter = static_cast<double>(std::count_if(first, b.end(), [](const HistoryBucket& x) { return x.isGap(); }));
    // Example: with 20 buckets and the first measured at index 5, after is 15 and the limit is
    // 0.75. No gaps after that point gives the shorter caption, and a single gap already gives the
    // longer one.
    return gapsAfter <= 0.05 * after ? L("A hiányzó rész a mérés kezdete előtti idő")
                                     : L("A hiányzó rész a mérés kezdete előtti idő, alvás vagy leállított app");
}

// This limit is 0.9, while the captions switch at 0.95. A ratio of 0.92 therefore gets a good
// status together with the caption meant for non-seamless recording.
PVStatus coverageStatus(double ratio) { return ratio > 0.9 ? PVStatus::good : PVStatus::watch; }

// Builds three tiles in a fixed order: coverage, sample count, incident count. Only the coverage
// and incident tiles carry a status, and the incident tile turns to watch as soon as any incident
// exists.
std::vector<PVStatTileData> coverageTiles(const HistorySummary& summary)
{
    const bool anyIncident = !summary.incidents.empty();
    std::vector<PVStatTileData> tiles;
    tiles.push_back({L("Mért időszak"), coverageValueText(summary.coverageRatio), QStringLiteral("%"),
                     coverageCaption(summary), PV::color::culprit::router,
                     coverageStatus(summary.coverageRatio), {}, false});
    tiles.push_back({L("Rögzített mérés"), QString::number(summary.sampleCount), std::nullopt,
                     L("Egyedi minta ebben az időszakban"), PV::color::culprit::provider, std::nullopt, {}, false});
    tiles.push_back({L("Incidens"), QString::number(summary.incidents.size()), std::nullopt,
                     anyIncident ? L("Ennyi eseményt rögzítettünk") : L("Nem történt semmi — ez a jó eset"),
                     PV::color::culprit::wifi, anyIncident ? PVStatus::watch : PVStatus::good, {}, false});
    return tiles;
}

// Takes the largest median over both legs of all buckets and adds 15% headroom, with a floor of
// 20. Examples: a largest value of 40 gives 46, and 10 gives 11.5, which is raised to 20.
double yAxisUpperBound(const std::vector<HistoryBucket>& buckets)
{
    std::optional<double> largest;
    for (const HistoryBucket& b : buckets)
        for (const auto& median : {b.medianGatewayMs, b.medianProviderMs})
            if (median)
                largest = std::max(largest.value_or(*median), *median);
    if (!largest)
        return 50 * 1.15;
    return std::max(*largest * 1.15, 20.0);
}

PVStatus level(IncidentSeverity severity)
{
    switch (severity) {
    case IncidentSeverity::info: return PVStatus::neutral;
    case IncidentSeverity::warning: return PVStatus::watch;
    case IncidentSeverity::critical: return PVStatus::critical;
    }
    return PVStatus::neutral;
}

std::string_view symbolName(IncidentSeverity severity)
{
    switch (severity) {
    case IncidentSeverity::info: return "pause.circle.fill";
    case IncidentSeverity::warning: return "exclamationmark.triangle.fill";
    case IncidentSeverity::critical: return "xmark.octagon.fill";
    }
    return "pause.circle.fill";
}

// Clips each incident to the span from the first bucket's start to now, and an open incident runs
// until now. An incident that ends before the first bucket, or starts at or after now, gives to <=
// from and is dropped. With no buckets there are no bands.
std::vector<IncidentBand> incidentBands(const std::vector<HistoryBucket>& buckets, const std::vector<Incident>& incidents,
                                        Timestamp now)
{
    std::vector<IncidentBand> bands;
    if (buckets.empty())
        return bands;
    const Timestamp first = buckets.front().start;
    for (const Incident& incident : incidents) {
        const Timestamp from = std::max(first, incident.startTimestamp);
        const Timestamp to = std::min(now, incident.endTimestamp.value_or(now));
        if (to > from)
            bands.push_back({incident.id, from, to, level(incident.severity)});
    }
    return bands;
}

bool hasMeasuredSlice(const HistorySummary& summary)
{
    return std::any_of(summary.buckets.begin(), summary.buckets.end(), [](const HistoryBucket& b) { return !b.isGap(); });
}

PVChartSpec chartSpec(const HistorySummary& summary, Timestamp now)
{
    PVChartSpec spec;
    // NaN is used as the y value for a missing median, so the leg is drawn with a break at that
    // slice.
    constexpr double gap = std::numeric_limits<double>::quiet_NaN();
    std::vector<QPointF> router, provider;
    router.reserve(summary.buckets.size());
    provider.reserve(summary.buckets.size());
    for (const HistoryBucket& b : summary.buckets) {
        // A slice without a value for a leg breaks that leg's line there.
        router.emplace_back(b.start, b.medianGatewayMs.value_or(gap));
        provider.emplace_back(b.start, b.medianProviderMs.value_or(gap));
    }
    for (const IncidentBand& band : incidentBands(summary.buckets, summary.incidents, now))
        spec.rects.push_back({band.start, band.end, PVColor(statusMark(band.level)).opacity(0.14)});
    spec.lines.push_back({std::move(router), PV::color::culprit::router, 2, Qt::RoundJoin, {}});
    spec.lines.push_back({std::move(provider), PV::color::culprit::provider, 2, Qt::RoundJoin, {}});
    spec.y.domain = std::make_pair(0.0, yAxisUpperBound(summary.buckets));
    spec.y.title = QStringLiteral("ms");
    spec.valueAxisTrailing = false;
    // The x domain starts at the first bucket and spans the full range duration, not up to the
    // last bucket. It is left unset when there are no buckets.
    if (!summary.buckets.empty()) {
        const Timestamp end = summary.buckets.front().start + duration(summary.range);
        spec.x.domain = std::make_pair(summary.buckets.front().start, end);
    }
    spec.x.format = summary.range == HistoryRange::day ? PVAxisFormat::timeOfDay : PVAxisFormat::date;
    return spec;
}

QString chartLabel(HistoryRange currentRange) { return LF("Válaszidő %@ alatt", {title(currentRange)}); }

// Unlike chartSpec, missing medians are skipped rather than kept as gaps, so the lists hold only
// measured values and drop their time positions.
std::vector<PVSeriesSummary> chartSeries(const HistorySummary& summary)
{
    std::vector<double> router, provider;
    for (const HistoryBucket& b : summary.buckets) {
        if (b.medianGatewayMs)
            router.push_back(*b.medianGatewayMs);
        if (b.medianProviderMs)
            provider.push_back(*b.medianProviderMs);
    }
    return {{L("A te routered"), std::move(router), QStringLiteral("ezredmásodperc")},
            {L("A szolgáltatód"), std::move(provider), QStringLiteral("ezredmásodperc")}};
}

QString chartNote(const HistorySummary& summary)
{
    if (summary.incidents.empty())
        return L("Az időszakban nem rögzítettünk eseményt.");
    return LF("Az időszakban %lld eseményt rögzítettünk.", {static_cast<long long>(summary.incidents.size())});
}

QString aggregatedNote(const HistorySummary& summary)
{
    // Without a known raw retention period the note leaves out the retention span.
    if (!summary.rawRetentionSeconds)
        return L("A régebbi szakaszokat összesítésből rajzoljuk: a nyers mérések addigra kikerülnek, de az "
                 "időszeletek jellemző értéke és a kiesések megmaradnak.");
    return LF("Ami régebbi, mint az utolsó %@, azt összesítésből rajzoljuk: a nyers mérések addigra kikerülnek, de "
              "az időszeletek jellemző értéke és a kiesések megmaradnak.",
              {keptStretchText(*summary.rawRetentionSeconds)});
}

// Works on a copy sorted newest first. stable_sort keeps the input order of incidents that share a
// start time, and the result is then cut to kShownIncidents.
std::vector<Incident> newestIncidents(const std::vector<Incident>& incidents)
{
    std::vector<Incident> sorted = incidents;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Incident& a, const Incident& b) { return a.startTimestamp > b.startTimestamp; });
    if (sorted.size() > kShownIncidents)
        sorted.resize(kShownIncidents);
    return sorted;
}

QString durationText(const Incident& incident)
{
    // An incident with no end is still open, so it gets fixed text instead of a computed duration.
    if (!incident.endTimestamp)
        return L("még tart");
    return presentation::incidentDurationText(incident.startTimestamp, *incident.endTimestamp);
}

QString startText(Timestamp start) { return skeletonDateTimeText(start, QStringLiteral("MMMdjmm")); }

} // namespace pv::history
