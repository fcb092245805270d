// Where the settings file lives: beside the program where a save can replace
// it, else in the user's configuration folder, or where --settings says.

#include "settings/SettingsFile.h"
#include "settings/SettingsPath.h"

#include "TempFiles.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;
using quorvel::test::TempFiles;

namespace {

// Checks which path the settings file gets. iniPathForExecutable is tested on plain strings, and
// chooseSettingsLocation first with a probe whose answers come from a table, then against real
// folders. For the real folders the AsNobody fixture builds everything as the starting user, which
// has to be root, and a forked child drops to another user, makes the choices and saves. The
// child's report comes back over a pipe and is compared with the same table that drove it. Another
// test changes the environment of the process and puts it back.
TEST(SettingsPath, ExtensionOfTheFileNameIsReplaced) {
    struct Case {
        const char* executable;
        const char* ini;
    };
    // Just the last extension goes, so quorvel.tar.gz keeps its .tar. A trailing dot counts as an
    // empty extension, and an empty path stays empty.
    const Case cases[] = {
        {"build/bin/quorvel", "build/bin/quorvel.INI"},
        {"/opt/q/quorvel.exe", "/opt/q/quorvel.INI"},
        {"/opt/q/quorvel.tar.gz", "/opt/q/quorvel.tar.INI"},
        {"/opt/q.d/quorvel", "/opt/q.d/quorvel.INI"}, // a folder's dot is no extension
        {"/opt/q.d/quorvel.bin", "/opt/q.d/quorvel.INI"},
        {"/opt/q/quorvel.", "/opt/q/quorvel.INI"},
        {"/opt/q/.quorvel", "/opt/q/.quorvel.INI"}, // hidden file: the dot starts the name
        {"/opt/q/.quorvel.x", "/opt/q/.quorvel.INI"},
        {"quorvel", "quorvel.INI"},
        {"./quorvel", "./quorvel.INI"},
        {"/quorvel.INI", "/quorvel.INI"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(iniPathForExecutable(c.executable), c.ini);
    }
}

// The choice with the file system's answers taken from the table.
TEST(SettingsPath, ChoiceFromTheFileSystemsAnswers) {
    const QString beside = QStringLiteral("/opt/quorvel/quorvel.INI");
    struct Case {
        const char* name;
        SettingsPlaces places;
        bool folderWritable;  // a save can replace the file beside the program
        bool besideReadable;  // the file beside the program is there and readable
        QString file;
        QString startingPoint;
    };
    // The baseline has neither an explicit file nor XDG_CONFIG_HOME. Rows change a copy of it, so
    // plain stays the same for the rows that follow.
    const SettingsPlaces plain{"/opt/quorvel/quorvel", "", "", "/home/ann"};
    const auto with = [&](auto change) {
        SettingsPlaces p = plain;
        change(p);
        return p;
    };
    // A starting point is expected only when the file beside the program is readable but its
    // folder is not writable, and the choice falls on another file. Both /cfg and /cfg/ must give
    // /cfg/quorvel/quorvel.INI, without a doubled slash.
    const Case cases[] = {
        {"writable folder without a file", plain, true, false, beside, ""},
        {"writable folder with a file", plain, true, true, beside, ""},
        {"read-only folder without a file", plain, false, false, "/home/ann/.config/quorvel/quorvel.INI", ""},
        {"read-only folder with a readable file", plain, false, true, "/home/ann/.config/quorvel/quorvel.INI",
         beside},
        {"XDG_CONFIG_HOME set", with([](SettingsPlaces& p) { p.xdgConfigHome = "/cfg"; }), false, false,
         "/cfg/quorvel/quorvel.INI", ""},
        {"XDG_CONFIG_HOME set, with a readable file beside",
         with([](SettingsPlaces& p) { p.xdgConfigHome = "/cfg/"; }), false, true, "/cfg/quorvel/quorvel.INI",
         beside},
        {"XDG_CONFIG_HOME does not matter where the folder is writable",
         with([](SettingsPlaces& p) { p.xdgConfigHome = "/cfg"; }), true, true, beside, ""},
        {"XDG_CONFIG_HOME relative counts as unset",
         with([](SettingsPlaces& p) { p.xdgConfigHome = "cfg"; }), false, false,
         "/home/ann/.config/quorvel/quorvel.INI", ""},
        {"XDG_CONFIG_HOME is the root folder", with([](SettingsPlaces& p) { p.xdgConfigHome = "/"; }), false,
         false, "/quorvel/quorvel.INI", ""},
        {"--settings wins over a writable folder",
         with([](SettingsPlaces& p) { p.explicitFile = "/tmp/mine.ini"; }), true, true, "/tmp/mine.ini", ""},
        {"--settings wins over XDG_CONFIG_HOME and a readable file",
         with([](SettingsPlaces& p) {
             // The file beside the program is readable in this row, yet no starting point is
             // expected: an explicit file is never seeded from it.
             p.explicitFile = "/tmp/mine.ini";
             p.xdgConfigHome = "/cfg";
         }),
         false, true, "/tmp/mine.ini", ""},
        {"no home and no XDG_CONFIG_HOME: beside the program, where a save will say why it fails",
         with([](SettingsPlaces& p) { p.home.clear(); }), false, true, beside, ""},
        {"program path unknown", with([](SettingsPlaces& p) { p.executable.clear(); }), false, false,
         "/home/ann/.config/quorvel/quorvel.INI", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Records each path the probes are asked about. The table's answers describe the file
        // beside the program and would mean nothing for another path.
        std::vector<QString> asked;
        PlaceProbe probe;
        probe.canReplace = [&](const QString& file) {
            asked.push_back(file);
            return c.folderWritable;
        };
        probe.canRead = [&](const QString& file) {
            asked.push_back(file);
            return c.besideReadable;
        };
        const SettingsLocation location = chooseSettingsLocation(c.places, probe);
        EXPECT_EQ(location.file, c.file);
        EXPECT_EQ(location.startingPoint, c.startingPoint);
        // An empty list passes too, so a choice that needs no look at the file system is free to
        // ask nothing.
        for (const QString& file : asked)
            EXPECT_EQ(file, beside) << "asked about another file";
    }
}

TEST(SettingsPath, EnvironmentOfThisProcess) {
    // The environment belongs to the whole process, so the old values are kept and put back for
    // the tests that run after this one.
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("XDG_CONFIG_HOME", "/x/cfg");
    qputenv("HOME", "/x/home");
    const SettingsPlaces set = settingsPlacesOfThisProcess("/opt/q/quorvel", "rel/mine.ini");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    const SettingsPlaces unset = settingsPlacesOfThisProcess("/opt/q/quorvel", "");
    qputenv("XDG_CONFIG_HOME", savedXdg);
    qputenv("HOME", savedHome);
    // qgetenv returns a null array for an unset variable, while qputenv with that array would
    // leave it set but empty. Unsetting it restores the difference.
    if (savedXdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(set.xdgConfigHome, "/x/cfg");
    EXPECT_EQ(set.home, "/x/home");
    EXPECT_EQ(set.explicitFile, QDir::current().absoluteFilePath("rel/mine.ini")) << "made absolute";
    EXPECT_EQ(unset.xdgConfigHome, "");
    EXPECT_EQ(unset.explicitFile, "");
    EXPECT_FALSE(unset.home.isEmpty()) << "taken from the password database";
}

// The real file system, as a user who is not root (root may write anywhere).
// A child process becomes "nobody", makes the choice for each program folder
// and saves once where it chose; it reports its choices over a pipe.
class AsNobody : public testing::Test {
protected:
    // Looking up the user and opening the folders comes first because the child cannot change them
    // after giving up root. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
        root_ = QFileInfo(dir_.path("")).absoluteFilePath();
        // Others may now enter and list the folder but not create anything in it.
        ASSERT_EQ(::chmod(QFile::encodeName(root_).constData(), 0755), 0);
        // Every folder must be reachable by nobody on the way down.
        for (QString up = QFileInfo(root_).path(); up != "/"; up = QFileInfo(up).path()) {
            struct stat st;
            ASSERT_EQ(::stat(QFile::encodeName(up).constData(), &st), 0);
            // On a folder the execute bit is the right to pass through it. One closed parent would
            // make every file below unreachable and spoil all the choices.
            ASSERT_TRUE(st.st_mode & S_IXOTH) << up.toStdString() << " is closed to others";
        }
    }

    // A program folder with the program in it and, if given, a settings file.
    QString programFolder(const QString& name, mode_t folderMode, const QByteArray* ini = nullptr,
                          mode_t iniMode = 0644) {
        EXPECT_TRUE(QDir(root_).mkdir(name));
        const QString folder = root_ + "/" + name;
        dir_.write(name + "/quorvel", "#!/bin/false\n");
        if (ini != nullptr) {
            dir_.write(name + "/quorvel.INI", *ini);
            EXPECT_EQ(::chmod(QFile::encodeName(folder + "/quorvel.INI").constData(), iniMode), 0);
        }
        // chmod sets the exact mode, which mkdir would have cut down by the umask. The return
        // value is the program's path, from which callers derive the INI path.
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), folderMode), 0);
        return folder + "/quorvel";
    }

