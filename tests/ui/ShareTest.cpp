// Sharing the open port from the window: the context menu's entries, the
// status bar, a client's bytes counted as sent, and the share's end and
// return with the port. The device is a pty behind a link of the test's own,
// so it can be unplugged and plugged in again.

#include "Pty.h"
#include "UiTestSupport.h"
#include "Wait.h"
#include "settings/SettingsFile.h"
#include "settings/ShareSettings.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/PortSharing.h"
#include "ui/ReceiveView.h"
#include "ui/ShareDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::test {
namespace {

// Drives port sharing end to end, with a real TCP socket as the client and a pseudo-terminal as
// the device. The fixture points the main window at a symbolic link to the pty. A test then opens
// the port, starts the share with the fixture's options and only afterwards connects its client,
// because the listening port is asked from the running share. Bytes are checked at both ends with
// polling reads inside waitUntil, and the window's counters and status bar are compared with them.
// The last tests leave the device aside and follow the share options through the dialog and the
// settings file.
QAction* actionNamed(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// The connect blocks but needs only the kernel's listen queue, not the window's loop. Afterwards
// the socket is non-blocking: a recv without data must return at once, or it would hold up the
// thread that also runs the window. Returns -1 with the socket closed when nobody listens;
// otherwise the caller owns the descriptor.
int connectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

class PtyShare : public FormsFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(device_.ok());
        // Set before createForms, so that whatever reads the variable from then on finds the
        // test's own folder.
        qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
        createForms();
        showMain();
        link_ = dir_.filePath(QStringLiteral("board"));
        plugIn(device_);
        Form1->ComPort.SetPort(link_);
        options_.pty = false;
        options_.raw = true;
        // Port 0 lets the system pick a free port, so runs side by side do not collide; the real
        // number comes from listeningPort. The rfc2217 switch keeps its default, which the status
        // bar test expects to be on.
        options_.rfc2217Port = 0;
        options_.rawPort = 0;
    }
    void TearDown() override {
        if (client_ >= 0)
            ::close(client_);
        FormsFixture::TearDown();
        qunsetenv("XDG_RUNTIME_DIR");
    }
    // The link is made under a second name and renamed over the first, because rename replaces its
    // target in one step: the window finds either the old device or the new one, never a half-made
    // link. It works equally when link_ has been removed before.
    void plugIn(PtyPair& pty) {
        const QString tmp = link_ + QStringLiteral(".new");
        QFile::remove(tmp);
        ASSERT_TRUE(QFile::link(pty.slavePath(), tmp));
        ASSERT_EQ(::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(link_).constData()), 0);
    }
    PortShare& share() { return windowShare(*Form1).share(); }
    // Overwrites client_ without closing it, so a test that connects twice closes the first socket
    // itself. The wait matters because the kernel completes the connection before the share has
    // taken the client in.
    void connectClient() {
        client_ = connectTo(share().listeningPort(PortShare::Way::Raw));
        ASSERT_GE(client_, 0);
        ASSERT_TRUE(waitUntil([&] { return share().hasClient(PortShare::Way::Raw); }));
    }
    // What the client reads until count bytes came; EOF ends it early.
    std::string clientReads(std::size_t count, bool* closed = nullptr) {
        std::string got;
        waitUntil([&] {
            char buffer[256];
            // Three results count here: data is appended, 0 is the peer's close and ends the wait,
            // and -1, usually just "nothing yet", lets the polling go on. On a time-out the part
            // received so far is returned, so a failed comparison shows it.
            const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
            if (n > 0)
                got.append(buffer, std::size_t(n));
            if (n == 0 && closed)
                *closed = true;
            return got.size() >= count || n == 0;
        });
        return got;
    }

    // The bytes pass the window's loop: it turns while the device waits.
    std::string deviceReads(std::size_t count) {
        std::string got;
        waitUntil([&] {
            char buffer[256];
            // Reads the master of device_ only, not of a pty that a test plugs in later.
            const ssize_t n = ::read(device_.master(), buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, std::size_t(n));
            return got.size() >= count;
        });
        return got;
    }

    PtyPair device_;
    // The path the window opens. Pointing it at another pty stands for plugging the device in
    // again under the same name.
    QString link_;
    ShareOptions options_;
    int client_ = -1;
};

