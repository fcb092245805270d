// The command line, read before any window: what each form of it asks for,
// and the message and exit code of every kind of bad input.

#include "app/CommandLine.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

using Action = CommandLine::Action;

// Builds an expected result: a default CommandLine with change applied, so that a table row names
// only the fields in which it differs from the defaults.
CommandLine run(const std::function<void(CommandLine&)>& change = {}) {
    CommandLine c;
    // Calling an empty std::function throws, so a plain run() skips it and yields the defaults,
    // which is what an empty argument list must parse to.
    if (change)
        change(c);
    return c;
}

// The expected result for rows that only override the port or its speed. nullptr for name means
// that no --port was given; an empty rate or custom means the same for that part of --baud.
CommandLine port(const char* name, std::optional<TBaudRate> rate = {}, std::optional<int32_t> custom = {}) {
    return run([&](CommandLine& c) {
        // The name is set only when there is one, so that a row about --baud expects the port
        // field just as the constructor leaves it.
        if (name != nullptr)
            c.port.port = QString::fromUtf8(name);
        // Assigned even when empty: a listed speed must come back without a custom rate, so "9600"
        // expects br9600 here and nothing in customBaudRate, while "250000" expects brCustom and
        // 250000.
        c.port.baudRate = rate;
        c.port.customBaudRate = custom;
    });
}

