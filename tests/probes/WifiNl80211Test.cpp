// nl80211 parsing, fed with messages built here the way the kernel builds them.

#include "core/probes/Nl80211.h"
#include "core/probes/WifiSnapshotProvider.h"

#include <netlink/attr.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <gtest/gtest.h>

#include <linux/nl80211.h>

#include <initializer_list>

using namespace pv;
using namespace pv::nl80211;

namespace {

// The id goes into the generic netlink header only; every parse below reads just the attributes
// that follow it.
constexpr int kFamily = 0x1c; // any generic netlink family id; the parser does not look at it
// Six bytes, the length the station and scan parsers take as a MAC; the malformed-attribute test
// feeds three and is refused.
const QByteArray kApMac = QByteArray::fromHex("c8d7190a0b0c");

// Builds one generic netlink message the way a kernel dump reply looks, with attributes chained by
// the fluent setters below; each put is checked with EXPECT so a full buffer fails the test
// instead of silently dropping an attribute.
class Msg {
public:
    // The header carries NLM_F_MULTI and the given command, as in a dump; the message is owned
    // here and freed in the destructor.
    explicit Msg(std::uint8_t command) : m_(nlmsg_alloc())
    {
        EXPECT_NE(genlmsg_put(m_, NL_AUTO_PORT, NL_AUTO_SEQ, kFamily, 0, NLM_F_MULTI, command, 0), nullptr);
    }
    ~Msg() { nlmsg_free(m_); }
    // Copying would free the same nl_msg twice, so the builder is move-less and copy-less and is
    // always passed by reference.
    Msg(const Msg&) = delete;
    Msg& operator=(const Msg&) = delete;
    nl_msg* get() const { return m_; }

    Msg& u32(int type, std::uint32_t v) { EXPECT_EQ(nla_put_u32(m_, type, v), 0); return *this; }
    Msg& u16(int type, std::uint16_t v) { EXPECT_EQ(nla_put_u16(m_, type, v), 0); return *this; }
    Msg& u8(int type, std::uint8_t v) { EXPECT_EQ(nla_put_u8(m_, type, v), 0); return *this; }
    // Narrows to int8 first so a negative dBm keeps its two's-complement byte, e.g. -52 is stored
    // as 204 and read back as -52.
    Msg& s8(int type, int v) { return u8(type, static_cast<std::uint8_t>(static_cast<std::int8_t>(v))); }
    Msg& flag(int type) { EXPECT_EQ(nla_put_flag(m_, type), 0); return *this; }
    Msg& str(int type, const char* v) { EXPECT_EQ(nla_put_string(m_, type, v), 0); return *this; }
    Msg& bytes(int type, const QByteArray& v) { EXPECT_EQ(nla_put(m_, type, v.size(), v.constData()), 0); return *this; }
    // Nests form a stack: open pushes the start so that close can fix up the innermost nest's
    // length once its contents are in; opens and closes must pair in order.
    Msg& open(int type) { nests_.push_back(nla_nest_start(m_, type)); return *this; }
    Msg& close() { nla_nest_end(m_, nests_.back()); nests_.pop_back(); return *this; }

private:
    nl_msg* m_;
    std::vector<nlattr*> nests_;
};

// Interface index 3 matches the station, survey and scan messages; leaving out SSID and frequency
// models an interface that has joined no network.
Msg& stationInterface(Msg& m, const char* name, std::optional<const char*> ssid, std::optional<std::uint32_t> freq)
{
    // Only the station type counts as a station when picking the interface to read (see the
    // routeInterface test).
    m.u32(NL80211_ATTR_IFINDEX, 3).str(NL80211_ATTR_IFNAME, name).u32(NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION)
        .u32(NL80211_ATTR_WIPHY, 0);
    // QByteArray(const char*) stops at the terminating NUL, so the SSID attribute holds just the
    // name bytes.
    if (ssid)
        m.bytes(NL80211_ATTR_SSID, QByteArray(*ssid));
    if (freq)
        m.u32(NL80211_ATTR_WIPHY_FREQ, *freq);
    return m;
}

// A station entry of the access point with signal and a transmit rate; rate attributes are added by fill.
template <typename Fill> StationInfo station(int signal, Fill fill)
{
    // Attributes go STA_INFO then TX_BITRATE inside it, so whatever fill adds lands in the bitrate
    // nest; the two closes end the bitrate nest first, then STA_INFO.
    Msg m(NL80211_CMD_NEW_STATION);
    m.u32(NL80211_ATTR_IFINDEX, 3).bytes(NL80211_ATTR_MAC, kApMac);
    m.open(NL80211_ATTR_STA_INFO).s8(NL80211_STA_INFO_SIGNAL, signal).open(NL80211_STA_INFO_TX_BITRATE);
    fill(m);
    m.close().close();
    auto s = parseStation(m.get());
    EXPECT_TRUE(s);
    // On a parse failure the EXPECT above already fails; the empty StationInfo only lets the
    // caller go on.
    return s.value_or(StationInfo{});
}

// Joins a parsed interface with the given station and noise into a snapshot over a fixed route and
// timestamp 100.0, which the tests then check field by field.
WifiSnapshot snapshotOf(const char* ssid, std::uint32_t freq, const StationInfo& ap, std::optional<int> noise)
{
    Msg i(NL80211_CMD_NEW_INTERFACE);
    stationInterface(i, "wlan0", ssid, freq);
    wifi::WifiReading r;
    // Dereferenced unchecked: the interface built just above carries an index, which the parser
    // needs.
    r.interface = *parseInterface(i.get());
    r.bssid = ap.mac;
    r.station = ap;
    r.noiseDbm = noise;
    r.interfaceUp = true;
    return wifi::makeSnapshot(r, RouteSnapshot{1.0, "wlan0", "192.168.1.20", "192.168.1.1"}, 100.0);
}

} // namespace

