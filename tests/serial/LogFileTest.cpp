// The log file: the text form's lines, a pty flood through the real component
// into a raw and a text log at once, and the ways a write can fail.

#include "SerialTestSupport.h"
#include "SmallTmpfs.h"
#include "serial/LogFile.h"
#include "ScriptedDevice.h"
#include "serial/Traffic.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace quorvel {
namespace {

using test::waitUntil;

// A file that cannot be opened gives a marker text instead of an empty array, so a test cannot
// mistake it for an empty log.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

constexpr int kStamp = 24; // "YYYY-MM-DD HH:MM:SS.mmm "

// Splits a text log into its lines' times and the bytes after the stamps,
// by the log's own line rule; a malformed stamp makes the times empty.
struct TextLog {
    std::vector<int64_t> times;
    QByteArray bytes;
};
// Walks the file line by line: 23 characters of local time, the space, then the line's bytes up to
// and including its end. A bad stamp anywhere gives back an empty TextLog, bytes included.
TextLog parseTextLog(const QByteArray& file) {
    TextLog log;
    qsizetype i = 0;
    while (i < file.size()) {
        const QDateTime t = QDateTime::fromString(QString::fromLatin1(file.mid(i, kStamp - 1)),
                                                  QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (!t.isValid() || file.at(i + kStamp - 1) != ' ')
            return {};
        log.times.push_back(t.toMSecsSinceEpoch());
        i += kStamp;
        while (i < file.size()) {
            const char c = file.at(i++);
            log.bytes.append(c);
            if (c == '\n')
                break;
            if (c == '\r') {
                // CR LF is one line end, so the LF stays with its line; otherwise it would be read
                // as the start of the next stamp. After a lone CR comes a stamp, which starts with
                // a digit.
                if (i < file.size() && file.at(i) == '\n')
                    log.bytes.append(file.at(i++));
                break;
            }
        }
    }
    return log;
}

class LogFileTest : public ::testing::Test {
protected:
    QString file(const char* name = "log.txt") const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(LogFileTest, TimeStampHasTheDocumentedForm) {
    // Built from local time, so the expected text does not depend on the machine's time zone. The
    // 89 ms must be padded to 089.
    const int64_t ms = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)).toMSecsSinceEpoch();
    EXPECT_EQ(LogFile::timeStamp(ms), QByteArray("2026-03-04 05:06:07.089 "));
}

// --- text form lines ----------------------------------------------------------

struct Piece {
    bool sent;
    const char* bytes;
    int64_t ms; // 1..9: shown as the stamp "<ms>"
};
struct TextCase {
    const char* name;
    bool logSent;
    std::vector<Piece> pieces;
    const char* expected; // with each time stamp written as [n]
};
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class TextFormTest : public LogFileTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextFormTest, LinesStartWithTheArrivalTimeOfTheirFirstByte) {
    const TextCase& c = GetParam();
    const int64_t base = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 0)).toMSecsSinceEpoch();
    LogFile log;
    log.start(file(), {LogForm::Text, false, c.logSent});
    for (const Piece& p : c.pieces) {
        if (p.sent)
            log.sent(p.bytes, int64_t(std::strlen(p.bytes)), base + p.ms);
        else
            log.received(p.bytes, int64_t(std::strlen(p.bytes)), base + p.ms);
    }
    log.stop();
    QByteArray expected(c.expected);
    // Turns [1] to [9] into real stamps, so a case's own text must not contain such a mark.
    for (int n = 1; n <= 9; ++n)
        expected.replace(QByteArray("[") + QByteArray::number(n) + "]", LogFile::timeStamp(base + n));
    EXPECT_EQ(readFile(file()), expected);
}

