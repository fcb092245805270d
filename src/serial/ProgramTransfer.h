#pragma once
// A file protocol run by a program (sx, sb, sz, rb, rz of lrzsz) whose
// standard input and output are relayed to and from the port.
//
// Principles of operation
// - The program gets one end of a socket pair as its stdin and stdout (a
//   socket, so a write after the program is gone fails with EPIPE instead of
//   raising SIGPIPE here); its stderr is kept for the message of a failure.
// - What the program writes is read when it is ready and queued on the
//   connection's writer through the traffic; reading stops while more than
//   a bound is queued (about 200 ms of the line's rate, at least 4 KiB), so
//   the program is held back by the line, memory stays small and a cancel
//   is on the line soon.
// - While it runs the transfer is the traffic's taker: received bytes go to
//   the program, and to the display only when the user asks to see them. The
//   port hands them over as they come, unpaced.
// - It ends when the program has exited, everything it wrote is read and
//   went out. Exit 0 is done; any other exit is a failure whose message is
//   the program's last line on stderr.
// - Cancel: the program is asked to stop (SIGTERM); lrzsz then sends its
//   cancel sequence itself, which is relayed like its other output. One that
//   has not ended within 3 s is killed and the cancel sequence sent for it.
// - A closed port: the program is killed at once; nothing more is relayed.
// - Progress: bytes relayed towards the port for a send (of the file's size:
//   the protocol's framing makes it run a little ahead, so it stops short of
//   the total until the program is done), bytes relayed from the port for a
//   receive (total not known).

#include "core/FileTransfer.h"
#include "serial/Traffic.h"
#include "serial/Transfer.h"

#include <QByteArray>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

namespace quorvel {

struct WriteOutcome;

class ProgramTransfer : public Transfer, private TrafficSink {
    Q_OBJECT
public:
    // total: the file's size for a send, -1 for a receive. folder: where the
    // program runs (a receive writes its files there).
    ProgramTransfer(Traffic& traffic, ProgramCall call, QString folder, qint64 total,
                    qint64 bytesPerSecond, QObject* parent = nullptr);
    ~ProgramTransfer() override; // kills a program still running

    // Throws quorvel::Failure when the program is not installed (naming the
    // package), cannot be started, or the port is closed.
    void start() override;
    void cancel() override;
    void portClosed() override;

    // The message for a program that is not installed.
    static QString missingProgramMessage(const QString& program);
    // How long a cancelled program has to end before it is killed.
    static constexpr int kCancelGraceMs = 3000;

private:
    void received(const char* data, int64_t n, int64_t arrivalMs) override;
    void readFromProgram();
    void writeToProgram();
    void writeEnded(qint64 size, const WriteOutcome& outcome);
    void programEnded(int exitCode, QProcess::ExitStatus status);
    void endIfDone();
    void release();
    QString lastErrorLine() const;

    Traffic& traffic_;
    ProgramCall call_;
    QString folder_;
    qint64 bound_;
    QProcess process_;
    int fd_ = -1; // our end of the socket pair
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
    QByteArray toProgram_; // received, not yet taken by the program
    qint64 queued_ = 0;    // written by the program, on the writer's queue
    bool outputEnded_ = false;
    bool exited_ = false;
    int exitCode_ = 0;
    bool crashed_ = false;
    bool cancelled_ = false;
    bool killedOnCancel_ = false;
    QByteArray errors_;
    QTimer grace_;
};

} // namespace quorvel
