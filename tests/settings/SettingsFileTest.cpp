// Saving the settings file as a whole: one replace carries the port's section
// and the program's keys; what interrupted saves left behind is removed by
// the next one, but never the file of a save still running elsewhere.

#include "settings/SettingsFile.h"

#include "TempFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quorvel;
using quorvel::test::TempFiles;

namespace {

const QByteArray oldContents = "; mine\n[ComPort]\nPort=COM7\n[Texteingabe]\nChar=old\n[Fremd]\nA=1\n";

PortSettings changedPort() {
    PortSettings port;
    port.Port = QStringLiteral("/dev/ttyUSB1");
    port.BaudRate = br115200;
    return port;
}

ProgramSettings changedProgram() {
    ProgramSettings program;
    program.text = QStringLiteral("new");
    program.transmitMode = 1;
    return program;
}

QStringList temporaryFiles(const TempFiles& dir) {
    QStringList found;
    for (const QString& name : dir.entries())
        if (name.contains(".tmp-"))
            found.append(name);
    return found;
}

// A save killed anywhere leaves the file as it was: there is no moment at
// which the port's section is new and the program's keys old.
TEST(SettingsFileDeathTest, KilledWhileWritingLeavesTheWholeOldFile) {
    GTEST_FLAG_SET(death_test_style, "fast"); // the child writes into this very folder
    for (const size_t writtenBeforeDeath : {size_t(0), size_t(20), size_t(60), size_t(200)}) {
        SCOPED_TRACE(writtenBeforeDeath);
        TempFiles dir;
        const QString path = dir.write("q.INI", oldContents);
        SaveOptions options;
        options.writer = [&](int fd, const char* data, size_t size) -> ssize_t {
            (void)::write(fd, data, std::min(size, writtenBeforeDeath));
            ::_exit(9);
        };
        EXPECT_EXIT(storeSettingsFile(path, changedPort(), changedProgram(), options),
                    testing::ExitedWithCode(9), "");
        EXPECT_EQ(TempFiles::read(path), oldContents);
    }
}

// Everything reaches the disk in one file: the writer sees the bytes of one
// new file, and they hold both parts.
TEST(SettingsFile, OneReplaceCarriesThePortSectionAndTheProgramKeys) {
    TempFiles dir;
    const QString path = dir.write("q.INI", oldContents);
    QByteArray written;
    std::vector<int> files;
    SaveOptions options;
    options.writer = [&](int fd, const char* data, size_t size) -> ssize_t {
        struct stat st;
        ::fstat(fd, &st);
        if (files.empty() || files.back() != static_cast<int>(st.st_ino))
            files.push_back(static_cast<int>(st.st_ino));
        written.append(data, static_cast<qsizetype>(size));
        return ::write(fd, data, size);
    };
    storeSettingsFile(path, changedPort(), changedProgram(), options);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(TempFiles::read(path), written);
    const IniFile back(path);
    EXPECT_EQ(back.value("ComPort", "Port"), "/dev/ttyUSB1");
    EXPECT_EQ(back.value("ComPort", "BaudRate"), "115200");
    EXPECT_EQ(back.value("Texteingabe", "Char"), "new");
    EXPECT_EQ(back.value("Optionen", "TX-Mode"), "1");
    EXPECT_EQ(back.value("Fremd", "A"), "1");
    EXPECT_TRUE(TempFiles::read(path).startsWith("; mine\n[ComPort]\nPort=/dev/ttyUSB1\n"));
}

// A first save without a file writes the documented first file.
TEST(SettingsFile, FirstSaveOfTheDefaults) {
    TempFiles dir;
    storeSettingsFile(dir.path("q.INI"), PortSettings(), ProgramSettings());
    EXPECT_EQ(TempFiles::read(dir.path("q.INI")),
              "[ComPort]\nPort=COM3\nBaudRate=9600\nStopBits=1\nDataBits=8\nParity=None\nFlowControl=None\n"
              "[Zahleneingabe]\nZiffer=100\n[Texteingabe]\nChar=r\n[Empfangsanzeige]\nAuswahl=1\n"
              "[RTSOnOff]\nRTS=0\n[DTROnOff]\nDTR=0\n[Optionen]\nTX-Mode=0\nTX_Transmit_CR=0\n"
              "TX_Transmit_LF=0\nRX_CR=0\nRX_LF=0\nRX_Clear_RX_Lines=0\nRX_max_Lines=20\n"
              "Allgemein_CB_Hilfe=0\nReconnect=1\nTextEncoding=0\nANSI_Sequences=1\nKeyboard_To_Port=0\n"
              "Resizable_Main_Window=0\nShow_Sent_Data=0\n");
}

TEST(SettingsFile, FailedSaveNamesTheFileAndTheReason) {
    TempFiles dir;
    const QString path = dir.write("q.INI", oldContents);
    SaveOptions options;
    options.writer = [](int, const char*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    try {
        storeSettingsFile(path, changedPort(), changedProgram(), options);
        ADD_FAILURE() << "the save did not fail";
    } catch (const SettingsStoreFailure& e) {
        EXPECT_EQ(e.message(), "Failed to store settings");
        EXPECT_EQ(e.path(), path);
        EXPECT_EQ(e.systemError(), ENOSPC);
        EXPECT_EQ(e.reason(), "No space left on device");
    }
    EXPECT_EQ(TempFiles::read(path), oldContents);
    EXPECT_EQ(dir.entries(), QStringList{"q.INI"});
}

TEST(SettingsFile, LeftOversOfInterruptedSavesAreRemovedByTheNextSave) {
    TempFiles dir;
    const QString path = dir.write("q.INI", oldContents);
    dir.write("q.INI.tmp-Ab3xY9", "half");
    dir.write("q.INI.tmp-000000", "");
    // Names that only look alike, and things that are no files of ours.
    dir.write("q.INI.tmp-abc", "short");
    dir.write("q.INI.tmp-ABCDEF.bak", "longer");
    dir.write("other.INI.tmp-ABCDEF", "another file's");
    dir.write("q.ini.tmp-ABCDEF", "other case");
    ASSERT_TRUE(QDir(dir.path("")).mkdir("q.INI.tmp-FOLDER"));
    ASSERT_EQ(::symlink("q.INI", QFile::encodeName(dir.path("q.INI.tmp-LINK01")).constData()), 0);

    storeSettingsFile(path, changedPort(), changedProgram());
    EXPECT_EQ(dir.entries(), (QStringList{"other.INI.tmp-ABCDEF", "q.INI", "q.INI.tmp-ABCDEF.bak",
                                          "q.INI.tmp-FOLDER", "q.INI.tmp-LINK01", "q.INI.tmp-abc",
                                          "q.ini.tmp-ABCDEF"}));
    EXPECT_EQ(IniFile(path).value("Texteingabe", "Char"), "new");
}

// The pattern the clean-up goes by is the one the saves write.
TEST(SettingsFileDeathTest, TheTemporaryFileOfAKilledSaveIsRemovedByTheNext) {
    GTEST_FLAG_SET(death_test_style, "fast");
    TempFiles dir;
    const QString path = dir.write("q.INI", oldContents);
    SaveOptions dying;
    dying.writer = [](int fd, const char* data, size_t size) -> ssize_t {
        (void)::write(fd, data, size / 2);
        ::_exit(9);
    };
    EXPECT_EXIT(storeSettingsFile(path, changedPort(), changedProgram(), dying), testing::ExitedWithCode(9), "");
    const QStringList left = temporaryFiles(dir);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(isTemporaryFileOf(left[0], "q.INI")) << left[0].toStdString();

    storeSettingsFile(path, changedPort(), changedProgram());
    EXPECT_EQ(dir.entries(), QStringList{"q.INI"});
}

// Another process in the middle of a save: it holds the folder's lock and has
// its temporary file open. Talks over two pipes: it says "locked" once it
// holds the lock with its file written, and renames its file over the target
// and ends when told to.
class OtherSave {
public:
    OtherSave(const QString& path, const QByteArray& contents) {
        int toChild[2], toParent[2];
        EXPECT_EQ(::pipe(toChild), 0);
        EXPECT_EQ(::pipe(toParent), 0);
        temp_ = path + ".tmp-LIVE01";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            int code = 0;
            {
                SaveLock lock(path, std::chrono::milliseconds(0));
                QFile file(temp_);
                if (!lock.held() || !file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
                    code = 3;
                file.close();
                (void)!::write(toParent[1], "L", 1);
                char go;
                (void)!::read(toChild[0], &go, 1);
                if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(path).constData()) != 0)
                    code = 4; // our file was taken away
            }
            ::_exit(code);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        go_ = toChild[1];
        char locked = 0;
        EXPECT_EQ(::read(toParent[0], &locked, 1), 1);
        ::close(toParent[0]);
    }
    ~OtherSave() {
        if (pid_ > 0)
            finish();
    }
    const QString& temporaryFile() const { return temp_; }

    void letGo() {
        (void)!::write(go_, "G", 1);
        ::close(go_);
        go_ = -1;
    }
    // The child's exit code: 0 when its save went through.
    int finish() {
        if (go_ >= 0)
            letGo();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    QString temp_;
};

TEST(SettingsFileLock, ASaveNeverRemovesTheFileOfASaveStillRunning) {
    TempFiles dir;
    const QString path = dir.write("q.INI", oldContents);
    dir.write("q.INI.tmp-STALE1", "left over");
    OtherSave other(path, "[Other]\nB=2\n");

    // It holds the lock for longer than we wait: we save unlocked and touch
    // no temporary file, not even the old left-over.
    SaveOptions impatient;
    impatient.lockWait = std::chrono::milliseconds(0);
    storeSettingsFile(path, changedPort(), changedProgram(), impatient);
    EXPECT_EQ(IniFile(path).value("Texteingabe", "Char"), "new");
    EXPECT_TRUE(QFileInfo::exists(other.temporaryFile()));
    EXPECT_TRUE(QFileInfo::exists(dir.path("q.INI.tmp-STALE1")));

    EXPECT_EQ(other.finish(), 0);
    EXPECT_EQ(TempFiles::read(path), "[Other]\nB=2\n");

    // With the lock free, the next save cleans up.
    storeSettingsFile(path, changedPort(), changedProgram());
    EXPECT_EQ(dir.entries(), QStringList{"q.INI"});
}

// A save that finds the lock taken waits for it and then builds on the file
// as the other save left it (it reads the file under the lock).
TEST(SettingsFileLock, ASaveWaitsForTheOtherAndKeepsWhatItWrote) {
    TempFiles dir;
    const QString path = dir.write("q.INI", oldContents);
    OtherSave other(path, "[Other]\nB=2\n");
    std::thread save([&] { storeSettingsFile(path, changedPort(), changedProgram()); });
    other.letGo();
    save.join();
    EXPECT_EQ(other.finish(), 0);
    const IniFile back(path);
    EXPECT_EQ(back.value("Other", "B"), "2");
    EXPECT_EQ(back.value("Texteingabe", "Char"), "new");
    EXPECT_EQ(dir.entries(), QStringList{"q.INI"});
}

// The file that is read at start, and the one a save builds on.
TEST(SettingsFile, StartingPointIsReadUntilTheFileExists) {
    TempFiles dir;
    const QString start = dir.write("beside.INI", "[Texteingabe]\nChar=from beside\n[Fremd]\nA=1\n");
    SettingsLocation withStart(dir.path("config/quorvel/quorvel.INI"));
    withStart.startingPoint = start;

    EXPECT_EQ(readSettingsFile(withStart).value("Texteingabe", "Char"), "from beside");
    // The first save makes the folders and copies the starting point's other
    // content; the starting point stays as it was.
    ProgramSettings program;
    program.number = QStringLiteral("7");
    storeSettingsFile(withStart, PortSettings(), program);
    const IniFile saved(withStart.file);
    EXPECT_EQ(saved.value("Fremd", "A"), "1");
    EXPECT_EQ(saved.value("Texteingabe", "Char"), "r");
    EXPECT_EQ(saved.value("Zahleneingabe", "Ziffer"), "7");
    EXPECT_EQ(TempFiles::read(start), "[Texteingabe]\nChar=from beside\n[Fremd]\nA=1\n");
    EXPECT_EQ(QFileInfo(dir.path("config")).permissions() & QFile::ReadGroup, 0) << "folders made 0700";
    // From now on the file itself is read.
    EXPECT_EQ(readSettingsFile(withStart).value("Zahleneingabe", "Ziffer"), "7");
}

TEST(SettingsFile, StartingPointThatCannotBeReadIsNoObstacle) {
    TempFiles dir;
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path("beside.INI")).constData(), 0600), 0);
    SettingsLocation location(dir.path("q.INI"));
    location.startingPoint = dir.path("beside.INI");
    EXPECT_EQ(readSettingsFile(location).value("Texteingabe", "Char"), std::nullopt);
    storeSettingsFile(location, PortSettings(), ProgramSettings());
    EXPECT_EQ(IniFile(location.file).value("Texteingabe", "Char"), "r");
}

} // namespace
