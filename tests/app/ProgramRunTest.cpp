// The real program with the command lines that end before a window: what it
// prints, where, and its exit code.

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QByteArray out, err;
};

Outcome runProgram(const QStringList& arguments, bool withDisplay) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A window would need a display; without one Qt aborts, so a run that
    // tried to show a window would fail loudly here.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    if (withDisplay)
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    else
        environment.insert("QT_QPA_PLATFORM", "xcb");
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

} // namespace
