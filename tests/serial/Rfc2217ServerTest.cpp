// COM-PORT-OPTION from the server's side: what a client's requests do to the
// served port, what they are answered with, and which notifications go out.

#include "serial/Rfc2217Server.h"
#include "serial/ServedLineSettings.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quorvel::rfc2217 {
namespace {

using telnet::IAC;

// Takes ints so that values above 0x7F can be listed in braces without narrowing, and pushes them
// one by one so that zero bytes stay in the string.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// A client's request as it comes over the wire.
std::string request(unsigned char command, const std::string& value) {
    // The command goes in as a one-character string, which keeps a zero command byte; framing and
    // the doubling of IAC bytes are left to subnegotiation().
    return telnet::subnegotiation(telnet::optComPort, std::string(1, static_cast<char>(command)) + value);
}

// The server's answer to it.
std::string answer(unsigned char command, const std::string& value) {
    return request(static_cast<unsigned char>(command + kServerOffset), value);
}

const std::string kClientAgrees = bytes({IAC, telnet::WILL, telnet::optComPort});

// Refuses rates above a megabit and two stop bits, as a real UART might.
class FakePort : public ServedPort {
public:
    ServedLine line() const override { return line_; }
    // A refusal leaves line_ as it was, with none of the wanted fields taken over, and returns it.
    // A rate of exactly 1,000,000 still passes; BaudRefused asks for 0x001E8480 = 2,000,000, so
    // its answer carries the 9600 (0x2580) still in force.
    ServedLine applyLine(const ServedLine& wanted) override {
        ++applied;
        if (wanted.speed > 1'000'000 || wanted.stopSize == 2)
            return line_;
        return line_ = wanted;
    }
    void purge(bool input, bool output) override { purges.push_back({input, output}); }
    ModemLines modemLines() const override { return lines; }

    ServedLine line_;
    // CTS on and DSR off, which is the state byte 0x10 in the expected notifications.
    ModemLines lines{true, false};
    int applied = 0;
    std::vector<std::pair<bool, bool>> purges;
};

// A session on a fake port, past its opening exchange. The port comes first because members are
// built in declaration order and the session is constructed from it.
struct Served {
    FakePort port;
    ServerSession session{port};
    std::string data;

