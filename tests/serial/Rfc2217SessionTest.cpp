// COM-PORT-OPTION without sockets: the messages for a line configuration,
// how answers settle it, and what notifications mean.

#include "serial/Rfc2217Session.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quorvel::rfc2217 {
namespace {

using telnet::IAC;
using telnet::SB;
using telnet::SE;

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

Message msg(unsigned char command, std::initializer_list<int> value) {
    return {command, bytes(value)};
}

// A server's message as it comes over the wire.
std::string fromServer(unsigned char command, const std::string& value) {
    return telnet::subnegotiation(telnet::optComPort, std::string(1, static_cast<char>(command + kServerOffset)) + value);
}

std::size_t feed(Session& s, std::string wire) {
    return s.receive(wire.data(), wire.size());
}

Session readySession() {
    Session s;
    s.start();
    feed(s, bytes({IAC, telnet::DO, 44}));
    return s;
}

struct LineCase {
    const char* name;
    LineRequest request;
    std::vector<Message> messages;
};

LineRequest line(int32_t speed, int dataBits, TParityBits parity, TStopBits stop, TFlowControl preset,
                 TDTRFlowControl dtr = dtrEnable, TRTSFlowControl rts = rtsDisable) {
    LineRequest r;
    r.speed = speed;
    r.dataBits = dataBits;
    r.parity = parity;
    r.stopBits = stop;
    r.flow.SetFlowControl(preset);
    r.flow.ControlDTR = dtr;
    if (preset != fcHardware)
        r.flow.ControlRTS = rts;
    return r;
}

class LineMessages : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineMessages, CarryTheWholeConfigurationInOrder) {
    EXPECT_EQ(lineMessages(GetParam().request), GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineMessages,
    ::testing::Values(
        LineCase{"Default9600N81",
                 line(9600, 8, prNone, sbOneStopBit, fcNone),
                 {msg(1, {0, 0, 0x25, 0x80}), msg(2, {8}), msg(3, {1}), msg(4, {1}), msg(5, {1}), msg(5, {8}),
                  msg(5, {12})}},
        // A custom rate goes out as it is, big-endian.
        LineCase{"CustomRateFiveBitsOneAndAHalfStopMark",
                 line(1234567, 5, prMark, sbOne5StopBits, fcNone, dtrDisable, rtsEnable),
                 {msg(1, {0, 0x12, 0xD6, 0x87}), msg(2, {5}), msg(3, {4}), msg(4, {3}), msg(5, {1}), msg(5, {9}),
                  msg(5, {11})}},
        // Hardware flow: RTS belongs to the server's flow control, so no RTS message.
        LineCase{"HardwareFlowOddTwoStop",
                 line(115200, 7, prOdd, sbTwoStopBits, fcHardware),
                 {msg(1, {0, 1, 0xC2, 0}), msg(2, {7}), msg(3, {2}), msg(4, {2}), msg(5, {3}), msg(5, {8})}},
        LineCase{"SoftwareFlowSixBitsSpace",
                 line(300, 6, prSpace, sbOneStopBit, fcSoftware),
                 {msg(1, {0, 0, 1, 0x2C}), msg(2, {6}), msg(3, {5}), msg(4, {1}), msg(5, {2}), msg(5, {8}),
                  msg(5, {12})}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Rfc2217Lines, InboundFlowIsSentOnlyWhereItDiffersAndToggleRestsOff) {
    LineRequest r = line(9600, 8, prEven, sbOneStopBit, fcNone);
    r.flow.OutCTSFlow = true; // CTS paces us, but nothing paces the server
    r.flow.ControlRTS = rtsToggle;
    EXPECT_EQ(lineMessages(r), (std::vector<Message>{msg(1, {0, 0, 0x25, 0x80}), msg(2, {8}), msg(3, {3}),
                                                     msg(4, {1}), msg(5, {3}), msg(5, {14}), msg(5, {8}),
                                                     msg(5, {12})}));
}

TEST(Rfc2217Session, NegotiationWaitsForComPortAndNoticesARefusal) {
    Session s;
    s.start();
    EXPECT_EQ(s.negotiation(), Session::Negotiation::Pending);
    feed(s, bytes({IAC, telnet::DO, 0, IAC, telnet::WILL, 1}));
    EXPECT_EQ(s.negotiation(), Session::Negotiation::Pending);
    EXPECT_EQ(s.takeOutgoing(), bytes({IAC, telnet::DONT, 1}));
    feed(s, bytes({IAC, telnet::DO, 44}));
    EXPECT_EQ(s.negotiation(), Session::Negotiation::Ready);

    Session refused;
    refused.start();
    feed(refused, bytes({IAC, telnet::DONT, 44}));
    EXPECT_EQ(refused.negotiation(), Session::Negotiation::Refused);
}

// Answers to a configuration, fed one by one; the result after all of them.
struct AnswerCase {
    const char* name;
    // Per message of the default configuration plus the closing question:
    // "echo", "skip" (no answer) or a value to answer with instead.
    std::vector<std::string> answers;
    int result;
};

class ConfigureAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ConfigureAnswers, SettleTheConfiguration) {
    Session s = readySession();
    const LineRequest request = line(9600, 8, prNone, sbOneStopBit, fcNone);
    s.beginConfigure(request);
    std::vector<Message> sent = lineMessages(request);
    sent.push_back(msg(1, {0, 0, 0, 0}));
    ASSERT_EQ(sent.size(), GetParam().answers.size());
    EXPECT_EQ(s.configureResult(), EINPROGRESS);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::string& a = GetParam().answers[i];
        if (a == "skip")
            continue;
        // The question for the rate is answered with the rate in force.
        const std::string value = a != "echo" ? a : i + 1 == sent.size() ? bytes({0, 0, 0x25, 0x80}) : sent[i].value;
        feed(s, fromServer(sent[i].command, value));
    }
    EXPECT_EQ(s.configureResult(), GetParam().result);
}

const std::string kEcho = "echo";
const std::string kSkip = "skip";

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigureAnswers,
    ::testing::Values(
        AnswerCase{"AllAsAsked", {kEcho, kEcho, kEcho, kEcho, kEcho, kEcho, kEcho, kEcho}, 0},
        // The server keeps its own rate: refused.
        AnswerCase{"RateAnsweredDifferently", {bytes({0, 0, 0x4B, 0}), kEcho, kEcho, kEcho, kEcho, kEcho, kEcho, kEcho},
                   EINVAL},
        AnswerCase{"DtrRefused", {kEcho, kEcho, kEcho, kEcho, kEcho, bytes({9}), kEcho, kEcho}, EINVAL},
        // No answer to RTS and DTR, but to what came after: a port without those lines.
        AnswerCase{"LinesSkippedPortHasNone", {kEcho, kEcho, kEcho, kEcho, kEcho, kSkip, kSkip, kEcho}, 0},
        // A skipped stop size is a refusal.
        AnswerCase{"StopSizeSkipped", {kEcho, kEcho, kEcho, kSkip, kEcho, kEcho, kEcho, kEcho}, EINVAL},
        // Nothing after the parity answer yet: still waiting.
        AnswerCase{"AnswersMissing", {kEcho, kEcho, kEcho, kSkip, kSkip, kSkip, kSkip, kSkip}, EINPROGRESS}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Rfc2217Session, LateAnswersToRtsAroundAWriteDoNotPassForRefusals) {
    Session s = readySession();
    s.sentUnawaited(rtsMessage(true));
    s.sentUnawaited(rtsMessage(false));
    const LineRequest request = line(9600, 8, prNone, sbOneStopBit, fcNone);
    s.beginConfigure(request);
    // The server answers the write's RTS on/off only now, then the configuration.
    feed(s, fromServer(cmdSetControl, bytes({ctlRtsOn})) + fromServer(cmdSetControl, bytes({ctlRtsOff})));
    for (const Message& m : lineMessages(request))
        feed(s, fromServer(m.command, m.value));
    feed(s, fromServer(cmdSetBaudRate, bytes({0, 0, 0x25, 0x80})));
    EXPECT_EQ(s.configureResult(), 0);
}

TEST(Rfc2217Session, ARefusalIsFinalOnlyOnceTheServerHasAnsweredEverything) {
    Session s = readySession();
    const LineRequest odd = line(9600, 8, prOdd, sbOneStopBit, fcNone);
    s.beginConfigure(odd);
    feed(s, fromServer(cmdSetBaudRate, bytes({0, 0, 0x25, 0x80})) + fromServer(cmdSetDataSize, bytes({8})) +
                fromServer(cmdSetParity, bytes({1})));
    // Refused, but the rest is on its way: returning now would leave it for the next one.
    EXPECT_TRUE(s.refused());
    EXPECT_EQ(s.configureResult(), EINPROGRESS);
    std::vector<Message> rest = lineMessages(odd);
    for (std::size_t i = 3; i < rest.size(); ++i)
        feed(s, fromServer(rest[i].command, rest[i].value));
    feed(s, fromServer(cmdSetBaudRate, bytes({0, 0, 0x25, 0x80})));
    EXPECT_EQ(s.configureResult(), EINVAL);
    s.endConfigure();
}

TEST(Rfc2217Session, AnswersToAConfigurationGivenUpDoNotSettleTheNextOne) {
    Session s = readySession();
    const LineRequest first = line(9600, 8, prNone, sbOneStopBit, fcNone);
    std::vector<Message> late = lineMessages(first);
    late.push_back(msg(cmdSetBaudRate, {0, 0, 0x25, 0x80}));
    s.beginConfigure(first);
    s.endConfigure(); // timed out: nothing came
    const LineRequest second = line(57600, 8, prNone, sbOneStopBit, fcNone);
    s.beginConfigure(second);
    // The old answers arrive now, ahead of the new ones.
    for (const Message& m : late)
        feed(s, fromServer(m.command, m.value));
    EXPECT_EQ(s.configureResult(), EINPROGRESS);
    for (const Message& m : lineMessages(second))
        feed(s, fromServer(m.command, m.value));
    feed(s, fromServer(cmdSetBaudRate, bytes({0, 0, 0xE1, 0})));
    EXPECT_EQ(s.configureResult(), 0);
}

TEST(Rfc2217Session, NotificationsInABurstBecomeEventsLinesAndErrors) {
    Session s = readySession();
    std::string burst = "x";
    burst += fromServer(cmdNotifyModemState, bytes({msCts | msDeltaCts}));
    burst += fromServer(cmdNotifyModemState, bytes({msCts | msDsr | msDeltaDsr}));
    burst += "y";
    burst += fromServer(cmdNotifyLineState, bytes({lsFraming | lsBreak | 0x60}));
    burst += fromServer(cmdNotifyLineState, bytes({lsOverrun | lsParity}));
    burst += fromServer(cmdFlowControlSuspend, "");
    std::string wire = burst;
    const std::size_t n = s.receive(wire.data(), wire.size());
    EXPECT_EQ(wire.substr(0, n), "xy");
    EXPECT_EQ(s.takeEvents(), unsigned{devCTS | devDSR | devLineError});
    EXPECT_TRUE(s.modemLines().cts);
    EXPECT_TRUE(s.modemLines().dsr);
    EXPECT_EQ(s.takeLineErrors(), unsigned{ceFrame | ceBreak | ceOverrun | ceRxParity});
    EXPECT_EQ(s.takeLineErrors(), 0u);
    EXPECT_TRUE(s.suspended());

    // A change and its undoing between two looks: the delta bit still reports it.
    feed(s, fromServer(cmdNotifyModemState, bytes({msCts | msDsr | msDeltaCts})) + fromServer(cmdFlowControlResume, ""));
    EXPECT_EQ(s.takeEvents(), unsigned{devCTS});
    EXPECT_FALSE(s.suspended());
    // The same state again without a delta is no event; a line state of nothing is no error.
    feed(s, fromServer(cmdNotifyModemState, bytes({msCts | msDsr})) + fromServer(cmdNotifyLineState, bytes({0x60})));
    EXPECT_EQ(s.takeEvents(), 0u);
}

TEST(Rfc2217Session, AskedForItsSignatureItAnswers) {
    Session s = readySession();
    feed(s, fromServer(cmdSignature, ""));
    EXPECT_EQ(s.takeOutgoing(), telnet::subnegotiation(44, std::string(1, '\0') + "Quorvel"));
    // The server's own signature needs nothing.
    feed(s, fromServer(cmdSignature, "ser2net"));
    EXPECT_EQ(s.takeOutgoing(), "");
}

TEST(Rfc2217Session, PurgeAndMasksOnTheWire) {
    EXPECT_EQ(purgeMessage(true, false), bytes({IAC, SB, 44, 12, 1, IAC, SE}));
    EXPECT_EQ(purgeMessage(false, true), bytes({IAC, SB, 44, 12, 2, IAC, SE}));
    EXPECT_EQ(purgeMessage(true, true), bytes({IAC, SB, 44, 12, 3, IAC, SE}));
    EXPECT_EQ(purgeMessage(false, false), "");
    EXPECT_EQ(Session().notificationMasks(), bytes({IAC, SB, 44, 11, 0x33, IAC, SE, IAC, SB, 44, 10, 0x1E, IAC, SE}));
}

} // namespace
} // namespace quorvel::rfc2217
