// File transfers through the port component, against lrzsz on the far side of
// a pty (and through loop:// and python3-serial's RFC 2217 server): every
// protocol each way at 0 B, 1 B and 1 MiB, byte for byte; raw and text-line
// sends with their delays (order and bytes, not time); cancel; a lost device;
// a missing program. QUORVEL_LONG_TRANSFERS=1 adds 20 MiB each way.

#include "FarSide.h"
#include "NetTestSupport.h"
#include "SerialTestSupport.h"

#include "core/FileTransfer.h"
#include "serial/FileSender.h"
#include "serial/ProgramTransfer.h"
#include "serial/Traffic.h"

#include <QDir>
#include <QSocketNotifier>
#include <gtest/gtest.h>
#include <optional>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {
namespace {

using test::FarSide;
using test::fileBytes;
using test::readFile;
using test::waitUntil;
using test::writeFile;

constexpr qint64 kMiB = 1 << 20;
constexpr int kTransferWaitMs = 120000;

// Unset, 0 or text that is not a number all leave the long runs off. The case lists below are
// built from it when the tests are registered, so it must be set before the program starts.
bool longRuns() {
    return qEnvironmentVariableIntValue("QUORVEL_LONG_TRANSFERS") != 0;
}

// A port and its traffic; received bytes go through readBurst as the window's
// handler takes them, and what reaches the sinks is kept.
class Link : public TrafficSink {
public:
    // Registered as Hidden, the sink gets a transfer's bytes only as counts through passedOver(),
    // unless setShowTaken() asks for more. Exceptions from readBurst() are stopped in the handler
    // because they must not travel through Qt's signal delivery.
    Link() {
        traffic.addSink(this, Traffic::Failures::Detach, Traffic::Taken::Hidden);
        QObject::connect(&port, &TComPort::OnRxChar, &port, [this] {
            try {
                traffic.readBurst();
            } catch (const std::exception&) {
            }
        });
    }
    // Detaches here, while traffic still exists; the base class destructor runs only after the
    // members are gone.
    ~Link() override { detachFromTraffic(); }
    void received(const char* data, int64_t n, int64_t) override { shown.append(data, qsizetype(n)); }
    void passedOver(int64_t n) override { hidden += n; }

    // Open() may also throw, so false means it returned without a connection.
    bool open(const QString& name) {
        port.SetPort(name);
        port.Open();
        return port.Connected();
    }

    TComPort port;
    // Refers to port and is therefore declared after it, so that it is built later and destroyed
    // first.
    Traffic traffic{port};
    // With hidden, accounts for what was received: bytes delivered to the display land here, bytes
    // kept from it are only counted there.
    QByteArray shown;
    qint64 hidden = 0;
};

class Outcome {
public:
    // Must be called before start(), or an early signal is missed. The handlers hold a plain
    // pointer to this object, so it must be alive whenever the transfer emits.
    void watch(Transfer& t) {
        QObject::connect(&t, &Transfer::finished, [this](const TransferResult& r) { result = r; });
        QObject::connect(&t, &Transfer::wrote, [this](qint64 n) { wrote += n; });
    }
    // False means the time ran out and result is still empty, so tests assert on this before they
    // dereference it.
    bool wait(int ms = kTransferWaitMs) {
        return waitUntil([&] { return result.has_value(); }, ms);
    }
    std::optional<TransferResult> result;
    // The sum of all wrote() signals, which for a protocol includes its framing and not just the
    // file's bytes.
    qint64 wrote = 0;
};

// Turns the end into words so that a failed comparison prints them instead of a bare enum value.
std::string endName(TransferResult::End e) {
    switch (e) {
    case TransferResult::End::Done:
        return "done";
    case TransferResult::End::Cancelled:
        return "cancelled";
    case TransferResult::End::Failed:
        return "failed";
    case TransferResult::End::PortClosed:
        return "port closed";
    }
    return "?";
}

// Reads the pty's master side as bytes come, into got.
class MasterReader {
public:
    // The descriptor must be non-blocking: the loop reads until nothing is left, and on a blocking
    // one the last read would hang the test. got grows only while Qt's event loop runs, as it does
    // inside waitUntil(). The descriptor stays the caller's and must outlive the notifier.
    explicit MasterReader(int fd) : fd_(fd), notifier_(fd, QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] {
            char buf[65536];
            ssize_t n;
            while ((n = ::read(fd_, buf, sizeof buf)) > 0)
                got.append(buf, n);
        });
    }
    QByteArray got;