// Rates are in units of 100 kbit/s: 8667 becomes 866.7 Mbit/s, and SNR is signal minus noise, -52
// - (-92) = 40.
TEST(Nl80211Parse, FiveGigahertzChannel36WithVhtRate)
{
    const StationInfo ap = station(-52, [](Msg& m) {
        m.u32(NL80211_RATE_INFO_BITRATE32, 8667).u16(NL80211_RATE_INFO_BITRATE, 8667).u8(NL80211_RATE_INFO_VHT_MCS, 9)
            .u8(NL80211_RATE_INFO_VHT_NSS, 2).flag(NL80211_RATE_INFO_80_MHZ_WIDTH).flag(NL80211_RATE_INFO_SHORT_GI);
    });
    EXPECT_EQ(ap.mac, kApMac);
    EXPECT_EQ(ap.signalDbm, -52);
    ASSERT_TRUE(ap.txRate);
    EXPECT_EQ(ap.txRate->mode, RateMode::vht);

    // 5180 MHz is channel 36 in the 5 GHz band, and a VHT rate there reads as 802.11ac.
    const WifiSnapshot s = snapshotOf("Otthoni háló", 5180, ap, -92);
    EXPECT_EQ(s.interfaceName, QStringLiteral("wlan0"));
    EXPECT_EQ(s.localAddress, QStringLiteral("192.168.1.20"));
    EXPECT_EQ(s.gatewayAddress, QStringLiteral("192.168.1.1"));
    EXPECT_EQ(s.ssid, QStringLiteral("Otthoni háló"));
    EXPECT_EQ(s.bssid, QStringLiteral("c8:d7:19:0a:0b:0c"));
    EXPECT_EQ(s.channel, 36);
    EXPECT_EQ(s.band, QStringLiteral("5 GHz"));
    EXPECT_EQ(s.rssi, -52);
    EXPECT_EQ(s.noise, -92);
    EXPECT_EQ(s.snr(), 40);
    ASSERT_TRUE(s.txRateMbps);
    EXPECT_DOUBLE_EQ(*s.txRateMbps, 866.7);
    EXPECT_EQ(s.phyMode, QStringLiteral("802.11ac"));
    EXPECT_TRUE(s.interfaceUp);
    EXPECT_EQ(s.timestamp, 100.0);
    EXPECT_FALSE(s.id.isNull());
}

