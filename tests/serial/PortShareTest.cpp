// A shared port against the real client: python3-serial opening the pty and
// rfc2217://127.0.0.1:N, while TComPort holds a pty pair (the test holds the
// device's side) or loop://. The client is a python process driven line by
// line from the test, so the window thread's loop keeps turning meanwhile.

#include "serial/PortShare.h"
#include "KernelTermios.h"
#include "Pty.h"
#include "Wait.h"
#include "serial/ComPort.h"
#include "serial/Traffic.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvel {
namespace {

using test::waitUntil;

// One command a line on stdin, one answer a line on stdout.
const char kClientScript[] = R"(
import os, sys, serial
s = None
for line in sys.stdin:
    cmd, *arg = line.split()
    try:
        if cmd == 'open':
            s = serial.serial_for_url(arg[0], baudrate=int(arg[1]), timeout=5)
            out = 'ok'
        elif cmd == 'write':
            s.write(bytes.fromhex(arg[0])); s.flush(); out = 'ok'
        elif cmd == 'read':
            out = s.read(int(arg[0])).hex() or '-'
        elif cmd == 'baud':
            s.baudrate = int(arg[0]); out = 'ok'
        elif cmd == 'rts':
            s.rts = arg[0] == '1'; out = 'ok'
        elif cmd == 'dtr':
            s.dtr = arg[0] == '1'; out = 'ok'
        elif cmd == 'lines':
            out = '%d%d' % (s.cts, s.dsr)
        elif cmd == 'abort':
            os._exit(0)
        elif cmd == 'close':
            s.close(); out = 'ok'
    except Exception as e:
        out = 'error ' + str(e).replace('\n', ' ')
    print(out, flush=True)
)";

class PyClient {
public:
    PyClient() {
        const QString script = dir_.filePath(QStringLiteral("client.py"));
        QFile f(script);
        if (f.open(QIODevice::WriteOnly))
            f.write(kClientScript);
        f.close();
        process_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-u"), script});
    }
    ~PyClient() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Sends a command and waits for its answer, the loop turning meanwhile.
    QString ask(const QString& command, int timeoutMs = 15000) {
        process_.write(command.toLatin1() + '\n');
        if (!waitUntil([&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                       timeoutMs))
            return QStringLiteral("no answer to ") + command;
        return QString::fromLatin1(process_.readLine()).trimmed();
    }
    void abort() {
        process_.write("abort\n");
        waitUntil([&] { return process_.state() == QProcess::NotRunning; });
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
};

QString allByteValuesHex() {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    return QString::fromLatin1(all.toHex());
}

class ShareFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }

    void openOn(const QString& name) {
        port.SetPort(name);
        port.Open();
        ASSERT_TRUE(port.Connected());
        // The window reads its bursts so; the share is one of the traffic's sinks.
        QObject::connect(&port, &TComPort::OnRxChar, [this](int) { traffic.readBurst(); });
    }
    void startShare(ShareOptions options = {}) {
        options.rfc2217Port = 0; // the system's pick: tests run side by side
        options.rawPort = 0;
        share.start(options);
        ASSERT_TRUE(share.isActive());
    }
    QString url() const {
        return QStringLiteral("rfc2217://127.0.0.1:%1").arg(share.listeningPort(PortShare::Way::Rfc2217));
    }
    // Reads the device side without blocking the loop.
    bool deviceGets(std::size_t count, std::string& got) {
        return waitUntil([&] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(pty.master(), buffer, sizeof buffer);
                if (n <= 0)
                    break;
                got.append(buffer, std::size_t(n));
            }
            return got.size() >= count;
        });
    }
    bool deviceSpeedIs(uint32_t speed) {
        test::LineView line;
        return waitUntil([&] { return test::readLine(pty.master(), line) && line.ospeed == speed; });
    }

    QTemporaryDir runtime;
    test::PtyPair pty;
    TComPort port;
    Traffic traffic{port};
    int64_t sentCount = 0;
    PortShare share{port, traffic, [this](const QByteArray& bytes, std::function<void()> done) {
                        traffic.writeAsync({bytes}, [this, done](const WriteOutcome& o) {
                            sentCount += o.count;
                            done();
                        });
                    }};
};

// Those that run python fork, which ThreadSanitizer cannot follow: CI leaves them out there.
using PyserialShare = ShareFixture;
using SocketShare = ShareFixture;
using LaggingShare = ShareFixture;

