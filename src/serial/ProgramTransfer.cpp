/*
 * Relays bytes between the port's traffic and a child program over a socket pair, and turns the
 * program's end into a transfer result. Output goes through readFromProgram() to the traffic's
 * writer and comes back as writeEnded(); port data enters at received() and leaves by
 * writeToProgram(). The transfer is over only when the program has exited, its output was read to
 * the end and nothing is queued; these happen in any order, so each place that completes one calls
 * endIfDone(). Each ending runs release() before finish().
 */
#include "serial/ProgramTransfer.h"

#include "core/Failure.h"
#include "serial/ComPortFailure.h"

#include <QPointer>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The bound is a fifth of a second of line rate, clamped. At 11520 bytes/s a fifth is 2304, raised
// to 4096; at 1000000 bytes/s it is 200000; from 1310720 bytes/s on, the upper limit holds.
constexpr qint64 kMinBound = 4096;
constexpr qint64 kMaxBound = 256 * 1024;
// Only the tail of stderr is kept: the failure message needs the last line, and a long run of
// progress output must not grow without end.
constexpr qsizetype kKeptErrors = 4096;

} // namespace

ProgramTransfer::ProgramTransfer(Traffic& traffic, ProgramCall call, QString folder, qint64 total,
                                 qint64 bytesPerSecond, QObject* parent)
    : Transfer(parent), traffic_(traffic), call_(std::move(call)), folder_(std::move(folder)),
      bound_(std::clamp<qint64>(bytesPerSecond / 5, kMinBound, kMaxBound)) {
    setTotal(total);
    grace_.setSingleShot(true);
    connect(&grace_, &QTimer::timeout, this, [this] {
        // The program may have ended just as the timer fired. The flag set below makes
        // programEnded() send the cancel sequence, so it must stand for a real kill.
        if (exited_)
            return;
        killedOnCancel_ = true;
        process_.kill();
    });
}

// Cleans up without finish(), so a transfer destroyed while it runs reports no result.
ProgramTransfer::~ProgramTransfer() {
    release();
}

QString ProgramTransfer::missingProgramMessage(const QString& program) {
    return QStringLiteral("The program %1 is not installed. It comes with the Debian package %2 "
                          "(sudo apt install %2).")
        .arg(program, transferPackage());
}

// The checks that need no cleanup come first; after the socket pair exists, the one failure path
// closes both ends before it throws.
void ProgramTransfer::start() {
    if (!traffic_.port().Connected())
        throw EComPort(QStringLiteral("Port Not Open"));
    const QString path = QStandardPaths::findExecutable(call_.program);
    if (path.isEmpty())
        throw Failure(missingProgramMessage(call_.program));
    // Both ends are close-on-exec. The duplicates made by dup2 in the child do not carry that
    // flag, so the program inherits the socket only as its stdin and stdout.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw Failure(QStringLiteral("Cannot start %1: %2").arg(call_.program, QString::fromLocal8Bit(strerror(errno))));
    fd_ = pair[0];
    const int child = pair[1];
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);

    process_.setProgram(path);
    process_.setArguments(call_.arguments);
    process_.setWorkingDirectory(folder_);
    // Null devices keep QProcess from making pipes for these two; the modifier below then replaces
    // them with the socket.
    process_.setStandardInputFile(QProcess::nullDevice());
    process_.setStandardOutputFile(QProcess::nullDevice());
    // In the child, after Qt set up its channels and before the program runs.
    process_.setChildProcessModifier([child] {
        ::dup2(child, STDIN_FILENO);
        ::dup2(child, STDOUT_FILENO);
    });
    connect(&process_, &QProcess::readyReadStandardError, this, [this] {
        errors_ += process_.readAllStandardError();
        if (errors_.size() > kKeptErrors)
            errors_ = errors_.right(kKeptErrors);
    });
    process_.start();
    // Our copy of the child's end is closed right after this wait, whatever its outcome. Left
    // open, it would keep the socket connected and readFromProgram() would never see the end of
    // the output.
    const bool started = process_.waitForStarted();
    ::close(child);
    if (!started) {
        const QString reason = process_.errorString();
        ::close(fd_);
        fd_ = -1;
        throw Failure(QStringLiteral("Cannot start %1: %2").arg(call_.program, reason));
    }
    connect(&process_, &QProcess::finished, this, &ProgramTransfer::programEnded);

    readable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(readable_.get(), &QSocketNotifier::activated, this, [this] { readFromProgram(); });
    writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    // A socket with room is writable all the time, so this notifier stays off until
    // writeToProgram() finds the socket full.
    writable_->setEnabled(false);
    connect(writable_.get(), &QSocketNotifier::activated, this, [this] { writeToProgram(); });
    traffic_.setTaker(this);
    setRunning();
}