TEST(Nl80211Parse, TwoPointFourGigahertzLegacyRatesSplitIntoBAndG)
{
    // Old drivers report only the 16-bit rate: 110 × 100 kbit/s = 11 Mbit/s is still 802.11b.
    const StationInfo b = station(-61, [](Msg& m) { m.u16(NL80211_RATE_INFO_BITRATE, 110); });
    // The 16-bit field alone is used when the 32-bit one is absent: 110 gives 11 Mbit/s, at or
    // below which a 2.4 GHz legacy rate is 802.11b.
    WifiSnapshot s = snapshotOf("cafe", 2437, b, std::nullopt);
    EXPECT_EQ(s.channel, 6);
    EXPECT_EQ(s.band, QStringLiteral("2.4 GHz"));
    EXPECT_EQ(s.txRateMbps, 11.0);
    EXPECT_EQ(s.phyMode, QStringLiteral("802.11b"));

    // 540 gives 54 Mbit/s, above the 11 Mbit/s line, so the same legacy mode reads as 802.11g;
    // 2412 MHz is channel 1.
    const StationInfo g = station(-61, [](Msg& m) { m.u32(NL80211_RATE_INFO_BITRATE32, 540); });
    s = snapshotOf("cafe", 2412, g, std::nullopt);
    EXPECT_EQ(s.channel, 1);
    EXPECT_EQ(s.txRateMbps, 54.0);
    EXPECT_EQ(s.phyMode, QStringLiteral("802.11g"));

    // An HT MCS attribute turns the mode into HT, and on 2.4 GHz that is 802.11n.
    const StationInfo n = station(-61, [](Msg& m) { m.u32(NL80211_RATE_INFO_BITRATE32, 1444).u8(NL80211_RATE_INFO_MCS, 15); });
    EXPECT_EQ(snapshotOf("cafe", 2462, n, std::nullopt).phyMode, QStringLiteral("802.11n"));
}

// 5975 MHz lies on the 6 GHz grid that starts at 5950, (5975 - 5950) / 5 = channel 5; an HE rate
// gives 802.11ax and 24019 gives 2401.9 Mbit/s.
TEST(Nl80211Parse, SixGigahertzWithHeRate)
{
    const StationInfo ap = station(-48, [](Msg& m) {
        m.u32(NL80211_RATE_INFO_BITRATE32, 24019).u8(NL80211_RATE_INFO_HE_MCS, 11).u8(NL80211_RATE_INFO_HE_NSS, 2)
            .flag(NL80211_RATE_INFO_160_MHZ_WIDTH);
    });
    const WifiSnapshot s = snapshotOf("hatos", 5975, ap, std::nullopt);
    EXPECT_EQ(s.channel, 5);
    EXPECT_EQ(s.band, QStringLiteral("6 GHz"));
    EXPECT_EQ(s.phyMode, QStringLiteral("802.11ax"));
    EXPECT_DOUBLE_EQ(*s.txRateMbps, 2401.9);

    // EHT (802.11be) has no PHY mode of its own: absent, while the rate stays.
    const StationInfo eht = station(-48, [](Msg& m) {
        // The EHT MCS decides the mode even with an HE MCS beside it, so the result is EHT and not
        // 802.11ax.
        m.u32(NL80211_RATE_INFO_BITRATE32, 57647).u8(NL80211_RATE_INFO_EHT_MCS, 13).u8(NL80211_RATE_INFO_HE_MCS, 11);
    });
    const WifiSnapshot e = snapshotOf("hetes", 6115, eht, std::nullopt);
    EXPECT_FALSE(e.phyMode);
    EXPECT_DOUBLE_EQ(*e.txRateMbps, 5764.7);
}

