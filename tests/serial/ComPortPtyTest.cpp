// TComPort over the termios back-end, against real pseudo-terminal pairs.

#include "SerialTestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace quorvel {
namespace {

using test::EventLog;
using test::PtyPair;
using test::waitUntil;

std::string patternBlock(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

class PtyPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        port.SetPort(pty.slavePath());
    }
    // Reads everything the port announces, as the receive display does.
    void readOnRx() {
        log.onRx = [this](int) {
            char buffer[4096];
            while (port.InputCount() > 0)
                received.append(buffer, static_cast<std::size_t>(port.Read(buffer, sizeof buffer)));
        };
    }

    PtyPair pty;
    TComPort port;
    EventLog log{port};
    std::string received;
};

TEST_F(PtyPortTest, BytesTravelBothWaysUnchanged) {
    readOnRx();
    port.Open();
    ASSERT_TRUE(port.Connected());
    const std::string special("\x00\x11\x13\xFF\r\n\x7F\x03", 8);

    ASSERT_TRUE(pty.writeAll(special));
    ASSERT_TRUE(waitUntil([&] { return received.size() >= special.size(); }));
    EXPECT_EQ(received, special);

    EXPECT_EQ(port.Write(special.data(), static_cast<int>(special.size())), static_cast<int>(special.size()));
    EXPECT_EQ(pty.readExactly(special.size()), special);
}

TEST_F(PtyPortTest, LargeBlocksArriveWholeAndInOrder) {
    readOnRx();
    port.Open();
    const std::string block = patternBlock(3 * 1024 * 1024 + 17);

    std::thread writer([&] { pty.writeAll(block, 20000); });
    const bool done = waitUntil([&] { return received.size() >= block.size(); }, 20000);
    writer.join();
    ASSERT_TRUE(done) << received.size();
    EXPECT_TRUE(received == block);

    std::string echoed;
    std::thread reader([&] { echoed = pty.readExactly(block.size(), 20000); });
    EXPECT_EQ(port.Write(block.data(), static_cast<int>(block.size())), static_cast<int>(block.size()));
    reader.join();
    EXPECT_TRUE(echoed == block);
}

TEST_F(PtyPortTest, OpenAndCloseReportLinesAndRunInOrder) {
    port.Open();
    // A pty has no modem lines: they read as off.
    EXPECT_EQ(log.events, (QStringList{"open", "cts:0", "dsr:0"}));
    port.Close();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(log.events, (QStringList{"open", "cts:0", "dsr:0", "cts:0", "dsr:0", "close"}));
}

TEST_F(PtyPortTest, SecondOpenerOfTheSameDeviceIsRefused) {
    port.Open();
    TComPort second;
    second.SetPort(pty.slavePath());
    try {
        second.Open();
        FAIL() << "second open succeeded";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to open com port (Error: 11)"));
    }
    EXPECT_FALSE(second.Connected());
    port.Close();
    // Released: now it can be had.
    second.Open();
    EXPECT_TRUE(second.Connected());
}

} // namespace
} // namespace quorvel
