#include "serial/ComPort.h"

#include "serial/BackgroundWork.h"
#include "serial/DeviceFactory.h"
#include "serial/InputQueue.h"
#include "serial/LineConfigurer.h"
#include "serial/SerialDevice.h"
#include "serial/WriteQueue.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel {

LineRequest lineRequestFor(const PortSettings& s) {
    LineRequest r;
    r.speed = s.speed();
    r.dataBits = 5 + static_cast<int>(s.DataBits);
    r.stopBits = s.StopBits;
    r.parity = s.Parity;
    r.flow = s.FlowControl;
    return r;
}

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Far beyond anything a window shows, small enough not to exhaust memory.
constexpr std::size_t kInputLimit = std::size_t{256} * 1024 * 1024;
constexpr int kInputQueueSize = 16;
constexpr int kOutputQueueSize = 1024;
// Hand-over pacing of received data: at most one hand-over of data (one wake-up
// of the window thread, one frame of the display) per kCoalesce, so a line
// that trickles bytes in costs the window 25 wake-ups a second, not one per
// read, and a byte still reaches the screen within 50 ms. Data after a quiet
// spell goes at once, and no byte waits longer than kCoalesce; kCoalesceBytes
// held go at once, and line errors, CTS/DSR and a failure never wait.
// kCoalesce is longer than the window's shortest frame (33 ms), so a frame the
// window drew in between (a scroll, a resize) never holds the next hand-over
// back for good: the window's wait for its frame shrinks at every hand-over.
constexpr std::chrono::milliseconds kCoalesce{40};
constexpr std::size_t kCoalesceBytes = 256 * 1024;
// Bytes that come slowly (fewer than this per hand-over) are left in the
// driver until the next hand-over is due and read then: one wake-up per
// hand-over instead of one per arrival. Faster input is read as it comes: a
// tty's line discipline holds 4 KiB, and once that is nearly full it throttles
// the device (a USB serial adapter's driver stops reading it, and the adapter's
// FIFO can overrun unless flow control is on). So gathering stops at half of
// that; above it the watcher wakes about once per 4 KiB, as any reader of a
// tty does.
constexpr std::size_t kGatherBelow = 2048;
// A flood: the last hand-over carried at least this much. Then what is held
// goes as soon as the window has taken everything before it and this much is
// held again, instead of at the next period: the window works while the bytes
// come instead of idling beside a queue of them. Far above what a period
// carries at 1 MB/s, so slower input keeps its one wake-up per period.
constexpr std::size_t kFloodBytes = 64 * 1024;
// A device that keeps saying "readable" without giving a byte is gone.
constexpr int kEmptyWakeLimit = 1000;
// While the input queue is full: how often the lines and line errors are looked at.
constexpr std::chrono::milliseconds kFullLookInterval{25};

QString failureText(const char* text, int error) {
    QString message = QString::fromLatin1(text);
    if (error != 0)
        message += QStringLiteral(" (Error: %1)").arg(error);
    return message;
}

[[noreturn]] void raise(const char* text, int error) {
    throw EComPort(failureText(text, error));
}

// The longest an Open() waits for a network port's answers to its line
// configuration: the back-end gives up well before (its answer time-out).
constexpr std::chrono::seconds kOpenConfigureLimit{30};

WriteOutcome outcomeOf(const SendResult& r) {
    WriteOutcome o;
    o.count = r.count;
    o.cancelled = r.cancelled;
    if (r.error && !r.cancelled)
        o.failure = failureText("WriteFile function failed", r.error);
    return o;
}

} // namespace

struct TComPort::Impl {
    // Work the watcher found that the window thread has not handled yet.
    struct Pending {
        TComErrors errors = 0;
        bool data = false;
        bool cts = false;
        bool dsr = false;
        int failure = 0; // errno of a vanished device; 0 = none

