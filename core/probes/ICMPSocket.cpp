/*
 * Opens a non-blocking datagram ICMP socket for IPv4 or IPv6, sets its options, optionally pins it
 * to a named interface, and hands the descriptor to an asio descriptor whose readiness waits run
 * on a strand. Each wake-up drains every queued datagram under mutex_, stamps each with the
 * kernel's arrival time moved onto the monotonic clock plus the reply's TTL or hop limit, then
 * passes them to the handler outside the lock. send() and close() take the same mutex, and close()
 * drops the handler so no later wake-up delivers anything. System failures become ICMPError values
 * carrying the English errno text.
 */
#include "core/probes/ICMPSocket.h"

#include "core/records/Logging.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <unistd.h>

namespace pv {

namespace {

// The system's English text for an error number, whatever the process locale is.
QString errorText(int errorNumber)
{
    // A null result (a number the C library does not know) falls back to the numbered text, so the
    // description is never empty.
    const char* text = strerrordesc_np(errorNumber);
    return text != nullptr ? QString::fromUtf8(text) : QStringLiteral("Unknown error %1").arg(errorNumber);
}

std::uint64_t readClock(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    // The clock_gettime result is not checked; a failed read leaves ts zeroed and yields zero.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

// The kernel stamps arrivals on CLOCK_REALTIME. CLOCK_REALTIME is CLOCK_MONOTONIC plus an offset that
// changes only when the wall clock is stepped (both run at the same, NTP-slewed rate), so the offset
// read now, bracketed by two monotonic readings, moves the stamp onto the monotonic clock to within
// the bracket's width (tens of nanoseconds).
std::optional<std::uint64_t> monotonicFromRealtime(const timespec& arrival, std::uint64_t readAt)
{
    const std::uint64_t before = readClock(CLOCK_MONOTONIC);
    const std::uint64_t realNow = readClock(CLOCK_REALTIME);
    const std::uint64_t after = readClock(CLOCK_MONOTONIC);
    // The midpoint of the two monotonic readings stands for the moment realNow was read; for
    // example, before 1,000 and after 1,040 give 1,020.
    const std::int64_t monoNow = static_cast<std::int64_t>(before + (after - before) / 2);
    const std::int64_t stamp =
        static_cast<std::int64_t>(arrival.tv_sec) * 1'000'000'000LL + static_cast<std::int64_t>(arrival.tv_nsec);
    // The realtime-minus-monotonic offset is removed from the stamp; for example, stamp 9,000,
    // realNow 10,000 and monoNow 4,000 give an offset of 6,000 and a converted arrival of 3,000.
    const std::int64_t converted = stamp - (static_cast<std::int64_t>(realNow) - monoNow);
    // A wall-clock step between arrival and now would shift the result: then the reading taken
    // right after recvmsg is the better arrival time.
    constexpr std::int64_t plausibleQueueing = 10'000'000'000LL;
    // An arrival later than the read, or more than 10 s before it, is rejected; for example,
    // readAt 20 s and converted 5 s differ by 15 s, so none is returned and the caller keeps
    // readAt.
    if (converted > static_cast<std::int64_t>(readAt) || static_cast<std::int64_t>(readAt) - converted > plausibleQueueing)
        return std::nullopt;
    return static_cast<std::uint64_t>(converted);
}

QString numericHostByLookup(const sockaddr_storage& address, socklen_t length)
{
    // Any lookup failure yields the literal text "unknown" rather than an error.
    char host[1025] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return QStringLiteral("unknown");
    return QString::fromLatin1(host);
}

void setIntOption(int fd, int level, int name, int value)
{
    // Best effort, like the platform this was designed on: an option a datagram ICMP socket does not
    // know (ICMP6_FILTER) changes nothing.
    (void)setsockopt(fd, level, name, &value, sizeof value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
ICMPError::ICMPError(Kind kind, int errorNumber, QString address)
    : kind_(kind), errorNumber_(errorNumber), address_(std::move(address)), what_(description().toStdString())
{
}

// Only socket creation and sends carry an errno; an unsupported address carries the text it was
// given instead.
ICMPError ICMPError::socketCreationFailed(int errorNumber) { return {Kind::socketCreationFailed, errorNumber, {}}; }
ICMPError ICMPError::sendFailed(int errorNumber) { return {Kind::sendFailed, errorNumber, {}}; }
ICMPError ICMPError::unsupportedAddress(QString address) { return {Kind::unsupportedAddress, 0, std::move(address)}; }

QString ICMPError::description() const
{
    switch (kind_) {
    case Kind::socketCreationFailed: {
        QString text = QStringLiteral("ICMP socket could not be opened (errno %1: %2)")
                           .arg(errorNumber_)
                           .arg(errorText(errorNumber_));
        // Linux refuses a datagram ICMP socket to a user whose group is outside this sysctl's range.
        if (errorNumber_ == EACCES)
            text += QStringLiteral("; unprivileged ICMP is not allowed for this user's group: widen the sysctl "
                                   "net.ipv4.ping_group_range (see README)");
        return text;
    }
    case Kind::sendFailed:
        return QStringLiteral("ICMP send failed (errno %1: %2)").arg(errorNumber_).arg(errorText(errorNumber_));
    case Kind::unsupportedAddress:
        return QStringLiteral("Not a numeric IP address: ") + address_;
    }
    // Reached only for a kind outside the enumeration, and gives an empty text.
    return {};
}

// ---------------------------------------------------------------------------------------------
std::shared_ptr<ICMPSocket> ICMPSocket::open(asio::any_io_executor io, Family family,
                                             std::optional<QString> boundInterfaceName)
{
    // The socket is created inside a shared_ptr, which the weak_from_this capture in armLocked
    // needs in order to lock it later.
    return std::make_shared<ICMPSocket>(Passkey{}, std::move(io), family, boundInterfaceName);
}

ICMPSocket::ICMPSocket(Passkey, asio::any_io_executor io, Family family,
                       const std::optional<QString>& boundInterfaceName)
    : family_(family), strand_(asio::make_strand(io)), readSource_(strand_)
{
    const bool v4 = family == Family::v4;
    const int protocol = v4 ? static_cast<int>(IPPROTO_ICMP) : static_cast<int>(IPPROTO_ICMPV6);
    // A datagram socket, not a raw one, so no IP header arrives with replies; SOCK_CLOEXEC keeps
    // the descriptor out of child processes.
    fd_ = ::socket(v4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd_ < 0)
        throw ICMPError::socketCreationFailed(errno);

    // Non-blocking, so the drain loop in onReadable gets an error instead of waiting once the
    // queue is empty; the fcntl results are not checked.
    const int flags = fcntl(fd_, F_GETFL);
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);

    // There is no SO_NOSIGPIPE here: send() passes MSG_NOSIGNAL instead.
    setIntOption(fd_, SOL_SOCKET, SO_RCVBUF, 65536);
    // This asks the kernel to attach the SCM_TIMESTAMPNS realtime arrival stamp that onReadable
    // converts.
    setIntOption(fd_, SOL_SOCKET, SO_TIMESTAMPNS, 1);
    if (v4) {
        setIntOption(fd_, IPPROTO_IP, IP_TTL, 64);
        // This makes each reply carry an IP_TTL control message, read into message.ttl.
        setIntOption(fd_, IPPROTO_IP, IP_RECVTTL, 1);
    } else {
        setIntOption(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, 64);
        setIntOption(fd_, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, 1);
        // Only echo replies and the three error types pass the filter, so that the echo requests
        // the kernel loops back are kept out.
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_PACKET_TOO_BIG, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &filter);
        (void)setsockopt(fd_, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    }

    // An empty name is treated as none. A name the system does not know leaves the socket unpinned
    // without a log line; only a failing SO_BINDTODEVICE is logged.
    if (boundInterfaceName && !boundInterfaceName->isEmpty()) {
        const QByteArray name = boundInterfaceName->toLocal8Bit();
        if (if_nametoindex(name.constData()) != 0) {
            // Unprivileged since Linux 5.7 for a socket not yet bound to a device.
            if (setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, name.constData(), static_cast<socklen_t>(name.size())) ==
                0)
                isInterfacePinned_ = true;
            else
                qCInfo(pv::log::icmp(), "Could not pin the ICMP socket to %s; the kernel will choose the route.",
                       name.constData());
        }
    }

    std::error_code ec;
    // If the assignment fails, readSource_ does not hold the descriptor, so it is closed here
    // before throwing.
    readSource_.assign(fd_, ec);
    if (ec) {
        const int error = ec.value();
        ::close(fd_);
        throw ICMPError::socketCreationFailed(error);
    }
}

ICMPSocket::~ICMPSocket()
{
    std::lock_guard lock(mutex_);
    if (!closed_ && readSource_.is_open()) {
        // Only the owner's close() closes the descriptor.
        std::error_code ec;
        readSource_.cancel(ec);
        (void)readSource_.release();
    }
}

void ICMPSocket::startReceiving(Handler handler)
{
    std::lock_guard lock(mutex_);
    // The handler is held in a shared_ptr so onReadable can copy it under the lock and call it
    // after releasing the lock.
    handler_ = std::make_shared<Handler>(std::move(handler));
    armLocked();
}

void ICMPSocket::armLocked()
{
    // After close() no wait is armed again, which ends the wake-up chain.
    if (closed_)
        return;
    readSource_.async_wait(asio::posix::descriptor_base::wait_read,
                           asio::bind_executor(strand_, [weak = weak_from_this()](const std::error_code& ec) {
                               // Any error, including the cancellation from close() or the
                               // destructor, ends the chain without reading.
                               if (ec)
                                   return;
                               // The weak capture keeps a pending wait from holding the socket
                               // alive; once the socket is gone, the wake-up does nothing.
                               if (auto self = weak.lock())
                                   self->onReadable();
                           }));
}

void ICMPSocket::onReadable()
{
    // Messages are gathered under the lock and delivered after it is released, so a handler that
    // calls send() or close() does not run inside mutex_.
    std::vector<ReceivedICMPMessage> messages;
    std::shared_ptr<Handler> handler;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        // One buffer for every wake-up; every queued datagram is drained now.
        std::array<std::uint8_t, 2048>& buffer = buffer_;
        // The control area has room for the timestamp and TTL or hop-limit messages of one
        // datagram.
        alignas(cmsghdr) char control[256];
        for (;;) {
            sockaddr_storage from{};
            iovec iov{buffer.data(), buffer.size()};
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            // The drain stops at the first result below one byte: an empty queue (EAGAIN), any
            // other error, or a zero-length datagram.
            const ssize_t received = recvmsg(fd_, &msg, MSG_DONTWAIT);
            // This reading taken right after the receive is the arrival time kept when no kernel
            // stamp is present or the stamp is rejected.
            const std::uint64_t readAt = uptimeNanoseconds();
            if (received < 1)
                break;

            ReceivedICMPMessage message;
            message.receiveTimestampNs = readAt;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
                    c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
                    timespec arrival{};
                    std::memcpy(&arrival, CMSG_DATA(c), sizeof arrival);
                    if (auto converted = monotonicFromRealtime(arrival, readAt))
                        message.receiveTimestampNs = *converted;
                } else if (family_ == Family::v4 && c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL &&
                           c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                    int ttl = 0;
                    std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
                    message.ttl = ttl;
                } else if (family_ == Family::v6 && c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT &&
                           c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                    int hops = 0;
                    std::memcpy(&hops, CMSG_DATA(c), sizeof hops);
                    message.ttl = hops;
                }
            }
            // The datagram is the ICMP message itself: a Linux datagram ICMP socket has no IP header
            // to strip.
            message.body.assign(buffer.begin(), buffer.begin() + received);
            // No MSG_TRUNC is passed, so received never exceeds the 2048-byte buffer and a longer
            // datagram arrives cut to that length.
            message.sourceAddress = senderText(from, msg.msg_namelen);
            messages.push_back(std::move(message));
        }
        // The next readiness wait is armed before unlocking, before the drained messages reach the
        // handler.
        handler = handler_;
        armLocked();
    }
    if (handler) {
        for (auto& message : messages)
            (*handler)(std::move(message));
    }
}

