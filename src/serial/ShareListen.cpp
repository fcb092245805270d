/*
 * Opens the listening sockets for sharing a port, IPv4 first and then IPv6 on the same number, and
 * names connected peers. The caller gets the descriptors in ShareListening and releases them with
 * closeListening().
 */
#include "serial/ShareListen.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Returns the descriptor, or the errno negated, so one int carries both. The socket is
// non-blocking, so an accept with nobody waiting returns at once.
int listenOn(const sockaddr* address, socklen_t size, int family) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -errno;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Without this an IPv6 socket on the any address may claim the IPv4 side too and collide with
    // the IPv4 socket already bound to that port.
    if (family == AF_INET6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, address, size) != 0 || ::listen(fd, 4) != 0) {
        // Saved before close(), which may overwrite errno.
        const int error = errno;
        ::close(fd);
        return -error;
    }
    return fd;
}

uint16_t boundPort(int fd) {
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return 0;
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
}

} // namespace

ShareListening listenForShare(uint16_t port, bool anyAddress) {
    ShareListening out;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    const int fd4 = listenOn(reinterpret_cast<sockaddr*>(&v4), sizeof v4, AF_INET);
    if (fd4 < 0) {
        out.error = -fd4;
        return out;
    }
    out.fds.push_back(fd4);
    // With port 0 the system picks a free number, so it is read back here for the caller and for
    // the IPv6 socket.
    out.port = boundPort(fd4);
    // The same port on IPv6, so "localhost" works whichever way it resolves.
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(out.port);
    v6.sin6_addr = anyAddress ? in6addr_any : in6addr_loopback;
    const int fd6 = listenOn(reinterpret_cast<sockaddr*>(&v6), sizeof v6, AF_INET6);
    if (fd6 >= 0) {
        // A system without IPv6 or without such an address still listens on IPv4 alone. Any other
        // failure, such as EADDRINUSE, closes the IPv4 socket as well, so an error comes with no
        // open descriptors.
        out.fds.push_back(fd6);
    } else if (-fd6 != EAFNOSUPPORT && -fd6 != EADDRNOTAVAIL) {
        out.error = -fd6;
        closeListening(out);
    }
    return out;
}

void closeListening(ShareListening& listening) {
    for (int fd : listening.fds)
        ::close(fd);
    // Clearing the list makes a second call harmless; otherwise it could close numbers reused by
    // then.
    listening.fds.clear();
}

QString peerName(int fd) {
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    // An empty name means the socket has no connected peer or the query failed.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return QString();
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return QStringLiteral("%1:%2").arg(QString::fromLatin1(text)).arg(ntohs(v4->sin_port));
    }
    const auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    // The brackets keep the port apart from the address's own colons, as in [::1]:5000.
    return QStringLiteral("[%1]:%2").arg(QString::fromLatin1(text)).arg(ntohs(v6->sin6_port));
}

} // namespace quorvel
