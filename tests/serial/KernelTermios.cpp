/*
 * Reads a tty's line settings with TCGETS2 and turns the flag words into plain values. readLine()
 * repacks the kernel's termios2 into a TermiosRequest, the form decode() also accepts directly;
 * when the ioctl fails, out keeps its old value.
 */
#include "KernelTermios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace quorvel::test {

LineView decode(const TermiosRequest& t) {
    LineView v;
    v.ispeed = t.ispeed;
    v.ospeed = t.ospeed;
    // BOTHER in the speed bits means the rate stands as a number in ispeed and ospeed, not as a
    // Bxxx code.
    v.customSpeed = (t.cflag & CBAUD) == BOTHER;
    switch (t.cflag & CSIZE) {
    case CS5:
        v.dataBits = 5;
        break;
    case CS6:
        v.dataBits = 6;
        break;
    case CS7:
        v.dataBits = 7;
        break;
    default:
        v.dataBits = 8;
    }
    v.twoStopBits = t.cflag & CSTOPB;
    v.parity = t.cflag & PARENB;
    v.oddParity = t.cflag & PARODD;
    v.stickParity = t.cflag & CMSPAR;
    v.rtsCts = t.cflag & CRTSCTS;
    v.ixon = t.iflag & IXON;
    v.ixoff = t.iflag & IXOFF;
    v.raw = !(t.lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(t.oflag & OPOST) &&
            !(t.iflag & (ICRNL | INLCR | IGNCR | INPCK | ISTRIP | PARMRK | IGNBRK | BRKINT));
    v.local = t.cflag & CLOCAL;
    v.read = t.cflag & CREAD;
    v.vmin = t.vmin;
    v.vtime = t.vtime;
    v.vstart = t.vstart;
    v.vstop = t.vstop;
    return v;
}

bool readLine(int fd, LineView& out) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // Filled by position, so the order must follow TermiosRequest's fields.
    out = decode({t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag, t.c_ispeed, t.c_ospeed, t.c_cc[VMIN],
                  t.c_cc[VTIME], t.c_cc[VSTART], t.c_cc[VSTOP]});
    return true;
}

} // namespace quorvel::test