private:
    int fd_;
    QSocketNotifier notifier_;
};

// --- protocols ------------------------------------------------------------

struct ProtocolCase {
    // Becomes part of the test's name, so it must be unique in its suite and hold only letters,
    // digits and underscores.
    std::string name;
    TransferWay way;
    QString farProgram;  // the receiver of a send, the sender of a receive
    QStringList farArgs; // "%f" stands for the file's name
    qint64 size;
    bool padded; // XMODEM fills the last block with SUB (0x1A)
};

// Works on its own copy of the list: {"-q", "%f"} with sent.bin gives {"-q", "sent.bin"}, and a
// list without %f comes back unchanged.
QStringList withFile(QStringList args, const QString& file) {
    for (QString& a : args)
        a.replace(QStringLiteral("%f"), file);
    return args;
}

// Builds 10 cases by default: two for 0 bytes, five for 1 byte and three for 1 MiB; the long runs
// add three more. XMODEM has no case for an empty file, and its 128-byte variants run with 1 byte
// only.
std::vector<ProtocolCase> sendCases() {
    std::vector<ProtocolCase> cases;
    std::vector<qint64> sizes{0, 1, kMiB};
    if (longRuns())
        sizes.push_back(20 * kMiB);
    const QStringList quiet{QStringLiteral("-q")};
    for (qint64 size : sizes) {
        const std::string s = std::to_string(size);
        cases.push_back({"ZmodemToRz_" + s, TransferWay::Zmodem, QStringLiteral("rz"), quiet, size, false});
        cases.push_back({"YmodemToRb_" + s, TransferWay::Ymodem, QStringLiteral("rb"), quiet, size, false});
        if (size > 0) {
            // XMODEM doesn't transmit a file name, so rx has to be given one, while rz and rb take
            // the name from the sender.
            cases.push_back({"Xmodem1kCrcToRx_" + s, TransferWay::Xmodem1K, QStringLiteral("rx"),
                             {QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("%f")}, size, true});
            if (size == 1) {
                cases.push_back({"Xmodem128CrcToRx_" + s, TransferWay::Xmodem, QStringLiteral("rx"),
                                 {QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("%f")}, size, true});
                // The receiver asks for checksums (NAK, not 'C'); sx follows.
                cases.push_back({"Xmodem128ChecksumToRx_" + s, TransferWay::Xmodem, QStringLiteral("rx"),
                                 {QStringLiteral("-q"), QStringLiteral("%f")}, size, true});
            }
        }
    }
    return cases;
}

// Two cases per size, so 6 by default and 8 with the long runs. None is padded, since both
// protocols tell the receiver the file's length.
std::vector<ProtocolCase> receiveCases() {
    std::vector<ProtocolCase> cases;
    std::vector<qint64> sizes{0, 1, kMiB};
    if (longRuns())
        sizes.push_back(20 * kMiB);
    for (qint64 size : sizes) {
        const std::string s = std::to_string(size);
        cases.push_back({"ZmodemFromSz_" + s, TransferWay::Zmodem, QStringLiteral("sz"),
                         {QStringLiteral("-q"), QStringLiteral("%f")}, size, false});
        cases.push_back({"YmodemFromSb_" + s, TransferWay::Ymodem, QStringLiteral("sb"),
                         {QStringLiteral("-q"), QStringLiteral("-k"), QStringLiteral("%f")}, size, false});
    }
    return cases;
}

