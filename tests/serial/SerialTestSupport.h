#pragma once
// Shared helpers for the serial tests: pseudo-terminal pairs, waiting on the
// event loop with a deadline, and an event log of a TComPort.

#include "serial/ComPort.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::test {

// A pseudo-terminal pair: the test holds the master side, the component opens
// the slave by its path.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    int master() const { return master_; }
    QString slavePath() const { return slavePath_; }
    // Closing the master side is how a pty models an unplugged device.
    void closeMaster();

    // Writes everything (the master is non-blocking; waits with a deadline).
    bool writeAll(const std::string& bytes, int timeoutMs = 5000);
    // Reads until count bytes came or the deadline passed.
    std::string readExactly(std::size_t count, int timeoutMs = 5000);
    // What arrives within the given time (for "nothing arrives" checks).
    std::string readFor(int ms);

private:
    int master_ = -1;
    QString slavePath_;
};

// Runs the event loop until pred() holds or the time is up; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Waits for pred() without running the event loop (deliveries stay queued).
bool spinUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Runs every event already queued for this thread, a few rounds deep.
void drainEvents();

// Records every event of a port, in order, as short texts:
// "open", "close", "rx:<count>", "cts:<0|1>", "dsr:<0|1>", "error:<bits>", "failure:<message>".
class EventLog {
public:
    explicit EventLog(TComPort& port);
    QStringList events;
    // Called inside OnRxChar with the port and the count (after logging).
    std::function<void(int)> onRx;
    std::function<void(TComErrors)> onError;
    std::function<void(bool)> onCts;
    std::function<void()> onAfterOpen;
    std::function<void()> onAfterClose;
    int count(const QString& prefix) const;
};

} // namespace quorvel::test
