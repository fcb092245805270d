// Saving replaces the file in one step: whatever goes wrong, the old file is
// either whole or replaced by the whole new one.

#include "WriteProtection.h"
#include "settings/AtomicWrite.h"
#include "settings/IniFile.h"
#include <optional>

#include "TempFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using quorvel::IniFile;
using quorvel::IniWriteError;
using quorvel::test::TempFiles;

namespace {

// 42 bytes with a comment and a foreign section, so a comparison with this text also notices
// losses outside the keys the tests change.
const QByteArray oldContents = "; kept\n[Fremd]\nA=1\n[Texteingabe]\nChar=old\n";

// An IniFile with enough changes that the new file is larger than the old.
void changeSomething(IniFile& ini) {
    // With both changes the new file comes to 4066 bytes. Tests below depend on that size: one
    // writer fails only after 4000 bytes, and the file size limit is 1024.
    ini.writeString("Texteingabe", "Char", QString(4000, u'n'));
    ini.writeString("Optionen", "RX_max_Lines", "20");
}

// The mask drops the file type and keeps the permission bits along with set-user-ID, set-group-ID
// and sticky. If stat fails the result is mode_t(-1), which no masked mode can equal.
mode_t modeOf(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// The message the user sees, and the system's reason kept beside it.
void expectWriteError(IniFile& ini, int error) {
    // Only IniWriteError is caught, so an exception of another type leaves the helper and fails
    // the calling test.
    try {
        ini.save();
        ADD_FAILURE() << "save() did not fail";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(e.message(), "In " + ini.path() + " kann nicht geschrieben werden");
        EXPECT_EQ(e.systemError(), error) << strerror(e.systemError());
    }
}

TEST(IniFileSave, SuccessLeavesOnlyTheNewFile) {
    TempFiles dir;
    const QString path = dir.write("q.INI", oldContents);
    IniFile ini(path);
    changeSomething(ini);
    ASSERT_NO_THROW(ini.save());
    EXPECT_EQ(TempFiles::read(path), ini.contents());
    // The exact list of entries also shows that no temporary file stays behind.
    EXPECT_EQ(dir.entries(), QStringList{"q.INI"});
}

TEST(IniFileSave, PlacesThatCannotTakeAFileReportTheError) {
    TempFiles dir;
    dir.write("plain", "x");
    // The inner folder makes folder.INI non-empty, and its presence is checked at the end to show
    // that the failed save left the folder alone.
    QDir(dir.path("")).mkpath("folder.INI/inside");
    struct Case {
        const char* name;
        QString path;
        int error;
    };
    // The first two paths load as Missing, so their errors first appear when saving. The folder is
    // already Unreadable after loading, with the same EISDIR.
    const Case cases[] = {
        {"folder path runs through a file", dir.path("plain/q.INI"), ENOTDIR},
        {"folder does not exist", dir.path("none/q.INI"), ENOENT},
        {"the name is a folder", dir.path("folder.INI"), EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile ini(c.path);
        changeSomething(ini);
        expectWriteError(ini, c.error);
    }
    EXPECT_EQ(TempFiles::read(dir.path("plain")), "x");
    EXPECT_TRUE(QFileInfo(dir.path("folder.INI/inside")).isDir());
    EXPECT_EQ(dir.entries(), (QStringList{"folder.INI", "plain"}));
}

TEST(IniFileSave, EmptyPathIsAnError) {
    // Braces are needed: with round brackets this line would declare a function instead of an
    // object.
    IniFile ini{QString()};
    changeSomething(ini);
    expectWriteError(ini, ENOENT);
}

// A file that is there but could not be read must not be replaced by one
// holding only our keys: whatever else it held would be gone.
TEST(IniFileSave, FileThatCouldNotBeReadIsNotOverwritten) {
    TempFiles dir;
    const QString big = dir.path("big.INI");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Fremd]\nA=1\n");
        ASSERT_TRUE(f.resize(IniFile::sizeLimit + 10));
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path("pipe.INI")).constData(), 0600), 0);
    for (const QString& path : {big, dir.path("pipe.INI")}) {
        SCOPED_TRACE(path.toStdString());
        IniFile ini(path);
        ASSERT_EQ(ini.loadState(), IniFile::LoadState::Unreadable);
        changeSomething(ini);
        // Changes in memory are accepted, but save() refuses and passes on the error that loading
        // met, EFBIG for the big file and EINVAL for the pipe.
        expectWriteError(ini, ini.loadError());
    }
    EXPECT_EQ(QFileInfo(big).size(), IniFile::sizeLimit + 10);
    EXPECT_EQ(TempFiles::read(big).left(12), "[Fremd]\nA=1\n");
    struct stat st;
    // lstat looks at the entry itself without opening it, so the check cannot block on the pipe.
    // It would notice a regular file put in the pipe's place.
    ASSERT_EQ(::lstat(QFile::encodeName(dir.path("pipe.INI")).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.entries(), (QStringList{"big.INI", "pipe.INI"}));
}

