#pragma once
// Real network serial servers for the tests, each started on a free
// 127.0.0.1 port with a configuration of its own and stopped afterwards:
// the RFC 2217 server example that python3-serial ships (serving loop://)
// and ser2net 4 (on the slave side of a pty pair the test holds).
//
// A server that cannot be started (its package missing) makes start()
// return false with the reason; tests assert on it, they never skip.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

namespace quorvel::test {

// A TCP port on 127.0.0.1 that nothing listens on right now.
uint16_t freeTcpPort();
// Whether something listens on 127.0.0.1:port (read from /proc/net/tcp,
// so looking costs the server no connection).
bool isListening(uint16_t port);

class ServerProcess {
public:
    ServerProcess();
    virtual ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    uint16_t port() const { return port_; }
    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port_); }
    QString error() const { return error_; }
    // What the server printed, for failure messages.
    QString output();
    void stop();

protected:
    // Starts program and waits until it listens on port_.
    bool launch(const QString& program, const QStringList& args);

    QTemporaryDir dir_;
    uint16_t port_ = 0;
    QString error_;
    QProcess process_;
};

// python3-serial's rfc2217_server.py, bound to 127.0.0.1, serving loop://.
class PyserialServer : public ServerProcess {
public:
    // Serves loop://, or the given device.
    bool start(const QString& device = QStringLiteral("loop://"));
};

// ser2net with accepter telnet(rfc2217) on 127.0.0.1 and the given device.
class Ser2netServer : public ServerProcess {
public:
    bool start(const QString& device);
};

} // namespace quorvel::test
