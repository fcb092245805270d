/*
 * Serves one open port to three kinds of client at once, keeping one listener slot and one client
 * slot per way in arrays indexed by the way. Device data enters at received() and fans out in
 * toClients(); client data enters at fromClient(), passes the RFC 2217 session if there is one,
 * and leaves through the send function. A pty client is found by a polling timer, a TCP client by
 * a notifier on the listening socket, and both end up in addClient(). dropClient() empties one
 * slot while the share runs on; closeAll() takes everything down for stop(), a failed start() and
 * the destructor.
 */
#include "serial/PortShare.h"

#include "core/Failure.h"
#include "serial/Rfc2217Server.h"
#include "serial/ServedLineSettings.h"
#include "serial/SharePty.h"
#include "serial/ShareStream.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Sizes the listener and client arrays, so it has to match the number of enumerators in
// PortShare::Way; a new way without a new count would index past the end.
constexpr int kWays = 3;
constexpr int kPtyWatchMs = 50; // how soon a program that opened the pty is served

// The enumerators count from 0 in declaration order (Pty 0, Rfc2217 1, Raw 2). toClients() casts
// the other way with Way(i), so both directions rely on that numbering staying dense.
int index(PortShare::Way way) {
    return static_cast<int>(way);
}

QString wayName(PortShare::Way way) {
    switch (way) {
    case PortShare::Way::Pty:
        return QStringLiteral("pty");
    case PortShare::Way::Rfc2217:
        return QStringLiteral("rfc2217");
    case PortShare::Way::Raw:
        return QStringLiteral("raw");
    }
    return {};
}

