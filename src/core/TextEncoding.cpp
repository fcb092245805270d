/*
 * Turns UTF-16 text into bytes for one of two encodings. Latin-1 text is checked in full before a
 * byte is produced, and the first misfit is thrown with a message that names it; UTF-8 walks the
 * text by code point, so a surrogate pair becomes one character.
 */
#include "core/TextEncoding.h"

namespace quorvel {

namespace {

// The code point starting at text[i] and its length in UTF-16 units; a lone
// surrogate is itself, one unit long.
char32_t codePointAt(QStringView text, qsizetype i, int& units) {
    const char16_t c = text[i].unicode();
    units = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1].unicode());
    }
    return c;
}

void appendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // codePointAt() has joined the pairs, so a surrogate here is a lone one.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        // U+20AC gives E2 82 AC: the top 4 bits, then two groups of 6.
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

UnsendableText::UnsendableText(char32_t character)
    : Failure(unsendableMessage(character)), character_(character) {}

QString unsendableMessage(char32_t character) {
    // A lone surrogate cannot be shown; its code alone names it then.
    const bool showable = QChar::requiresSurrogates(character) || !QChar::isSurrogate(character);
    const QString shown =
        showable ? QLatin1Char('\'') + QString::fromUcs4(&character, 1) + QLatin1String("' ") : QString();
    const QString code = QString::number(uint(character), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return shown + QLatin1String("(U+") + code +
           QLatin1String(
               ") cannot be sent as Latin-1; choose UTF-8 as the text encoding under Options to send it");
}

std::optional<UnsendableCharacter> firstUnsendable(QStringView text, TextEncoding encoding) {
    if (encoding != TextEncoding::Latin1)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Testing single units is enough, as both halves of a pair lie above 0xFF; the high half
        // comes first, so i is where the pair begins.
        if (text[i].unicode() > 0xFF) {
            int units = 1;
            return UnsendableCharacter{codePointAt(text, i, units), i};
        }
    }
    return std::nullopt;
}

QByteArray encodeForSending(QStringView text, TextEncoding encoding) {
    QByteArray out;
    if (encoding == TextEncoding::Latin1) {
        if (const auto bad = firstUnsendable(text, encoding))
            throw UnsendableText(bad->character);
        out.resize(text.size());
        // After the check each unit is at most 0xFF, so the cast loses nothing.
        for (qsizetype i = 0; i < text.size(); ++i)
            out[i] = char(text[i].unicode());
        return out;
    }
    // Three bytes per unit is the upper bound: a lone unit needs at most 3, and a pair needs 4 for
    // its two units.
    out.reserve(text.size() * 3);
    for (qsizetype i = 0; i < text.size();) {
        int units = 1;
        appendUtf8(out, codePointAt(text, i, units));
        i += units;
    }
    return out;
}

} // namespace quorvel
