/*
 * Plays a serial device from a script that the test and the component share. The test's calls
 * change the DeviceScript under its mutex and, where a blocked call could be affected, signal
 * changed_; wait() and a stalled write() sleep on that condition and look at the state again. A
 * ScriptedDevice keeps little more than whether it holds the line itself, so data, failures and
 * records outlive it. A successful open() resets pending input, events and the wake and cancel
 * flags.
 */
#include "ScriptedDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorvel {

SerialDeviceFactory DeviceScript::factory() {
    // The factory and its devices share ownership, so the script lives as long as any of them. The
    // script must itself be held by a shared_ptr, or shared_from_this() throws.
    std::shared_ptr<DeviceScript> self = shared_from_this();
    return [self](const QString&) { return std::make_unique<ScriptedDevice>(self); };
}

void DeviceScript::inject(const Injection& what) {
    {
        std::lock_guard lock(mutex_);
        if (!what.bytes.empty()) {
            rx_ += what.bytes;
            events_ |= devData;
        }
        if (what.cts) {
            cts_ = *what.cts;
            events_ |= devCTS;
        }
        if (what.dsr) {
            dsr_ = *what.dsr;
            events_ |= devDSR;
        }
        if (what.errors) {
            errors_ |= what.errors;
            events_ |= devLineError;
        }
        if (what.vanish) {
            // A lasting state rather than an event bit: waits keep returning devGone until
            // reappear().
            gone_ = true;
            goneError_ = *what.vanish;
        }
    }
    changed_.notify_all();
}

void DeviceScript::presetLines(bool cts, bool dsr) {
    std::lock_guard lock(mutex_);
    // No event bit is set, so a wait does not report these levels as changes.
    cts_ = cts;
    dsr_ = dsr;
}

void DeviceScript::reappear() {
    std::lock_guard lock(mutex_);
    gone_ = false;
    goneError_ = 0;
}

void DeviceScript::setFailure(Op op, int error) {
    std::lock_guard lock(mutex_);
    failures_[static_cast<int>(op)] = error;
}

void DeviceScript::setWriteLimit(long long bytes) {
    std::lock_guard lock(mutex_);
    writeLimit_ = bytes;
}

void DeviceScript::setConfigureWaits(bool on) {
    std::lock_guard lock(mutex_);
    configureWaits_ = on;
}

void DeviceScript::setWriteStall(bool on) {
    {
        std::lock_guard lock(mutex_);
        writeStall_ = on;
    }
    changed_.notify_all();
}

void DeviceScript::stallNextWrite() {
    std::lock_guard lock(mutex_);
    stallNext_ = true;
}

void DeviceScript::setFlood(bool on, std::size_t perRead) {
    {
        std::lock_guard lock(mutex_);
        flood_ = on;
        // At least one byte, since a flood of empty reads would announce data that never comes.
        floodPerRead_ = std::max<std::size_t>(perRead, 1);
    }
    changed_.notify_all();
}

std::vector<std::string> DeviceScript::writeCalls() const {
    std::lock_guard lock(mutex_);
    return writeCalls_;
}

int DeviceScript::stalledWrites() const {
    std::lock_guard lock(mutex_);
    return stalledWrites_;
}

long long DeviceScript::floodGiven() const {
    std::lock_guard lock(mutex_);
    return floodGiven_;
}

QStringList DeviceScript::openedPaths() const {
    std::lock_guard lock(mutex_);
    return paths_;
}

bool DeviceScript::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

int DeviceScript::closeCount() const {
    std::lock_guard lock(mutex_);
    return closes_;
}

std::vector<LineRequest> DeviceScript::configurations() const {
    std::lock_guard lock(mutex_);
    return configs_;
}

std::string DeviceScript::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

Deadline DeviceScript::lastWriteDeadline() const {
    std::lock_guard lock(mutex_);
    return lastDeadline_;
}

QStringList DeviceScript::purges() const {
    std::lock_guard lock(mutex_);
    return purges_;
}

std::size_t DeviceScript::unread() const {
    std::lock_guard lock(mutex_);
    return rx_.size();
}

long long DeviceScript::waitCount() const {
    std::lock_guard lock(mutex_);
    return waits_;
}

bool DeviceScript::watcherWaiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

ScriptedDevice::ScriptedDevice(std::shared_ptr<DeviceScript> script) : s_(std::move(script)) {}

ScriptedDevice::~ScriptedDevice() {
    close();
}

int ScriptedDevice::open(const QString& path) {
    std::lock_guard lock(s_->mutex_);
    // Recorded before the checks, so failed attempts show up in openedPaths() too.
    s_->paths_ << path;
    if (s_->gone_)
        return ENOENT;
    if (int e = s_->failure(DeviceScript::Op::Open))
        return e;
    if (s_->open_)
        return EWOULDBLOCK; // held by another opener
    // The script's flag lets one device at a time hold the line; the device's own flag remembers
    // whether it is that one.
    s_->open_ = open_ = true;
    configureWaits_ = s_->configureWaits_;
    s_->woken_ = false;
    s_->writeCancelled_ = false;
    // What happened while the device was closed is lost, as on a real line.
    s_->events_ = 0;
    s_->errors_ = 0;
    s_->rx_.clear();
    return 0;
}

void ScriptedDevice::close() {
    // A device whose open failed neither counts as a close nor releases a line held by another.
    if (!open_)
        return;
    std::lock_guard lock(s_->mutex_);
    open_ = s_->open_ = false;
    ++s_->closes_;
}

int ScriptedDevice::setQueueSizes(int, int) {
    std::lock_guard lock(s_->mutex_);
    return s_->failure(DeviceScript::Op::QueueSizes);
}

