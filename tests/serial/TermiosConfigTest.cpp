// The termios2 fields built for a line request, checked without a device:
// each row changes one field of the request and says which bits it must give.

#include "serial/TermiosConfig.h"

// Kernel header only: glibc's <termios.h> has no termios2 and clashes with it.
#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace quorvel {
namespace {

// The bits the line settings own in c_cflag and c_iflag.
constexpr unsigned kLineCflag = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT);
// IXANY is in the mask although no row expects it. cookedTty() sets it, so each row also checks
// that it is cleared.
constexpr unsigned kFlowIflag = IXON | IXOFF | IXANY;

// What a tty has before anyone configures it: cooked mode at 38400 Bd, 7E2
// with hardware flow and XON/XOFF with IXANY, so that every row must clear
// something.
termios2 cookedTty() {
    termios2 t{};
    t.c_iflag = ICRNL | IXON | IXOFF | IXANY | IMAXBEL | IUTF8 | BRKINT | INPCK | ISTRIP;
    t.c_oflag = OPOST | ONLCR;
    // The size is a field, not a flag. With the usual values, or-ing CS6 (0x10) onto a leftover
    // CS7 (0x20) gives 0x30, which is CS8, so the old size must be masked out first. The same goes
    // for the two speed fields.
    t.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS | CREAD | HUPCL | B38400 | (B38400 << IBSHIFT);
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    t.c_line = 0;
    t.c_cc[VINTR] = 3;
    // VMIN and VTIME start nonzero, so the zeros expected in raw mode must have been written.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    t.c_cc[VSTART] = 17;
    t.c_cc[VSTOP] = 19;
    // No row asks for 38400, so a speed field left as found fails every row.
    t.c_ispeed = t.c_ospeed = 38400;
    return t;
}

// One row of the table: change edits a default request in place, and the masked result must equal
// the expected bits exactly, so an extra bit fails as much as a missing one.
struct BuildCase {
    const char* name;
    std::function<void(LineRequest&)> change; // from the default request (9600 8N1, no flow)
    unsigned cflag;                           // c_cflag & kLineCflag
    unsigned iflag;                           // c_iflag & kFlowIflag
    uint32_t speed;                           // c_ispeed and c_ospeed
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BuildCase. Without it a failing row is printed as raw bytes.
void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << c.name;
}

// c_cflag holds the output speed code in CBAUD and the input code in the same bits IBSHIFT higher.
// With B9600 as 0xd and a shift of 16 this gives 0xd000d.
constexpr unsigned speedBits(unsigned code) {
    return code | (code << IBSHIFT);
}
const unsigned k9600 = speedBits(B9600);

