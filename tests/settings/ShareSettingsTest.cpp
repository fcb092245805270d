// The shared port's own section: read with defaults, written and read back.

#include "settings/ShareSettings.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Covers how ShareOptions pass through the "Freigabe" section of an IniFile that starts out empty.
// The first test loads an empty file, then one whose values the loader must refuse; the second
// stores a set of options, loads it back and reads raw keys to pin the written form.
TEST(ShareSettings, MissingOrUnreadableKeysGiveTheDefaults) {
    IniFile ini{QString(), QByteArray()};
    EXPECT_EQ(loadShareSettings(ini), ShareOptions{});
    EXPECT_FALSE(hasShareSettings(ini));
    ini.writeString("Freigabe", "Pty", "ja");
    ini.writeString("Freigabe", "RFC2217", "");
    ini.writeString("Freigabe", "RFC2217_Port", "0"); // the system's pick is for tests only
    // One past 65535, the highest port number, so it counts as unreadable like the words above.
    ini.writeString("Freigabe", "Raw_Port", "65536");
    ini.writeString("Freigabe", "Alle_Adressen", "x");
    EXPECT_EQ(loadShareSettings(ini), ShareOptions{});
    // The section counts as present although none of its values is usable.
    EXPECT_TRUE(hasShareSettings(ini));
}

TEST(ShareSettings, WhatIsWrittenComesBackAndTouchesNothingElse) {
    IniFile ini{QString(), QByteArray()};
    ini.writeString("Optionen", "TX-Mode", "0");
    const ShareOptions chosen{.pty = false,
                              .rfc2217 = false,
                              .rfc2217Port = 4000,
                              .raw = true,
                              .rawPort = 65535,
                              .anyAddress = true};
    storeShareSettings(ini, chosen);
    EXPECT_EQ(loadShareSettings(ini), chosen);
    EXPECT_EQ(ini.readString("Optionen", "TX-Mode", "x"), "0");
    // 65535 itself is still a valid port and survives the round trip.
    EXPECT_EQ(ini.readString("Freigabe", "Raw_Port", "x"), "65535");
    EXPECT_EQ(ini.readString("Freigabe", "Alle_Adressen", "x"), "1");
}

} // namespace
} // namespace quorvel
