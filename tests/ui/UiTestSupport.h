#pragma once
// Shared helpers for the window tests: the application object, the three
// windows per test, captured error reports and pseudo-terminal pairs.

#include "Pty.h"
#include "Wait.h"
#include "serial/ComPort.h"
#include "ui/kit/ErrorReport.h"

#include <QEvent>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace quorvel {
class DeviceScript;
}

namespace quorvel::test {

// Captures every error report while it lives (no modal box).
class ErrorCapture {
public:
    ErrorCapture()
        : sink_(kit::DetailedErrorSink([this](const QString& text, const QString& details) {
              texts.append(text);
              informative.append(details);
          })) {}
    QStringList texts;
    QStringList informative; // one per report, empty when it had none

private:
    kit::ScopedErrorSink sink_;
};

// Creates Form1, Form2 and FormOpt for one test, with the settings file in a
// temporary folder, and destroys them afterwards. With a script the main
// window's port runs on the scripted device, else on termios.
class FormsFixture : public ::testing::Test {
protected:
    void createForms(std::shared_ptr<DeviceScript> script = nullptr);
    // Shows the main window (FormShow runs) and waits until it is exposed.
    void showMain();
    void TearDown() override;

    QTemporaryDir dir_;
    std::shared_ptr<DeviceScript> script_;
    std::unique_ptr<ErrorCapture> errors_ = std::make_unique<ErrorCapture>();
};

// The three windows shown, the main window's port on a scripted device
// (script_) named "ttyUSB0" and still closed.
class ScriptedFormsFixture : public FormsFixture {
protected:
    void SetUp() override;
};

// Counts the events of one type an object gets itself (a widget's children
// get their own), from construction until destruction: QEvent::Paint for
// repaints, QEvent::MetaCall for queued calls.
class EventCounter : public QObject {
public:
    EventCounter(QObject* target, QEvent::Type type) : target_(target), type_(type) {
        target->installEventFilter(this);
    }
    ~EventCounter() override {
        if (target_)
            target_->removeEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == type_)
            ++count;
        return false;
    }

private:
    QPointer<QObject> target_;
    QEvent::Type type_;
};

// The three windows shown, the main window connected to the slave side of
// a pseudo-terminal pair (pty_), whose master side plays the device.
class PtyFormsFixture : public FormsFixture {
protected:
    void SetUp() override;
    // What the port has sent since the last call, all of it: a marker is
    // written behind the queued sends and read back as the end. The sends'
    // outcomes have been applied when it returns.
    QByteArray sent();
    PtyPair pty_;
};

// Runs action on the next modal widget that comes up (polled with a deadline)
// while the caller runs the modal loop; the widget is closed afterwards if the
// action left it open. done() is action's result, false if none came.
class ModalDriver {
public:
    explicit ModalDriver(std::function<bool(QWidget*)> action, int timeoutMs = 5000);
    ~ModalDriver();
    bool done() const { return done_; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    bool done_ = false;
};

} // namespace quorvel::test
