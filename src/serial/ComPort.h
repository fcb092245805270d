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
// - Received bytes wait in the component's own queue (bounded at 256 MiB;
//   beyond that they are dropped and ceRxOver is reported).
//
// How each call fails is said beside it.

#include "serial/ComPortFailure.h"
#include "serial/PortNames.h"
#include "serial/PortSettings.h"
#include "serial/SerialDevice.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace quorvel {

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
    // Does nothing while open. Fails with "Unable to open com port (Error: n)",
    // "SetupComm function failed ...", "SetCommState function failed ...",
    // "SetCommTimeouts failed ..."; after a failure the port is closed and no
    // event has been emitted.
    void Open();
    // Does nothing while closed. Never fails, never deadlocks.
    void Close();

    // --- data -----------------------------------------------------------
    // Bytes waiting in the component's input queue. "Port Not Open" when closed.
    int InputCount() const;
    // Takes up to count bytes from the input queue, oldest first, without
    // waiting; returns how many. "Port Not Open" when closed.
    int Read(char* buffer, int count);
    // Blocks until written or timed out (100 ms per byte + 1000 ms). A count of
    // 0 writes nothing and touches nothing. Fails with "Port Not Open" or
    // "WriteFile function failed (Error: n)"; a time-out is errno 110
    // (ETIMEDOUT) and discards what was still queued for output.
    int Write(const char* buffer, int count);
    // One byte per UTF-16 code unit (its low 8 bits); an empty text writes
    // nothing and touches nothing (not even "Port Not Open").
    int WriteStr(const QString& text);
    // Discards queued bytes (ours and the system's): "PurgeComm function failed
    // (Error: n)". Does nothing while closed.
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

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quorvel
