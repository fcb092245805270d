/*
 * Moves a connection's bytes between a port and the sinks registered in sinks_. readBurst() pulls
 * chunks from the port and passes them to the sinks through deliver(); write() and a successful
 * writeAsync() both end in writeDone(), which passes sent bytes on the same way. A sink holds a
 * back pointer to its Traffic, so either side can be destroyed first. Sinks may leave, or start
 * another delivery, in the middle of one: entries are then blanked in place and erased once
 * delivering_ is back at 0.
 */
#include "serial/Traffic.h"

#include "core/Failure.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <type_traits>

namespace quorvel {

TrafficSink::~TrafficSink() {
    if (traffic_)
        traffic_->removeSink(this);
}

void TrafficSink::detachFromTraffic() {
    if (traffic_)
        traffic_->removeSink(this);
}

int64_t Traffic::systemClock() {
    return QDateTime::currentMSecsSinceEpoch();
}

Traffic::Traffic(TComPort& port, QObject* parent) : QObject(parent), port_(port) {}

void Traffic::setTaker(TrafficSink* taker) {
    // The taker gets no back pointer here, so its destructor does not clear taker_:
    // setTaker(nullptr) has to come before the taker is destroyed.
    taker_ = taker;
    port_.SetPromptDelivery(taker != nullptr);
}

Traffic::~Traffic() {
    if (taker_)
        port_.SetPromptDelivery(false);
    for (const Entry& e : sinks_)
        if (e.sink)
            e.sink->traffic_ = nullptr;
}

void Traffic::addSink(TrafficSink* sink, Failures failures, Taken taken) {
    if (!sink || hasSink(sink))
        return;
    // A sink has room for one back pointer, so it leaves its old Traffic first; removeSink() also
    // clears that pointer, hence before it is set below.
    if (sink->traffic_ && sink->traffic_ != this)
        sink->traffic_->removeSink(sink);
    sink->traffic_ = this;
    sinks_.push_back({sink, failures, taken});
}

void Traffic::removeSink(TrafficSink* sink) {
    for (Entry& e : sinks_)
        if (e.sink == sink) {
            e.sink->traffic_ = nullptr;
            e.sink = nullptr;
        }
    // Erasing during a delivery would shift later entries down under deliver()'s index, and the
    // next sink would miss the event.
    if (delivering_ == 0)
        compact();
}

bool Traffic::hasSink(const TrafficSink* sink) const {
    return sink && std::any_of(sinks_.begin(), sinks_.end(), [&](const Entry& e) { return e.sink == sink; });
}

void Traffic::compact() {
    std::erase_if(sinks_, [](const Entry& e) { return e.sink == nullptr; });
}

// Hands one event to every sink. A sink added during the delivery waits for
// the next one; a broken one is detached and reported later, so its report
// never runs inside the caller's loop.
template <class Call> void Traffic::deliver(Call&& call) {
    ++delivering_;
    std::exception_ptr propagate;
    const size_t count = sinks_.size();
    // Goes by index because a sink that calls addSink() may make the vector reallocate.
    for (size_t i = 0; i < count; ++i) {
        TrafficSink* sink = sinks_[i].sink;
        if (!sink)
            continue;
        QString message;
        try {
            if constexpr (std::is_invocable_v<Call, TrafficSink&, Taken>)
                call(*sink, sinks_[i].taken);
            else
                call(*sink);
            continue;
        } catch (const Failure& f) {
            message = f.message();
            if (sinks_[i].failures == Failures::Propagate && !propagate)
                propagate = std::current_exception();
        } catch (const std::exception& e) {
            message = QString::fromLocal8Bit(e.what());
            if (sinks_[i].failures == Failures::Propagate && !propagate)
                propagate = std::current_exception();
        }
        if (sinks_[i].failures == Failures::Propagate)
            continue;
        sinks_[i].sink->traffic_ = nullptr;
        sinks_[i].sink = nullptr;
        // The sink pointer is captured as a name and not followed. With this object as context,
        // the report is dropped if the object is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, sink, message] { emit sinkFailed(sink, message); }, Qt::QueuedConnection);
    }
    // Deliveries nest when a sink calls write() from received(); only the outermost one may erase
    // the blanked entries.
    if (--delivering_ == 0)
        compact();
    if (propagate)
        std::rethrow_exception(propagate);
}

int64_t Traffic::readBurst() {
    QElapsedTimer clock;
    clock.start();
    int64_t total = 0;
    do {
        // With 100000 bytes waiting, the first pass asks for 65536 and the second, if time is
        // left, for 34464. The time is checked after a chunk, so even a limit of 0 reads one.
        const int want = std::min(port_.InputCount(), kChunk);
        if (want <= 0)
            break;
        if (int(buffer_.size()) < want)
            buffer_.resize(size_t(want));
        const int n = port_.Read(buffer_.data(), want);
        if (n <= 0)
            break;
        // Counted before delivery, so the total includes a chunk whose delivery ends in a rethrown
        // failure.
        received_ += n;
        total += n;
        const int64_t now = clock_();
        if (taker_) {
            // Called outside deliver(), so an exception here would keep the chunk from the sinks.
            // If the taker unsets itself in this call, the chunk still counts as taken.
            taker_->received(buffer_.data(), n, now);
            const bool hide = !showTaken_;
            deliver([&](TrafficSink& s, Taken taken) {
                if (hide && taken == Taken::Hidden)
                    s.passedOver(n);
                else
                    s.received(buffer_.data(), n, now);
            });
        } else {
            deliver([&](TrafficSink& s) { s.received(buffer_.data(), n, now); });
        }
    } while (clock.elapsed() < burstMillis_ && port_.InputCount() > 0);
    return total;
}

QByteArray Traffic::textBytes(const QString& text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    // The euro sign, U+20AC, becomes the byte 0xAC; a character stored as a surrogate pair becomes
    // two bytes.
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<char>(text.at(i).unicode() & 0xFF);
    return bytes;
}

int Traffic::write(const char* data, int count) {
    const int written = port_.Write(data, count);
    writeDone(data, written);
    return written;
}

int Traffic::writeText(const QString& text) {
    if (text.isEmpty())
        return 0;
    const QByteArray bytes = textBytes(text);
    return write(bytes.constData(), int(bytes.size()));
}

void Traffic::writeAsync(QList<QByteArray> parts, WriteDone done) {
    // One part is shared, not copied: a file send's chunks are large.
    QByteArray bytes = parts.size() == 1 ? parts.constFirst() : parts.join();
    // The component may outlive this object by a moment: a late outcome then
    // reaches done alone.
    port_.WriteAsync(std::move(parts), [self = QPointer<Traffic>(this), bytes = std::move(bytes),
                                        done = std::move(done)](const WriteOutcome& outcome) {
        // A partly written send that failed is not added to sent_. The smaller count keeps the
        // sinks within the joined bytes.
        if (self && !outcome.cancelled && outcome.failure.isEmpty())
            self->writeDone(bytes.constData(), int(std::min<qint64>(outcome.count, bytes.size())));
        if (done)
            done(outcome);
    });
}

void Traffic::writeDone(const char* data, int written) {
    if (written <= 0)
        return;
    sent_ += written;
    const int64_t now = clock_();
    deliver([&](TrafficSink& s) { s.sent(data, written, now); });
}

} // namespace quorvel