    // The home folder is made by root and then handed over, so the child can create .config in it
    // although the folder above is closed to its writes.
    QString makeHome() {
        EXPECT_TRUE(QDir(root_).mkdir("home"));
        const QString home = root_ + "/home";
        EXPECT_EQ(::chown(QFile::encodeName(home).constData(), uid_, gid_), 0);
        return home;
    }

    // Runs body as nobody in a child; returns what it wrote, or fails.
    QByteArray runAsNobody(const std::function<QByteArray()>& body) {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            // The order matters: groups and group id must change while the process is still root,
            // because after setuid it no longer has the right to. Exit code 3 marks a failure
            // here.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)
                ::_exit(3);
            // The child works on a copy of the parent's memory, so whatever body assigns to
            // captured variables is lost to the parent. Only the returned bytes and changes on
            // disk get out.
            const QByteArray report = body();
            (void)!::write(out[1], report.constData(), static_cast<size_t>(report.size()));
            ::_exit(0);
        }
        ::close(out[1]);
        QByteArray report;
        char buffer[4096];
        // The loop ends at end of file, which comes only because the parent closed its own write
        // end above. Reading before waitpid matters too: a report larger than the pipe's buffer
        // would block the child while the parent waited for it.
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, n);
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        return report;
    }

    TempFiles dir_;
    QString root_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