    explicit Served(bool agreed = true) {
        session.start();
        if (agreed)
            feed(kClientAgrees);
        // Drops the greeting and the first modem state notification, so that feed() returns just
        // what its own input causes.
        session.takeOutgoing();
    }
    // Takes the wire by value because receive() works in the buffer: it leaves the serial data in
    // the first n bytes, without the telnet sequences. That data piles up in data over several
    // calls, while the return value holds what the session has to send since the last
    // takeOutgoing().
    std::string feed(std::string wire) {
        const std::size_t n = session.receive(wire.data(), wire.size());
        data += wire.substr(0, n);
        return session.takeOutgoing();
    }
};

ServedLine withSpeed(uint32_t speed) {
    ServedLine l;
    l.speed = speed;
    return l;
}

struct RequestCase {
    const char* name;
    std::string wire;
    std::string answers;
    ServedLine line; // the port's line afterwards
};

class ServerRequests : public testing::TestWithParam<RequestCase> {};

// Each row gets a fresh session and port, so its line starts from the defaults. Besides the answer
// and the resulting line it checks that no byte of a request slips through as serial data.
TEST_P(ServerRequests, CarriedOutAndAnsweredWithThePortsValue) {
    const RequestCase& c = GetParam();
    Served s;
    EXPECT_EQ(s.feed(c.wire), c.answers);
    EXPECT_EQ(s.port.line(), c.line);
    EXPECT_TRUE(s.data.empty());
}

ServedLine changed(auto change) {
    ServedLine l;
    change(l);
    return l;
}

// Rates are big-endian: 0, 0, 0xE1, 0 is 57600. A zero rate is a question, and an unsupported
// value is answered with the setting in force, so nine data bits give 8 and parity 6 gives 1. A
// rate of two bytes instead of four gets no answer. For the control command the answer names the
// state: asking with 10, 7 and 0 yields 12 (RTS off), 8 (DTR on) and 1 (no flow control).
INSTANTIATE_TEST_SUITE_P(
    Table, ServerRequests,
    testing::Values(
        RequestCase{"Baud57600", request(cmdSetBaudRate, bytes({0, 0, 0xE1, 0})),
                    answer(cmdSetBaudRate, bytes({0, 0, 0xE1, 0})), withSpeed(57600)},
        // 921600 = 0x000E1000.
        RequestCase{"Baud921600", request(cmdSetBaudRate, bytes({0, 0x0E, 0x10, 0})),
                    answer(cmdSetBaudRate, bytes({0, 0x0E, 0x10, 0})), withSpeed(921600)},
        RequestCase{"BaudRefused", request(cmdSetBaudRate, bytes({0, 0x1E, 0x84, 0x80})),
                    answer(cmdSetBaudRate, bytes({0, 0, 0x25, 0x80})), ServedLine{}},
        RequestCase{"BaudQuestion", request(cmdSetBaudRate, bytes({0, 0, 0, 0})),
                    answer(cmdSetBaudRate, bytes({0, 0, 0x25, 0x80})), ServedLine{}},
        RequestCase{"BaudCutShort", request(cmdSetBaudRate, bytes({0, 0xE1})), "", ServedLine{}},
        // A rate with an IAC byte in it is escaped both ways: 0xFF00 = 65280.
        RequestCase{"BaudWithIac", request(cmdSetBaudRate, bytes({0, 0, 0xFF, 0})),
                    answer(cmdSetBaudRate, bytes({0, 0, 0xFF, 0})), withSpeed(65280)},
        RequestCase{"DataSeven", request(cmdSetDataSize, bytes({7})), answer(cmdSetDataSize, bytes({7})),
                    changed([](ServedLine& l) { l.dataSize = 7; })},
        RequestCase{"DataNine", request(cmdSetDataSize, bytes({9})), answer(cmdSetDataSize, bytes({8})),
                    ServedLine{}},
        RequestCase{"ParityEven", request(cmdSetParity, bytes({3})), answer(cmdSetParity, bytes({3})),
                    changed([](ServedLine& l) { l.parity = 3; })},
        RequestCase{"ParitySix", request(cmdSetParity, bytes({6})), answer(cmdSetParity, bytes({1})),
                    ServedLine{}},
        RequestCase{"StopOneAndAHalf", request(cmdSetStopSize, bytes({3})),
                    answer(cmdSetStopSize, bytes({3})), changed([](ServedLine& l) { l.stopSize = 3; })},
        RequestCase{"StopTwoRefused", request(cmdSetStopSize, bytes({2})), answer(cmdSetStopSize, bytes({1})),
                    ServedLine{}},
        RequestCase{"FlowHardwareBothWays", request(cmdSetControl, bytes({3})),
                    answer(cmdSetControl, bytes({3})), changed([](ServedLine& l) {
                        l.flow = ctlFlowHardware;
                        l.inboundFlow = ctlInboundFlowHardware;
                    })},
        RequestCase{"InboundXonXoff", request(cmdSetControl, bytes({15})), answer(cmdSetControl, bytes({15})),
                    changed([](ServedLine& l) { l.inboundFlow = ctlInboundFlowXonXoff; })},
        RequestCase{"DtrOff", request(cmdSetControl, bytes({9})), answer(cmdSetControl, bytes({9})),
                    changed([](ServedLine& l) { l.dtr = false; })},
        RequestCase{"RtsOn", request(cmdSetControl, bytes({11})), answer(cmdSetControl, bytes({11})),
                    changed([](ServedLine& l) { l.rts = true; })},
        RequestCase{"AskRtsDtrFlow",
                    request(cmdSetControl, bytes({10})) + request(cmdSetControl, bytes({7})) +
                        request(cmdSetControl, bytes({0})),
                    answer(cmdSetControl, bytes({12})) + answer(cmdSetControl, bytes({8})) +
                        answer(cmdSetControl, bytes({1})),
                    ServedLine{}},
        RequestCase{"BreakNotOffered", request(cmdSetControl, bytes({5})), answer(cmdSetControl, bytes({6})),
                    ServedLine{}},
        RequestCase{"DcdFlowNotOffered", request(cmdSetControl, bytes({17})),
                    answer(cmdSetControl, bytes({1})), ServedLine{}},
        RequestCase{"SignatureAsked", request(cmdSignature, ""), answer(cmdSignature, "Quorvel"),
                    ServedLine{}},
        RequestCase{"SignatureTold", request(cmdSignature, "pyserial"), "", ServedLine{}},
        RequestCase{"ModemStatePolled", request(cmdNotifyModemState, ""),
                    answer(cmdNotifyModemState, bytes({0x10})), ServedLine{}},
        RequestCase{"MaskEchoed", request(cmdSetModemStateMask, bytes({0xFF})),
                    answer(cmdSetModemStateMask, bytes({0xFF})), ServedLine{}},
        RequestCase{"ServerCommandIgnored", request(cmdSetBaudRate + kServerOffset, bytes({0, 0, 0xE1, 0})),
                    "", ServedLine{}},
        // In order: the question after a change is answered with the changed rate.
        RequestCase{
            "InOrder",
            request(cmdSetBaudRate, bytes({0, 1, 0xC2, 0})) + request(cmdSetBaudRate, bytes({0, 0, 0, 0})),
            answer(cmdSetBaudRate, bytes({0, 1, 0xC2, 0})) + answer(cmdSetBaudRate, bytes({0, 1, 0xC2, 0})),
            withSpeed(115200)}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ServerSession, GreetsAsServerAndTellsTheLinesOnceTheClientAgrees) {
    FakePort port;
    ServerSession session(port);
    const std::string greeting = session.start();
    EXPECT_NE(greeting.find(bytes({IAC, telnet::DO, telnet::optComPort})), std::string::npos);
    EXPECT_EQ(greeting.find(bytes({IAC, telnet::WILL, telnet::optComPort})), std::string::npos);
    EXPECT_FALSE(session.ready());
    // A change before agreement is not sent and not saved up: the notification below is 0x10, the
    // current lines without a delta bit.
    session.modemChanged(true, false);
    EXPECT_EQ(session.takeOutgoing(), "");

    std::string wire = kClientAgrees;
    session.receive(wire.data(), wire.size());
    EXPECT_TRUE(session.ready());
    EXPECT_EQ(session.takeOutgoing(), answer(cmdNotifyModemState, bytes({0x10})));
}

// pyserial may take our DO for agreement and never send its WILL.
TEST(ServerSession, AClientsFirstRequestCountsAsAgreement) {
    FakePort port;
    ServerSession session(port);
    session.start();
    std::string wire = request(cmdSetDataSize, bytes({8}));
    session.receive(wire.data(), wire.size());
    EXPECT_TRUE(session.ready());
    // The modem state goes first, as agreement is settled before the request that implied it is
    // answered.
    EXPECT_EQ(session.takeOutgoing(),
              answer(cmdNotifyModemState, bytes({0x10})) + answer(cmdSetDataSize, bytes({8})));
}

// The arguments of modemChanged() say which of CTS and DSR changed, and the levels come from the
// port. 0x20 is DSR on, 0x01 and 0x02 are the two delta bits.
TEST(ServerSession, NotifiesLinesAndErrorsAsTheMasksLet) {
    Served s;
    s.port.lines = {false, true};
    s.session.modemChanged(true, true);
    EXPECT_EQ(s.session.takeOutgoing(), answer(cmdNotifyModemState, bytes({0x20 | 0x01 | 0x02})));
    // ceIO has no counterpart among the line state bits, so it drops out of the notification.
    s.session.lineErrors(ceFrame | ceOverrun | ceIO);
    EXPECT_EQ(s.session.takeOutgoing(), answer(cmdNotifyLineState, bytes({lsFraming | lsOverrun})));

    // feed() also takes the answers to the mask requests out of the session, so the checks below
    // see notifications alone.
    s.feed(request(cmdSetModemStateMask, bytes({msDeltaDsr})) +
           request(cmdSetLineStateMask, bytes({lsParity})));
    s.session.modemChanged(true, false);
    s.session.lineErrors(ceFrame);
    EXPECT_EQ(s.session.takeOutgoing(), "");
    // The mask decides whether a change is reported, not which bits are shown: it holds just the
    // DSR delta, yet the level 0x20 is sent along.
    s.session.modemChanged(false, true);
    EXPECT_EQ(s.session.takeOutgoing(), answer(cmdNotifyModemState, bytes({0x20 | 0x02})));
}

TEST(ServerSession, DataPassesByteForByteBetweenRequests) {
    Served s;
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    std::string escaped;
    // Of the 256 values just 0xFF is doubled, which makes 257 bytes.
    ServerSession::escapeInto(escaped, all.data(), all.size());
    EXPECT_EQ(escaped.size(), 257u);

    // Cut at every place, with a request in the middle.
    const std::string wire =
        escaped.substr(0, 100) + request(cmdSetControl, bytes({11})) + escaped.substr(100);
    // The wire has 264 bytes, 257 of data and a seven-byte request starting at 100, so the cut
    // runs from 0 in steps of seven to 259. At 0 the first piece is empty; at 105 the cut lies
    // inside the request, before its closing IAC SE. The session must therefore keep a half-read
    // request between calls. Each cut has its own session, so nothing carries over.
    for (std::size_t cut = 0; cut <= wire.size(); cut += 7) {
        Served t;
        t.feed(wire.substr(0, cut));
        t.feed(wire.substr(cut));
        EXPECT_EQ(t.data, all) << "cut at " << cut;
        EXPECT_TRUE(t.port.line().rts);
    }
}

TEST(ServerSession, PurgesAndFlowControlFromTheClient) {
    Served s;
    // 1 purges input, 2 output and 3 both. 4 is outside that range: it gets no answer and no entry
    // in purges.
    EXPECT_EQ(s.feed(request(cmdPurgeData, bytes({1})) + request(cmdPurgeData, bytes({2})) +
                     request(cmdPurgeData, bytes({3})) + request(cmdPurgeData, bytes({4}))),
              answer(cmdPurgeData, bytes({1})) + answer(cmdPurgeData, bytes({2})) +
                  answer(cmdPurgeData, bytes({3})));
    const std::vector<std::pair<bool, bool>> expected{{true, false}, {false, true}, {true, true}};
    EXPECT_EQ(s.port.purges, expected);

    s.feed(request(cmdFlowControlSuspend, ""));
    EXPECT_TRUE(s.session.suspended());
    s.feed(request(cmdFlowControlResume, ""));
    EXPECT_FALSE(s.session.suspended());
}

// --- the settings a client's line becomes ------------------------------------

struct SettingsCase {
    const char* name;
    PortSettings before;
    ServedLine line;
    PortSettings after;
};

PortSettings settings(auto change) {
    PortSettings s;
    change(s);
    return s;
}

class ServedSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(ServedSettings, AsTheSetupDialogWouldHaveMadeThem) {
    const SettingsCase& c = GetParam();
    const PortSettings got = withServedLine(c.before, c.line);
    EXPECT_EQ(got, c.after);
    // A line that cannot be represented leaves the settings alone and so does not convert back;
    // the round trip is checked only where something changed. RateBeyond32Bits asks for 0x80000000
    // = 2147483648, one above the largest signed 32-bit value, and gets the old settings.
    if (got != c.before) {
        EXPECT_EQ(servedLine(got), c.line);
    }
}

// Starts from the line of default settings, not from ServedLine{}, so the fields a row leaves
// alone stand for no change.
ServedLine lineOf(auto change) {
    ServedLine l = servedLine(PortSettings{});
    change(l);
    return l;
}

// In OutOfHardwareFlowRtsAsAsked the port leaves hardware flow control, where flow control moves
// RTS; the line's own rts then decides, giving rtsEnable.
INSTANTIATE_TEST_SUITE_P(
    Table, ServedSettings,
    testing::Values(
        SettingsCase{"Unchanged", PortSettings{}, servedLine(PortSettings{}), PortSettings{}},
        SettingsCase{"ListedRate", PortSettings{}, lineOf([](ServedLine& l) { l.speed = 57600; }),
                     settings([](PortSettings& s) { s.BaudRate = br57600; })},
        SettingsCase{"HighRateIsCustom", PortSettings{}, lineOf([](ServedLine& l) { l.speed = 921600; }),
                     settings([](PortSettings& s) {
                         s.BaudRate = brCustom;
                         s.CustomBaudRate = 921600;
                     })},
        SettingsCase{"RateBeyond32Bits", PortSettings{}, lineOf([](ServedLine& l) { l.speed = 0x80000000u; }),
                     PortSettings{}},
        SettingsCase{"SevenEvenTwo", PortSettings{}, lineOf([](ServedLine& l) {
                         l.dataSize = 7;
                         // On the wire parity 3 is even, and stop size 2 is two stop bits; 3 would
                         // be one and a half.
                         l.parity = 3;
                         l.stopSize = 2;
                     }),
                     settings([](PortSettings& s) {
                         s.DataBits = dbSeven;
                         s.Parity = prEven;
                         s.StopBits = sbTwoStopBits;
                     })},
        SettingsCase{"RtsOnDtrOff", PortSettings{}, lineOf([](ServedLine& l) {
                         l.rts = true;
                         l.dtr = false;
                     }),
                     settings([](PortSettings& s) {
                         s.FlowControl.ControlRTS = rtsEnable;
                         s.FlowControl.ControlDTR = dtrDisable;
                     })},
        SettingsCase{"HardwareFlow", PortSettings{}, lineOf([](ServedLine& l) {
                         l.flow = ctlFlowHardware;
                         l.inboundFlow = ctlInboundFlowHardware;
                         // Under hardware flow control servedLine() reports RTS as on, so the row
                         // must say so for the round trip to hold.
                         l.rts = true;
                     }),
                     settings([](PortSettings& s) { s.FlowControl.SetFlowControl(fcHardware); })},
        SettingsCase{"OutOfHardwareFlowRtsAsAsked",
                     settings([](PortSettings& s) { s.FlowControl.SetFlowControl(fcHardware); }),
                     lineOf([](ServedLine& l) { l.rts = true; }),
                     settings([](PortSettings& s) { s.FlowControl.ControlRTS = rtsEnable; })},
        SettingsCase{"SoftwareFlow", PortSettings{}, lineOf([](ServedLine& l) {
                         l.flow = ctlFlowXonXoff;
                         l.inboundFlow = ctlInboundFlowXonXoff;
                     }),
                     settings([](PortSettings& s) { s.FlowControl.SetFlowControl(fcSoftware); })}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace quorvel::rfc2217