// What a padded XMODEM file must be: the bytes, then SUB up to the block.
void expectSameFile(const QByteArray& got, const QByteArray& sent, bool padded) {
    // Compared with EXPECT_TRUE so that a mismatch prints the two sizes and not a megabyte of
    // bytes.
    if (!padded) {
        EXPECT_TRUE(got == sent) << "got " << got.size() << " bytes of " << sent.size();
        return;
    }
    // Has to be fatal: the lines below compute the padding as got.size() - sent.size(), which must
    // not be negative.
    ASSERT_GE(got.size(), sent.size());
    EXPECT_TRUE(got.left(sent.size()) == sent);
    // The padding is always shorter than one block. A 1-byte file gets 127 SUBs in a 128-byte
    // block or 1023 in a 1024-byte one; 1 MiB fills its blocks exactly and gets none.
    EXPECT_LT(got.size() - sent.size(), 1024);
    EXPECT_EQ(got.mid(sent.size()), QByteArray(got.size() - sent.size(), '\x1a'));
}

std::string caseName(const ::testing::TestParamInfo<ProtocolCase>& c) {
    return c.param.name;
}

class ProtocolSend : public ::testing::TestWithParam<ProtocolCase> {};

// Starts the receiver first, then the transfer, and checks three things in turn: how both sides
// ended, the file, and the byte accounting of the link.
TEST_P(ProtocolSend, TheFarSideGetsTheFileByteForByte) {
    const ProtocolCase& c = GetParam();
    FarSide far;
    ASSERT_TRUE(far.ok());
    QTemporaryDir mine;
    const QString name = QStringLiteral("sent.bin");
    const QByteArray data = fileBytes(c.size, 7);
    ASSERT_TRUE(writeFile(QDir(mine.path()).filePath(name), data));
    Link link;
    ASSERT_TRUE(link.open(far.slavePath()));
    ASSERT_TRUE(far.run(c.farProgram, withFile(c.farArgs, name)));

    // Declared after link, whose traffic it uses, so it is destroyed before it.
    ProgramTransfer t(link.traffic, sendCall(c.way, QDir(mine.path()).filePath(name)), mine.path(), c.size, 11520);
    Outcome out;
    out.watch(t);
    t.start();
    ASSERT_TRUE(out.wait()) << "done " << t.done();
    EXPECT_EQ(endName(out.result->end), "done") << out.result->message.toStdString();
    EXPECT_EQ(out.result->done, c.size);
    // Our side may finish while the far program is still winding up, so its exit code and the file
    // are looked at only after it has ended.
    ASSERT_TRUE(far.waitEnded(10000));
    EXPECT_EQ(far.exitCode(), 0) << far.errors().toStdString();
    // The far file is compared against the bytes in memory, with the SUB padding allowed only for
    // the XMODEM cases.
    expectSameFile(readFile(QDir(far.folder()).filePath(name)), data, c.padded);
    // The protocol's bytes were counted as sent and kept from the display.
    EXPECT_EQ(out.wrote, link.traffic.sentTotal());
    // Holds for the empty file too, as the protocol's own frames are more than 0 bytes.
    EXPECT_GT(out.wrote, c.size);
    EXPECT_TRUE(link.shown.isEmpty());
    // Together with the empty display this shows that every received byte was taken by the
    // transfer and counted exactly once.
    EXPECT_EQ(link.hidden, link.traffic.receivedTotal());
    // The transfer has let go of the incoming bytes, so the display would get the next ones.
    EXPECT_EQ(link.traffic.taker(), nullptr);
    EXPECT_TRUE(link.port.Connected());
}

INSTANTIATE_TEST_SUITE_P(Lrzsz, ProtocolSend, ::testing::ValuesIn(sendCases()),
                         caseName);

class ProtocolReceive : public ::testing::TestWithParam<ProtocolCase> {};

