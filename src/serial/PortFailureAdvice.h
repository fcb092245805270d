#pragma once
// What to tell a user whose port failed: the port, the system's words for
// the error and, where one fits, what to do about it. The second line of an
// error box; the failure's own message stays as the component gave it.
//
// portFailureAdvice() is a pure function of the facts; probePortFailure()
// gathers the facts from the system (stat of the device, /proc, the port
// list, how a network port's connection ended) and never fails (what it
// cannot read stays empty).

#include "serial/PortNames.h"

#include <QString>
#include <QStringList>

namespace quorvel {

struct PortFailureFacts {
    QString port;        // the Port as set (a name, a path or a URL)
    QString message;     // the component's failure message
    int error = 0;       // the system's error number, 0 when none
    QString group;       // the group owning the device (for a refused access)
    QStringList holders; // programs holding the device: "minicom (pid 4711)"
    QStringList present; // ports that exist (for a missing one)
    // A network port's ECONNRESET: the other side closed the connection in
    // order, not with a reset (the number is the same for both).
    bool closedByPeer = false;
};

// The error number at the end of a failure message (" (Error: n)"); 0 when
// the message carries none.
int errorNumberOf(const QString& message);

// The system's words for an error number ("Permission denied").
QString systemErrorText(int error);

// What happened in a few words: the system's words for the error, or what a
// network port's ECONNRESET really was.
QString failureWords(const PortFailureFacts& facts);

// Two lines at most: "<device>: <failure's words>." and a hint.
QString portFailureAdvice(const PortFailureFacts& facts);

// Where probePortFailure() looks; tests point it into a made-up tree.
struct ProbeRoots {
    SystemRoots system;
    QString proc = QStringLiteral("/proc");
};

PortFailureFacts probePortFailure(const QString& port, const QString& message, const ProbeRoots& roots = {});

} // namespace quorvel
