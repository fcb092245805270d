#pragma once
// Turns received bytes into UTF-16 text as they arrive, burst by burst.
//
// A sequence split across bursts is decoded whole: the bytes of an unfinished
// sequence are held back (at most three) until the next call completes or
// breaks it. Malformed input becomes U+FFFD, one for each maximal subpart of
// an ill-formed sequence, as the Unicode standard recommends (chapter 3,
// "U+FFFD Substitution of Maximal Subparts"): a lone continuation byte, C0,
// C1 and F5..FF are one U+FFFD each; a lead byte followed by fewer
// continuation bytes than it needs gives one U+FFFD for the lead and the
// continuation bytes that fitted, and the breaking byte is then decoded on its
// own. Overlong forms (E0 80..9F, F0 80..8F), surrogates (ED A0..BF) and code
// points above U+10FFFF (F4 90..BF) break at their second byte, so they give
// one U+FFFD per byte. Hence every received byte ends in exactly one output
// character or in a part of one: a count of bytes is the caller's count of
// what was received, whatever the decoder made of it.
//
// Nothing here allocates except the QString convenience call; no call fails.

#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace quorvel {

class Utf8Decoder {
public:
    // Output room decode() needs for n input bytes: a held-back sequence that
    // the first byte completes or breaks may add one character to the n.
    static constexpr int64_t maxOutput(int64_t n) { return n + 1; }

    // Decodes n bytes into out, which has room for maxOutput(n) UTF-16 units;
    // returns the number written.
    int64_t decode(const char* in, int64_t n, char16_t* out);

    // The same, appended to text.
    void decode(QByteArrayView bytes, QString& text);

    // Bytes of an unfinished sequence held back for the next call (0 to 3).
    int pending() const { return seen_; }

    // Ends the stream: an unfinished sequence becomes one U+FFFD. Returns the
    // number of units written to out (room for one).
    int64_t finish(char16_t* out);

    // Forgets an unfinished sequence (the display was emptied).
    void reset() { need_ = seen_ = 0; }

private:
    uint32_t code_ = 0;                // bits gathered so far
    int need_ = 0;                     // continuation bytes still missing
    int seen_ = 0;                     // bytes of the unfinished sequence
    uint8_t low_ = 0x80, high_ = 0xBF; // range of the next continuation byte
};

} // namespace quorvel
