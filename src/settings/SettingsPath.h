#pragma once
// Where the settings file lives: beside the executable, with its name and the
// extension ".INI" in place of the executable's own.

#include <QString>

namespace quorvel {

// The extension is the file name's part from its last dot on; a name without
// one gets ".INI" appended. A dot that starts the name (a hidden file) begins
// no extension. Folders' dots play no part. An empty path gives an empty one.
QString iniPathForExecutable(const QString& executablePath);

// The settings file of the running program (needs a QCoreApplication).
QString applicationIniPath();

} // namespace quorvel
