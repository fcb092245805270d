#pragma once
// TComPort: the serial-port component the main window drives.
//
// Principles of operation
// - All public operations are called on the thread that owns the object (the
//   window thread). Open() starts a watcher thread that drains the device into
//   the component's own input queue and watches CTS/DSR and line errors; the
//   events it finds are delivered on the owner thread, in the order OnError,
//   OnRxChar, OnCTSChange, OnDSRChange, one handler at a time.
// - OnAfterOpen and the CTS/DSR reports at open, and the CTS/DSR-off reports
//   and OnAfterClose at close, are emitted directly inside Open()/Close().
//   No event of a connection is delivered after its OnAfterClose.
// - Failures raise EComPort with the operation's text, followed by
//   " (Error: <errno>)" when the system gave an error number.
// - A device that fails while open (unplugged) is closed by the component
//   itself (the close events run, ClosingFailure() telling why) and then
//   OnPortFailure carries the message once, unless a close handler has
//   called Open() in the meantime.
// - A handler may call Close() (or Open()) from inside any event, and may run
//   a nested event loop (a modal box); events wait until it returns.
// - Received bytes wait in the component's own queue, bounded (256 MiB unless
//   SetInputLimit says otherwise). The queue never overflows: while it is full
//   the watcher takes nothing from the device, so the device's own buffer and
//   then the sender hold the bytes back (a real UART without flow control
//   reports its own overrun then). CTS/DSR, line errors and a vanished device
//   are still looked at meanwhile, every 25 ms.
// - Sends: WriteAsync() queues a send and returns at once; a writer thread of
//   the connection puts the sends on the line one after another, in the order
//   they were queued, and each send's outcome comes back on the owner thread,
//   in the same order, while the window goes on receiving and painting (an
//   outcome that comes while others are being handed out waits behind the
//   events queued meanwhile). The blocking Write()/WriteStr() wait for the
//   queued sends first, then write.
//
// How each call fails is said beside it.

#include "serial/ComPortFailure.h"
#include "serial/PortNames.h"
#include "serial/PortSettings.h"
#include "serial/PortThread.h"
#include "serial/SerialDevice.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>

namespace quorvel {

// How a send queued by TComPort::WriteAsync ended.
struct WriteOutcome {
    qint64 count = 0; // bytes that went out
    // Empty when every byte went out; else "WriteFile function failed (Error: n)",
    // a time-out being n = 110 (ETIMEDOUT). Empty for a cancelled send.
    QString failure;
    // Ended by Close() before it was done: the part on the line was aborted
    // (count says what had gone out), the parts and sends after it never started.
    bool cancelled = false;
};
using WriteDone = std::function<void(const WriteOutcome&)>;

// The bytes WriteStr sends for a text: the low 8 bits of each UTF-16 unit.
QByteArray textBytes(const QString& text);

class TComPort : public QObject {
    Q_OBJECT
public:
    // Picks the back-end from the port name (makeSerialDevice).
    explicit TComPort(QObject* parent = nullptr);
    // Uses the given back-ends (tests: a scripted device).
    TComPort(SerialDeviceFactory factory, QObject* parent = nullptr);
    ~TComPort() override; // closes the port without emitting events

    // --- settings -------------------------------------------------------
    const PortSettings& Settings() const;
    // Each setter records the value; when the value differs and the port is
    // open, the whole line configuration is applied at once and a refusal
    // raises "SetCommState function failed (Error: n)" (the value stays set).
    // A port whose back-end waits for a server's answers (rfc2217://) applies
    // it on a thread of the connection instead: the setter returns at once and
    // a refusal or a missing answer comes as OnSettingsFailure.
    void SetPort(const QString& port);
    void SetBaudRate(TBaudRate v);
    void SetCustomBaudRate(int32_t v);
    void SetDataBits(TDataBits v);
    void SetStopBits(TStopBits v);
    void SetParity(TParityBits v);
    void SetFlowControl(TFlowControl preset); // fcCustom changes nothing
    void SetControlRTS(TRTSFlowControl v);
    void SetControlDTR(TDTRFlowControl v);
    // All of it as one update: an open port is reconfigured once.
    void SetSettings(const PortSettings& s);

