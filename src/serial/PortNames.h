#pragma once
// The serial ports the system lists, the stable names udev keeps for them,
// and what each device is.
//
// Everything here reads the file system only (sysfs and /dev); nothing opens
// a device. Unreadable folders give empty results, never failures.

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel {

// Where the system's folders are; tests point them into a made-up tree.
struct SystemRoots {
    QString sys = QStringLiteral("/sys");
    QString dev = QStringLiteral("/dev");
};

// The system's serial ports, sorted as text without regard to case; each
// name is a valid Port (it names /dev/<name>). Empty when nothing can be read.
QStringList serialPortNames();
// The same from another sysfs tty class folder (tests).
QStringList serialPortNamesIn(const QString& sysClassTty);

// The links under <dev>/serial/by-id/ (names that survive a replug), as full
// paths, sorted. Empty when the folder does not exist (no USB serial device).
QStringList stablePortNames(const SystemRoots& roots = {});

// What the device behind a port is, from sysfs: "product (manufacturer)",
// either part alone when only one is known, empty when the system says
// nothing (a built-in UART, a pty, a URL). port is a kernel name ("ttyUSB0"),
// a path under <dev> or a link to one (a by-id name).
QString portDescription(const QString& port, const SystemRoots& roots = {});

// One entry of the setup dialog's port list.
struct PortEntry {
    QString name;        // what becomes Port
    QString description; // what the device is; may be empty
    bool operator==(const PortEntry&) const = default;
};

// The port's built-in loop-back back-end, always offered.
QString loopbackPortName();

// The setup dialog's list: the system's ports, the stable names and the
// loop-back port, each with its description, sorted as text without regard
// to case.
QList<PortEntry> availablePorts(const SystemRoots& roots = {});

// Sorts entries as text without regard to case (ties: exact order).
void sortPortEntries(QList<PortEntry>& entries);

} // namespace quorvel
