/*
 * Prints Qt strings and string lists as quoted UTF-8, so that a failed comparison shows the
 * characters themselves.
 */
#pragma once
// Readable gtest output for Qt strings.

#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toUtf8().toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{';
    for (const QString& s : l) {
        PrintTo(s, os);
        *os << ' ';
    }
    *os << '}';
}
