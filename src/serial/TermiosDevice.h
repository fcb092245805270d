#pragma once
// A serial device reached through the Linux tty layer (termios2, modem and
// error-counter ioctls).

#include "serial/SerialDevice.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quorvel {

// The termios fields the device asked the kernel for, kept for inspection:
// a pseudo-terminal does not keep every field (it forces 8 data bits and no
// parity), so the request is the only record of them.
struct TermiosRequest {
    uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    uint32_t ispeed = 0, ospeed = 0;
    unsigned char vmin = 0, vtime = 0, vstart = 0, vstop = 0;
};

class TermiosDevice : public SerialDevice {
public:
    TermiosDevice();
    ~TermiosDevice() override;
    TermiosDevice(const TermiosDevice&) = delete;
    TermiosDevice& operator=(const TermiosDevice&) = delete;

    int open(const QString& path) override;
    void close() override;
    int setQueueSizes(int inputSize, int outputSize) override;
    int configure(const LineRequest& request) override;
    int setTimeouts(const WriteTimeouts& timeouts) override;
    WaitResult wait(int timeoutMs) override;
    void wake() override;
    IoResult read(char* buffer, std::size_t size) override;
    IoResult write(const char* buffer, std::size_t size, Deadline deadline) override;
    int purge(bool input, bool output) override;
    ModemLines modemLines() override;
    unsigned takeLineErrors() override;

    // The last configuration handed to the kernel.
    TermiosRequest lastRequest() const;
    // False where the modem-line ioctls are refused (a pseudo-terminal).
    bool hasModemLines() const { return hasModemLines_; }
    bool hasErrorCounters() const { return hasCounters_; }
    // True while CTS/DSR changes are waited for (TIOCMIWAIT) rather than looked for.
    bool waitsForLineChanges() const { return lineWaiting_; }

protected:
    // The modem-line and error-counter requests (TIOCMGET, TIOCMBIS, TIOCMBIC,
    // TIOCMIWAIT, TIOCGICOUNT) all pass through here: one call, errno back.
    // A subclass that serves them must call close() in its own destructor.
    virtual int lineIoctl(unsigned long request, void* arg);

private:
    struct Counters {
        int cts = 0, dsr = 0, frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    };
    // lineIoctl, repeated while a signal interrupts it.
    int lineIoctlRetry(unsigned long request, void* arg);
    int setModemBits(int bits, bool on);
    bool readCounters(Counters& out, int& error);
    int writeAll(const char* buffer, std::size_t size, Deadline deadline, std::size_t& written);
    int drainOutput(Deadline deadline);
    void startLineWaiter();
    void stopLineWaiter();
    void lineWaiterLoop();

    int fd_ = -1;
    int wakeFd_ = -1;
    bool locked_ = false;
    bool saved_ = false;
    // The kernel's termios2 as found at open, restored at close.
    struct alignas(4) SavedTermios {
        unsigned char bytes[64];
    } savedTermios_{};
    bool hasModemLines_ = false;
    bool hasCounters_ = false;
    std::atomic<TRTSFlowControl> rtsMode_{rtsDisable};

    // TIOCMIWAIT blocks without a time limit, so it has a thread of its own,
    // interrupted by a signal at close.
    std::thread lineWaiter_;
    std::atomic<bool> lineWaiting_{false};
    std::atomic<bool> lineWaiterStop_{false};
    std::atomic<bool> lineChanged_{false};
    std::atomic<int> lineWaiterError_{0};
    std::mutex waiterMutex_;
    std::condition_variable waiterDone_;
    bool waiterExited_ = false;

    // Watcher-thread state.
    int lastModem_ = 0;
    Counters lastCounters_;
    unsigned pendingErrors_ = 0;

    mutable std::mutex requestMutex_;
    TermiosRequest request_;
};

} // namespace quorvel