        bool any() const { return errors || data || cts || dsr || failure; }
        void merge(const Pending& o) {
            errors |= o.errors;
            data |= o.data;
            cts |= o.cts;
            dsr |= o.dsr;
            if (!failure)
                failure = o.failure;
        }
    };

    explicit Impl(TComPort* owner, SerialDeviceFactory f) : q(owner), factory(std::move(f)) {}

    TComPort* q;
    SerialDeviceFactory factory;
    PortSettings settings;

    PortThreadStart threadStart; // empty: std::thread

    // Window thread.
    std::unique_ptr<SerialDevice> device;
    bool open = false;
    bool closing = false;
    // Open() is under way: a network back-end's open() and its first
    // configure() run on a helper thread while the window thread turns a
    // nested event loop, whose timers and queued calls may call Open() or Close().
    bool opening = false;
    bool dispatching = false;
    bool skipped = false; // a delivery came in while one was running
    uint64_t generation = 0;
    uint64_t taken = 0; // bytes handed out by Read()
    uint64_t opens = 0; // Open() calls, so a failure report never lands on a newer connection
    QString closingFailure; // while a failed device is being closed

    InputQueue input{kInputLimit};
    // Set while a transfer program answers the far side: data is handed over
    // as it comes, not paced, so a protocol's block-by-block exchange does not
    // wait kCoalesce per block.
    std::atomic<bool> prompt{false};

    std::thread watcher;
    std::atomic<bool> stop{false};

    std::mutex mutex; // guards pending and posted
    Pending pending;
    bool posted = false; // a delivery is queued for the window thread

    // The watcher sleeps here while the input queue is full.
    std::mutex roomMutex;
    std::condition_variable roomChanged;

    // Sends. The writer takes them from the queue; the owner keeps each send's
    // done, in the same order, and matches them with the results as they come back.
    WriteQueue writes;
    std::deque<WriteDone> waitingDone; // window thread
    bool deliveringWrites = false;     // window thread: a done is running

    // Line configurations of a back-end that waits for a peer's answers.
    LineConfigurer configurer;

    void reconfigure() {
        if (!open || !device)
            return;
        if (configurer.running()) {
            configurer.request(lineRequestFor(settings));
            return;
        }
        if (int e = device->configure(lineRequestFor(settings)))
            raise("SetCommState function failed", e);
    }

    // Window thread: the outcome of a configuration applied in the background.
    void configured(uint64_t gen, int error) {
        if (gen != generation || !open || closing || error == 0)
            return;
        emit q->OnSettingsFailure(failureText("SetCommState function failed", error));
    }

    void post(uint64_t gen) {
        QMetaObject::invokeMethod(
            q, [this, gen] { dispatch(gen); }, Qt::QueuedConnection);
    }

    // Watcher thread: record the work and make sure one delivery is queued.
    // The delivery is queued after the lock is let go: it wakes the window
    // thread, whose first step is to take that lock.
    void note(const Pending& found, uint64_t gen) {
        bool queue = false;
        {
            std::lock_guard lock(mutex);
            pending.merge(found);
            queue = !std::exchange(posted, true);
        }
        if (queue)
            post(gen);
    }

    // Watcher thread, while the input queue is full: sleeps until the window
    // has taken bytes, the port closes, or the next look at the lines is due.
    void waitForRoom() {
        std::unique_lock lock(roomMutex);
        roomChanged.wait_for(lock, kFullLookInterval, [&] { return stop.load() || input.room() > 0; });
    }

    // Window thread: bytes were taken or dropped; a parked watcher goes on.
    void roomFreed() {
        { std::lock_guard lock(roomMutex); }
        roomChanged.notify_all();
    }

