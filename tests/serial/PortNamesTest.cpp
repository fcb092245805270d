// The list of the system's serial ports, from a made-up sysfs tty folder.

#include "serial/ComPort.h"
#include "serial/PortNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quorvel {
namespace {

// One tty of the made-up tree. hasDriver decides whether a device/driver link exists, and type is
// the content of the type file. A null type differs from "0": the first means no file at all, the
// second a file that says there is no UART.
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
            // Making the inner device folder and the link only for entries with a driver is what
            // sets real ports apart from virtual ones such as tty0 and ptmx, which get neither.
            root.mkpath(device + "/device");
            root.mkpath("drivers/some");
            // The first argument is the target, the second the link. Full paths are used, so the
            // link resolves wherever the reader starts from.
            QFile::link(root.filePath("drivers/some"), root.filePath(device + "/device/driver"));
        }
        if (e.type) {
            QFile f(root.filePath(device + "/type"));
            f.open(QIODevice::WriteOnly);
            // Written without a line break, whereas FakeSystem::write adds one; the reader has to
            // cope with both. The file is closed at the end of the block, so the text is on disk
            // before the tree is read.
            f.write(e.type);
        }
        QFile::link(root.filePath(device), root.filePath(QStringLiteral("class/%1").arg(e.name)));
    }
    return root.filePath("class");
}

// A driver is needed for every port, but the type file is asked for only with the ttyS names:
// ttyUSB0 has none and is listed, ttyS2 has none and is left out.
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
    // Names are compared as text, not by their numbers: COM10 stands before COM2 because "1" sorts
    // before "2". Without regard to case ttyacm1 is the beginning of ttyACM10 and so comes first;
    // a comparison with case would put it behind all the others.
    EXPECT_EQ(serialPortNamesIn(cls),
              (QStringList{"COM10", "COM2", "ttyacm1", "ttyACM10", "ttyACM2", "ttyS0", "ttyUSB0"}));
}

TEST(PortNames, UnreadableFolderGivesAnEmptyList) {
    EXPECT_TRUE(serialPortNamesIn(QStringLiteral("/nonexistent/class/tty")).isEmpty());
}

