/*
 * Checks the record types: how probe target ids are formed, that enum raw values parse back
 * exactly, the display titles, Wi-Fi SNR and node fingerprints, hashing, incident durations, and
 * JSON encoding and decoding with its errors. makeSample builds one fully populated NetworkSample
 * that the JSON tests encode, change field by field and decode again. Decoding faults must surface
 * as json::DecodeError and encoding faults as json::EncodeError, so a broken file or a bad value
 * turns into an exception the caller can catch.
 */
#include "core/records/Records.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <limits>

#include <unordered_set>

using namespace pv;

namespace {
// Each call makes fresh random ids. The timestamp's fraction .125 is exact in binary, so a decoded
// sample can be compared with == after a JSON round trip.
NetworkSample makeSample()
{
    NetworkSample s;
    s.id = QUuid::createUuid();
    s.batchID = QUuid::createUuid();
    s.timestamp = 1700000000.125;
    s.target = ProbeTarget(ProbeKind::publicIP, QStringLiteral("Cloudflare"), QStringLiteral("1.1.1.1"));
    s.route = {1700000000.125, QStringLiteral("wlan0"), QStringLiteral("192.168.1.23"), QStringLiteral("192.168.1.1")};
    s.latencyMilliseconds = 14.5;
    s.success = true;
    s.timeoutCount = 0;
    s.packetLoss = 0.0;
    return s;
}
} // namespace

TEST(RecordsTarget, IdIsKindDashHost)
{
    // The id is the kind's raw value, a dash and the host. The display name plays no part, an
    // empty host leaves a trailing dash, and a URL host is kept with its colons and slashes.
    EXPECT_EQ(ProbeTarget(ProbeKind::gateway, QStringLiteral("Router"), QStringLiteral("192.168.1.1")).id,
              QStringLiteral("gateway-192.168.1.1"));
    EXPECT_EQ(ProbeTarget(ProbeKind::gateway, QStringLiteral("Router"), QString()).id, QStringLiteral("gateway-"));
    EXPECT_EQ(ProbeTarget(ProbeKind::http, {}, QStringLiteral("http://x/y")).id, QStringLiteral("http-http://x/y"));
}

TEST(RecordsTarget, DecodingKeepsTheStoredId)
{
    ProbeTarget t(ProbeKind::dns, QStringLiteral("DNS resolve"), QStringLiteral("a.b"));
    QJsonObject o = t.toJson();
    o.insert(QStringLiteral("id"), QStringLiteral("something-else"));
    // fromJson keeps the stored id instead of rebuilding it from kind and host, so a changed id
    // survives decoding.
    EXPECT_EQ(ProbeTarget::fromJson(o).id, QStringLiteral("something-else"));
}

TEST(RecordsEnums, RawValuesAreExactAndCaseSensitive)
{
    // Classifications use snake_case raw values while event kinds use camelCase. Parsing matches
    // exactly, so any other spelling or case yields nullopt.
    EXPECT_EQ(rawValue(IncidentClassification::wifiLinkDegraded), QStringLiteral("wifi_link_degraded"));
    EXPECT_FALSE(parseIncidentClassification(QStringLiteral("wifiLinkDegraded")).has_value());
    EXPECT_EQ(parseIncidentClassification(QStringLiteral("dns_only_issue")), IncidentClassification::dnsOnlyIssue);
    EXPECT_EQ(parseDiagnosticEventKind(QStringLiteral("localAddressChanged")), DiagnosticEventKind::localAddressChanged);
    EXPECT_FALSE(parseDiagnosticEventKind(QStringLiteral("LocalAddressChanged")).has_value());
    EXPECT_FALSE(parseDiagnosticEventKind(QStringLiteral("localaddresschanged")).has_value());
    EXPECT_FALSE(parseProbeKind(QStringLiteral("publicip")).has_value());
    // The list has 16 kinds in a fixed order, from monitoringStarted to exportCompleted.
    EXPECT_EQ(allDiagnosticEventKinds().size(), 16u);
    EXPECT_EQ(allDiagnosticEventKinds().front(), DiagnosticEventKind::monitoringStarted);
    EXPECT_EQ(allDiagnosticEventKinds().back(), DiagnosticEventKind::exportCompleted);
    // Every case survives its own raw value.
    for (auto k : allDiagnosticEventKinds())
        EXPECT_EQ(parseDiagnosticEventKind(rawValue(k)), k);
    for (auto c : allIncidentClassifications())
        EXPECT_EQ(parseIncidentClassification(rawValue(c)), c);
}