// Parses each argument list, which holds no program name, and compares the result field by field
// with the row's. A field added to CommandLine needs its own comparison in the loop, or no row
// will notice it.
TEST(CommandLine, GoodCommandLines) {
    struct Case {
        QStringList arguments;
        // The complete result, not just what the arguments mention: an option that also changed
        // some other compared field would fail its row.
        CommandLine expected;
    };
    // The rate rows go from 1 to 2147483647, the largest int32_t. A repeated option replaces the
    // earlier one as a whole: 31250 and then 9600 leaves br9600 with an empty custom rate.
    const Case cases[] = {
        {{}, run()},
        {{"--help"}, run([](CommandLine& c) { c.action = Action::ShowHelp; })},
        {{"-h"}, run([](CommandLine& c) { c.action = Action::ShowHelp; })},
        {{"--version"}, run([](CommandLine& c) { c.action = Action::ShowVersion; })},
        // The first of the two wins; other options may stand beside them.
        {{"--version", "--help"}, run([](CommandLine& c) { c.action = Action::ShowVersion; })},
        {{"--port", "x", "--help"}, run([](CommandLine& c) {
             c.action = Action::ShowHelp;
             c.port.port = "x";
         })},
        {{"--settings", "/tmp/q.ini"}, run([](CommandLine& c) { c.settingsFile = "/tmp/q.ini"; })},
        {{"--settings=rel/q.ini"}, run([](CommandLine& c) { c.settingsFile = "rel/q.ini"; })},
        {{"--port", "/dev/ttyUSB0"}, port("/dev/ttyUSB0")},
        {{"--port=/dev/pts/3"}, port("/dev/pts/3")},
        {{"--port", "a=b"}, port("a=b")}, // only the option's own "=" splits
        {{"--port", "-odd"}, port("-odd")},
        {{"--port", "a", "--port", "b"}, port("b")}, // the last one counts
        {{"--baud", "115200"}, port(nullptr, br115200)},
        {{"--baud=110"}, port(nullptr, br110)},
        {{"--baud", "256000"}, port(nullptr, br256000)},
        {{"--baud", "09600"}, port(nullptr, br9600)}, // a listed speed, however written
        {{"--baud", "Custom"}, port(nullptr, brCustom)}, // keeps the file's custom rate
        {{"--baud", "cUsToM"}, port(nullptr, brCustom)},
        {{"--baud", "250000"}, port(nullptr, brCustom, 250000)},
        {{"--baud", "1"}, port(nullptr, brCustom, 1)},
        {{"--baud", "2147483647"}, port(nullptr, brCustom, 2147483647)},
        {{"--baud", "9600", "--baud", "31250"}, port(nullptr, brCustom, 31250)},
        {{"--baud", "31250", "--baud", "9600"}, port(nullptr, br9600)}, // no custom rate left over
        {{"--connect"}, run([](CommandLine& c) { c.connect = true; })},
        {{"--share", "--connect"}, run([](CommandLine& c) {
             c.share = true;
             c.connect = true;
         })},
        {{"--settings", "s.ini", "--port", "p", "--baud", "300", "--connect"}, run([](CommandLine& c) {
             c.settingsFile = "s.ini";
             c.port.port = "p";
             c.port.baudRate = br300;
             c.connect = true;
         })},
        // Qt's own options stay for Qt, with their values.
        {{"-platform", "offscreen", "--connect"}, run([](CommandLine& c) { c.connect = true; })},
        {{"--platform", "xcb", "-style=fusion", "-reverse", "-display", ":1"}, run()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine got = parseCommandLine(c.arguments);
        // When a good line is refused, the parser's own message is printed with the mismatch and
        // tells why.
        EXPECT_EQ(got.action, c.expected.action) << got.error.toStdString();
        EXPECT_EQ(got.settingsFile, c.expected.settingsFile);
        // Compares port name, listed rate and custom rate in one go.
        EXPECT_EQ(got.port, c.expected.port);
        EXPECT_EQ(got.connect, c.expected.connect);
        EXPECT_EQ(got.share, c.expected.share);
        // Qt holds a null and an empty string equal, so either one passes as no error.
        EXPECT_EQ(got.error, QString());
    }
}

// The whole message is checked, not only the failure: what is wrong, then the pointer to --help,
// each on its own line.
TEST(CommandLine, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        QStringList arguments;
        // nullptr stands for the long baud rate message, which the loop builds from the row's
        // second argument.
        const char* firstLine;
    };
    // The refused numbers begin right outside the accepted range: 0 lies below 1, and 2147483648
    // is one more than an int32_t holds. Signs, blanks, fractions and hexadecimal forms are
    // refused too, not trimmed or converted.
    const Case cases[] = {
        {{"--frobnicate"}, "quorvel: unknown option '--frobnicate'"},
        {{"--frob=1"}, "quorvel: unknown option '--frob=1'"},
        {{"-x"}, "quorvel: unknown option '-x'"},
        {{"--"}, "quorvel: unknown option '--'"},
        {{"--Port", "a"}, "quorvel: unknown option '--Port'"},
        {{"/dev/ttyUSB0"}, "quorvel: unexpected argument '/dev/ttyUSB0'"},
        {{"-"}, "quorvel: unexpected argument '-'"},
        {{"--port"}, "quorvel: option '--port' needs a value"},
        {{"--port", "--connect"}, "quorvel: option '--port' needs a value"},
        {{"--settings"}, "quorvel: option '--settings' needs a value"},
        {{"--baud"}, "quorvel: option '--baud' needs a value"},
        {{"--port="}, "quorvel: option '--port' needs a value that is not empty"},
        {{"--settings", ""}, "quorvel: option '--settings' needs a value that is not empty"},
        {{"--connect=yes"}, "quorvel: option '--connect' takes no value"},
        {{"--share=2217"}, "quorvel: option '--share' takes no value"},
        {{"--help=1"}, "quorvel: option '--help' takes no value"},
        {{"--version=2"}, "quorvel: option '--version' takes no value"},
        {{"-platform"}, "quorvel: option '-platform' needs a value"},
        // Rates that are none.
        {{"--baud", "0"}, "quorvel: '0' is no baud rate: give one of 110 ... 256000, Custom, or a whole number "
                          "from 1 to 2147483647"},
        {{"--baud", "-9600"}, nullptr},
        {{"--baud", "+9600"}, nullptr},
        {{"--baud", "9600.5"}, nullptr},
        {{"--baud", " 9600"}, nullptr},
        {{"--baud", "9600 "}, nullptr},
        {{"--baud", "0x2580"}, nullptr},
        {{"--baud", "$2580"}, nullptr},
        {{"--baud", "2147483648"}, nullptr},
        {{"--baud", "99999999999999999999"}, nullptr},
        {{"--baud", "fast"}, nullptr},
        {{"--baud", "١٢٣"}, nullptr}, // digits, but not ASCII ones
        // An error wins over help, wherever it stands.
        {{"--help", "--bogus"}, "quorvel: unknown option '--bogus'"},
        {{"--bogus", "--version"}, "quorvel: unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine got = parseCommandLine(c.arguments);
        EXPECT_EQ(got.action, Action::Fail);
        const QStringList lines = got.error.split(u'\n');
        // Two lines that each end in a line break split into three pieces, the last one empty.
        // This is an ASSERT because the pieces are indexed below; when it fails, the remaining
        // rows do not run.
        ASSERT_EQ(lines.size(), 3) << got.error.toStdString();
        // Rows without a text of their own need at least two arguments, as arguments[1] is quoted
        // in the expected message.
        if (c.firstLine != nullptr)
            EXPECT_EQ(lines[0], QString::fromUtf8(c.firstLine));
        else
            EXPECT_EQ(lines[0], "quorvel: '" + c.arguments[1] +
                                    "' is no baud rate: give one of 110 ... 256000, Custom, or a whole number "
                                    "from 1 to 2147483647");
        EXPECT_EQ(lines[1], "Try 'quorvel --help' for more information.");
        // The empty last piece shows that the message ends in a line break with nothing after it.
        EXPECT_EQ(lines[2], QString());
    }
}

TEST(CommandLine, VersionAndHelpTexts) {
    // No line break belongs to this text, although the program's --version output ends in one.
    EXPECT_EQ(versionText(), "Quorvel 2.1.1");
    const QString help = helpText();
    EXPECT_TRUE(help.startsWith("Usage: quorvel [OPTION]...\n"));
    EXPECT_TRUE(help.endsWith(u'\n'));
    for (const char* option : {"--settings FILE", "--port NAME", "--baud RATE", "--connect", "--help", "--version"})
        EXPECT_TRUE(help.contains(QString::fromUtf8(option))) << option;
    // At most 79 characters keeps each line clear of the last column of an 80-column terminal. The
    // final line break yields an empty last piece, which passes as well.
    for (const QString& line : help.split(u'\n'))
        EXPECT_LE(line.size(), 79) << line.toStdString();
}

// The port override on the settings the file gave.
TEST(PortOverride, ReplacesOnlyWhatWasGiven) {
    // Settings as if read from a file. Parity is the one that none of the rows' options touches,
    // so it must come out unchanged.
    PortSettings fromFile;
    fromFile.Port = "COM9";
    fromFile.BaudRate = brCustom;
    fromFile.CustomBaudRate = 31250;
    fromFile.Parity = prEven;
    struct Case {
        const char* name;
        QStringList arguments;
        QString port;
        TBaudRate rate;
        int32_t custom;
    };
    const Case cases[] = {
        {"nothing", {}, "COM9", brCustom, 31250},
        {"port only", {"--port", "/dev/ttyS9"}, "/dev/ttyS9", brCustom, 31250},
        {"listed rate keeps the custom rate", {"--baud", "19200"}, "COM9", br19200, 31250},
        {"Custom keeps the file's custom rate", {"--baud", "custom"}, "COM9", brCustom, 31250},
        {"other number", {"--baud", "500000"}, "COM9", brCustom, 500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each row, so that one row's override cannot show up in the next.
        PortSettings s = fromFile;
        // Only what the arguments gave is written into s. With "--baud 19200" the rate becomes
        // br19200 and the custom rate stays 31250; with 500000 both change.
        parseCommandLine(c.arguments).port.applyTo(s);
        EXPECT_EQ(s.Port, c.port);
        EXPECT_EQ(s.BaudRate, c.rate);
        EXPECT_EQ(s.CustomBaudRate, c.custom);
        EXPECT_EQ(s.Parity, prEven);
    }
}

} // namespace
