/*
 * Reads the Wi-Fi state of the interface a route runs over from nl80211 and turns it into a
 * WifiSnapshot. readSnapshot opens a session, picks the station-mode interface with
 * routeInterface, then reads the scan cache, station list and survey for its ifindex. The wifi
 * helpers reduce those lists, radioPoweredOn checks sysfs, and makeSnapshot merges the reading
 * with the route. currentSnapshot runs the same read on the actor's thread, and noteOutcome, under
 * logMutex_, remembers the last missing reason so that an absence is logged once.
 */
#include "core/probes/WifiSnapshotProvider.h"

#include "core/records/Logging.h"
#include "core/records/RecordId.h"

#include <QDir>
#include <QFile>

#include <linux/nl80211.h>
#include <net/if.h>

namespace pv {

namespace wifi {

namespace {
// Reads at most 64 bytes, trimmed. An unopenable file gives an empty array: empty flags then fail
// to parse (radio off), and an empty rfkill file is not "1" (not blocked).
QByteArray readSmallFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(64).trimmed();
}
} // namespace

std::optional<nl80211::InterfaceInfo> defaultInterface(const std::vector<nl80211::InterfaceInfo>& interfaces)
{
    for (const auto& i : interfaces)
        if (i.type == NL80211_IFTYPE_STATION)
            return i;
    return std::nullopt;
}

std::optional<nl80211::InterfaceInfo> routeInterface(const std::vector<nl80211::InterfaceInfo>& interfaces,
                                                     const std::optional<RouteSnapshot>& route)
{
    if (!route)
        return defaultInterface(interfaces);
    // With a route, only the station interface of that exact name counts. A route over a cable
    // next to an idle radio yields none, not the radio.
    for (const auto& i : interfaces)
        if (i.type == NL80211_IFTYPE_STATION && i.name == route->interfaceName)
            return i;
    return std::nullopt;
}

std::optional<QByteArray> associatedBssid(const std::vector<nl80211::BssInfo>& scan,
                                          const std::vector<nl80211::StationInfo>& stations)
{
    for (const auto& b : scan)
        if (b.associated())
            return b.bssid;
    // With no associated BSS in the scan cache, the first station entry stands in as the access
    // point.
    if (!stations.empty())
        return stations.front().mac;
    return std::nullopt;
}

std::optional<nl80211::StationInfo> accessPointStation(const std::vector<nl80211::StationInfo>& stations,
                                                       const std::optional<QByteArray>& bssid)
{
    if (stations.empty())
        return std::nullopt;
    if (bssid) {
        for (const auto& s : stations)
            if (s.mac == *bssid)
                return s;
    }
    // No address match, or no BSSID at all, falls back to the first station entry.
    return stations.front();
}

std::optional<int> noiseInUse(const std::vector<nl80211::SurveyInfo>& survey)
{
    for (const auto& s : survey)
        if (s.inUse)
            return s.noiseDbm;
    return std::nullopt;
}

bool radioPoweredOn(const QString& interfaceName, const QString& sysfsNetRoot)
{
    // Empty names and names with '/' are refused so that the path stays a single directory below
    // sysfsNetRoot.
    if (interfaceName.isEmpty() || interfaceName.contains(QLatin1Char('/')))
        return false;
    const QString base = sysfsNetRoot + QLatin1Char('/') + interfaceName;
    bool ok = false;
    // The flags are parsed as hexadecimal. For example, 1003 has bit 1 (IFF_UP) set and passes;
    // 1002 does not.
    const unsigned flags = QString::fromLatin1(readSmallFile(base + QStringLiteral("/flags"))).toUInt(&ok, 16);
    if (!ok || !(flags & IFF_UP))
        return false;
    const QDir phy(base + QStringLiteral("/phy80211"));
    // Each rfkill* directory of the phy is checked, and either switch reading "1" means the radio
    // is blocked.
    for (const QString& entry : phy.entryList({QStringLiteral("rfkill*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const char* kind : {"/soft", "/hard"}) {
            if (readSmallFile(phy.filePath(entry) + QLatin1String(kind)) == "1")
                return false;
        }
    }
    return true;
}

WifiSnapshot makeSnapshot(const WifiReading& reading, const std::optional<RouteSnapshot>& route, Timestamp now)
{
    const QString& name = reading.interface.name;
    // Without a route, the substitute carries the interface's own name, or "en0" when the reading
    // has none.
    const RouteSnapshot r = route.value_or(RouteSnapshot{now, name.isEmpty() ? QStringLiteral("en0") : name,
                                                         QStringLiteral("Unknown"), QStringLiteral("Unknown")});
    WifiSnapshot s;
    s.id = newRecordId();
    s.timestamp = now;
    s.interfaceName = name.isEmpty() ? r.interfaceName : name;
    s.localAddress = r.localAddress;
    s.gatewayAddress = r.gatewayAddress;
    if (reading.interface.ssid)
        s.ssid = QString::fromUtf8(*reading.interface.ssid);
    if (reading.bssid) {
        const QString text = nl80211::formatMac(*reading.bssid);
        if (!text.isEmpty())
            s.bssid = text;
    }
    // The interface's own frequency wins; the associated BSS's frequency is used only when the
    // interface reports none.
    const auto frequency = reading.interface.frequencyMHz ? reading.interface.frequencyMHz : reading.bssFrequencyMHz;
    if (frequency) {
        const auto info = nl80211::channelForFrequency(*frequency);
        s.channel = info.channel;
        s.band = info.band;
    }
    if (reading.station) {
        s.rssi = reading.station->signalDbm;
        if (const auto& rate = reading.station->txRate) {
            s.txRateMbps = rate->mbps;
            // phyModeFor takes the band derived from the frequency just above, so it stays unset
            // when no frequency was known.
            s.phyMode = nl80211::phyModeFor(*rate, s.band);
        }
    }
    s.noise = reading.noiseDbm;
    s.interfaceUp = reading.interfaceUp;
    return s;
}

} // namespace wifi

// ---------------------------------------------------------------------------------------------
WiFiSnapshotProvider::~WiFiSnapshotProvider() { shutdownThread(); }

rt::awaitable<std::optional<WifiSnapshot>> WiFiSnapshotProvider::currentSnapshot(std::optional<RouteSnapshot> route)
{
    // The route is moved into the lambda so that it outlives this call until the actor's thread
    // runs the read.
    return call([this, route = std::move(route)] { return readSnapshot(route); });
}

void WiFiSnapshotProvider::noteOutcome(const QString& missingReason)
{
    // The Wi-Fi loop asks every few seconds: a machine without Wi-Fi is said once, and again only
    // after an interface has come and gone.
    std::lock_guard lock(logMutex_);
    // Logs only on the change from found (empty) to missing. For example, "A", "A" logs once; "A",
    // "", "A" logs twice.
    if (!missingReason.isEmpty() && lastMissingReason_.isEmpty())
        qCInfo(pv::log::wifi(), "No Wi-Fi interface: %s", qUtf8Printable(missingReason));
    lastMissingReason_ = missingReason;
}

std::optional<WifiSnapshot> WiFiSnapshotProvider::readSnapshot(const std::optional<RouteSnapshot>& route)
{
    QString failure;
    auto session = nl80211::Session::open(&failure);
    if (!session) {
        noteOutcome(failure);
        return std::nullopt;
    }
    const auto interfaces = session->interfaces();
    const auto iface = interfaces ? wifi::routeInterface(*interfaces, route) : std::nullopt;
    if (!iface) {
        // The reasons are checked in this order: an unreadable list, then the route's named
        // interface, then no station interface at all.
        noteOutcome(!interfaces ? QStringLiteral("the interface list could not be read")
                    : route     ? QStringLiteral("the route's interface %1 is not in station mode").arg(route->interfaceName)
                                : QStringLiteral("no interface in station mode"));
        return std::nullopt;
    }
    // A success clears the remembered reason, so the next absence is logged again.
    noteOutcome({});

    wifi::WifiReading reading;
    reading.interface = *iface;
    // A failed scan, station or survey read becomes an empty list, and the snapshot is still made
    // with those fields absent.
    const auto scan = session->scanResults(iface->ifindex).value_or(std::vector<nl80211::BssInfo>{});
    const auto stations = session->stations(iface->ifindex).value_or(std::vector<nl80211::StationInfo>{});
    reading.bssid = wifi::associatedBssid(scan, stations);
    // The loop does not stop at the first match, so if several BSS entries are marked associated,
    // the last one's frequency is kept.
    for (const auto& b : scan)
        if (b.associated())
            reading.bssFrequencyMHz = b.frequencyMHz;
    reading.station = wifi::accessPointStation(stations, reading.bssid);
    reading.noiseDbm = wifi::noiseInUse(session->survey(iface->ifindex).value_or(std::vector<nl80211::SurveyInfo>{}));
    reading.interfaceUp = wifi::radioPoweredOn(iface->name);
    return wifi::makeSnapshot(reading, route, nowTimestamp());
}

} // namespace pv