// Zero is read as no reading for the signal, the bitrate and the survey noise, so none of them
// show up as a real 0.
TEST(Nl80211Parse, ZeroReadingsAreAbsent)
{
    const StationInfo ap = station(0, [](Msg& m) { m.u32(NL80211_RATE_INFO_BITRATE32, 0); });
    EXPECT_FALSE(ap.signalDbm);
    ASSERT_TRUE(ap.txRate);
    EXPECT_FALSE(ap.txRate->mbps);

    // The survey entry sits in its own SURVEY_INFO nest; the IN_USE flag marks the channel the
    // interface is on.
    Msg survey(NL80211_CMD_NEW_SURVEY_RESULTS);
    survey.u32(NL80211_ATTR_IFINDEX, 3).open(NL80211_ATTR_SURVEY_INFO).u32(NL80211_SURVEY_INFO_FREQUENCY, 2412)
        .s8(NL80211_SURVEY_INFO_NOISE, 0).flag(NL80211_SURVEY_INFO_IN_USE).close();
    auto sv = parseSurvey(survey.get());
    ASSERT_TRUE(sv);
    EXPECT_TRUE(sv->inUse);
    EXPECT_FALSE(sv->noiseDbm);

    // A legacy rate with no value cannot be placed on either side of the 11 Mbit/s line, so no PHY
    // mode is given.
    const WifiSnapshot s = snapshotOf("x", 2412, ap, wifi::noiseInUse({*sv}));
    EXPECT_FALSE(s.rssi);
    EXPECT_FALSE(s.noise);
    EXPECT_FALSE(s.txRateMbps);
    EXPECT_FALSE(s.phyMode) << "a legacy 2.4 GHz rate without a value cannot tell b from g";
}

// Two entries on different channels; only the one flagged in use gives the noise, so -95 wins over
// the neighbour's -90.
TEST(Nl80211Parse, NoiseComesOnlyFromTheSurveyEntryInUse)
{
    std::vector<SurveyInfo> entries;
    for (const auto& [freq, noise, inUse] : {std::tuple{5180u, -90, false}, std::tuple{5200u, -95, true}}) {
        Msg m(NL80211_CMD_NEW_SURVEY_RESULTS);
        m.u32(NL80211_ATTR_IFINDEX, 3).open(NL80211_ATTR_SURVEY_INFO).u32(NL80211_SURVEY_INFO_FREQUENCY, freq)
            .s8(NL80211_SURVEY_INFO_NOISE, noise);
        if (inUse)
            m.flag(NL80211_SURVEY_INFO_IN_USE);
        m.close();
        entries.push_back(*parseSurvey(m.get()));
    }
    EXPECT_EQ(wifi::noiseInUse(entries), -95);

    // The driver reports no noise for the channel in use (common): absent, not the neighbour's.
    Msg bare(NL80211_CMD_NEW_SURVEY_RESULTS);
    bare.u32(NL80211_ATTR_IFINDEX, 3).open(NL80211_ATTR_SURVEY_INFO).u32(NL80211_SURVEY_INFO_FREQUENCY, 5200)
        .flag(NL80211_SURVEY_INFO_IN_USE).close();
    // Replaces the in-use entry with one that lacks noise, leaving the other entry's -90 as the
    // only noise figure in the list.
    entries.back() = *parseSurvey(bare.get());
    EXPECT_FALSE(wifi::noiseInUse(entries));
    // An empty survey list gives no noise as well.
    EXPECT_FALSE(wifi::noiseInUse({}));
}

