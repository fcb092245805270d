#pragma once
// The baud rate as the setup dialog offers and reads it: the sixteen
// BaudRate texts and the higher rates that USB adapters and on-board UARTs
// run at, or any whole number typed in. A rate that is not one of the sixteen
// texts is brCustom with that CustomBaudRate, which is how the settings file
// keeps it ("BaudRate=Custom", "CustomBaudRate=921600").

#include "serial/PortSettings.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvel {

struct BaudRateChoice {
    TBaudRate rate = br9600;
    int32_t custom = 9600;
    bool operator==(const BaudRateChoice&) const = default;
};

// The rates offered above the sixteen texts, in bits per second.
QList<int32_t> highBaudRates();

// The list's texts: "Custom" first, then every rate in ascending order.
QStringList baudRateListTexts();

// What the list shows for a setting: the BaudRate text, or for brCustom the
// custom rate as a number (the text "Custom" when that is not above 0).
QString baudRateShown(TBaudRate rate, int32_t custom);

// Reads a chosen or typed text (blanks around it ignored): a BaudRate text
// (without regard to case) gives that rate, "Custom" keeping currentCustom;
// a whole number above 0 that fits 32 bits gives brCustom with it. Anything
// else gives nothing.
std::optional<BaudRateChoice> baudRateChoice(const QString& text, int32_t currentCustom);

} // namespace quorvel
