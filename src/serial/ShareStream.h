#pragma once
// One program's byte stream to a shared port (a TCP client, or the pty's
// master while a program has it open), driven by socket notifiers on the
// owner thread: no thread of its own.
//
// - Input: arrived() carries what was read, up to 64 KiB at a time. The owner
//   stops reading (setReading(false)) while a piece is on its way to the
//   port, so a fast client is held back by its own socket or pty buffer.
// - Output: put() writes at once what the kernel takes and keeps the rest,
//   bounded by kOutputLimit. The device cannot be held back without holding
//   back the display and the log too, so a client that falls that far behind
//   is dropped (put() says so) rather than given a stream with a gap.
// - ended() comes once, when the other side closed or failed; the stream
//   does nothing after it.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <cstddef>
#include <string>

namespace quorvel {

class ShareStream : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kOutputLimit = std::size_t(16) << 20;
    static constexpr int kReadChunk = 64 * 1024;

    // ownsFd: closed with the stream (a socket), else left open (the pty).
    ShareStream(int fd, bool ownsFd, QObject* parent = nullptr);
    ~ShareStream() override;

    // False when the output would pass kOutputLimit (nothing is queued then).
    bool put(const char* data, std::size_t size);
    void setReading(bool on);
    // Output is held (the client asked so) until released.
    void setHeld(bool held);
    std::size_t pending() const { return out_.size() - sent_; }
    bool isEnded() const { return ended_; }
    // Stops watching the fd, sends what waits as far as the kernel takes it.
    void finish();

signals:
    void arrived(const QByteArray& bytes);
    void ended(int error); // 0: closed by the other side

private:
    void readSome();
    void writeSome();
    void end(int error);

    int fd_;
    bool ownsFd_;
    bool ended_ = false;
    bool held_ = false;
    std::string out_;
    std::size_t sent_ = 0;
    QSocketNotifier readable_;
    QSocketNotifier writable_;
};

} // namespace quorvel