// The reverse of the send: the receiving transfer on this side starts before the far sender, and
// the file is expected under the name the sender transmits.
TEST_P(ProtocolReceive, TheFileArrivesByteForByte) {
    const ProtocolCase& c = GetParam();
    FarSide far;
    ASSERT_TRUE(far.ok());
    const QString name = QStringLiteral("log.bin");
    const QByteArray data = fileBytes(c.size, 11);
    ASSERT_TRUE(writeFile(QDir(far.folder()).filePath(name), data));
    QTemporaryDir inbox;
    Link link;
    ASSERT_TRUE(link.open(far.slavePath()));

    ProgramTransfer t(link.traffic, receiveCall(c.way), inbox.path(), -1, 11520);
    Outcome out;
    out.watch(t);
    t.start();
    ASSERT_TRUE(far.run(c.farProgram, withFile(c.farArgs, name)));
    ASSERT_TRUE(out.wait()) << "done " << t.done();
    EXPECT_EQ(endName(out.result->end), "done") << out.result->message.toStdString();
    ASSERT_TRUE(far.waitEnded(10000));
    EXPECT_EQ(far.exitCode(), 0) << far.errors().toStdString();
    expectSameFile(readFile(QDir(inbox.path()).filePath(name)), data, false);
    // When receiving, done counts the protocol's bytes off the line, whereas a send reports the
    // file's size.
    EXPECT_EQ(out.result->done, link.traffic.receivedTotal());
    EXPECT_TRUE(link.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Lrzsz, ProtocolReceive, ::testing::ValuesIn(receiveCases()),
                         caseName);

// Asked to, the display sees the protocol's bytes as well.
TEST(ProtocolTraffic, ShownWhenAskedFor) {
    FarSide far;
    ASSERT_TRUE(far.ok());
    QTemporaryDir mine;
    const QString path = QDir(mine.path()).filePath(QStringLiteral("a.bin"));
    ASSERT_TRUE(writeFile(path, fileBytes(3000)));
    Link link;
    // Overrides the Hidden registration from Link's constructor for this connection's traffic.
    link.traffic.setShowTaken(true);
    ASSERT_TRUE(link.open(far.slavePath()));
    ASSERT_TRUE(far.run(QStringLiteral("rz"), {QStringLiteral("-q")}));
    ProgramTransfer t(link.traffic, sendCall(TransferWay::Zmodem, path), mine.path(), 3000, 11520);
    Outcome out;
    out.watch(t);
    t.start();
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(endName(out.result->end), "done");
    EXPECT_EQ(link.hidden, 0);
    EXPECT_EQ(link.shown.size(), link.traffic.receivedTotal());
    // Without this the equality above would also hold if nothing had been received at all.
    EXPECT_GT(link.shown.size(), 0);
}

// A listening socket on 127.0.0.1; its first connection is handed to a far program.
class Listener {
public:
    // Binding to port 0 lets the system pick a free one, which getsockname() then reads back. If
    // any step fails, port_ stays 0, and that is what the test checks.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    // Owns both descriptors. The far programs are only lent the accepted one, so the listener must
    // outlive them.
    ~Listener() {
        for (int fd : {fd_, accepted_})
            if (fd >= 0)
                ::close(fd);
    }
    int port() const { return port_; }
    // Gives -1 if nobody connects in time, instead of blocking forever. Meant for one call:
    // accepted_ has room for a single connection.
    int accept(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) == 1)
            accepted_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return accepted_;
    }

private:
    int fd_ = -1, accepted_ = -1, port_ = 0;
};