QString ICMPSocket::senderText(const sockaddr_storage& address, socklen_t length)
{
    // The bytes the kernel filled in are compared, and only those: the rest of the storage is the
    // zeroes it was made with.
    const socklen_t used = std::min<socklen_t>(length, sizeof address);
    // A small ring of recent senders saves a conversion per reply; used > 0 keeps an empty address
    // from matching an unused slot, whose length is zero.
    for (const Sender& s : senders_)
        if (s.length == used && used > 0 && std::memcmp(&s.address, &address, used) == 0)
            return s.text;
    // On a miss, the slot at nextSender_ is overwritten and the index wraps around, so the oldest
    // entry is replaced first.
    Sender& slot = senders_[nextSender_];
    nextSender_ = (nextSender_ + 1) % senders_.size();
    // The slot is zeroed before the copy so that bytes past used match the zeroed storage the
    // caller compares against.
    slot.address = sockaddr_storage{};
    std::memcpy(&slot.address, &address, used);
    slot.length = used;
    slot.text = numericHost(address, length);
    return slot.text;
}

QString ICMPSocket::numericHost(const sockaddr_storage& address, socklen_t length)
{
    // The system's numeric form, without asking it for an interface's name at every reply: a
    // link-local sender's zone is named from the last one seen.
    char text[INET6_ADDRSTRLEN] = {};
    // Each branch needs a full sockaddr of its family; a shorter or unknown address falls through
    // to getnameinfo.
    if (address.ss_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        if (inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) != nullptr)
            return QString::fromLatin1(text);
    } else if (address.ss_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) != nullptr) {
            QString host = QString::fromLatin1(text);
            // A zero scope gets no suffix. Other scoped addresses get the numeric index.
            // Link-local ones get the interface name, cached for one scope id only, so alternating
            // between two ids asks the system each time.
            if (v6.sin6_scope_id == 0)
                return host;
            if (!IN6_IS_ADDR_LINKLOCAL(&v6.sin6_addr) && !IN6_IS_ADDR_MC_LINKLOCAL(&v6.sin6_addr))
                return host + QLatin1Char('%') + QString::number(v6.sin6_scope_id);
            if (!zoneName_ || zoneName_->first != v6.sin6_scope_id) {
                char name[IF_NAMESIZE] = {};
                // If the index has no name, the number is used; for example, fe80::1 from index 2
                // becomes "fe80::1%2".
                zoneName_.emplace(v6.sin6_scope_id, if_indextoname(v6.sin6_scope_id, name) != nullptr
                                                         ? QString::fromLocal8Bit(name)
                                                         : QString::number(v6.sin6_scope_id));
            }
            return host + QLatin1Char('%') + zoneName_->second;
        }
    }
    return numericHostByLookup(address, length);
}

