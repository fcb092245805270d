/*
 * Cuts the file in one pass at its line ends and puts the given ending after each piece.
 */
#include "core/TextLines.h"

namespace quorvel {

QList<QByteArray> textLines(const QByteArray& file, const QByteArray& ending) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = file.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = file.at(i);
        if (c != '\n' && c != '\r')
            continue;
        lines.append(file.mid(start, i - start) + ending);
        // Without this skip, "a\r\nb" would give an empty line between a and b.
        if (c == '\r' && i + 1 < n && file.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(file.mid(start) + ending);
    return lines;
}

} // namespace quorvel
