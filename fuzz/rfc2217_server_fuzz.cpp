// The RFC 2217 server side fed what a client might send: the input is cut
// into bursts by its own bytes, and a port that refuses some lines answers.
// Whatever comes in, the data that leaves the decoder is never more than came
// in, every answer the session writes is a well-formed telnet stream (IAC
// only doubled or starting a sequence), the port only ever holds lines it
// accepted, and notifications appear only after the client agreed.

#include "serial/Rfc2217Server.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::rfc2217;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

bool acceptable(const ServedLine& l) {
    return l.speed != 0 && l.speed <= 4'000'000 && l.dataSize >= 5 && l.dataSize <= 8 && l.parity >= 1 &&
           l.parity <= 5 && l.stopSize >= 1 && l.stopSize <= 3 && l.flow >= 1 && l.flow <= 3 &&
           l.inboundFlow >= 14 && l.inboundFlow <= 16;
}

class Port : public ServedPort {
public:
    ServedLine line() const override { return line_; }
    ServedLine applyLine(const ServedLine& wanted) override {
        if (acceptable(wanted) && wanted.stopSize != 3)
            line_ = wanted;
        return line_;
    }
    void purge(bool input, bool output) override { check(input || output); }
    ModemLines modemLines() const override { return lines; }

    ServedLine line_;
    ModemLines lines;
};

// Walks a telnet stream the session wrote: every IAC is doubled, starts a
// negotiation (3 bytes) or a subnegotiation that ends in IAC SE.
void wellFormed(const std::string& out) {
    std::size_t i = 0;
    while (i < out.size()) {
        if (static_cast<unsigned char>(out[i]) != telnet::IAC) {
            ++i;
            continue;
        }
        check(i + 1 < out.size());
        const auto c = static_cast<unsigned char>(out[i + 1]);
        if (c == telnet::IAC) {
            i += 2;
        } else if (c >= telnet::WILL && c <= telnet::DONT) {
            check(i + 2 < out.size());
            i += 3;
        } else {
            check(c == telnet::SB);
            i += 2;
            for (;;) {
                check(i + 1 < out.size());
                if (static_cast<unsigned char>(out[i]) == telnet::IAC) {
                    const auto next = static_cast<unsigned char>(out[i + 1]);
                    check(next == telnet::IAC || next == telnet::SE);
                    i += 2;
                    if (next == telnet::SE)
                        break;
                } else {
                    ++i;
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Port port;
    ServerSession session(port);
    wellFormed(session.start());
    std::size_t from = 0;
    while (from < size) {
        // The first byte of each step: the burst's length, and lines or errors to notify.
        const uint8_t head = data[from++];
        const std::size_t n = std::min<std::size_t>(1 + head % 32, size - from);
        std::vector<char> burst(data + from, data + from + n);
        from += n;
        check(session.receive(burst.data(), burst.size()) <= n);
        const std::string answers = session.takeOutgoing();
        wellFormed(answers);
        if (head & 0x40) {
            port.lines = {bool(head & 1), bool(head & 2)};
            session.modemChanged(head & 1, head & 2);
        }
        if (head & 0x80)
            session.lineErrors(head);
        const std::string notes = session.takeOutgoing();
        wellFormed(notes);
        check(session.ready() || notes.empty());
        check(port.line_ == ServedLine{} || acceptable(port.line_));
    }
    return 0;
}
