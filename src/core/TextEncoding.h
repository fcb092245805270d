#pragma once
// How typed text becomes the bytes that go out.
//
// Latin-1: one byte per character; a character above U+00FF cannot go out
// and the whole text is refused (sending its low 8 bits would turn "✓" into
// XOFF and "€" into 0xAC). UTF-8: every character is encoded; a lone
// surrogate (half a character, e.g. from a broken paste) goes out as U+FFFD.

#include "core/Failure.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace quorvel {

// The choices of the text encoding option, numbered as stored.
enum class TextEncoding : int { Latin1 = 0, Utf8 = 1 };

// A character the chosen encoding cannot carry.
struct UnsendableCharacter {
    char32_t character; // the whole code point (a surrogate pair counts as one)
    qsizetype position; // its first UTF-16 unit in the text
    bool operator==(const UnsendableCharacter&) const = default;
};

// Raised when a text cannot be sent; nothing of it went out.
class UnsendableText : public Failure {
public:
    explicit UnsendableText(char32_t character);
    char32_t character() const { return character_; }

private:
    char32_t character_;
};

// The first character of text that `encoding` cannot carry; nothing when all
// of it can (always nothing for UTF-8).
std::optional<UnsendableCharacter> firstUnsendable(QStringView text, TextEncoding encoding);

// The bytes for text; throws UnsendableText for the first character Latin-1
// cannot carry.
QByteArray encodeForSending(QStringView text, TextEncoding encoding);

// "'✓' (U+2713) cannot be sent as Latin-1; choose UTF-8 as the text encoding
// under Options to send it" (the error box adds the period).
QString unsendableMessage(char32_t character);

} // namespace quorvel