// Through the RFC 2217 server of python3-serial, one size each way. The server
// cannot serve a pty (its modem-line calls fail there), so it serves a
// socket:// "port" whose other end the far program has.
TEST(ProtocolOverRfc2217, ZmodemBothWaysThroughPyserialsServer) {
    Listener wire;
    ASSERT_NE(wire.port(), 0);
    test::PyserialServer server;
    // The server can connect before accept() is called, because the listening socket's queue
    // completes the connection on its own.
    ASSERT_TRUE(server.start(QStringLiteral("socket://127.0.0.1:%1").arg(wire.port())))
        << server.error().toStdString();
    const int farEnd = wire.accept(10000);
    ASSERT_GE(farEnd, 0);
    const QByteArray data = fileBytes(256 * 1024, 5);
    QTemporaryDir mine;
    const QString path = QDir(mine.path()).filePath(QStringLiteral("up.bin"));
    ASSERT_TRUE(writeFile(path, data));
    Link link;
    ASSERT_TRUE(link.open(server.url()));

    {
        // The block ends the first program and its transfer before the second pair uses the same
        // link and the same far descriptor. The link stays open between them, so the download also
        // proves that the upload left it usable.
        FarSide receiver;
        ASSERT_TRUE(receiver.run(QStringLiteral("rz"), {QStringLiteral("-q")}, farEnd));
        ProgramTransfer up(link.traffic, sendCall(TransferWay::Zmodem, path), mine.path(), data.size(), 11520);
        Outcome out;
        out.watch(up);
        up.start();
        ASSERT_TRUE(out.wait());
        EXPECT_EQ(endName(out.result->end), "done") << out.result->message.toStdString();
        ASSERT_TRUE(receiver.waitEnded(10000));
        EXPECT_TRUE(readFile(QDir(receiver.folder()).filePath(QStringLiteral("up.bin"))) == data);
    }
    FarSide sender;
    const QByteArray back = fileBytes(200 * 1024, 6);
    ASSERT_TRUE(writeFile(QDir(sender.folder()).filePath(QStringLiteral("down.bin")), back));
    QTemporaryDir inbox;
    // Started before sz, so the receiver is already there when the sender begins on the shared
    // socket.
    ProgramTransfer down(link.traffic, receiveCall(TransferWay::Zmodem), inbox.path(), -1, 11520);
    Outcome out;
    out.watch(down);
    down.start();
    ASSERT_TRUE(sender.run(QStringLiteral("sz"), {QStringLiteral("-q"), QStringLiteral("down.bin")}, farEnd));
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(endName(out.result->end), "done") << out.result->message.toStdString();
    EXPECT_TRUE(readFile(QDir(inbox.path()).filePath(QStringLiteral("down.bin"))) == back);
}

TEST(ProtocolCancel, ASendCancelledMidwayStopsBothSidesAndLeavesThePortUsable) {
    FarSide far;
    ASSERT_TRUE(far.ok());
    QTemporaryDir mine;
    // Large enough that the transfer is still running when just over 64 KiB are done and the
    // cancel comes.
    const qint64 size = 32 * kMiB;
    const QString path = QDir(mine.path()).filePath(QStringLiteral("big.bin"));
    ASSERT_TRUE(writeFile(path, fileBytes(size)));
    Link link;
    ASSERT_TRUE(link.open(far.slavePath()));
    ASSERT_TRUE(far.run(QStringLiteral("rz"), {QStringLiteral("-q")}));
    ProgramTransfer t(link.traffic, sendCall(TransferWay::Zmodem, path), mine.path(), size, 11520);
    Outcome out;
    out.watch(t);
    t.start();
    // An early end also stops the wait, so a transfer that fails at once is reported by the next
    // line instead of after 30 seconds.
    ASSERT_TRUE(waitUntil([&] { return t.done() > 64 * 1024 || out.result; }, 30000));
    ASSERT_FALSE(out.result.has_value()) << "ended before the cancel";
    t.cancel();
    ASSERT_TRUE(out.wait(10000));
    EXPECT_EQ(endName(out.result->end), "cancelled");
    EXPECT_LT(out.result->done, size);
    // The far side heard the cancel sequence and gave up.
    ASSERT_TRUE(far.waitEnded(15000));
    // A non-zero code shows that rz took the transfer as broken off and not as complete.
    EXPECT_NE(far.exitCode(), 0);
    EXPECT_EQ(link.traffic.taker(), nullptr);
    // The transfer's special delivery mode must not stay on after it has ended.
    EXPECT_FALSE(link.port.PromptDelivery());
    // The connection goes on: a byte still goes through.
    ASSERT_TRUE(link.port.Connected());
    ::fcntl(far.master(), F_SETFL, ::fcntl(far.master(), F_GETFL) | O_NONBLOCK);
    // Attached only now that rz is gone, as two readers on one master would take bytes from each
    // other. Leftovers of the protocol may come first, so only the last byte is compared.
    MasterReader reader(far.master());
    link.traffic.writeAsync({QByteArray("!")}, nullptr);
    EXPECT_TRUE(waitUntil([&] { return reader.got.endsWith('!'); }));
}

