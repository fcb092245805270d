#pragma once
// A serial device reached through the Linux tty layer (termios2, modem and
// error-counter ioctls).
//
// How the watcher learns of line changes and line errors, by what the device
// offers:
// - error counters (TIOCGICOUNT, most UART and USB drivers): looked at every
//   25 ms; they give CTS/DSR changes (also one undone before the look) and
//   the line errors.
// - modem lines without counters: TIOCMIWAIT on a waiter thread wakes the
//   watcher (TermiosLineWaiter.h); where the wait is refused, or the waiter
//   cannot be had, the lines are looked at every 25 ms.
// - neither (a pseudo-terminal): nothing to look at.
// A failure of any of these requests other than ENOTTY/EINVAL while open means
// the device is gone (devGone with its errno).
//
// configure() applies what buildTermios() (TermiosConfig.h) makes of the
// request, and refuses what checkLineRequest() refuses (EINVAL).
// close() never waits on the waiter for more than its stop bound
// (TermiosLineWaiter::kStopBound); the rest is the kernel's own close.

#include "serial/SerialDevice.h"
#include "serial/TermiosLineIo.h"
#include "serial/WriteCancel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quorvel {

// The termios fields the device asked the kernel for, kept for inspection:
// a pseudo-terminal does not keep every field (it forces 8 data bits and no
// parity), so the request is the only record of them.
struct TermiosRequest {
    uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    uint32_t ispeed = 0, ospeed = 0;
    unsigned char vmin = 0, vtime = 0, vstart = 0, vstop = 0;
};

class TermiosLineWaiter;

class TermiosDevice : public SerialDevice {
public:
    // lineIo serves the modem-line, error-counter and line-status requests
    // (TermiosLineIo.h); none: the kernel.
    explicit TermiosDevice(std::shared_ptr<TermiosLineIo> lineIo = {});
    ~TermiosDevice() override;
    TermiosDevice(const TermiosDevice&) = delete;
    TermiosDevice& operator=(const TermiosDevice&) = delete;

    int open(const QString& path) override;
    void close() override;
    int setQueueSizes(int inputSize, int outputSize) override;
    int configure(const LineRequest& request) override;
    int setTimeouts(const WriteTimeouts& timeouts) override;
    WaitResult wait(int timeoutMs) override;
    WaitResult waitPastData(int timeoutMs) override;
    void wake() override;
    IoResult read(char* buffer, std::size_t size) override;
    IoResult write(const char* buffer, std::size_t size, Deadline deadline) override;
    // Ends a write() waiting for the line (also in the RTS-toggle drain) with
    // ECANCELED, and every later one until close().
    void cancelWrite() override;
    int purge(bool input, bool output) override;
    ModemLines modemLines() override;
    unsigned takeLineErrors() override;

    // The last configuration handed to the kernel.
    TermiosRequest lastRequest() const;
    // False where the modem-line ioctls are refused (a pseudo-terminal).
    bool hasModemLines() const { return hasModemLines_; }
    bool hasErrorCounters() const { return hasCounters_; }
    // True while CTS/DSR changes are waited for (TIOCMIWAIT) rather than looked for.
    bool waitsForLineChanges() const;

private:
    WaitResult waitFor(int timeoutMs, short dataEvents);

    struct Counters {
        int cts = 0, dsr = 0, frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    };
    // A line request, repeated while a signal interrupts it.
    int lineRequest(unsigned long request, void* arg);
    int setModemBits(int bits, bool on);
    bool readCounters(Counters& out, int& error);
    int writeAll(const char* buffer, std::size_t size, Deadline deadline, std::size_t& written);
    int drainOutput(Deadline deadline);

    int fd_ = -1;
    int wakeFd_ = -1;
    WriteCancel cancel_;
    bool locked_ = false;
    bool saved_ = false;
    // The kernel's termios2 as found at open, restored at close.
    struct alignas(4) SavedTermios {
        unsigned char bytes[64];
    } savedTermios_{};
    bool hasModemLines_ = false;
    bool hasCounters_ = false;
    std::atomic<TRTSFlowControl> rtsMode_{rtsDisable};

    std::shared_ptr<TermiosLineIo> lineIo_;
    // Only where there are modem lines but no error counters. Set in open()
    // and reset in close(), while no watcher runs.
    std::unique_ptr<TermiosLineWaiter> lineWaiter_;

    // Watcher-thread state.
    int lastModem_ = 0;
    Counters lastCounters_;
    unsigned pendingErrors_ = 0;

    mutable std::mutex requestMutex_;
    TermiosRequest request_;
};

} // namespace quorvel
