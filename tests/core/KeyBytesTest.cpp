/*
 * Checks how a key press, given as key code, modifiers, event text and options, turns into bytes
 * for the line or into another action. A table covers text, Enter, editing, control and cursor
 * keys along with those left to the window, and each row runs as its own parameterized test
 * comparing kind, bytes and refused character. A loop then covers Ctrl with every letter from A to
 * Z, using several event texts for each.
 */
#include "core/KeyBytes.h"

#include "ReceivePrinters.h"

#include <gtest/gtest.h>

#include <string>

using quorvel::KeyAction;
using quorvel::KeyOptions;
using quorvel::keyToBytes;
using quorvel::TextEncoding;

namespace {

// The two flags tick CR and LF for the transmit line ending, in that order. With both off, as
// here, Enter still sends CR.
constexpr KeyOptions kLatin1{TextEncoding::Latin1, false, false};
constexpr KeyOptions kUtf8{TextEncoding::Utf8, false, false};
constexpr KeyOptions kCR{TextEncoding::Latin1, true, false};
constexpr KeyOptions kLF{TextEncoding::Latin1, false, true};
constexpr KeyOptions kCRLF{TextEncoding::Latin1, true, true};

constexpr auto kNone = Qt::NoModifier;
constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kAlt = Qt::AltModifier;

// One key event with its options and the action it must give. The label also becomes the test
// name, so it must stay unique once punctuation is replaced.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text; // as the key event carries it
    KeyOptions options;
    KeyAction expected;
};

// A literal passed here ends at its first NUL, so a NUL byte has to come as QByteArray(1, '\0'),
// as in the Ctrl+Space row.
KeyAction sends(QByteArray bytes) {
    return {KeyAction::Kind::Send, std::move(bytes), 0};
}
// The default action stands for a key that sends nothing, so rows using it also pin the defaults
// of KeyAction.
const KeyAction kIgnore{};

