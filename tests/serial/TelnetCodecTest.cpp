// The telnet layer without sockets: escaping, decoding in place (fed in any
// cut), option negotiation and subnegotiation framing.

#include "serial/TelnetCodec.h"

#include <gtest/gtest.h>
#include <string>

namespace quorvel::telnet {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

std::string allByteValues() {
    std::string s;
    for (int i = 0; i < 256; ++i)
        s.push_back(static_cast<char>(i));
    return s + "\r\n\r" + std::string(1, '\0') + bytes({255, 255, 13, 0, 13, 10});
}

// Decodes a stream fed in pieces of the given size; returns the data.
std::string decodeInPieces(TelnetCodec& codec, const std::string& wire, std::size_t piece) {
    std::string out;
    for (std::size_t i = 0; i < wire.size(); i += piece) {
        std::string part = wire.substr(i, piece);
        const std::size_t n = codec.decode(part.data(), part.size());
        out.append(part.data(), n);
    }
    return out;
}

TEST(TelnetCodec, EveryByteValueSurvivesTheRoundTripWhateverTheCut) {
    const std::string data = allByteValues();
    std::string wire;
    escapeInto(wire, data.data(), data.size());
    // Every IAC is doubled, nothing else changes: CR NUL and CR LF stay as they are.
    EXPECT_EQ(wire.size(), data.size() + 3);
    for (std::size_t piece : {1u, 2u, 3u, 7u, 255u, 4096u}) {
        SCOPED_TRACE(piece);
        TelnetCodec codec;
        EXPECT_EQ(decodeInPieces(codec, wire, piece), data);
        EXPECT_EQ(codec.takeReplies(), "");
    }
}

TEST(TelnetCodec, ControlSequencesAmongDataAreTakenOutWherever) {
    const std::string wire = "ab" + bytes({IAC, 241}) + "c" + bytes({IAC, SB, optComPort, 107, 0x30, IAC, SE}) + "d" +
                             bytes({IAC, 249, IAC, IAC}) + "e";
    for (std::size_t piece : {1u, 2u, 5u, 100u}) {
        SCOPED_TRACE(piece);
        TelnetCodec c;
        EXPECT_EQ(decodeInPieces(c, wire, piece), "abcd" + bytes({255}) + "e");
        const auto subs = c.takeSubnegotiations();
        ASSERT_EQ(subs.size(), 1u);
        EXPECT_EQ(subs[0].option, optComPort);
        EXPECT_EQ(subs[0].value, bytes({107, 0x30}));
    }
}

TEST(TelnetCodec, SubnegotiationValuesComeUnescaped) {
    std::string wire = subnegotiation(optComPort, bytes({101, 0, 0, 255, 255}));
    EXPECT_EQ(wire, bytes({IAC, SB, 44, 101, 0, 0, 255, 255, 255, 255, IAC, SE}));
    TelnetCodec codec;
    EXPECT_EQ(decodeInPieces(codec, wire, 1), "");
    const auto subs = codec.takeSubnegotiations();
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].value, bytes({101, 0, 0, 255, 255}));
}

TEST(TelnetCodec, GreetingAsksForBinarySuppressGoAheadAndComPort) {
    TelnetCodec codec;
    EXPECT_EQ(codec.greeting(), bytes({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 44}));
    EXPECT_EQ(codec.local(optComPort), TelnetCodec::State::WantYes);
    // Asking twice sends nothing new.
    EXPECT_EQ(codec.greeting(), "");
}

struct NegotiationCase {
    const char* name;
    std::string incoming;
    std::string replies;
};

class TelnetNegotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(TelnetNegotiation, AnswersOnlyWhatChangesAndRefusesOthers) {
    TelnetCodec codec;
    codec.greeting();
    std::string wire = GetParam().incoming;
    EXPECT_EQ(codec.decode(wire.data(), wire.size()), 0u);
    EXPECT_EQ(codec.takeReplies(), GetParam().replies);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetNegotiation,
    ::testing::Values(
        // Agreement to what we asked for needs no answer.
        NegotiationCase{"AgreementToOurRequests",
                        bytes({IAC, DO, 0, IAC, WILL, 0, IAC, DO, 3, IAC, WILL, 3, IAC, DO, 44}), ""},
        // The server offering COM-PORT-OPTION itself is welcome.
        NegotiationCase{"ServerOffersComPort", bytes({IAC, WILL, 44}), bytes({IAC, DO, 44})},
        // ECHO, TERMINAL-TYPE, NAWS: refused both ways.
        NegotiationCase{"OtherOptionsRefused", bytes({IAC, WILL, 1, IAC, DO, 24, IAC, DO, 31, IAC, WILL, 5}),
                        bytes({IAC, DONT, 1, IAC, WONT, 24, IAC, WONT, 31, IAC, DONT, 5})},
        // Switching off what the server already refused or never had: no answer (no loop).
        NegotiationCase{"DisablingTheDisabledIsQuiet", bytes({IAC, WONT, 1, IAC, DONT, 24}), ""},
        // Agreement repeated: still no answer.
        NegotiationCase{"RepeatedAgreementIsQuiet", bytes({IAC, WILL, 0, IAC, WILL, 0, IAC, DO, 0, IAC, DO, 0}), ""},
        // Withdrawing an agreed option is acknowledged once.
        NegotiationCase{"WithdrawalAcknowledgedOnce", bytes({IAC, WILL, 0, IAC, WONT, 0, IAC, WONT, 0}),
                        bytes({IAC, DONT, 0})}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TelnetCodec, ComPortRefusalAndAgreementShowInTheState) {
    TelnetCodec refused;
    refused.greeting();
    std::string no = bytes({IAC, DONT, 44});
    refused.decode(no.data(), no.size());
    EXPECT_EQ(refused.local(optComPort), TelnetCodec::State::No);
    EXPECT_EQ(refused.takeReplies(), "");

    TelnetCodec agreed;
    agreed.greeting();
    std::string yes = bytes({IAC, DO, 44});
    agreed.decode(yes.data(), yes.size());
    EXPECT_EQ(agreed.local(optComPort), TelnetCodec::State::Yes);
}

} // namespace
} // namespace quorvel::telnet
