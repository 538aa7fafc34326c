/*
 * Reads the Linux routing table over netlink and the interface addresses with getifaddrs, picks
 * the lowest-priority default route of each family, and assembles a TopologySnapshot from which
 * routeSnapshotOf derives the RouteSnapshot that probes use. The pure helpers in topology
 * (routeEntryFrom, bestDefaultRoute, familyState, localAddress, assembleTopology) take
 * already-read data, so they can be checked without a kernel. NetworkTopologyService keeps the
 * last complete snapshot and hands out copies with a fresh timestamp while a netlink subscription
 * reports no change and rereadAfter has not passed. snapshot() tries that kept copy under
 * keptMutex_ first and only otherwise goes to the actor's thread, which drains the change socket
 * before rereading.
 */
#include "core/probes/NetworkTopology.h"

#include "core/records/Logging.h"

#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/netlink.h>
#include <netlink/route/nexthop.h>
#include <netlink/route/route.h>
#include <netlink/route/rtnl.h>
#include <netlink/socket.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace pv {

TopologySnapshot::TopologySnapshot(Timestamp timestamp, std::optional<QString> primaryInterface,
                                   std::optional<QString> ipv4Gateway, std::optional<QString> ipv6Gateway,
                                   std::optional<QString> localIPv4, std::optional<QString> localIPv6)
    : timestamp(timestamp), primaryInterface(std::move(primaryInterface)), ipv4Gateway(std::move(ipv4Gateway)),
      ipv6Gateway(std::move(ipv6Gateway)), localIPv4(std::move(localIPv4)), localIPv6(std::move(localIPv6))
{
}

