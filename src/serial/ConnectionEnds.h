#pragma once
// How the program's network connections ended, as their back-ends saw it.
//
// An orderly close by the other side (a read of 0) and a reset both fail a
// network port with ECONNRESET, which the failure's message keeps; the
// advice shown afterwards asks here which of the two it was. The last ending
// is kept per peer (its numeric address and TCP port, read from the socket);
// thread-safe.

#include "serial/TcpLink.h"

#include <QString>

namespace quorvel {

enum class ConnectionEnd {
    Unknown,      // nothing recorded for that peer
    ClosedByPeer, // the other side closed the connection (FIN)
    Reset,        // the other side broke it off (RST)
};

// The peer of a connected socket, its host in numeric form; false when the
// socket has none (a reset one no longer has: ask while it is connected).
bool peerOf(int fd, HostPort& out);
// Records how the last connection to the peer ended.
void recordConnectionEnd(const HostPort& peer, ConnectionEnd end);
// A read of a connected socket that ended it (got 0: closed; got < 0: errno
// as the read left it): the error it fails with, and how it ended recorded
// for peer (taken at connect, as a reset socket no longer knows it).
int connectionLost(int fd, long got, const HostPort& peer);

// How the last recorded connection to the port's peer ended. port is a
// socket:// or rfc2217:// URL; a numeric host must match the peer's address,
// a host name matches by the TCP port alone (no name is looked up). Unknown
// for any other port.
ConnectionEnd lastConnectionEnd(const QString& port);

} // namespace quorvel
