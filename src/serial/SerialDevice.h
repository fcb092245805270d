#pragma once
// The device back-end under TComPort: one open serial device.
//
// Failures are returned as errno values (0 = success) so the component can
// turn them into its own failure texts. Threads: wait(), read() and
// takeLineErrors() run on the component's watcher thread; write() runs on the
// component's writer thread, or on the owner thread while the writer is idle
// (never two at once); wake() and cancelWrite() may be called from any thread;
// everything else runs on the owner (window) thread. wait()/read() and write()
// may run at the same time.

#include "serial/PortSettings.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

// Line errors, as bits of the set a device reports and OnError passes on.
enum TComError : unsigned {
    ceFrame = 1u << 0,
    ceRxParity = 1u << 1,
    ceOverrun = 1u << 2,
    ceBreak = 1u << 3,
    ceIO = 1u << 4,
    ceMode = 1u << 5,
    ceRxOver = 1u << 6,
    ceTxFull = 1u << 7,
};
using TComErrors = unsigned;

// The line configuration the component asks the device for.
struct LineRequest {
    int32_t speed = 9600; // bits per second
    int dataBits = 8;     // 5..8
    TStopBits stopBits = sbOneStopBit;
    TParityBits parity = prNone;
    TComFlowControl flow;
    unsigned char xonChar = 17;
    unsigned char xoffChar = 19;

    bool operator==(const LineRequest&) const = default;
};

LineRequest lineRequestFor(const PortSettings& s);

// Write time-out: per byte plus a constant, in milliseconds.
struct WriteTimeouts {
    int perByteMs = 100;
    int constantMs = 1000;
};

struct ModemLines {
    bool cts = false;
    bool dsr = false;
};

// What a wait() found; several may come together.
enum DeviceEvent : unsigned {
    devData = 1u << 0,      // bytes can be read
    devCTS = 1u << 1,       // CTS changed (perhaps back again)
    devDSR = 1u << 2,       // DSR changed
    devLineError = 1u << 3, // takeLineErrors() has something
    devWake = 1u << 4,      // wake() was called
    devGone = 1u << 5,      // the device vanished; WaitResult::error says why
};

struct WaitResult {
    unsigned events = 0;
    int error = 0; // with devGone
};

struct IoResult {
    std::size_t count = 0; // bytes moved
    int error = 0;         // errno; 0 = none
};

using Deadline = std::chrono::steady_clock::time_point;

// Milliseconds until the deadline for poll(), rounded up: 0 once it has passed; a
// deadline further away than an int holds (a send of tens of megabytes at
// 100 ms a byte) counts as INT_MAX, not as a negative number.
inline int msUntil(Deadline deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    return static_cast<int>(
        std::min<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), INT_MAX));
}

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Exclusive open; the device stays closed on failure.
    virtual int open(const QString& path) = 0;
    // Restores what open() found and releases the device. Safe when not open.
    virtual void close() = 0;

    // A back-end without driver queues or time-outs of its own accepts these.
    virtual int setQueueSizes(int /*inputSize*/, int /*outputSize*/) { return 0; }
    virtual int configure(const LineRequest& request) = 0;
    // True when configure() waits for a peer's answers (a network port): the
    // component then calls it on a thread of its own, never on the owner
    // thread, at the same time as wait()/read() and write().
    virtual bool configureWaits() const { return false; }
    virtual int setTimeouts(const WriteTimeouts& /*timeouts*/) { return 0; }

    // Blocks until something happens (see DeviceEvent) or timeoutMs passed
    // (negative: no limit); no events means the time ran out.
    virtual WaitResult wait(int timeoutMs) = 0;
    // As wait(), but new bytes do not end it (they gather in the driver until
    // the caller reads); everything else does. A back-end that cannot wait
    // past its bytes waits as wait() does.
    virtual WaitResult waitPastData(int timeoutMs) { return wait(timeoutMs); }
    virtual void wake() = 0;

    // Never blocks; count 0 and error 0 when nothing waits.
    virtual IoResult read(char* buffer, std::size_t size) = 0;
    // Blocks until all is written or the deadline passes (error ETIMEDOUT;
    // what is still queued for output is discarded then).
    virtual IoResult write(const char* buffer, std::size_t size, Deadline deadline) = 0;
    // The connection is ending: a write() blocked on another thread returns
    // soon with ECANCELED (what it wrote stays counted), and so does every
    // later write() until close(). A back-end whose write() cannot block for
    // long needs nothing; one that can block must override this, or closing
    // waits for the write's deadline.
    virtual void cancelWrite() {}
    // Discards what the system holds in either direction.
    virtual int purge(bool input, bool output) = 0;

    // Lines read as off where the device has none.
    virtual ModemLines modemLines() { return {}; }
    // Line errors (TComError bits) since the last call.
    virtual unsigned takeLineErrors() { return 0; }
};

// Makes the back-end for a port name (the name decides which kind of device
// it is); the device is not open yet.
using SerialDeviceFactory = std::function<std::unique_ptr<SerialDevice>(const QString& port)>;

} // namespace quorvel
