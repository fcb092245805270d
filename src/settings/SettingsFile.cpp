/*
 * Reads the settings file and saves it as a locked read-change-replace cycle. The
 * storeSettingsFile overloads only supply the change, a function that writes sections into the
 * fresh copy; updateSettingsFile does the rest. Its order matters: folders, lock, clean-up,
 * reading, change, save. Failed writes surface as SettingsStoreFailure.
 */
#include "settings/SettingsFile.h"

#include "settings/ComPortSettings.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quorvel {

namespace {

// Makes the missing folders above file; an error shows up in the save.
void makeFoldersFor(const QString& file) {
    // For "/home/a/x.INI" this tries "/home", then "/home/a"; starting at 1 skips the root.
    // Folders that exist make mkdir fail, which is ignored.
    const QByteArray path = QFile::encodeName(resolveSymlinks(file));
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        (void)::mkdir(path.left(slash).constData(), 0700);
}

// lstat does not follow links, so a link counts as existing even when its target is missing.
bool exists(const QString& file) {
    struct stat st;
    return ::lstat(QFile::encodeName(file).constData(), &st) == 0;
}

} // namespace

SettingsStoreFailure::SettingsStoreFailure(QString path, int systemError)
    : EComPort(QStringLiteral("Failed to store settings")), path_(std::move(path)), systemError_(systemError) {}

QString SettingsStoreFailure::reason() const {
    return QString::fromLocal8Bit(std::strerror(systemError_));
}

IniFile readSettingsFile(const SettingsLocation& location) {
    IniFile file(location.file);
    // Only a missing file brings in the starting point; in any other load state the file's own
    // result is returned.
    if (file.loadState() == IniFile::LoadState::Missing && !location.startingPoint.isEmpty())
        return IniFile(location.startingPoint);
    return file;
}

void updateSettingsFile(const SettingsLocation& location, const std::function<void(IniFile&)>& change,
                        const SaveOptions& options) {
    const QString& path = location.file;
    if (path.isEmpty())
        throw SettingsStoreFailure(path, ENOENT);
    // Has to come before the lock, which opens the folder and would fail without it.
    if (!exists(path))
        makeFoldersFor(path);

    // Lives until the function returns or throws, so it covers the reading, the change and the
    // replace.
    const SaveLock lock(path, options.lockWait);
    if (lock.held())
        removeStaleTemporaryFiles(path);

    // Read again under the lock, so that keys another program saved in the meantime survive unless
    // change writes them.
    IniFile ini(path);
    if (ini.loadState() == IniFile::LoadState::Missing && !location.startingPoint.isEmpty()) {
        IniFile start(location.startingPoint);
        if (start.loadState() == IniFile::LoadState::Loaded) {
            // The copy was read from the starting point; it gets the new path so that the save
            // goes there.
            start.setPath(path);
            ini = std::move(start);
        }
    }
    // Outside the try block: an exception from change reaches the caller as it is, before anything
    // is saved.
    change(ini);
    try {
        ini.save(options.writer);
    } catch (const IniWriteError& e) {
        throw SettingsStoreFailure(path, e.systemError());
    }
}

void storeSettingsFile(const SettingsLocation& location, const PortSettings& port, const ProgramSettings& program,
                       const SaveOptions& options) {
    updateSettingsFile(
        location,
        [&](IniFile& ini) {
            writePortSection(ini, port);
            writeProgramSettings(ini, program);
        },
        options);
}

void storeSettingsFile(const SettingsLocation& location, const PortSettings& port, const ProgramSettings& program,
                       const LogSettings& log, const SaveOptions& options) {
    // The {} is an empty function, which the full overload tests for and skips.
    storeSettingsFile(location, port, program, log, {}, options);
}

void storeSettingsFile(const SettingsLocation& location, const PortSettings& port, const ProgramSettings& program,
                       const LogSettings& log, const std::function<void(IniFile&)>& more,
                       const SaveOptions& options) {
    updateSettingsFile(
        location,
        [&](IniFile& ini) {
            writePortSection(ini, port);
            writeProgramSettings(ini, program);
            // A file that never saw a log keeps exactly the program's keys.
            if (log != LogSettings{} || ini.hasSection(QStringLiteral("Mitschnitt")))
                storeLogSettings(ini, log);
            // Runs last, so it sees the keys written above and can still replace them.
            if (more)
                more(ini);
        },
        options);
}

} // namespace quorvel
