/*
 * Puts a file on the port as a chain of asynchronous writes. start() prepares the source and calls
 * pump(), which issues units until the in-flight limit, the end of the source, a cancel or a
 * running delay stops it. Each outcome comes back to ended(), which counts the bytes and pumps
 * again, at once or through the delay timer. inFlight_, sourceDone_ and cancelled_ decide together
 * when endIfIdle() may finish the transfer.
 */
#include "serial/FileSender.h"

#include "core/Failure.h"
#include "core/TextLines.h"
#include "serial/ComPortFailure.h"
#include "serial/Traffic.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>

namespace quorvel {

FileSender::FileSender(Traffic& traffic, QString path, FileSendOptions options, QObject* parent)
    : Transfer(parent), traffic_(traffic), path_(std::move(path)), options_(std::move(options)) {
    delay_.setSingleShot(true);
    delay_.setTimerType(Qt::PreciseTimer);
    connect(&delay_, &QTimer::timeout, this, [this] {
        if (cancelled_)
            endIfIdle();
        else
            pumpOrEnd();
    });
}

FileSender::~FileSender() = default;

bool FileSender::paced() const {
    return options_.lines && (options_.lineDelayMs > 0 || options_.charDelayMs > 0);
}

// Problems found up to the first write are thrown to the caller; later ones end the transfer
// through finish(). With the default 11520 bytes per second the first chunk is 1152 bytes.
void FileSender::start() {
    if (!traffic_.port().Connected())
        throw EComPort(QStringLiteral("Port Not Open"));
    file_.setFileName(path_);
    if (!file_.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Cannot read %1: %2").arg(path_, file_.errorString()));
    if (options_.lines) {
        const QByteArray all = file_.readAll();
        if (file_.error() != QFileDevice::NoError)
            throw Failure(QStringLiteral("Cannot read %1: %2").arg(path_, file_.errorString()));
        file_.close();
        lines_ = textLines(all, options_.ending);
        qint64 total = 0;
        for (const QByteArray& l : std::as_const(lines_))
            total += l.size();
        setTotal(total);
        // Without delays the line borders no longer matter, so the lines become one text that is
        // cut into chunks like a raw file.
        if (!paced()) {
            text_ = lines_.join();
            lines_.clear();
        }
    } else {
        setTotal(file_.size());
    }
    // About 100 ms of the line's rate.
    chunk_ = std::clamp<qint64>(options_.bytesPerSecond / 10, kMinChunk, kMaxChunk);
    setRunning();
    // Started before the first write, so the first outcome already has a time to measure its rate
    // by.
    sinceLastEnd_.start();
    pump(); // a closed port throws from the first write; nothing went out then
    // With nothing to write no outcome would ever call ended(). The check goes through the event
    // loop, so the transfer ends after start() has returned.
    if (inFlight_ == 0 && sourceDone_)
        QTimer::singleShot(0, this, [this] { endIfIdle(); }); // an empty file
}

bool FileSender::nextUnit(Unit& unit) {
    if (!options_.lines) {
        unit.bytes = file_.read(chunk_);
        if (file_.error() != QFileDevice::NoError)
            throw Failure(QStringLiteral("Cannot read %1: %2").arg(path_, file_.errorString()));
        return !unit.bytes.isEmpty();
    }
    if (!paced()) {
        if (textOffset_ >= text_.size())
            return false;
        unit.bytes = text_.mid(textOffset_, chunk_);
        textOffset_ += unit.bytes.size();
        return true;
    }
    // An empty entry has no byte to send and would make a write of nothing, so it is passed over
    // without a delay.
    while (line_ < lines_.size() && lines_.at(line_).isEmpty())
        ++line_;
    if (line_ >= lines_.size())
        return false;
    const QByteArray& line = lines_.at(line_);
    if (options_.charDelayMs > 0) {
        unit.bytes = line.mid(offset_, 1);
        ++offset_;
        unit.delayMs = options_.charDelayMs;
    } else {
        unit.bytes = line;
        offset_ = line.size();
    }
    // The unit holds the line's last byte, so the line's delay is added: 5 ms per character and
    // 100 ms per line give 105 ms here.
    if (offset_ >= line.size()) {
        unit.delayMs += options_.lineDelayMs;
        ++line_;
        offset_ = 0;
    }
    return true;
}

void FileSender::pump() {
    // A delay is counted from the end of a write, so a paced send may have only one under way.
    const int most = paced() ? 1 : kInFlight;
    while (!cancelled_ && !sourceDone_ && inFlight_ < most && !delay_.isActive()) {
        Unit unit;
        if (!nextUnit(unit)) {
            sourceDone_ = true;
            break;
        }
        issue(std::move(unit));
    }
}

void FileSender::issue(Unit unit) {
    const QByteArray bytes = unit.bytes;
    const int delayMs = unit.delayMs;
    // The outcome may arrive after the sender is gone; the guarded pointer is null then and the
    // outcome is dropped.
    QPointer<FileSender> self(this);
    traffic_.writeAsync({bytes}, [self, bytes, delayMs](const WriteOutcome& outcome) {
        if (self)
            self->ended(bytes, delayMs, outcome);
    });
    // Counted after the call, so a writeAsync() that throws leaves the count as it was.
    ++inFlight_;
}

// The one place every chunk passes once it went out.
void FileSender::wentOut(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    emit wrote(bytes.size());
    emit bytesSent(bytes);
    addDone(bytes.size());
}

void FileSender::ended(const QByteArray& bytes, int delayMs, const WriteOutcome& outcome) {
    --inFlight_;
    // The part that went out is counted first, even when the write was cut short by a failure or a
    // closed port.
    wentOut(bytes.left(qsizetype(std::min<qint64>(outcome.count, bytes.size()))));
    if (outcome.cancelled) {
        finish(TransferResult::End::PortClosed);
        return;
    }
    if (!outcome.failure.isEmpty()) {
        finish(TransferResult::End::Failed, outcome.failure);
        return;
    }
    if (!options_.lines || !paced()) {
        // The next chunk takes about 100 ms at the rate this one went out.
        const qint64 ms = std::max<qint64>(1, sinceLastEnd_.restart());
        // 1152 bytes in 50 ms make 23040 bytes per second and a next chunk of 2304. In 1 ms they
        // would ask for 115200, but a chunk grows at most fourfold, to 4608, so one quick outcome
        // cannot inflate it.
        const qint64 rate = bytes.size() * 1000 / ms;
        chunk_ = std::clamp<qint64>(std::min(rate / 10, chunk_ * 4), kMinChunk, kMaxChunk);
    }
    if (cancelled_ || (sourceDone_ && inFlight_ == 0)) {
        endIfIdle();
        return;
    }
    // nextUnit() has already moved line_ past a line whose last byte was issued, so line_ at the
    // end means that no delay is needed.
    const bool last = sourceDone_ || (paced() && line_ >= lines_.size());
    if (paced() && delayMs > 0 && !last) {
        delay_.start(delayMs);
        return;
    }
    pumpOrEnd();
}

// Exceptions stay here: this runs from the writer's outcomes and a timer.
void FileSender::pumpOrEnd() {
    try {
        pump();
    } catch (const EComPort&) {
        finish(TransferResult::End::PortClosed); // "Port Not Open": closed meanwhile
        return;
    } catch (const Failure& f) {
        finish(TransferResult::End::Failed, f.message());
        return;
    }
    endIfIdle();
}

// Does nothing while a write is out, as its outcome comes back here through ended(). A cancel is
// looked at first, so it wins even if the source is used up.
void FileSender::endIfIdle() {
    if (inFlight_ > 0)
        return;
    if (cancelled_)
        finish(TransferResult::End::Cancelled);
    else if (sourceDone_ || (paced() && line_ >= lines_.size()))
        finish(TransferResult::End::Done);
}

// Ends at once only when no write is out; otherwise the last outcome ends the transfer, and the
// bytes written until then still count.
void FileSender::cancel() {
    cancelled_ = true;
    delay_.stop();
    endIfIdle();
}

void FileSender::portClosed() {
    delay_.stop();
    finish(TransferResult::End::PortClosed);
}

} // namespace quorvel
