#include "SerialTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace quorvel::test {

namespace {

// The serial layer links Qt Core only, so the tests bring their own application object.
class CoreApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!QCoreApplication::instance())
            app_ = new QCoreApplication(argc_, argv_);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    int argc_ = 1;
    char name_[16] = "serial_tests";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication* app_ = nullptr;
};

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

int msLeft(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

} // namespace

PtyPair::PtyPair() {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    char name[128];
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
        ::close(fd);
        return;
    }
    master_ = fd;
    slavePath_ = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
    closeMaster();
}

void PtyPair::closeMaster() {
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

bool PtyPair::writeAll(const std::string& bytes, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, std::min(msLeft(deadline), 50));
    }
    return true;
}

std::string PtyPair::readExactly(std::size_t count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    std::string out;
    char buffer[65536];
    while (out.size() < count && !deadline.hasExpired()) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, std::min(msLeft(deadline), 50)) <= 0)
            continue;
        const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - out.size()));
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::string PtyPair::readFor(int ms) {
    const QDeadlineTimer deadline(ms);
    std::string out;
    char buffer[4096];
    while (!deadline.hasExpired()) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0)
            continue;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        else
            break;
    }
    return out;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The tick keeps the loop from blocking past the deadline.
    QTimer tick;
    tick.start(5);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool spinUntil(const std::function<bool()>& pred, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        std::this_thread::yield();
    }
    return true;
}

void drainEvents() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

EventLog::EventLog(TComPort& port) {
    QObject::connect(&port, &TComPort::OnAfterOpen, [this] {
        events << "open";
        if (onAfterOpen)
            onAfterOpen();
    });
    QObject::connect(&port, &TComPort::OnAfterClose, [this] {
        events << "close";
        if (onAfterClose)
            onAfterClose();
    });
    QObject::connect(&port, &TComPort::OnRxChar, [this](int n) {
        events << QStringLiteral("rx:%1").arg(n);
        if (onRx)
            onRx(n);
    });
    QObject::connect(&port, &TComPort::OnCTSChange, [this](bool on) {
        events << QStringLiteral("cts:%1").arg(int(on));
        if (onCts)
            onCts(on);
    });
    QObject::connect(&port, &TComPort::OnDSRChange,
                     [this](bool on) { events << QStringLiteral("dsr:%1").arg(int(on)); });
    QObject::connect(&port, &TComPort::OnError, [this](TComErrors e) {
        events << QStringLiteral("error:%1").arg(e);
        if (onError)
            onError(e);
    });
    QObject::connect(&port, &TComPort::OnPortFailure,
                     [this](const QString& m) { events << QStringLiteral("failure:") + m; });
}

int EventLog::count(const QString& prefix) const {
    int n = 0;
    for (const QString& e : events)
        n += e.startsWith(prefix);
    return n;
}

} // namespace quorvel::test
