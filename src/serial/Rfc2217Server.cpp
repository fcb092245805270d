/*
 * Plays the server's side of Telnet COM-PORT-OPTION for one client, turning its requests into
 * calls on port_ and queuing the answers as bytes. start() hands its greeting straight to the
 * caller; after that receive() decodes input and dispatches requests, while modemChanged() and
 * lineErrors() report what happens on the port. Their output gathers in outgoing_ until
 * takeOutgoing() fetches it, so the caller has to collect it after such calls. Notifications are
 * held back until ready(). No lock is taken here, so overlapping calls on one session would race
 * on outgoing_ and the masks.
 */
#include "serial/Rfc2217Server.h"

#include <utility>

namespace quorvel::rfc2217 {

namespace {

constexpr char kSignature[] = "Quorvel";

// SET-CONTROL questions and the values they are answered with.
constexpr unsigned char ctlAskFlow = 0, ctlAskBreak = 4, ctlBreakOff = 6, ctlAskDtr = 7, ctlAskRts = 10,
                        ctlAskInboundFlow = 13;

} // namespace

// The level bits tell how the lines stand now, the delta bits that they moved since the last
// report. With CTS on and just changed, both msCts and msDeltaCts are set; when it drops,
// msDeltaCts goes alone.
unsigned char modemStateByte(ModemLines now, bool ctsChanged, bool dsrChanged) {
    unsigned char state = 0;
    if (now.cts)
        state |= msCts;
    if (now.dsr)
        state |= msDsr;
    if (ctsChanged)
        state |= msDeltaCts;
    if (dsrChanged)
        state |= msDeltaDsr;
    return state;
}

std::string ServerSession::start() {
    return telnet_.serverGreeting();
}

// Either proof is enough: the negotiated option, or a COM-PORT request that already arrived.
bool ServerSession::ready() const {
    return comPortUsed_ || telnet_.remote(telnet::optComPort) == telnet::TelnetCodec::State::Yes;
}

std::size_t ServerSession::receive(char* data, std::size_t size) {
    const std::size_t count = telnet_.decode(data, size);
    // Telnet replies are queued before the greeting and the answers, so the client sees the option
    // agreed before it gets messages that depend on it.
    outgoing_ += telnet_.takeReplies();
    greet();
    for (const auto& sub : telnet_.takeSubnegotiations()) {
        if (sub.option == telnet::optComPort && !sub.value.empty()) {
            // pyserial takes our DO for agreement when it comes before its own
            // WILL went out, and then never sends the WILL: its first request
            // says it speaks COM-PORT-OPTION.
            comPortUsed_ = true;
            // Setting comPortUsed_ may just have made the session ready, so the first modem state
            // goes out ahead of the answer to this request.
            greet();
            handle(sub.value);
        }
    }
    return count;
}

void ServerSession::greet() {
    // A client reads CTS and DSR from notifications only: it gets them at once.
    if (!greeted_ && ready()) {
        // Set once and not cleared here, which keeps later receive() calls from repeating the
        // greeting.
        greeted_ = true;
        notifyModem(modemStateByte(port_.modemLines(), false, false));
    }
}

std::string ServerSession::takeOutgoing() {
    return std::exchange(outgoing_, std::string());
}

void ServerSession::modemChanged(bool ctsChanged, bool dsrChanged) {
    // A change dropped here is not lost to the client: greet() reads the current levels once the
    // session is ready.
    if (!ready())
        return;
    const unsigned char state = modemStateByte(port_.modemLines(), ctsChanged, dsrChanged);
    // The mask picks which bits may cause a notification; the state goes whole.
    if (state & modemMask_ & (msDeltaCts | msDeltaDsr))
        notifyModem(state);
}

void ServerSession::lineErrors(unsigned errors) {
    // Unlike the modem mask, this one also strips the bits that are sent; if none are left, no
    // notification goes out.
    const unsigned char state = lineStateByte(errors) & lineMask_;
    if (ready() && state)
        answerByte(cmdNotifyLineState, state);
}

void ServerSession::notifyModem(unsigned char state) {
    answerByte(cmdNotifyModemState, state);
}

void ServerSession::answer(unsigned char command, const std::string& value) {
    // The offset marks the command as coming from the server, which is how the client tells an
    // answer from a request.
    std::string body(1, static_cast<char>(command + kServerOffset));
    body += value;
    outgoing_ += telnet::subnegotiation(telnet::optComPort, body);
}

void ServerSession::answerByte(unsigned char command, unsigned char value) {
    answer(command, std::string(1, static_cast<char>(value)));
}

// Needs a non-empty value, which receive() checks. The setters answer with what applyLine()
// returned, not with what was asked, so a client can see a refusal by comparing. A value out of
// range changes nothing and is answered with the present setting; an argument of the wrong length
// gets no answer.
void ServerSession::handle(const std::string& value) {
    const auto command = static_cast<unsigned char>(value[0]);
    const std::string arg = value.substr(1);
    const bool oneByte = arg.size() == 1;
    const auto first = arg.empty() ? 0u : static_cast<unsigned char>(arg[0]);
    ServedLine line = port_.line();
    switch (command) {
    case cmdSignature:
        // Empty: the client asks for ours; with text: its own, kept nowhere.
        if (arg.empty())
            answer(cmdSignature, kSignature);
        break;
    case cmdSetBaudRate: {
        if (arg.size() != 4)
            break;
        uint32_t speed = 0;
        // Most significant byte first: 00 00 25 80 grows to 0x25 and then 0x2580, which is 9600.
        // Without the cast, a signed char of 0x80 would extend its sign and set the upper bits.
        for (char c : arg)
            speed = speed << 8 | static_cast<unsigned char>(c);
        // Zero asks for the present speed, so the port is left alone and line.speed is answered as
        // it was read.
        if (speed != 0) {
            line.speed = speed;
            line = port_.applyLine(line);
        }
        std::string wire(4, '\0');
        // Shifts of 24, 16, 8 and 0 put the speed back in the same byte order.
        for (int i = 0; i < 4; ++i)
            wire[static_cast<std::size_t>(i)] = static_cast<char>((line.speed >> (24 - 8 * i)) & 0xFF);
        answer(cmdSetBaudRate, wire);
        break;
    }
    case cmdSetDataSize:
        if (!oneByte)
            break;
        if (first >= 5 && first <= 8) {
            line.dataSize = static_cast<unsigned char>(first);
            line = port_.applyLine(line);
        }
        answerByte(cmdSetDataSize, line.dataSize);
        break;
    case cmdSetParity:
        if (!oneByte)
            break;
        if (first >= 1 && first <= 5) {
            line.parity = static_cast<unsigned char>(first);
            line = port_.applyLine(line);
        }
        answerByte(cmdSetParity, line.parity);
        break;
    case cmdSetStopSize:
        if (!oneByte)
            break;
        if (first >= 1 && first <= 3) {
            line.stopSize = static_cast<unsigned char>(first);
            line = port_.applyLine(line);
        }
        answerByte(cmdSetStopSize, line.stopSize);
        break;
    case cmdSetControl:
        if (oneByte)
            control(static_cast<unsigned char>(first));
        break;
    case cmdNotifyModemState: // a client that polls: the present state
        // A poll is answered whatever modemMask_ holds, and without delta bits since no change is
        // being reported.
        notifyModem(modemStateByte(port_.modemLines(), false, false));
        break;
    case cmdNotifyLineState:
        answerByte(cmdNotifyLineState, 0);
        break;
    case cmdFlowControlSuspend:
        // Only recorded, and not acknowledged to the client.
        suspended_ = true;
        break;
    case cmdFlowControlResume:
        suspended_ = false;
        break;
    case cmdSetLineStateMask:
        if (!oneByte)
            break;
        // Any byte is accepted; 0 silences lineErrors() altogether.
        lineMask_ = static_cast<unsigned char>(first);
        answerByte(cmdSetLineStateMask, lineMask_);
        break;
    case cmdSetModemStateMask:
        if (!oneByte)
            break;
        modemMask_ = static_cast<unsigned char>(first);
        answerByte(cmdSetModemStateMask, modemMask_);
        break;
    case cmdPurgeData:
        if (!oneByte || first < 1 || first > 3)
            break;
        // 1 gives (true, false), 2 gives (false, true) and 3 gives (true, true); the check above
        // keeps other values from reaching this call.
        port_.purge(first != 2, first != 1);
        answerByte(cmdPurgeData, static_cast<unsigned char>(first));
        break;
    default:
        break; // server commands and unknown ones carry nothing for us
    }
}

void ServerSession::control(unsigned char value) {
    ServedLine line = port_.line();
    // Changes a copy and then stores the port's own result in line, so the answers below report
    // what is really in force even when the port took something else.
    auto apply = [&](auto change) {
        ServedLine wanted = line;
        change(wanted);
        line = port_.applyLine(wanted);
    };
    if (value >= ctlFlowNone && value <= ctlFlowHardware) {
        // Values 1..3 set both directions (inbound 14..16 refines them).
        apply([value](ServedLine& l) {
            // The inbound codes run parallel to the outbound ones, so the distance from
            // ctlFlowNone carries over: a request of 3 gives 14 + (3 - 1) = 16.
            l.flow = value;
            l.inboundFlow = static_cast<unsigned char>(ctlInboundFlowNone + (value - ctlFlowNone));
        });
        answerByte(cmdSetControl, line.flow);
    } else if (value == ctlAskFlow) {
        answerByte(cmdSetControl, line.flow);
    } else if (value >= ctlAskBreak && value <= ctlBreakOff) {
        // Covers 4 to 6, the question as well as both requests; a client asking for break on
        // learns from the answer that it stayed off.
        answerByte(cmdSetControl, ctlBreakOff); // no break on a served port
    } else if (value == ctlDtrOn || value == ctlDtrOff) {
        apply([value](ServedLine& l) { l.dtr = value == ctlDtrOn; });
        answerByte(cmdSetControl, line.dtr ? ctlDtrOn : ctlDtrOff);
    } else if (value == ctlAskDtr) {
        answerByte(cmdSetControl, line.dtr ? ctlDtrOn : ctlDtrOff);
    } else if (value == ctlRtsOn || value == ctlRtsOff) {
        apply([value](ServedLine& l) { l.rts = value == ctlRtsOn; });
        answerByte(cmdSetControl, line.rts ? ctlRtsOn : ctlRtsOff);
    } else if (value == ctlAskRts) {
        answerByte(cmdSetControl, line.rts ? ctlRtsOn : ctlRtsOff);
    } else if (value >= ctlInboundFlowNone && value <= ctlInboundFlowHardware) {
        // Leaves the outbound flow as it is, so a client wanting different directions sends this
        // after the common setting, which would overwrite it.
        apply([value](ServedLine& l) { l.inboundFlow = value; });
        answerByte(cmdSetControl, line.inboundFlow);
    } else if (value == ctlAskInboundFlow) {
        answerByte(cmdSetControl, line.inboundFlow);
    } else {
        // DCD, DTR and DSR flow control: not offered; the outbound flow stands.
        answerByte(cmdSetControl, line.flow);
    }
}

} // namespace quorvel::rfc2217
