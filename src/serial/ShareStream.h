#pragma once
// One program's byte stream to a shared port (a TCP client, or the pty's
// master while a program has it open).
//
// - Input: read on the owner thread by a socket notifier; arrived() carries
//   what was read, up to 64 KiB at a time. The owner stops reading
//   (setReading(false)) while a piece is on its way to the port, so a fast
//   client is held back by its own socket or pty buffer.
// - Output: goes out on a writer thread of the stream's own, which waits for
//   room (a socket's put() writes what the kernel takes at once itself). A
//   pty takes about 4 KiB at a time; waiting for it on the owner thread cost
//   one round of its event loop each time, the loop that also takes the
//   device's data. The output keeps the order of put(), is bounded by kOutputLimit,
//   and the device cannot be held back without holding back the display and
//   the log too, so a client that falls that far behind is dropped (put()
//   says so) rather than given a stream with a gap.
// - ended() comes once, on the owner thread, when the other side closed or
//   failed (found by either thread); the stream does nothing after it.
// - The writer thread touches nothing but the fd and the output queue.
//
// The constructor throws std::system_error when the writer thread cannot
// start (the fd is closed then, when the stream owns it).

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorvel {

class ShareStream : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kOutputLimit = std::size_t(16) << 20;
    static constexpr int kReadChunk = 64 * 1024;

    // ownsFd: a socket, closed with the stream; else the pty, left open.
    ShareStream(int fd, bool ownsFd, QObject* parent = nullptr);
    ~ShareStream() override;

    // False when the output would pass kOutputLimit (nothing is queued then).
    bool put(const char* data, std::size_t size);
    void setReading(bool on);
    // Output is held (the client asked so) until released.
    void setHeld(bool held);
    std::size_t pending() const { return pending_; }
    bool isEnded() const { return ended_; }
    // Stops reading and the writer thread, which first sends what waits as
    // far as the kernel takes it.
    void finish();

signals:
    void arrived(const QByteArray& bytes);
    void ended(int error); // 0: closed by the other side

private:
    void readSome();
    void end(int error);
    void stopWriter();
    void writerLoop(); // the writer thread

    const int fd_;
    const bool ownsFd_;
    int wake_ = -1;      // eventfd: the writer thread's wake-up
    int told_ = -1;      // eventfd: the writer tells the owner of a failure
    bool ended_ = false; // owner thread
    QSocketNotifier readable_;
    std::unique_ptr<QSocketNotifier> failure_; // on told_

    // Shared with the writer thread, which takes the lock only to take the
    // queue over: not once for each step of a pty's.
    std::mutex mutex_;
    std::string queue_;                   // put() but not yet taken by the writer
    bool writerBusy_ = false;             // the writer has output; put() must not write itself
    std::atomic<std::size_t> pending_{0}; // queue_ and what the writer holds unsent
    std::atomic<bool> held_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false}; // the writer found the other side gone
    std::atomic<int> writeError_{0};  // ... with this errno

    std::thread writer_;
};

} // namespace quorvel