// For cursor and editing keys the modifiers become a number: 1, plus 1 for Shift, 2 for Alt and 4
// for Ctrl. Ctrl+Left thus carries 5 and Ctrl+Shift+Delete 6, while Alt with a text key puts ESC
// in front instead. The key code outranks the event text: Delete arrives with \x7f yet sends ESC
// [3~, and Backspace arrives with \b yet sends \x7f. The literal for Alt+B is split because \x1bb
// would be read as one longer hex escape.
const KeyCase kKeys[] = {
    // Text keys.
    {"letter", Qt::Key_A, kNone, "a", kLatin1, sends("a")},
    {"capital", Qt::Key_A, kShift, "A", kLatin1, sends("A")},
    {"digit on the keypad", Qt::Key_5, Qt::KeypadModifier, "5", kLatin1, sends("5")},
    {"blank", Qt::Key_Space, kNone, " ", kLatin1, sends(" ")},
    {"umlaut in Latin-1", Qt::Key_Adiaeresis, kNone, QString::fromUtf8("ä"), kLatin1, sends("\xe4")},
    {"umlaut in UTF-8", Qt::Key_Adiaeresis, kNone, QString::fromUtf8("ä"), kUtf8, sends("\xc3\xa4")},
    {"euro in UTF-8", Qt::Key_unknown, kNone, QString::fromUtf8("€"), kUtf8, sends("\xe2\x82\xac")},
    {"euro refused in Latin-1",
     Qt::Key_unknown,
     kNone,
     QString::fromUtf8("€"),
     kLatin1,
     {KeyAction::Kind::Refused, {}, 0x20AC}},
    {"AltGr text", Qt::Key_At, Qt::GroupSwitchModifier, "@", kLatin1, sends("@")},
    {"Alt puts ESC first", Qt::Key_B, kAlt, "b", kLatin1,
     sends("\x1b"
           "b")},
    // Enter follows the transmit line ending; CR when neither is ticked.
    {"Enter, no ending ticked", Qt::Key_Return, kNone, "\r", kLatin1, sends("\r")},
    {"Enter, CR", Qt::Key_Return, kNone, "\r", kCR, sends("\r")},
    {"Enter, LF", Qt::Key_Return, kNone, "\r", kLF, sends("\n")},
    {"Enter, CR LF", Qt::Key_Return, kNone, "\r", kCRLF, sends("\r\n")},
    {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", kCRLF, sends("\r\n")},
    // Editing keys.
    {"Backspace", Qt::Key_Backspace, kNone, "\b", kLatin1, sends("\x7f")},
    {"Alt+Backspace", Qt::Key_Backspace, kAlt, "", kLatin1, sends("\x1b\x7f")},
    {"Tab", Qt::Key_Tab, kNone, "\t", kLatin1, sends("\t")},
    {"Shift+Tab", Qt::Key_Backtab, kShift, "", kLatin1, sends("\x1b[Z")},
    {"Esc", Qt::Key_Escape, kNone, "\x1b", kLatin1, sends("\x1b")},
    // Control characters.
    {"Ctrl+A", Qt::Key_A, kCtrl, "\x01", kLatin1, sends("\x01")},
    {"Ctrl+C", Qt::Key_C, kCtrl, "\x03", kLatin1, sends("\x03")},
    {"Ctrl+Z", Qt::Key_Z, kCtrl, "\x1a", kLatin1, sends("\x1a")},
    {"Ctrl+Shift+A", Qt::Key_A, kCtrl | kShift, "\x01", kLatin1, sends("\x01")},
    {"Ctrl+Alt+X", Qt::Key_X, kCtrl | kAlt, "", kLatin1, sends("\x1b\x18")},
    {"Ctrl+Space", Qt::Key_Space, kCtrl, "", kLatin1, sends(QByteArray(1, '\0'))},
    {"Ctrl+left bracket", Qt::Key_BracketLeft, kCtrl, "\x1b", kLatin1, sends("\x1b")},
    {"Ctrl+backslash", Qt::Key_Backslash, kCtrl, "\x1c", kLatin1, sends("\x1c")},
    {"Ctrl+right bracket", Qt::Key_BracketRight, kCtrl, "\x1d", kLatin1, sends("\x1d")},
    {"Ctrl+caret", Qt::Key_AsciiCircum, kCtrl | kShift, "\x1e", kLatin1, sends("\x1e")},
    {"Ctrl+underscore", Qt::Key_Underscore, kCtrl | kShift, "\x1f", kLatin1, sends("\x1f")},
    {"Ctrl+1 is left to the window", Qt::Key_1, kCtrl, "1", kLatin1, kIgnore},
    // Cursor keys.
    {"Up", Qt::Key_Up, kNone, "", kLatin1, sends("\x1b[A")},
    {"Down", Qt::Key_Down, kNone, "", kLatin1, sends("\x1b[B")},
    {"Right", Qt::Key_Right, kNone, "", kLatin1, sends("\x1b[C")},
    {"Left", Qt::Key_Left, kNone, "", kLatin1, sends("\x1b[D")},
    {"Home", Qt::Key_Home, kNone, "", kLatin1, sends("\x1b[H")},
    {"End", Qt::Key_End, kNone, "", kLatin1, sends("\x1b[F")},
    {"Insert", Qt::Key_Insert, kNone, "", kLatin1, sends("\x1b[2~")},
    {"Delete", Qt::Key_Delete, kNone, "\x7f", kLatin1, sends("\x1b[3~")},
    {"PgUp", Qt::Key_PageUp, kNone, "", kLatin1, sends("\x1b[5~")},
    {"PgDn", Qt::Key_PageDown, kNone, "", kLatin1, sends("\x1b[6~")},
    {"keypad arrow", Qt::Key_Up, Qt::KeypadModifier, "", kLatin1, sends("\x1b[A")},
    {"Ctrl+Left", Qt::Key_Left, kCtrl, "", kLatin1, sends("\x1b[1;5D")},
    {"Shift+Up", Qt::Key_Up, kShift, "", kLatin1, sends("\x1b[1;2A")},
    {"Alt+End", Qt::Key_End, kAlt, "", kLatin1, sends("\x1b[1;3F")},
    {"Shift+PgUp", Qt::Key_PageUp, kShift, "", kLatin1, sends("\x1b[5;2~")},
    {"Ctrl+Shift+Delete", Qt::Key_Delete, kCtrl | kShift, "", kLatin1, sends("\x1b[3;6~")},
    // Left to the window.
    {"Ctrl+Shift+C copies", Qt::Key_C, kCtrl | kShift, "\x03", kLatin1, {KeyAction::Kind::Copy, {}, 0}},
    {"Ctrl+Shift+V pastes", Qt::Key_V, kCtrl | kShift, "\x16", kLatin1, {KeyAction::Kind::Paste, {}, 0}},
    {"Shift alone", Qt::Key_Shift, kShift, "", kLatin1, kIgnore},
    {"function key", Qt::Key_F1, kNone, "", kLatin1, kIgnore},
    {"Meta with a letter", Qt::Key_A, Qt::MetaModifier, "a", kLatin1, kIgnore},
    {"a control text with no known key", Qt::Key_unknown, kNone, "\x05", kLatin1, kIgnore},
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, Bytes) {
    const KeyCase& c = GetParam();
    const KeyAction got = keyToBytes(c.key, c.modifiers, c.text, c.options);
    EXPECT_EQ(int(got.kind), int(c.expected.kind));
    // Compared as spaced hex so that a failure shows control bytes legibly: Up reads 1b 5b 41.
    EXPECT_EQ(got.bytes.toHex(' ').toStdString(), c.expected.bytes.toHex(' ').toStdString());
    // The refused character is compared as a number, 0x20AC for the euro sign in Latin-1 and 0
    // wherever nothing was refused.
    EXPECT_EQ(uint32_t(got.refused), uint32_t(c.expected.refused));
}

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

// Punctuation becomes underscores, so Ctrl+A runs as Ctrl_A.
std::string caseName(const ::testing::TestParamInfo<KeyCase>& info) {
    std::string n = info.param.name;
    // The cast to uchar matters because isalnum is undefined for negative char values.
    for (char& ch : n)
        if (!isalnum(uchar(ch)))
            ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(kKeys), caseName);

// Every Ctrl+letter gives its control code, whatever text the platform adds.
TEST(KeyBytes, CtrlLettersGiveTheirControlCodes) {
    // Qt's letter keys have the codes of the ASCII capitals, so they run without gaps and can be
    // cast to char for the trace.
    for (int key = Qt::Key_A; key <= Qt::Key_Z; ++key) {
        SCOPED_TRACE(char(key));
        // The event text may be empty, the control character itself or the small letter, which
        // lies 32 above the capital. For C these are nothing, \x03 and c.
        for (const QString& text :
             {QString(), QString(QChar(key - Qt::Key_A + 1)), QString(QChar(key + 32))}) {
            const KeyAction got = keyToBytes(key, kCtrl, text, kLatin1);
            // C is 67 and A is 65, so Ctrl+C must send the single byte 3 for all three texts.
            EXPECT_EQ(got, sends(QByteArray(1, char(key - Qt::Key_A + 1))));
        }
    }
}

} // namespace
