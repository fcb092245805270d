#pragma once
// Traffic: the byte traffic of one window's connection, in both directions.
//
// Principles of operation
// - The window's received-data handler calls readBurst(). It reads the
//   component's input queue in chunks of up to 64 KiB while bytes wait and
//   gives the window back after about 16 ms; the rest stays queued and the
//   component delivers again after the window's other queued work.
// - Each chunk is stamped with one arrival time (the clock, read once per
//   chunk) and handed to every sink, in the order they were added, before the
//   next chunk is read. A sink sees every byte of the connection exactly once
//   and in order, from the moment it is added.
// - Sends go through write()/writeText(); what went out is counted and handed
//   to the sinks' sent(). A send is two steps, the write and its completion
//   (writeDone), so an asynchronous write only has to call the second step.
// - A sink that throws quorvel::Failure (or any std::exception) is detached at
//   once; the others and the connection carry on. sinkFailed reports it after
//   the call that found it has returned (queued), so no box opens inside a
//   burst. A sink added with Failures::Propagate (the display) is not detached:
//   the chunk still reaches every other sink, then its failure ends the burst
//   and leaves readBurst() as it was thrown.
// - A taker (a file protocol's program) takes the received bytes while it
//   runs: each chunk goes to it first, then to the sinks; sinks added with
//   Taken::Hidden (the display) get only the count of those bytes
//   (passedOver) unless the taken bytes are shown. The port hands bytes over
//   as they come while a taker is set, so the program's exchange is not paced.
// - Everything runs on the thread that owns the object (the window thread).
//   Sinks are not owned; a sink detaches itself when it is destroyed.

#include "serial/ComPort.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace quorvel {

class Traffic;

class TrafficSink {
public:
    TrafficSink() = default;
    TrafficSink(const TrafficSink&) = delete;
    TrafficSink& operator=(const TrafficSink&) = delete;
    virtual ~TrafficSink();

    // n >= 1 received bytes, all of which arrived at arrivalMs (milliseconds
    // since the epoch, UTC). May throw to say the sink is broken.
    virtual void received(const char* data, int64_t n, int64_t arrivalMs) = 0;
    // Bytes that went out on the line (only those the write reported written).
    virtual void sent(const char* data, int64_t n, int64_t sentMs) {
        (void)data, (void)n, (void)sentMs;
    }
    // n received bytes that a taker took and that this sink is not shown.
    virtual void passedOver(int64_t n) { (void)n; }

protected:
    // Leaves the traffic it was added to (safe inside its own calls).
    void detachFromTraffic();

private:
    friend class Traffic;
    Traffic* traffic_ = nullptr;
};

class Traffic : public QObject {
    Q_OBJECT
public:
    // Milliseconds since the epoch (UTC); tests pass their own.
    using Clock = std::function<int64_t()>;
    static int64_t systemClock();

    enum class Failures { Detach, Propagate };
    // Whether a sink sees the bytes a taker takes (see setTaker).
    enum class Taken { Seen, Hidden };

    explicit Traffic(TComPort& port, QObject* parent = nullptr);
    ~Traffic() override; // detaches every sink

    void setClock(Clock clock) { clock_ = std::move(clock); }
    TComPort& port() const { return port_; }
    // The longest a burst keeps reading; the chunk that is read when it runs
    // out is still delivered. Tests shorten it.
    void setBurstMillis(int64_t ms) { burstMillis_ = ms; }
    static constexpr int64_t kBurstMillis = 16;
    static constexpr int kChunk = 64 * 1024;

    // Adds a sink after the present ones; adding one twice does nothing.
    void addSink(TrafficSink* sink, Failures failures = Failures::Detach, Taken taken = Taken::Seen);
    // Safe at any time, also from inside a sink's own call.
    void removeSink(TrafficSink* sink);
    bool hasSink(const TrafficSink* sink) const;

    // --- a taker --------------------------------------------------------
    // Sets the one taker (null: none). The taker is not one of the sinks; it
    // is called before them and must not throw. Switches the port's prompt
    // delivery on while a taker is set.
    void setTaker(TrafficSink* taker);
    TrafficSink* taker() const { return taker_; }
    // Taken bytes reach the Taken::Hidden sinks too (the user asked to see a
    // protocol's own traffic).
    void setShowTaken(bool on) { showTaken_ = on; }
    bool showTaken() const { return showTaken_; }

    // --- received -------------------------------------------------------
    // One burst: returns the bytes read. Read failures of the component
    // ("ReadFile function failed (Error: n)", "Port Not Open") leave it as
    // thrown, after the chunks read before them have reached every sink.
    int64_t readBurst();
    // Bytes read since the object was made (never reset).
    int64_t receivedTotal() const { return received_; }

    // --- sent -----------------------------------------------------------
    // Writes the bytes (blocking, as TComPort::Write) and completes the send.
    // Failures of the component leave it as thrown; nothing is counted or
    // handed to the sinks then.
    int write(const char* data, int count);
    // One byte per UTF-16 code unit (its low 8 bits), as TComPort::WriteStr;
    // an empty text writes nothing and touches nothing.
    int writeText(const QString& text);
    // Queues a send on the component (TComPort::WriteAsync: "Port Not Open"
    // while closed, nothing queued then). When every part went out, the
    // bytes are counted and handed to the sinks, then done runs with the
    // outcome; a failed or cancelled send reaches done only.
    void writeAsync(QList<QByteArray> parts, WriteDone done);
    // The completion of a write: counts the written bytes and hands them to
    // the sinks. An asynchronous write calls this from its completion.
    void writeDone(const char* data, int written);
    int64_t sentTotal() const { return sent_; }

    // The bytes TComPort::WriteStr sends for text.
    static QByteArray textBytes(const QString& text);

signals:
    // A sink threw and was detached. The pointer names it only; it may be
    // gone by the time the report arrives.
    void sinkFailed(quorvel::TrafficSink* sink, const QString& message);

private:
    struct Entry {
        TrafficSink* sink;
        Failures failures;
        Taken taken;
    };
    template <class Call> void deliver(Call&& call);
    void compact();

    TComPort& port_;
    Clock clock_ = &Traffic::systemClock;
    int64_t burstMillis_ = kBurstMillis;
    std::vector<Entry> sinks_; // a removed sink leaves a null until compact()
    int delivering_ = 0;
    std::vector<char> buffer_;
    int64_t received_ = 0;
    int64_t sent_ = 0;
    TrafficSink* taker_ = nullptr;
    bool showTaken_ = false;
};

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::TrafficSink*)
