#pragma once
// Waits for CTS/DSR changes of a tty with TIOCMIWAIT, on a thread of its own.
//
// Principles of operation
// - TIOCMIWAIT has no time limit: it ends on a change, on a failure of the
//   device, or on a signal. stop() interrupts it with a real-time signal that
//   this module handles itself, but only while the handler is still ours:
//   another part of the program may later ignore that signal, reset it (its
//   default would end the process) or handle it with SA_RESTART (the kernel
//   then restarts the wait). So the stop has a bound; past it the thread is
//   left behind.
// - A thread left behind is harmless: it works on its own duplicates of the
//   device and wake descriptors and on state it shares by reference count, so
//   it never touches the device object or freed memory. It ends at the
//   device's next line change or failure, without announcing anything, and
//   then closes its descriptors. Until then the tty stays open underneath
//   (the device's own close has already restored its settings and released
//   its lock).
//
// Threads: start(), stop() and the destructor on the owner; takeChange(),
// error() and waiting() from any thread.

#include "serial/TermiosLineIo.h"

#include <chrono>
#include <memory>
#include <thread>

namespace quorvel {

class TermiosLineWaiter {
public:
    // How long stop() waits for the thread before it leaves it behind.
    static constexpr std::chrono::milliseconds kStopBound{100};

    // Starts waiting on duplicates of fd and wakeFd; each change, and the
    // failure that ends the wait, adds 1 to the eventfd wakeFd. nullptr when
    // no waiter can be had (the signal is someone else's, or no descriptor or
    // thread is left): the lines are then looked at periodically.
    static std::unique_ptr<TermiosLineWaiter> start(int fd, int wakeFd, std::shared_ptr<TermiosLineIo> io);
    ~TermiosLineWaiter(); // stop()
    TermiosLineWaiter(const TermiosLineWaiter&) = delete;
    TermiosLineWaiter& operator=(const TermiosLineWaiter&) = delete;

    // True once for any number of changes announced since the last call.
    bool takeChange();
    // The errno that ended the wait for good (the device failed); 0 if none.
    int error() const;
    // False once the wait has ended: refused (ENOTTY, EINVAL: look at the
    // lines instead), failed (error()) or stopped.
    bool waiting() const;

    // The signal stop() interrupts the wait with (while its handler is still
    // this module's); 0 when it was not free to take.
    static int interruptSignal();

    // Ends the wait within `bound`. True when the thread has ended, false when
    // it was left behind (see above). Safe to call twice.
    bool stop(std::chrono::milliseconds bound = kStopBound);

private:
    struct Shared;
    TermiosLineWaiter(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace quorvel
