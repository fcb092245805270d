#include "serial/TermiosConfig.h"

// Kernel header only: glibc's <termios.h> has no termios2 and clashes with it.
#include <asm/termbits.h>
#include <cerrno>

namespace quorvel {

namespace {

struct StandardSpeed {
    int32_t speed;
    unsigned code;
};
constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

unsigned speedCode(int32_t speed) {
    for (const auto& s : kStandardSpeeds)
        if (s.speed == speed)
            return s.code;
    return BOTHER;
}

// Bytes pass unchanged both ways and a read returns what is there at once.
void setRawMode(termios2& t) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK | IGNPAR | IUCLC | IMAXBEL |
                   IUTF8);
    t.c_oflag &= ~OPOST;
    t.c_lflag &=
        ~(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ICANON | ISIG | IEXTEN | TOSTOP);
    // CLOCAL: a missing carrier neither blocks nor hangs up the port.
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

void setDataBits(termios2& t, int dataBits) {
    static constexpr unsigned sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag = (t.c_cflag & ~CSIZE) | sizes[dataBits - 5];
}

void setStopBits(termios2& t, TStopBits stopBits) {
    t.c_cflag &= ~CSTOPB;
    if (stopBits != sbOneStopBit)
        t.c_cflag |= CSTOPB;
}

// Mark and space are parity with CMSPAR: the parity bit is stuck at PARODD.
void setParity(termios2& t, TParityBits parity) {
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (parity) {
    case prNone:
        break;
    case prOdd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case prEven:
        t.c_cflag |= PARENB;
        break;
    case prMark:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case prSpace:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
}

// The tty has one switch for CTS output flow and RTS input flow together.
// The RTS and DTR levels themselves are modem bits, set apart from termios.
void setFlowControl(termios2& t, const TComFlowControl& flow) {
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flow.XonXoffOut)
        t.c_iflag |= IXON;
    if (flow.XonXoffIn)
        t.c_iflag |= IXOFF;
    t.c_cflag &= ~CRTSCTS;
    if (flow.OutCTSFlow || flow.ControlRTS == rtsHandshake)
        t.c_cflag |= CRTSCTS;
}

void setSpeed(termios2& t, int32_t speed) {
    const unsigned code = speedCode(speed);
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = t.c_ospeed = static_cast<speed_t>(speed);
}

void setFlowChars(termios2& t, unsigned char xon, unsigned char xoff) {
    t.c_cc[VSTART] = xon;
    t.c_cc[VSTOP] = xoff;
}

} // namespace

int checkLineRequest(const LineRequest& r) {
    if (r.dataBits < 5 || r.dataBits > 8 || r.speed <= 0)
        return EINVAL;
    if (r.stopBits == sbOne5StopBits && r.dataBits != 5)
        return EINVAL;
    if (r.stopBits == sbTwoStopBits && r.dataBits == 5)
        return EINVAL;
    return 0;
}

int buildTermios(const LineRequest& r, const termios2& found, termios2& out) {
    if (int e = checkLineRequest(r))
        return e;
    termios2 t = found;
    setRawMode(t);
    setDataBits(t, r.dataBits);
    setStopBits(t, r.stopBits);
    setParity(t, r.parity);
    setFlowControl(t, r.flow);
    setSpeed(t, r.speed);
    setFlowChars(t, r.xonChar, r.xoffChar);
    out = t;
    return 0;
}

} // namespace quorvel
