#pragma once
// Sends a file as it is (raw) or as text lines, over the window's traffic.
//
// - Raw, and text lines without delays: the bytes go out in chunks, two
//   queued on the writer at a time so the line never waits for the window.
//   A chunk is sized to take about 100 ms at the rate the last chunks went
//   out (from the line's nominal rate at first), so a cancel is quick on a
//   slow line and a fast one is not held back by the window's round trips.
// - Text lines with a delay: one write at a time (a line, or a single byte
//   with a delay after each character), then the delay on a timer of the
//   window thread; a character's delay and the line's delay add up after the
//   line's last byte. Nothing is waited for after the file's last byte.
// - Every chunk that went out passes through one place, which counts it and
//   emits bytesSent() with its bytes (the part written, of a write cut short).
//
// Progress counts the bytes put on the line, of all it will put there (the
// file's size for raw; the lines with their new endings for text lines).

#include "core/FileTransfer.h"
#include "serial/Transfer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QTimer>

namespace quorvel {

class Traffic;
struct WriteOutcome;

struct FileSendOptions {
    bool lines = false;      // text lines, else raw
    QByteArray ending;       // after each line (text lines)
    int lineDelayMs = 0;     // after each line
    int charDelayMs = 0;     // after each character (byte)
    qint64 bytesPerSecond = 11520; // the line's nominal rate, for the first chunk
};

class FileSender : public Transfer {
    Q_OBJECT
public:
    FileSender(Traffic& traffic, QString path, FileSendOptions options, QObject* parent = nullptr);
    ~FileSender() override;

    void start() override;
    void cancel() override;
    void portClosed() override;

    static constexpr qint64 kMinChunk = 64;
    static constexpr qint64 kMaxChunk = 1 << 20;
    static constexpr int kInFlight = 2;

signals:
    // Every byte a raw or line send put on the line, in order, as it went out.
    void bytesSent(const QByteArray& bytes);

private:
    struct Unit {
        QByteArray bytes;
        int delayMs = 0; // after it
    };
    bool paced() const;
    bool nextUnit(Unit& unit); // false: nothing left
    void pump();
    void pumpOrEnd();
    void issue(Unit unit);
    void ended(const QByteArray& bytes, int delayMs, const WriteOutcome& outcome);
    void wentOut(const QByteArray& bytes);
    void endIfIdle();

    Traffic& traffic_;
    QString path_;
    FileSendOptions options_;
    QFile file_;
    QByteArray text_;         // text lines without delay: everything, joined
    QList<QByteArray> lines_; // text lines with a delay
    qsizetype line_ = 0, offset_ = 0, textOffset_ = 0;
    qint64 chunk_ = kMinChunk;
    QElapsedTimer sinceLastEnd_;
    int inFlight_ = 0;
    bool sourceDone_ = false;
    bool cancelled_ = false;
    QTimer delay_;
};

} // namespace quorvel
