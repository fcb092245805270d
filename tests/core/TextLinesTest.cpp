// A text file as the lines of a text-line send: every line end becomes the
// chosen one, the last line gets one too.

#include "core/TextLines.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct Row {
    const char* name;
    QByteArray file;
    QByteArray ending;
    QList<QByteArray> lines;
};

TEST(TextLines, EveryLineEndBecomesTheChosenOne) {
    const Row rows[] = {
        {"empty file", "", "\r\n", {}},
        {"one line without end", "abc", "\r", {"abc\r"}},
        {"LF", "a\nb\n", "\r\n", {"a\r\n", "b\r\n"}},
        {"CR LF is one end", "a\r\nb\r\n", "\n", {"a\n", "b\n"}},
        {"lone CR", "a\rb", "\n", {"a\n", "b\n"}},
        {"LF CR is two ends", "a\n\rb", "\r", {"a\r", "\r", "b\r"}},
        {"blank lines stay", "a\n\n\nb", "\r", {"a\r", "\r", "\r", "b\r"}},
        {"no ending chosen", "a\nb\n", "", {"a", "b"}},
        {"bytes pass as they are", QByteArray("\x00\xff\n", 3), "\r", {QByteArray("\x00\xff\r", 3)}},
        {"CR at the very end", "a\r", "\n", {"a\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(textLines(row.file, row.ending), row.lines);
    }
}

} // namespace
} // namespace quorvel
