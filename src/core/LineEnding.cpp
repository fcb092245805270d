/*
 * Small helpers for outgoing data and byte counts.
 */
#include "core/LineEnding.h"

#include <cstdint>

namespace quorvel {

QString lineEnding(bool transmitCR, bool transmitLF) {
    QString ending;
    if (transmitCR)
        ending += QLatin1Char('\r');
    if (transmitLF)
        ending += QLatin1Char('\n');
    return ending;
}

unsigned char lowByte(int32_t value) {
    return static_cast<unsigned char>(static_cast<uint32_t>(value) & 0xFFu);
}

int64_t addToCount(int64_t count, qsizetype amount) {
    // Unsigned addition wraps instead of overflowing, and a negative amount still subtracts: 10
    // and -3 give 7.
    return static_cast<int64_t>(static_cast<uint64_t>(count) + static_cast<uint64_t>(amount));
}

} // namespace quorvel
