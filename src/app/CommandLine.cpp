/*
 * Turns the argument list into a CommandLine value in one pass from left to right. Each argument
 * is split at its first '=' and matched against the program's own options, then against a table of
 * Qt's. The first argument that fits neither, or lacks a usable value, ends the pass at once with
 * a Fail result. A help or version request is only remembered until the pass is over, so a later
 * mistake still wins over it.
 */
#include "app/CommandLine.h"

#include <optional>

#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION must come from the build"
#endif

namespace quorvel {

namespace {

// Qt's own options as QGuiApplication and QApplication take them (one or two
// leading dashes), and whether a value follows.
struct ToolkitOption {
    const char* name;
    // The parser steps over the argument after such an option whatever it looks like, a leading
    // dash included, unless the value came after '='.
    bool takesValue;
};
constexpr ToolkitOption toolkitOptions[] = {
    {"platform", true},     {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},     {"qwindowtitle", true},  {"reverse", false},
    {"session", true},      {"display", true},            {"geometry", true},      {"style", true},
    {"stylesheet", true},   {"widgetcount", false},       {"qmljsdebugger", true},
};

// Takes the name without its dashes and compares it whole, case included. The pointer leads into
// the constant table, so it stays valid; null means that the name is not in it.
const ToolkitOption* toolkitOption(const QString& name) {
    for (const ToolkitOption& o : toolkitOptions)
        if (name == QLatin1String(o.name))
            return &o;
    return nullptr;
}

const QString tryHelp = QStringLiteral("Try 'quorvel --help' for more information.\n");

// Starts from a fresh CommandLine, so options read before the mistake do not reach the caller.
CommandLine failure(const QString& message) {
    CommandLine result;
    result.action = CommandLine::Action::Fail;
    result.error = QStringLiteral("quorvel: ") + message + u'\n' + tryHelp;
    return result;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine result;
    std::optional<CommandLine::Action> shown; // --help or --version, the first one given
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone '-' counts as a plain argument. '--' alone passes this test and ends as an
        // unknown option, since the table has no empty name.
        if (!argument.startsWith(u'-') || argument == u'-')
            return failure(QStringLiteral("unexpected argument '%1'").arg(argument));

        // "--name=value" or "--name value"
        const qsizetype equals = argument.indexOf(u'=');
        // Cutting at the first '=' lets a value hold more of them: '--settings=a=b' gives the
        // value 'a=b'.
        const QString name = equals < 0 ? argument : argument.left(equals);
        // Unset and empty differ: '--port' has no inline value and looks at the next argument,
        // while '--port=' has an empty one and is refused.
        std::optional<QString> inlineValue;
        if (equals >= 0)
            inlineValue = argument.mid(equals + 1);
        // A following "--option" is taken for the next option, not for a value.
        const auto value = [&]() -> std::optional<QString> {
            if (inlineValue)
                return inlineValue;
            // Only two dashes stop the look-ahead: '--port --connect' leaves --port without a
            // value, but '--port -x' takes '-x' as the name.
            if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QStringLiteral("--")))
                return std::nullopt;
            // Moves the loop's own index, so the value is not parsed again as an argument. A
            // second call for the same option would swallow one argument more.
            return arguments[++i];
        };
        // False even for '--connect=', where the value is there but empty.
        const auto flag = [&]() { return !inlineValue; };

