#pragma once
// The whole-number conversion used for the number field, the line limit and
// the numbers of the settings file.
//
// Accepts: blanks (code 32 only) first, an optional sign, then either decimal
// digits (-2147483648..2147483647) or a hex prefix ("$", "x", "X", "0x", "0X")
// with at most eight significant hex digits, whose 32-bit pattern is taken as
// signed before the sign applies ("$FFFFFFFF" is -1, "-$FFFFFFFF" is 1).
// Nothing may follow the digits, not even a blank.

#include <QString>
#include <cstdint>
#include <optional>

namespace quorvel {

// Returns the value, or nothing when the text is not a whole number.
std::optional<int32_t> tryStrToInt(const QString& text);

// Returns the value; throws ConversionError "'<text>' ist kein gültiger Integerwert".
int32_t StrToInt(const QString& text);

// The value of one hex digit (0-9, a-f, A-F), or -1.
int hexDigit(QChar c);

// The failure message for a text the conversion refuses.
QString conversionMessage(const QString& text);

} // namespace quorvel
