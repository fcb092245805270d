// What an error box adds about a failed port: the device, the system's words
// for the error and a hint, and the facts gathered for it.

#include "serial/PortFailureAdvice.h"

#include "SerialTestSupport.h"
#include "serial/ConnectionEnds.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quorvel {
namespace {

// The number counts only when "(Error: N)" ends the message. Text behind it, no such tail or an
// empty message all give 0, which the advice treats as "no error number".
TEST(PortFailureAdvice, ErrorNumberIsReadFromTheMessagesTail) {
    struct Case {
        const char* message;
        int error;
    } cases[] = {
        {"Unable to open com port (Error: 13)", 13},
        {"ReadFile function failed (Error: 5)", 5},
        {"SetCommState function failed (Error: 22)", 22},
        {"Port Not Open", 0},
        {"Unable to open com port (Error: 13) and more", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(errorNumberOf(QString::fromUtf8(c.message)), c.error);
    }
}

// The advice is built from the facts alone, so no device is needed here. Its first line is the
// device and the system's words for the error, the second a hint chosen by the error number and,
// where that is not enough, by the kind of port or the other facts. EINVAL shows this: a network
// URL without a usable port number gets the URL form as its hint, while a failed SetCommState gets
// the hint about line settings.
TEST(PortFailureAdvice, EachErrorGetsTheDeviceTheSystemsWordsAndItsHint) {
    const QStringList present{QStringLiteral("ttyS0"), QStringLiteral("/dev/serial/by-id/usb-FTDI-if00-port0")};
    struct Case {
        const char* what;
        // The initialisers follow the member order: port, message, error number, owning group,
        // holders, ports present and, where given, whether the peer closed the connection in an
        // orderly way. A row that leaves out the last one gets its default, so a new member placed
        // in between would shift the values of all rows.
        PortFailureFacts facts;
        const char* advice;
    } cases[] = {
        {"not in the group",
         {"ttyUSB0", "Unable to open com port (Error: 13)", EACCES, "dialout", {}, {}},
         "/dev/ttyUSB0: Permission denied.\n"
         "Your user is not in the group \"dialout\" that owns the device. Join it with "
         "\"sudo usermod -aG dialout $USER\", then log out and in again."},
        {"group of another name",
         {"/dev/ttyACM0", "Unable to open com port (Error: 13)", EACCES, "uucp", {}, {}},
         "/dev/ttyACM0: Permission denied.\n"
         "Your user is not in the group \"uucp\" that owns the device. Join it with "
         "\"sudo usermod -aG uucp $USER\", then log out and in again."},
        {"owned by root alone",
         {"ttyS4", "Unable to open com port (Error: 13)", EACCES, "root", {}, {}},
         "/dev/ttyS4: Permission denied.\n"
         "Your user may not open this device; ask the administrator for access."},
        {"busy, holder known",
         {"ttyUSB0", "Unable to open com port (Error: 16)", EBUSY, {}, {"minicom (pid 4711)"}, {}},
         "/dev/ttyUSB0: Device or resource busy.\n"
         "Another program holds the port: minicom (pid 4711). Close it, then press Connect again."},
        {"held exclusively, holder unknown",
         {"/dev/pts/7", "Unable to open com port (Error: 11)", EAGAIN, {}, {}, {}},
         "/dev/pts/7: Resource temporarily unavailable.\n"
         "Another program holds the port. Close it, then press Connect again."},
        {"missing, others present",
         {"COM3", "Unable to open com port (Error: 2)", ENOENT, {}, {}, present},
         "/dev/COM3: No such file or directory.\n"
         "The port does not exist. Present: ttyS0, /dev/serial/by-id/usb-FTDI-if00-port0."},
        {"missing, none present",
         {"ttyUSB0", "Unable to open com port (Error: 2)", ENOENT, {}, {}, {}},
         "/dev/ttyUSB0: No such file or directory.\n"
         "The port does not exist, and no serial port is present: is the device plugged in?"},
        {"a folder",
         {"serial", "Unable to open com port (Error: 21)", EISDIR, {}, {}, {}},
         "/dev/serial: Is a directory.\nPick a port in \"Port Sett.\"."},
        {"no port set",
         {"", "Unable to open com port (Error: 21)", EISDIR, {}, {}, {}},
         "No port is set.\nPick a port in \"Port Sett.\"."},
        {"not a terminal",
         {"/dev/null", "Unable to open com port (Error: 25)", ENOTTY, {}, {}, {}},
         "/dev/null: Inappropriate ioctl for device.\nThis is not a serial port. Pick a port in \"Port "
         "Sett.\"."},
        {"unplugged while open",
         {"ttyUSB0", "ReadFile function failed (Error: 5)", EIO, {}, {}, {}},
         "/dev/ttyUSB0: Input/output error.\n"
         "The device stopped answering: it was unplugged, or its driver failed."},
        {"refused line settings",
         {"ttyUSB0", "SetCommState function failed (Error: 22)", EINVAL, {}, {}, {}},
         "/dev/ttyUSB0: Invalid argument.\nThe device refuses these line settings; choose another baud rate, "
         "data bits, stop bits or parity in \"Port Sett.\"."},
        {"server not running",
         {"socket://127.0.0.1:7000", "Unable to open com port (Error: 111)", ECONNREFUSED, {}, {}, {}},
         "socket://127.0.0.1:7000: Connection refused.\n"
         "Nothing accepts connections at that address: is the server running?"},
        {"network peer closed the connection",
         {"socket://127.0.0.1:7000", "ReadFile function failed (Error: 104)", ECONNRESET, {}, {}, {}, true},
         "socket://127.0.0.1:7000: Connection closed by the other side.\n"
         "The other side closed the connection."},
        {"network peer reset the connection",
         {"rfc2217://[::1]:2217", "ReadFile function failed (Error: 104)", ECONNRESET, {}, {}, {}, false},
         "rfc2217://[::1]:2217: Connection reset by peer.\n"
         "The other side broke the connection off (a reset)."},
        {"a device's reset is no network peer's",
         {"ttyUSB0", "ReadFile function failed (Error: 104)", ECONNRESET, {}, {}, {}, false},
         "/dev/ttyUSB0: Connection reset by peer."},
        {"network port without its port number",
         {"rfc2217://host", "Unable to open com port (Error: 22)", EINVAL, {}, {}, {}},
         "rfc2217://host: Invalid argument.\nrfc2217:// needs a port: rfc2217://HOST:PORT"},
        {"raw network port without its port number",
         {"socket://10.0.0.7", "Unable to open com port (Error: 22)", EINVAL, {}, {}, {}},
         "socket://10.0.0.7: Invalid argument.\nsocket:// needs a port: socket://HOST:PORT"},
        {"network port with a scheme in capitals and a port of 0",
         {"RFC2217://host:0", "Unable to open com port (Error: 22)", EINVAL, {}, {}, {}},
         "RFC2217://host:0: Invalid argument.\nrfc2217:// needs a port: rfc2217://HOST:PORT"},
        {"network port whose server refuses a line setting",
         {"rfc2217://host:2217", "SetCommState function failed (Error: 22)", EINVAL, {}, {}, {}},
         "rfc2217://host:2217: Invalid argument.\nThe device refuses these line settings; choose another "
         "baud "
         "rate, data bits, stop bits or parity in \"Port Sett.\"."},
        {"no hint fits",
         {"ttyUSB0", "WriteFile function failed (Error: 28)", ENOSPC, {}, {}, {}},
         "/dev/ttyUSB0: No space left on device."},
        {"no error number", {"ttyUSB0", "Port Not Open", 0, {}, {}, {}}, "/dev/ttyUSB0."},
        {"a link of the user's own",
         {"~/boards/uno", "Unable to open com port (Error: 2)", ENOENT, {}, {}, {"ttyS0"}},
         ""}, // filled below: the home folder differs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString expected = QString::fromUtf8(c.advice);
        if (expected.isEmpty())
            expected = QDir::homePath() +
                       QStringLiteral("/boards/uno: No such file or directory.\nThe port does not exist. Present: ttyS0.");
        // The whole text is compared, line break and full stops included. Bare names gain "/dev/"
        // (COM3 becomes /dev/COM3), a leading "~" becomes the home folder, and absolute paths and
        // URLs stay as typed.
        EXPECT_EQ(portFailureAdvice(c.facts), expected);
    }
}

// A made-up /dev and /proc: the device owned by a group, a program that
// holds it and one that does not.
class FailureProbe : public ::testing::Test {
protected:
    // The probe reads everything below the roots it is given, so the tests need no serial
    // hardware. A failed assertion inside process() returns from process() only, but it is a fatal
    // failure all the same, and gtest then skips the test body.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QDir root(dir_.path());
        root.mkpath("dev");
        root.mkpath("sys/class/tty");
        roots_.system.dev = root.filePath("dev");
        roots_.system.sys = root.filePath("sys");
        roots_.proc = root.filePath("proc");
        device_ = root.filePath("dev/ttyUSB0");
        // An ordinary empty file takes the place of the device node. That is enough, because the
        // probe needs its path, its group and the links that point to it, not a working terminal.
        QFile f(device_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        process("4711", "minicom", device_);
        // This process has the folder above the device open, not the device. A probe that compared
        // only the beginning of the paths would report bash as a holder too.
        process("4712", "bash", root.filePath("dev"));
    }
    // Lays out one process as /proc does: comm holds the program's name and a line break, and fd
    // holds one symbolic link per open file. The target must be the full path of the file, since
    // the probe finds a holder by where its links lead. The expected "minicom (pid 4711)" has no
    // line break, so the probe has to strip it.
    void process(const QString& pid, const char* comm, const QString& fdTarget) {
        QDir root(dir_.path());
        root.mkpath("proc/" + pid + "/fd");
        QFile c(root.filePath("proc/" + pid + "/comm"));
        ASSERT_TRUE(c.open(QIODevice::WriteOnly));
        c.write(comm);
        c.write("\n");
        ASSERT_TRUE(QFile::link(fdTarget, root.filePath("proc/" + pid + "/fd/3")));
    }

    // Removes the whole tree when the fixture is destroyed, so each test starts from a fresh one
    // and may change owners or add links freely.
    QTemporaryDir dir_;
    ProbeRoots roots_;
    QString device_;
};

TEST_F(FailureProbe, RefusedAccessNamesTheDevicesGroup) {
    // Root may give the file to any group; a group that exists in every system.
    ASSERT_EQ(::chown(device_.toUtf8().constData(), static_cast<uid_t>(-1), 0), 0);
    // The short name is looked up in the dev folder of the given roots; below, the same device is
    // asked for as "/dev/ttyUSB0", and that must lead to the same made-up file and not to the
    // machine's own /dev.
    const PortFailureFacts f = probePortFailure("ttyUSB0", "Unable to open com port (Error: 13)", roots_);
    EXPECT_EQ(f.error, EACCES);
    EXPECT_EQ(f.group, QStringLiteral("root"));
    // Giving a file to a group one does not belong to needs privileges, so this part runs only
    // where the call succeeds. The made-up tree holds no group names: the name for the number
    // comes from the system's group database, where 20 is dialout on Debian and its relatives.
    if (::chown(device_.toUtf8().constData(), static_cast<uid_t>(-1), 20) == 0) {
        EXPECT_EQ(probePortFailure("/dev/ttyUSB0", "Unable to open com port (Error: 13)", roots_).group,
                  QStringLiteral("dialout"));
    }
}

// Linux reports a port in use as 16 (EBUSY) or 11 (EAGAIN), depending on how it is held. Both must
// start the search through the processes.
TEST_F(FailureProbe, BusyPortNamesTheProgramHoldingIt) {
    for (const char* message : {"Unable to open com port (Error: 16)", "Unable to open com port (Error: 11)"}) {
        SCOPED_TRACE(message);
        const PortFailureFacts f = probePortFailure("ttyUSB0", QString::fromUtf8(message), roots_);
        EXPECT_EQ(f.holders, QStringList{QStringLiteral("minicom (pid 4711)")});
    }
    // Same error, but nothing has this port open: the holders come from the open files found, not
    // from the error number, and an empty list is a valid answer.
    EXPECT_TRUE(probePortFailure("ttyUSB1", "Unable to open com port (Error: 16)", roots_).holders.isEmpty());
}

// Only the by-id link is listed although dev/ttyUSB0 exists as well. Plain names are taken from
// the sysfs tty folder, which SetUp leaves empty, so a file in dev alone does not make a port.
TEST_F(FailureProbe, MissingPortListsWhatExists) {
    QDir root(dir_.path());
    root.mkpath("dev/serial/by-id");
    ASSERT_TRUE(QFile::link(device_, root.filePath("dev/serial/by-id/usb-FTDI-if00-port0")));
    const PortFailureFacts f = probePortFailure("ttyUSB9", "Unable to open com port (Error: 2)", roots_);
    EXPECT_EQ(f.present, QStringList{QStringLiteral("/dev/serial/by-id/usb-FTDI-if00-port0")});
    // A port that does not exist has no owning group and no holder, so these facts stay empty and
    // the advice rests on the list of ports present.
    EXPECT_TRUE(f.group.isEmpty());
    EXPECT_TRUE(f.holders.isEmpty());
}

// The probe asks the record of connection endings, by the URL's host and port.
TEST(PortFailureAdviceNetwork, AnOrderlyCloseIsFoundForItsPeerOnly) {
    // The record is kept by host and port outside any object of this test, so an entry can still
    // be seen by later tests in the same process. A test that needs a peer without a record should
    // use a port number of its own.
    const HostPort peer{"127.0.0.1", 9};
    recordConnectionEnd(peer, ConnectionEnd::ClosedByPeer);
    // An orderly close and a reset both arrive as error 104 (ECONNRESET), so only the record can
    // tell them apart. It is used when the error is 104 and the port is a network URL of the same
    // peer: error 110, another address, another port number and a device path all give false. A
    // host name cannot be compared with the recorded address, so for localhost the port number
    // decides.
    struct Case {
        const char* port;
        const char* message;
        bool closedByPeer;
    } cases[] = {
        {"socket://127.0.0.1:9", "ReadFile function failed (Error: 104)", true},
        {"rfc2217://127.0.0.1:9", "Unable to open com port (Error: 104)", true},
        {"socket://localhost:9", "ReadFile function failed (Error: 104)", true}, // a name: the port alone
        {"socket://127.0.0.2:9", "ReadFile function failed (Error: 104)", false},
        {"socket://127.0.0.1:10", "ReadFile function failed (Error: 104)", false},
        {"socket://127.0.0.1:9", "ReadFile function failed (Error: 110)", false},
        {"/dev/ttyUSB0", "ReadFile function failed (Error: 104)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.port << " " << c.message);
        // Without roots the probe uses its defaults, the real system. For these URLs the outcome
        // still depends only on the record made above.
        EXPECT_EQ(probePortFailure(c.port, c.message).closedByPeer, c.closedByPeer);
    }
    // The last ending counts: a later reset of the same peer is a reset.
    recordConnectionEnd(peer, ConnectionEnd::Reset);
    EXPECT_FALSE(probePortFailure("socket://127.0.0.1:9", "ReadFile function failed (Error: 104)").closedByPeer);
}

TEST(PortFailureAdviceSystem, AProgramHoldingTheDeviceIsFoundInProc) {
    // The real /proc: another process has the file open as its input.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("held");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QProcess holder;
    // The child gets the file as its standard input, so the kernel shows it as a link in the fd
    // folder of that process, which is what the probe searches for.
    holder.setStandardInputFile(path);
    // The 60 seconds only need to outlast the wait below; the test ends the process itself.
    holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(holder.waitForStarted());
    const QString expected = QStringLiteral("sleep (pid %1)").arg(holder.processId());
    QStringList found;
    // The child has the file once it runs; until then the probe finds nobody.
    const bool seen = test::spinUntil([&] {
        found = probePortFailure(path, "Unable to open com port (Error: 16)").holders;
        return found.contains(expected);
    });
    // The child is stopped and collected before the result is checked, so a failed check leaves no
    // process behind. The last list found is printed to show what the probe saw.
    holder.kill();
    holder.waitForFinished();
    EXPECT_TRUE(seen) << found.join(QLatin1Char('|')).toStdString();
}

} // namespace
} // namespace quorvel
