// The baud rate as the setup dialog offers, shows and reads it.

#include "serial/BaudRateChoice.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The order is by number, not by text: 9600 stands before 14400. A rate added to the list has to
// be added here in its place.
TEST(BaudRateChoice, ListHasCustomFirstThenEveryRateAscending) {
    EXPECT_EQ(baudRateListTexts(),
              (QStringList{"Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                           "38400", "56000", "57600", "115200", "128000", "230400", "256000", "460800",
                           "500000", "576000", "921600", "1000000", "1500000", "2000000", "3000000",
                           "4000000"}));
}

// A rate with its own enumerator leaves the custom rate at 31250. Others, even those the list
// offers such as 921600, become brCustom with the number as the custom rate. The word "Custom", in
// either case, selects brCustom and keeps 31250.
TEST(BaudRateChoice, TextsAndTypedRatesBecomeASetting) {
    struct Case {
        const char* text;
        std::optional<BaudRateChoice> choice; // with a current custom rate of 31250
    } cases[] = {
        {"9600", BaudRateChoice{br9600, 31250}},
        {"256000", BaudRateChoice{br256000, 31250}},
        {"110", BaudRateChoice{br110, 31250}},
        {"Custom", BaudRateChoice{brCustom, 31250}},
        {"cUSTOM", BaudRateChoice{brCustom, 31250}},
        {" 115200 ", BaudRateChoice{br115200, 31250}},
        {"921600", BaudRateChoice{brCustom, 921600}},
        {"230400", BaudRateChoice{brCustom, 230400}},
        {"4000000", BaudRateChoice{brCustom, 4000000}},
        {"250000", BaudRateChoice{brCustom, 250000}},
        {"1", BaudRateChoice{brCustom, 1}},
        {"2147483647", BaudRateChoice{brCustom, 2147483647}},
        {"2147483648", std::nullopt}, // beyond 32 bits
        {"0", std::nullopt},
        {"-9600", std::nullopt},
        {"+9600", std::nullopt},
        {"96 00", std::nullopt},
        {"9600.5", std::nullopt},
        {"0x2580", std::nullopt},
        {"fast", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(baudRateChoice(QString::fromUtf8(c.text), 31250), c.choice);
    }
}

// A custom rate of zero or below is shown as the word, not the number, since "0" or "-5" would be
// refused when read back.
TEST(BaudRateChoice, ShownTextReadsBackAsTheSameSetting) {
    struct Case {
        TBaudRate rate;
        int32_t custom;
        const char* shown;
    } cases[] = {
        {br9600, 31250, "9600"},     {br256000, 9600, "256000"}, {brCustom, 921600, "921600"},
        {brCustom, 31250, "31250"},  {brCustom, 0, "Custom"},     {brCustom, -5, "Custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const QString shown = baudRateShown(c.rate, c.custom);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown));
        // The row's custom rate goes in as the current one. That is how "Custom" gives back 0 or
        // -5, and how "9600" keeps the 31250 that its text doesn't show.
        const auto back = baudRateChoice(shown, c.custom);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->rate, c.rate);
        EXPECT_EQ(back->custom, c.custom);
    }
}

} // namespace
} // namespace quorvel
