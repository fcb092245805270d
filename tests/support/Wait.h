#pragma once
// Waiting on a condition with a deadline, in place of sleeps.

#include <functional>

namespace quorvel::test {

// Runs the event loop until pred() holds or the time is up; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

} // namespace quorvel::test