std::string allBytes() {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(char(b));
    return all;
}

TEST_F(PyserialShare, Rfc2217ClientMovesEveryByteAndSetsTheDevicesRate) {
    openOn(pty.slavePath());
    startShare();
    PyClient client;
    ASSERT_EQ(client.ask(QStringLiteral("open %1 57600").arg(url())), QStringLiteral("ok"));
    EXPECT_TRUE(deviceSpeedIs(57600));
    EXPECT_EQ(port.Settings().BaudRate, br57600);
    EXPECT_EQ(share.client(PortShare::Way::Rfc2217).left(10), QStringLiteral("127.0.0.1:"));

    ASSERT_EQ(client.ask(QStringLiteral("write ") + allByteValuesHex()), QStringLiteral("ok"));
    std::string got;
    ASSERT_TRUE(deviceGets(256, got));
    EXPECT_EQ(got, allBytes());
    EXPECT_TRUE(waitUntil([&] { return sentCount == 256; }));

    ASSERT_TRUE(pty.writeAll(allBytes()));
    EXPECT_EQ(client.ask(QStringLiteral("read 256")), allByteValuesHex());

    ASSERT_EQ(client.ask(QStringLiteral("baud 921600")), QStringLiteral("ok"));
    EXPECT_TRUE(deviceSpeedIs(921600));
    EXPECT_EQ(port.Settings().BaudRate, brCustom);
    EXPECT_EQ(port.Settings().CustomBaudRate, 921600);
}

TEST_F(PyserialShare, PtyClientMovesEveryByteAndTheModesAreTheUsersOnly) {
    openOn(pty.slavePath());
    // A folder left open to others (by hand, or an older run) is closed again.
    ASSERT_EQ(::mkdir(QFile::encodeName(runtime.path() + QStringLiteral("/quorvel")).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path() + QStringLiteral("/quorvel")).constData(), 0755), 0);
    startShare({.pty = true, .rfc2217 = false});
    const QString link = runtime.path() + QStringLiteral("/quorvel/port");
    EXPECT_EQ(share.linkPath(), link);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), share.ptyPath());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(share.ptyPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(runtime.path() + QStringLiteral("/quorvel")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    PyClient client;
    ASSERT_EQ(client.ask(QStringLiteral("open %1 115200").arg(link)), QStringLiteral("ok"));
    ASSERT_TRUE(waitUntil([&] { return share.hasClient(PortShare::Way::Pty); }));
    ASSERT_EQ(client.ask(QStringLiteral("write ") + allByteValuesHex()), QStringLiteral("ok"));
    std::string got;
    ASSERT_TRUE(deviceGets(256, got));
    EXPECT_EQ(got, allBytes());
    ASSERT_TRUE(pty.writeAll(allBytes()));
    EXPECT_EQ(client.ask(QStringLiteral("read 256")), allByteValuesHex());

    // Gone without a word: the pty waits for the next program, the port stays open.
    client.abort();
    EXPECT_TRUE(waitUntil([&] { return !share.hasClient(PortShare::Way::Pty); }));
    EXPECT_TRUE(port.Connected());
    PyClient next;
    ASSERT_EQ(next.ask(QStringLiteral("open %1 115200").arg(link)), QStringLiteral("ok"));
    ASSERT_TRUE(waitUntil([&] { return share.hasClient(PortShare::Way::Pty); }));
    ASSERT_TRUE(pty.writeAll("after"));
    EXPECT_EQ(next.ask(QStringLiteral("read 5")), QStringLiteral("6166746572"));

    share.stop();
    EXPECT_FALSE(QFileInfo::exists(link));
}

TEST_F(PyserialShare, LinesSetByTheClientComeBackAsNotifiedLinesOnLoop) {
    openOn(QStringLiteral("loop://"));
    startShare({.pty = false});
    PyClient client;
    ASSERT_EQ(client.ask(QStringLiteral("open %1 9600").arg(url())), QStringLiteral("ok"));
    // loop:// wires RTS to CTS and DTR to DSR.
    ASSERT_EQ(client.ask(QStringLiteral("rts 1")), QStringLiteral("ok"));
    ASSERT_EQ(client.ask(QStringLiteral("dtr 0")), QStringLiteral("ok"));
    EXPECT_EQ(port.Settings().FlowControl.ControlRTS, rtsEnable);
    EXPECT_EQ(port.Settings().FlowControl.ControlDTR, dtrDisable);
    EXPECT_TRUE(waitUntil([&] { return client.ask(QStringLiteral("lines")) == QLatin1String("10"); }));
    ASSERT_EQ(client.ask(QStringLiteral("rts 0")), QStringLiteral("ok"));
    ASSERT_EQ(client.ask(QStringLiteral("dtr 1")), QStringLiteral("ok"));
    EXPECT_TRUE(waitUntil([&] { return client.ask(QStringLiteral("lines")) == QLatin1String("01"); }));
}

int connectTo(uint16_t portNumber) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(portNumber);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// Reads until the peer closes; false on a reset or the deadline.
bool closedCleanly(int fd) {
    bool clean = false;
    waitUntil([&] {
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0)
            clean = true;
        return n == 0 || (n < 0 && errno != EAGAIN);
    });
    return clean;
}

