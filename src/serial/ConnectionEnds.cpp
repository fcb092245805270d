#include "serial/ConnectionEnds.h"

#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace quorvel {

namespace {

struct Ending {
    HostPort peer; // host as inet_ntop writes it
    ConnectionEnd end = ConnectionEnd::Unknown;
};

// A window has one port; a few peers are plenty.
constexpr std::size_t kKept = 16;

struct Endings {
    std::mutex mutex;
    std::deque<Ending> list; // newest first, one per peer
};

// Never destroyed: a job left running past its deadline (BackgroundWork.h)
// records how its connection ended whenever it gets there, also while the
// program exits and after its static objects are gone.
Endings& endings() {
    static Endings* const kept = new Endings;
    return *kept;
}

// The address as inet_ntop writes it; empty for a host name.
std::string numericForm(const std::string& host) {
    char text[INET6_ADDRSTRLEN] = {};
    in6_addr v6{};
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return ::inet_ntop(AF_INET, &v4, text, sizeof text) ? text : std::string();
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return ::inet_ntop(AF_INET6, &v6, text, sizeof text) ? text : std::string();
    return {};
}

} // namespace

bool peerOf(int fd, HostPort& out) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        out.port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        out.port = ntohs(v6.sin6_port);
    } else {
        return false;
    }
    out.host = text;
    return true;
}

int connectionLost(int fd, long got, const HostPort& peer) {
    const int e = got == 0 ? connectionError(fd) : errno;
    if (got < 0 && e == ECONNRESET)
        recordConnectionEnd(peer, ConnectionEnd::Reset);
    return e;
}

void recordConnectionEnd(const HostPort& peer, ConnectionEnd end) {
    Endings& kept = endings();
    std::lock_guard lock(kept.mutex);
    std::erase_if(kept.list, [&](const Ending& e) { return e.peer == peer; });
    kept.list.push_front({peer, end});
    if (kept.list.size() > kKept)
        kept.list.pop_back();
}

ConnectionEnd lastConnectionEnd(const QString& port) {
    HostPort where;
    if (!parsePortUrl(port, "socket", where) && !parsePortUrl(port, "rfc2217", where))
        return ConnectionEnd::Unknown;
    const std::string numeric = numericForm(where.host);
    Endings& kept = endings();
    std::lock_guard lock(kept.mutex);
    for (const Ending& e : kept.list) {
        if (e.peer.port == where.port && (numeric.empty() || e.peer.host == numeric))
            return e.end;
    }
    return ConnectionEnd::Unknown;
}

} // namespace quorvel
