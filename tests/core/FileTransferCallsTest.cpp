// Which lrzsz program runs each protocol, with which arguments; the stored
// numbers of the ways.

#include "core/FileTransfer.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(FileTransferCalls, EachProtocolRunsItsProgram) {
    const QString f = QStringLiteral("/tmp/a b.bin");
    struct Row {
        TransferWay way;
        ProgramCall send;
    } rows[] = {
        {TransferWay::Xmodem, {"sx", {"-q", f}}},
        {TransferWay::Xmodem1K, {"sx", {"-q", "-k", f}}},
        {TransferWay::Ymodem, {"sb", {"-q", "-k", f}}},
        {TransferWay::Zmodem, {"sz", {"-q", f}}},
        {TransferWay::Raw, {}},
        {TransferWay::TextLines, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(transferWayName(row.way).toStdString());
        EXPECT_EQ(sendCall(row.way, f), row.send);
        EXPECT_EQ(isProtocol(row.way), !row.send.program.isEmpty());
    }
    // Receiving: confined to its folder, never replacing within a batch.
    EXPECT_EQ(receiveCall(TransferWay::Ymodem), (ProgramCall{"rb", {"-q", "--restricted", "--rename"}}));
    EXPECT_EQ(receiveCall(TransferWay::Zmodem), (ProgramCall{"rz", {"-q", "--restricted", "--rename"}}));
    EXPECT_EQ(receiveCall(TransferWay::Xmodem), ProgramCall{});
}

TEST(FileTransferCalls, StoredNumbersRoundTripAndOthersAreRefused) {
    for (int i = 0; i < kTransferWays; ++i)
        EXPECT_EQ(int(transferWayFromNumber(i).value()), i);
    EXPECT_FALSE(transferWayFromNumber(-1));
    EXPECT_FALSE(transferWayFromNumber(kTransferWays));
    EXPECT_EQ(int(TransferWay::Zmodem), 5); // in the settings file: never renumbered
}

TEST(FileTransferCalls, TheCancelSequenceIsTheFamilysOwn) {
    EXPECT_EQ(protocolCancelSequence(), QByteArray(10, '\x18') + QByteArray(10, '\b'));
}

} // namespace
} // namespace quorvel
