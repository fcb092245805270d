#include "app/CommandLine.h"
#include "app/DisplayCheck.h"
#include "settings/SettingsPath.h"
#include "ui/Forms.h"
#include "ui/Main21.h"
#include "ui/PortSharing.h"
#include "ui/kit/ErrorReport.h"
#include "ui/kit/HandlerGuard.h"
#include "ui/kit/ProgramIcon.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv) {
    using namespace quorvel;
    // Before the application object: help, version and errors need no display.
    const CommandLine commandLine = parseCommandLine(argumentsOf(argc, argv));
    switch (commandLine.action) {
    case CommandLine::Action::ShowHelp:
        print(stdout, helpText());
        return 0;
    case CommandLine::Action::ShowVersion:
        print(stdout, versionText() + u'\n');
        return 0;
    case CommandLine::Action::Fail:
        print(stderr, commandLine.error);
        return exitUsageError;
    case CommandLine::Action::Run:
        break;
    }
    // Qt's X11 platform would abort without a word a user can act on.
    if (const QString missing =
            missingDisplayMessage(argumentsOf(argc, argv), displayEnvironmentOfThisProcess());
        !missing.isEmpty()) {
        print(stderr, missing);
        return exitNoDisplay;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(kit::applicationTitle());
    // Window titles stand as they are; an application display name would be
    // appended to each of them.
    QApplication::setApplicationDisplayName(QString());
    // Every window and dialog carries the program's icon, those without an
    // owner window too.
    QApplication::setWindowIcon(kit::programIcon());

    const SettingsPlaces places =
        settingsPlacesOfThisProcess(QCoreApplication::applicationFilePath(), commandLine.settingsFile);
    CreateForms();
    Form1->IniPath = chooseSettingsLocation(places);
    Form1->show(); // runs FormShow, which loads the settings
    if (!commandLine.port.isEmpty()) {
        // The port is closed, so this only records the new values.
        kit::guarded([&] {
            PortSettings settings = Form1->ComPort.Settings();
            commandLine.port.applyTo(settings);
            Form1->ComPort.SetSettings(settings);
        });
    }
    if (commandLine.share)
        kit::guarded([] { windowShare(*Form1).shareWith(ShareOptions{}); });
    if (commandLine.connect)
        QTimer::singleShot(0, Form1, [] { Form1->Button_Connect->click(); });
    const int result = app.exec();
    DestroyForms();
    return result;
}
