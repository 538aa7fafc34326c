#pragma once
// Which address family a stretch's figures are made of, decided the one way everywhere: IPv4
// wherever the stretch holds an IPv4 measurement, IPv6 where it holds IPv6 ones only (a network
// without IPv4 then). The store, the history's slices and the dossier ask this of their stretches.

#include "core/records/Records.h"

namespace pv {

inline AddressFamily analysedFamily(bool holdsIpv4, bool holdsIpv6)
{
    return !holdsIpv4 && holdsIpv6 ? AddressFamily::ipv6 : AddressFamily::ipv4;
}

} // namespace pv
