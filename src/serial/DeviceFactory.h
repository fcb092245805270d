#pragma once
// Which back-end serves a port name, and the path a device back-end opens.

#include "serial/SerialDevice.h"

namespace quorvel {

// The back-end for a port name; every name that is not a known URL is a
// device path and gets the termios back-end.
std::unique_ptr<SerialDevice> makeSerialDevice(const QString& port);

// What the back-end's open() is given: a bare name ("ttyUSB0") is a device
// under /dev; "~/..." is under the home folder; any other path or a URL
// ("scheme://...") stays as it is.
QString deviceOpenName(const QString& port);

} // namespace quorvel
