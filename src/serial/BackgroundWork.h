#pragma once
// Runs a blocking job (name resolution, connecting) on a helper thread while
// the calling thread waits for it without freezing its windows.
//
// On the thread that runs the application's event loop the wait turns that
// loop with user input held back: windows are painted and timers run, but no
// click or key press reaches a handler until the job is over, so the caller
// is not re-entered through the user. On any other thread it simply blocks.

#include "serial/SerialDevice.h"

#include <functional>

namespace quorvel {

// True when job finished before the deadline. A job that did not is left to
// run to its end on its own thread: whatever it touches must be owned by the
// job itself (a shared_ptr it holds), never by the caller, or never be
// destroyed (it may still run while the program exits).
bool runInBackground(std::function<void()> job, Deadline deadline);

} // namespace quorvel
