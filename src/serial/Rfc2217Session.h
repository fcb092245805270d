#pragma once
// The COM-PORT-OPTION (RFC 2217) client side of one connection, without
// sockets: what to send for a line configuration, whether the server's
// answers match it, and what its notifications mean for the modem lines, the
// line errors and the output flow.
//
// Not thread-safe: the device guards it with one mutex.

#include "serial/SerialDevice.h"
#include "serial/TelnetCodec.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::rfc2217 {

// Client commands; the server's answers and notifications are these plus 100.
enum Command : unsigned char {
    cmdSignature = 0,
    cmdSetBaudRate = 1,
    cmdSetDataSize = 2,
    cmdSetParity = 3,
    cmdSetStopSize = 4,
    cmdSetControl = 5,
    cmdNotifyLineState = 6,
    cmdNotifyModemState = 7,
    cmdFlowControlSuspend = 8,
    cmdFlowControlResume = 9,
    cmdSetLineStateMask = 10,
    cmdSetModemStateMask = 11,
    cmdPurgeData = 12,
};
constexpr unsigned char kServerOffset = 100;

// SET-CONTROL values used here.
enum Control : unsigned char {
    ctlFlowNone = 1,
    ctlFlowXonXoff = 2,
    ctlFlowHardware = 3,
    ctlDtrOn = 8,
    ctlDtrOff = 9,
    ctlRtsOn = 11,
    ctlRtsOff = 12,
    ctlInboundFlowNone = 14,
    ctlInboundFlowXonXoff = 15,
    ctlInboundFlowHardware = 16,
};

// Modem-state and line-state bits.
constexpr unsigned char msCts = 0x10, msDsr = 0x20, msDeltaCts = 0x01, msDeltaDsr = 0x02;
constexpr unsigned char lsOverrun = 0x02, lsParity = 0x04, lsFraming = 0x08, lsBreak = 0x10;

// Line-state byte for TComError bits (overrun, parity, framing, break), and back.
unsigned char lineStateByte(unsigned errors);
unsigned errorsOfLineState(unsigned char state);

struct Message {
    unsigned char command = 0;
    std::string value;
    bool operator==(const Message&) const = default;
};

// The messages that set a whole line configuration, in sending order: baud
// rate, data size, parity, stop size, flow control (inbound separately when
// it differs), DTR, and RTS unless the flow control drives it.
std::vector<Message> lineMessages(const LineRequest& request);
// On the wire: IAC SB COM-PORT-OPTION command value IAC SE.
std::string encode(const Message& message);
// PURGE-DATA for the server's receive buffer (input), transmit buffer
// (output) or both; empty when neither.
std::string purgeMessage(bool input, bool output);
Message rtsMessage(bool on);

class Session {
public:
    enum class Negotiation { Pending, Ready, Refused };

    // What the client opens with.
    std::string start();
    // Ready once the server agreed to COM-PORT-OPTION, Refused when it declined.
    Negotiation negotiation() const;
    // Asks for CTS/DSR and overrun/parity/framing/break notifications.
    std::string notificationMasks() const;

    // Decodes received bytes in place (data to the front, count returned);
    // the effects of control sequences are kept until asked for.
    std::size_t receive(char* data, std::size_t size);
    // Bytes the protocol owes the server (negotiation answers, signature).
    std::string takeOutgoing();

    // The messages for a configuration, followed by a question for the baud
    // rate; their answers are awaited from now on. Servers answer in order,
    // so once the question is answered a message left unanswered was skipped.
    std::string beginConfigure(const LineRequest& request);
    // Once the closing question is answered: 0 when every answer came back
    // as asked; EINVAL when one differed or a message was skipped (the server
    // refused it), except that a skipped RTS or DTR means a port without that
    // line, as on a pseudo-terminal. EINPROGRESS until then.
    int configureResult() const;
    // An answer so far differed from the request.
    bool refused() const { return refused_; }
    // Answers still missing then are not taken for those of the next one.
    void endConfigure();
    // A message sent without waiting for its answer (RTS around a write):
    // its answer, when it comes, is not taken for one a configuration awaits.
    void sentUnawaited(const Message& message);

    ModemLines modemLines() const { return lines_; }
    // devCTS/devDSR/devLineError since the last call.
    unsigned takeEvents();
    unsigned takeLineErrors();
    bool hasEvents() const { return events_ != 0; }
    // The server asked us to stop sending (FLOWCONTROL-SUSPEND).
    bool suspended() const { return suspended_; }

private:
    struct Expected {
        Message message;
        bool answered = false;
        bool optional = false; // RTS, DTR
        bool question = false; // any value answers it
    };
    void handle(const std::string& value);
    void answer(unsigned char command, const std::string& value);

    telnet::TelnetCodec telnet_;
    std::string outgoing_;
    std::vector<Expected> expected_;
    std::vector<Message> unawaited_;
    bool refused_ = false;
    ModemLines lines_;
    unsigned events_ = 0;
    unsigned errors_ = 0;
    bool suspended_ = false;
};

} // namespace quorvel::rfc2217