// Without SSID and frequency on the interface, and with no associated BSS or station, every
// network field stays absent while the interface itself still reads as up.
TEST(Nl80211Parse, NotAssociatedGivesNoNetworkNameOrAccessPoint)
{
    Msg i(NL80211_CMD_NEW_INTERFACE);
    stationInterface(i, "wlan0", std::nullopt, std::nullopt);
    auto iface = parseInterface(i.get());
    ASSERT_TRUE(iface);
    EXPECT_FALSE(iface->ssid);
    EXPECT_FALSE(iface->frequencyMHz);

    // A scan cache full of neighbours, none of them joined, and no station entry.
    Msg bss(NL80211_CMD_NEW_SCAN_RESULTS);
    // No BSS_STATUS attribute is set, so this scan entry reads as not associated.
    bss.u32(NL80211_ATTR_IFINDEX, 3).open(NL80211_ATTR_BSS).bytes(NL80211_BSS_BSSID, kApMac)
        .u32(NL80211_BSS_FREQUENCY, 2437).close();
    const auto neighbour = parseScanResult(bss.get());
    ASSERT_TRUE(neighbour);
    EXPECT_FALSE(neighbour->associated());

    wifi::WifiReading r;
    r.interface = *iface;
    r.bssid = wifi::associatedBssid({*neighbour}, {});
    r.station = wifi::accessPointStation({}, r.bssid);
    r.interfaceUp = true;
    // With no route the snapshot still names the interface and fills both addresses with the text
    // Unknown.
    const WifiSnapshot s = wifi::makeSnapshot(r, std::nullopt, 5.0);
    EXPECT_FALSE(s.ssid);
    EXPECT_FALSE(s.bssid);
    EXPECT_FALSE(s.channel);
    EXPECT_FALSE(s.band);
    EXPECT_FALSE(s.rssi);
    EXPECT_FALSE(s.phyMode);
    EXPECT_TRUE(s.interfaceUp);
    // No route given: one made of the interface's name with unknown addresses.
    EXPECT_EQ(s.interfaceName, QStringLiteral("wlan0"));
    EXPECT_EQ(s.localAddress, QStringLiteral("Unknown"));
    EXPECT_EQ(s.gatewayAddress, QStringLiteral("Unknown"));
}

// An associated scan entry picks the BSSID even when another station is listed first; its
// frequency supplies the channel since the interface here has none.
TEST(Nl80211Parse, AssociatedBssFromTheScanCacheWinsAndGivesTheChannel)
{
    Msg joined(NL80211_CMD_NEW_SCAN_RESULTS);
    const QByteArray other = QByteArray::fromHex("001122334455");
    joined.u32(NL80211_ATTR_IFINDEX, 3).open(NL80211_ATTR_BSS).bytes(NL80211_BSS_BSSID, kApMac)
        .u32(NL80211_BSS_FREQUENCY, 5745).u32(NL80211_BSS_STATUS, NL80211_BSS_STATUS_ASSOCIATED).close();
    const auto bss = parseScanResult(joined.get());
    ASSERT_TRUE(bss && bss->associated());

    // The stale station has no rate; the access point's legacy 24 Mbit/s in 5 GHz later reads as
    // 802.11a.
    const StationInfo stale{other, -80, std::nullopt};
    const StationInfo ap{kApMac, -55, RateInfo{RateMode::legacy, 24.0}};
    EXPECT_EQ(wifi::associatedBssid({*bss}, {stale, ap}), kApMac);
    EXPECT_EQ(wifi::accessPointStation({stale, ap}, kApMac), ap);
    // Without any scan result the single station entry is taken as the access point.
    EXPECT_EQ(wifi::associatedBssid({}, {stale}), other) << "a managed interface's only station is its access point";

    wifi::WifiReading r;
    r.interface.name = "wlan0";
    r.interface.ssid = QByteArray("iroda");
    r.bssid = kApMac;
    r.bssFrequencyMHz = bss->frequencyMHz;
    r.station = ap;
    const WifiSnapshot s = wifi::makeSnapshot(r, std::nullopt, 1.0);
    // 5745 MHz maps to channel 149 in the 5 GHz band.
    EXPECT_EQ(s.channel, 149);
    EXPECT_EQ(s.band, QStringLiteral("5 GHz"));
    EXPECT_EQ(s.phyMode, QStringLiteral("802.11a"));
}