    void watch(SerialDevice* dev, uint64_t gen) {
        using Clock = std::chrono::steady_clock;
        std::vector<char> buffer(kReadChunk);
        int emptyWakes = 0;
        // Data found but not handed over yet: the window thread is woken at most
        // once per kCoalesce (or per kCoalesceBytes), not per read.
        Pending held;
        std::size_t heldBytes = 0;
        // Data waits until then; a hand-over of data puts it kCoalesce ahead.
        Clock::time_point holdUntil = Clock::now();
        // The bytes of the last hand-over came slowly: until the next one is due the
        // driver gathers them.
        bool gathering = false;
        // The last hand-over of data carried kFloodBytes or more.
        bool flooding = false;
        auto handOver = [&] {
            const bool paced = !prompt.load(std::memory_order_relaxed);
            if (held.data && paced)
                holdUntil = Clock::now() + kCoalesce;
            if (held.data)
                flooding = heldBytes >= kFloodBytes;
            gathering = paced && held.data && heldBytes < kGatherBelow;
            note(held, gen);
            held = {};
            heldBytes = 0;
        };
        // The device said it is gone: what it still holds is read first, and
        // the failure comes when nothing is left.
        int goneError = 0;
        // Reading stopped at a full queue: the device may hold more, which is
        // looked for even if no wait announces it.
        bool heldBack = false;
        for (;;) {
            int timeout = -1;
            const int holdLeft = static_cast<int>(std::max<int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(holdUntil - Clock::now()).count()));
            if (input.room() == 0) {
                // Nothing is taken from the device until the window has taken
                // bytes; the window must hear of what waits before that.
                if (held.any())
                    handOver();
                waitForRoom();
                if (stop.load())
                    return;
                timeout = 0; // lines and line errors, without reading
            } else if (heldBack) {
                timeout = 0;
            } else if (held.any() || (gathering && holdLeft > 0)) {
                timeout = holdLeft;
            }
            const bool pastData = gathering && timeout > 0;
            const WaitResult w = pastData ? dev->waitPastData(timeout) : dev->wait(timeout);
            if (stop.load())
                return;
            Pending found;
            if (w.events & devLineError)
                found.errors |= dev->takeLineErrors();
            found.cts = w.events & devCTS;
            found.dsr = w.events & devDSR;
            if ((w.events & devGone) && !goneError)
                goneError = w.error ? w.error : EIO;
            // New bytes at the device while the queue is full: a handler that
            // took nothing (no display mode) hears of them as of any new bytes.
            if ((w.events & devData) && input.room() == 0)
                found.data = true;
            bool tried = false;
            bool gotBytes = false;
            if ((w.events & devData) || goneError || heldBack || pastData) {
                for (;;) {
                    const std::size_t room = input.room();
                    heldBack = room == 0;
                    if (heldBack)
                        break;
                    tried = true;
                    const IoResult r = dev->read(buffer.data(), std::min(buffer.size(), room));
                    if (r.error) {
                        found.failure = r.error;
                        break;
                    }
                    if (r.count == 0) {
                        found.failure = goneError;
                        break;
                    }
                    gotBytes = true;
                    input.append(buffer.data(), r.count); // fits: no more than room was read
                    found.data = true;
                    heldBytes += r.count;
                    // Reading on until nothing comes is cheaper than another poll: a
                    // read also pulls in what the driver has not passed on yet. A gone
                    // device is read to its end: there is no later wait for the rest.
                    if ((heldBytes >= kCoalesceBytes && !goneError) || stop.load())
                        break;
                    // Gathered bytes: a read that found fewer than it asked for took all
                    // there was; what comes now waits for the next hand-over anyway.
                    if (pastData && !goneError && std::size_t(r.count) < std::min(buffer.size(), room))
                        break;
                }
            }
            if (stop.load())
                return;
            if ((w.events & devData) && tried && !gotBytes && !found.failure) {
                if (++emptyWakes >= kEmptyWakeLimit)
                    found.failure = EIO;
            } else {
                emptyWakes = 0;
            }
            held.merge(found);
            const bool urgent = held.errors || held.cts || held.dsr || held.failure;
            // The held bytes are the last in the queue: when it holds no more, the
            // window has taken everything handed over before.
            const bool windowIdle = flooding && heldBytes >= kFloodBytes && input.size() <= heldBytes;
            if (held.any() &&
                (urgent || heldBytes >= kCoalesceBytes || windowIdle || Clock::now() >= holdUntil))
                handOver();
            if (found.failure)
                return;
        }
    }

    // The threads of a connection, all or none: a thread that cannot start
    // (std::system_error) stops those already started and is rethrown.
    void startThreads() {
        const uint64_t gen = generation;
        SerialDevice* dev = device.get();
        stop = false;
        try {
            watcher = startPortThread(threadStart, [this, dev, gen] { watch(dev, gen); });
            writes.start(
                dev,
                [this, gen] {
                    QMetaObject::invokeMethod(
                        q, [this, gen] { deliverWrites(gen); }, Qt::QueuedConnection);
                },
                threadStart);
            if (dev->configureWaits())
                configurer.start(
                    dev,
                    [this, gen](int error) {
                        QMetaObject::invokeMethod(
                            q, [this, gen, error] { configured(gen, error); }, Qt::QueuedConnection);
                    },
                    threadStart);
        } catch (...) {
            stopThreads();
            throw;
        }
    }

    // Ends the threads of the connection; never waits on the window thread.
    void stopThreads() {
        stop = true;
        writes.requestStop();
        {
            std::lock_guard lock(roomMutex);
        }
        roomChanged.notify_all();
        if (device) {
            device->cancelWrite();
            device->wake();
        }
        if (watcher.joinable())
            watcher.join();
        writes.stop();
        configurer.stop();
    }

    // --- sends ----------------------------------------------------------------

    // Window thread: the outcomes that have come back, in order. Only those
    // that were there when it began: a done that queues the next send (a file
    // send) would otherwise keep this loop going for as long as the writer
    // keeps up, and the window would answer nothing else meanwhile. Later
    // ones come in a delivery of their own, after the events waiting by then.
    void deliverWrites(uint64_t gen) {
        // A close settles what is left itself; a running delivery takes these too.
        if (gen != generation || !open || closing || deliveringWrites)
            return;
        deliveringWrites = true;
        QPointer<TComPort> self(q);
        for (std::size_t n = writes.resultsWaiting(); n > 0; --n) {
            const std::optional<SendResult> result = writes.takeResult();
            if (!result)
                break;
            if (!handOut(*result, self))
                return;
            if (gen != generation || !open || closing)
                break;
        }
        deliveringWrites = false;
        // A done that closed and reopened the port held back the new
        // connection's outcomes while it ran.
        if (open && !closing)
            writes.remindIfWaiting();
    }

    // Hands result to the oldest waiting done; false when that done deleted
    // the port (nothing of it may be touched then).
    bool handOut(const SendResult& result, const QPointer<TComPort>& self) {
        WriteDone done = std::move(waitingDone.front());
        waitingDone.pop_front();
        if (done)
            done(outcomeOf(result));
        return !self.isNull();
    }

    // Window thread, inside Close() after shutdown(): every outcome not yet
    // delivered; sends that never ended come back cancelled.
    void settleWrites() {
        QPointer<TComPort> self(q);
        while (!waitingDone.empty()) {
            SendResult cancelled;
            cancelled.cancelled = true;
            if (!handOut(writes.takeResult().value_or(cancelled), self))
                return;
        }
    }

    // Ends the connection without events; never waits on the window thread.
    // Outcomes of sends stay in results/waitingDone for settleWrites().
    void shutdown() {
        stopThreads();
        if (device) {
            device->purge(true, true);
            device->close();
            device.reset();
        }
        input.clear();
        {
            std::lock_guard lock(mutex);
            pending = {};
            posted = false;
        }
        skipped = false;
        ++generation;
        open = false;
    }

    // After a delivery (or Open's own events): queue another if work waits.
    void finishDispatch() {
        if (!open)
            return;
        bool queue = false;
        {
            std::lock_guard lock(mutex);
            if (skipped) {
                posted = false;
                skipped = false;
            }
            if (!posted && pending.any())
                posted = queue = true;
        }
        if (queue)
            post(generation);
    }

    void dispatch(uint64_t gen) {
        if (gen != generation || !open || closing)
            return;
        if (dispatching) {
            // A handler runs a nested event loop: keep the order, deliver afterwards.
            skipped = true;
            return;
        }
        Pending p;
        {
            std::lock_guard lock(mutex);
            p = std::exchange(pending, Pending{});
            posted = false;
        }
        dispatching = true;
        QPointer<TComPort> self(q);
        // Checked after every handler: it may have closed the port or deleted it.
        auto alive = [&] { return self && generation == gen && open && !closing; };
        auto leave = [&] {
            if (!self)
                return;
            dispatching = false;
            finishDispatch();
        };

        if (p.errors) {
            emit q->OnError(p.errors);
            if (!alive())
                return leave();
        }
        if (p.data) {
            const std::size_t waiting = input.size();
            if (waiting > 0) {
                const uint64_t before = taken;
                emit q->OnRxChar(static_cast<int>(std::min<std::size_t>(waiting, INT_MAX)));
                if (!alive())
                    return leave();
                // The handler stops after a while to keep the window responsive;
                // if it took bytes, continue after the queued paints and clicks.
                // A vanished device is closed only once the rest has been read.
                // What the watcher found while the handler ran is merged, never
                // overwritten: it has ended after recording a failure, and nothing
                // else would report it.
                if (taken != before && input.size() > 0) {
                    Pending later;
                    later.data = true;
                    later.failure = std::exchange(p.failure, 0);
                    std::lock_guard lock(mutex);
                    pending.merge(later);
                }
            }
        }
        if (p.cts) {
            emit q->OnCTSChange(device->modemLines().cts);
            if (!alive())
                return leave();
        }
        if (p.dsr) {
            emit q->OnDSRChange(device->modemLines().dsr);
            if (!alive())
                return leave();
        }
        if (p.failure) {
            dispatching = false;
            const QString message = failureText("ReadFile function failed", p.failure);
            const uint64_t opensBefore = opens;
            closingFailure = message;
            q->Close();
            if (!self)
                return;
            closingFailure.clear();
            // A close handler that opened the port again has taken over: the
            // report belongs to the connection that ended, not to the new one.
            if (!open && opens == opensBefore)
                emit q->OnPortFailure(message);
            return;
        }
        leave();
    }
};

