// The real program with the command lines that end before a window: what it
// prints, where, and its exit code.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QByteArray out, err;
};

// The environment without a display; platform empty: Qt's default.
QProcessEnvironment withoutDisplay(const QString& platform) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("XDG_SESSION_TYPE");
    if (platform.isEmpty())
        environment.remove("QT_QPA_PLATFORM");
    else
        environment.insert("QT_QPA_PLATFORM", platform);
    return environment;
}

Outcome runProgram(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUORVEL_BINARY), arguments);
    Outcome outcome;
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "the program did not end";
        return outcome;
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    outcome.exitCode = program.exitCode();
    outcome.out = program.readAllStandardOutput();
    outcome.err = program.readAllStandardError();
    return outcome;
}

// A window would need a display; offscreen has one of its own, xcb none here,
// so a run that tried to show a window would fail loudly.
Outcome runProgram(const QStringList& arguments, bool withDisplay) {
    return runProgram(arguments,
                      withoutDisplay(withDisplay ? QStringLiteral("offscreen") : QStringLiteral("xcb")));
}

TEST(ProgramRun, VersionHelpAndBadOptionsNeedNoWindow) {
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* out;      // exactly, or the start of it
        bool wholeOut;
        const char* errStart; // nullptr: nothing on stderr
    };
    const Case cases[] = {
        {{"--version"}, 0, "Quorvel 2.1.1\n", true, nullptr},
        {{"--help"}, 0, "Usage: quorvel [OPTION]...\n", false, nullptr},
        {{"-h", "--port", "x"}, 0, "Usage: quorvel [OPTION]...\n", false, nullptr},
        {{"--bogus"}, 2, "", true, "quorvel: unknown option '--bogus'\nTry 'quorvel --help'"},
        {{"--baud", "fast"}, 2, "", true, "quorvel: 'fast' is no baud rate"},
        {{"--port"}, 2, "", true, "quorvel: option '--port' needs a value\n"},
        {{"extra"}, 2, "", true, "quorvel: unexpected argument 'extra'\n"},
    };
    for (const bool withDisplay : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.arguments.join(' ').toStdString() + (withDisplay ? " (offscreen)" : " (no display)"));
            const Outcome o = runProgram(c.arguments, withDisplay);
            EXPECT_EQ(o.exitCode, c.exitCode) << o.err.toStdString();
            if (c.wholeOut)
                EXPECT_EQ(o.out.toStdString(), c.out);
            else
                EXPECT_TRUE(o.out.startsWith(c.out)) << o.out.toStdString();
            if (c.errStart == nullptr)
                EXPECT_EQ(o.err.toStdString(), "");
            else
                EXPECT_TRUE(o.err.startsWith(c.errStart)) << o.err.toStdString();
        }
    }
}

// Started to show its window where there is no display: a message a user
// can act on and exit code 1, not Qt's abort.
TEST(ProgramRun, NoDisplayIsSaidAndEndsTheProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList arguments{QStringLiteral("--settings"), dir.filePath(QStringLiteral("q.INI"))};
    for (const QString& platform : {QStringLiteral("xcb"), QString()}) {
        SCOPED_TRACE(platform.isEmpty() ? "Qt's default platform" : platform.toStdString());
        const Outcome o = runProgram(arguments, withoutDisplay(platform));
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.err.toStdString(), "quorvel: cannot open the display (DISPLAY is not set)\n");
        EXPECT_EQ(o.out.toStdString(), "");
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("q.INI"))))
            << "it ended before any settings were read";
    }
}

} // namespace