TEST_F(PtyShare, MenuOffersSharingWhileConnectedAndStopOnceShared) {
    QMenu closedMenu;
    Form1->AddCaptureActions(closedMenu);
    QAction* entry = actionNamed(closedMenu, QStringLiteral("Share port..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isEnabled());
    // With the port closed the share entry is present but disabled, while the stop entry is
    // missing altogether.
    EXPECT_EQ(actionNamed(closedMenu, QStringLiteral("Stop sharing")), nullptr);

    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    windowShare(*Form1).shareWith(options_);
    // A fresh menu, since the entries reflect the state at the moment they are added.
    QMenu openMenu;
    Form1->AddCaptureActions(openMenu);
    EXPECT_TRUE(actionNamed(openMenu, QStringLiteral("Share port..."))->isEnabled());
    QAction* stop = actionNamed(openMenu, QStringLiteral("Stop sharing"));
    ASSERT_NE(stop, nullptr);
    stop->trigger();
    EXPECT_FALSE(share().isActive());
    // Stopping the share leaves the port open, so the panel falls back to the plain connection
    // summary.
    EXPECT_EQ(Form1->StatusBar1->panelText(), connectionSummary(Form1->ComPort.Settings()));
}

TEST_F(PtyShare, ClientBytesAreCountedAndTheStatusBarNamesTheClient) {
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    windowShare(*Form1).shareWith(options_);
    EXPECT_TRUE(Form1->StatusBar1->panelText().startsWith(QStringLiteral(" Shared: rfc2217 :")))
        << Form1->StatusBar1->panelText().toStdString();
    EXPECT_TRUE(Form1->StatusBar1->panelText().endsWith(connectionSummary(Form1->ComPort.Settings())));
    connectClient();
    EXPECT_TRUE(Form1->StatusBar1->panelText().contains(QStringLiteral("(127.0.0.1:")))
        << Form1->StatusBar1->panelText().toStdString();

    ASSERT_EQ(::send(client_, "AT\r", 3, 0), 3);
    EXPECT_EQ(deviceReads(3), "AT\r");
    // The device can have the bytes before the window has counted them, hence a second wait.
    EXPECT_TRUE(waitUntil([] { return Form1->TxCount == 3; })) << Form1->TxCount;
    EXPECT_EQ(Form1->LE_TX_Count->text(), QStringLiteral("3"));
    ASSERT_TRUE(device_.writeAll("OK\r\n"));
    EXPECT_EQ(clientReads(4), "OK\r\n");
    EXPECT_TRUE(waitUntil([] { return Form1->RxCount == 4; }));

    // Disconnect ends the share: the client sees the close.
    Form1->Button_Connect->click();
    bool closed = false;
    // Asking for one byte keeps the read waiting until the close arrives; a count of 0 would be
    // met at once.
    clientReads(1, &closed);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(share().isActive());
    // A disconnect by the user also drops the wish to share, unlike a lost device, after which the
    // share returns.
    EXPECT_FALSE(windowShare(*Form1).wanted());
}

TEST_F(PtyShare, ALostDeviceEndsTheShareAndItComesBackWithThePort) {
    ASSERT_TRUE(FormOpt->CB_Reconnect->isChecked());
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    windowShare(*Form1).shareWith(options_);
    connectClient();

    // Closing the master hangs up the port's side. The link goes too, so that reconnecting finds
    // nothing until plugIn.
    device_.closeMaster();
    QFile::remove(link_);
    ASSERT_TRUE(waitUntil([] { return Form1->WaitingForPort(); }));
    bool closed = false;
    clientReads(1, &closed);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(share().isActive());
    EXPECT_TRUE(Form1->StatusBar1->panelText().startsWith(QStringLiteral("  Lost ")));

    PtyPair second;
    ASSERT_TRUE(second.ok());
    plugIn(second);
    ASSERT_TRUE(waitUntil([] { return Form1->ComPort.Connected(); }));
    // Checked without a wait: the share must be running again by the time the port reports itself
    // connected.
    EXPECT_TRUE(share().isActive());
    ::close(client_);
    // Asks for the listening port anew, because with port 0 the returned share may have got a
    // different one.
    connectClient();
    ASSERT_TRUE(second.writeAll("back"));
    EXPECT_EQ(clientReads(4), "back");
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join(QLatin1Char('|')).toStdString();
}

// What "Share port..." offers: the ways chosen there last, kept in the
// settings file; a program that never shared leaves the file without them.
TEST_F(PtyShare, TheDialogsChoiceIsKeptAndOfferedOnTheNextRun) {
    ASSERT_TRUE(Form1->SaveSettings());
    EXPECT_FALSE(readSettingsFile(Form1->IniPath).hasSection(QStringLiteral("Freigabe")));

    const ShareOptions chosen{.pty = true,
                              .rfc2217 = false,
                              .rfc2217Port = 4000,
                              .raw = false,
                              .rawPort = 4001,
                              .anyAddress = false};
    // Installed before ShareClick, since the dialog has to be answered while that call runs.
    // Returning false passes over other widgets; true marks the driver as done.
    ModalDriver choose([&](QWidget* w) {
        auto* dialog = qobject_cast<ShareDialog*>(w);
        if (!dialog)
            return false;
        dialog->rfc2217Port->setValue(chosen.rfc2217Port);
        dialog->rawPort->setValue(chosen.rawPort);
        dialog->rfc2217->setChecked(false);
        dialog->accept();
        return true;
    });
    windowShare(*Form1).ShareClick();
    ASSERT_TRUE(choose.done());
    ASSERT_TRUE(Form1->SaveSettings());
    IniFile ini = readSettingsFile(Form1->IniPath);
    EXPECT_EQ(loadShareSettings(ini), chosen);

    // The next run: what the file holds is what the dialog starts from.
    const ShareOptions stored{.pty = false,
                              .rfc2217 = true,
                              .rfc2217Port = 4100,
                              .raw = true,
                              .rawPort = 4101,
                              .anyAddress = false};
    // Except for anyAddress, each value differs from the first choice, so options left over in
    // memory cannot pass for those read from the file. Writing into the ini just read keeps its
    // other sections.
    storeShareSettings(ini, stored);
    QFile file(Form1->IniPath.file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ini.contents());
    file.close();
    Form1->LoadSettings();
    // Stays empty if the dialog never came up, and an empty optional does not equal the stored
    // options.
    std::optional<ShareOptions> offered;
    ModalDriver look([&](QWidget* w) {
        auto* dialog = qobject_cast<ShareDialog*>(w);
        if (!dialog)
            return false;
        offered = dialog->options();
        dialog->reject();
        return true;
    });
    windowShare(*Form1).ShareClick();
    ASSERT_TRUE(look.done());
    EXPECT_EQ(offered, stored);
}

TEST(ShareDialogTest, ListeningBeyondThisComputerIsAChoiceThatSaysItHasNoPassword) {
    ShareDialog dialog{ShareOptions{}};
    EXPECT_FALSE(dialog.anyAddress->isChecked());
    EXPECT_FALSE(dialog.options().anyAddress);
    EXPECT_TRUE(dialog.warning->text().contains(QStringLiteral("no password")));
    // The text is there from the start but greyed out; ticking the box enables it.
    EXPECT_FALSE(dialog.warning->isEnabled());
    dialog.anyAddress->click();
    EXPECT_TRUE(dialog.warning->isEnabled());
    EXPECT_TRUE(dialog.options().anyAddress);
}

} // namespace
} // namespace quorvel::test