// Received bytes are kept as they came, while a sent line gets "> " and ends in a single LF
// whatever breaks it had. In ASendEndsAnOpenReceivedLine, "ab" is still open when "go" is sent:
// the log adds an LF that never arrived, and "c" then opens a new line with time 3. In
// CrLfSplitOverTwoBurstsIsOneLineEnd the late LF joins the line of time 1 without a stamp, and "b"
// gets time 2.
const TextCase kTextCases[] = {
    {"LinesEndAfterLf", false, {{false, "ab\ncd\n", 1}}, "[1]ab\n[1]cd\n"},
    {"ALineContinuedInTheNextBurstKeepsItsTime", false, {{false, "ab", 1}, {false, "c\nd", 2}}, "[1]abc\n[2]d"},
    {"TimeOfALineIsThatOfItsFirstByteNotOfTheLfBefore", false, {{false, "a\n", 1}, {false, "b", 2}}, "[1]a\n[2]b"},
    {"CrAloneEndsALine", false, {{false, "a\rb\r", 1}, {false, "c", 2}}, "[1]a\r[1]b\r[2]c"},
    {"CrLfIsOneLineEnd", false, {{false, "a\r\nb", 1}}, "[1]a\r\n[1]b"},
    {"CrLfSplitOverTwoBurstsIsOneLineEnd", false, {{false, "a\r", 1}, {false, "\nb", 2}}, "[1]a\r\n[2]b"},
    {"EmptyLinesGetTheirTimeToo", false, {{false, "\n\n", 1}}, "[1]\n[1]\n"},
    {"OtherBytesGoInAsTheyCame", false, {{false, "\x01\xff\t", 1}}, "[1]\x01\xff\t"},
    {"SentTextIsLeftOutUnlessAsked", false, {{true, "hi\r\n", 1}, {false, "x", 2}}, "[2]x"},
    {"SentTextBecomesALineOfItsOwn", true, {{false, "ab\n", 1}, {true, "hi\r\n", 2}}, "[1]ab\n[2]> hi\n"},
    {"ASendEndsAnOpenReceivedLine", true, {{false, "ab", 1}, {true, "go", 2}, {false, "c\n", 3}},
     "[1]ab\n[2]> go\n[3]c\n"},
    {"ANumberAndItsLineEndingMakeOneSentLine", true, {{true, "A", 1}, {true, "\r\n", 1}}, "[1]> A\n"},
    {"LineBreaksInsideASendSplitIt", true, {{true, "a\r\nb\nc\rd", 4}}, "[4]> a\n[4]> b\n[4]> c\n[4]> d\n"},
};
INSTANTIATE_TEST_SUITE_P(Cases, TextFormTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LogFileTest, RawFormAddsNothingAndAppendOrReplaceIsHonoured) {
    {
        // Closed at the end of this block, so "old" is in the file before the log opens it.
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    LogFile log;
    log.start(file(), {LogForm::Raw, true, true});
    // The length is given because the NUL would end the text early: 6 bytes here, 9 together with
    // "old".
    log.received("\r\nab\0c", 6, 1);
    // Stays out of the raw file although the last option asks for sent text.
    log.sent("sent", 4, 2);
    log.stop();
    EXPECT_EQ(readFile(file()), QByteArray("old\r\nab\0c", 9));

    log.start(file(), {LogForm::Raw, false, false});
    log.received("new", 3, 3);
    log.stop();
    EXPECT_EQ(readFile(file()), QByteArray("new"));
}

TEST_F(LogFileTest, WhatWaitsIsWrittenOutWithinASecondWithoutAStop) {
    LogFile log;
    log.start(file(), {LogForm::Raw, false, false});
    log.received("early", 5, 1);
    EXPECT_TRUE(waitUntil([&] { return readFile(file()) == "early"; }, 3000));
    EXPECT_TRUE(log.isRunning());
}

TEST_F(LogFileTest, AFileThatCannotBeOpenedFailsTheStart) {
    LogFile log;
    const QString path = dir.filePath(QStringLiteral("no/such/dir/log.txt"));
    try {
        log.start(path, {});
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.message(), QStringLiteral("Cannot open %1 for logging: No such file or directory").arg(path));
    }
    EXPECT_FALSE(log.isRunning());
}

// Root passes by file modes, so the start runs as nobody.
TEST_F(LogFileTest, NoPermissionFailsTheStartWithTheSystemsReason) {
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    const uid_t was = ::geteuid();
    if (was == 0) {
        ASSERT_EQ(::seteuid(65534), 0);
    }
    LogFile log;
    QString message;
    try {
        log.start(file(), {});
    } catch (const Failure& f) {
        message = f.message();
    }
    // The effective user goes back to root before the chmod below, which nobody, not owning the
    // directory, could not do.
    if (was == 0) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_EQ(message, QStringLiteral("Cannot open %1 for logging: Permission denied").arg(file()));
}

// --- through the traffic object -----------------------------------------------

struct Display : TrafficSink {
    QByteArray in;
    void received(const char* data, int64_t n, int64_t) override { in.append(data, n); }
};

class ScriptedLogTest : public LogFileTest {
protected:
    // Bytes given to line->receive() make the port emit OnRxChar, and readBurst() then hands them
    // to display and, once a test has added it, to log.
    void SetUp() override {
        port.Open();
        traffic.addSink(&display);
        QObject::connect(&port, &TComPort::OnRxChar, &traffic, [this](int) { traffic.readBurst(); });
        QObject::connect(&log, &LogFile::failed, [this](const QString& m) { failures << m; });
    }
    std::shared_ptr<DeviceScript> line = std::make_shared<DeviceScript>();
    TComPort port{line->factory()};
    Traffic traffic{port};
    Display display;
    LogFile log;
    QStringList failures;
};

TEST_F(ScriptedLogTest, ARemovedFileStopsTheLogWithOneReport) {
    log.start(file(), {LogForm::Raw, false, false});
    traffic.addSink(&log);
    line->receive("before");
    ASSERT_TRUE(waitUntil([&] { return display.in == "before"; }));
    // An open descriptor could still be written after the removal, so the ENOENT reported below
    // comes from looking the path up again.
    ASSERT_TRUE(QFile::remove(file()));
    log.flush();
    line->receive("after");
    // The bytes and the report may come in either order, so both are awaited.
    ASSERT_TRUE(waitUntil([&] { return display.in == "beforeafter" && !failures.isEmpty(); }));
    // Lets a second report that is already queued arrive, so the exact comparison below catches
    // it.
    test::drainEvents();

    EXPECT_EQ(failures, QStringList{QStringLiteral("Logging to %1 stopped: No such file or directory").arg(file())});
    EXPECT_FALSE(log.isRunning());
    // The test never takes the log out of traffic itself; its stopping has to do that.
    EXPECT_FALSE(traffic.hasSink(&log));
    EXPECT_TRUE(port.Connected());
}

