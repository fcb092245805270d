#include "serial/ComPort.h"

#include "serial/InputQueue.h"
#include "serial/SerialDevice.h"
#include "serial/DeviceFactory.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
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
// Hand-over pacing of received data during a flood.
constexpr std::chrono::milliseconds kCoalesce{1};
constexpr std::size_t kCoalesceBytes = 256 * 1024;
// A device that keeps saying "readable" without giving a byte is gone.
constexpr int kEmptyWakeLimit = 1000;

QString failureText(const char* text, int error) {
    QString message = QString::fromLatin1(text);
    if (error != 0)
        message += QStringLiteral(" (Error: %1)").arg(error);
    return message;
}

[[noreturn]] void raise(const char* text, int error) {
    throw EComPort(failureText(text, error));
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

    // Window thread.
    std::unique_ptr<SerialDevice> device;
    bool open = false;
    bool closing = false;
    bool dispatching = false;
    bool skipped = false; // a delivery came in while one was running
    uint64_t generation = 0;
    uint64_t taken = 0; // bytes handed out by Read()
    uint64_t opens = 0; // Open() calls, so a failure report never lands on a newer connection
    QString closingFailure; // while a failed device is being closed

    InputQueue input{kInputLimit};

    std::thread watcher;
    std::atomic<bool> stop{false};

    std::mutex mutex; // guards pending and posted
    Pending pending;
    bool posted = false; // a delivery is queued for the window thread

    void reconfigure() {
        if (!open || !device)
            return;
        if (int e = device->configure(lineRequestFor(settings)))
            raise("SetCommState function failed", e);
    }

    void post(uint64_t gen) {
        QMetaObject::invokeMethod(
            q, [this, gen] { dispatch(gen); }, Qt::QueuedConnection);
    }

    // Watcher thread: record the work and make sure one delivery is queued.
    void note(const Pending& found, uint64_t gen) {
        std::lock_guard lock(mutex);
        pending.merge(found);
        if (!posted) {
            posted = true;
            post(gen);
        }
    }

    void watch(SerialDevice* dev, uint64_t gen) {
        using Clock = std::chrono::steady_clock;
        std::vector<char> buffer(kReadChunk);
        int emptyWakes = 0;
        // Data found but not handed over yet: during a flood the window thread is
        // woken at most once per kCoalesce (or per kCoalesceBytes), not per read.
        Pending held;
        std::size_t heldBytes = 0;
        Clock::time_point lastNote = Clock::now() - kCoalesce;
        for (;;) {
            int timeout = -1;
            if (held.any()) {
                const auto left = lastNote + kCoalesce - Clock::now();
                timeout = static_cast<int>(
                    std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
            }
            const WaitResult w = dev->wait(timeout);
            if (stop.load())
                return;
            Pending found;
            if (w.events & devLineError)
                found.errors |= dev->takeLineErrors();
            found.cts = w.events & devCTS;
            found.dsr = w.events & devDSR;
            bool gotBytes = false;
            const bool gone = w.events & devGone;
            if (w.events & devData || gone) {
                for (;;) {
                    const IoResult r = dev->read(buffer.data(), buffer.size());
                    if (r.error) {
                        found.failure = r.error;
                        break;
                    }
                    if (r.count == 0)
                        break;
                    gotBytes = true;
                    if (input.append(buffer.data(), r.count) < r.count)
                        found.errors |= ceRxOver;
                    found.data = true;
                    heldBytes += r.count;
                    // Reading on until nothing comes is cheaper than another poll: a
                    // read also pulls in what the driver has not passed on yet. A gone
                    // device is read to its end: there is no later wait for the rest.
                    if ((heldBytes >= kCoalesceBytes && !gone) || stop.load())
                        break;
                }
            }
            if (gone && !found.failure)
                found.failure = w.error ? w.error : EIO;
            if ((w.events & devData) && !gotBytes && !found.failure) {
                if (++emptyWakes >= kEmptyWakeLimit)
                    found.failure = EIO;
            } else {
                emptyWakes = 0;
            }
            held.merge(found);
            const auto now = Clock::now();
            const bool urgent = held.errors || held.cts || held.dsr || held.failure;
            if (held.any() && (urgent || heldBytes >= kCoalesceBytes || now - lastNote >= kCoalesce)) {
                note(held, gen);
                held = {};
                heldBytes = 0;
                lastNote = now;
            }
            if (found.failure)
                return;
        }
    }

    void startWatcher() {
        stop = false;
        watcher = std::thread([this, dev = device.get(), gen = generation] { watch(dev, gen); });
    }

    // Ends the connection without events; never waits on the window thread.
    void shutdown() {
        stop = true;
        if (device)
            device->wake();
        if (watcher.joinable())
            watcher.join();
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
        std::lock_guard lock(mutex);
        if (skipped) {
            posted = false;
            skipped = false;
        }
        if (!posted && pending.any()) {
            posted = true;
            post(generation);
        }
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
                if (taken != before && input.size() > 0) {
                    std::lock_guard lock(mutex);
                    pending.data = true;
                    pending.failure = std::exchange(p.failure, 0);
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

void TComPort::Open() {
    if (d->open)
        return;
    ++d->opens;
    const QString& port = d->settings.Port;
    std::unique_ptr<SerialDevice> dev = d->factory ? d->factory(port) : makeSerialDevice(port);
    if (int e = dev->open(deviceOpenName(port)))
        raise("Unable to open com port", e);

    d->device = std::move(dev);
    d->open = true;
    auto undo = [this](const char* text, int e) {
        d->device->close();
        d->device.reset();
        d->open = false;
        raise(text, e);
    };
    if (int e = d->device->setQueueSizes(kInputQueueSize, kOutputQueueSize))
        undo("SetupComm function failed", e);
    if (int e = d->device->configure(lineRequestFor(d->settings)))
        undo("SetCommState function failed", e);
    if (int e = d->device->setTimeouts(WriteTimeouts{}))
        undo("SetCommTimeouts failed", e);

    // The last connection's shutdown() left the queue and the deliveries empty
    // and moved the generation on.
    const uint64_t gen = d->generation;
    d->startWatcher();

    // Nothing from the watcher runs before these three have finished.
    const bool wasDispatching = d->dispatching;
    d->dispatching = true;
    QPointer<TComPort> self(this);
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
    if (!d->open || d->closing)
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
    return static_cast<int>(n);
}

int TComPort::Write(const char* buffer, int count) {
    if (count <= 0)
        return 0;
    if (!d->open)
        raise("Port Not Open", 0);
    const WriteTimeouts t;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(int64_t{t.perByteMs} * count + t.constantMs);
    const IoResult r = d->device->write(buffer, static_cast<std::size_t>(count), deadline);
    if (r.error)
        raise("WriteFile function failed", r.error);
    return static_cast<int>(r.count);
}

int TComPort::WriteStr(const QString& text) {
    if (text.isEmpty())
        return 0;
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = static_cast<char>(text.at(i).unicode() & 0xFF);
    return Write(bytes.constData(), static_cast<int>(bytes.size()));
}

void TComPort::ClearBuffer(bool input, bool output) {
    if (!d->open)
        return;
    if (input)
        d->input.clear();
    if (int e = d->device->purge(input, output))
        raise("PurgeComm function failed", e);
}

} // namespace quorvel
