#pragma once
// A macro: a named content sent with one key (F1-F12) or button, once or
// again every interval, and how its content turns into bytes.
//
// Content forms
// - Text: the characters in the chosen text encoding, with the escapes
//   \r (CR), \n (LF), \t (TAB), \\ (a backslash) and \xNN (the byte NN, two
//   hexadecimal digits of either case). A backslash before anything else, or
//   at the end, is a fault; so is a character the encoding cannot carry.
// - Hex: bytes as pairs of hexadecimal digits; blanks and tabs separate
//   groups ("01 02 FF", "0102 FF"). A group with an odd number of digits or
//   any other character is a fault.
// Parsing is a pure function of (content, form, encoding) and never throws:
// a fault says where it is (the UTF-16 index of its first character) and
// what it is, and then no bytes come with it. An empty content gives no bytes
// and no fault.

#include "core/TextEncoding.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>

namespace quorvel {

// Numbered as stored.
enum class MacroForm : int { Text = 0, Hex = 1 };

struct Macro {
    QString name;
    MacroForm form = MacroForm::Text;
    QString content;
    int32_t repeatMs = 0; // 0: sent once; else again every repeatMs while running

    bool operator==(const Macro&) const = default;
};

constexpr int kMacroCount = 12; // F1-F12
using MacroSet = std::array<Macro, kMacroCount>;

// The longest repeat interval, and the shortest one that is not 0 (a
// shorter one is raised to it, so a repeat never floods the writer).
constexpr int32_t kMaxRepeatMs = 3600 * 1000;
constexpr int32_t kMinRepeatMs = 10;

struct MacroFault {
    qsizetype position; // UTF-16 index into the content
    QString what;       // e.g. "unknown escape \q"
    bool operator==(const MacroFault&) const = default;
};

struct ParsedMacro {
    QByteArray bytes;
    std::optional<MacroFault> fault;
    bool ok() const { return !fault.has_value(); }
};

ParsedMacro parseMacroContent(QStringView content, MacroForm form, TextEncoding encoding);

// "character 5: unknown escape \q" (1-based, as the user counts).
QString macroFaultText(const MacroFault& fault);

} // namespace quorvel