TEST_F(SocketShare, ASecondClientIsClosedAndAnAbruptFirstIsDropped) {
    openOn(pty.slavePath());
    startShare({.pty = false, .rfc2217 = true, .raw = true});
    for (PortShare::Way way : {PortShare::Way::Rfc2217, PortShare::Way::Raw}) {
        const int first = connectTo(share.listeningPort(way));
        ASSERT_GE(first, 0);
        ASSERT_TRUE(waitUntil([&] { return share.hasClient(way); }));
        const QString firstName = share.client(way);
        const int second = connectTo(share.listeningPort(way));
        ASSERT_GE(second, 0);
        EXPECT_TRUE(closedCleanly(second));
        ::close(second);
        EXPECT_EQ(share.client(way), firstName);

        // Reset, not closed: the client is dropped and the port stays open.
        linger l{1, 0};
        ::setsockopt(first, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(first);
        EXPECT_TRUE(waitUntil([&] { return !share.hasClient(way); }));
        EXPECT_TRUE(port.Connected());
    }
    // Raw TCP: bytes only, both ways.
    const int raw = connectTo(share.listeningPort(PortShare::Way::Raw));
    ASSERT_TRUE(waitUntil([&] { return share.hasClient(PortShare::Way::Raw); }));
    const std::string all = allBytes();
    ASSERT_EQ(::send(raw, all.data(), all.size(), 0), ssize_t(all.size()));
    std::string got;
    ASSERT_TRUE(deviceGets(256, got));
    EXPECT_EQ(got, all);

    // Stopping closes the client, which sees the end.
    share.stop();
    EXPECT_TRUE(closedCleanly(raw));
    ::close(raw);
}

// A program that holds the pty but stops reading while the device floods.
TEST_F(LaggingShare, APtyClientThatFallsTooFarBehindGetsAHangUpAndTheLinkANewPty) {
    openOn(pty.slavePath());
    startShare({.pty = true, .rfc2217 = false});
    const QString firstPty = share.ptyPath();
    const int client =
        ::open(QFile::encodeName(share.linkPath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(waitUntil([&] { return share.hasClient(PortShare::Way::Pty); }));
    QString why;
    QObject::connect(&share, &PortShare::clientDropped, [&](const QString& w) { why = w; });

    // More than the bound and what the pty holds, written while the loop turns.
    const std::string flood(std::size_t(1) << 20, 'x');
    std::atomic<bool> stop{false};
    std::thread device([&] {
        for (int i = 0; i < 20 && !stop; ++i)
            if (!pty.writeAll(flood, 20000))
                return;
    });
    const bool dropped = waitUntil([&] { return !why.isEmpty(); }, 30000);
    stop = true;
    device.join();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(why, QStringLiteral("pty fell more than 16 MiB behind the device"));
    EXPECT_TRUE(port.Connected());

    // The program sees the pty go; the link names a new, unused one.
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(client, buffer, sizeof buffer)) > 0) {
    }
    EXPECT_TRUE(n == 0 || errno == EIO) << "the lagging program reads on";
    ::close(client);
    EXPECT_NE(share.ptyPath(), firstPty);
    EXPECT_EQ(QFileInfo(share.linkPath()).symLinkTarget(), share.ptyPath());
    EXPECT_FALSE(share.hasClient(PortShare::Way::Pty));
}

} // namespace
} // namespace quorvel