TEST_F(AsNobody, ChoiceAndFirstSave) {
    // The Fremd section is a marker: finding it in another file shows that the file was started
    // from this one.
    const QByteArray shared = "[Texteingabe]\nChar=shared\n[Fremd]\nA=1\n";
    const QString home = makeHome();
    // Every case passes an empty XDG folder, so the path under home is the expected place whenever
    // the program's folder is closed to writes.
    const QString userFile = home + "/.config/quorvel/quorvel.INI";
    struct Case {
        const char* name;
        QString executable;
        QString file;
        QString startingPoint;
    };
    // These folders belong to root, so nobody falls under the mode bits for others: 0777 lets it
    // create and replace files, 0755 only enter and read.
    const QString writable = programFolder("writable", 0777);
    const QString writableWithFile = programFolder("writable-with-file", 0777, &shared, 0644);
    const QString readOnly = programFolder("read-only", 0755);
    const QString readOnlyWithFile = programFolder("read-only-with-file", 0755, &shared, 0644);
    // With mode 0600 the file exists but the child cannot read it, so it must not become a
    // starting point.
    const QString readOnlySecret = programFolder("read-only-secret", 0755, &shared, 0600);
    const QString readOnlyShared = programFolder("read-only-writable-file", 0755, &shared, 0666);
    const Case cases[] = {
        {"writable folder", writable, iniPathForExecutable(writable), ""},
        // The file is root's, but the folder lets a save replace it.
        {"writable folder with a file", writableWithFile, iniPathForExecutable(writableWithFile), ""},
        {"read-only folder", readOnly, userFile, ""},
        {"read-only folder with a readable file", readOnlyWithFile, userFile,
         iniPathForExecutable(readOnlyWithFile)},
        {"read-only folder with a file only root may read", readOnlySecret, userFile, ""},
        // Writable in place, but not replaceable in one step: a private copy.
        {"read-only folder with a writable file", readOnlyShared, userFile, iniPathForExecutable(readOnlyShared)},
    };

    const QByteArray report = runAsNobody([&] {
        QByteArray lines;
        for (const Case& c : cases) {
            // No probe is passed, so the real file system answers, with the rights of the child's
            // user. All choices are made before the first save, which creates files that were not
            // there before.
            const SettingsLocation l = chooseSettingsLocation(SettingsPlaces{c.executable, "", "", home});
            lines += QByteArray(c.name) + '\t' + l.file.toUtf8() + '\t' + l.startingPoint.toUtf8() + '\n';
        }
        // The first save into the configuration folder, from the shared file.
        ProgramSettings program;
        // The value differs from the default of 100, so finding 42 later proves that this save
        // wrote it.
        program.number = QStringLiteral("42");
        // A failed save becomes an extra line in the report. The comparison in the parent then
        // fails and shows the path and the reason.
        try {
            storeSettingsFile(chooseSettingsLocation(SettingsPlaces{readOnlyWithFile, "", "", home}),
                              PortSettings(), program);
            // The second save covers the other branch, where the file is created beside the
            // program.
            storeSettingsFile(chooseSettingsLocation(SettingsPlaces{writable, "", "", home}), PortSettings(),
                              program);
        } catch (const SettingsStoreFailure& e) {
            lines += "save failed: " + e.path().toUtf8() + ": " + e.reason().toUtf8() + '\n';
        }
        return lines;
    });

    // Built in the same tab-separated form as the child's lines, so one string comparison covers
    // every case and also catches a reported failure.
    QByteArray expected;
    for (const Case& c : cases)
        expected += QByteArray(c.name) + '\t' + c.file.toUtf8() + '\t' + c.startingPoint.toUtf8() + '\n';
    EXPECT_EQ(report.toStdString(), expected.toStdString());

    // The folder was made, private to its user, and the file started from the
    // shared one, which stays as it was.
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(home + "/.config/quorvel").constData(), &st), 0);
    // The mask leaves out the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, uid_);
    const IniFile saved(userFile);
    EXPECT_EQ(saved.value("Fremd", "A"), "1");
    EXPECT_EQ(saved.value("Zahleneingabe", "Ziffer"), "42");
    // Compared byte for byte: the save may read the shared file but must not rewrite it.
    EXPECT_EQ(TempFiles::read(iniPathForExecutable(readOnlyWithFile)), shared);
    EXPECT_EQ(IniFile(iniPathForExecutable(writable)).value("Zahleneingabe", "Ziffer"), "42");
}

} // namespace
