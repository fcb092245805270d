// The list of the system's serial ports, from a made-up sysfs tty folder.

#include "serial/ComPort.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct Entry {
    const char* name;
    bool hasDriver;
    const char* type; // nullptr: no type file
};

// Builds <root>/devices/<name>/device/driver and <root>/class/<name> -> ../devices/<name>,
// the way the kernel links its class folder to the devices.
QString makeTree(const QTemporaryDir& dir, const std::vector<Entry>& entries) {
    QDir root(dir.path());
    root.mkpath("class");
    for (const Entry& e : entries) {
        const QString device = QStringLiteral("devices/%1").arg(e.name);
        root.mkpath(device);
        if (e.hasDriver) {
            root.mkpath(device + "/device");
            root.mkpath("drivers/some");
            QFile::link(root.filePath("drivers/some"), root.filePath(device + "/device/driver"));
        }
        if (e.type) {
            QFile f(root.filePath(device + "/type"));
            f.open(QIODevice::WriteOnly);
            f.write(e.type);
        }
        QFile::link(root.filePath(device), root.filePath(QStringLiteral("class/%1").arg(e.name)));
    }
    return root.filePath("class");
}

TEST(PortNames, OnlyPortsWithADriverAndARealUartAreListedSortedWithoutCase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cls = makeTree(dir, {
                                          {"ttyUSB0", true, nullptr},
                                          {"ttyS0", true, "4"},
                                          {"ttyS1", true, "0"},     // no UART behind it
                                          {"ttyS2", true, nullptr}, // cannot tell: left out
                                          {"tty0", false, nullptr}, // a virtual console
                                          {"ttyACM10", true, nullptr},
                                          {"ttyACM2", true, nullptr},
                                          {"ttyacm1", true, nullptr},
                                          {"COM10", true, nullptr},
                                          {"COM2", true, nullptr},
                                          {"ptmx", false, nullptr},
                                      });
    EXPECT_EQ(serialPortNamesIn(cls),
              (QStringList{"COM10", "COM2", "ttyacm1", "ttyACM10", "ttyACM2", "ttyS0", "ttyUSB0"}));
}

TEST(PortNames, UnreadableFolderGivesAnEmptyList) {
    EXPECT_TRUE(serialPortNamesIn(QStringLiteral("/nonexistent/class/tty")).isEmpty());
}

TEST(PortNames, SystemListNamesDevices) {
    // Whatever this machine has: each name is a device node and the list is in order.
    const QStringList names = serialPortNames();
    for (const QString& n : names)
        EXPECT_TRUE(QFile::exists(QStringLiteral("/dev/") + n)) << n.toStdString();
    for (qsizetype i = 1; i < names.size(); ++i)
        EXPECT_LE(names[i - 1].compare(names[i], Qt::CaseInsensitive), 0);
}

} // namespace
} // namespace quorvel