TEST(ProtocolCancel, AReceiveCancelledBeforeAnythingCameEndsAtOnce) {
    FarSide far;
    ASSERT_TRUE(far.ok());
    QTemporaryDir inbox;
    Link link;
    ASSERT_TRUE(link.open(far.slavePath()));
    ProgramTransfer t(link.traffic, receiveCall(TransferWay::Zmodem), inbox.path(), -1, 11520);
    Outcome out;
    out.watch(t);
    t.start();
    // Follows start() directly and with no far program running, so the end can't depend on
    // anything the other side says.
    t.cancel();
    // The limit is tied to kCancelGraceMs, so it moves along if that is changed; the 5000 ms on
    // top leave room for a slow machine.
    ASSERT_TRUE(out.wait(ProgramTransfer::kCancelGraceMs + 5000));
    EXPECT_EQ(endName(out.result->end), "cancelled");
    EXPECT_EQ(link.traffic.taker(), nullptr);
}

TEST(ProtocolLostDevice, TheTransferEndsAsPortClosedAndTheProgramIsStopped) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir inbox;
    Link link;
    ASSERT_TRUE(link.open(pty.slavePath()));
    // Nobody answers: rz waits, repeating its ZRINIT.
    ProgramTransfer t(link.traffic, receiveCall(TransferWay::Zmodem), inbox.path(), -1, 11520);
    Outcome out;
    out.watch(t);
    t.start();
    {
        // Lives in a block of its own so that its notifier is gone before closeMaster() closes the
        // descriptor it watches.
        MasterReader reader(pty.master());
        // A few bytes from rz prove that the program is really running before the device is taken
        // away.
        ASSERT_TRUE(waitUntil([&] { return reader.got.size() >= 4; }));
    }
    pty.closeMaster();
    ASSERT_TRUE(waitUntil([&] { return !link.port.Connected(); }));
    t.portClosed(); // the window does this from the port's close event
    // Checked without waiting: portClosed() has to deliver the result before it returns.
    ASSERT_TRUE(out.result.has_value());
    EXPECT_EQ(endName(out.result->end), "port closed");
    EXPECT_EQ(link.traffic.taker(), nullptr);
}

TEST(ProtocolProgram, AMissingProgramIsNamedWithItsPackageAndNothingStarts) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    Link link;
    ASSERT_TRUE(link.open(pty.slavePath()));
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    // An empty folder as the whole PATH makes sz impossible to find even where it is installed.
    // The variable belongs to the process, so it is put back before the checks, and later tests
    // find their programs again.
    qputenv("PATH", empty.path().toLocal8Bit());
    ProgramTransfer t(link.traffic, sendCall(TransferWay::Zmodem, QStringLiteral("/etc/hostname")), empty.path(),
                      10, 11520);
    QString message;
    try {
        t.start();
    } catch (const Failure& f) {
        message = f.message();
    }
    qputenv("PATH", path);
    // Compares the full text, so a change to the wording has to be made here too.
    EXPECT_EQ(message.toStdString(),
              "The program sz is not installed. It comes with the Debian package lrzsz (sudo apt install lrzsz).");
    // A refused start must leave no trace: nothing running, nobody holding the incoming bytes and
    // nothing sent.
    EXPECT_FALSE(t.running());
    EXPECT_EQ(link.traffic.taker(), nullptr);
    EXPECT_EQ(link.traffic.sentTotal(), 0);
}

TEST(ProtocolProgram, AClosedPortRefusesToStart) {
    // Never opened, so start() has to throw and must not claim the incoming bytes.
    Link link;
    QTemporaryDir dir;
    ProgramTransfer t(link.traffic, receiveCall(TransferWay::Zmodem), dir.path(), -1, 11520);
    EXPECT_THROW(t.start(), EComPort);
    EXPECT_EQ(link.traffic.taker(), nullptr);
}

// --- raw and text lines -----------------------------------------------------

