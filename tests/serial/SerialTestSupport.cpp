/*
 * Gives the serial tests a Qt application object, two ways to wait and a log of port signals.
 * spinUntil polls a condition and does not itself run Qt events, whereas drainEvents runs the
 * queued ones. EventLog turns signals into short strings in arrival order, then calls a test's
 * hook where one is set.
 */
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
    // QCoreApplication keeps references to argc and argv, so they are members that live as long as
    // it does.
    int argc_ = 1;
    char name_[16] = "serial_tests";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication* app_ = nullptr;
};

// Runs during static initialisation, before the tests start; GoogleTest takes ownership of the
// environment.
[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

} // namespace

bool spinUntil(const std::function<bool()>& pred, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // One last look, so a condition that came true just as time ran out still counts.
        if (deadline.hasExpired())
            return pred();
        std::this_thread::yield();
    }
    return true;
}

// Several rounds, since handling one event may post another.
void drainEvents() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The connections have no context object, so the log must outlive the port's signals.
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
