// The transfers' own section: read with defaults, written and read back.

#include "settings/TransferSettings.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Covers loading and storing TransferSettings in the "Dateiversand" section of an IniFile. Refused
// values are checked field by field, because out-of-range delays and unknown choices end
// differently; the second test then stores a filled struct and compares it whole.
TEST(TransferSettings, MissingOrUnreadableKeysGiveTheDefaults) {
    IniFile ini{QString(), QByteArray()};
    EXPECT_EQ(loadTransferSettings(ini), TransferSettings{});
    ini.writeString("Dateiversand", "Art", "9");
    ini.writeString("Dateiversand", "Zeilenpause", "-5");
    ini.writeString("Dateiversand", "Zeichenpause", "999999");
    ini.writeString("Dateiversand", "Empfangsart", "2"); // XMODEM cannot receive here
    ini.writeString("Dateiversand", "Protokoll_zeigen", "yes");
    const TransferSettings s = loadTransferSettings(ini);
    EXPECT_EQ(s.way, TransferWay::Raw);
    EXPECT_EQ(s.lineDelayMs, 0);
    // A delay that is too long is cut to the limit: 999999 loads as kMaxDelayMs, while -5 ends at
    // 0.
    EXPECT_EQ(s.charDelayMs, TransferSettings::kMaxDelayMs);
    EXPECT_EQ(s.receiveWay, TransferWay::Zmodem);
    EXPECT_FALSE(s.showProtocol);
}

TEST(TransferSettings, WhatIsWrittenComesBackAndTouchesNothingElse) {
    IniFile ini{QString(), QByteArray()};
    // A key of another section, read again after the store to show that it was left alone.
    ini.writeString("Optionen", "TX-Mode", "0");
    TransferSettings s;
    s.way = TransferWay::TextLines;
    s.lineDelayMs = 250;
    s.charDelayMs = 3;
    s.folder = "/home/u/fw";
    s.receiveWay = TransferWay::Ymodem;
    s.receiveFolder = "/home/u/in";
    s.showProtocol = true;
    storeTransferSettings(ini, s);
    EXPECT_EQ(loadTransferSettings(ini), s);
    EXPECT_EQ(ini.readString("Optionen", "TX-Mode", "x"), "0");
    // Pins the stored form: TextLines is written as the number 1.
    EXPECT_EQ(ini.readString("Dateiversand", "Art", "x"), "1");
}

} // namespace
} // namespace quorvel
