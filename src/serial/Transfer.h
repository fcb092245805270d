#pragma once
// A file transfer over the window's connection that runs in the background:
// its writes are queued on the connection's writer (Traffic::writeAsync), one
// or two at a time, and everything else happens on the window thread between
// the display's bursts and paints. No thread of its own.
//
// A transfer is started once, reports progress while it runs and ends exactly
// once with finished(): done, cancelled (the user), failed (a write or the
// program failed) or cut off because the port closed (a lost device, the
// Connect button). After finished() it does nothing more and may be deleted.

#include <QObject>
#include <QString>

namespace quorvel {

struct TransferResult {
    enum class End { Done, Cancelled, Failed, PortClosed };
    End end = End::Done;
    qint64 done = 0;   // as in Transfer::done() when it ended
    qint64 total = -1; // as in Transfer::total()
    QString message;   // Failed: why, in the user's words
};

class Transfer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts it; throws quorvel::Failure when it cannot start at all (the
    // file cannot be read, the port is closed, the program is missing):
    // nothing was sent then and finished() never comes.
    virtual void start() = 0;
    // Ends it as soon as it can: what is on the line is let finish (a
    // protocol sends its cancel sequence); finished() follows, perhaps at once.
    virtual void cancel() = 0;
    // The port closed: ends it at once (finished() before this returns).
    virtual void portClosed() = 0;

    // What moved so far and of how much (-1: not known, as for a receive).
    qint64 done() const { return done_; }
    qint64 total() const { return total_; }
    bool running() const { return running_; }

signals:
    void progressed(qint64 done, qint64 total);
    // Bytes that reached the port, as their writes ended (the sent count).
    void wrote(qint64 bytes);
    void finished(const quorvel::TransferResult& result);

protected:
    void setTotal(qint64 total) { total_ = total; }
    void setRunning() { running_ = true; }
    void addDone(qint64 n);
    // Emits finished() once; later calls do nothing.
    void finish(TransferResult::End end, const QString& message = {});

private:
    qint64 done_ = 0;
    qint64 total_ = -1;
    bool running_ = false;
    bool ended_ = false;
};

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::TransferResult)
