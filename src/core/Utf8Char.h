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

// What a byte asks for as the first of a sequence: the number of
// continuation bytes (0: it is no lead byte), its bits of the code, and the
// range the first continuation byte must lie in (later ones: 0x80..0xBF).
struct Utf8Lead {
    int need;
    char32_t code;
    uint8_t low;
    uint8_t high;
};

constexpr Utf8Lead utf8Lead(uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF)
        return {1, b & 0x1Fu, 0x80, 0xBF};
    if (b >= 0xE0 && b <= 0xEF) // E0: overlong below A0; ED: surrogates above 9F
        return {2, b & 0x0Fu, uint8_t(b == 0xE0 ? 0xA0 : 0x80), uint8_t(b == 0xED ? 0x9F : 0xBF)};
    if (b >= 0xF0 && b <= 0xF4) // F0: overlong below 90; F4: past U+10FFFF above 8F
        return {3, b & 0x07u, uint8_t(b == 0xF0 ? 0x90 : 0x80), uint8_t(b == 0xF4 ? 0x8F : 0xBF)};
    return {0, 0, 0, 0}; // ASCII, a continuation byte, C0, C1, F5..FF
}

// The character at p[0]; n (at least 1) bytes are available from p.
inline Utf8Char readUtf8Char(const uint8_t* p, int64_t n) {
    const uint8_t b = p[0];
    if (b < 0x80)
        return {b, 1, true};
    const Utf8Lead lead = utf8Lead(b);
    if (lead.need == 0)
        return {kReplacementCharacter, 1, true};
    char32_t code = lead.code;
    uint8_t low = lead.low, high = lead.high;
    for (int i = 1; i <= lead.need; ++i) {
        if (i >= n)
            return {kReplacementCharacter, i, false};
        const uint8_t c = p[i];
        if (c < low || c > high)
            return {kReplacementCharacter, i, true}; // the byte at i starts afresh
        code = code << 6 | (c & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return {code, lead.need + 1, true};
}

// True for a byte that can only continue a sequence (0x80..0xBF).
inline bool isUtf8Continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

} // namespace quorvel
