#pragma once
// The processor time the calling thread has used: steadier than the wall
// clock when other work shares the machine.

#include <ctime>

namespace quorvel::bench {

inline double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace quorvel::bench
