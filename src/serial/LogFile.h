#pragma once
// LogFile: a traffic sink that writes the connection's bytes to a file.
//
// Forms
// - Raw: every received byte exactly as it came, nothing added. Sent bytes are
//   never written in this form.
// - Text: the received bytes as they came, each line started with the arrival
//   time of its first byte, "YYYY-MM-DD HH:MM:SS.mmm " (local time). A line
//   ends after LF, and also after a CR that is not followed by LF (the display
//   breaks its lines the same way); CR LF is one line end. With logSent, each
//   send becomes lines of their own: "YYYY-MM-DD HH:MM:SS.mmm > " and the sent
//   text without its line ending; a send that is only a line ending (the
//   second write of a number send) adds nothing. A received line that a send
//   interrupts is ended with an LF of ours, and its rest starts a new line
//   with a time of its own; only here the text form adds a byte that did not
//   arrive.
//
// The log is fed by the traffic object, not by the display, so it runs on
// across display clears, mode switches and reconnections until stop().
// start() does not attach it: add it to the traffic after start(); a stopped
// log ignores what it is given. Appending the text form to a file that ends
// in the middle of a line goes on in that line.
// Bytes are buffered and written out when 64 KiB are waiting, when a second
// has passed since the last write-out (checked at each delivery and by a timer
// of the object's thread), and at stop.
//
// A write that fails (disk full, no permission, the file removed: a write-out
// that finds the file has no name left fails with ENOENT) ends the log: the
// file is closed, the sink detaches from the traffic, and `failed` reports it
// once, queued, as "Logging to <path> stopped: <reason>" with the system's
// text for the error. Nothing else is touched.

#include "serial/Traffic.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <string>

namespace quorvel {

enum class LogForm { Raw = 0, Text = 1 };

class LogFile : public QObject, public TrafficSink {
    Q_OBJECT
public:
    struct Options {
        LogForm form = LogForm::Raw;
        bool append = true; // false: an existing file is emptied first
        bool logSent = false;  // Text form only
    };
    static constexpr int64_t kFlushMillis = 1000;
    static constexpr size_t kBufferBytes = 64 * 1024;

    explicit LogFile(QObject* parent = nullptr);
    ~LogFile() override; // stops (a failure then is not reported)

    // Opens (creates) the file; a running log is stopped first. Throws
    // Failure "Cannot open <path> for logging: <reason>" and then is stopped.
    void start(const QString& path, const Options& options);
    // Writes out what waits and closes the file. Does nothing when stopped.
    // A failure of the last write-out is reported through `failed`.
    void stop();
    bool isRunning() const { return fd_ >= 0; }
    const QString& path() const { return path_; }
    const Options& options() const { return options_; }
    // Writes out what waits (a failure ends the log as described above).
    void flush();

    // The text form's time stamp for ms since the epoch, with its blank.
    static QByteArray timeStamp(int64_t ms);

    void received(const char* data, int64_t n, int64_t arrivalMs) override;
    void sent(const char* data, int64_t n, int64_t sentMs) override;

signals:
    void failed(const QString& message);

private:
    void put(const char* data, size_t n) { buffer_.append(data, n); }
    void putStamp(int64_t ms);
    void afterDelivery();
    bool writeOut(); // false: failed and stopped
    void fail(int error);
    void closeFile();

    QString path_;
    Options options_;
    int fd_ = -1;
    std::string buffer_;
    QTimer timer_;
    int64_t lastWriteOut_ = 0; // steady ms
    // Text form: a received line has begun and not ended; the last received
    // byte was a CR (an LF right after it belongs to the same line end).
    bool lineOpen_ = false;
    bool afterCR_ = false;
    int64_t stampMs_ = -1;
    QByteArray stamp_;
};

} // namespace quorvel