    // --- connection -----------------------------------------------------
    bool Connected() const;
    // While the close events of a failed device run: the message OnPortFailure
    // will carry. Empty in every other close and outside the close events.
    const QString& ClosingFailure() const;
    void SetConnected(bool on); // true: Open(), false: Close()
    // Does nothing while open, while Close() is running, or while an Open() is
    // under way (a network back-end connects, and waits for the answers to its
    // first line configuration, on a helper thread while this thread turns a
    // nested event loop, whose timers and queued calls still run). Fails with
    // "Unable to open com port (Error: n)" (also when a thread of the
    // connection cannot start), "SetupComm function failed ...",
    // "SetCommState function failed ...", "SetCommTimeouts failed ..."; after
    // a failure the port is closed, nothing of it is left running and no event
    // has been emitted.
    void Open();
    // Does nothing while closed, and nothing while an Open() is under way (from
    // a timer or queued call inside its nested event loop): the Open() goes on
    // to its end, and the port can be closed once it has returned. Never fails,
    // never deadlocks; a send on the line is aborted (the device's cancelWrite()).
    void Close();

    // --- data -----------------------------------------------------------
    // Bytes waiting in the component's input queue. "Port Not Open" when closed.
    int InputCount() const;
    // Takes up to count bytes from the input queue, oldest first, without
    // waiting; returns how many. "Port Not Open" when closed.
    int Read(char* buffer, int count);
    // The bound of the input queue in bytes (at least 1); it holds from the
    // next byte the watcher takes. Tests make it small to reach it.
    void SetInputLimit(std::size_t bytes);
    std::size_t InputLimit() const;
    // Blocks until the sends queued by WriteAsync have ended and then until this
    // write is done or timed out (100 ms per byte + 1000 ms). A count of 0
    // writes nothing and touches nothing. Fails with "Port Not Open" or
    // "WriteFile function failed (Error: n)"; a time-out is errno 110
    // (ETIMEDOUT) and discards what was still queued for output.
    int Write(const char* buffer, int count);
    // One byte per UTF-16 code unit (its low 8 bits); an empty text writes
    // nothing and touches nothing (not even "Port Not Open").
    int WriteStr(const QString& text);
    // On: received data is handed over as soon as it is read, not gathered
    // for up to 40 ms (for an exchange of short messages and answers, such as
    // a file protocol's blocks and acknowledgements). Takes effect from the
    // next hand-over; kept across connections. Off by default.
    void SetPromptDelivery(bool on);
    bool PromptDelivery() const;
    // Tests: how the threads of a connection are started (a start that throws
    // std::system_error fails the Open()). Empty: std::thread.
    void SetThreadStart(PortThreadStart start);

    // Queues a send and returns at once. Its parts go out one after another,
    // each as one write with its own time-out (100 ms per byte + 1000 ms from
    // when that part starts on the line); a part that fails ends the send, and
    // the parts after it are not written. Empty parts are skipped. Sends go out
    // in the order they were queued, after any earlier one has ended.
    // done gets the outcome exactly once, on the owner thread, in the order the
    // sends were queued, and never while an earlier outcome's done is still
    // running (a modal box in it holds the later ones back):
    // - from the event loop while the connection stays open, or
    // - inside Close(), after the CTS/DSR-off reports and before OnAfterClose,
    //   for every send whose outcome had not been delivered yet: sends that had
    //   ended keep their outcome, the one on the line and the queued ones come
    //   back cancelled. (Connected() is false by then, and Open() does nothing
    //   until OnAfterClose.)
    // When the component is destroyed, outcomes not delivered are dropped.
    // done must not throw. Raises "Port Not Open" while closed (nothing is queued then).
    void WriteAsync(QList<QByteArray> parts, WriteDone done);
    // Sends queued by WriteAsync whose outcome has not been delivered yet.
    int PendingWrites() const;
    // CTS and DSR as the device reads them now; both off while closed.
    ModemLines Lines() const;
    // Discards queued bytes (ours and the system's): "PurgeComm function failed
    // (Error: n)". Does nothing while closed. Sends already queued by WriteAsync
    // are not affected.
    void ClearBuffer(bool input, bool output);

signals:
    void OnAfterOpen();
    void OnAfterClose();
    // Only while at least one byte waits; count is InputCount() then. A handler
    // may stop early: if it took at least one byte and more wait, OnRxChar comes
    // again after the window's other queued work; if it took none, it comes
    // again only when new bytes arrive.
    void OnRxChar(int count);
    void OnCTSChange(bool onOff);
    void OnDSRChange(bool onOff);
    void OnError(quorvel::TComErrors errors);
    // The device failed while open (unplugged, other side of a pty closed);
    // the port has been closed already, close events included. Not emitted
    // when a close handler called Open() (it knew from ClosingFailure()). The message
    // is "ReadFile function failed (Error: n)", usually n = 5 (EIO). Bytes
    // received before the failure go through OnRxChar first, as long as the
    // handler keeps taking them.
    void OnPortFailure(const QString& message);
    // A line configuration applied in the background (see the setters) was
    // refused or not answered: "SetCommState function failed (Error: n)". The
    // settings keep the values asked for, as after a setter that raises.
    void OnSettingsFailure(const QString& message);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quorvel
