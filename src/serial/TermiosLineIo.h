#pragma once
// The modem-line, error-counter and line-status requests of a tty (TIOCMGET,
// TIOCMBIS, TIOCMBIC, TIOCMIWAIT, TIOCGICOUNT, TIOCSERGETLSR), behind one
// call so that a test can stand in for a UART that a pseudo-terminal cannot
// imitate.
//
// The device and its line waiter share one instance through a shared_ptr; a
// waiter that is left behind at close (see TermiosLineWaiter.h) keeps it
// alive, so an implementation must stay usable from any thread for as long
// as a reference is held, and must never refer back to the device.

#include <memory>

namespace quorvel {

class TermiosLineIo {
public:
    virtual ~TermiosLineIo() = default;
    // One request on fd: 0, or the errno it failed with (EINTR included: the
    // caller decides whether to repeat it).
    virtual int request(int fd, unsigned long request, void* arg);
};

// The kernel's own requests.
std::shared_ptr<TermiosLineIo> kernelLineIo();

} // namespace quorvel