class Sends : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running on a port that isn't open.
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(link.open(pty.slavePath()));
    }
    // Uses the same name each time, so a second call overwrites the file of the first; the sender
    // of the first must be done by then.
    QString file(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("f.txt"));
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    // Runs a send to its end; chunks are the bytesSent() calls in order.
    TransferResult send(const QByteArray& bytes, FileSendOptions o) {
        // Chunks add up in the fixture over several calls, so a test that loops has to clear them
        // itself.
        FileSender s(link.traffic, file(bytes), o);
        QObject::connect(&s, &FileSender::bytesSent, [this](const QByteArray& b) { chunks.append(b); });
        Outcome out;
        out.watch(s);
        s.start();
        EXPECT_TRUE(out.wait(30000));
        wrote = out.wrote;
        // After a timeout this gives a Failed result with its own message, where reading the empty
        // optional would be undefined.
        return out.result.value_or(TransferResult{TransferResult::End::Failed, 0, -1, QStringLiteral("did not end")});
    }
    test::PtyPair pty;
    Link link;
    QTemporaryDir dir;
    QList<QByteArray> chunks;
    qint64 wrote = 0;
};

TEST_F(Sends, RawGoesOutAsItIsAndEveryChunkPassesTheSeam) {
    for (qint64 size : {qint64(0), qint64(1), kMiB}) {
        SCOPED_TRACE(size);
        chunks.clear();
        // A new reader for each size, so got starts empty and can be compared as a whole.
        MasterReader reader(pty.master());
        const QByteArray data = fileBytes(size, 3);
        const TransferResult r = send(data, {});
        EXPECT_EQ(endName(r.end), "done");
        EXPECT_EQ(r.done, size);
        // The send is over once the port has taken the bytes; the reader may still have to fetch
        // them from the pty.
        ASSERT_TRUE(waitUntil([&] { return reader.got.size() >= size; }));
        EXPECT_TRUE(reader.got == data);
        EXPECT_TRUE(chunks.join() == data);
        EXPECT_EQ(wrote, size);
    }
}

