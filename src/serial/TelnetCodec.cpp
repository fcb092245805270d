/*
 * Separates a received telnet stream into plain data, option negotiation and subnegotiations, and
 * builds the bytes that go the other way. decode() drives a state machine kept in the object; it
 * hands each option command to negotiate(), which updates the two option tables and queues any
 * answer through reply(). Finished subnegotiations collect in a list. Answers and subnegotiations
 * stay queued until the take functions hand them out, so a caller has to collect them after
 * decoding. The greetings share the answer queue, so they also return whatever was already waiting
 * there.
 */
#include "serial/TelnetCodec.h"

#include <cstring>
#include <utility>

namespace quorvel::telnet {

namespace {

// Longer subnegotiations than any COM-PORT-OPTION message are cut, not kept.
constexpr std::size_t kSubLimit = 1024;

// One list serves both directions: it decides what we agree to do and what we let the peer do.
bool wanted(unsigned char option) {
    return option == optBinary || option == optSuppressGoAhead || option == optComPort;
}

} // namespace

void escapeInto(std::string& out, const char* data, std::size_t size) {
    const char* end = data + size;
    while (data < end) {
        const void* hit = std::memchr(data, IAC, static_cast<std::size_t>(end - data));
        // The piece ends one past the IAC, so the append copies the first IAC and the push below
        // adds its double: 41 FF 42 goes out as 41 FF, FF, 42.
        const char* stop = hit ? static_cast<const char*>(hit) + 1 : end;
        out.append(data, static_cast<std::size_t>(stop - data));
        if (hit)
            out.push_back(static_cast<char>(IAC));
        data = stop;
    }
}

std::string subnegotiation(unsigned char option, std::string_view value) {
    std::string out;
    // Framing takes five bytes; the sixth leaves room for one doubled IAC, and more of them just
    // make the string grow.
    out.reserve(value.size() + 6);
    out.push_back(static_cast<char>(IAC));
    out.push_back(static_cast<char>(SB));
    out.push_back(static_cast<char>(option));
    escapeInto(out, value.data(), value.size());
    out.push_back(static_cast<char>(IAC));
    out.push_back(static_cast<char>(SE));
    return out;
}

std::string TelnetCodec::greeting() {
    return opening(WILL);
}

std::string TelnetCodec::serverGreeting() {
    return opening(DO);
}

std::string TelnetCodec::opening(unsigned char comPortCommand) {
    auto ask = [&](unsigned char command, unsigned char option) {
        auto& state = command == WILL ? local_[option] : remote_[option];
        // An option already pending or on is not requested again, so a repeated greeting adds
        // nothing for it.
        if (state != State::No)
            return;
        state = State::WantYes;
        reply(command, option);
    };
    ask(WILL, optBinary);
    ask(DO, optBinary);
    ask(WILL, optSuppressGoAhead);
    ask(DO, optSuppressGoAhead);
    ask(comPortCommand, optComPort);
    return takeReplies();
}

void TelnetCodec::reply(unsigned char command, unsigned char option) {
    replies_.push_back(static_cast<char>(IAC));
    replies_.push_back(static_cast<char>(command));
    replies_.push_back(static_cast<char>(option));
}

void TelnetCodec::negotiate(unsigned char command, unsigned char option) {
    const bool theirSide = command == WILL || command == WONT;
    State& state = theirSide ? remote_[option] : local_[option];
    const unsigned char yes = theirSide ? DO : WILL;
    const unsigned char no = theirSide ? DONT : WONT;
    if (command == WILL || command == DO) {
        if (!wanted(option)) {
            reply(no, option); // refused; the state stays No
            return;
        }
        // From WantYes this is the peer agreeing to our request, so no answer is due. After
        // greeting(), DO 44 only moves the state to Yes; without it, DO 44 is answered with WILL
        // 44.
        if (state == State::No)
            reply(yes, option);
        state = State::Yes;
    } else {
        if (state == State::Yes)
            reply(no, option);
        state = State::No; // from WantYes: our request was refused
    }
}

// Writing in place works because each byte written has consumed at least one byte read, so out
// never passes i. For 41 FF FF 42 the buffer becomes 41 FF 42 and 3 is returned.
std::size_t TelnetCodec::decode(char* data, std::size_t size) {
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < size) {
        if (mode_ == Mode::Data) {
            // The common case: a run of plain data, moved down in one piece.
            const void* hit = std::memchr(data + i, IAC, size - i);
            const std::size_t stop = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : size;
            if (stop > i) {
                if (out != i)
                    std::memmove(data + out, data + i, stop - i);
                out += stop - i;
            }
            i = stop;
            if (i < size) {
                mode_ = Mode::Iac;
                ++i;
            }
            continue;
        }
        const auto c = static_cast<unsigned char>(data[i++]);
        switch (mode_) {
        case Mode::Data:
            break;
        case Mode::Iac:
            if (c == IAC) {
                data[out++] = static_cast<char>(IAC);
                mode_ = Mode::Data;
            } else if (c == SB) {
                // Cleared at the start because the previous message's bytes remain here after its
                // SE.
                sub_.clear();
                subOverflow_ = false;
                mode_ = Mode::Sub;
            } else if (c == WILL || c == WONT || c == DO || c == DONT) {
                command_ = c;
                mode_ = Mode::Negotiate;
            } else {
                mode_ = Mode::Data; // NOP, GA, AYT and the like carry nothing for us
            }
            break;
        case Mode::Negotiate:
            negotiate(command_, c);
            mode_ = Mode::Data;
            break;
        case Mode::Sub:
            if (c == IAC) {
                mode_ = Mode::SubIac;
            } else if (sub_.size() < kSubLimit) {
                sub_.push_back(static_cast<char>(c));
            } else {
                // Parsing goes on past the limit so that the closing IAC SE is still found; the
                // flag then drops the whole message. The limit counts the option byte too, leaving
                // 1023 for the value.
                subOverflow_ = true;
            }
            break;
        case Mode::SubIac:
            if (c == IAC) {
                if (sub_.size() < kSubLimit)
                    sub_.push_back(static_cast<char>(IAC));
                else
                    subOverflow_ = true;
                mode_ = Mode::Sub;
            } else if (c == SE) {
                // The first byte is the option, so an empty subnegotiation has nothing to report
                // and is dropped.
                if (!sub_.empty() && !subOverflow_)
                    subs_.push_back({static_cast<unsigned char>(sub_[0]), sub_.substr(1)});
                mode_ = Mode::Data;
            } else {
                mode_ = Mode::Sub; // not valid inside a subnegotiation: skipped
            }
            break;
        }
    }
    return out;
}

std::string TelnetCodec::takeReplies() {
    return std::exchange(replies_, std::string());
}

std::vector<TelnetCodec::Subnegotiation> TelnetCodec::takeSubnegotiations() {
    return std::exchange(subs_, {});
}

} // namespace quorvel::telnet