void ICMPSocket::close()
{
    std::lock_guard lock(mutex_);
    // Calling close() again does nothing.
    if (closed_)
        return;
    closed_ = true;
    std::error_code ec;
    readSource_.cancel(ec);
    readSource_.close(ec);
    fd_ = -1;
    // Dropping the handler releases whatever it captured even while a wake-up is still queued;
    // that wake-up sees closed_ and returns.
    handler_.reset();
}

ICMPAddress ICMPSocket::resolveNumericAddress(const QString& host, Family family)
{
    addrinfo hints{};
    // AI_NUMERICHOST rules out any DNS query. The family restriction makes an IPv4 literal fail
    // for a v6 socket, and the reverse.
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = family == Family::v4 ? AF_INET : AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    const QByteArray text = host.toUtf8();
    // An empty host is rejected before getaddrinfo is called.
    if (host.isEmpty() || getaddrinfo(text.constData(), nullptr, &hints, &results) != 0 || results == nullptr) {
        if (results != nullptr)
            freeaddrinfo(results);
        throw ICMPError::unsupportedAddress(host);
    }
    ICMPAddress address;
    // Only the first result is copied, cut to the size of the storage.
    std::memcpy(&address.storage, results->ai_addr,
                std::min<std::size_t>(results->ai_addrlen, sizeof address.storage));
    freeaddrinfo(results);
    return address;
}

void ICMPSocket::send(std::span<const std::uint8_t> packet, const ICMPAddress& address)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        throw ICMPError::sendFailed(EBADF);
    // The length follows the socket's family, so the address must have been resolved for that same
    // family.
    const socklen_t length = family_ == Family::v4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    const ssize_t sent = ::sendto(fd_, packet.data(), packet.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address.storage), length);
    // errno is read straight after sendto. On this non-blocking socket, a full send buffer
    // (EAGAIN) also becomes sendFailed.
    if (sent < 0)
        throw ICMPError::sendFailed(errno);
}

// The same monotonic clock that arrival stamps are converted to, so send and receive times can be
// subtracted.
std::uint64_t ICMPSocket::uptimeNanoseconds() { return readClock(CLOCK_MONOTONIC); }

} // namespace pv
