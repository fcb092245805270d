#include "settings/SettingsPath.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using quorvel::iniPathForExecutable;

namespace {

TEST(SettingsPath, ExtensionOfTheFileNameIsReplaced) {
    struct Case {
        const char* executable;
        const char* ini;
    };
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

TEST(SettingsPath, RunningProgramKeepsItsFileBesideItself) {
    int argc = 1;
    char name[] = "settings_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString exe = QCoreApplication::applicationFilePath();
    ASSERT_FALSE(exe.isEmpty());
    EXPECT_EQ(quorvel::applicationIniPath(), exe + ".INI");
}

} // namespace