namespace topology {

namespace {

// inet_ntop rather than nl_addr2str: the latter appends "/len" to anything that is not a full host.
std::optional<QString> addressText(nl_addr* addr)
{
    if (addr == nullptr)
        return std::nullopt;
    const int family = nl_addr_get_family(addr);
    const unsigned len = nl_addr_get_len(addr);
    // Only a full-length address is turned into text: 4 bytes for IPv4, 16 for IPv6. Any other
    // family or length gives none, so a destination prefix never passes for a host.
    if ((family == AF_INET && len != 4) || (family == AF_INET6 && len != 16) || (family != AF_INET && family != AF_INET6))
        return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(family, nl_addr_get_binary_addr(addr), text, sizeof text) == nullptr)
        return std::nullopt;
    return QString::fromLatin1(text);
}

std::optional<QString> interfaceNameOf(int index)
{
    // Indexes of 0 or below give none; routeEntryFrom leaves the index at 0 when no next hop named
    // an interface.
    if (index <= 0)
        return std::nullopt;
    char name[IF_NAMESIZE] = {};
    if (if_indextoname(static_cast<unsigned>(index), name) == nullptr)
        return std::nullopt;
    return QString::fromUtf8(name);
}

std::optional<QString> numericHost(const sockaddr* sa)
{
    if (sa == nullptr)
        return std::nullopt;
    // The length follows the family; callers pass only AF_INET or AF_INET6 addresses, since the
    // reader filters on the family.
    const socklen_t len = sa->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    char host[1025] = {};
    if (getnameinfo(sa, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return std::nullopt;
    return QString::fromLatin1(host);
}

// Let unique_ptr free the socket and each route cache on every return path of readRoutes.
struct SocketDeleter {
    void operator()(nl_sock* s) const { nl_socket_free(s); }
};
struct CacheDeleter {
    void operator()(nl_cache* c) const { nl_cache_free(c); }
};

} // namespace

std::optional<RouteEntry> routeEntryFrom(rtnl_route* route)
{
    if (route == nullptr)
        return std::nullopt;
    RouteEntry e;
    e.family = rtnl_route_get_family(route);
    if (e.family != AF_INET && e.family != AF_INET6)
        return std::nullopt;
    nl_addr* dst = rtnl_route_get_dst(route);
    // A route without a destination object is dropped, so every entry has a prefix length for
    // bestDefaultRoute.
    if (dst == nullptr)
        return std::nullopt;
    e.table = rtnl_route_get_table(route);
    e.type = rtnl_route_get_type(route);
    e.dstPrefixLength = static_cast<int>(nl_addr_get_prefixlen(dst));
    e.priority = rtnl_route_get_priority(route);
    // The first next hop that names a gateway gives it; the first one at all gives the interface.
    const int hops = rtnl_route_get_nnexthops(route);
    for (int i = 0; i < hops; ++i) {
        rtnl_nexthop* nh = rtnl_route_nexthop_n(route, i);
        if (nh == nullptr)
            continue;
        if (e.interfaceIndex == 0)
            e.interfaceIndex = rtnl_route_nh_get_ifindex(nh);
        if (!e.gateway) {
            if (auto gw = addressText(rtnl_route_nh_get_gateway(nh))) {
                e.gateway = gw;
                // The interface follows the hop that gave the gateway, replacing the first hop's
                // interface.
                e.interfaceIndex = rtnl_route_nh_get_ifindex(nh);
            }
        }
    }
    return e;
}

// Only main-table unicast routes with prefix length 0 count. The lowest priority wins, so metrics
// 600 and 100 pick 100; on a tie the first listed stays.
std::optional<RouteEntry> bestDefaultRoute(const std::vector<RouteEntry>& routes, int family)
{
    const RouteEntry* best = nullptr;
    for (const auto& r : routes) {
        if (r.family != family || r.table != RT_TABLE_MAIN || r.type != RTN_UNICAST || r.dstPrefixLength != 0)
            continue;
        if (best == nullptr || r.priority < best->priority)
            best = &r;
    }
    if (best == nullptr)
        return std::nullopt;
    return *best;
}

// With no default route the state stays default-constructed. Without a gateway, the peer of a
// point-to-point address of the same family on the route's interface serves as the router.
FamilyState familyState(const std::vector<RouteEntry>& routes, int family, const std::vector<InterfaceAddress>& addresses)
{
    FamilyState state;
    const auto route = bestDefaultRoute(routes, family);
    if (!route)
        return state;
    state.primaryInterface = route->interfaceName;
    state.router = route->gateway;
    if (!state.router && route->interfaceName) {
        for (const auto& a : addresses) {
            if (a.interfaceName == *route->interfaceName && a.family == family && a.peer && (a.flags & IFF_POINTOPOINT)) {
                state.router = a.peer;
                break;
            }
        }
        // Set only when the route names an interface and neither a gateway nor a peer was found;
        // with a gateway it keeps its default.
        state.routeWithoutRouter = !state.router.has_value();
    }
    return state;
}

std::optional<QString> localAddress(const std::vector<InterfaceAddress>& addresses, const QString& interfaceName,
                                    int family)
{
    for (const auto& a : addresses) {
        if (a.family != family || a.interfaceName != interfaceName || !a.numericHost)
            continue;
        const QString& text = *a.numericHost;
        // The interface's first IPv4 address is taken as it is.
        if (family == AF_INET)
            return text;
        // Link-local addresses such as "fe80::1%eth0" are passed over, and any "%zone" suffix is
        // cut from the address taken.
        if (text.startsWith(QLatin1String("fe80")))
            continue;
        const auto zone = text.indexOf(QLatin1Char('%'));
        return zone < 0 ? text : text.left(zone);
    }
    return std::nullopt;
}

} // namespace topology

std::optional<RouteSnapshot> routeSnapshotOf(const TopologySnapshot& t)
{
    // A route needs the primary interface and a default route; otherwise there is none.
    if (!t.primaryInterface || !t.hasDefaultRoute())
        return std::nullopt;
    RouteSnapshot route;
    route.timestamp = t.timestamp;
    route.interfaceName = *t.primaryInterface;
    // The IPv4 router is preferred as the gateway; the local address falls back to IPv6, then to
    // "Unknown".
    route.gatewayAddress = t.ipv4Gateway ? *t.ipv4Gateway : *t.ipv6Gateway;
    route.localAddress = t.localIPv4 ? *t.localIPv4 : t.localIPv6.value_or(QStringLiteral("Unknown"));
    route.hasIPv4 = t.ipv4Gateway.has_value();
    // The IPv6 fields are filled only when both the IPv6 router and a local IPv6 address are
    // known.
    if (t.ipv6Gateway && t.localIPv6) {
        route.ipv6GatewayAddress = t.ipv6Gateway;
        route.ipv6LocalAddress = t.localIPv6;
    }
    return route;
}

namespace topology {

TopologySnapshot assembleTopology(const FamilyState& ipv4, const FamilyState& ipv6,
                                  const std::vector<InterfaceAddress>& addresses, Timestamp timestamp)
{
    TopologySnapshot s;
    s.timestamp = timestamp;
    // The IPv4 route's interface is preferred, and both local addresses are read from that
    // interface, so the IPv6 one comes from there even when IPv6 routes elsewhere.
    s.primaryInterface = ipv4.primaryInterface ? ipv4.primaryInterface : ipv6.primaryInterface;
    s.ipv4Gateway = ipv4.router;
    s.ipv6Gateway = ipv6.router;
    if (s.primaryInterface) {
        s.localIPv4 = localAddress(addresses, *s.primaryInterface, AF_INET);
        s.localIPv6 = localAddress(addresses, *s.primaryInterface, AF_INET6);
    }
    return s;
}

// Gives none only when the netlink socket cannot be allocated or connected; a failed dump just
// skips its family, so an empty list is possible.
std::optional<std::vector<RouteEntry>> readRoutes()
{
    std::unique_ptr<nl_sock, SocketDeleter> sock(nl_socket_alloc());
    if (!sock)
        return std::nullopt;
    if (const int rc = nl_connect(sock.get(), NETLINK_ROUTE); rc < 0) {
        qCWarning(pv::log::topology(), "Opening the routing socket failed: %s", nl_geterror(rc));
        return std::nullopt;
    }
    std::vector<RouteEntry> routes;
    for (const int family : {AF_INET, AF_INET6}) {
        nl_cache* raw = nullptr;
        if (const int rc = rtnl_route_alloc_cache(sock.get(), family, 0, &raw); rc < 0) {
            // A kernel without IPv6 answers the IPv6 dump with an error: that family has no routes.
            qCDebug(pv::log::topology(), "Route dump for family %d failed: %s", family, nl_geterror(rc));
            continue;
        }
        std::unique_ptr<nl_cache, CacheDeleter> cache(raw);
        for (nl_object* o = nl_cache_get_first(cache.get()); o != nullptr; o = nl_cache_get_next(o)) {
            // Objects of a route cache are routes; the interface name is resolved here from the
            // index routeEntryFrom picked.
            if (auto e = routeEntryFrom(reinterpret_cast<rtnl_route*>(o))) {
                e->interfaceName = interfaceNameOf(e->interfaceIndex);
                routes.push_back(std::move(*e));
            }
        }
    }
    return routes;
}

// Gives none only when getifaddrs fails. Entries without an address or a name, or of other
// families, are skipped. A peer is kept only for point-to-point entries whose destination has the
// same family.
std::optional<std::vector<InterfaceAddress>> readInterfaceAddresses()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<InterfaceAddress> out;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_name == nullptr)
            continue;
        const int family = it->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        InterfaceAddress a;
        a.interfaceName = QString::fromUtf8(it->ifa_name);
        a.family = family;
        a.flags = it->ifa_flags;
        a.numericHost = numericHost(it->ifa_addr);
        if ((it->ifa_flags & IFF_POINTOPOINT) && it->ifa_dstaddr != nullptr && it->ifa_dstaddr->sa_family == family)
            a.peer = numericHost(it->ifa_dstaddr);
        out.push_back(std::move(a));
    }
    // The list is freed only after every entry has been copied into QStrings.
    freeifaddrs(list);
    return out;
}

} // namespace topology

