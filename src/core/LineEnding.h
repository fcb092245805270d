#pragma once
// The text sent after each number or string, from the two "Transmit" options.

#include <QString>
#include <cstdint>

namespace quorvel {

// CR and LF: "\r\n"; CR only: "\r"; LF only: "\n"; neither: empty.
QString lineEnding(bool transmitCR, bool transmitLF);

// The byte a number goes out as: its low 8 bits (300 gives 44, -1 gives 255).
unsigned char lowByte(int32_t value);

// Adds to a byte counter. 64 bits: a flood passes 2 GiB within minutes, and
// the sum never overflows into undefined behaviour (it would wrap past 2^63).
int64_t addToCount(int64_t count, qsizetype amount);

} // namespace quorvel
