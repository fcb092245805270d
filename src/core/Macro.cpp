/*
 * Turns the content of a macro into bytes with one of two parsers, chosen by the form. Both walk
 * the content once and stop at the first fault, dropping the bytes gathered so far, so a macro is
 * never half parsed. Positions count from 0 until macroFaultText() adds one for display.
 */
#include "core/Macro.h"
#include "core/IntConversion.h"

namespace quorvel {

namespace {

ParsedMacro fault(qsizetype position, QString what) {
    return {QByteArray(), MacroFault{position, std::move(what)}};
}

// The shown form of a character in a fault: itself when printable, else U+XXXX.
QString shown(QStringView text, qsizetype i) {
    const QChar c = text[i];
    // A full surrogate pair is shown as the one character it forms; a lone half falls through to
    // the U+ form.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return text.mid(i, 2).toString();
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.isSurrogate())
        return QStringLiteral("U+") +
               QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return QString(c);
}

ParsedMacro parseText(QStringView content, TextEncoding encoding) {
    QByteArray out;
    qsizetype runStart = 0; // the literal characters not yet encoded
    // Encodes the literal characters from runStart up to end. firstUnsendable() counts from the
    // start of the run, so runStart is added to get the place in the content.
    auto flushRun = [&](qsizetype end) -> std::optional<MacroFault> {
        const QStringView run = content.mid(runStart, end - runStart);
        if (const auto bad = firstUnsendable(run, encoding))
            return MacroFault{
                runStart + bad->position,
                QStringLiteral("%1 cannot be sent as Latin-1").arg(shown(content, runStart + bad->position))};
        out += encodeForSending(run, encoding);
        return std::nullopt;
    };
    qsizetype i = 0;
    while (i < content.size()) {
        if (content[i] != QLatin1Char('\\')) {
            ++i;
            continue;
        }
        // The characters before the backslash go out first. This keeps the bytes in order and
        // reports an unsendable character ahead of a bad escape that follows it.
        if (auto f = flushRun(i))
            return {QByteArray(), f};
        if (i + 1 >= content.size())
            return fault(i, QStringLiteral("a backslash at the end (write \\\\ for one)"));
        const QChar e = content[i + 1];
        qsizetype length = 2;
        switch (e.unicode()) {
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x': {
            // A digit missing because the content ends counts as a wrong one, so "\x4" is a fault
            // at its backslash.
            const int hi = i + 2 < content.size() ? hexDigit(content[i + 2]) : -1;
            const int lo = i + 3 < content.size() ? hexDigit(content[i + 3]) : -1;
            if (hi < 0 || lo < 0)
                return fault(i, QStringLiteral("\\x needs two hexadecimal digits"));
            // Added as a raw byte, past the text encoding: \x4A gives 4 * 16 + 10 = 74 whatever
            // the encoding.
            out += char(hi << 4 | lo);
            length = 4;
            break;
        }
        default:
            return fault(i, QStringLiteral("unknown escape \\%1").arg(shown(content, i + 1)));
        }
        i += length;
        // The next run starts behind the escape, so its characters are not sent as text too.
        runStart = i;
    }
    // Sends what follows the last escape, or the whole content when it has none.
    if (auto f = flushRun(content.size()))
        return {QByteArray(), f};
    return {out, std::nullopt};
}

ParsedMacro parseHex(QStringView content) {
    QByteArray out;
    // -1 means no digit is waiting; 0 cannot serve, being a digit itself.
    int high = -1;        // the first digit of a pair under way
    qsizetype highAt = 0; // where it stands
    for (qsizetype i = 0; i < content.size(); ++i) {
        const QChar c = content[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // A blank may not split a pair: "0 1" is a fault at the 0, not the byte 01.
            if (high >= 0)
                return fault(highAt, QStringLiteral("a hexadecimal byte needs two digits"));
            continue;
        }
        const int v = hexDigit(c);
        if (v < 0)
            return fault(i, QStringLiteral("%1 is not a hexadecimal digit").arg(shown(content, i)));
        if (high < 0) {
            high = v;
            highAt = i;
        } else {
            out += char(high << 4 | v);
            high = -1;
        }
    }
    // Catches a digit left over at the end: "01 2" is a fault at index 3.
    if (high >= 0)
        return fault(highAt, QStringLiteral("a hexadecimal byte needs two digits"));
    return {out, std::nullopt};
}

} // namespace

ParsedMacro parseMacroContent(QStringView content, MacroForm form, TextEncoding encoding) {
    return form == MacroForm::Hex ? parseHex(content) : parseText(content, encoding);
}

QString macroFaultText(const MacroFault& fault) {
    return QStringLiteral("character %1: %2").arg(fault.position + 1).arg(fault.what);
}

} // namespace quorvel