// Wrong-length attributes are rejected rather than read past their end: a short MAC or a missing
// index refuses the whole message, an empty signal only drops that field.
TEST(Nl80211Parse, MalformedAttributesAreRefusedNotOverRead)
{
    Msg shortMac(NL80211_CMD_NEW_STATION);
    shortMac.u32(NL80211_ATTR_IFINDEX, 3).bytes(NL80211_ATTR_MAC, QByteArray::fromHex("c8d719"));
    EXPECT_FALSE(parseStation(shortMac.get()));

    Msg shortSignal(NL80211_CMD_NEW_STATION);
    shortSignal.u32(NL80211_ATTR_IFINDEX, 3).bytes(NL80211_ATTR_MAC, kApMac).open(NL80211_ATTR_STA_INFO)
        .bytes(NL80211_STA_INFO_SIGNAL, QByteArray()).close();
    auto s = parseStation(shortSignal.get());
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->signalDbm);

    Msg longSsid(NL80211_CMD_NEW_INTERFACE);
    // 40 bytes exceeds the 32-octet 802.11 SSID limit, so the interface is refused.
    longSsid.u32(NL80211_ATTR_IFINDEX, 3).bytes(NL80211_ATTR_SSID, QByteArray(40, 'a'));
    EXPECT_FALSE(parseInterface(longSsid.get()));

    Msg noIndex(NL80211_CMD_NEW_INTERFACE);
    noIndex.str(NL80211_ATTR_IFNAME, "wlan0");
    EXPECT_FALSE(parseInterface(noIndex.get()));
    // A null message is refused, not dereferenced.
    EXPECT_FALSE(parseInterface(nullptr));

    Msg noBss(NL80211_CMD_NEW_SCAN_RESULTS);
    noBss.u32(NL80211_ATTR_IFINDEX, 3);
    // A scan message without a BSS nest yields nothing.
    EXPECT_FALSE(parseScanResult(noBss.get()));
}

// The same index on all four is fine: interfaces are picked by type and name, not by index.
TEST(Nl80211Parse, TheInterfaceReadIsTheRoutesStationOrWithoutARouteTheFirst)
{
    std::vector<InterfaceInfo> list;
    for (const auto& [name, type] : {std::pair{"mon0", NL80211_IFTYPE_MONITOR}, std::pair{"ap0", NL80211_IFTYPE_AP},
                                     std::pair{"wlan0", NL80211_IFTYPE_STATION}, std::pair{"wlan1", NL80211_IFTYPE_STATION}}) {
        Msg m(NL80211_CMD_NEW_INTERFACE);
        m.u32(NL80211_ATTR_IFINDEX, 4).str(NL80211_ATTR_IFNAME, name).u32(NL80211_ATTR_IFTYPE, type);
        list.push_back(*parseInterface(m.get()));
    }
    // Monitor and AP interfaces are skipped, so the first station in list order, wlan0, is the
    // default.
    EXPECT_EQ(wifi::defaultInterface(list)->name, QStringLiteral("wlan0"));
    // The interface read is the one the route uses: a radio beside the cable is never read.
    const auto routeOver = [](const char* name) {
        RouteSnapshot r;
        r.interfaceName = QString::fromLatin1(name);
        return std::optional<RouteSnapshot>(r);
    };
    EXPECT_EQ(wifi::routeInterface(list, routeOver("wlan1"))->name, QStringLiteral("wlan1"));
    // A route over an interface missing from the list, such as a cable, yields no interface rather
    // than falling back to a station.
    EXPECT_FALSE(wifi::routeInterface(list, routeOver("eth0")));
    EXPECT_FALSE(wifi::routeInterface(list, routeOver("ap0"))) << "an access point is no station";
    EXPECT_EQ(wifi::routeInterface(list, std::nullopt)->name, QStringLiteral("wlan0"));
    // Drops both stations, leaving only mon0 and ap0, so no default exists.
    list.erase(list.begin() + 2, list.end());
    EXPECT_FALSE(wifi::defaultInterface(list));
}

