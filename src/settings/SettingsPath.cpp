/*
 * Chooses which settings file to use and builds its path. settingsPlacesOfThisProcess collects the
 * candidates from the process, and chooseSettingsLocation weighs them in a fixed order, asking the
 * file system only through the probe. The path helpers work on text alone, and an empty string
 * from them means that there is no such place.
 */
#include "settings/SettingsPath.h"

#include "settings/AtomicWrite.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace quorvel {

namespace {

bool accessible(const QString& path, int mode) {
    // AT_EACCESS: the ids the process acts with, not the ones it started with.
    return !path.isEmpty() && ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0;
}

QString folderOf(const QString& file) {
    const qsizetype slash = file.lastIndexOf(u'/');
    return slash > 0 ? file.left(slash) : slash == 0 ? QStringLiteral("/") : QStringLiteral(".");
}

bool isAbsolute(const QString& path) {
    return path.startsWith(u'/');
}

} // namespace

PlaceProbe systemProbe() {
    PlaceProbe probe;
    // A folder can be readable too, hence the test for a regular file.
    probe.canRead = [](const QString& file) {
        return QFileInfo(file).isFile() && accessible(file, R_OK);
    };
    probe.canReplace = [](const QString& file) {
        // Only the folder's permissions count: a read-only file in a writable folder is
        // replaceable, because the rename swaps it. Creating and renaming there needs both write
        // and search permission.
        return accessible(folderOf(resolveSymlinks(file)), W_OK | X_OK);
    };
    return probe;
}

QString iniPathForExecutable(const QString& executablePath) {
    if (executablePath.isEmpty())
        return QString();
    const qsizetype nameStart = executablePath.lastIndexOf(u'/') + 1;
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    // In "/opt/a.b/prog" the last dot (6) comes before the name (9), so ".INI" is appended; in
    // "/x/.tool" both are 3, with the same result. "/x/prog.exe" becomes "/x/prog.INI".
    const bool hasExtension = dot > nameStart;
    return (hasExtension ? executablePath.left(dot) : executablePath) + QStringLiteral(".INI");
}

QString userSettingsFile(const SettingsPlaces& places) {
    QString base = places.xdgConfigHome;
    if (!isAbsolute(base)) // relative values are to be ignored, like unset ones
        base = isAbsolute(places.home) ? places.home + QStringLiteral("/.config") : QString();
    if (base.isEmpty())
        return QString();
    // "/cfg//" becomes "/cfg". A lone "/" survives the loop and is cleared below, so the result
    // starts with one slash, not two.
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    if (base == u'/')
        base.clear();
    return base + QStringLiteral("/quorvel/quorvel.INI");
}

SettingsLocation chooseSettingsLocation(const SettingsPlaces& places, const PlaceProbe& probe) {
    // A file named outright is taken without asking the probe, even if it cannot be written.
    if (!places.explicitFile.isEmpty())
        return SettingsLocation(places.explicitFile);
    const QString beside = iniPathForExecutable(places.executable);
    if (!beside.isEmpty() && probe.canReplace(beside))
        return SettingsLocation(beside);
    const QString user = userSettingsFile(places);
    if (user.isEmpty()) // no home to go to: beside the program, where saving will fail and say so
        return SettingsLocation(beside);
    // Saves go to the user's file from here on; the one beside the program is only read.
    SettingsLocation location(user);
    if (!beside.isEmpty() && probe.canRead(beside))
        location.startingPoint = beside;
    return location;
}

SettingsPlaces settingsPlacesOfThisProcess(const QString& executable, const QString& explicitFile) {
    SettingsPlaces places;
    places.executable = executable;
    // Made absolute now, so a later change of working directory does not move the file. An empty
    // name stays empty, as that is how the choice recognises that none was given.
    places.explicitFile = explicitFile.isEmpty() ? QString() : QFileInfo(explicitFile).absoluteFilePath();
    places.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    places.home = qEnvironmentVariable("HOME");
    if (places.home.isEmpty()) {
        // Looks up the effective user, matching the ids used in the access checks. A user without
        // an entry leaves home empty, which userSettingsFile accepts.
        if (const passwd* user = ::getpwuid(::geteuid()))
            places.home = QFile::decodeName(user->pw_dir);
    }
    return places;
}

} // namespace quorvel
