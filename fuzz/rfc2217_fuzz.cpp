// An RFC 2217 session driven by a small program read from the input: after
// start(), each step feeds the server's bytes (raw, or well-formed agreement,
// answers and notifications cut into bursts), begins or ends a configuration,
// notes an unawaited RTS message, or takes what the session gathered. Raw
// bytes reach every state: negotiating, ready, refused, and mid-configuration.
// Where the harness knows what the server said, the session must read it so:
// an answered configuration succeeds or fails as its answers say, a
// notification sets the lines, the errors and the flow state it carries.

#include "serial/Rfc2217Session.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::rfc2217;
namespace telnet = quorvel::telnet;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Reads the program front to back; past the end everything reads as zero.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool done() const { return p_ == end_; }
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    std::string bytes(size_t n) {
        n = std::min(n, size_t(end_ - p_));
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

LineRequest readRequest(Reader& r) {
    LineRequest q;
    uint32_t speed = 0;
    for (int i = 0; i < 4; ++i)
        speed = speed << 8 | r.byte();
    q.speed = int32_t(speed);
    q.dataBits = 5 + r.byte() % 4;
    q.stopBits = TStopBits(r.byte() % 3);
    q.parity = TParityBits(r.byte() % 5);
    const uint8_t flow = r.byte();
    q.flow.ControlRTS = TRTSFlowControl(flow % 4);
    q.flow.ControlDTR = TDTRFlowControl(flow / 4 % 3);
    q.flow.OutCTSFlow = flow & 0x20;
    q.flow.XonXoffIn = flow & 0x40;
    q.flow.XonXoffOut = flow & 0x80;
    return q;
}

// Another SET-CONTROL value of the same group (the answer belongs to the same request).
unsigned char otherInGroup(unsigned char v) {
    if (v <= 3)
        return v % 3 + 1;
    if (v >= 7 && v <= 9)
        return 7 + (v - 7 + 1) % 3;
    if (v >= 10 && v <= 12)
        return 10 + (v - 10 + 1) % 3;
    return 13 + (v - 13 + 1) % 4;
}

bool isLineControl(const Message& m) {
    if (m.command != cmdSetControl)
        return false;
    const auto v = static_cast<unsigned char>(m.value[0]);
    return v == ctlDtrOn || v == ctlDtrOff || v == ctlRtsOn || v == ctlRtsOff;
}

class Harness {
public:
    void run(Reader& r) {
        check(!session_.start().empty());
        check(session_.negotiation() == Session::Negotiation::Pending);
        while (!r.done()) {
            step(r);
            invariants();
        }
    }

private:
    // Feeds server bytes in bursts of `burst`.
    void feed(const std::string& bytes, size_t burst) {
        for (size_t from = 0; from < bytes.size(); from += burst) {
            const size_t n = std::min(burst, bytes.size() - from);
            std::vector<char> buffer(bytes.begin() + long(from), bytes.begin() + long(from + n));
            check(session_.receive(buffer.data(), n) <= n);
        }
    }

    void step(Reader& r) {
        const uint8_t op = r.byte();
        const size_t burst = 1 + r.byte() % 16;
        switch (op % 8) {
        case 0: // raw bytes: the codec may stop anywhere, answers may be eaten
            feed(r.bytes(r.byte() % 64), burst);
            codecClean_ = false;
            answersClean_ = false;
            break;
        case 1: { // the server agrees to COM-PORT-OPTION, or refuses it
            using namespace telnet;
            const bool agree = r.byte() & 1;
            const std::string reply{char(IAC), char(agree ? DO : DONT), char(optComPort)};
            feed(reply, burst);
            if (codecClean_)
                check(session_.negotiation() ==
                      (agree ? Session::Negotiation::Ready : Session::Negotiation::Refused));
            break;
        }
        case 2: { // a configuration begins
            const LineRequest q = readRequest(r);
            check(!session_.beginConfigure(q).empty());
            check(session_.configureResult() == EINPROGRESS);
            sent_ = lineMessages(q);
            answerable_ = true;
            break;
        }
        case 3: // the server answers it, perhaps with one answer changed or left out
            answer(r, burst);
            break;
        case 4: // a notification
            notify(r, burst);
            break;
        case 5:
            session_.sentUnawaited(rtsMessage(r.byte() & 1));
            answersClean_ = false;
            break;
        case 6:
            if (session_.configureResult() == EINPROGRESS)
                answersClean_ = false; // its missing answers may still come
            session_.endConfigure();
            check(session_.configureResult() == 0);
            answerable_ = false;
            break;
        default: {
            const unsigned events = session_.takeEvents();
            check((events & ~unsigned(devCTS | devDSR | devLineError)) == 0);
            check(!session_.hasEvents());
            const unsigned errors = session_.takeLineErrors();
            check((errors & ~unsigned(ceOverrun | ceRxParity | ceFrame | ceBreak)) == 0);
            check(events & devLineError || errors == 0);
            session_.takeOutgoing();
            break;
        }
        }
    }

    void answer(Reader& r, size_t burst) {
        const uint8_t how = r.byte();
        const size_t which = sent_.empty() ? 0 : r.byte() % sent_.size();
        const bool skip = how & 1, change = how & 2;
        std::string wire;
        int expected = 0;
        for (size_t i = 0; i < sent_.size(); ++i) {
            Message m = sent_[i];
            // Left out, a baud rate would let the closing question answer it.
            if (skip && i == which && i != 0) {
                if (!isLineControl(m))
                    expected = EINVAL;
                continue;
            }
            if (change && i == which) {
                if (m.command == cmdSetControl)
                    m.value[0] = char(otherInGroup(static_cast<unsigned char>(m.value[0])));
                else
                    m.value += char(how);
                expected = EINVAL;
            }
            m.command = static_cast<unsigned char>(m.command + kServerOffset);
            wire += encode(m);
        }
        // The closing question: any baud rate answers it.
        wire += encode({static_cast<unsigned char>(cmdSetBaudRate + kServerOffset), r.bytes(4)});
        feed(wire, burst);
        if (codecClean_ && answersClean_ && answerable_)
            check(session_.configureResult() == expected);
        answerable_ = false; // a second round of answers is for nobody
    }

    void notify(Reader& r, size_t burst) {
        const uint8_t kind = r.byte() % 5;
        const uint8_t value = r.byte();
        static constexpr unsigned char commands[] = {cmdNotifyModemState, cmdNotifyLineState,
                                                     cmdFlowControlSuspend, cmdFlowControlResume, cmdSignature};
        const unsigned char command = static_cast<unsigned char>(commands[kind] + kServerOffset);
        const std::string arg = kind == 4 ? std::string() : std::string(1, char(value));
        session_.takeOutgoing();
        session_.takeLineErrors(); // what came before is not this one's
        feed(encode({command, arg}), burst);
        if (!codecClean_)
            return;
        switch (kind) {
        case 0:
            check(session_.modemLines().cts == bool(value & msCts));
            check(session_.modemLines().dsr == bool(value & msDsr));
            break;
        case 1: {
            const unsigned errors = session_.takeLineErrors();
            check(bool(errors & ceOverrun) == bool(value & lsOverrun));
            check(bool(errors & ceRxParity) == bool(value & lsParity));
            check(bool(errors & ceFrame) == bool(value & lsFraming));
            check(bool(errors & ceBreak) == bool(value & lsBreak));
            break;
        }
        case 2:
            check(session_.suspended());
            break;
        case 3:
            check(!session_.suspended());
            break;
        default: // the server asked for our signature
            check(!session_.takeOutgoing().empty());
            break;
        }
    }

    void invariants() const {
        const int result = session_.configureResult();
        check(result == 0 || result == EINVAL || result == EINPROGRESS);
        const auto n = session_.negotiation();
        check(n == Session::Negotiation::Pending || n == Session::Negotiation::Ready ||
              n == Session::Negotiation::Refused);
    }

    Session session_;
    std::vector<Message> sent_; // the current configuration's messages
    bool answerable_ = false;   // begun and not yet answered or ended
    bool codecClean_ = true;    // no raw bytes fed: the codec is between sequences
    bool answersClean_ = true;  // no stray answers sent or awaited
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    Harness h;
    h.run(r);
    return 0;
}