// Covers the band edges and off-grid values: 2477 falls between channels 13 and 14, 2413 is off
// the 5 MHz grid, 4920 maps into the 5 GHz band as 184, and 5935 is the lone 6 GHz channel 2.
TEST(Nl80211Tables, FrequencyToChannelAndBand)
{
    struct Case {
        std::uint32_t mhz;
        std::optional<int> channel;
        std::optional<QString> band;
    };
    const Case cases[] = {
        {2412, 1, "2.4 GHz"},  {2437, 6, "2.4 GHz"},   {2472, 13, "2.4 GHz"}, {2484, 14, "2.4 GHz"},
        {5180, 36, "5 GHz"},   {5500, 100, "5 GHz"},   {5825, 165, "5 GHz"},  {5885, 177, "5 GHz"},
        {4920, 184, "5 GHz"},  {5935, 2, "6 GHz"},     {5955, 1, "6 GHz"},    {6115, 33, "6 GHz"},
        {7115, 233, "6 GHz"},  {58320, 1, std::nullopt}, {62640, 3, std::nullopt}, // 60 GHz: channel only
        {2413, std::nullopt, std::nullopt}, {2477, std::nullopt, std::nullopt}, {915, std::nullopt, std::nullopt},
        {0, std::nullopt, std::nullopt},    {7120, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto info = channelForFrequency(c.mhz);
        EXPECT_EQ(info.channel, c.channel) << c.mhz;
        EXPECT_EQ(info.band, c.band) << c.mhz;
    }
}

TEST(Nl80211Tables, PhyModeFromRateFlagsAndBand)
{
    const std::optional<QString> b24 = QStringLiteral("2.4 GHz"), b5 = QStringLiteral("5 GHz"),
                                 b6 = QStringLiteral("6 GHz");
    // HE, VHT and HT map straight to ax, ac and n; legacy splits by band and, on 2.4 GHz, by the
    // 11 Mbit/s line.
    EXPECT_EQ(phyModeFor({RateMode::he, 600.0}, b24), QStringLiteral("802.11ax"));
    EXPECT_EQ(phyModeFor({RateMode::vht, std::nullopt}, b5), QStringLiteral("802.11ac"));
    EXPECT_EQ(phyModeFor({RateMode::ht, 72.2}, b24), QStringLiteral("802.11n"));
    EXPECT_EQ(phyModeFor({RateMode::legacy, 6.0}, b5), QStringLiteral("802.11a"));
    EXPECT_EQ(phyModeFor({RateMode::legacy, 1.0}, b24), QStringLiteral("802.11b"));
    EXPECT_EQ(phyModeFor({RateMode::legacy, 11.0}, b24), QStringLiteral("802.11b"));
    EXPECT_EQ(phyModeFor({RateMode::legacy, 12.0}, b24), QStringLiteral("802.11g"));
    // Legacy on 6 GHz, legacy with no band, and EHT all give no PHY mode.
    EXPECT_FALSE(phyModeFor({RateMode::legacy, 6.0}, b6));
    EXPECT_FALSE(phyModeFor({RateMode::legacy, 6.0}, std::nullopt));
    EXPECT_FALSE(phyModeFor({RateMode::eht, 2882.4}, b6));
}

TEST(Nl80211Tables, MacTextIsLowerCaseWithLeadingZeros)
{
    // Each byte is written as two lower-case hex digits with its leading zero, joined by colons.
    EXPECT_EQ(formatMac(QByteArray::fromHex("0A0b00FFe1f2")), QStringLiteral("0a:0b:00:ff:e1:f2"));
    // Input that is not six bytes long gives an empty string instead of a partial address.
    EXPECT_EQ(formatMac(QByteArray::fromHex("0a0b")), QString());
}
