/*
 * Builds the COM-PORT-OPTION messages for a line configuration and pairs the server's replies with
 * them. receive() has the telnet codec strip the control sequences, and handle() turns each
 * COM-PORT subnegotiation into a signature reply, a state change or a call of answer(). A
 * configuration runs through beginConfigure(), which fills expected_, answer(), which ticks
 * entries off, configureResult(), which judges them, and endConfigure(), which clears the list.
 * Events, line errors and outgoing bytes gather until their take method empties them.
 */
#include "serial/Rfc2217Session.h"

#include <cerrno>
#include <utility>

namespace quorvel::rfc2217 {

namespace {

// The line errors a line state carries.
struct LineStateBit {
    unsigned error;
    unsigned char state;
};
// Both conversions below walk this table, so a row serves either direction, and bits without a row
// are dropped.
constexpr LineStateBit kLineStateBits[] = {
    {ceOverrun, lsOverrun}, {ceRxParity, lsParity}, {ceFrame, lsFraming}, {ceBreak, lsBreak}};

using telnet::TelnetCodec;

constexpr char kSignature[] = "Quorvel";

Message byteMessage(unsigned char command, unsigned char value) {
    return {command, std::string(1, static_cast<char>(value))};
}

// SET-CONTROL values come in groups (flow, break, DTR, RTS, inbound flow);
// an answer belongs to the request of its own group.
int controlGroup(unsigned char value) {
    // Each group takes in its "on" and "off" values: 8 and 9 both give 2, so an answer of DTR off
    // still pairs with a request for DTR on and shows up as a refusal.
    if (value <= 3)
        return 0;
    if (value <= 6)
        return 1;
    if (value <= 9)
        return 2;
    if (value <= 12)
        return 3;
    if (value <= 16)
        return 4;
    return 5;
}

bool sameKind(const Message& request, unsigned char command, const std::string& value) {
    if (request.command != command)
        return false;
    // Outside SET-CONTROL the command alone decides. The value is left uncompared on purpose,
    // because an answer with another value still belongs to its request.
    if (command != cmdSetControl)
        return true;
    return !value.empty() && !request.value.empty() &&
           controlGroup(static_cast<unsigned char>(value[0])) ==
               controlGroup(static_cast<unsigned char>(request.value[0]));
}

} // namespace

unsigned char lineStateByte(unsigned errors) {
    unsigned char state = 0;
    for (const LineStateBit& b : kLineStateBits)
        if (errors & b.error)
            state |= b.state;
    return state;
}

unsigned errorsOfLineState(unsigned char state) {
    unsigned errors = 0;
    for (const LineStateBit& b : kLineStateBits)
        if (state & b.state)
            errors |= b.error;
    return errors;
}

std::vector<Message> lineMessages(const LineRequest& r) {
    std::vector<Message> out;
    const auto speed = static_cast<uint32_t>(r.speed);
    std::string baud(4, '\0');
    // Most significant byte first: 9600 is 0x2580 and goes out as 00 00 25 80.
    for (int i = 0; i < 4; ++i)
        baud[static_cast<std::size_t>(i)] = static_cast<char>((speed >> (24 - 8 * i)) & 0xFF);
    out.push_back({cmdSetBaudRate, baud});
    out.push_back(byteMessage(cmdSetDataSize, static_cast<unsigned char>(r.dataBits)));
    // None, odd, even, mark, space are 1..5 on the wire, in the order of TParityBits.
    out.push_back(byteMessage(cmdSetParity, static_cast<unsigned char>(1 + static_cast<int>(r.parity))));
    static constexpr unsigned char stopSizes[] = {1, 3, 2}; // 1, 1.5, 2
    // The stop bits setting is the table index, so it must lie in 0..2.
    out.push_back(byteMessage(cmdSetStopSize, stopSizes[r.stopBits]));

    const TComFlowControl& f = r.flow;
    const bool rtsDrivenByFlow = f.ControlRTS == rtsHandshake;
    // The wire holds one value per direction, so hardware flow control wins where the settings
    // also ask for XON/XOFF.
    const unsigned char outbound = f.OutCTSFlow ? ctlFlowHardware : f.XonXoffOut ? ctlFlowXonXoff : ctlFlowNone;
    const unsigned char inbound = rtsDrivenByFlow ? ctlInboundFlowHardware
                                  : f.XonXoffIn ? ctlInboundFlowXonXoff
                                                : ctlInboundFlowNone;
    // Values 1..3 set both directions; the inbound one follows only where it differs.
    out.push_back(byteMessage(cmdSetControl, outbound));
    // Compares the two as offsets within their own ranges, 1..3 and 14..16. Outbound 3 (offset 2)
    // with inbound 14 (offset 0) differs, so 14 is sent as well. It has to follow the outbound
    // value, which would otherwise overwrite it.
    if (inbound - ctlInboundFlowNone != outbound - ctlFlowNone)
        out.push_back(byteMessage(cmdSetControl, inbound));
    // Any DTR mode other than dtrDisable is sent as on.
    out.push_back(byteMessage(cmdSetControl, f.ControlDTR == dtrDisable ? ctlDtrOff : ctlDtrOn));
    // With RTS handshaking the server's flow control drives the line; a
    // toggled RTS rests off and is raised around each write.
    if (!rtsDrivenByFlow)
        out.push_back(byteMessage(cmdSetControl, f.ControlRTS == rtsEnable ? ctlRtsOn : ctlRtsOff));
    return out;
}

std::string encode(const Message& m) {
    std::string body;
    body.reserve(m.value.size() + 1);
    body.push_back(static_cast<char>(m.command));
    body += m.value;
    return telnet::subnegotiation(telnet::optComPort, body);
}

std::string purgeMessage(bool input, bool output) {
    if (!input && !output)
        return {};
    const unsigned char which = input && output ? 3 : input ? 1 : 2;
    return encode(byteMessage(cmdPurgeData, which));
}

Message rtsMessage(bool on) {
    return byteMessage(cmdSetControl, on ? ctlRtsOn : ctlRtsOff);
}

std::string Session::start() {
    return telnet_.greeting();
}

Session::Negotiation Session::negotiation() const {
    switch (telnet_.local(telnet::optComPort)) {
    case TelnetCodec::State::Yes:
        return Negotiation::Ready;
    case TelnetCodec::State::No:
        return Negotiation::Refused;
    case TelnetCodec::State::WantYes:
        break;
    }
    return Negotiation::Pending;
}

std::string Session::notificationMasks() const {
    return encode(byteMessage(cmdSetModemStateMask, msCts | msDsr | msDeltaCts | msDeltaDsr)) +
           encode(byteMessage(cmdSetLineStateMask, lsOverrun | lsParity | lsFraming | lsBreak));
}

std::size_t Session::receive(char* data, std::size_t size) {
    const std::size_t count = telnet_.decode(data, size);
    // The codec's own replies are queued before handle() adds anything, so negotiation answers
    // precede a signature caused by the same bytes.
    outgoing_ += telnet_.takeReplies();
    for (const auto& sub : telnet_.takeSubnegotiations())
        if (sub.option == telnet::optComPort && !sub.value.empty())
            handle(sub.value);
    return count;
}

std::string Session::takeOutgoing() {
    return std::exchange(outgoing_, std::string());
}

void Session::handle(const std::string& value) {
    const auto command = static_cast<unsigned char>(value[0]);
    const std::string arg = value.substr(1);
    // A notification without its byte reads as 0: both modem lines off, or no line errors.
    const auto first = arg.empty() ? 0u : static_cast<unsigned char>(arg[0]);
    if (command < kServerOffset)
        return; // client commands have no business coming from the server
    switch (command - kServerOffset) {
    case cmdSignature:
        // Empty: the server asks for ours; with text: its own, kept nowhere.
        if (arg.empty())
            outgoing_ += encode({cmdSignature, kSignature});
        break;
    case cmdNotifyModemState: {
        const ModemLines now{(first & msCts) != 0, (first & msDsr) != 0};
        // The delta bit catches a pulse the levels hide. If CTS was on, dropped and came back, the
        // byte 0x11 shows the same level but still raises devCTS. The old levels are needed for
        // this, so lines_ is replaced last.
        if (now.cts != lines_.cts || (first & msDeltaCts))
            events_ |= devCTS;
        if (now.dsr != lines_.dsr || (first & msDeltaDsr))
            events_ |= devDSR;
        lines_ = now;
        break;
    }
    case cmdNotifyLineState: {
        const unsigned errors = errorsOfLineState(first);
        // A byte with none of the four known error bits raises no event, so a waiting thread is
        // not told of an empty error set.
        if (errors) {
            errors_ |= errors;
            events_ |= devLineError;
        }
        break;
    }
    case cmdFlowControlSuspend:
        suspended_ = true;
        break;
    case cmdFlowControlResume:
        suspended_ = false;
        break;
    default:
        // Taking the offset off gives the client's command number, which is what the stored
        // messages carry.
        answer(static_cast<unsigned char>(command - kServerOffset), arg);
        break;
    }
}

void Session::answer(unsigned char command, const std::string& value) {
    // Answers come in order: those to messages nobody waits for any more come first.
    for (auto it = unawaited_.begin(); it != unawaited_.end(); ++it) {
        if (sameKind(*it, command, value)) {
            unawaited_.erase(it);
            return;
        }
    }
    for (Expected& e : expected_) {
        // The first open entry of the same kind takes the answer. The rate request and the closing
        // question share one command, so the first rate answer settles the request and the second
        // the question. Asked for 115200 and answered 9600 twice, the first sets refused_ and the
        // second only closes the list.
        if (e.answered || !sameKind(e.message, command, value))
            continue;
        e.answered = true;
        if (value != e.message.value && !e.question)
            refused_ = true;
        return;
    }
    // Answers nobody waits for (RTS around a write, masks, purges) are dropped.
}

std::string Session::beginConfigure(const LineRequest& request) {
    // Drops whatever an earlier configuration still awaited. endConfigure() has to run before
    // this, or late answers to the old messages would be credited to the new ones.
    expected_.clear();
    refused_ = false;
    std::string out;
    for (Message& m : lineMessages(request)) {
        // Only the DTR and RTS groups are optional; both flow control directions must be answered.
        const bool line = m.command == cmdSetControl &&
                          (controlGroup(static_cast<unsigned char>(m.value[0])) == controlGroup(ctlDtrOn) ||
                           controlGroup(static_cast<unsigned char>(m.value[0])) == controlGroup(ctlRtsOn));
        // Encoded first, because the push below moves the message away.
        out += encode(m);
        expected_.push_back({std::move(m), false, line, false});
    }
    // Four zero bytes ask for the present rate. This entry must stay last, since configureResult()
    // and endConfigure() look for the question at the back of the list.
    Message question{cmdSetBaudRate, std::string(4, '\0')};
    out += encode(question);
    expected_.push_back({std::move(question), false, false, true});
    return out;
}

int Session::configureResult() const {
    if (expected_.empty())
        return 0;
    if (!expected_.back().answered)
        return EINPROGRESS;
    // Optional covers silence only: an RTS or DTR answer with a different value has set refused_
    // and fails here.
    if (refused_)
        return EINVAL;
    for (const Expected& e : expected_)
        if (!e.answered && !e.optional)
            return EINVAL;
    return 0;
}

// Only an unanswered closing question leaves answers on their way, and the question itself is then
// parked too. Once it is answered, a missing answer was skipped for good, and parking its message
// would swallow a later answer of the same kind.
void Session::endConfigure() {
    // The closing question unanswered: what is missing may still come.
    if (!expected_.empty() && !expected_.back().answered)
        for (const Expected& e : expected_)
            if (!e.answered)
                sentUnawaited(e.message);
    expected_.clear();
    refused_ = false;
}

void Session::sentUnawaited(const Message& message) {
    // A server that never answers these must not make the list grow.
    constexpr std::size_t kLimit = 32;
    // The oldest entry goes first, which keeps the rest in sending order as answer() expects.
    if (unawaited_.size() >= kLimit)
        unawaited_.erase(unawaited_.begin());
    unawaited_.push_back(message);
}

// Events and error bits are emptied separately: after devLineError is taken here, the bits stay in
// errors_ until takeLineErrors().
unsigned Session::takeEvents() {
    return std::exchange(events_, 0u);
}

unsigned Session::takeLineErrors() {
    return std::exchange(errors_, 0u);
}

} // namespace quorvel::rfc2217