// Both CR LF and LF count as one line end and are replaced by the chosen one, and the last line
// gets one although the file has none. The result is 4 + 4 + 6 = 14 bytes in every row; only the
// split into writes differs: 1, 3 or 14.
TEST_F(Sends, TextLinesTakeTheChosenEndingAndTheirDelaysSplitTheWrites) {
    const QByteArray file = "one\r\ntwo\nthree";
    struct Row {
        const char* name;
        int lineDelay, charDelay;
        QList<QByteArray> chunks;
    } rows[] = {
        {"no delay: one write", 0, 0, {"one\rtwo\rthree\r"}},
        {"line delay: a write per line", 5, 0, {"one\r", "two\r", "three\r"}},
        {"character delay: a write per byte",
         0,
         1,
         {"o", "n", "e", "\r", "t", "w", "o", "\r", "t", "h", "r", "e", "e", "\r"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        chunks.clear();
        MasterReader reader(pty.master());
        FileSendOptions o;
        o.lines = true;
        o.ending = "\r";
        o.lineDelayMs = row.lineDelay;
        o.charDelayMs = row.charDelay;
        const TransferResult r = send(file, o);
        EXPECT_EQ(endName(r.end), "done");
        EXPECT_EQ(chunks, row.chunks);
        // Waits for the full 14 bytes, so the comparison below doesn't catch the text half
        // arrived.
        ASSERT_TRUE(waitUntil([&] { return reader.got.size() >= 14; })) << reader.got.toStdString();
        EXPECT_EQ(reader.got, QByteArray("one\rtwo\rthree\r"));
        EXPECT_EQ(r.done, 14);
        EXPECT_EQ(wrote, 14);
    }
}

TEST_F(Sends, ARawSendCancelledMidwayStopsAndSaysHowFarItGot) {
    // Keeps emptying the pty, without which the send would stall once it is full.
    MasterReader reader(pty.master());
    const qint64 size = 16 * kMiB;
    FileSender s(link.traffic, file(fileBytes(size)), {});
    Outcome out;
    out.watch(s);
    s.start();
    ASSERT_TRUE(waitUntil([&] { return s.done() > 0 || out.result; }, 30000));
    s.cancel();
    ASSERT_TRUE(out.wait(10000));
    EXPECT_EQ(endName(out.result->end), "cancelled");
    EXPECT_LT(out.result->done, size);
    // What it says went out is what arrived.
    ASSERT_TRUE(waitUntil([&] { return reader.got.size() >= out.result->done; }));
    // Gives surplus bytes a chance to arrive, so the exact comparison that follows also catches a
    // count that is too low.
    test::drainEvents();
    EXPECT_EQ(reader.got.size(), out.result->done);
    EXPECT_TRUE(link.port.Connected());
}

TEST_F(Sends, ALostDeviceEndsARawSendAsPortClosed) {
    const qint64 size = 4 * kMiB;
    FileSender s(link.traffic, file(fileBytes(size)), {});
    Outcome out;
    out.watch(s);
    s.start();
    // Nobody reads: the pty fills, then goes away.
    ASSERT_FALSE(pty.readExactly(1).empty());
    // The size is far beyond what a pty holds, so the send is still under way when the device
    // vanishes.
    pty.closeMaster();
    ASSERT_TRUE(out.wait(15000));
    // Whichever comes first: the write's own failure or the port's close.
    const std::string end = endName(out.result->end);
    EXPECT_TRUE(end == "port closed" || (end == "failed" && out.result->message.contains("(Error: 5)")))
        << end << ": " << out.result->message.toStdString();
    EXPECT_LT(out.result->done, size);
    // When the write's failure came first, the port may notice the loss only afterwards, hence the
    // wait.
    EXPECT_TRUE(waitUntil([&] { return !link.port.Connected(); }));
}

// A raw send of data over a link whose far side echoes: done, and every byte back.
void expectRawSendEchoed(Link& link, const QByteArray& data) {
    // The link must be freshly opened, as shown is compared from its first byte. The ASSERTs leave
    // only this helper and not the calling test, so it should stay the last step there.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.bin"));
    ASSERT_TRUE(writeFile(path, data));
    FileSender s(link.traffic, path, {});
    Outcome out;
    out.watch(s);
    s.start();
    ASSERT_TRUE(out.wait(30000));
    EXPECT_EQ(endName(out.result->end), "done");
    // Done means sent; the echo can still be on its way back.
    ASSERT_TRUE(waitUntil([&] { return link.shown.size() >= data.size(); }, 30000));
    EXPECT_TRUE(link.shown == data);
}

TEST(SendOverLoop, ARawSendComesBackByteForByte) {
    Link link;
    ASSERT_TRUE(link.open(QStringLiteral("loop://")));
    expectRawSendEchoed(link, fileBytes(kMiB, 9));
}

TEST(SendOverRfc2217, ARawSendComesBackThroughTheServersLoop) {
    test::PyserialServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    Link link;
    ASSERT_TRUE(link.open(server.url()));
    expectRawSendEchoed(link, fileBytes(64 * 1024, 2)); // every byte value, IAC included
}

TEST(SendStart, AFileThatCannotBeReadOrAClosedPortSendsNothing) {
    QTemporaryDir dir;
    Link open;
    ASSERT_TRUE(open.open(QStringLiteral("loop://")));
    FileSender missing(open.traffic, dir.filePath(QStringLiteral("none")), {});
    // The port is open here, so only the file can be the reason. EComPort is caught first so that
    // a port error isn't mistaken for the expected failure.
    try {
        missing.start();
        ADD_FAILURE() << "started";
    } catch (const EComPort&) {
        ADD_FAILURE() << "the port is open";
    } catch (const Failure& f) {
        EXPECT_TRUE(f.message().startsWith(QStringLiteral("Cannot read "))) << f.message().toStdString();
    }
    EXPECT_EQ(open.traffic.sentTotal(), 0);

    // The other way round: the file is readable and the port closed, so the exception can only be
    // about the port.
    Link closed;
    const QString path = dir.filePath(QStringLiteral("x"));
    ASSERT_TRUE(writeFile(path, "abc"));
    FileSender toClosed(closed.traffic, path, {});
    EXPECT_THROW(toClosed.start(), EComPort);
    EXPECT_EQ(closed.traffic.sentTotal(), 0);
}

} // namespace
} // namespace quorvel
