#pragma once
// Where the settings file lives.
//
// By default beside the program: the program's path with its extension
// replaced by ".INI". That place is taken when a save can replace the file
// there, which is when the folder that holds it can be written to (a save
// writes a new file beside the old one and renames it over). Otherwise the
// file is $XDG_CONFIG_HOME/quorvel/quorvel.INI ($HOME/.config/... when the
// variable is unset, empty or not an absolute path), made with its folder on
// the first save; a file beside the program that can be read serves as the
// starting point until then. --settings FILE names the file outright.

#include <QString>
#include <functional>

namespace quorvel {

// The file that is read and saved, and the file read in its place while it
// does not exist yet.
struct SettingsLocation {
    QString file;
    QString startingPoint; // empty: none

    SettingsLocation() = default;
    // A plain path: read from and saved to that file.
    SettingsLocation(QString path) : file(std::move(path)) {} // NOLINT: implicit on purpose

    bool operator==(const SettingsLocation&) const = default;
};

// What the choice is made from.
struct SettingsPlaces {
    QString executable;    // the program's own file
    QString explicitFile;  // --settings; empty when not given
    QString xdgConfigHome; // the variable's value; empty when unset
    QString home;          // the user's home folder
};

// The questions the choice asks of the file system; tests answer them from a
// table. systemProbe() asks the system, with the process's effective ids.
struct PlaceProbe {
    std::function<bool(const QString& file)> canRead;
    // Whether a save can replace file: the folder holding its final target
    // (links followed) lets us create and rename files.
    std::function<bool(const QString& file)> canReplace;
};
PlaceProbe systemProbe();

// The extension is the file name's part from its last dot on; a name without
// one gets ".INI" appended. A dot that starts the name (a hidden file) begins
// no extension. Folders' dots play no part. An empty path gives an empty one.
QString iniPathForExecutable(const QString& executablePath);

// The file in the user's configuration folder.
QString userSettingsFile(const SettingsPlaces& places);

SettingsLocation chooseSettingsLocation(const SettingsPlaces& places, const PlaceProbe& probe = systemProbe());

// The places of the running process: XDG_CONFIG_HOME and HOME from the
// environment (the password database when HOME is unset).
SettingsPlaces settingsPlacesOfThisProcess(const QString& executable, const QString& explicitFile);

} // namespace quorvel
