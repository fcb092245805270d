#include "core/ChunkSupply.h"

#include "core/ReceiveStore.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <semaphore>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr std::size_t kSize = std::size_t(ReceiveStore::kChunkSize);

// Ready chunks sit in slots that a taker empties with one exchange: no lock
// is shared with the helper, which may be preempted anywhere and for long.
// Each empty slot is one permit of the semaphore; the helper fills a slot per
// permit.
class Supplier {
public:
    Supplier() {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No helper: every take() allocates on the spot.
        }
    }

    char* take() {
        for (auto& slot : slots_) {
            if (char* p = slot.exchange(nullptr, std::memory_order_acq_rel)) {
                wanted_.release();
                return p;
            }
        }
        return nullptr;
    }

    int ready() const {
        int n = 0;
        for (const auto& slot : slots_)
            n += slot.load(std::memory_order_acquire) != nullptr;
        return n;
    }

private:
    void run() {
        sched_param param{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &param); // best effort
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        for (;;) {
            wanted_.acquire();
            char* p = nullptr;
            try {
                p = ChunkSupply::allocate();
            } catch (const std::bad_alloc&) {
                continue; // takers allocate for themselves and hear of it then
            }
            // One write per page faults it in (a huge page at the first).
            volatile char* v = p;
            for (std::size_t i = 0; i < kSize; i += page)
                v[i] = 0;
            place(p);
        }
    }

    void place(char* p) {
        for (auto& slot : slots_) {
            char* empty = nullptr;
            if (slot.compare_exchange_strong(empty, p, std::memory_order_acq_rel))
                return;
        }
        std::free(p); // cannot happen while permits match empty slots
    }

    std::array<std::atomic<char*>, ChunkSupply::kReady> slots_{};
    std::counting_semaphore<ChunkSupply::kReady> wanted_{ChunkSupply::kReady};
    std::thread thread_;
};

// Never destroyed: the process ends without waiting for a helper that may
// be far down the queue for a core.
Supplier& supplier() {
    static Supplier* s = new Supplier;
    return *s;
}

} // namespace

char* ChunkSupply::allocate() {
    char* p = static_cast<char*>(std::aligned_alloc(kSize, kSize));
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(p, kSize, MADV_HUGEPAGE);
#endif
    return p;
}

char* ChunkSupply::take() {
    if (char* p = supplier().take())
        return p;
    return allocate();
}

int ChunkSupply::ready() {
    return supplier().ready();
}

} // namespace quorvel
