#pragma once
// Files a receive program wrote into a folder of its own, moved into the
// folder the user chose without ever replacing a file there: a name that is
// taken gets " (1)", " (2)" ... before its extension. The move is one rename
// that refuses to replace (renameat2 RENAME_NOREPLACE, else link + unlink),
// so a file that appears meanwhile is not replaced either.

#include <QString>
#include <QStringList>

namespace quorvel {

struct PlacedFile {
    QString received; // the name the far side sent
    QString savedAs;  // the name in the target folder; empty when it could not be moved
    qint64 size = 0;
    QString failure; // the system's words when it could not be moved
};

// The first free name for `name` in folder: name itself, else "stem (n).ext".
QString freeNameIn(const QString& folder, const QString& name);

// Moves every plain file of from (sorted by name) into to. What cannot be
// moved stays in from and says why.
QList<PlacedFile> placeReceivedFiles(const QString& from, const QString& to);

// "a.bin (120 bytes)", "a.bin saved as a (1).bin (120 bytes)", one line each.
QString describePlaced(const QList<PlacedFile>& files);

} // namespace quorvel
