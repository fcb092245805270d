#pragma once
// The COM-PORT-OPTION (RFC 2217) server side of one client connection,
// without sockets: the greeting, the client's requests carried out on a
// served port in the order they came, the answers, and the notifications of
// modem lines and line errors.
//
// Every request is answered with the value the port has afterwards, so a
// client that asked for something the port refused sees the refusal in the
// answer (pyserial reports it as an error). A request of the wrong length or
// for something this server cannot do changes nothing; a question (value 0)
// is answered with the present value. Not thread-safe: one thread drives it.

#include "serial/Rfc2217Session.h"
#include "serial/SerialDevice.h"
#include "serial/TelnetCodec.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::rfc2217 {

// A served port's line as the wire names it.
struct ServedLine {
    uint32_t speed = 9600;
    unsigned char dataSize = 8;                     // 5..8
    unsigned char parity = 1;                       // 1 none, 2 odd, 3 even, 4 mark, 5 space
    unsigned char stopSize = 1;                     // 1 one, 2 two, 3 one and a half
    unsigned char flow = ctlFlowNone;               // outbound: 1 none, 2 XON/XOFF, 3 hardware
    unsigned char inboundFlow = ctlInboundFlowNone; // 14 none, 15 XON/XOFF, 16 hardware
    bool dtr = true;
    bool rts = false;
    bool operator==(const ServedLine&) const = default;
};

// What the server drives. Calls come from inside ServerSession::receive().
class ServedPort {
public:
    virtual ~ServedPort() = default;
    virtual ServedLine line() const = 0;
    // Asks for the whole line with one field changed; returns the line the
    // port has afterwards (the old one where it refused). Must not throw.
    virtual ServedLine applyLine(const ServedLine& wanted) = 0;
    // Discards what waits in either direction. Must not throw.
    virtual void purge(bool input, bool output) = 0;
    virtual ModemLines modemLines() const = 0;
};

// Modem-state byte: CTS and DSR, with their delta bits where they changed.
unsigned char modemStateByte(ModemLines now, bool ctsChanged, bool dsrChanged);

class ServerSession {
public:
    explicit ServerSession(ServedPort& port) : port_(port) {}

    // What the server opens with.
    std::string start();
    // The client agreed to COM-PORT-OPTION (or sent a request of it); until
    // then it is a plain telnet client and no notification is sent.
    bool ready() const;

    // Decodes the client's bytes in place (its data to the front, count
    // returned) and carries out its requests on the port, in order. Answers
    // wait in takeOutgoing().
    std::size_t receive(char* data, std::size_t size);
    std::string takeOutgoing();

    // The port's lines changed; notified when the client's mask lets them through.
    void modemChanged(bool ctsChanged, bool dsrChanged);
    // Line errors (TComError bits) seen on the port.
    void lineErrors(unsigned errors);
    // The client asked us to hold its data back (FLOWCONTROL-SUSPEND).
    bool suspended() const { return suspended_; }

    // Data for the client, IAC doubled.
    static void escapeInto(std::string& out, const char* data, std::size_t size) {
        telnet::escapeInto(out, data, size);
    }

private:
    void greet();
    void handle(const std::string& value);
    void control(unsigned char value);
    void answer(unsigned char command, const std::string& value);
    void answerByte(unsigned char command, unsigned char value);
    void notifyModem(unsigned char state);

    ServedPort& port_;
    telnet::TelnetCodec telnet_;
    std::string outgoing_;
    bool greeted_ = false;     // the first modem state went out once ready
    bool comPortUsed_ = false; // a COM-PORT-OPTION request came
    bool suspended_ = false;
    unsigned char modemMask_ = 0xFF;
    unsigned char lineMask_ = lsOverrun | lsParity | lsFraming | lsBreak;
};

} // namespace quorvel::rfc2217