// ---------------------------------------------------------------------------------------------
NetworkTopologyService::~NetworkTopologyService()
{
    // The change socket is freed after shutdownThread returns.
    shutdownThread();
    if (changes_ != nullptr)
        nl_socket_free(changes_);
}

rt::awaitable<TopologySnapshot> NetworkTopologyService::snapshot()
{
    // Most cycles find nothing changed: no round trip to the actor's thread then.
    if (std::optional<TopologySnapshot> kept = keptSnapshot())
        co_return std::move(*kept);
    co_return co_await call([this] { return keptOrFreshSnapshot(); });
}

std::optional<TopologySnapshot> NetworkTopologyService::keptSnapshot()
{
    std::lock_guard lock(keptMutex_);
    // No kept copy, no subscription, a pending change, or a copy older than rereadAfter sends the
    // call to the actor.
    if (!kept_ || changes_ == nullptr || changePending_ || std::chrono::steady_clock::now() - keptAt_ >= rereadAfter)
        return std::nullopt;
    // The drain has consumed the messages, so changePending_ carries the change to
    // keptOrFreshSnapshot, which must reread.
    if (changeReported()) {
        changePending_ = true;
        return std::nullopt;
    }
    TopologySnapshot s = *kept_;
    s.timestamp = nowTimestamp();
    return s;
}

