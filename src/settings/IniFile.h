#pragma once
// The settings file: an INI text file of "[Section]" lines and "Key=Value"
// lines below them.
//
// Reading
// - Section and key names match without regard to case. A key that occurs
//   twice counts where it occurs first (also across repeated sections); a key
//   new to a repeated section is added to its first occurrence.
// - A value is the text after the first "=", without the blanks (spaces, tabs)
//   at its ends and without one pair of enclosing double or single quotes;
//   at most valueLimit characters of it are read.
// - Lines whose first non-blank character is ";" or "#" are comments; lines
//   without "=" and lines before the first section carry no key.
// - Numbers go through the whole-number conversion; a yes/no value is a
//   number, 0 no, anything else yes. An empty or unconvertible value gives
//   the default. Text keys with an empty value read as empty text.
//
// Writing
// - A key is replaced where it stands (its line keeps its own spelling of the
//   key and its line ending), or added after the last line of its section;
//   a missing section is added at the end of the file. Every other line stays
//   byte for byte as it was. New lines end in LF; a last line without a line
//   ending gets one (CRLF when it ends in CR, so the CR stays part of it).
// - Values are written as text; one that would lose blanks or quotes on the
//   way back is written inside double quotes. Line breaks in a value are
//   written as blanks, so a value can never start a new line of its own.
//
// An IniFile reads the whole file when it is made; writes change only the
// copy in memory until save() replaces the file in one step (see
// AtomicWrite.h). The file is not locked between the two; SettingsFile.h
// reads and saves under a lock.
//
// Encoding: UTF-8 (a leading byte-order mark is accepted and kept).

#include "core/Failure.h"
#include "settings/AtomicWrite.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel {

// A failed save. Its message is the one the user sees:
// "In <path> kann nicht geschrieben werden".
class IniWriteError : public Failure {
public:
    IniWriteError(const QString& path, int systemError);
    int systemError() const noexcept { return systemError_; }

private:
    int systemError_;
};

class IniFile {
public:
    static constexpr qsizetype valueLimit = 2047;
    // Larger files are not settings files; they read as unreadable.
    static constexpr qint64 sizeLimit = 16 * 1024 * 1024;

    enum class LoadState {
        Missing,    // no file: every key reads its default, save creates it
        Loaded,     // read in full
        Unreadable, // there but not readable: defaults, and save refuses
    };

    // Reads the file at path; a missing or unreadable file gives an empty one.
    explicit IniFile(QString path);
    // As if the file at path held contents (nothing is read).
    IniFile(QString path, const QByteArray& contents);

    const QString& path() const { return path_; }
    // From now on save() writes to path; the contents stay as read (a file
    // read as the starting point of another).
    void setPath(QString path) { path_ = std::move(path); }
    LoadState loadState() const { return loadState_; }
    int loadError() const { return loadError_; } // errno when Unreadable

    bool hasSection(const QString& section) const;
    // The value after the reading rules, or nothing when the key is absent.
    std::optional<QString> value(const QString& section, const QString& key) const;

    QString readString(const QString& section, const QString& key, const QString& fallback) const;
    int32_t readInteger(const QString& section, const QString& key, int32_t fallback) const;
    bool readBool(const QString& section, const QString& key, bool fallback) const;

    // Names must not hold "=", "]" or line breaks.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int32_t value);
    void writeBool(const QString& section, const QString& key, bool value);

    // The bytes save() writes.
    QByteArray contents() const;

    // Replaces the file with contents(). Throws IniWriteError; the file is
    // then as it was. A file that was there but could not be read is never
    // overwritten, since its content would be lost.
    void save();
    // Same, writing through writer (tests make it fail part-way).
    void save(const ChunkWriter& writer);

private:
    struct Line {
        enum Kind { Other, Section, Key };
        QByteArray raw; // without its line ending
        QByteArray eol; // "\n", "\r\n", or empty for a last line without one
        Kind kind = Other;
        QString name;  // section or key name, trimmed
        QString value; // key lines: the value after the reading rules
    };

    static Line parseLine(QByteArray raw, QByteArray eol, bool first);
    void load();
    void parse(const QByteArray& data);
    // Index of the first header line of section, or -1.
    qsizetype findSection(const QString& section) const;
    // One past the last line of the section whose header is at index.
    qsizetype sectionEnd(qsizetype header) const;
    // Index of the key's first line in any section of that name, or -1.
    qsizetype findKey(const QString& section, const QString& key) const;
    void insertLine(qsizetype at, Line line);

    QString path_;
    LoadState loadState_ = LoadState::Missing;
    int loadError_ = 0;
    std::vector<Line> lines_;
};

} // namespace quorvel
