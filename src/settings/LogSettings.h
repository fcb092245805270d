#pragma once
// The log file's own section of the settings file, "Mitschnitt": the folder a
// log was last started in, its form, whether sent text goes into it and
// whether an existing file is appended to. Nothing here says a log was
// running: a log is only ever started by the user.
//
//   [Mitschnitt]
//   Ordner=/home/user/logs
//   Form=1          (0 raw, 1 text)
//   Gesendet=1      (sent text in the text form)
//   Anhaengen=1     (append; 0 replaces)
//   Datei=run.log   (the last log's file name, in Ordner)
//
// Reading goes by the file's rules (IniFile.h): a missing key or one that is
// not a number gives the default, a form other than 0 or 1 too. Writing
// changes only this section's keys in memory; the caller saves the file.

#include "serial/LogFile.h"
#include "settings/IniFile.h"

#include <QString>

namespace quorvel {

struct LogSettings {
    QString folder; // empty: none chosen yet
    LogForm form = LogForm::Text;
    bool logSent = false;
    bool append = true;
    QString fileName; // empty: none chosen yet

    bool operator==(const LogSettings&) const = default;
};

LogSettings loadLogSettings(const IniFile& ini);
void storeLogSettings(IniFile& ini, const LogSettings& settings);

} // namespace quorvel