// A file system of 64 KiB fills up under a flood; needs root for the mount.
class DiskFullTest : public ScriptedLogTest {
protected:
    void SetUp() override {
        ScriptedLogTest::SetUp();
        small = std::make_unique<quorvel::test::SmallTmpfs>(dir.filePath(QStringLiteral("small")), "64k");
        ASSERT_TRUE(small->ok()) << small->why().toStdString();
        mountPoint = small->path();
    }
    // An open log file would keep the mount busy, and log, a member of the base class, outlives
    // small, so it is stopped by hand. By then a full disk may have ended the log already, so
    // stop() must accept that too.
    void TearDown() override {
        log.stop(); // before the file system goes
        small.reset();
    }
    std::unique_ptr<quorvel::test::SmallTmpfs> small;
    QString mountPoint;
};

TEST_F(DiskFullTest, AFullDiskStopsTheLogAndNothingElse) {
    const QString path = mountPoint + QStringLiteral("/log.bin");
    log.start(path, {LogForm::Raw, false, false});
    traffic.addSink(&log);
    // Four times what the file system holds, so the log must fail while the display still gets
    // everything.
    std::string flood(256 * 1024, 'x');
    line->receive(flood);
    ASSERT_TRUE(waitUntil([&] { return display.in.size() == qsizetype(flood.size()) && !failures.isEmpty(); }));
    // Sent after the failure to see that reading goes on. The flood is all 'x', so this ending can
    // only be the new bytes.
    line->receive("more");
    ASSERT_TRUE(waitUntil([&] { return display.in.endsWith("more"); }));
    test::drainEvents();

    EXPECT_EQ(failures, QStringList{QStringLiteral("Logging to %1 stopped: No space left on device").arg(path)});
    EXPECT_FALSE(log.isRunning());
    EXPECT_TRUE(port.Connected());
    const QByteArray kept = readFile(path);
    EXPECT_GT(kept.size(), 0);
    EXPECT_TRUE(QByteArray::fromStdString(flood).startsWith(kept));
}

// A flood over a real pty through the component, logged raw and as text at
// once, with a reconnection in the middle.
TEST_F(LogFileTest, PtyFloodReachesRawAndTextLogsWhole) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    TComPort port;
    port.SetPort(pty.slavePath());
    Traffic traffic(port);
    QObject::connect(&port, &TComPort::OnRxChar, &traffic, [&](int) { traffic.readBurst(); });
    LogFile raw, text;
    raw.start(file("raw.bin"), {LogForm::Raw, false, false});
    text.start(file("text.log"), {LogForm::Text, false, false});
    traffic.addSink(&raw);
    traffic.addSink(&text);

    QByteArray sent;
    // i * 31 alone repeats every 256 bytes; i / 97 shifts it, so displaced blocks show. At i = 97
    // the sum is 3007 + 1, which masks to 192.
    for (int i = 0; i < 600'000; ++i)
        sent.append(char((i * 31 + i / 97) & 0xFF));
    // Six bytes for six, so the size stays. They make sure that CR LF pairs and a short line
    // occur.
    sent.replace(1000, 6, "\r\nab\r\n");
    const qsizetype half = sent.size() / 2;
    const int64_t startMs = QDateTime::currentMSecsSinceEpoch();
    for (const QByteArray& part : {sent.left(half), sent.mid(half)}) {
        port.Open();
        // Writes from a thread of its own because a pty buffers only a little: the writer blocks
        // until the other side is read.
        std::thread writer([&] { pty.writeAll(part, 20000); });
        // readBurst() runs on this thread, since traffic is the context of its connection, so none
        // of this part is counted yet although the writer has begun.
        const int64_t goal = traffic.receivedTotal() + part.size();
        // The result is kept until the thread is joined: an ASSERT returning with the writer still
        // joinable would end the whole program.
        const bool all = waitUntil([&] { return traffic.receivedTotal() >= goal; }, 20000);
        writer.join();
        ASSERT_TRUE(all);
        port.Close();
    }
    raw.stop();
    text.stop();
    const int64_t endMs = QDateTime::currentMSecsSinceEpoch();

    EXPECT_TRUE(readFile(file("raw.bin")) == sent);
    const TextLog log = parseTextLog(readFile(file("text.log")));
    EXPECT_TRUE(log.bytes == sent);
    ASSERT_FALSE(log.times.empty());
    // Arrival times must not run backwards, and all must lie between the moments taken before the
    // first Open() and after the last stop().
    EXPECT_TRUE(std::is_sorted(log.times.begin(), log.times.end()));
    EXPECT_GE(log.times.front(), startMs);
    EXPECT_LE(log.times.back(), endMs);
}

} // namespace
} // namespace quorvel
