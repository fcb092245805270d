/*
 * Parses an INI file into a list of lines, answers lookups from that list and writes it back. Each
 * line keeps its original bytes beside the parsed name and value: lookups use the parsed part,
 * contents() joins the bytes, and so an untouched line survives a save unchanged. Writes replace
 * or insert single lines in memory, and save() hands the joined bytes to replaceFileContents().
 * The load state links both ends: a file that could not be read gives an empty list, and save()
 * then refuses to replace it.
 */
#include "settings/IniFile.h"

#include "core/IntConversion.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

bool enclosedInQuotes(const QString& text) {
    return text.size() >= 2 && isQuote(text.front()) && text.front() == text.back();
}

// The quotes come off before the length is checked, so a quoted value of 2047 characters is read
// whole. Only one pair goes: ""a"" reads as "a" with its quotes. A lone quote character is too
// short to be a pair and stays.
QString readValue(const QString& afterEquals) {
    QString v = trimBlanks(afterEquals);
    if (enclosedInQuotes(v))
        v = v.mid(1, v.size() - 2);
    if (v.size() > IniFile::valueLimit) {
        qsizetype n = IniFile::valueLimit;
        if (v[n - 1].isHighSurrogate())
            --n; // never keep half a character
        v.truncate(n);
    }
    return v;
}

// The text that reads back as value.
QByteArray encodeValue(QString value) {
    // Line breaks are replaced before the test for quoting, because one at the end turns into a
    // blank that the reader would trim: "a" plus a line feed is written as "a " inside quotes. A
    // value already enclosed in quotes gets a second pair, since readValue() takes one off.
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    const bool quote =
        !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()) || enclosedInQuotes(value));
    return quote ? '"' + value.toUtf8() + '"' : value.toUtf8();
}

const QByteArray byteOrderMark("\xEF\xBB\xBF");

} // namespace

IniWriteError::IniWriteError(const QString& path, int systemError)
    : Failure(QStringLiteral("In %1 kann nicht geschrieben werden").arg(path)), systemError_(systemError) {}

IniFile::IniFile(QString path) : path_(std::move(path)) {
    load();
}

void IniFile::load() {
    if (path_.isEmpty())
        return;
    // Non-blocking, so a pipe put in the file's place cannot hang the start.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // No file, or a path leading through something that is no folder, leaves the state at
        // Missing, so save() may still create the file. Any other failure has to count as
        // Unreadable, or a save would replace contents nobody has seen.
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        loadState_ = LoadState::Unreadable;
        loadError_ = errno;
        return;
    }
    QByteArray data;
    int err = 0;
    struct stat st;
    // Opening a folder for reading succeeds, so the kind of file is checked on the open
    // descriptor. The size check here spares reading a file that is too large; the loop checks
    // again as it reads.
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (st.st_size > sizeLimit)
        err = EFBIG;
    while (!err) {
        char buffer[16384];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        else if (n == 0)
            break;
        else if (data.size() + n > sizeLimit)
            err = EFBIG; // grew while being read
        else
            data.append(buffer, n);
    }
    ::close(fd);
    // What was read before the failure is dropped, so half a file never passes for a whole one.
    if (err) {
        loadState_ = LoadState::Unreadable;
        loadError_ = err;
        return;
    }

    parse(data);
}

// Counts as Loaded without looking at the disk, so save() will replace whatever is at path.
IniFile::IniFile(QString path, const QByteArray& contents) : path_(std::move(path)) {
    parse(contents);
}

void IniFile::parse(const QByteArray& data) {
    loadState_ = LoadState::Loaded;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype newline = data.indexOf('\n', start);
        // Reached only when the data does not end in a line feed; this last line gets an empty
        // eol, which insertLine() looks for. Data that does end in one yields no extra empty line.
        if (newline < 0) {
            lines_.push_back(parseLine(data.mid(start), QByteArray(), lines_.empty()));
            break;
        }
        // For "a=1\r\n" the line feed is at 4 and the CR at 3, so raw is "a=1" and eol holds both
        // bytes. The test against start keeps the look back inside the current line.
        const bool crlf = newline > start && data[newline - 1] == '\r';
        const qsizetype end = crlf ? newline - 1 : newline;
        lines_.push_back(parseLine(data.mid(start, end - start), crlf ? "\r\n" : "\n", lines_.empty()));
        start = newline + 1;
    }
}

IniFile::Line IniFile::parseLine(QByteArray raw, QByteArray eol, bool first) {
    Line line;
    line.raw = std::move(raw);
    line.eol = std::move(eol);
    QByteArrayView bytes(line.raw);
    // The mark is skipped only for parsing and stays in raw, so a header on the first line is
    // recognised and the mark is still saved.
    if (first && bytes.startsWith(byteOrderMark))
        bytes = bytes.sliced(byteOrderMark.size());
    const QString text = trimBlanks(QString::fromUtf8(bytes));
    if (text.startsWith(u'[')) {
        // Text after the "]" is ignored. Without a "]" the rest of the line is the name, so
        // "[ComPort" still opens that section.
        qsizetype close = text.indexOf(u']');
        if (close < 0)
            close = text.size();
        line.kind = Line::Section;
        line.name = trimBlanks(text.mid(1, close - 1));
        return line;
    }
    if (text.startsWith(u';') || text.startsWith(u'#'))
        return line;
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return line;
    line.name = trimBlanks(text.left(equals));
    if (line.name.isEmpty())
        return line;
    line.kind = Line::Key;
    line.value = readValue(text.mid(equals + 1));
    return line;
}