        if (name == u"--help" || name == u"-h") {
            if (!flag())
                return failure(QStringLiteral("option '%1' takes no value").arg(name));
            if (!shown)
                shown = CommandLine::Action::ShowHelp;
        } else if (name == u"--version") {
            if (!flag())
                return failure(QStringLiteral("option '%1' takes no value").arg(name));
            if (!shown)
                shown = CommandLine::Action::ShowVersion;
        } else if (name == u"--connect") {
            if (!flag())
                return failure(QStringLiteral("option '%1' takes no value").arg(name));
            result.connect = true;
        } else if (name == u"--share") {
            if (!flag())
                return failure(QStringLiteral("option '%1' takes no value").arg(name));
            result.share = true;
        } else if (name == u"--settings" || name == u"--port" || name == u"--baud") {
            const std::optional<QString> given = value();
            if (!given)
                return failure(QStringLiteral("option '%1' needs a value").arg(name));
            if (given->isEmpty())
                return failure(QStringLiteral("option '%1' needs a value that is not empty").arg(name));
            if (name == u"--settings") {
                result.settingsFile = *given;
            } else if (name == u"--port") {
                result.port.port = *given;
            } else {
                const std::optional<PortOverride> rate = baudRateOverride(*given);
                if (!rate)
                    return failure(QStringLiteral("'%1' is no baud rate: give one of 110 ... 256000, Custom, "
                                                  "or a whole number from 1 to 2147483647")
                                       .arg(*given));
                // Copied field by field, because assigning the whole PortOverride would lose a
                // name set by an earlier --port. Both rate fields are written each time, so a
                // second --baud leaves nothing of the first.
                result.port.baudRate = rate->baudRate;
                result.port.customBaudRate = rate->customBaudRate;
            }
        } else if (const ToolkitOption* option =
                       toolkitOption(name.mid(name.startsWith(QStringLiteral("--")) ? 2 : 1))) {
            // Left in the arguments for Qt; only its value is stepped over.
            if (option->takesValue && !inlineValue && ++i >= arguments.size())
                return failure(QStringLiteral("option '%1' needs a value").arg(name));
        } else {
            // Shows the argument as typed, '=value' included, where the messages about values show
            // only the name.
            return failure(QStringLiteral("unknown option '%1'").arg(argument));
        }
    }
    // '--version --help' gives ShowVersion; with neither of them the action stays Run.
    if (shown)
        result.action = *shown;
    return result;
}

// Plain text that is tied to nothing in the parser: an option added to parseCommandLine() has to
// be added here by hand.
QString helpText() {
    return QStringLiteral(
        "Usage: quorvel [OPTION]...\n"
        "A serial terminal: shows every byte received on a serial port and sends\n"
        "numbers and text to it.\n"
        "\n"
        "  --settings FILE  read and save the settings in FILE; by default they live\n"
        "                   in quorvel.INI beside the program when its folder can be\n"
        "                   written, else in $XDG_CONFIG_HOME/quorvel/quorvel.INI\n"
        "                   (~/.config/quorvel/quorvel.INI)\n"
        "  --port NAME      use the serial port NAME (e.g. /dev/ttyUSB0)\n"
        "  --baud RATE      use the baud rate RATE: one of 110 300 600 1200 2400 4800\n"
        "                   9600 14400 19200 38400 56000 57600 115200 128000 256000,\n"
        "                   Custom (the custom rate of the settings), or any other\n"
        "                   whole number as a custom rate\n"
        "  --connect        open the port once the window is shown\n"
        "  --share          while the port is open, share it with other programs: on\n"
        "                   a pseudo-terminal linked as $XDG_RUNTIME_DIR/quorvel/port\n"
        "                   and on an RFC 2217 server at 127.0.0.1:2217 ([::1] too)\n"
        "  -h, --help       show this help and exit\n"
        "      --version    show the version and exit\n"
        "\n"
        "A port or rate given here replaces the settings file's for this run and is\n"
        "saved when the window closes, like any change made in the window.\n"
        "Qt's own options (-platform, -style, -display, ...) are passed on to Qt.\n"
        "\n"
        "Exit status: 0 when the window was closed or help or version was shown,\n"
        "2 when the command line was wrong.\n");
}

// The macro has to expand to a quoted string, which the compiler joins to the literal before it.
QString versionText() {
    return QStringLiteral("Quorvel " QUORVEL_VERSION);
}

} // namespace quorvel
