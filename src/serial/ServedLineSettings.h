#pragma once
// A port's settings as an RFC 2217 client sees and changes them. A change
// from the client becomes the settings the setup dialog would have made for
// it: a listed rate picks its entry, any other rate is "Custom" with that
// number, and RTS/DTR set by the client are the lines' modes.

#include "serial/PortSettings.h"
#include "serial/Rfc2217Server.h"

namespace quorvel {

rfc2217::ServedLine servedLine(const PortSettings& s);

// The settings with every field of line that differs from servedLine(s)
// taken over; fields the settings cannot hold (a rate beyond 32 bits, RTS
// while the flow control drives it) stay as they were.
PortSettings withServedLine(PortSettings s, const rfc2217::ServedLine& line);

} // namespace quorvel
