#pragma once
// The listening sockets of a shared port: 127.0.0.1 and [::1] on one port
// (or every address, when the user chose so), non-blocking.

#include <QString>
#include <cstdint>
#include <vector>

namespace quorvel {

struct ShareListening {
    std::vector<int> fds; // empty on failure
    uint16_t port = 0;    // the port bound (the one asked for, or the system's pick for 0)
    int error = 0;        // errno of the first failure
};

// Binds and listens; a missing IPv6 stack leaves the IPv4 socket alone. A
// port in use fails (EADDRINUSE), nothing is left open then.
ShareListening listenForShare(uint16_t port, bool anyAddress);
void closeListening(ShareListening& listening);

// "127.0.0.1:51234", "[::1]:51234": a connected socket's peer.
QString peerName(int fd);

} // namespace quorvel