// The names become the suffixes of the test names, so they must be unique and made of letters,
// digits or underscores.
const BuildCase kBuildCases[] = {
    {"Defaults", [](LineRequest&) {}, CS8 | k9600, 0, 9600},
    // Data bits.
    {"FiveDataBits", [](LineRequest& r) { r.dataBits = 5; }, CS5 | k9600, 0, 9600},
    {"SixDataBits", [](LineRequest& r) { r.dataBits = 6; }, CS6 | k9600, 0, 9600},
    {"SevenDataBits", [](LineRequest& r) { r.dataBits = 7; }, CS7 | k9600, 0, 9600},
    // Parity: mark and space are stick parity, the bit stuck at PARODD.
    {"OddParity", [](LineRequest& r) { r.parity = prOdd; }, CS8 | PARENB | PARODD | k9600, 0, 9600},
    {"EvenParity", [](LineRequest& r) { r.parity = prEven; }, CS8 | PARENB | k9600, 0, 9600},
    {"MarkParity", [](LineRequest& r) { r.parity = prMark; }, CS8 | PARENB | CMSPAR | PARODD | k9600, 0, 9600},
    {"SpaceParity", [](LineRequest& r) { r.parity = prSpace; }, CS8 | PARENB | CMSPAR | k9600, 0, 9600},
    // Stop bits: 1.5 exists only as CSTOPB with 5 data bits.
    {"TwoStopBits", [](LineRequest& r) { r.stopBits = sbTwoStopBits; }, CS8 | CSTOPB | k9600, 0, 9600},
    {"TwoStopBitsWithSix",
     [](LineRequest& r) {
         // Six is the smallest size that takes two stop bits; the same request with five is among
         // the refused rows.
         r.stopBits = sbTwoStopBits;
         r.dataBits = 6;
     },
     CS6 | CSTOPB | k9600, 0, 9600},
    {"OneAndAHalfStopBitsWithFive",
     [](LineRequest& r) {
         // Both changes are needed: the default 8 data bits, like 6 and 7, are refused with 1.5
         // stop bits.
         r.stopBits = sbOne5StopBits;
         r.dataBits = 5;
     },
     CS5 | CSTOPB | k9600, 0, 9600},
    // Speeds: a standard rate by its code, any other by BOTHER; both directions alike.
    {"Speed50", [](LineRequest& r) { r.speed = 50; }, CS8 | speedBits(B50), 0, 50},
    {"Speed110", [](LineRequest& r) { r.speed = 110; }, CS8 | speedBits(B110), 0, 110},
    {"Speed115200", [](LineRequest& r) { r.speed = 115200; }, CS8 | speedBits(B115200), 0, 115200},
    {"Speed4000000", [](LineRequest& r) { r.speed = 4000000; }, CS8 | speedBits(B4000000), 0, 4000000},
    {"Speed14400IsCustom", [](LineRequest& r) { r.speed = 14400; }, CS8 | speedBits(BOTHER), 0, 14400},
    {"Speed56000IsCustom", [](LineRequest& r) { r.speed = 56000; }, CS8 | speedBits(BOTHER), 0, 56000},
    {"Speed1IsCustom", [](LineRequest& r) { r.speed = 1; }, CS8 | speedBits(BOTHER), 0, 1},
    {"LargestSpeedIsCustom", [](LineRequest& r) { r.speed = std::numeric_limits<int32_t>::max(); },
     CS8 | speedBits(BOTHER), 0, static_cast<uint32_t>(std::numeric_limits<int32_t>::max())},
    // Flow control: one switch for CTS output flow and RTS input flow.
    {"OutCtsFlow", [](LineRequest& r) { r.flow.OutCTSFlow = true; }, CS8 | CRTSCTS | k9600, 0, 9600},
    {"RtsHandshake", [](LineRequest& r) { r.flow.ControlRTS = rtsHandshake; }, CS8 | CRTSCTS | k9600, 0, 9600},
    {"RtsEnableIsNoFlow", [](LineRequest& r) { r.flow.ControlRTS = rtsEnable; }, CS8 | k9600, 0, 9600},
    {"RtsToggleIsNoFlow", [](LineRequest& r) { r.flow.ControlRTS = rtsToggle; }, CS8 | k9600, 0, 9600},
    {"DtrHandshakeIsNoFlow", [](LineRequest& r) { r.flow.ControlDTR = dtrHandshake; }, CS8 | k9600, 0, 9600},
    {"XonXoffOut", [](LineRequest& r) { r.flow.XonXoffOut = true; }, CS8 | k9600, IXON, 9600},
    {"XonXoffIn", [](LineRequest& r) { r.flow.XonXoffIn = true; }, CS8 | k9600, IXOFF, 9600},
    {"HardwarePreset", [](LineRequest& r) { r.flow.SetFlowControl(fcHardware); }, CS8 | CRTSCTS | k9600, 0,
     9600},
    {"SoftwarePreset", [](LineRequest& r) { r.flow.SetFlowControl(fcSoftware); }, CS8 | k9600, IXON | IXOFF,
     9600},
    // Everything at once.
    {"Custom7O2WithAllFlow",
     [](LineRequest& r) {
         // 250000 has no code of its own, so the code is BOTHER and the number itself stands in
         // c_ispeed and c_ospeed.
         r.speed = 250000;
         r.dataBits = 7;
         r.parity = prOdd;
         r.stopBits = sbTwoStopBits;
         r.flow.OutCTSFlow = true;
         r.flow.XonXoffIn = r.flow.XonXoffOut = true;
     },
     CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | speedBits(BOTHER), IXON | IXOFF, 250000},
};

class TermiosBuildTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(TermiosBuildTest, RequestGivesItsLineBits) {
    const BuildCase& c = GetParam();
    LineRequest r;
    c.change(r);
    const termios2 found = cookedTty();
    termios2 t{};
    // A refusal would leave t all zeros and make the checks below meaningless, so the test stops
    // here.
    ASSERT_EQ(buildTermios(r, found, t), 0);
    EXPECT_EQ(t.c_cflag & kLineCflag, c.cflag) << std::hex << (t.c_cflag & kLineCflag) << " != " << c.cflag;
    EXPECT_EQ(t.c_iflag & kFlowIflag, c.iflag);
    // The numeric speeds are expected for standard rates too, not just with BOTHER: 115200 must
    // give B115200 and the number 115200 in both directions.
    EXPECT_EQ(t.c_ispeed, c.speed);
    EXPECT_EQ(t.c_ospeed, c.speed);
}