bool NetworkTopologyService::changeReported()
{
    // The first call subscribes and reports a change, which forces the first read. Without a
    // socket, every call reports a change.
    if (!subscriptionTried_) {
        // Subscribed before the first read, so that no change between the two is missed.
        subscriptionTried_ = true;
        changes_ = nl_socket_alloc();
        int rc = changes_ == nullptr ? -NLE_NOMEM : 0;
        if (rc == 0) {
            // Notifications do not follow the socket's request sequence, so the sequence check
            // would reject them.
            nl_socket_disable_seq_check(changes_);
            rc = nl_connect(changes_, NETLINK_ROUTE);
        }
        if (rc == 0)
            rc = nl_socket_add_memberships(changes_, RTNLGRP_LINK, RTNLGRP_IPV4_IFADDR, RTNLGRP_IPV6_IFADDR,
                                           RTNLGRP_IPV4_ROUTE, RTNLGRP_IPV6_ROUTE, 0);
        if (rc < 0) {
            qCWarning(pv::log::topology(), "Subscribing to route changes failed (%s); the routes are read at every cycle",
                      nl_geterror(rc));
            if (changes_ != nullptr)
                nl_socket_free(changes_);
            changes_ = nullptr;
        }
        return true;
    }
    if (changes_ == nullptr)
        return true;
    // Only whether anything came matters. An overrun (ENOBUFS) is a change too.
    const int fd = nl_socket_get_fd(changes_);
    // The contents are discarded; the loop only drains until the socket would block.
    std::array<char, 8192> buffer;
    bool changed = false;
    for (;;) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        // Any message or an ENOBUFS overrun marks a change; EINTR marks one too, and the loop
        // reads on.
        if (n > 0 || (n < 0 && (errno == ENOBUFS || errno == EINTR))) {
            changed = true;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return changed;
        // A closed socket or any other error drops the subscription, so every later cycle rereads.
        qCWarning(pv::log::topology(), "Reading route changes failed (%s); the routes are read at every cycle",
                  n == 0 ? "socket closed" : std::strerror(errno));
        nl_socket_free(changes_);
        changes_ = nullptr;
        return true;
    }
}

TopologySnapshot NetworkTopologyService::keptOrFreshSnapshot()
{
    std::lock_guard lock(keptMutex_);
    // What was reported is taken off the socket before the read: a change during the read is seen next time.
    const bool changed = changeReported() || changePending_;
    changePending_ = false;
    const auto at = std::chrono::steady_clock::now();
    if (!changed && kept_ && at - keptAt_ < rereadAfter) {
        TopologySnapshot s = *kept_;
        s.timestamp = nowTimestamp();
        return s;
    }
    bool complete = true;
    TopologySnapshot s = readSnapshot(&complete);
    ++freshReads_;
    // A copy is kept only when both reads succeeded and the subscription is alive; otherwise the
    // next call reads again.
    if (complete && changes_ != nullptr) {
        kept_ = s;
        keptAt_ = at;
    } else {
        kept_.reset();
    }
    return s;
}

TopologySnapshot NetworkTopologyService::readSnapshot(bool* complete)
{
    const auto routes = topology::readRoutes();
    // A failed route read gives an empty, timestamped snapshot marked incomplete.
    if (!routes) {
        qCCritical(pv::log::topology(), "SCDynamicStore could not be created");
        if (complete != nullptr)
            *complete = false;
        TopologySnapshot empty;
        empty.timestamp = nowTimestamp();
        return empty;
    }
    const auto addresses = topology::readInterfaceAddresses();
    if (complete != nullptr)
        *complete = addresses.has_value();
    // Without addresses the families are still worked out over an empty list: no point-to-point
    // peers and no local addresses.
    const auto& listed = addresses ? *addresses : std::vector<topology::InterfaceAddress>{};
    const auto v4 = topology::familyState(*routes, AF_INET, listed);
    const auto v6 = topology::familyState(*routes, AF_INET6, listed);

    // A tunnel that carries the default route without a router address leaves the cycle without a
    // default route; say why once per interface instead of every cycle.
    QString tunnel;
    // A family whose default route has no router is reported only when the other family has no
    // router either.
    if (v4.routeWithoutRouter && !v6.router)
        tunnel = v4.primaryInterface.value_or(QString());
    else if (v6.routeWithoutRouter && !v4.router)
        tunnel = v6.primaryInterface.value_or(QString());
    std::lock_guard lock(logMutex_);
    // Logs only when the interface changes; an empty value resets it, so a tunnel returning later
    // is logged again.
    if (tunnel != loggedTunnelInterface_) {
        if (!tunnel.isEmpty())
            qCInfo(pv::log::topology(), "Default route via %s has no router address; treated as no default route",
                   qUtf8Printable(tunnel));
        loggedTunnelInterface_ = tunnel;
    }
    return topology::assembleTopology(v4, v6, listed, nowTimestamp());
}

} // namespace pv
