/*
 * Builds the daily network report from stored probe samples, Wi-Fi snapshots, incidents, events
 * and markers, and renders it as a standalone HTML page. makeDailyReport computes per-kind latency
 * and success figures, groups samples into time-sorted batches to find the last batch and the
 * longest gap, folds snapshots by node fingerprint into node summaries, and asks
 * IncidentClassifier for likely causes and a next test. summaryHTML then writes that report line
 * by line through a Page that indents each element two spaces per level, passing supplied text
 * through htmlEscaped. All tables share one layout through tableSection, which prints a single
 * spanning fallback row when a table has no rows.
 */
#include "reports/DailySummary.h"

#include "core/analysis/IncidentClassifier.h"
#include "core/app/LinkState.h"
#include "core/records/LocaleDates.h"
#include "core/records/Localization.h"
#include "reports/DossierFormat.h"

#include <QHash>

#include <algorithm>
#include <array>

namespace pv::reports {

namespace {

// Shown in place of any figure that has no value, for example an average when no probe of that
// kind returned a latency.
const QString kNotAvailable = QStringLiteral("N/A");
// Only the last this many events reach the events table; the report itself keeps all of them.
constexpr size_t kShownEvents = 30;

// Figures of one probe kind; each stays empty when no sample supports it.
struct KindFigures {
    std::optional<double> average;
    std::optional<double> maximum;
    std::optional<double> successRatio;
};

// One pass over all samples, counting only measured samples of the given kind. The ratio is over
// every measured sample, but the average and maximum only over samples carrying a latency, so a
// failure without latency lowers the ratio and leaves the average alone. Example: measured samples
// 10 ms ok, 30 ms ok, failed with no latency give average 20, maximum 30, ratio 0.667.
KindFigures figuresOf(const std::vector<NetworkSample>& samples, ProbeKind kind)
{
    KindFigures figures;
    double sum = 0;
    int latencies = 0;
    int count = 0;
    int successes = 0;
    for (const NetworkSample& sample : samples) {
        if (sample.target.kind != kind || !sample.measured) // never reached the network: no evidence
            continue;
        ++count;
        if (sample.success)
            ++successes;
        if (const auto& latency = sample.latencyMilliseconds) {
            sum += *latency;
            ++latencies;
            // The first latency seeds the maximum; later ones replace it only when strictly
            // larger.
            if (!figures.maximum || *latency > *figures.maximum)
                figures.maximum = *latency;
        }
    }
    if (latencies > 0)
        figures.average = sum / latencies;
    if (count > 0)
        figures.successRatio = static_cast<double>(successes) / count;
    return figures;
}

// Hash key for grouping snapshots by node: each field becomes "-" when absent or "+" plus its text
// when present, so a missing field differs from a present empty one. The four parts are joined by
// a separator character so values cannot run together across fields.
QString fingerprintKey(const NodeFingerprint& f)
{
    const auto part = [](bool present, const QString& value) {
        return present ? QLatin1Char('+') + value : QStringLiteral("-");
    };
    return part(f.ssid.has_value(), f.ssid.value_or(QString())) + QChar(0x1f) +
           part(f.bssid.has_value(), f.bssid.value_or(QString())) + QChar(0x1f) +
           part(f.channel.has_value(), f.channel ? QString::number(*f.channel) : QString()) + QChar(0x1f) +
           part(f.band.has_value(), f.band.value_or(QString()));
}

// One fixed decimal followed by the unit text, or "N/A" when empty.
QString unitText(const std::optional<double>& value, const char* unit)
{
    return value ? formatFixed(*value, 1) + QLatin1String(unit) : kNotAvailable;
}

QString percentText(const std::optional<double>& ratio)
{
    // Converts a 0–1 ratio to a percentage with one decimal: 0.875 gives "87.5%".
    return ratio ? formatFixed(*ratio * 100.0, 1) + QLatin1Char('%') : kNotAvailable;
}

QString wholeText(const std::optional<int>& value) { return value ? QString::number(*value) : kNotAvailable; }

// Elements of the page, indented two spaces per level.
class Page {
public:
    // Prefixes level × 2 spaces and ends with a newline, so level 3 starts with six spaces.
    // Nothing is escaped here; callers escape supplied text beforehand.
    void add(int level, const QString& line)
    {
        text_ += QString(level * 2, QLatin1Char(' '));
        text_ += line;
        text_ += QLatin1Char('\n');
    }
    void blank() { text_ += QLatin1Char('\n'); }
    QString text() const { return text_; }

private:
    QString text_;
};

// Wraps content in an open and close tag, adding a class attribute only when cssClass is given.
// Content goes in as is, so it must already be escaped where it holds supplied text.
QString element(const char* tag, const QString& content, const char* cssClass = nullptr)
{
    const QString open = cssClass ? QStringLiteral("<%1 class=\"%2\">").arg(QLatin1String(tag), QLatin1String(cssClass))
                                  : QStringLiteral("<%1>").arg(QLatin1String(tag));
    return open + content + QStringLiteral("</%1>").arg(QLatin1String(tag));
}

// Each cell becomes its own td line, one level deeper than its row.
void dataRow(Page& page, int level, const QStringList& cells)
{
    page.add(level, QStringLiteral("<tr>"));
    for (const QString& cell : cells)
        page.add(level + 1, element("td", cell));
    page.add(level, QStringLiteral("</tr>"));
}

// Eight cells in the order of the node table's columns; fingerprint and date texts are escaped,
// while the numeric texts come from unitText and wholeText.
QStringList nodeTableRow(const NodeSummary& node)
{
    return {htmlEscaped(node.fingerprint.summary()),
            QString::number(node.snapshotCount),
            htmlEscaped(displayText(node.firstSeen)),
            htmlEscaped(displayText(node.lastSeen)),
            unitText(node.averageRSSI, " dBm"),
            wholeText(node.minimumRSSI),
            wholeText(node.maximumRSSI),
            unitText(node.averageTxRateMbps, " Mbps")};
}

QStringList incidentTableRow(const Incident& incident)
{
    // An incident without an end time shows "Open"; confidence is printed with two decimals.
    return {htmlEscaped(displayText(incident.startTimestamp)),
            incident.endTimestamp ? htmlEscaped(displayText(*incident.endTimestamp)) : QStringLiteral("Open"),
            htmlEscaped(title(incident.classification)),
            htmlEscaped(rawValue(incident.severity)),
            formatFixed(incident.confidence, 2),
            htmlEscaped(incident.evidenceSummary)};
}

QStringList markerTableRow(const ManualMarker& marker)
{
    return {htmlEscaped(displayText(marker.timestamp)), htmlEscaped(marker.action), htmlEscaped(marker.note)};
}

QStringList eventTableRow(const DiagnosticEvent& event)
{
    return {htmlEscaped(displayText(event.timestamp)), htmlEscaped(rawValue(event.kind)),
            htmlEscaped(event.details)};
}

// A card with the cause's escaped title, explanation and recommendation; only the bold
// "Recommendation:" label is markup.
void likelyCauseCard(Page& page, int level, const LikelyCauseSummary& cause)
{
    page.add(level, QStringLiteral("<section class=\"card\">"));
    page.add(level + 1, element("h3", htmlEscaped(cause.title)));
    page.add(level + 1, element("p", htmlEscaped(cause.explanation)));
    page.add(level + 1, element("p", QStringLiteral("<strong>Recommendation:</strong> ") + htmlEscaped(cause.recommendation)));
    page.add(level, QStringLiteral("</section>"));
}

// Writes a whole table section at indent level 1: one th per column, then one row per item
// formatted by format. With no rows, a single cell spanning all columns (colspan equals the column
// count) shows fallback, so three columns give colspan="3".
template <typename Row>
void tableSection(Page& page, const char* heading, const QStringList& columns, const std::vector<Row>& rows,
                  QStringList (*format)(const Row&), const char* fallback)
{
    page.add(1, QStringLiteral("<section class=\"section\">"));
    page.add(2, element("h2", QLatin1String(heading)));
    page.add(2, QStringLiteral("<table>"));
    page.add(3, QStringLiteral("<thead>"));
    page.add(4, QStringLiteral("<tr>"));
    for (const QString& column : columns)
        page.add(5, element("th", column));
    page.add(4, QStringLiteral("</tr>"));
    page.add(3, QStringLiteral("</thead>"));
    page.add(3, QStringLiteral("<tbody>"));
    if (rows.empty()) {
        page.add(4, QStringLiteral("<tr><td colspan=\"%1\">%2</td></tr>").arg(columns.size()).arg(QLatin1String(fallback)));
    } else {
        for (const Row& row : rows)
            dataRow(page, 4, format(row));
    }
    page.add(3, QStringLiteral("</tbody>"));
    page.add(2, QStringLiteral("</table>"));
    page.add(1, QStringLiteral("</section>"));
}

// Ten selector and declaration pairs, written into the page's style block in this order.
const std::array<std::pair<const char*, const char*>, 10> kStyleRules{{
    {"body", "font-family: -apple-system, BlinkMacSystemFont, sans-serif; margin: 32px; background: #f5f7fb; color: #152033;"},
    {"h1, h2, h3", "margin-bottom: 0.4rem;"},
    {"p", "line-height: 1.45;"},
    {".grid", "display: grid; grid-template-columns: repeat(auto-fit, minmax(220px, 1fr)); gap: 16px; margin-bottom: 24px;"},
    {".card", "background: white; border-radius: 16px; padding: 18px; box-shadow: 0 10px 30px rgba(21, 32, 51, 0.08);"},
    {"table", "width: 100%; border-collapse: collapse; background: white; border-radius: 16px; overflow: hidden; margin-bottom: 24px;"},
    {"th, td", "padding: 12px; text-align: left; border-bottom: 1px solid #e5e9f2; vertical-align: top;"},
    {"th", "background: #e9eef8;"},
    {".muted", "color: #51627d;"},
    {".section", "margin-bottom: 28px;"},
}};

// Samples grouped by batch; a batch's time and route are its earliest sample's (the first of
// equally early ones). With withSamples, each batch also holds its samples, sorted by time.
std::vector<ProbeBatch> groupBatches(const std::vector<NetworkSample>& samples, bool withSamples)
{
    std::vector<ProbeBatch> batches;
    // Maps a batch ID to its position in batches, so samples of one batch join it wherever they
    // appear in the input.
    QHash<QUuid, size_t> index;
    for (const NetworkSample& sample : samples) {
        auto it = index.find(sample.batchID);
        if (it == index.end()) {
            it = index.insert(sample.batchID, batches.size());
            batches.push_back(ProbeBatch{sample.batchID, sample.timestamp, sample.route, {}});
        }
        ProbeBatch& batch = batches[*it];
        // Only a strictly earlier sample takes over the batch's time and route, so among equally
        // early samples the first one seen wins.
        if (sample.timestamp < batch.timestamp) {
            batch.timestamp = sample.timestamp;
            batch.route = sample.route;
        }
        // Without withSamples each batch keeps an empty sample list, which is enough for callers
        // that only need batch times.
        if (withSamples)
            batch.samples.push_back(sample);
    }
    // Both sorts are stable, so samples or batches with equal timestamps keep their input order.
    for (ProbeBatch& batch : batches)
        std::stable_sort(batch.samples.begin(), batch.samples.end(),
                         [](const NetworkSample& a, const NetworkSample& b) { return a.timestamp < b.timestamp; });
    std::stable_sort(batches.begin(), batches.end(),
                     [](const ProbeBatch& a, const ProbeBatch& b) { return a.timestamp < b.timestamp; });
    return batches;
}

} // namespace

std::vector<ProbeBatch> probeBatches(const std::vector<NetworkSample>& samples) { return groupBatches(samples, true); }

// Expects batches sorted by time. For each neighbouring pair, link::unmeasuredPieces splits the
// interval between them against measuredSpans, and the longest piece over all pairs wins; pieces
// of 40 s and 90 s give 90. Fewer than two batches, or no piece longer than zero, give nullopt.
std::optional<double> longestProbeGap(const std::vector<ProbeBatch>& batches,
                                      const std::vector<std::pair<Timestamp, Timestamp>>& measuredSpans)
{
    if (batches.size() < 2)
        return std::nullopt;
    double longest = 0;
    for (size_t i = 1; i < batches.size(); ++i)
        for (const auto& [from, to] : link::unmeasuredPieces(batches[i - 1].timestamp, batches[i].timestamp, measuredSpans))
            longest = std::max(longest, to - from);
    if (longest <= 0)
        return std::nullopt;
    return longest;
}

// First and last seen start from the front snapshot and widen over the group; an empty group
// yields timestamps 0 and count 0. RSSI is summed in a long long and averaged only over snapshots
// that report it, as are min and max; RSSI −60, −70 and one missing give average −65, minimum −70,
// maximum −60, count 3.
NodeSummary makeNodeSummary(const NodeFingerprint& fingerprint, const std::vector<const WifiSnapshot*>& group)
{
    Timestamp first = group.empty() ? 0 : group.front()->timestamp;
    Timestamp last = first;
    long long rssiSum = 0;
    int rssiCount = 0;
    std::optional<int> minimum;
    std::optional<int> maximum;
    double txSum = 0;
    int txCount = 0;
    for (const WifiSnapshot* snapshot : group) {
        first = std::min(first, snapshot->timestamp);
        last = std::max(last, snapshot->timestamp);
        if (snapshot->rssi) {
            rssiSum += *snapshot->rssi;
            ++rssiCount;
            minimum = minimum ? std::min(*minimum, *snapshot->rssi) : *snapshot->rssi;
            maximum = maximum ? std::max(*maximum, *snapshot->rssi) : *snapshot->rssi;
        }
        if (snapshot->txRateMbps) {
            txSum += *snapshot->txRateMbps;
            ++txCount;
        }
    }
    const std::optional<double> averageRSSI =
        rssiCount > 0 ? std::optional<double>(static_cast<double>(rssiSum) / rssiCount) : std::nullopt;
    // The transmit-rate average likewise counts only snapshots that report a rate.
    const std::optional<double> averageTx = txCount > 0 ? std::optional<double>(txSum / txCount) : std::nullopt;
    return NodeSummary(fingerprint, static_cast<int>(group.size()), first, last, averageRSSI, minimum, maximum, averageTx);
}

// Groups snapshots by fingerprintKey in order of first appearance, then sorts nodes by snapshot
// count descending, breaking ties by the later lastSeen; the stable sort keeps first-appearance
// order for full ties.
std::vector<NodeSummary> nodeSummaries(const std::vector<WifiSnapshot>& snapshots)
{
    std::vector<NodeFingerprint> fingerprints;
    std::vector<std::vector<const WifiSnapshot*>> groups;
    QHash<QString, size_t> index;
    for (const WifiSnapshot& snapshot : snapshots) {
        const NodeFingerprint fingerprint = snapshot.nodeFingerprint();
        const QString key = fingerprintKey(fingerprint);
        auto it = index.find(key);
        if (it == index.end()) {
            it = index.insert(key, groups.size());
            fingerprints.push_back(fingerprint);
            groups.emplace_back();
        }
        // The pointers refer into snapshots, which is not modified while the groups are built and
        // used.
        groups[*it].push_back(&snapshot);
    }
    std::vector<NodeSummary> summaries;
    summaries.reserve(groups.size());
    for (size_t i = 0; i < groups.size(); ++i)
        summaries.push_back(makeNodeSummary(fingerprints[i], groups[i]));
    std::stable_sort(summaries.begin(), summaries.end(), [](const NodeSummary& a, const NodeSummary& b) {
        if (a.snapshotCount != b.snapshotCount)
            return a.snapshotCount > b.snapshotCount;
        return a.lastSeen > b.lastSeen;
    });
    return summaries;
}

DailyReport makeDailyReport(DailyReportInput input)
{
    DailyReportStats stats;
    // These counts include samples that never reached the network, while the per-kind figures
    // below skip them.
    stats.probeCount = static_cast<int>(input.samples.size());
    stats.wifiSnapshotCount = static_cast<int>(input.wifiSnapshots.size());
    const KindFigures gateway = figuresOf(input.samples, ProbeKind::gateway);
    const KindFigures publicHost = figuresOf(input.samples, ProbeKind::publicIP);
    const KindFigures dns = figuresOf(input.samples, ProbeKind::dns);
    const KindFigures http = figuresOf(input.samples, ProbeKind::http);
    stats.averageGatewayLatency = gateway.average;
    stats.averagePublicLatency = publicHost.average;
    stats.averageDNSLatency = dns.average;
    stats.averageHTTPLatency = http.average;
    stats.maxGatewayLatency = gateway.maximum;
    stats.maxPublicLatency = publicHost.maximum;
    stats.maxDNSLatency = dns.maximum;
    stats.maxHTTPLatency = http.maximum;
    stats.gatewaySuccessRatio = gateway.successRatio;
    stats.publicSuccessRatio = publicHost.successRatio;
    stats.dnsSuccessRatio = dns.successRatio;
    stats.httpSuccessRatio = http.successRatio;
    // Uptime is the public-host success ratio, so it is empty when no public probe was measured.
    stats.uptimeRatio = publicHost.successRatio;
    stats.incidentCount = static_cast<int>(input.incidents.size());
    // The batches without their samples: only their times count here.
    const std::vector<ProbeBatch> batches = groupBatches(input.samples, false);
    // The spans from link::noRouteSpans over the events between start and end are passed as
    // measuredSpans for the gap search.
    stats.longestProbeGapSeconds =
        longestProbeGap(batches, link::noRouteSpans(input.events, input.start, input.end, link::kNoRouteRecordReach));
    // Batches are sorted by time, so the last one is the latest.
    if (!batches.empty())
        stats.lastProbeTimestamp = batches.back().timestamp;
    if (!input.wifiSnapshots.empty()) {
        // Snapshots are scanned for the latest time instead of taking the last one, since their
        // order is not relied on.
        Timestamp latest = input.wifiSnapshots.front().timestamp;
        for (const WifiSnapshot& snapshot : input.wifiSnapshots)
            latest = std::max(latest, snapshot.timestamp);
        stats.lastWiFiTimestamp = latest;
    }

    DailyReport report;
    // The day and the period start both take input.start.
    report.day = input.start;
    report.title = std::move(input.title);
    report.periodDescription = std::move(input.periodDescription);
    report.periodStart = input.start;
    report.periodEnd = input.end;
    report.stats = stats;
    report.nodeSummaries = nodeSummaries(input.wifiSnapshots);
    // Likely causes use the C locale, matching the English page. These two calls must stay before
    // the incidents are moved out below; otherwise they would read an emptied vector.
    report.likelyCauses = IncidentClassifier::likelyCauses(input.incidents, input.now, QLocale::c());
    report.suggestedNextTest = IncidentClassifier::recommendation(input.incidents);
    report.incidents = std::move(input.incidents);
    report.events = std::move(input.events);
    report.markers = std::move(input.markers);
    return report;
}

// Directional controls are stripped first; then the ampersand is replaced before the other
// characters, so the entities added by later replacements are not escaped a second time. Single
// quotes stay, since attributes on this page use double quotes.
QString htmlEscaped(const QString& text)
{
    // Whatever reaches the page passes here, so no supplied text can turn the page's text around.
    QString escaped = DossierFormat::withoutDirectionalControls(text);
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return escaped;
}

QString displayText(Timestamp when)
{
    const QString text = mediumDateTimeText(when);
    // When the local time occurs twice, for example in the hour repeated at a clock change, the
    // UTC offset is appended so both occurrences read differently.
    return isRepeatedLocalTime(when) ? text + QStringLiteral(" (") + utcOffsetText(when) + QLatin1Char(')') : text;
}

// "N/A" when the time is missing, otherwise the same text as displayText.
QString optionalDateText(const std::optional<Timestamp>& when) { return when ? displayText(*when) : kNotAvailable; }

// Writes head and style, then title and period lines, the figure cards, likely causes, the
// next-test card, and the node, incident, marker and event tables, in that order.
QString summaryHTML(const DailyReport& report)
{
    const DailyReportStats& s = report.stats;
    Page page;
    page.add(0, QStringLiteral("<!doctype html>"));
    page.add(0, QStringLiteral("<html lang=\"en\">"));
    page.add(0, QStringLiteral("<head>"));
    page.add(1, QStringLiteral("<meta charset=\"utf-8\">"));
    page.add(1, element("title", htmlEscaped(report.title)));
    page.add(1, QStringLiteral("<style>"));
    for (const auto& [selector, declarations] : kStyleRules)
        page.add(2, QStringLiteral("%1 { %2 }").arg(QLatin1String(selector), QLatin1String(declarations)));
    page.add(1, QStringLiteral("</style>"));
    page.add(0, QStringLiteral("</head>"));
    page.add(0, QStringLiteral("<body>"));
    page.add(1, element("h1", htmlEscaped(report.title)));
    page.add(1, element("p", QStringLiteral("Period: ") + htmlEscaped(report.periodDescription), "muted"));
    page.add(1, element("p", QStringLiteral("Time zone: ") + htmlEscaped(timeZoneName()), "muted"));
    page.blank();

    // Twelve label and value pairs, each rendered as a card in the grid in this order.
    const std::pair<const char*, QString> cards[] = {
        {"Total probes", QString::number(s.probeCount)},
        {"Wi-Fi snapshots", QString::number(s.wifiSnapshotCount)},
        {"Avg gateway latency", unitText(s.averageGatewayLatency, " ms")},
        {"Avg public latency", unitText(s.averagePublicLatency, " ms")},
        {"Avg DNS latency", unitText(s.averageDNSLatency, " ms")},
        {"Avg HTTP latency", unitText(s.averageHTTPLatency, " ms")},
        {"Gateway success", percentText(s.gatewaySuccessRatio)},
        {"Public success", percentText(s.publicSuccessRatio)},
        {"DNS success", percentText(s.dnsSuccessRatio)},
        {"HTTP success", percentText(s.httpSuccessRatio)},
        {"Longest probe gap", unitText(s.longestProbeGapSeconds, " s")},
        {"Last probe batch", optionalDateText(s.lastProbeTimestamp)},
    };
    page.add(1, QStringLiteral("<div class=\"grid\">"));
    for (const auto& [label, value] : cards) {
        page.add(2, QStringLiteral("<section class=\"card\">"));
        page.add(3, element("h3", QLatin1String(label)));
        page.add(3, element("p", value));
        page.add(2, QStringLiteral("</section>"));
    }
    page.add(1, QStringLiteral("</div>"));
    page.blank();

    page.add(1, QStringLiteral("<section class=\"section\">"));
    page.add(2, element("h2", QStringLiteral("Likely Causes")));
    // An empty list of likely causes gets one explanatory paragraph instead of cards.
    if (report.likelyCauses.empty()) {
        page.add(2, element("p", QStringLiteral("No incidents were classified for this period.")));
    } else {
        for (const LikelyCauseSummary& cause : report.likelyCauses)
            likelyCauseCard(page, 2, cause);
    }
    page.add(1, QStringLiteral("</section>"));
    page.blank();

    page.add(1, QStringLiteral("<section class=\"card section\">"));
    page.add(2, element("h2", QStringLiteral("Suggested Next Test")));
    page.add(2, element("p", htmlEscaped(report.suggestedNextTest)));
    // Wi-Fi recency and uptime sit in the next-test card as muted lines, not in the grid.
    page.add(2, element("p", QStringLiteral("Last Wi-Fi snapshot: ") + htmlEscaped(optionalDateText(s.lastWiFiTimestamp)), "muted"));
    page.add(2, element("p", QStringLiteral("Public reachability uptime: ") + htmlEscaped(percentText(s.uptimeRatio)), "muted"));
    page.add(1, QStringLiteral("</section>"));
    page.blank();

    tableSection<NodeSummary>(page, "Observed Wi-Fi Nodes",
                              {QStringLiteral("Node"), QStringLiteral("Snapshots"), QStringLiteral("First Seen"),
                               QStringLiteral("Last Seen"), QStringLiteral("Avg RSSI"), QStringLiteral("Min RSSI"),
                               QStringLiteral("Max RSSI"), QStringLiteral("Avg Tx Rate")},
                              report.nodeSummaries, nodeTableRow, "No Wi-Fi node data for this period.");
    page.blank();
    tableSection<Incident>(page, "Incidents",
                           {QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("Classification"),
                            QStringLiteral("Severity"), QStringLiteral("Confidence"), QStringLiteral("Evidence")},
                           report.incidents, incidentTableRow, "No incidents for this period.");
    page.blank();
    tableSection<ManualMarker>(page, "Markers", {QStringLiteral("Time"), QStringLiteral("Action"), QStringLiteral("Note")},
                               report.markers, markerTableRow, "No manual markers for this day.");
    page.blank();
    // Keeps only the last kShownEvents events in stored order: 45 events skip 15 and show 30,
    // while 20 events skip none.
    const size_t skipped = report.events.size() > kShownEvents ? report.events.size() - kShownEvents : 0;
    const std::vector<DiagnosticEvent> recent(report.events.begin() + static_cast<std::ptrdiff_t>(skipped),
                                              report.events.end());
    tableSection<DiagnosticEvent>(page, "Recent Monitoring Events",
                                  {QStringLiteral("Time"), QStringLiteral("Kind"), QStringLiteral("Details")}, recent,
                                  eventTableRow, "No events for this day.");
    page.add(0, QStringLiteral("</body>"));
    page.add(0, QStringLiteral("</html>"));
    return page.text();
}

} // namespace pv::reports