TEST(RecordsTexts, TitlesAndSymbols)
{
    // Expected titles are mostly Hungarian, but ExportScope::currentDay is titled in English.
    EXPECT_EQ(title(IncidentClassification::offline), QStringLiteral("Teljes kiesés"));
    EXPECT_EQ(title(LiveStatus::degraded), QStringLiteral("Romlott"));
    EXPECT_EQ(symbolName(LiveStatus::offline), QStringLiteral("wifi.slash"));
    EXPECT_EQ(title(ExportScope::currentDay), QStringLiteral("Today"));
    EXPECT_EQ(actionTitle(ExportScope::last24Hours), QStringLiteral("Utolsó 24 óra exportálása"));
    EXPECT_EQ(noteTemplate(WorkflowPreset::eveningPeak), QStringLiteral("Elindult az esti csúcsidő megfigyelése."));
}

TEST(RecordsWifi, SnrAndFingerprint)
{
    WifiSnapshot w;
    w.rssi = -60;
    w.noise = -92;
    // SNR is rssi minus noise: -60 - (-92) = 32. If either reading is missing there is no SNR.
    EXPECT_EQ(w.snr(), 32);
    w.noise.reset();
    EXPECT_FALSE(w.snr().has_value());
    w.noise = -92;
    w.rssi.reset();
    EXPECT_FALSE(w.snr().has_value());

    w.ssid = QStringLiteral("Otthon");
    w.channel = 36;
    // The fingerprint copies ssid and channel; bssid and band were never set, so they stay
    // nullopt.
    EXPECT_EQ(w.nodeFingerprint(), (NodeFingerprint{QStringLiteral("Otthon"), std::nullopt, 36, std::nullopt}));
}

