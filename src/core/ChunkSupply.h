#pragma once
// Memory chunks for the received-data store, faulted in ahead of need.
//
// The first write to fresh memory costs the kernel a page fault and zeroing;
// during a flood that was half of the window thread's time. A thread of the
// lowest class (SCHED_IDLE: it runs only on a core nothing else wants, and
// gives way at once) prepares a few chunks ahead, so the thread that appends
// finds its next chunk already in memory. Takers never wait for it: when none
// is ready (or the helper cannot run), take() allocates on the spot, as the
// store did before.
//
// - take() returns a chunk of ReceiveStore's size and alignment, aligned for
//   huge pages, owned by the caller and released with std::free. Throws
//   std::bad_alloc when memory runs out. Safe from any thread.
// - At most kReady chunks wait (4 MiB); the helper starts at the first take()
//   ends with the process.

#include <cstddef>

namespace quorvel {

class ChunkSupply {
public:
    static constexpr int kReady = 2;

    static char* take();
    // A chunk made on the spot, untouched (also what take() falls back to).
    static char* allocate();
    // Ready chunks now (tests).
    static int ready();
};

} // namespace quorvel
