#pragma once
// How one received byte becomes display text.
//
// ASCII: the byte is the Latin-1 code point of one character; CR and LF appear
// only when kept, and 0x00 adds nothing. Dec: "%.3d" and a blank ("065 ").
// Hex: two upper-case digits and a blank ("41 "). The result is always
// Latin-1, at most four characters, and depends on nothing but the arguments.

#include <QString>
#include <cstdint>

namespace quorvel {

// The display modes, numbered like the items of the mode radio group.
enum class ReceiveMode : int { Ascii = 0, Dec = 1, Hex = 2 };

// Characters one byte takes in Dec and Hex mode (a group and its blank).
constexpr int groupChars(ReceiveMode mode) {
    return mode == ReceiveMode::Dec ? 4 : mode == ReceiveMode::Hex ? 3 : 1;
}

// Writes the rendering of `byte` as Latin-1 into out (room for four) and
// returns the number of characters written (0 to 4).
int renderByte(uint8_t byte, ReceiveMode mode, bool keepCR, bool keepLF, char* out);

// The same as a QString.
QString renderByteText(uint8_t byte, ReceiveMode mode, bool keepCR, bool keepLF);

// The Dec/Hex group of `byte` with its blank (groupChars(mode) characters).
inline void renderGroup(uint8_t byte, ReceiveMode mode, char* out) {
    static constexpr char hex[] = "0123456789ABCDEF";
    if (mode == ReceiveMode::Hex) {
        out[0] = hex[byte >> 4];
        out[1] = hex[byte & 15];
        out[2] = ' ';
    } else {
        out[0] = char('0' + byte / 100);
        out[1] = char('0' + byte / 10 % 10);
        out[2] = char('0' + byte % 10);
        out[3] = ' ';
    }
}

} // namespace quorvel
