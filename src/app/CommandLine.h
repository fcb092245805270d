#pragma once
// The program's command line, read before any window (or display) exists:
//
//   quorvel [--settings FILE] [--port NAME] [--baud RATE] [--connect] [--share]
//   quorvel --help | --version
//
// An option's value follows as the next argument or after "=" (--port=NAME).
// An option given twice counts as given last. Qt's own options (-platform,
// -style, -display ...) are left for Qt. Anything else, an option without its
// value, an empty value, a bad rate or a plain argument is an error: the
// program then writes the message to stderr and ends with exitUsageError,
// before a window is made. The first error found is the one reported.

#include "settings/PortOverride.h"

#include <QString>
#include <QStringList>

namespace quorvel {

constexpr int exitUsageError = 2;

struct CommandLine {
    enum class Action {
        Run,         // start the window
        ShowHelp,    // print helpText() to stdout, exit 0
        ShowVersion, // print versionText() to stdout, exit 0
        Fail,        // print error to stderr, exit exitUsageError
    };
    Action action = Action::Run;
    QString settingsFile; // --settings; empty: the usual place
    PortOverride port;    // --port, --baud
    bool connect = false; // --connect: press Connect once the window is shown
    bool share = false;   // --share: share the port (pty, RFC 2217 on 2217) while it is open
    QString error;        // with Fail: the lines for stderr, ending in a line break

    bool operator==(const CommandLine&) const = default;
};

// arguments: as given, without the program's own name.
CommandLine parseCommandLine(const QStringList& arguments);

QString helpText();    // ends in a line break
QString versionText(); // "Quorvel 2.1.1", no line break

} // namespace quorvel
