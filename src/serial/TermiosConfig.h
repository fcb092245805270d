#pragma once
// The termios2 configuration for a requested line, built without a device:
// one small step per field, each a pure function of the request and of the
// fields found, so a table of requests can check every bit.
//
// termios2 comes from <asm/termbits.h>, which clashes with glibc's
// <termios.h>: include the former (only) where its fields are read.

#include "serial/SerialDevice.h"

struct termios2;

namespace quorvel {

// 0 when a tty may be asked for the request; EINVAL for what none can do:
// data bits outside 5..8, a speed of 0 or below, 1.5 stop bits with other than
// 5 data bits (the tty's 1.5 stop bits are CSTOPB with 5 data bits), 2 stop
// bits with 5 data bits.
int checkLineRequest(const LineRequest& request);

// Writes to `out` the fields `found` (what the tty has now) changed as the
// request asks: raw mode (no line editing, echo, signals or translation in
// either direction; reads that never wait; the receiver on and the modem
// status lines ignored for open and read), data bits, stop bits, parity,
// CTS/RTS and XON/XOFF flow control, the speed (a standard rate by its code,
// any other by BOTHER; both directions alike) and the XON/XOFF characters.
// Every other field and bit is kept. Returns checkLineRequest(request); on a
// refusal `out` is not touched.
int buildTermios(const LineRequest& request, const termios2& found, termios2& out);

} // namespace quorvel