qsizetype IniFile::findSection(const QString& section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && lines_[i].name.compare(section, Qt::CaseInsensitive) == 0)
            return static_cast<qsizetype>(i);
    return -1;
}

qsizetype IniFile::sectionEnd(qsizetype header) const {
    auto i = static_cast<size_t>(header) + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section)
        ++i;
    return static_cast<qsizetype>(i);
}

// Each header switches the match on or off, so repeated sections are all searched. With the lines
// [A], x=1, [B], [a], y=2, looking for y in A gives index 4.
qsizetype IniFile::findKey(const QString& section, const QString& key) const {
    bool inSection = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Line::Section)
            inSection = line.name.compare(section, Qt::CaseInsensitive) == 0;
        else if (inSection && line.kind == Line::Key && line.name.compare(key, Qt::CaseInsensitive) == 0)
            return static_cast<qsizetype>(i);
    }
    return -1;
}

bool IniFile::hasSection(const QString& section) const {
    return findSection(section) >= 0;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    const qsizetype at = findKey(section, key);
    if (at < 0)
        return std::nullopt;
    return lines_[static_cast<size_t>(at)].value;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& fallback) const {
    return value(section, key).value_or(fallback);
}

int32_t IniFile::readInteger(const QString& section, const QString& key, int32_t fallback) const {
    const std::optional<QString> text = value(section, key);
    if (!text)
        return fallback;
    return tryStrToInt(*text).value_or(fallback);
}

bool IniFile::readBool(const QString& section, const QString& key, bool fallback) const {
    const std::optional<QString> text = value(section, key);
    if (!text)
        return fallback;
    const std::optional<int32_t> number = tryStrToInt(*text);
    return number ? *number != 0 : fallback;
}

void IniFile::insertLine(qsizetype at, Line line) {
    // Only the last line can lack an ending; without this the new line would run on from it.
    if (at > 0 && lines_[static_cast<size_t>(at - 1)].eol.isEmpty()) {
        // A last line that ends in a lone CR keeps it: a plain LF after it
        // would read as CRLF, and the CR (with the blanks before it) would
        // drop out of the line.
        Line& last = lines_[static_cast<size_t>(at - 1)];
        last.eol = last.raw.endsWith('\r') ? "\r\n" : "\n";
    }
    lines_.insert(lines_.begin() + at, std::move(line));
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    // The assertion is gone in release builds, so callers must keep to this themselves: a key
    // "a=b" would read back as key "a".
    Q_ASSERT(!key.contains(u'=') && !section.contains(u']'));
    const QByteArray encoded = encodeValue(value);
    // Only the first occurrence is replaced, the same one that value() reads; later duplicates
    // stay as they are.
    if (const qsizetype at = findKey(section, key); at >= 0) {
        Line& line = lines_[static_cast<size_t>(at)];
        // Keep the line's own spelling of the key and the blanks around it.
        const QByteArray before = line.raw.left(line.raw.indexOf('='));
        // Parsing the new text again keeps the value in memory equal to what a reload would give,
        // including the length limit. A matched key always stands below a header, so it is never
        // the first line and needs no byte-order mark handling.
        line = parseLine(before + '=' + encoded, line.eol, false);
        return;
    }
    qsizetype header = findSection(section);
    if (header < 0) {
        header = static_cast<qsizetype>(lines_.size());
        insertLine(header, parseLine('[' + section.toUtf8() + ']', "\n", lines_.empty()));
    }
    // After the section's last non-blank line, so blank lines that separate
    // it from the next section stay between them.
    qsizetype insertAt = sectionEnd(header);
    // With [A], x=1, an empty line and [B], the section ends at 3 and the new key goes in at 2.
    // The bound at header + 1 keeps it below its own header when the section holds nothing else.
    while (insertAt > header + 1 && lines_[static_cast<size_t>(insertAt - 1)].raw.trimmed().isEmpty())
        --insertAt;
    insertLine(insertAt, parseLine(key.toUtf8() + '=' + encoded, "\n", false));
}

void IniFile::writeInteger(const QString& section, const QString& key, int32_t value) {
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray IniFile::contents() const {
    QByteArray out;
    for (const Line& line : lines_)
        out += line.raw + line.eol;
    return out;
}

void IniFile::save() {
    save(ChunkWriter());
}

void IniFile::save(const ChunkWriter& writer) {
    // setPath() does not clear this state, so a file that could not be read cannot be saved under
    // another path either.
    if (loadState_ == LoadState::Unreadable)
        throw IniWriteError(path_, loadError_);
    if (const int err = replaceFileContents(path_, contents(), writer))
        throw IniWriteError(path_, err);
    // The file now holds what we wrote; a later save may go ahead.
    loadState_ = LoadState::Loaded;
}

} // namespace quorvel