TEST(RecordsWifi, EmptyFingerprintSummaryAndNodeId)
{
    const NodeFingerprint empty;
    // Absent fields are written as placeholders in the summary.
    EXPECT_EQ(empty.summary(), QStringLiteral("Hidden network / Unknown BSSID / ch ?"));
    const NodeSummary node(empty, 3, 10, 20, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // The node id joins the four fingerprint fields with "|", writing "hidden", "unknown" and "?"
    // for absent ones. The counts and averages passed to the constructor do not change it.
    EXPECT_EQ(node.id, QStringLiteral("hidden|unknown|?|?"));
    const NodeFingerprint full{QStringLiteral("Net"), QStringLiteral("aa:bb"), 6, QStringLiteral("2.4 GHz")};
    EXPECT_EQ(full.summary(), QStringLiteral("Net / aa:bb / ch 6"));
    EXPECT_EQ(NodeSummary(full, 1, 0, 0, {}, {}, {}, {}).id, QStringLiteral("Net|aa:bb|6|2.4 GHz"));
}

TEST(RecordsHash, FieldsAndPresenceCount)
{
    const NodeFingerprint a{QStringLiteral("x"), std::nullopt, std::nullopt, std::nullopt};
    const NodeFingerprint b{std::nullopt, QStringLiteral("x"), std::nullopt, std::nullopt};
    // The hash takes into account which field holds a value, so the same string as ssid or as
    // bssid hashes differently. The set keeps the duplicate of a only once.
    EXPECT_NE(std::hash<NodeFingerprint>{}(a), std::hash<NodeFingerprint>{}(b));
    std::unordered_set<NodeFingerprint> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
    std::unordered_set<ProbeTarget> targets{ProbeTarget(ProbeKind::gateway, QStringLiteral("Router"), QStringLiteral("1")),
                                            ProbeTarget(ProbeKind::gateway, QStringLiteral("Router"), QStringLiteral("1"))};
    // Two targets built from the same kind, name and host are equal and collapse into one set
    // entry.
    EXPECT_EQ(targets.size(), 1u);
}

TEST(RecordsIncident, DurationIsSignedAndUsesNowWhileOpen)
{
    Incident i;
    i.startTimestamp = 100;
    EXPECT_TRUE(i.isOpen());
    // While the incident is open, duration measures from start to the given now: 160 - 100 = 60.
    EXPECT_DOUBLE_EQ(i.duration(160), 60);
    EXPECT_DOUBLE_EQ(i.duration(200), 100);
    i.endTimestamp = 90;
    EXPECT_FALSE(i.isOpen());
    // Once an end is set, now is ignored and the result is not clamped: 90 - 100 = -10.
    EXPECT_DOUBLE_EQ(i.duration(1000), -10);
}

TEST(RecordsJson, SampleRoundTripAndOmittedOptionals)
{
    NetworkSample s = makeSample();
    EXPECT_EQ(NetworkSample::fromJson(s.toJson()), s);

    s.latencyMilliseconds.reset();
    s.packetLoss.reset();
    s.errorDescription.reset();
    const QJsonObject o = s.toJson();
    // Absent optionals are left out of the object entirely rather than written as null, and
    // decoding the shorter object still gives an equal sample.
    EXPECT_FALSE(o.contains(QStringLiteral("latencyMilliseconds")));
    EXPECT_FALSE(o.contains(QStringLiteral("packetLoss")));
    EXPECT_FALSE(o.contains(QStringLiteral("errorDescription")));
    EXPECT_EQ(NetworkSample::fromJson(o), s);
    // UUIDs are written without braces and in upper case.
    EXPECT_EQ(o.value(QStringLiteral("id")).toString(), s.id.toString(QUuid::WithoutBraces).toUpper());

    QJsonObject missing = o;
    missing.remove(QStringLiteral("success"));
    // A required field that is missing throws DecodeError instead of falling back to a default.
    EXPECT_THROW(NetworkSample::fromJson(missing), json::DecodeError);
}

TEST(RecordsJson, EveryEncodableRecordRoundTrips)
{
    WifiSnapshot w;
    w.id = QUuid::createUuid();
    w.timestamp = 1.5;
    w.interfaceName = QStringLiteral("wlan0");
    w.localAddress = QStringLiteral("10.0.0.2");
    w.gatewayAddress = QStringLiteral("10.0.0.1");
    // Accented letters in the SSID check that text survives encoding unchanged.
    w.ssid = QStringLiteral("Árvíztűrő");
    w.rssi = -61;
    w.noise = -95;
    w.txRateMbps = 866.7;
    w.phyMode = QStringLiteral("802.11ac");
    w.interfaceUp = true;
    EXPECT_EQ(WifiSnapshot::fromJson(w.toJson()), w);

    Incident i{QUuid::createUuid(), 10, 20.5, IncidentClassification::gatewayCongestion, IncidentSeverity::critical, 0.7,
               QStringLiteral("evidence"), false,
               IncidentFinding{FindingPlace::router, FindingLink::wired, FindingAnswer::none, AddressFamily::ipv6}};
    EXPECT_EQ(Incident::fromJson(i.toJson()), i);
    i.endTimestamp.reset();
    // An open incident, with no end, round-trips as well.
    EXPECT_EQ(Incident::fromJson(i.toJson()), i);
    EXPECT_EQ(i.toJson().value(QStringLiteral("classification")).toString(), QStringLiteral("gateway_congestion"));

    DiagnosticEvent e{QUuid::createUuid(), 3, DiagnosticEventKind::wake, QStringLiteral("The Mac woke up.")};
    EXPECT_EQ(DiagnosticEvent::fromJson(e.toJson()), e);
    ManualMarker m{QUuid::createUuid(), 4, QStringLiteral("eveningPeak"), QStringLiteral("note")};
    EXPECT_EQ(ManualMarker::fromJson(m.toJson()), m);
    RouteSnapshot r{5, QStringLiteral("eth0"), QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(RouteSnapshot::fromJson(r.toJson()), r);
    // Without IPv6 data a route writes only its four original keys, so older readers see the same
    // object.
    EXPECT_EQ(r.toJson().keys().size(), 4); // a route without IPv6 writes what it always wrote
    r.ipv6LocalAddress = QStringLiteral("fd77::2");
    r.ipv6GatewayAddress = QStringLiteral("fe80::1");
    r.hasIPv4 = false;
    EXPECT_EQ(RouteSnapshot::fromJson(r.toJson()), r);
    // forFamily(ipv6) yields a plain four-field route whose local and gateway addresses are the
    // IPv6 ones.
    EXPECT_EQ(r.forFamily(AddressFamily::ipv6), (RouteSnapshot{5, QStringLiteral("eth0"), QStringLiteral("fd77::2"),
                                                               QStringLiteral("fe80::1")}));
    NodeFingerprint f{std::nullopt, QStringLiteral("aa"), 11, std::nullopt};
    EXPECT_EQ(NodeFingerprint::fromJson(f.toJson()), f);
}

TEST(RecordsJson, MalformedInputIsAClearErrorNeverACrash)
{
    const NetworkSample s = makeSample();
    const QJsonObject good = s.toJson();

    auto withValue = [&](const char* key, QJsonValue v) {
        QJsonObject o = good;
        o.insert(QLatin1String(key), v);
        return o;
    };
    EXPECT_THROW(NetworkSample::fromJson(withValue("success", QStringLiteral("yes"))), json::DecodeError);
    // A whole-number field rejects 1.5, while 2.0 below is accepted because it has no fraction.
    EXPECT_THROW(NetworkSample::fromJson(withValue("timeoutCount", 1.5)), json::DecodeError);
    EXPECT_THROW(NetworkSample::fromJson(withValue("id", QStringLiteral("not-a-uuid"))), json::DecodeError);
    EXPECT_THROW(NetworkSample::fromJson(withValue("timestamp", QJsonValue())), json::DecodeError);
    // A value of the wrong JSON type, here an array where an object belongs, is a decode error as
    // well.
    EXPECT_THROW(NetworkSample::fromJson(withValue("target", QJsonArray())), json::DecodeError);
    // An integral double is accepted for a whole number.
    EXPECT_EQ(NetworkSample::fromJson(withValue("timeoutCount", 2.0)).timeoutCount, 2);

    QJsonObject badKind = good;
    QJsonObject target = badKind.value(QStringLiteral("target")).toObject();
    // Kinds match case-sensitively, so "Gateway" is unknown. The error message must name the
    // "kind" field.
    target.insert(QStringLiteral("kind"), QStringLiteral("Gateway"));
    badKind.insert(QStringLiteral("target"), target);
    try {
        NetworkSample::fromJson(badKind);
        FAIL() << "an unknown kind must not decode";
    } catch (const json::DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("kind"), std::string::npos) << e.what();
    }

    // parseObject rejects truncated JSON, a top-level array and bytes that do not form a JSON
    // text, all with the same exception type.
    EXPECT_THROW(json::parseObject("{\"a\":"), json::DecodeError);
    EXPECT_THROW(json::parseObject("[1,2]"), json::DecodeError);
    EXPECT_THROW(json::parseObject(QByteArray("\xff\xfe\x00", 3)), json::DecodeError);
}

TEST(RecordsJson, NonFiniteNumbersAreNeverEncoded)
{
    NetworkSample s = makeSample();
    // JSON has no NaN or infinity, so toJson throws EncodeError rather than writing a number no
    // reader could parse.
    s.latencyMilliseconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(s.toJson(), json::EncodeError);
    s.latencyMilliseconds = std::numeric_limits<double>::infinity();
    EXPECT_THROW(s.toJson(), json::EncodeError);
}
