// Received files are moved into the chosen folder without replacing any.

#include "core/ReceivedFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A failed ASSERT_TRUE returns from this helper alone, so the calling test carries on, marked as
// failed. The QFile destructor closes and flushes the file, so the bytes are on disk before the
// code under test looks.
void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An unopenable file yields a marker text, which a failed comparison shows as distinct from an
// empty file.
QByteArray get(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(ReceivedFiles, ATakenNameGetsTheNextFreeNumberBeforeItsExtension) {
    QTemporaryDir dir;
    const QDir d(dir.path());
    put(d.filePath("log.txt"), "old");
    put(d.filePath("log (1).txt"), "old1");
    put(d.filePath("README"), "r");
    put(d.filePath(".hidden"), "h");
    // Both log.txt and log (1).txt are taken, so the count goes on to 2.
    EXPECT_EQ(freeNameIn(dir.path(), "log.txt"), "log (2).txt");
    EXPECT_EQ(freeNameIn(dir.path(), "README"), "README (1)");
    // A leading dot does not start an extension: the number goes at the end, not before ".hidden".
    EXPECT_EQ(freeNameIn(dir.path(), ".hidden"), ".hidden (1)");
    EXPECT_EQ(freeNameIn(dir.path(), "new.bin"), "new.bin");
}

TEST(ReceivedFiles, MovedWithoutReplacingAndDescribed) {
    QTemporaryDir from, to;
    put(QDir(to.path()).filePath("a.bin"), "keep me");
    put(QDir(from.path()).filePath("a.bin"), "new a");
    put(QDir(from.path()).filePath("b.bin"), "new b");
    const QList<PlacedFile> placed = placeReceivedFiles(from.path(), to.path());
    // Stops here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(placed.size(), 2);
    EXPECT_EQ(placed[0].received, "a.bin");
    EXPECT_EQ(placed[0].savedAs, "a (1).bin");
    EXPECT_EQ(placed[1].savedAs, "b.bin");
    EXPECT_EQ(get(QDir(to.path()).filePath("a.bin")), "keep me");
    EXPECT_EQ(get(QDir(to.path()).filePath("a (1).bin")), "new a");
    EXPECT_EQ(get(QDir(to.path()).filePath("b.bin")), "new b");
    // The source folder ends up empty, so the files were moved and not copied.
    EXPECT_TRUE(QDir(from.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(describePlaced(placed).toStdString(),
              "a.bin saved as a (1).bin, a file of that name exists (5 bytes)\nb.bin (5 bytes)");
}

TEST(ReceivedFiles, AFileThatCannotBeMovedStaysAndSaysWhy) {
    QTemporaryDir from;
    put(QDir(from.path()).filePath("x"), "x");
    const QList<PlacedFile> placed = placeReceivedFiles(from.path(), from.path() + "/no/such/folder");
    ASSERT_EQ(placed.size(), 1);
    // An empty savedAs marks an entry that was not placed; its reason is in failure, and the file
    // keeps its old place.
    EXPECT_TRUE(placed[0].savedAs.isEmpty());
    EXPECT_FALSE(placed[0].failure.isEmpty());
    EXPECT_TRUE(QFile::exists(QDir(from.path()).filePath("x")));
}

} // namespace
} // namespace quorvel