// A writer that takes part of the data and then fails, as a full disk does.
TEST(IniFileSave, WriteFailingPartWayLeavesTheOldFileWhole) {
    struct Case {
        const char* name;
        size_t acceptBeforeFailing;
        int error;
    };
    // Each limit has to stay below the 4066 bytes of the new file, or the writer would take
    // everything and save() would succeed.
    const Case cases[] = {
        {"disk full at once", 0, ENOSPC},
        {"disk full after some bytes", 100, ENOSPC},
        {"I/O error after most bytes", 4000, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFiles dir;
        const QString path = dir.write("q.INI", oldContents);
        IniFile ini(path);
        changeSomething(ini);
        size_t accepted = 0;
        int calls = 0;
        // Stands in for write() and keeps its contract: the number of bytes taken, or -1 with
        // errno set. The counters are captured by reference, so they carry over from one call to
        // the next within a save. With a limit of 100 the pieces are 37, 37 and 26 bytes, and the
        // fourth call fails.
        const quorvel::ChunkWriter failing = [&](int fd, const char* data, size_t size) -> ssize_t {
            ++calls;
            if (accepted >= c.acceptBeforeFailing) {
                errno = c.error;
                return -1;
            }
            // Small pieces, so the loop over partial writes is exercised too.
            const size_t n = std::min({size, c.acceptBeforeFailing - accepted, size_t(37)});
            // The bytes really go to the descriptor, so at the moment of failure there is a partly
            // filled file to clean up.
            const ssize_t written = ::write(fd, data, n);
            if (written > 0)
                accepted += static_cast<size_t>(written);
            return written;
        };
        try {
            ini.save(failing);
            ADD_FAILURE() << "save() did not fail";
        } catch (const IniWriteError& e) {
            EXPECT_EQ(e.systemError(), c.error);
        }
        // Shows that save() used the given writer, so the error came from it and not from an
        // earlier step.
        EXPECT_GE(calls, 1);
        EXPECT_EQ(TempFiles::read(path), oldContents);
        EXPECT_EQ(dir.entries(), QStringList{"q.INI"}) << "temporary file left behind";
        // A later save that works still writes everything.
        ASSERT_NO_THROW(ini.save());
        EXPECT_EQ(TempFiles::read(path), ini.contents());
    }
}

TEST(IniFileSave, WriterThatMakesNoProgressIsAnError) {
    TempFiles dir;
    const QString path = dir.write("q.INI", oldContents);
    IniFile ini(path);
    changeSomething(ini);
    // A loop that only waited for all bytes to be taken would spin forever on a writer returning
    // 0, so no progress has to end the save. The error number is not checked, because this writer
    // sets none.
    EXPECT_THROW(ini.save([](int, const char*, size_t) -> ssize_t { return 0; }), IniWriteError);
    EXPECT_EQ(TempFiles::read(path), oldContents);
    EXPECT_EQ(dir.entries(), QStringList{"q.INI"});
}

// The real thing: the system refuses the write part-way (file size limit).
TEST(IniFileSave, FileSizeLimitPartWayLeavesTheOldFileWhole) {
    TempFiles dir;
    const QString path = dir.write("q.INI", oldContents);
    IniFile ini(path);
    changeSomething(ini);
    // If the contents fitted under the limit set below, the save would succeed and the test would
    // show nothing.
    ASSERT_GT(ini.contents().size(), 1024);

    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards without special rights.
    struct rlimit limited = saved;
    limited.rlim_cur = 1024;
    // By default SIGXFSZ ends the process, and the whole test program with it. The old handler is
    // kept because signal handling is process-wide.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN); // get EFBIG instead of the signal
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    int error = 0;
    try {
        ini.save();
    } catch (const IniWriteError& e) {
        error = e.systemError();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // The checks wait until limit and handler are restored, since the limit would also apply to
    // any file the test program itself writes to.
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(TempFiles::read(path), oldContents);
    EXPECT_EQ(dir.entries(), QStringList{"q.INI"});
}

// A crash in the middle of writing: the process dies with the temporary file
// half written. The settings file itself is untouched.
TEST(IniFileSaveDeathTest, CrashPartWayLeavesTheOldFileWhole) {
    // Forked without re-running the test, so the child writes to this very folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    TempFiles dir;
    const QString path = dir.write("q.INI", oldContents);
    // The block runs in a forked child. _exit ends it at once without running destructors or
    // handlers, so neither cleanup inside save() nor the child's copy of dir gets a turn, just as
    // in a crash. Code 7 tells this exit from any other. The parent then inspects the same folder.
    EXPECT_EXIT(
        {
            IniFile ini(path);
            changeSomething(ini);
            ini.save([](int fd, const char* data, size_t size) -> ssize_t {
                (void)::write(fd, data, size / 2);
                ::_exit(7);
            });
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EQ(TempFiles::read(path), oldContents);
    // The half-written temporary file is left beside it, under its own name.
    const QStringList entries = dir.entries();
    // The count is asserted because the next lines index into the list.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0], "q.INI");
    EXPECT_TRUE(entries[1].startsWith("q.INI.tmp-")) << entries[1].toStdString();
}

// A folder the program may not write to.
class ReadOnlyFolder : public testing::Test {
protected:
    void SetUp() override {
        folder = dir.path("ro");
        ASSERT_TRUE(QDir().mkpath(folder));
        // The file has to be written before the protection starts, since afterwards the folder
        // takes no new entries.
        path = dir.write("ro/q.INI", oldContents);
        protection.emplace(folder);
        if (!protection->ok())
            GTEST_SKIP() << protection->why().toStdString();
    }

    TempFiles dir;
    QString folder;
    QString path;
    // Optional because the folder is known only in SetUp(). Members are destroyed in reverse
    // order, so being last means the protection goes before dir does; keep it below dir.
    std::optional<quorvel::test::WriteProtection> protection;
};

TEST_F(ReadOnlyFolder, SaveFailsAndTheOldFileStaysAsItWas) {
    IniFile ini(path);
    EXPECT_EQ(ini.readString("Texteingabe", "Char", "-"), "old"); // reading works
    changeSomething(ini);
    // The error depends on how the folder was protected: a read-only mount gives EROFS, missing
    // permission gives EACCES.
    expectWriteError(ini, protection->mounted() ? EROFS : EACCES);
    EXPECT_EQ(TempFiles::read(path), oldContents);
    EXPECT_EQ(dir.entries("ro"), QStringList{"q.INI"});
}

TEST(IniFileSave, ExistingFileKeepsItsPermissions) {
    // Under a umask of 022 a file created with 0664 would end up as 0644, so the old mode has to
    // be set explicitly. Mode 0444 can be saved too: the new file takes the old one's place, which
    // needs write access to the folder and not to the old file.
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664), mode_t(0444)}) {
        SCOPED_TRACE(mode);
        TempFiles dir;
        const QString path = dir.write("q.INI", oldContents);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        IniFile ini(path);
        changeSomething(ini);
        ASSERT_NO_THROW(ini.save());
        EXPECT_EQ(modeOf(path), mode);
        EXPECT_EQ(TempFiles::read(path), ini.contents());
    }
}

TEST(IniFileSave, NewFileFollowsTheUmask) {
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        SCOPED_TRACE(mask);
        TempFiles dir;
        // The umask belongs to the whole process, so the old one is kept and put back after the
        // save.
        const mode_t saved = ::umask(mask);
        IniFile ini(dir.path("q.INI"));
        changeSomething(ini);
        ASSERT_NO_THROW(ini.save());
        ::umask(saved);
        // There is no old file to copy a mode from, so 022 gives 0644, 077 gives 0600 and 002
        // gives 0664.
        EXPECT_EQ(modeOf(dir.path("q.INI")), 0666 & ~mask);
    }
}

