#pragma once
// Reads one UTF-8 character where it starts, by the rule Utf8Decoder follows
// (U+FFFD for each maximal subpart of an ill-formed sequence), so text read
// character by character from any character start gives what the decoder
// gives for the whole stream.
//
// A character start is a byte below 0x80, a byte that is no lead byte (a
// continuation byte on its own, C0, C1, F5..FF: one U+FFFD each), or a lead
// byte (C2..F4). A lead byte is always a start: it is never taken as a
// continuation, so from it the bytes are read afresh.

#include <cstdint>

namespace quorvel {

struct Utf8Char {
    char32_t code; // U+FFFD for ill-formed input
    int length;    // bytes it covers, 1 to 4
    bool complete; // false: a lead byte and all the bytes after it are a valid
                   // beginning that the available bytes do not finish
};

constexpr char32_t kReplacementCharacter = 0xFFFD;

// The character at p[0]; n (at least 1) bytes are available from p.
inline Utf8Char readUtf8Char(const uint8_t* p, int64_t n) {
    const uint8_t b = p[0];
    if (b < 0x80)
        return {b, 1, true};
    int need;
    char32_t code;
    uint8_t low = 0x80, high = 0xBF; // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        code = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        code = b & 0x0Fu;
        if (b == 0xE0)
            low = 0xA0; // overlong below
        else if (b == 0xED)
            high = 0x9F; // surrogates above
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        code = b & 0x07u;
        if (b == 0xF0)
            low = 0x90; // overlong below
        else if (b == 0xF4)
            high = 0x8F; // past U+10FFFF above
    } else {
        return {kReplacementCharacter, 1, true};
    }
    for (int i = 1; i <= need; ++i) {
        if (i >= n)
            return {kReplacementCharacter, i, false};
        const uint8_t c = p[i];
        if (c < low || c > high)
            return {kReplacementCharacter, i, true}; // the byte at i starts afresh
        code = code << 6 | (c & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {code, need + 1, true};
}

// True for a byte that can only continue a sequence (0x80..0xBF).
inline bool isUtf8Continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

} // namespace quorvel
