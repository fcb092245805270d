#pragma once
// The sends of one connection: a writer thread puts them on the line one
// after another, in the order they were queued, each part as one write with
// its own time-out (100 ms per byte + 1000 ms from when that part starts on
// the line). A part that fails ends its send; the parts after it are not
// written. Each send's result waits here, in order, until the owner thread
// takes it; the owner keeps what each send was for.

#include "serial/PortThread.h"
#include "serial/SerialDevice.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvel {

// What the writer found for one send.
struct SendResult {
    qint64 count = 0; // bytes that went out, also of a part cut short
    int error = 0;    // errno of the part that failed; 0 = none
    bool cancelled = false;
};

// The time-out of one write, counted from when it starts on the line.
Deadline writeDeadline(std::size_t count);

class WriteQueue {
public:
    // Called on the writer thread when a result comes while the owner has not
    // been told of waiting results yet; it must not block (it posts a call).
    using ResultsReady = std::function<void()>;

    WriteQueue() = default;
    ~WriteQueue();
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Starts the writer for an open device; a failing thread start throws
    // (std::system_error) and leaves the queue stopped.
    void start(SerialDevice* device, ResultsReady ready, const PortThreadStart& startThread = {});
    void push(QList<QByteArray> parts);
    // Owner thread: until no send is queued or on the line (or the queue stopped).
    void waitIdle();
    // Owner thread: the oldest result; none when nothing waits, and then the
    // next result to come calls ready again.
    std::optional<SendResult> takeResult();
    // Owner thread: how many results wait now.
    std::size_t resultsWaiting();
    // Owner thread, after taking results: calls ready now when results wait
    // (a delivery was held back or left them), else the next result calls it.
    void remindIfWaiting();
    // Tells the writer to end: the send on the line ends at its next part (the
    // device's cancelWrite() aborts the part itself), the queued ones never start.
    void requestStop();
    // requestStop(), then waits for the writer and forgets the sends that never
    // started. Results stay to be taken; the next start() forgets them.
    void stop();

private:
    void run(SerialDevice* device);
    SendResult writeParts(SerialDevice* device, const QList<QByteArray>& parts);
    void announceLocked();

    std::thread thread_;
    std::mutex mutex_; // guards everything below but stop_
    std::condition_variable changed_;
    std::deque<QList<QByteArray>> jobs_; // queued, not started
    bool writing_ = false;               // a send is on the line
    std::deque<SendResult> results_;     // ended, not taken yet
    bool announced_ = false;             // ready was called and not answered
    ResultsReady ready_;
    std::atomic<bool> stop_{false};
};

} // namespace quorvel
