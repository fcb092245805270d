#pragma once
// Waits for a vanished port to come back and opens it again.
//
// While waiting, a timer tries Open() on the port every interval (device
// paths twice a second, network ports every two seconds); a try is skipped
// while a modal window is up. A failing try is silent and waiting goes on;
// the first success stops waiting, and the port's own after-open events do
// the rest, as after a user's Connect.

#include <QObject>
#include <QTimer>

namespace quorvel {

class TComPort;

class PortReconnect : public QObject {
    Q_OBJECT
public:
    explicit PortReconnect(TComPort& port, QObject* parent = nullptr);

    // Starts waiting for the port's present Port (restarts when waiting).
    void start();
    // Stops waiting; nothing happens while not waiting.
    void stop();
    bool waiting() const { return timer_.isActive(); }
    // The interval for a port name, in milliseconds.
    static int intervalFor(const QString& port);

private:
    void tryOnce();

    TComPort& port_;
    QTimer timer_; // a child named "ReconnectTimer": its ticks are the tries
};

} // namespace quorvel
