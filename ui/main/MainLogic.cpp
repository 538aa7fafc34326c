/*
 * Turns a workspace section or an OverviewSnapshot into the titles, flags, figures and tray looks
 * that the main window, the menu-bar panel and the tray icon show. Workspace sections map to
 * titles, subtitles and symbol names by switch, and a stored raw value parses back with a fallback
 * to the current section. The overview part decides which dashboard sections appear and in what
 * order. The panel part builds the header lines, the advice group and three figures of one
 * stretch. The tray part combines the panel's level with any warning banner into a level and a
 * symbol; no function here keeps state of its own.
 */
#include "ui/main/MainLogic.h"

#include "core/app/Presentation.h"
#include "core/records/Localization.h"
#include "ui/main/OverviewStatus.h"

#include <algorithm>

namespace pv {

std::optional<WorkspaceSection> parseWorkspaceSection(const QString& raw)
{
    // Tries the sections in allWorkspaceSections order and returns the first whose raw value
    // matches exactly, so an unknown string gives nullopt.
    for (WorkspaceSection s : allWorkspaceSections())
        if (rawValue(s) == raw) // QString equality is case-sensitive
            return s;
    return std::nullopt;
}

QString title(WorkspaceSection s)
{
    switch (s) {
    case WorkspaceSection::overview: return L("Áttekintés");
    case WorkspaceSection::history: return L("Előzmények");
    case WorkspaceSection::loadTest: return L("Sebesség");
    case WorkspaceSection::dossier: return L("Mérési dosszié");
    case WorkspaceSection::settings: return L("Beállítások");
    }
    // Reached only for a value outside the enumerators, for example one cast from an integer,
    // which gets an empty title.
    return {};
}

QString subtitle(WorkspaceSection s)
{
    switch (s) {
    case WorkspaceSection::overview: return L("Mi a helyzet most");
    case WorkspaceSection::history: return L("Mi történt eddig");
    case WorkspaceSection::loadTest: return L("Mire képes a vonal");
    case WorkspaceSection::dossier: return L("Amit elküldhetsz");
    case WorkspaceSection::settings: return L("Futás, megőrzés, engedélyek");
    }
    return {};
}

std::string_view symbolName(WorkspaceSection s)
{
    switch (s) {
    case WorkspaceSection::overview: return "gauge.with.dots.needle.50percent";
    case WorkspaceSection::history: return "clock.arrow.circlepath";
    case WorkspaceSection::loadTest: return "speedometer";
    case WorkspaceSection::dossier: return "doc.text.magnifyingglass";
    case WorkspaceSection::settings: return "gearshape";
    }
    // An out-of-range value falls back to the settings symbol rather than to an empty name.
    return "gearshape";
}

WorkspaceSection restoreSection(const QString& storedRaw, WorkspaceSection current)
{
    // A stored string that matches no section leaves the current section in place instead of
    // picking a default.
    return parseWorkspaceSection(storedRaw).value_or(current);
}

QString recordingButtonTitle(bool isMonitoring) { return isMonitoring ? L("Szüneteltetés") : L("Folytatás"); }

QString monitoringActionTitle(bool isMonitoring)
{
    return isMonitoring ? L("Mérés szüneteltetése") : L("Mérés folytatása");
}

// ---- Overview ----------------------------------------------------------------------------------------

bool showsStorageBanner(const OverviewSnapshot& s) { return s.storageBannerMessage.has_value(); }
bool showsUpdateBanner(const OverviewSnapshot& s) { return s.availableUpdate.has_value(); }
// An empty message counts as no banner, so a status set to an empty string hides the banner just
// as nullopt does.
bool showsStatusBanner(const OverviewSnapshot& s) { return s.statusMessage && !s.statusMessage->isEmpty(); }
PVStatus statusLineLevel(const OverviewSnapshot& s)
{
    // Only two levels come out: a confirmation reads good, and every other status line reads
    // watch, whatever its text.
    return s.statusIsConfirmation ? PVStatus::good : PVStatus::watch;
}
bool statusOffersExportFolder(const OverviewSnapshot& s)
{
    // The folder button needs all three: a visible banner, a confirmation, and an export result to
    // open.
    return showsStatusBanner(s) && s.statusIsConfirmation && s.hasExportResult;
}

QString recordingStatusLabel(const OverviewSnapshot& s)
{
    return s.isRecordingFailing ? L("Mentés hibás") : L("Rögzítés fut");
}
QString updateTitle(const QString& version) { return LF("Elérhető a %@ verzió", {version}); }

bool adviceVisible(FaultLocation location, const AdviceSet& advice)
{
    // Advice needs at least one step and a location that names a place; none and
    // insufficientEvidence hide it even when steps exist.
    return !advice.steps.empty() && location != FaultLocation::none && location != FaultLocation::insufficientEvidence;
}

bool isIncidentLive(const std::vector<Incident>& incidents)
{
    // The IPv6 path's own faults have their line under the chain; they do not make the chain live.
    return std::any_of(incidents.begin(), incidents.end(),
                       [](const Incident& i) { return i.isOpen() && !isIpv6Classification(i.classification); });
}

std::vector<DashboardSection> visibleSections(const OverviewSnapshot& s)
{
    // Top-to-bottom order: the banners (storage, status, update), then hero and fault location,
    // which always show, advice when adviceVisible holds, then seven fixed sections. Example: with
    // only an update available this gives updateBanner, hero, faultLocation and the seven, ten
    // entries in all.
    std::vector<DashboardSection> sections;
    if (showsStorageBanner(s))
        sections.push_back(DashboardSection::storageBanner);
    if (showsStatusBanner(s))
        sections.push_back(DashboardSection::statusBanner);
    if (showsUpdateBanner(s))
        sections.push_back(DashboardSection::updateBanner);
    sections.push_back(DashboardSection::hero);
    sections.push_back(DashboardSection::faultLocation);
    if (adviceVisible(s.attribution.location, s.advice))
        sections.push_back(DashboardSection::advice);
    for (DashboardSection always : {DashboardSection::usage, DashboardSection::now, DashboardSection::speed,
                                    DashboardSection::latency, DashboardSection::wifiSignal,
                                    DashboardSection::incidents, DashboardSection::rawData})
        sections.push_back(always);
    return sections;
}

// ---- Menu-bar panel ----------------------------------------------------------------------------------

PVStatus panelStatusLevel(const OverviewSnapshot& s)
{
    // The panel shows the level the overview and the tray show: one level, decided from the live
    // status the model publishes once per refresh.
    return overviewStatusLevel(s);
}

QString panelStatusTitle(const OverviewSnapshot& s)
{
    // Checked in priority order: paused monitoring wins over an IPv4 outage, which wins over the
    // first-data phase. Only then does the attribution headline apply, or the IPv6 fault title
    // when the attribution finds nothing wrong but the IPv6 path is faulty.
    if (!s.isMonitoring)
        return L("A mérés áll");
    if (s.ipv6Path.state == Ipv6PathState::ipv4Down)
        return ipv4FaultTitle();
    // While the overview still collects its first data, the panel does not call the connection sound.
    if (collectingFirstData(s))
        return liveStatusLine(s);
    return s.attribution.location == FaultLocation::none && s.ipv6Path.isFault() ? ipv6FaultTitle()
                                                                                 : s.attribution.headline;
}

QString panelFreshnessLine(const OverviewSnapshot& s, Timestamp now)
{
    if (!s.isMonitoring)
        return L("A rögzítés szünetel");
    // Without a route no batch goes out, but every cycle checks the route: the verdict is current.
    if (s.attribution.location == FaultLocation::offline && s.attributionWindowSeconds <= 0)
        return L("Nincs útvonal — minden mérési kör újra ellenőrzi");
    return presentation::probeFreshnessSummary(s.isMonitoring, s.lastProbeBatchTimestamp, now);
}

QString panelHeaderAccessibleLabel(const OverviewSnapshot& s, Timestamp now)
{
    // Built from the same two functions the visible header uses, so the spoken text and the shown
    // text cannot drift apart.
    return LF("%1$@. %2$@", {panelStatusTitle(s), panelFreshnessLine(s, now)});
}

bool panelShowsAdviceGroup(const OverviewSnapshot& s)
{
    // Unlike adviceVisible, location none still shows the group; only insufficientEvidence hides
    // it, and each line inside decides its own visibility.
    return s.attribution.location != FaultLocation::insufficientEvidence;
}

std::optional<QString> panelEvidenceLine(const OverviewSnapshot& s)
{
    if (s.attribution.evidence.isEmpty())
        return std::nullopt;
    // Only the first evidence entry is taken; the panel shows none of the others.
    return s.attribution.evidence.first();
}

std::optional<QString> panelAdviceStep(const OverviewSnapshot& s)
{
    const FaultLocation l = s.attribution.location;
    // The same gate as adviceVisible, so the panel's step appears exactly when the overview's
    // advice section does; only the first step is used.
    if (l == FaultLocation::none || l == FaultLocation::insufficientEvidence || s.advice.steps.empty())
        return std::nullopt;
    return s.advice.steps.front().text;
}

std::optional<double> routerMedianLatency(const OverviewSnapshot& s, Timestamp now)
{
    // Every leg is counted over the one stretch, so the two figures compare.
    return medianLatency(ProbeKind::gateway, s, now);
}

std::vector<PanelMetric> panelMetrics(const OverviewSnapshot& s, Timestamp now)
{
    // The three figures are of one stretch, the one the provider's card judges.
    const std::optional<double> provider = medianLatency(ProbeKind::publicIP, s, now);
    // A router that answers has its figure, whether or not anything beyond it does.
    const std::optional<double> router = routerMedianLatency(s, now);
    const std::optional<double> loss = lostEchoRatio(ProbeKind::publicIP, s, now);
    // This order, router, provider, loss, must match the menu-bar panel's columns, which it pairs
    // by index. A missing loss ratio stays nullopt, not 0, so the column shows the dash; a ratio
    // of 0.0125 becomes 1.25 before it is formatted to one decimal.
    return {
        {L("Router"), router, 0, QStringLiteral("ms")},
        {L("Szolgáltató"), provider, 0, QStringLiteral("ms")},
        {L("Veszteség"), loss ? std::optional<double>(*loss * 100.0) : std::nullopt, 1, QStringLiteral("%")},
    };
}

QString panelMetricsCaption(const OverviewSnapshot& s, Timestamp now)
{
    const std::optional<LegStretch> stretch = legStretch(ProbeKind::publicIP, s, now);
    // Three outcomes: no stretch yet, a stretch with zero provider samples, and a stretch with
    // samples; the last two name the stretch's label.
    if (!stretch)
        return L("Medián és veszteség: még nincs mérés");
    if (figuresOf(s, now).leg(ProbeKind::publicIP).count == 0)
        return LF("Nincs mérés %@", {stretch->label});
    return LF("Medián és veszteség %@", {stretch->label});
}

namespace {
// A latency in whole milliseconds: under 1 ms it must not read 0.
bool wholeMilliseconds(const PanelMetric& m) { return m.decimals == 0 && m.unit == QLatin1String("ms"); }
} // namespace

QString metricValueText(const PanelMetric& m)
{
    // A missing value renders as an em dash, never as a number.
    if (!m.value)
        return QStringLiteral("—");
    // Zero-decimal millisecond figures go through wholeMillisecondsFigure; every other figure,
    // such as the one-decimal loss percentage, goes through formatFixed.
    if (wholeMilliseconds(m))
        return wholeMillisecondsFigure(*m.value);
    return formatFixed(*m.value, m.decimals);
}

QString metricAccessibleLabel(const PanelMetric& m)
{
    if (!m.value)
        return LF("%@: nincs mérés", {m.label});
    if (wholeMilliseconds(m))
        return LF("%1$@: %2$@", {m.label, millisecondsText(*m.value)});
    // The unit is added only in the spoken label; metricValueText returns the bare number, and the
    // panel shows the unit in a separate text.
    return LF("%1$@: %2$@ %3$@", {m.label, metricValueText(m), m.unit});
}

// ---- Tray icon ----------------------------------------------------------------------------------

namespace {
// A banner that warns (not a confirmation), or a store that keeps nothing.
std::optional<QString> warningBanner(const OverviewSnapshot& s)
{
    // Checked in this order: storage first, then a status that is not a confirmation, then a
    // failing recording. A failing recording with no message still counts, as an empty string, so
    // the has_value tests of the callers see a warning.
    if (showsStorageBanner(s))
        return s.storageBannerMessage;
    if (showsStatusBanner(s) && !s.statusIsConfirmation)
        return s.statusMessage;
    if (s.isRecordingFailing)
        return s.statusMessage.value_or(QString());
    return std::nullopt;
}
} // namespace

TrayLook trayLook(const OverviewSnapshot& s)
{
    // Paused monitoring is neutral regardless of banners or live status.
    if (!s.isMonitoring)
        return {PVStatus::neutral, statusSymbolName(PVStatus::neutral)};
    PVStatus level = overviewStatusLevel(s);
    // Any warning banner, even one with empty text, combines the level with watch through
    // worstStatus.
    if (warningBanner(s))
        level = worstStatus(level, PVStatus::watch);
    // The crossed-out Wi-Fi symbol needs a critical level, the offline live status and a current
    // Wi-Fi snapshot; without a snapshot the plain symbol for the level is used.
    if (level == PVStatus::critical && s.liveStatus == LiveStatus::offline)
        return {level, s.currentWifiSnapshot() ? std::string_view("wifi.slash") : statusSymbolName(level)};
    if (level == PVStatus::watch && s.liveStatus == LiveStatus::reassociating)
        return {level, "arrow.triangle.2.circlepath.circle.fill"};
    // Still gathering the first evidence: no verdict yet, and not paused either.
    if (level == PVStatus::neutral)
        return {level, "info.circle"};
    return {level, statusSymbolName(level)};
}

QString trayStatusText(const OverviewSnapshot& s)
{
    const QString headline = panelStatusTitle(s);
    const std::optional<QString> banner = warningBanner(s);
    // The banner goes on a second line only when its text is non-empty, so a failing recording
    // without a message leaves the headline alone.
    return banner && !banner->isEmpty() ? headline + QLatin1Char('\n') + *banner : headline;
}

} // namespace pv