// What a client's change did, for the status bar: "57600Bd, RTS on".
QString describeChange(const PortSettings& before, const PortSettings& after) {
    // Only differing fields add a part, so settings that are equal in all the compared fields give
    // an empty string.
    QStringList parts;
    if (after.speed() != before.speed())
        parts << QStringLiteral("%1Bd").arg(after.speed());
    if (after.DataBits != before.DataBits)
        parts << QStringLiteral("Data: ") + toText(after.DataBits);
    if (after.Parity != before.Parity)
        parts << QStringLiteral("Parity: ") + toText(after.Parity);
    if (after.StopBits != before.StopBits)
        parts << QStringLiteral("Stop: ") + toText(after.StopBits);
    const auto& a = after.FlowControl;
    const auto& b = before.FlowControl;
    // RTS alone moves the preset to Custom; that is told as RTS, not as flow control.
    if (a.OutCTSFlow != b.OutCTSFlow || a.XonXoffIn != b.XonXoffIn || a.XonXoffOut != b.XonXoffOut ||
        (a.ControlRTS == rtsHandshake) != (b.ControlRTS == rtsHandshake))
        parts << QStringLiteral("FlowControl: ") + toText(a.FlowControl());
    // A change into or out of handshake was already told as flow control above, so RTS is named
    // only when neither side is handshake. Going from rtsEnable to rtsDisable skips the flow
    // control part and yields just "RTS off".
    if (a.ControlRTS != b.ControlRTS && a.ControlRTS != rtsHandshake && b.ControlRTS != rtsHandshake)
        parts << (a.ControlRTS == rtsEnable ? QStringLiteral("RTS on") : QStringLiteral("RTS off"));
    if (a.ControlDTR != b.ControlDTR)
        parts << (a.ControlDTR == dtrDisable ? QStringLiteral("DTR off") : QStringLiteral("DTR on"));
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Holds the share's whole state and is itself the ServedPort given to the RFC 2217 session, so a
// client's request comes back into applyLine(), purge() or modemLines() while fromClient() is
// still inside the session's receive().
struct PortShare::Impl : rfc2217::ServedPort {
    // A slot is in use exactly while stream is set. The session exists only for the RFC 2217 way,
    // so testing it also tells whether data needs escaping.
    struct Client {
        std::unique_ptr<ShareStream> stream;
        std::unique_ptr<rfc2217::ServerSession> session;
        QString name;
        uint64_t serial = 0; // tells a send's completion whose it was
    };
    // The notifiers watch the descriptors held in listening and must be gone before those are
    // closed.
    struct Listener {
        ShareListening listening;
        std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    };

    Impl(PortShare& owner, TComPort& p, Traffic& t, Send s)
        : q(owner), port(p), traffic(t), send(std::move(s)) {}

    // Emits the signals and serves as the context object of the connections, so Qt cuts them when
    // the share is destroyed.
    PortShare& q;
    TComPort& port;
    Traffic& traffic;
    Send send;
    ShareOptions options;
    bool active = false;
    SharePty pty;
    // Runs while the pty is open without a client; watchPty() stops it on finding one and
    // dropClient() starts it again.
    QTimer ptyWatch;
    Listener listeners[kWays];
    Client clients[kWays];
    // Incremented before use, so the first client gets 1 and 0 is left to mean an empty slot.
    uint64_t serials = 0;
    std::string escaped; // reused for a chunk with its IACs doubled

    // --- ServedPort: what an RFC 2217 client drives --------------------
    rfc2217::ServedLine line() const override { return servedLine(port.Settings()); }

    // Lays the wanted line over the present settings, so whatever a ServedLine does not carry
    // keeps its value. The return value is read back from the port, which lets the client learn
    // the real outcome even when its request was refused.
    rfc2217::ServedLine applyLine(const rfc2217::ServedLine& wanted) override {
        const PortSettings before = port.Settings();
        const PortSettings after = withServedLine(before, wanted);
        if (after != before) {
            try {
                port.SetSettings(after);
            } catch (const std::exception&) {
                // Refused: the port keeps what it had, and the answer says so.
                try {
                    port.SetSettings(before);
                } catch (const std::exception&) {
                }
            }
            // Compared with the port's settings as they are now, not with the wanted ones, so a
            // refused change that was rolled back is not announced.
            if (port.Settings() != before)
                emit q.settingsChanged(describeChange(before, port.Settings()));
        }
        return servedLine(port.Settings());
    }

    // There is no result to hand back to the session, so a failing purge is swallowed rather than
    // thrown through the protocol code.
    void purge(bool input, bool output) override {
        try {
            port.ClearBuffer(input, output);
        } catch (const std::exception&) {
        }
    }

    ModemLines modemLines() const override { return port.Lines(); }

    // --- clients -------------------------------------------------------
    void addClient(Way way, std::unique_ptr<ShareStream> stream, const QString& name) {
        // The slot must be empty: watchPty() and accept() both check that before they come here.
        Client& c = clients[index(way)];
        c.stream = std::move(stream);
        c.name = name;
        c.serial = ++serials;
        ShareStream* s = c.stream.get();
        QObject::connect(s, &ShareStream::arrived, &q,
                         [this, way](const QByteArray& bytes) { fromClient(way, bytes); });
        QObject::connect(s, &ShareStream::ended, &q, [this, way](int) { dropClient(way); });
        // The session starts only once the stream is in place, and its greeting is queued in this
        // same call, ahead of any device data that toClients() adds later.
        if (way == Way::Rfc2217) {
            c.session = std::make_unique<rfc2217::ServerSession>(*this);
            const std::string greeting = c.session->start();
            s->put(greeting.data(), greeting.size());
        }
        emit q.changed();
    }

    // The client leaves; its stream goes once the call that found it has
    // returned. A program on the pty cannot be closed from here: one that is
    // dropped while it still holds the pty (it fell behind) gets a hang-up
    // instead, and the link a pty of its own, or it would read on past a gap.
    void dropClient(Way way, bool hangUp = false) {
        Client& c = clients[index(way)];
        // Makes a second drop of the same client harmless, for instance when the stream reports
        // its end after it was already dropped.
        if (!c.stream)
            return;
        c.stream->finish();
        // Releasing empties the slot at once, so hasClient() is false and a new client fits in,
        // while the old object lives until the event loop deletes it.
        c.stream.release()->deleteLater();
        c.session.reset();
        c.name.clear();
        c.serial = 0;
        if (way == Way::Pty && pty.isOpen()) {
            if (hangUp && pty.open() != 0)
                pty.close(); // no new pty: that way is off
            pty.flush();     // the next program starts clean
            // watchPty() stopped the timer when this client came, so without a restart the next
            // program to open the pty would never be noticed.
            if (pty.isOpen())
                ptyWatch.start();
        }
        emit q.changed();
    }

    void fromClient(Way way, const QByteArray& bytes) {
        Client& c = clients[index(way)];
        // A cheap shared copy until data.data() detaches it; the session then edits its own bytes
        // and the signal's array stays as it was.
        QByteArray data = bytes;
        if (c.session) {
            // The session takes the protocol bytes out in place and returns how much line data is
            // left at the front. If 10 bytes arrive and 4 are data, n is 4 and the rest is cut
            // off.
            const std::size_t n = c.session->receive(data.data(), std::size_t(data.size()));
            data.truncate(int(n));
            answer(way);
            if (!c.stream)
                return; // a request closed the port, and the share with it
        }
        // A piece made up of protocol only puts nothing on the line, so reading must not be
        // stopped: no completion would come to start it again.
        if (data.isEmpty())
            return;
        // Held back until this piece is on the line.
        c.stream->setReading(false);
        // Guards against a slot that changed hands. If client 4 leaves and client 5 arrives before
        // the send completes, the numbers differ and the late completion does not touch client 5's
        // reading.
        const uint64_t serial = c.serial;
        // The completion may run after the share is gone. The lambda's this points to the Impl,
        // which dies with the share, so self is tested before anything else is touched.
        QPointer<PortShare> self(&q);
        try {
            send(data, [this, self, way, serial] {
                if (!self)
                    return;
                Client& now = clients[index(way)];
                if (now.stream && now.serial == serial)
                    now.stream->setReading(true);
            });
        } catch (const std::exception&) {
            dropClient(way); // the port is not open: nowhere to put it
        }
    }

    // What the RFC 2217 session owes its client.
    void answer(Way way) {
        // Called after each event that may make the session owe something: received bytes, a modem
        // line change and line errors. It also brings the stream's hold in line with the client's
        // suspend state, which is separate from the setReading() pacing in fromClient().
        Client& c = clients[index(way)];
        if (!c.session || !c.stream)
            return;
        const std::string out = c.session->takeOutgoing();
        if (!out.empty())
            c.stream->put(out.data(), out.size());
        c.stream->setHeld(c.session->suspended());
    }

    // Gives the same chunk to each connected client in turn; one that cannot keep it is dropped
    // without affecting the others.
    void toClients(const char* data, std::size_t n) {
        for (int i = 0; i < kWays; ++i) {
            Client& c = clients[i];
            if (!c.stream)
                continue;
            bool kept = true;
            // In the Telnet stream of RFC 2217 a data byte 0xFF must be doubled to be told from a
            // command: 41 FF 42 goes out as 41 FF FF 42. Raw and pty clients get the bytes
            // unchanged.
            if (c.session) {
                escaped.clear();
                rfc2217::ServerSession::escapeInto(escaped, data, n);
                kept = c.stream->put(escaped.data(), escaped.size());
            } else {
                kept = c.stream->put(data, n);
            }
            if (!kept) {
                // Copied first because dropClient() clears the name that the message needs.
                const QString who = c.name;
                dropClient(Way(i), true);
                emit q.clientDropped(QStringLiteral("%1 fell more than %2 MiB behind the device")
                                         .arg(who)
                                         .arg(ShareStream::kOutputLimit >> 20));
            }
        }
    }

    // --- ways ----------------------------------------------------------
    void watchPty() {
        if (clients[index(Way::Pty)].stream || !pty.hasClient())
            return;
        std::unique_ptr<ShareStream> stream;
        try {
            stream = std::make_unique<ShareStream>(pty.master(), false);
        } catch (const std::exception&) {
            return; // no thread for it now: the watch tries again
        }
        ptyWatch.stop();
        addClient(Way::Pty, std::move(stream), QStringLiteral("pty"));
    }

    // Empties the whole queue of waiting connections and stops at the first failure of accept4.
    // This relies on a non-blocking listening socket: with the queue empty, the call has to fail
    // rather than wait on the window thread.
    void accept(Way way, int listenFd) {
        for (;;) {
            // On Linux an accepted socket does not inherit these flags from the listening one.
            // Close-on-exec keeps the connection from leaking into programs started while the
            // client is there.
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            if (clients[index(way)].stream) {
                ::close(fd); // one client at a time: the second sees a plain close
                continue;
            }
            // Turns off Nagle's algorithm, so that small pieces such as single echoed characters
            // go out without waiting for an acknowledgement.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            const QString name = peerName(fd);
            std::unique_ptr<ShareStream> stream;
            try {
                stream = std::make_unique<ShareStream>(fd, true);
            } catch (const std::exception&) {
                continue; // no thread for it: closed as a second client would be
            }
            addClient(way, std::move(stream), name);
        }
    }

    void listen(Way way, uint16_t portNumber) {
        Listener& l = listeners[index(way)];
        l.listening = listenForShare(portNumber, options.anyAddress);
        if (l.listening.fds.empty())
            throw Failure(QStringLiteral("Cannot share on port %1: %2")
                              .arg(portNumber)
                              .arg(QString::fromLocal8Bit(std::strerror(l.listening.error))));
        // One port number may be served by several sockets. They all lead to the same client slot,
        // so a client on one of them shuts out a second on the others.
        for (int fd : l.listening.fds) {
            auto n = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(n.get(), &QSocketNotifier::activated, &q, [this, way, fd] { accept(way, fd); });
            l.notifiers.push_back(std::move(n));
        }
    }

    // Works on ways that were never started too, since a missing stream is skipped and the
    // listener steps then find nothing. It emits nothing; telling the owner is left to the caller.
    void closeAll() {
        for (int i = 0; i < kWays; ++i) {
            Client& c = clients[i];
            if (c.stream)
                c.stream->finish();
            c.stream.reset(); // closes the socket: the client sees the end
            c.session.reset();
            c.name.clear();
            Listener& l = listeners[i];
            // Notifiers first: one left on a closed descriptor would watch a number the system may
            // already have given to something else.
            l.notifiers.clear();
            closeListening(l.listening);
        }
        ptyWatch.stop();
        pty.close();
    }
};

PortShare::PortShare(TComPort& port, Traffic& traffic, Send send, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(*this, port, traffic, std::move(send))) {
    d->ptyWatch.setInterval(kPtyWatchMs);
    connect(&d->ptyWatch, &QTimer::timeout, this, [this] { d->watchPty(); });
    // The flags say which line changed, not its level. These connections last as long as the
    // share, also while it is stopped, so a missing session is normal and ends the call.
    auto modem = [this](bool cts, bool dsr) {
        Impl::Client& c = d->clients[index(Way::Rfc2217)];
        if (!c.session)
            return;
        c.session->modemChanged(cts, dsr);
        d->answer(Way::Rfc2217);
    };
    connect(&port, &TComPort::OnCTSChange, this, [modem](bool) { modem(true, false); });
    connect(&port, &TComPort::OnDSRChange, this, [modem](bool) { modem(false, true); });
    connect(&port, &TComPort::OnError, this, [this](TComErrors errors) {
        Impl::Client& c = d->clients[index(Way::Rfc2217)];
        if (!c.session)
            return;
        c.session->lineErrors(errors);
        d->answer(Way::Rfc2217);
    });
}

PortShare::~PortShare() {
    // The traffic may be gone already (a window's members go before its children).
    detachFromTraffic();
    // closeAll() rather than stop(), so no changed() is emitted from a share that is being
    // destroyed.
    d->closeAll();
}

// Ways are opened first and the sink is added last, so no device data reaches a share that is only
// half started. When a running share is restarted and the new start fails, it stays stopped.
void PortShare::start(const ShareOptions& options) {
    stop();
    // Stored before the ways are opened, because listen() reads anyAddress from here.
    d->options = options;
    try {
        if (options.pty) {
            if (int e = d->pty.open())
                throw Failure(QStringLiteral("Cannot make a pseudo-terminal: %1")
                                  .arg(QString::fromLocal8Bit(std::strerror(e))));
            d->ptyWatch.start();
        }
        if (options.rfc2217)
            d->listen(Way::Rfc2217, options.rfc2217Port);
        if (options.raw)
            d->listen(Way::Raw, options.rawPort);
    } catch (...) {
        // Undoes the ways that did start: if the pty and the RFC 2217 port opened but the raw port
        // is taken, both are closed again before the failure goes on to the caller.
        d->closeAll();
        throw;
    }
    d->active = true;
    d->traffic.addSink(this);
    emit changed();
}

void PortShare::stop() {
    if (!d->active)
        return;
    // Detached first so that no data arrives for clients being closed. active is cleared before
    // changed() goes out, so whoever handles the signal sees a stopped share.
    detachFromTraffic();
    d->closeAll();
    d->active = false;
    emit changed();
}

const ShareOptions& PortShare::options() const {
    return d->options;
}

bool PortShare::isActive() const {
    return d->active;
}

QString PortShare::ptyPath() const {
    return d->pty.path();
}

QString PortShare::linkPath() const {
    return d->pty.linkPath();
}

// The port really bound, which differs from the one in the options when those asked for 0.
uint16_t PortShare::listeningPort(Way way) const {
    return d->listeners[index(way)].listening.port;
}

QString PortShare::client(Way way) const {
    return d->clients[index(way)].name;
}

bool PortShare::hasClient(Way way) const {
    return d->clients[index(way)].stream != nullptr;
}

// Only ways that are open now appear. With just raw on 2218, every address and no client, the text
// is "Shared: raw *:2218"; on loopback the host part is empty and it reads "raw :2218".
QString PortShare::summary() const {
    if (!d->active)
        return {};
    const QString host = d->options.anyAddress ? QStringLiteral("*") : QString();
    QStringList parts;
    for (Way way : {Way::Pty, Way::Rfc2217, Way::Raw}) {
        QString part;
        // The pty may be closed although the options ask for it, when dropClient() could not make
        // a new one; it is then left out.
        if (way == Way::Pty && d->pty.isOpen())
            part = d->pty.path();
        else if (way != Way::Pty && listeningPort(way) != 0)
            part = wayName(way) + QStringLiteral(" %1:%2").arg(host).arg(listeningPort(way));
        else
            continue;
        if (way != Way::Pty && hasClient(way))
            part += QStringLiteral(" (%1)").arg(client(way));
        else if (way == Way::Pty && hasClient(way))
            part += QStringLiteral(" (in use)");
        parts << part;
    }
    return QStringLiteral("Shared: ") + parts.join(QStringLiteral(", "));
}

void PortShare::received(const char* data, int64_t n, int64_t) {
    d->toClients(data, std::size_t(n));
}

} // namespace quorvel
