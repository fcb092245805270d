#pragma once
// Sharing the open port with other programs: a pty and RFC 2217 and raw TCP
// servers, each with one client at a time.
//
// Principles of operation
// - Everything runs on the owner (window) thread, on socket notifiers, but
//   the writes to a client that the kernel does not take at once: each
//   client's stream has a writer thread for them (ShareStream).
// - Device to clients: the share is a sink of the connection's traffic, so a
//   client gets every byte the display and the log get, in the same order.
//   A client's output is bounded (ShareStream::kOutputLimit); one that falls
//   further behind is dropped (a program on the pty gets a hang-up, and the
//   link a new pty), the receive path is never held up for it.
// - Client to device: what a client sends goes through the send function
//   the owner gives (the window's own send path, so it is counted and shown
//   like typed text). Reading from that client stops until the piece has gone
//   out, so a fast client is held back by its own buffers, never dropped.
// - An RFC 2217 client's line settings, RTS/DTR and purges are applied to the
//   port as the setup dialog and the line boxes would; the port's CTS/DSR
//   changes and line errors are notified to it.
// - A second client on the same way is accepted and closed at once; a client
//   that goes away is dropped, the connection stays as it is.
//
// How each call fails is said beside it.

#include "serial/ComPort.h"
#include "serial/ShareListen.h"
#include "serial/Traffic.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

struct ShareOptions {
    bool pty = true;
    bool rfc2217 = true;
    uint16_t rfc2217Port = 2217; // 0: the system picks one
    bool raw = false;
    uint16_t rawPort = 2218;
    // Listen on every address, not only this machine's loopback. RFC 2217
    // and raw TCP have no password: anyone who reaches the port drives the board.
    bool anyAddress = false;
    bool operator==(const ShareOptions&) const = default;
};

class PortShare : public QObject, public TrafficSink {
    Q_OBJECT
public:
    enum class Way { Pty, Rfc2217, Raw };
    // Puts bytes on the line; done runs once they went out (or the send
    // ended any other way), on the owner thread.
    using Send = std::function<void(const QByteArray& bytes, std::function<void()> done)>;

    PortShare(TComPort& port, Traffic& traffic, Send send, QObject* parent = nullptr);
    ~PortShare() override;

    // Starts the chosen ways (a running share is stopped first). Throws
    // quorvel::Failure naming the way that could not start ("Cannot share on
    // port 2217: Address already in use"); nothing is left running then.
    void start(const ShareOptions& options);
    // Closes every client (they see the close) and way. Safe when stopped.
    void stop();
    bool isActive() const;
    const ShareOptions& options() const;

    QString ptyPath() const;
    QString linkPath() const;
    uint16_t listeningPort(Way way) const; // 0 when not listening
    // "127.0.0.1:51234"; "pty" for a program on the pty; empty: none.
    QString client(Way way) const;
    bool hasClient(Way way) const;
    // For the status bar: "Shared: /dev/pts/5 (in use), rfc2217 :2217
    // (127.0.0.1:51234)"; "*:2217" when listening on every address.
    QString summary() const;

    // TrafficSink
    void received(const char* data, int64_t n, int64_t arrivalMs) override;

signals:
    // A client came or went, or the share started or stopped.
    void changed();
    // A client changed the port's settings (they are the port's settings now).
    void settingsChanged(const QString& what);
    // A client was dropped for falling behind the device.
    void clientDropped(const QString& why);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quorvel