// Runs the same table a second time, to show that no line setting switches a part of raw mode back
// on.
TEST_P(TermiosBuildTest, RawModeWhateverTheRequest) {
    LineRequest r;
    GetParam().change(r);
    const termios2 found = cookedTty();
    termios2 t{};
    ASSERT_EQ(buildTermios(r, found, t), 0);
    // Bytes pass unchanged both ways, reads never wait, the carrier is ignored.
    EXPECT_EQ(t.c_iflag & ~kFlowIflag & (ICRNL | IMAXBEL | IUTF8 | BRKINT | INPCK | ISTRIP), 0u);
    // With OPOST off the tty ignores the other output flags, so ONLCR can stay set, as checked
    // below, without changing any byte.
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN), 0u);
    // The found state has CREAD but not CLOCAL, so CLOCAL has to be added by the build.
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), unsigned(CREAD | CLOCAL));
    // With both at 0 a read returns at once with whatever is there, even nothing.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    // What the line settings do not own is kept.
    EXPECT_EQ(t.c_oflag & ONLCR, unsigned(ONLCR));
    EXPECT_EQ(t.c_cflag & HUPCL, unsigned(HUPCL));
    // t began as zeros, so the 3 seen here can only have come from found.
    EXPECT_EQ(t.c_cc[VINTR], found.c_cc[VINTR]);
    EXPECT_EQ(t.c_line, found.c_line);
}

INSTANTIATE_TEST_SUITE_P(Fields, TermiosBuildTest, ::testing::ValuesIn(kBuildCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TermiosBuild, EveryRawModeBitIsClearedFromAnyStart) {
    termios2 found;
    // Sets every bit, including those cookedTty() leaves off, such as PARMRK, IGNCR, ECHONL and
    // TOSTOP, so a flag missing from the clearing shows up here.
    std::memset(&found, 0xff, sizeof found);
    termios2 t{};
    ASSERT_EQ(buildTermios(LineRequest{}, found, t), 0);
    EXPECT_EQ(t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                           INPCK | IGNPAR | IUCLC | IMAXBEL | IUTF8),
              0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ICANON | ISIG | IEXTEN |
                           TOSTOP),
              0u);
    // CMSPAR, PARODD and both speed fields were all ones too; just the default 8N1 at 9600 may
    // remain.
    EXPECT_EQ(t.c_cflag & kLineCflag, CS8 | k9600);
}

TEST(TermiosBuild, XonXoffCharactersAreTheRequested) {
    // The first pair equals what cookedTty() already holds, so it is the other two that prove the
    // characters are written. 0 and 255 are the ends of the range.
    const struct {
        unsigned char xon, xoff;
    } cases[] = {{17, 19}, {'A', 'B'}, {0, 255}};
    for (const auto& c : cases) {
        // The casts make the trace print 17/19 instead of control characters.
        SCOPED_TRACE(testing::Message() << int(c.xon) << "/" << int(c.xoff));
        LineRequest r;
        r.xonChar = c.xon;
        r.xoffChar = c.xoff;
        termios2 t{};
        // The request switches on no XON/XOFF flow, so the characters must be set regardless of
        // it.
        ASSERT_EQ(buildTermios(r, cookedTty(), t), 0);
        EXPECT_EQ(t.c_cc[VSTART], c.xon);
        EXPECT_EQ(t.c_cc[VSTOP], c.xoff);
    }
}

// No expected bits here: every row has the same outcome, EINVAL and an untouched result.
struct RefusedCase {
    const char* name;
    std::function<void(LineRequest&)> change;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

// The rows sit just outside what the build table accepts: 4 and 9 around 5 to 8 data bits, speed 0
// below speed 1.
const RefusedCase kRefusedCases[] = {
    {"FourDataBits", [](LineRequest& r) { r.dataBits = 4; }},
    {"NineDataBits", [](LineRequest& r) { r.dataBits = 9; }},
    {"SpeedZero", [](LineRequest& r) { r.speed = 0; }},
    {"SpeedNegative", [](LineRequest& r) { r.speed = -9600; }},
    {"OneAndAHalfStopBitsWithSix",
     [](LineRequest& r) {
         r.stopBits = sbOne5StopBits;
         r.dataBits = 6;
     }},
    {"OneAndAHalfStopBitsWithSeven",
     [](LineRequest& r) {
         r.stopBits = sbOne5StopBits;
         r.dataBits = 7;
     }},
    {"OneAndAHalfStopBitsWithEight", [](LineRequest& r) { r.stopBits = sbOne5StopBits; }},
    {"TwoStopBitsWithFive",
     [](LineRequest& r) {
         // With 5 data bits CSTOPB means 1.5 stop bits, so two cannot be expressed and the request
         // is refused instead of rounded.
         r.stopBits = sbTwoStopBits;
         r.dataBits = 5;
     }},
};

class TermiosRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TermiosRefusedTest, RefusedWithEinvalAndNothingWritten) {
    LineRequest r;
    GetParam().change(r);
    // The check alone and the build must agree on the refusal.
    EXPECT_EQ(checkLineRequest(r), EINVAL);
    termios2 t = cookedTty();
    // Makes t differ from the found state passed below, where this is 3. A build that copied found
    // into t before refusing would leave 3 and fail the comparison.
    t.c_cc[VINTR] = 42;
    const termios2 before = t;
    EXPECT_EQ(buildTermios(r, cookedTty(), t), EINVAL);
    // Compares the whole struct, so a change to any field is noticed, the speeds and control
    // characters included.
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, TermiosRefusedTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace quorvel