// A made-up /sys and /dev: two USB adapters (one with a by-id link, one
// without a manufacturer), a CDC-ACM board, a built-in UART and a by-id link
// that points nowhere.
class FakeSystem : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QDir root(dir_.path());
        roots_.sys = root.filePath("sys");
        roots_.dev = root.filePath("dev");
        usbTty("ttyUSB0", "usb1/1-1", "1-1:1.0/ttyUSB0", "FT232R USB UART", "FTDI");
        usbTty("ttyUSB1", "usb1/1-2", "1-2:1.0/ttyUSB1", "CP2102 USB to UART Bridge Controller", nullptr);
        // Here the tty sits one folder closer to its USB device than with the two adapters above,
        // where a folder named after the port lies in between. The description must therefore be
        // searched upwards and not at a fixed depth.
        usbTty("ttyACM0", "usb2/2-1", "2-1:1.0", "Arduino Uno", "Arduino (www.arduino.cc)");
        tty("ttyS0", "platform/serial8250/tty/ttyS0", "4");
        root.mkpath("dev/serial/by-id");
        // No device nodes are made in dev, so these links all lead to missing files, and a port
        // can be identified only by the name in the link's target. ttyUSB9 differs from the others
        // in having no entry in sysfs either.
        link("../../ttyUSB0", "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        link("../../ttyACM0", "dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_7543-if00");
        link("../../ttyUSB9", "dev/serial/by-id/usb-gone-if00-port0");
    }

    // The folder must exist already, since opening a file does not create it. The added line break
    // is how sysfs ends its values; the expected descriptions are without it.
    void write(const QString& path, const char* text) {
        QFile f(QDir(dir_.path()).filePath(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.write("\n");
    }
    // The target is stored as given and need not exist. A relative one counts from the link's own
    // folder: "../../ttyUSB0" in dev/serial/by-id means dev/ttyUSB0.
    void link(const QString& target, const QString& name) {
        ASSERT_EQ(::symlink(target.toUtf8().constData(), QDir(dir_.path()).filePath(name).toUtf8().constData()),
                  0);
    }
    // sys/devices/<device>/device/driver, sys/class/tty/<name> -> the device.
    void tty(const char* name, const QString& device, const char* type = nullptr) {
        QDir root(dir_.path());
        const QString dev = "sys/devices/" + device;
        root.mkpath(dev);
        root.mkpath("sys/class/tty");
        root.mkpath("sys/bus/driver");
        // The driver link goes into the parent folder, and the tty's device link leads to that
        // parent, so device/driver resolves through both. Each tty needs a parent of its own: a
        // second link of the same name would fail.
        link(root.filePath("sys/bus/driver"), QFileInfo(dev).path() + "/driver");
        link(root.filePath(QFileInfo(dev).path()), dev + "/device");
        if (type)
            write(dev + "/type", type);
        // The class entry is only a link, as in the real sysfs. It has to be resolved before
        // climbing, because the USB strings lie above the target and not above sys/class/tty.
        link(root.filePath(dev), "sys/class/tty/" + QString::fromUtf8(name));
    }
    // A tty below a USB interface below a USB device carrying the strings.
    void usbTty(const char* name, const QString& usbDevice, const QString& below, const char* product,
                const char* maker) {
        QDir root(dir_.path());
        const QString usb = "sys/devices/pci0000:00/" + usbDevice;
        root.mkpath(usb);
        if (product)
            write(usb + "/product", product);
        if (maker)
            write(usb + "/manufacturer", maker);
        // The strings are written to the USB device's folder, the tty goes several levels below
        // it. A null product or maker leaves its file out.
        tty(name, "pci0000:00/" + usbDevice + "/" + below + "/tty/" + QString::fromUtf8(name));
    }

    QTemporaryDir dir_;
    SystemRoots roots_;
};

// The link to the missing ttyUSB9 is listed too: the names are those found in the folder, without
// a check of where they lead.
TEST_F(FakeSystem, StableNamesAreFullPathsUnderDevSerialById) {
    EXPECT_EQ(stablePortNames(roots_),
              (QStringList{"/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_7543-if00",
                           "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                           "/dev/serial/by-id/usb-gone-if00-port0"}));
    SystemRoots none;
    none.dev = dir_.filePath("nodev");
    EXPECT_TRUE(stablePortNames(none).isEmpty());
}

// The text is the product followed by the maker in parentheses, which are left out with the maker.
// The maker is taken as it is, so one with parentheses of its own gives them twice. Ports that are
// not found in sysfs or have no USB device above them give an empty text, not an error.
TEST_F(FakeSystem, DescriptionsComeFromTheUsbDevice) {
    struct Case {
        const char* port;
        const char* description;
    } cases[] = {
        {"ttyUSB0", "FT232R USB UART (FTDI)"},
        {"/dev/ttyUSB0", "FT232R USB UART (FTDI)"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "FT232R USB UART (FTDI)"},
        {"ttyUSB1", "CP2102 USB to UART Bridge Controller"}, // no manufacturer string
        {"ttyACM0", "Arduino Uno (Arduino (www.arduino.cc))"},
        {"/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_7543-if00", "Arduino Uno (Arduino (www.arduino.cc))"},
        {"ttyS0", ""}, // a built-in UART says nothing
        {"/dev/serial/by-id/usb-gone-if00-port0", ""},
        {"/dev/pts/3", ""},
        {"loop://", ""},
        {"socket://localhost:7000", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(portDescription(QString::fromUtf8(c.port), roots_), QString::fromUtf8(c.description));
    }
}

TEST_F(FakeSystem, AvailablePortsJoinSystemStableAndLoopbackSortedWithoutCase) {
    const QList<PortEntry> entries = availablePorts(roots_);
    QStringList names;
    for (const PortEntry& e : entries)
        names << e.name;
    EXPECT_EQ(names, (QStringList{"/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_7543-if00",
                                  "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                                  "/dev/serial/by-id/usb-gone-if00-port0", "loop://", "ttyACM0", "ttyS0",
                                  "ttyUSB0", "ttyUSB1"}));
    // An adapter with a stable name appears twice, here at 1 and again at 6 as ttyUSB0, with the
    // same description. The fixed indexes depend on the order checked above.
    EXPECT_EQ(entries[1].description, QStringLiteral("FT232R USB UART (FTDI)"));
    EXPECT_FALSE(entries[3].description.isEmpty()) << "loop-back says what it is";
    EXPECT_EQ(entries[6].description, QStringLiteral("FT232R USB UART (FTDI)"));
}

TEST(PortNames, SystemListNamesDevices) {
    // Whatever this machine has: each name is a device node and the list is in order.
    const QStringList names = serialPortNames();
    for (const QString& n : names)
        EXPECT_TRUE(QFile::exists(QStringLiteral("/dev/") + n)) << n.toStdString();
    // Starting at 1 makes an empty or one-entry list pass, so the test holds on a machine without
    // serial ports. Equality is allowed, since two names may differ in case only.
    for (qsizetype i = 1; i < names.size(); ++i)
        EXPECT_LE(names[i - 1].compare(names[i], Qt::CaseInsensitive), 0);
}

} // namespace
} // namespace quorvel
