#pragma once
// The serial ports the system lists.

#include <QStringList>

namespace quorvel {

// The system's serial ports, sorted as text without regard to case; each
// name is a valid Port (it names /dev/<name>). Empty when nothing can be read.
QStringList serialPortNames();
// The same from another sysfs tty class folder (tests).
QStringList serialPortNamesIn(const QString& sysClassTty);

} // namespace quorvel