int ScriptedDevice::configure(const LineRequest& request) {
    std::lock_guard lock(s_->mutex_);
    // The request is recorded even when the scripted failure makes the call fail.
    s_->configs_.push_back(request);
    return s_->failure(DeviceScript::Op::Configure);
}

int ScriptedDevice::setTimeouts(const WriteTimeouts&) {
    std::lock_guard lock(s_->mutex_);
    return s_->failure(DeviceScript::Op::Timeouts);
}

WaitResult ScriptedDevice::wait(int timeoutMs) {
    std::unique_lock lock(s_->mutex_);
    ++s_->waits_;
    s_->waiting_ = true;
    // Bytes left in rx_ do not end a wait by themselves; only a new event does, so the reader has
    // to read until nothing is left.
    auto ready = [&] { return s_->events_ || s_->woken_ || s_->gone_ || s_->flood_; };
    if (timeoutMs < 0)
        s_->changed_.wait(lock, ready);
    else if (!s_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        s_->waiting_ = false;
        return {};
    }
    s_->waiting_ = false;
    WaitResult r;
    // Taking the events clears them, so each injection is reported once, with its parts together.
    r.events = std::exchange(s_->events_, 0u);
    if (s_->woken_)
        r.events |= devWake;
    s_->woken_ = false;
    if (!s_->rx_.empty() || s_->flood_)
        r.events |= devData;
    if (s_->gone_) {
        r.events |= devGone;
        r.error = s_->goneError_;
    }
    return r;
}

void ScriptedDevice::wake() {
    {
        std::lock_guard lock(s_->mutex_);
        s_->woken_ = true;
    }
    s_->changed_.notify_all();
}

IoResult ScriptedDevice::read(char* buffer, std::size_t size) {
    std::lock_guard lock(s_->mutex_);
    // Injected bytes go first; the flood fills in only while rx_ is empty.
    if (s_->flood_ && s_->rx_.empty()) {
        const std::size_t n = std::min(size, s_->floodPerRead_);
        // The pattern runs on across reads and repeats every 256 bytes: with 300 given so far, the
        // next byte has the value 44.
        for (std::size_t i = 0; i < n; ++i)
            buffer[i] = static_cast<char>(s_->floodGiven_ + static_cast<long long>(i));
        s_->floodGiven_ += static_cast<long long>(n);
        return {n, 0};
    }
    const std::size_t n = std::min(size, s_->rx_.size());
    // Bytes that came before the device vanished are still handed out; the error follows once they
    // are used up.
    if (n == 0)
        return {0, s_->gone_ ? s_->goneError_ : 0};
    std::memcpy(buffer, s_->rx_.data(), n);
    s_->rx_.erase(0, n);
    return {n, 0};
}

IoResult ScriptedDevice::write(const char* buffer, std::size_t size, Deadline deadline) {
    std::unique_lock lock(s_->mutex_);
    s_->lastDeadline_ = deadline;
    s_->writeCalls_.emplace_back(buffer, size);
    // The single stall is used up by this call whatever its outcome, and the local copy keeps
    // setWriteStall(false) from ending it.
    const bool once = std::exchange(s_->stallNext_, false);
    if ((s_->writeStall_ || once) && !s_->writeCancelled_ && !s_->gone_) {
        ++s_->stalledWrites_;
        s_->changed_.notify_all();
        // The mutex is released while waiting, so the test can still inject, cancel or query
        // during a stall.
        const bool moved = s_->changed_.wait_until(lock, deadline, [&] {
            return (!s_->writeStall_ && !once) || s_->writeCancelled_ || s_->gone_;
        });
        --s_->stalledWrites_;
        if (!moved)
            return {0, ETIMEDOUT};
    }
    // The flag stays set until the next open, so later writes fail at once as well. Cancelling
    // takes precedence over a vanished device, and that over a scripted failure.
    if (s_->writeCancelled_)
        return {0, ECANCELED};
    if (s_->gone_)
        return {0, s_->goneError_};
    if (int e = s_->failure(DeviceScript::Op::Write))
        return {0, e};
    std::size_t n = size;
    if (s_->writeLimit_ >= 0)
        n = std::min<std::size_t>(n, static_cast<std::size_t>(s_->writeLimit_));
    s_->written_.append(buffer, n);
    // With a limit of 3, a write of 10 bytes records 3 and returns 3 with ETIMEDOUT; a write of 3
    // succeeds.
    return {n, n < size ? ETIMEDOUT : 0};
}

void ScriptedDevice::cancelWrite() {
    {
        std::lock_guard lock(s_->mutex_);
        s_->writeCancelled_ = true;
    }
    s_->changed_.notify_all();
}

int ScriptedDevice::purge(bool input, bool output) {
    std::lock_guard lock(s_->mutex_);
    s_->purges_ << QString::fromLatin1(input && output ? "io" : input ? "i" : output ? "o" : "");
    // A failing purge is recorded but leaves the received bytes in place.
    if (int e = s_->failure(DeviceScript::Op::Purge))
        return e;
    // Only input has a queue to empty; written_ is a record and keeps its bytes.
    if (input)
        s_->rx_.clear();
    return 0;
}

ModemLines ScriptedDevice::modemLines() {
    std::lock_guard lock(s_->mutex_);
    return {s_->cts_, s_->dsr_};
}

unsigned ScriptedDevice::takeLineErrors() {
    std::lock_guard lock(s_->mutex_);
    // Reading the errors clears them, so each is handed out once.
    return std::exchange(s_->errors_, 0u);
}

} // namespace quorvel
