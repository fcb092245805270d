#pragma once
// How the port component starts the threads of a connection. A start may
// fail (std::system_error, as std::thread's does); tests make it fail.

#include <functional>
#include <thread>

namespace quorvel {

using PortThreadStart = std::function<std::thread(std::function<void()>)>;

inline std::thread startPortThread(const PortThreadStart& start, std::function<void()> body) {
    return start ? start(std::move(body)) : std::thread(std::move(body));
}

} // namespace quorvel
