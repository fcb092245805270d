#pragma once
// loop://: a built-in loopback port for trying the program without hardware.
//
// What is written comes back (through a pipe of about 1 MiB, so a reader
// that stops makes writes wait and time out as on a stalled line). RTS
// drives CTS and DTR drives DSR, with change events; RTS handshaking holds
// RTS on, a toggled RTS is on while a write runs. Every line configuration
// is accepted and changes nothing else. There are no line errors.

#include "serial/SerialDevice.h"
#include "serial/WriteCancel.h"

#include <atomic>

namespace quorvel {

class LoopDevice : public SerialDevice {
public:
    LoopDevice() = default;
    ~LoopDevice() override;
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    // Accepts "loop://" (options after it are ignored); EINVAL for other names.
    int open(const QString& path) override;
    void close() override;
    int configure(const LineRequest& request) override;
    WaitResult wait(int timeoutMs) override;
    void wake() override;
    IoResult read(char* buffer, std::size_t size) override;
    IoResult write(const char* buffer, std::size_t size, Deadline deadline) override;
    // Ends a write() waiting for room in the loop with ECANCELED, and every
    // later one until close().
    void cancelWrite() override;
    int purge(bool input, bool output) override;
    ModemLines modemLines() override;

private:
    // Sets the lines and tells the watcher what changed (when asked to).
    void setLines(bool rts, bool dtr, bool announce = true);

    int readFd_ = -1;
    int writeFd_ = -1;
    int eventFd_ = -1;
    WriteCancel cancel_;
    std::atomic<bool> rts_{false};
    std::atomic<bool> dtr_{false};
    std::atomic<bool> toggle_{false};
    std::atomic<unsigned> lineEvents_{0};
    // The configuration at open sets the lines without events: the component
    // reports the present lines at open itself.
    bool configured_ = false;
    std::atomic<bool> woken_{false};
};

} // namespace quorvel