TEST(IniFileSave, SymbolicLinkIsFollowedAndStaysALink) {
    TempFiles dir;
    QDir(dir.path("")).mkdir("real");
    const QString target = dir.write("real/settings.txt", oldContents);
    struct Case {
        const char* name;
        QString link;
        QByteArray pointsTo;
        QString expectedTarget;
    };
    // The order matters: the links are made one per pass, and chain.INI points to the rel.INI of
    // the pass before. Relative targets count from the folder holding the link, not from the
    // working directory.
    const Case cases[] = {
        {"absolute link", dir.path("abs.INI"), QFile::encodeName(target), target},
        {"relative link", dir.path("rel.INI"), "real/settings.txt", target},
        {"link to a link", dir.path("chain.INI"), "rel.INI", target},
        {"dangling link creates its target", dir.path("dangling.INI"), "real/new.txt",
         dir.path("real/new.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::symlink(c.pointsTo.constData(), QFile::encodeName(c.link).constData()), 0);
        // For the dangling link the result is the path of a file that does not exist yet; the save
        // below creates it.
        EXPECT_EQ(quorvel::resolveSymlinks(c.link), c.expectedTarget);
        IniFile ini(c.link);
        ini.writeString("Texteingabe", "Char", c.name);
        ASSERT_NO_THROW(ini.save());
        EXPECT_TRUE(QFileInfo(c.link).isSymLink());
        EXPECT_EQ(IniFile(c.expectedTarget).readString("Texteingabe", "Char", "-"), c.name);
        // The foreign key shows that the old contents were read through the link. The newly
        // created target never had it and gives the default.
        EXPECT_EQ(IniFile(c.expectedTarget).readString("Fremd", "A", "-"),
                  c.expectedTarget == target ? "1" : "-");
    }
    EXPECT_EQ(dir.entries("real"), (QStringList{"new.txt", "settings.txt"}));
}

TEST(IniFileSave, LinkLoopIsAnError) {
    TempFiles dir;
    // The two links point at each other, so following them has to stop with an error instead of
    // going round endlessly.
    ASSERT_EQ(::symlink("b.INI", QFile::encodeName(dir.path("a.INI")).constData()), 0);
    ASSERT_EQ(::symlink("a.INI", QFile::encodeName(dir.path("b.INI")).constData()), 0);
    IniFile ini(dir.path("a.INI"));
    changeSomething(ini);
    expectWriteError(ini, ELOOP);
    EXPECT_TRUE(QFileInfo(dir.path("a.INI")).isSymLink());
}

} // namespace
