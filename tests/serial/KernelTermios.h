#pragma once
// The termios fields of a tty, decoded into plain values, so tests need no
// kernel header (which clashes with glibc's <termios.h>).

#include "serial/TermiosDevice.h"

#include <cstdint>

namespace quorvel::test {

struct LineView {
    uint32_t ispeed = 0, ospeed = 0;
    bool customSpeed = false; // BOTHER
    int dataBits = 0;
    bool twoStopBits = false;                                    // CSTOPB
    bool parity = false, oddParity = false, stickParity = false; // PARENB, PARODD, CMSPAR
    bool rtsCts = false;                                         // CRTSCTS
    bool ixon = false, ixoff = false;
    bool raw = false;                 // no ICANON, ECHO, ISIG, OPOST, ICRNL, INPCK, ISTRIP
    bool local = false, read = false; // CLOCAL, CREAD
    unsigned vmin = 0, vtime = 0, vstart = 0, vstop = 0;

    bool operator==(const LineView&) const = default;
};

LineView decode(const TermiosRequest& t);
// Reads the fields of the tty behind fd (for a pty master: its slave's fields).
bool readLine(int fd, LineView& out);

} // namespace quorvel::test
