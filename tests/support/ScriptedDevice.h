#pragma once
// A serial device driven by a test: received data, modem lines, line errors,
// failures per operation and a vanishing device, with a record of what the
// component asked for.
//
//   auto line = std::make_shared<DeviceScript>();
//   TComPort port(line->factory());
//   port.Open();
//   line->receive("abc");            // the watcher finds it, OnRxChar follows
//   line->inject({.bytes = "x", .cts = true, .errors = ceFrame}); // one batch
//
// Every device the factory makes shares the script, so state survives a
// close and a reopen. All members are thread-safe.

#include "serial/SerialDevice.h"

#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class DeviceScript : public std::enable_shared_from_this<DeviceScript> {
public:
    enum class Op { Open, QueueSizes, Configure, Timeouts, Write, Purge };

    // Things that happen on the line; everything in one injection is found
    // by a single wait of the watcher, so it is delivered as one batch.
    struct Injection {
        std::string bytes;
        std::optional<bool> cts; // a change of CTS (reported even if the state stays)
        std::optional<bool> dsr;
        unsigned errors = 0;       // TComError bits
        std::optional<int> vanish; // the device is gone with this errno
    };

    SerialDeviceFactory factory();

    // --- driving the line ---------------------------------------------------
    void inject(const Injection& what);
    void receive(const std::string& bytes) { inject({bytes, {}, {}, 0, {}}); }
    void setCts(bool on) { inject({{}, on, {}, 0, {}}); }
    void setDsr(bool on) { inject({{}, {}, on, 0, {}}); }
    void raiseLineErrors(unsigned errors) { inject({{}, {}, {}, errors, {}}); }
    // Gone: waits report it, reads fail with error, opens fail with ENOENT.
    void vanish(int error) { inject({{}, {}, {}, 0, error}); }
    // The device is back (plugged in again).
    void reappear();
    // The state of the lines without an event (as found at open).
    void presetLines(bool cts, bool dsr);

    // The device waits for answers to its configure, as a network port does
    // (the component then configures it on a thread of its own). From the
    // next open on.
    void setConfigureWaits(bool on);
    // An operation fails with this errno from now on (0: succeeds again).
    void setFailure(Op op, int error);
    // Write takes at most this many bytes per call, then reports a time-out
    // (ETIMEDOUT) as a stalled line would; negative: no limit.
    void setWriteLimit(long long bytes);
    // While stalled, a write takes nothing and blocks until its deadline
    // (ETIMEDOUT), cancelWrite() (ECANCELED), the device vanishing, or the
    // stall ending (then it goes on as usual).
    void setWriteStall(bool on);
    // Only the next write stalls, and nothing but its deadline, cancelWrite()
    // or the device vanishing ends its stall.
    void stallNextWrite();
    // An endless stream of received bytes, at most perRead per read: byte n of
    // it is static_cast<char>(n). Off: what it had not given yet is gone.
    void setFlood(bool on, std::size_t perRead = 64 * 1024);

    // --- what the component did --------------------------------------------
    QStringList openedPaths() const;
    bool isOpen() const;
    int closeCount() const;
    std::vector<LineRequest> configurations() const;
    std::string written() const;
    // The bytes each write call was given, in order (also those that failed).
    std::vector<std::string> writeCalls() const;
    // How many writes are blocked in a stall right now.
    int stalledWrites() const;
    // Bytes the flood has given so far.
    long long floodGiven() const;
    Deadline lastWriteDeadline() const;
    // purge calls as "io", "i", "o" (both flags, input only, output only).
    QStringList purges() const;
    // Bytes injected but not yet read by the watcher.
    std::size_t unread() const;
    // How often the watcher has waited for the device; a spinning watcher shows here.
    long long waitCount() const;
    // True while the watcher is blocked waiting for the device.
    bool watcherWaiting() const;

private:
    friend class ScriptedDevice;

    mutable std::mutex mutex_;
    std::condition_variable changed_;

    // Line state.
    bool cts_ = false, dsr_ = false;
    std::string rx_;
    unsigned events_ = 0; // DeviceEvent bits waiting for wait()
    unsigned errors_ = 0;
    int goneError_ = 0;
    bool gone_ = false;
    bool woken_ = false;

    // Record.
    bool open_ = false;
    int closes_ = 0;
    QStringList paths_;
    std::vector<LineRequest> configs_;
    std::string written_;
    Deadline lastDeadline_{};
    QStringList purges_;
    long long waits_ = 0;
    bool waiting_ = false;

    int failures_[6] = {};
    bool configureWaits_ = false;
    long long writeLimit_ = -1;
    bool writeStall_ = false;
    bool stallNext_ = false;
    bool writeCancelled_ = false; // until the next open
    int stalledWrites_ = 0;
    std::vector<std::string> writeCalls_;
    bool flood_ = false;
    std::size_t floodPerRead_ = 0;
    long long floodGiven_ = 0;

    int failure(Op op) const { return failures_[static_cast<int>(op)]; }
};

class ScriptedDevice : public SerialDevice {
public:
    explicit ScriptedDevice(std::shared_ptr<DeviceScript> script);
    ~ScriptedDevice() override;

    int open(const QString& path) override;
    void close() override;
    int setQueueSizes(int inputSize, int outputSize) override;
    int configure(const LineRequest& request) override;
    bool configureWaits() const override { return configureWaits_; }
    int setTimeouts(const WriteTimeouts& timeouts) override;
    WaitResult wait(int timeoutMs) override;
    void wake() override;
    IoResult read(char* buffer, std::size_t size) override;
    IoResult write(const char* buffer, std::size_t size, Deadline deadline) override;
    void cancelWrite() override;
    int purge(bool input, bool output) override;
    ModemLines modemLines() override;
    unsigned takeLineErrors() override;

private:
    std::shared_ptr<DeviceScript> s_;
    bool open_ = false;
    bool configureWaits_ = false;
};

} // namespace quorvel
