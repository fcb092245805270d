#pragma once
// The telnet layer of a network serial port client, without sockets: option
// negotiation, IAC escaping and subnegotiation framing.
//
// The client wants BINARY in both directions, SUPPRESS-GO-AHEAD in both
// directions and COM-PORT-OPTION; every other option is refused. Data bytes
// pass unchanged in both directions (no CR NUL or CR LF rewriting, binary or
// not); only IAC (0xFF) is doubled on the wire. Negotiation answers are given
// only when an option's state changes, so two peers cannot loop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::telnet {

constexpr unsigned char IAC = 255;
constexpr unsigned char DONT = 254;
constexpr unsigned char DO = 253;
constexpr unsigned char WONT = 252;
constexpr unsigned char WILL = 251;
constexpr unsigned char SB = 250;
constexpr unsigned char SE = 240;

constexpr unsigned char optBinary = 0;
constexpr unsigned char optEcho = 1;
constexpr unsigned char optSuppressGoAhead = 3;
constexpr unsigned char optComPort = 44;

// Appends data with every IAC doubled.
void escapeInto(std::string& out, const char* data, std::size_t size);
// IAC SB option value IAC SE, the value escaped.
std::string subnegotiation(unsigned char option, std::string_view value);

class TelnetCodec {
public:
    struct Subnegotiation {
        unsigned char option = 0;
        std::string value; // unescaped
    };
    enum class State { No, WantYes, Yes };

    // The requests the client opens with (WILL/DO BINARY, WILL/DO SGA, WILL
    // COM-PORT-OPTION); the options are pending until the server answers.
    std::string greeting();
    // The server's side of the same: WILL/DO BINARY, WILL/DO SGA and DO
    // COM-PORT-OPTION, so the client's WILL COM-PORT-OPTION settles it.
    std::string serverGreeting();

    // Decodes received bytes in place: the data bytes among them end up at
    // the front of the buffer, their count is returned. Negotiation answers
    // due are collected for takeReplies(), subnegotiations for
    // takeSubnegotiations(). A sequence cut between two calls is continued.
    std::size_t decode(char* data, std::size_t size);

    std::string takeReplies();
    std::vector<Subnegotiation> takeSubnegotiations();

    // Our side of an option (WILL), and the server's (DO).
    State local(unsigned char option) const { return local_[option]; }
    State remote(unsigned char option) const { return remote_[option]; }

private:
    enum class Mode { Data, Iac, Negotiate, Sub, SubIac };
    std::string opening(unsigned char comPortCommand);
    void negotiate(unsigned char command, unsigned char option);
    void reply(unsigned char command, unsigned char option);

    Mode mode_ = Mode::Data;
    unsigned char command_ = 0;
    std::string sub_;
    bool subOverflow_ = false;
    std::string replies_;
    std::vector<Subnegotiation> subs_;
    std::array<State, 256> local_{};
    std::array<State, 256> remote_{};
};

} // namespace quorvel::telnet
