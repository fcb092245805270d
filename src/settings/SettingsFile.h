#pragma once
// Reading and saving the settings file as a whole.
//
// A save is one replace of the whole file: under the folder's save lock
// (SaveLock.h) it removes what earlier, interrupted saves left behind, reads
// the file as it is now (or the starting point, while the file does not
// exist), lets the caller write its keys into that copy, and replaces the file
// in one step (AtomicWrite.h). Killed at any moment, the file is either as it
// was or holds everything the save wrote. Missing folders on the way to the
// file are made (0700, as the user's configuration folder is made).

#include "serial/ComPortFailure.h"
#include "serial/PortSettings.h"
#include "settings/AtomicWrite.h"
#include "settings/IniFile.h"
#include "settings/LogSettings.h"
#include "settings/ProgramSettings.h"
#include "settings/SaveLock.h"
#include "settings/SettingsPath.h"

#include <chrono>
#include <functional>

namespace quorvel {

// A failed save. Its message is the port component's, "Failed to store
// settings"; the file and the system's reason come with it.
class SettingsStoreFailure : public EComPort {
public:
    SettingsStoreFailure(QString path, int systemError);
    const QString& path() const noexcept { return path_; }
    int systemError() const noexcept { return systemError_; }
    // The system's text for systemError.
    QString reason() const;

private:
    QString path_;
    int systemError_;
};

// The file as a start reads it: location.file, or the starting point while
// the file does not exist. Never fails: what cannot be read reads as empty.
IniFile readSettingsFile(const SettingsLocation& location);

struct SaveOptions {
    ChunkWriter writer;                                     // tests make it fail part-way
    std::chrono::milliseconds lockWait = SaveLock::defaultWait; // for another program's save
};

// One save as described above; change writes the keys. Throws
// SettingsStoreFailure; the file is then as it was.
void updateSettingsFile(const SettingsLocation& location, const std::function<void(IniFile&)>& change,
                        const SaveOptions& options = {});

// The port's section and the program's keys, in one save.
void storeSettingsFile(const SettingsLocation& location, const PortSettings& port, const ProgramSettings& program,
                       const SaveOptions& options = {});
// The same with the log file's section, all in one save. The section is
// written once the log settings differ from their defaults or the file has it.
void storeSettingsFile(const SettingsLocation& location, const PortSettings& port, const ProgramSettings& program,
                       const LogSettings& log, const SaveOptions& options = {});
// The same, and then the sections that features and added windows keep of their
// own (history, macros, file transfers), written by more, all in one save.
void storeSettingsFile(const SettingsLocation& location, const PortSettings& port, const ProgramSettings& program,
                       const LogSettings& log, const std::function<void(IniFile&)>& more,
                       const SaveOptions& options = {});

} // namespace quorvel