void ProgramTransfer::readFromProgram() {
    if (!running() || fd_ < 0)
        return;
    char buffer[64 * 1024];
    // Each read is limited to the room left: with a bound of 4096 and 3000 queued, at most 1096
    // bytes are taken. Output read here therefore never pushes the queue past the bound.
    while (queued_ < bound_) {
        const ssize_t n = ::read(fd_, buffer, size_t(std::min<qint64>(sizeof buffer, bound_ - queued_)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of file, or an error other than the two above, counts as the end of the output. What
        // was queued before still has to go out.
        if (n <= 0) {
            outputEnded_ = true;
            readable_->setEnabled(false);
            endIfDone();
            return;
        }
        queued_ += n;
        // The outcome may arrive after this transfer was deleted, so the callback holds a guarded
        // pointer.
        QPointer<ProgramTransfer> self(this);
        try {
            traffic_.writeAsync({QByteArray(buffer, n)}, [self, n](const WriteOutcome& outcome) {
                if (self)
                    self->writeEnded(n, outcome);
            });
        } catch (const Failure&) {
            portClosed(); // "Port Not Open": it closed under us
            return;
        }
    }
    // Unread output would make the notifier fire again and again while the queue is full.
    // writeEnded() switches it back on.
    readable_->setEnabled(false); // until the line has taken some
}

void ProgramTransfer::writeEnded(qint64 size, const WriteOutcome& outcome) {
    // Outcomes of writes queued before the transfer ended may still come in and no longer count.
    if (!running())
        return;
    queued_ -= size;
    // Progress stops one byte short of the total. With a total of 1000, 990 done and 20 written,
    // min(20, 1000 - 1 - 990) adds 9 and leaves 999; endIfDone() adds the last one on success.
    if (outcome.count > 0) {
        emit wrote(outcome.count);
        // A send's framing runs ahead of the file: short of the total until done.
        if (total() >= 0)
            addDone(std::min(outcome.count, std::max<qint64>(0, total() - 1 - done())));
    }
    if (outcome.cancelled) {
        portClosed();
        return;
    }
    if (!outcome.failure.isEmpty()) {
        const QString message = outcome.failure;
        release();
        finish(TransferResult::End::Failed, message);
        return;
    }
    // Reading was paused by a full queue. The direct call takes what already waits; if it finds
    // the end and finishes the transfer, the endIfDone() below returns at once.
    if (!outputEnded_ && readable_ && !readable_->isEnabled()) {
        readable_->setEnabled(true);
        readFromProgram();
    }
    endIfDone();
}

void ProgramTransfer::received(const char* data, int64_t n, int64_t) {
    if (!running())
        return;
    // A negative total marks a receive, whose progress is counted here instead of in writeEnded().
    if (total() < 0)
        addDone(n);
    // Bytes that come after the exit are still taken from the traffic, but there is no program
    // left to hand them to.
    if (exited_)
        return;
    toProgram_.append(data, qsizetype(n));
    writeToProgram();
}

// Sends until the buffer is empty or the socket is full; a partial send removes just the bytes
// taken, so the order is kept.
void ProgramTransfer::writeToProgram() {
    while (!toProgram_.isEmpty() && fd_ >= 0) {
        const ssize_t k = ::send(fd_, toProgram_.constData(), size_t(toProgram_.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writable_->setEnabled(true);
            return;
        }
        if (k < 0) {
            toProgram_.clear(); // the program no longer reads
            break;
        }
        toProgram_.remove(0, k);
    }
    // Nothing is waiting any more, and an enabled write notifier would keep waking the event loop.
    if (writable_)
        writable_->setEnabled(false);
}

void ProgramTransfer::programEnded(int exitCode, QProcess::ExitStatus status) {
    exited_ = true;
    exitCode_ = exitCode;
    crashed_ = status == QProcess::CrashExit;
    grace_.stop();
    toProgram_.clear();
    if (killedOnCancel_ && running()) {
        // It could not send its cancel sequence: sent for it.
        const qint64 n = protocolCancelSequence().size();
        // Counted like program output, so endIfDone() holds the result back until the cancel
        // sequence has gone out.
        queued_ += n;
        QPointer<ProgramTransfer> self(this);
        try {
            traffic_.writeAsync({protocolCancelSequence()}, [self, n](const WriteOutcome& outcome) {
                if (self)
                    self->writeEnded(n, outcome);
            });
        } catch (const Failure&) {
            // The write was not accepted and no outcome will come, so the count is taken back;
            // otherwise the transfer would never end.
            queued_ -= n;
        }
    }
    // The socket may still hold output written before the exit, and it must be read to its end.
    // With a full queue, writeEnded() does this instead.
    if (readable_ && !outputEnded_ && !readable_->isEnabled() && queued_ < bound_)
        readable_->setEnabled(true);
    endIfDone();
}

// Searches from the end and skips blank lines, including the empty piece after a final newline. A
// line "10%\r90%\r" is trimmed and cut after its last inner CR, which gives "90%"; a line without
// one is used whole.
QString ProgramTransfer::lastErrorLine() const {
    const QList<QByteArray> lines = errors_.split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray line = it->trimmed();
        // lrzsz draws its progress with CRs: the last piece is what it said last.
        const QByteArray last = line.mid(line.lastIndexOf('\r') + 1).trimmed();
        if (!last.isEmpty())
            return QString::fromLocal8Bit(last);
    }
    return {};
}

void ProgramTransfer::endIfDone() {
    if (!running() || !exited_ || !outputEnded_ || queued_ > 0)
        return;
    const QString said = lastErrorLine();
    release();
    // Tested before the exit status, since a program stopped by a signal usually ends with an
    // error, which is not a failure when the user asked for it.
    if (cancelled_) {
        finish(TransferResult::End::Cancelled);
    } else if (crashed_ || exitCode_ != 0) {
        QString message = crashed_ ? QStringLiteral("%1 stopped unexpectedly").arg(call_.program)
                                   : QStringLiteral("%1 gave up (exit code %2)").arg(call_.program).arg(exitCode_);
        if (!said.isEmpty())
            message += QStringLiteral(": ") + said;
        finish(TransferResult::End::Failed, message);
    } else {
        if (total() > done())
            addDone(total() - done());
        finish(TransferResult::End::Done);
    }
}

void ProgramTransfer::cancel() {
    if (!running() || cancelled_)
        return;
    cancelled_ = true;
    // The program is gone but its last output may still be queued. If so, nothing ends here and
    // the last writeEnded() reports the cancel.
    if (exited_) {
        endIfDone();
        return;
    }
    process_.terminate();
    grace_.start(kCancelGraceMs);
}

void ProgramTransfer::portClosed() {
    if (!running())
        return;
    release();
    finish(TransferResult::End::PortClosed);
}

// Shared by each ending and the destructor. Each step checks its own state, so a second run does
// nothing.
void ProgramTransfer::release() {
    if (traffic_.taker() == this)
        traffic_.setTaker(nullptr);
    grace_.stop();
    // Perhaps inside one of their own signals: deleted once it has returned.
    for (auto* n : {&readable_, &writable_})
        if (*n) {
            (*n)->setEnabled(false);
            n->release()->deleteLater();
        }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Disconnected before the kill, so that waiting for the end cannot call programEnded() on a
    // transfer that is already being closed. The wait lets Qt collect the child and lasts at most
    // 2 s.
    if (process_.state() != QProcess::NotRunning) {
        process_.disconnect(this);
        process_.kill();
        process_.waitForFinished(2000);
    }
}

} // namespace quorvel
