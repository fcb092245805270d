#pragma once
// The line configurations of a connection whose back-end waits for a peer's
// answers (a network port): applied on a thread of their own, so a setting
// changed in the window never waits for a server, nor behind a send the
// server holds back. One configuration at a time; a newer request replaces
// one that has not started (each carries the whole line configuration).
// Each outcome comes back through done, on the configurer's thread.

#include "serial/PortThread.h"
#include "serial/SerialDevice.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvel {

class LineConfigurer {
public:
    // errno of the configure; 0 = applied. Must not block (it posts a call).
    using Done = std::function<void(int error)>;

    LineConfigurer() = default;
    ~LineConfigurer();
    LineConfigurer(const LineConfigurer&) = delete;
    LineConfigurer& operator=(const LineConfigurer&) = delete;

    // A failing thread start throws (std::system_error) and leaves it stopped.
    void start(SerialDevice* device, Done done, const PortThreadStart& startThread = {});
    bool running() const { return thread_.joinable(); }
    void request(const LineRequest& request);
    // Ends the thread; a request not started is dropped. A configure under
    // way ends when the device's configure returns (its cancelWrite() ends
    // a wait for answers at once).
    void stop();

private:
    void run(SerialDevice* device);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<LineRequest> next_;
    bool stop_ = false;
    Done done_;
};

} // namespace quorvel
