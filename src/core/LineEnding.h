#pragma once
// The text sent after each number or string, from the two "Transmit" options.

#include <QString>
#include <cstdint>

namespace quorvel {

// CR and LF: "\r\n"; CR only: "\r"; LF only: "\n"; neither: empty.
QString lineEnding(bool transmitCR, bool transmitLF);

// The byte a number goes out as: its low 8 bits (300 gives 44, -1 gives 255).
unsigned char lowByte(int32_t value);

// Adds to a counter without overflow trouble: past 2147483647 it wraps.
int32_t addToCount(int32_t count, qsizetype amount);

} // namespace quorvel
