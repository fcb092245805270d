#pragma once
// A text file as the lines a "text lines" send puts on the line: every line
// end of the file (CR LF, LF or a lone CR) becomes the chosen ending, and a
// last line without an end gets one too, so a prompt runs it. An empty
// ending sends the lines without any. An empty file has no line.

#include <QByteArray>
#include <QList>

namespace quorvel {

QList<QByteArray> textLines(const QByteArray& file, const QByteArray& ending);

} // namespace quorvel
