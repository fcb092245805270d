/*
 * Keeps one QApplication for the whole test run and builds and destroys the windows around each
 * test, with the main window's port on a scripted device or a pseudo-terminal. The fixtures' SetUp
 * methods call createForms before showMain, which uses the global Form1; TearDown closes the port
 * and destroys the windows. A polling timer lets a test act on a modal window while its caller is
 * held in the modal loop.
 */
#include "UiTestSupport.h"

#include "ScriptedDevice.h"
#include "ui/Forms.h"
#include "ui/Main21.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel::test {

namespace {

// The window tests need a QApplication; gtest_main brings no place for it.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Qt picks its platform plugin while the QApplication is constructed, so the variable has
        // to be set first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (QCoreApplication::instance() == nullptr)
            app_ = new QApplication(argc_, argv_);
        QApplication::setApplicationName(kit::applicationTitle());
        QApplication::setApplicationDisplayName(QString());
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    // QApplication keeps referring to argc and argv, so they are members that outlive app_ and not
    // locals of SetUp.
    int argc_ = 1;
    char name_[16] = "ui_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication* app_ = nullptr;
};

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

void FormsFixture::createForms(std::shared_ptr<DeviceScript> script) {
    ASSERT_TRUE(dir_.isValid());
    script_ = std::move(script);
    CreateForms(script_ ? script_->factory() : SerialDeviceFactory());
    Form1->IniPath = dir_.filePath(QStringLiteral("quorvel.INI"));
}

void FormsFixture::showMain() {
    Form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
}

void ScriptedFormsFixture::SetUp() {
    createForms(std::make_shared<DeviceScript>());
    showMain();
    Form1->ComPort.SetPort(QStringLiteral("ttyUSB0"));
}

void PtyFormsFixture::SetUp() {
    ASSERT_TRUE(pty_.ok());
    createForms();
    showMain();
    Form1->ComPort.SetPort(pty_.slavePath());
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected()) << errors_->texts.join('|').toStdString();
}

// With "AB" queued the master side reads "AB<end of sends>"; the 14 marker bytes are cut off and
// "AB" is returned. Reading one byte at a time never takes anything from behind the marker.
QByteArray PtyFormsFixture::sent() {
    static const QByteArray marker("<end of sends>");
    Form1->ComPort.WriteStr(QString::fromLatin1(marker));
    QByteArray got;
    while (!got.endsWith(marker)) {
        const std::string more = pty_.readExactly(1);
        // An empty read means the deadline passed; the text added to the result shows up in the
        // caller's failed comparison.
        if (more.empty())
            return got + "<nothing more within the deadline>";
        got += QByteArray::fromStdString(more);
    }
    got.chop(marker.size());
    EXPECT_TRUE(waitUntil([] { return Form1->ComPort.PendingWrites() == 0; }));
    return got;
}

void FormsFixture::TearDown() {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so Form1 may not have been
    // created.
    if (Form1 != nullptr)
        Form1->ComPort.Close();
    DestroyForms();
}

struct ModalDriver::Impl {
    QTimer timer;
    QDeadlineTimer deadline;
};

ModalDriver::ModalDriver(std::function<bool(QWidget*)> action, int timeoutMs) : d(new Impl) {
    d->deadline = QDeadlineTimer(timeoutMs);
    d->timer.setInterval(5);
    QObject::connect(&d->timer, &QTimer::timeout, [this, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->isVisible()) {
            done_ = action(modal);
            d->timer.stop();
            // Whatever the action did, never leave a modal loop running.
            if (QApplication::activeModalWidget() == modal)
                modal->close();
        } else if (d->deadline.hasExpired()) {
            d->timer.stop();
        }
    });
    d->timer.start();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
ModalDriver::~ModalDriver() = default;

} // namespace quorvel::test
