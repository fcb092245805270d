#pragma once
// Shared helpers for the serial tests: waiting without the event loop and an
// event log of a TComPort (pty pairs and waitUntil come from tests/support).

#include "Pty.h"
#include "Wait.h"
#include "serial/ComPort.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::test {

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
