// The log's section of the settings file.

#include "TempFiles.h"
#include "settings/LogSettings.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::TempFiles;

TEST(LogSettings, StoredValuesReadBackAndTheRestOfTheFileStays) {
    TempFiles files;
    const QByteArray other = "[ComPort]\r\nPort=COM7\r\n; kept\r\n";
    const QString path = files.write(QStringLiteral("q.INI"), other);
    // The folder and file name have blanks at both ends, which survive only if they are stored in
    // quotes. Both flags are the opposite of their defaults, so a flag that was not stored would
    // show when read back.
    const LogSettings stored{QStringLiteral(" /home/u/my logs "), LogForm::Raw, true, false,
                             QStringLiteral(" bench run.log ")};
    {
        IniFile ini(path);
        storeLogSettings(ini, stored);
        ini.save();
    }
    const QByteArray bytes = TempFiles::read(path);
    EXPECT_TRUE(bytes.startsWith(other));
    // The added section uses LF although the rest of the file uses CRLF.
    EXPECT_TRUE(bytes.contains("[Mitschnitt]\n"));
    EXPECT_EQ(loadLogSettings(IniFile(path)), stored);
}

struct LoadCase {
    const char* name;
    const char* file;
    LogSettings expected;
};

TEST(LogSettings, MissingOrUnusableValuesGiveTheDefaults) {
    // A bad value falls back on its own without spoiling its neighbours: Form=2 gives Text, yet
    // Gesendet=1 beside it is still taken. Words such as yes and no are not numbers, so the
    // defaults stay: false for Gesendet and true for Anhaengen.
    const LoadCase cases[] = {
        {"no file section", "[ComPort]\nPort=COM3\n", LogSettings{}},
        {"form out of range", "[Mitschnitt]\nForm=2\nGesendet=1\n", {QString(), LogForm::Text, true, true}},
        {"not numbers", "[Mitschnitt]\nForm=text\nGesendet=yes\nAnhaengen=no\n", LogSettings{}},
        {"raw, replace, names match without case",
         "[mitschnitt]\nform=0\nanhaengen=0\nordner=/tmp\ndatei=a.log\n",
         {QStringLiteral("/tmp"), LogForm::Raw, false, false, QStringLiteral("a.log")}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFiles files;
        EXPECT_EQ(loadLogSettings(IniFile(files.write(QStringLiteral("q.INI"), c.file))), c.expected);
    }
    TempFiles files;
    EXPECT_EQ(loadLogSettings(IniFile(files.path(QStringLiteral("missing.INI")))), LogSettings{});
}

} // namespace
} // namespace quorvel
