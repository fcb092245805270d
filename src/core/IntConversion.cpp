/*
 * Reads a whole number in one pass from left to right: blanks, sign, prefix, digits. tryStrToInt()
 * does the work and reports a refusal as an empty result, which StrToInt() turns into a
 * ConversionError.
 */
#include "core/IntConversion.h"
#include "core/Failure.h"

namespace quorvel {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

std::optional<int32_t> tryStrToInt(const QString& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;

    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }

    if (i >= n)
        return std::nullopt; // empty, lone sign or prefix without digits

    if (hex) {
        uint32_t pattern = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0)
                return std::nullopt;
            // Leading zeros do not count, so "$0000000001" is 1, while a ninth significant digit
            // is refused before the shift could push bits out of the pattern.
            if (significant > 0 || d != 0)
                ++significant;
            if (significant > 8)
                return std::nullopt;
            pattern = (pattern << 4) | static_cast<uint32_t>(d);
        }
        // "$80000000" becomes -2147483648 here; the negation below runs in 64 bits because its
        // result has no 32-bit form.
        const int64_t value = static_cast<int32_t>(pattern);
        const int64_t signedValue = negative ? -value : value;
        // -(-2147483648) does not fit; it wraps as a 32-bit negation would.
        return static_cast<int32_t>(static_cast<uint32_t>(signedValue));
    }

    int64_t magnitude = 0;
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (u - '0');
        // Checked after each digit, so the next multiplication cannot overflow. The bound is one
        // above the largest positive value to let "-2147483648" through; the same digits without
        // the minus are refused below.
        if (magnitude > 2147483648LL)
            return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

QString conversionMessage(const QString& text) {
    return QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text);
}

int32_t StrToInt(const QString& text) {
    if (const auto value = tryStrToInt(text))
        return *value;
    throw ConversionError(conversionMessage(text));
}

} // namespace quorvel
