/*
 * Decodes UTF-8 byte by byte as a state machine whose state outlives each call, so a burst may end
 * anywhere. need_ is zero between characters; a lead byte loads it, the code bits and the allowed
 * range from utf8Lead(), and later bytes either complete the character or break it into U+FFFD.
 * finish() settles what the last decode() left open.
 */
#include "core/Utf8Decoder.h"

#include "core/Utf8Char.h"

namespace quorvel {

namespace {
constexpr char16_t kReplacement = kReplacementCharacter;
}

int64_t Utf8Decoder::decode(const char* in, int64_t n, char16_t* out) {
    const auto* p = reinterpret_cast<const uint8_t*>(in);
    const auto* end = p + n;
    char16_t* o = out;
    while (p < end) {
        const uint8_t b = *p;
        if (need_ == 0) {
            if (b < 0x80) {
                // Received text is mostly ASCII: copy runs of it in one go.
                do
                    *o++ = *p++;
                while (p < end && *p < 0x80);
                continue;
            }
            ++p;
            const Utf8Lead lead = utf8Lead(b);
            if (lead.need == 0) {
                *o++ = kReplacement; // continuation byte, C0, C1, F5..FF
                continue;
            }
            need_ = lead.need;
            code_ = lead.code;
            low_ = lead.low;
            high_ = lead.high;
            seen_ = 1;
            continue;
        }
        // p stays put here, so the next pass reads this byte again as a first byte: E2 41 gives
        // U+FFFD, then "A".
        if (b < low_ || b > high_) {
            // The maximal subpart ends here; the byte starts afresh.
            *o++ = kReplacement;
            need_ = seen_ = 0;
            continue;
        }
        ++p;
        code_ = code_ << 6 | (b & 0x3Fu);
        low_ = 0x80;
        high_ = 0xBF;
        ++seen_;
        if (--need_ > 0)
            continue;
        seen_ = 0;
        // Larger codes need a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving D83D DE00.
        if (code_ < 0x10000) {
            *o++ = char16_t(code_);
        } else {
            *o++ = char16_t(0xD800 + ((code_ - 0x10000) >> 10));
            *o++ = char16_t(0xDC00 + ((code_ - 0x10000) & 0x3FF));
        }
    }
    return o - out;
}

void Utf8Decoder::decode(QByteArrayView bytes, QString& text) {
    const qsizetype old = text.size();
    // Grown to the worst case first, as the pointer version checks no room, then cut to what was
    // written.
    text.resize(old + qsizetype(maxOutput(bytes.size())));
    const int64_t k = decode(bytes.data(), bytes.size(), reinterpret_cast<char16_t*>(text.data()) + old);
    text.resize(old + qsizetype(k));
}

int64_t Utf8Decoder::finish(char16_t* out) {
    if (need_ == 0)
        return 0;
    reset();
    *out = kReplacement;
    return 1;
}

} // namespace quorvel