TComPort::TComPort(QObject* parent) : TComPort(SerialDeviceFactory{}, parent) {}

TComPort::TComPort(SerialDeviceFactory factory, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, std::move(factory))) {}

TComPort::~TComPort() {
    if (d->open)
        d->shutdown();
    d->waitingDone.clear(); // nobody is left to hear of them
}

const PortSettings& TComPort::Settings() const {
    return d->settings;
}

void TComPort::SetPort(const QString& port) {
    d->settings.Port = port;
}

namespace {
template <typename T> bool assign(T& field, const T& value) {
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

void TComPort::SetBaudRate(TBaudRate v) {
    if (assign(d->settings.BaudRate, v))
        d->reconfigure();
}

void TComPort::SetCustomBaudRate(int32_t v) {
    // The custom speed only reaches the line while brCustom is chosen.
    if (assign(d->settings.CustomBaudRate, v) && d->settings.BaudRate == brCustom)
        d->reconfigure();
}

void TComPort::SetDataBits(TDataBits v) {
    if (assign(d->settings.DataBits, v))
        d->reconfigure();
}

void TComPort::SetStopBits(TStopBits v) {
    if (assign(d->settings.StopBits, v))
        d->reconfigure();
}

void TComPort::SetParity(TParityBits v) {
    if (assign(d->settings.Parity, v))
        d->reconfigure();
}

void TComPort::SetFlowControl(TFlowControl preset) {
    TComFlowControl flow = d->settings.FlowControl;
    flow.SetFlowControl(preset);
    if (assign(d->settings.FlowControl, flow))
        d->reconfigure();
}

void TComPort::SetControlRTS(TRTSFlowControl v) {
    if (assign(d->settings.FlowControl.ControlRTS, v))
        d->reconfigure();
}

void TComPort::SetControlDTR(TDTRFlowControl v) {
    if (assign(d->settings.FlowControl.ControlDTR, v))
        d->reconfigure();
}

void TComPort::SetSettings(const PortSettings& s) {
    const bool lineChanged = lineRequestFor(s) != lineRequestFor(d->settings);
    d->settings = s;
    if (lineChanged)
        d->reconfigure();
}

bool TComPort::Connected() const {
    return d->open;
}

const QString& TComPort::ClosingFailure() const {
    return d->closingFailure;
}

void TComPort::SetConnected(bool on) {
    if (on)
        Open();
    else
        Close();
}

namespace {

// The first line configuration of a device. One that waits for a peer's
// answers runs on a helper thread that owns the device meanwhile, while this
// thread turns a nested event loop; dev is empty afterwards when that job
// outlived its limit (it releases the device when it ends).
int configureAtOpen(std::unique_ptr<SerialDevice>& dev, const LineRequest& request) {
    if (!dev->configureWaits())
        return dev->configure(request);
    struct Job {
        std::unique_ptr<SerialDevice> device;
        LineRequest request;
        int error = ETIMEDOUT;
    };
    auto job = std::make_shared<Job>();
    job->device = std::move(dev);
    job->request = request;
    const bool finished = runInBackground([job] { job->error = job->device->configure(job->request); },
                                          std::chrono::steady_clock::now() + kOpenConfigureLimit);
    if (!finished)
        return ETIMEDOUT;
    dev = std::move(job->device);
    return job->error;
}

} // namespace

void TComPort::Open() {
    if (d->open || d->closing || d->opening)
        return;
    ++d->opens;
    QPointer<TComPort> self(this);
    d->opening = true;
    // Lowered however the setup ends (a failure raises).
    struct Lower {
        QPointer<TComPort>& self;
        Impl* impl;
        ~Lower() {
            if (self)
                impl->opening = false;
        }
    } lower{self, d.get()};
    const QString& port = d->settings.Port;
    std::unique_ptr<SerialDevice> dev = d->factory ? d->factory(port) : makeSerialDevice(port);
    const int openError = dev->open(deviceOpenName(port));
    if (!self)
        return; // destroyed while the device was opening; dev closes itself
    if (openError)
        raise("Unable to open com port", openError);

    // The port counts as open only once all of it is set up: a failing step
    // releases the device and leaves the port closed, with no event emitted.
    auto undo = [&dev](const char* text, int e) {
        dev->close();
        dev.reset();
        raise(text, e);
    };
    if (int e = dev->setQueueSizes(kInputQueueSize, kOutputQueueSize))
        undo("SetupComm function failed", e);
    const int configureError = configureAtOpen(dev, lineRequestFor(d->settings));
    if (!self)
        return; // destroyed meanwhile; dev closes itself
    if (!dev)
        raise("SetCommState function failed", ETIMEDOUT); // still waiting; the job drops it
    if (configureError)
        undo("SetCommState function failed", configureError);
    if (int e = dev->setTimeouts(WriteTimeouts{}))
        undo("SetCommTimeouts failed", e);

    // The last connection's shutdown() left the queue and the deliveries empty
    // and moved the generation on.
    const uint64_t gen = d->generation;
    d->device = std::move(dev);
    try {
        d->startThreads();
    } catch (const std::system_error& e) {
        d->device->close();
        d->device.reset();
        raise("Unable to open com port", e.code().value() ? e.code().value() : EAGAIN);
    }
    d->open = true;
    d->opening = false;

    // Nothing from the watcher runs before these three have finished.
    const bool wasDispatching = d->dispatching;
    d->dispatching = true;
    auto alive = [&] { return self && d->generation == gen && d->open && !d->closing; };
    emit OnAfterOpen();
    if (alive()) {
        const ModemLines lines = d->device->modemLines();
        emit OnCTSChange(lines.cts);
        if (alive())
            emit OnDSRChange(lines.dsr);
    }
    if (!self)
        return;
    d->dispatching = wasDispatching;
    if (!d->dispatching)
        d->finishDispatch();
}

void TComPort::Close() {
    if (!d->open || d->closing || d->opening)
        return;
    d->closing = true;
    QPointer<TComPort> self(this);
    emit OnCTSChange(false);
    if (!self)
        return;
    emit OnDSRChange(false);
    if (!self)
        return;
    d->shutdown();
    d->settleWrites();
    if (!self)
        return;
    d->closing = false;
    emit OnAfterClose();
}

int TComPort::InputCount() const {
    if (!d->open)
        raise("Port Not Open", 0);
    return static_cast<int>(std::min<std::size_t>(d->input.size(), INT_MAX));
}

int TComPort::Read(char* buffer, int count) {
    if (!d->open)
        raise("Port Not Open", 0);
    if (count <= 0)
        return 0;
    const std::size_t n = d->input.take(buffer, static_cast<std::size_t>(count));
    d->taken += n;
    if (n > 0)
        d->roomFreed();
    return static_cast<int>(n);
}

void TComPort::SetInputLimit(std::size_t bytes) {
    d->input.setLimit(std::max<std::size_t>(bytes, 1));
    d->roomFreed();
}

std::size_t TComPort::InputLimit() const {
    return d->input.limit();
}

int TComPort::Write(const char* buffer, int count) {
    if (count <= 0)
        return 0;
    if (!d->open)
        raise("Port Not Open", 0);
    // Behind the queued sends; the writer is idle afterwards, so this thread
    // has the device's write to itself.
    d->writes.waitIdle();
    const auto size = static_cast<std::size_t>(count);
    const IoResult r = d->device->write(buffer, size, writeDeadline(size));
    if (r.error)
        raise("WriteFile function failed", r.error);
    return static_cast<int>(r.count);
}

QByteArray textBytes(const QString& text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<char>(text.at(i).unicode() & 0xFF);
    return bytes;
}

int TComPort::WriteStr(const QString& text) {
    if (text.isEmpty())
        return 0;
    const QByteArray bytes = textBytes(text);
    return Write(bytes.constData(), static_cast<int>(bytes.size()));
}

void TComPort::WriteAsync(QList<QByteArray> parts, WriteDone done) {
    if (!d->open)
        raise("Port Not Open", 0);
    d->waitingDone.push_back(std::move(done));
    d->writes.push(std::move(parts));
}

void TComPort::SetPromptDelivery(bool on) {
    d->prompt.store(on, std::memory_order_relaxed);
}

bool TComPort::PromptDelivery() const {
    return d->prompt.load(std::memory_order_relaxed);
}

void TComPort::SetThreadStart(PortThreadStart start) {
    d->threadStart = std::move(start);
}

int TComPort::PendingWrites() const {
    return static_cast<int>(d->waitingDone.size());
}

ModemLines TComPort::Lines() const {
    if (!d->open || d->closing)
        return {};
    return d->device->modemLines();
}

void TComPort::ClearBuffer(bool input, bool output) {
    if (!d->open)
        return;
    if (input) {
        d->input.clear();
        d->roomFreed();
    }
    if (int e = d->device->purge(input, output))
        raise("PurgeComm function failed", e);
}

} // namespace quorvel
