// A macro's content as the user types it or the settings file holds it. The
// first byte picks the form (bit 0), the encoding (bit 1) and how the rest is
// read (bit 2: UTF-16 units of any value, else UTF-8 text). Each call must
// keep the parser's promises: a fault lies inside the content and brings no
// bytes; parsed hex is at most one byte per two characters and reads back
// the same from its own hex text; parsed Latin-1 text is at most one byte per
// character and reads back the same from \xNN escapes of its bytes.

#include "core/Macro.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

using quorvel::MacroForm;
using quorvel::parseMacroContent;
using quorvel::TextEncoding;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

QString asHex(const QByteArray& bytes, bool escapes) {
    QString s;
    for (char c : bytes) {
        if (escapes)
            s += QStringLiteral("\\x");
        s += QString::number(uint8_t(c), 16).rightJustified(2, QLatin1Char('0'));
        if (!escapes)
            s += QLatin1Char(' ');
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const MacroForm form = data[0] & 1 ? MacroForm::Hex : MacroForm::Text;
    const TextEncoding encoding = data[0] & 2 ? TextEncoding::Utf8 : TextEncoding::Latin1;
    QString content;
    if (data[0] & 4) {
        for (size_t i = 1; i + 1 < size; i += 2)
            content += QChar(char16_t(data[i] | data[i + 1] << 8));
    } else {
        content = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    }
    const quorvel::ParsedMacro p = parseMacroContent(content, form, encoding);
    if (!p.ok()) {
        check(p.fault->position >= 0 && p.fault->position < content.size());
        check(!p.fault->what.isEmpty());
        check(p.bytes.isEmpty());
        return 0;
    }
    if (form == MacroForm::Hex) {
        check(p.bytes.size() <= content.size() / 2);
        check(parseMacroContent(asHex(p.bytes, false), MacroForm::Hex, encoding).bytes == p.bytes);
    } else {
        if (encoding == TextEncoding::Latin1)
            check(p.bytes.size() <= content.size());
        const quorvel::ParsedMacro again = parseMacroContent(asHex(p.bytes, true), MacroForm::Text, encoding);
        check(again.ok() && again.bytes == p.bytes);
    }
    return 0;
}
