// loop:// through TComPort and the real back-end factory: data comes back,
// RTS drives CTS and DTR drives DSR, settings are accepted.

#include "NetPortFixture.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::waitUntil;

class LoopPortTest : public test::NetPortFixture {};

TEST_F(LoopPortTest, WhatIsWrittenComesBackWholeAndInOrder) {
    readOnRx();
    openPort("loop://");
    ASSERT_TRUE(port.Connected());
    const std::string data = test::allByteValues();
    writeAll(data);
    ASSERT_TRUE(waitForReceived(data.size()));
    EXPECT_EQ(received, data);

    // More than the loop holds at once: the watcher drains it while Write waits.
    received.clear();
    std::string block(5 * 1024 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7 + i / 253);
    writeAll(block);
    ASSERT_TRUE(waitForReceived(block.size(), 20000));
    EXPECT_TRUE(received == block);
}

TEST_F(LoopPortTest, RtsDrivesCtsAndDtrDrivesDsrWithEvents) {
    openPort("loop://");
    // Default modes: RTS off, DTR on.
    EXPECT_EQ(log.events, (QStringList{"open", "cts:0", "dsr:1"}));
    log.events.clear();

    port.SetControlRTS(rtsEnable);
    ASSERT_TRUE(waitUntil([&] { return log.events.contains(QStringLiteral("cts:1")); }));
    port.SetControlDTR(dtrDisable);
    ASSERT_TRUE(waitUntil([&] { return log.events.contains(QStringLiteral("dsr:0")); }));
    EXPECT_EQ(log.events, (QStringList{"cts:1", "dsr:0"}));

    // Hardware flow holds RTS on; a line setting that changes no line sends no event.
    log.events.clear();
    port.SetFlowControl(fcHardware);
    port.SetBaudRate(br115200);
    port.SetParity(prSpace);
    port.SetDataBits(dbFive);
    port.SetStopBits(sbOne5StopBits);
    port.SetControlDTR(dtrEnable);
    ASSERT_TRUE(waitUntil([&] { return log.events.contains(QStringLiteral("dsr:1")); }));
    EXPECT_EQ(log.events, (QStringList{"dsr:1"}));
}

TEST_F(LoopPortTest, AToggledRtsIsOnOnlyWhileAWriteRuns) {
    readOnRx();
    openPort("loop://");
    port.SetControlRTS(rtsToggle);
    log.events.clear();
    writeAll("t");
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("cts:")) >= 1 && received == "t"; }));
    // Raised and dropped within the write: the events come after it and read CTS off.
    EXPECT_FALSE(log.events.contains(QStringLiteral("cts:1")));
}

TEST_F(LoopPortTest, EachOpeningHasALoopOfItsOwn) {
    openPort("loop://");
    writeAll("stale");
    TComPort other;
    other.SetPort(QStringLiteral("loop://"));
    other.Open();
    ASSERT_EQ(other.Write("x", 1), 1);
    ASSERT_TRUE(waitUntil([&] { return other.InputCount() == 1; }));
    port.Close();
    readOnRx();
    openPort("loop://");
    writeAll("fresh");
    ASSERT_TRUE(waitForReceived(5));
    EXPECT_EQ(received, "fresh");
}

} // namespace
} // namespace quorvel
