/*
 * Turns one key press into an action by trying rules in a fixed order: Meta, copy and paste, keys
 * known by their code, Ctrl combinations, and last the text of the event. The first rule that
 * matches decides, so moving one changes what a key sends. No state is kept between calls.
 */
#include "core/KeyBytes.h"

#include "core/LineEnding.h"

namespace quorvel {

namespace {

KeyAction send(QByteArray bytes) {
    return {KeyAction::Kind::Send, std::move(bytes), 0};
}

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4; 1 means none.
int modifierParameter(Qt::KeyboardModifiers m) {
    // Shift+Ctrl gives 1 + 1 + 4 = 6.
    return 1 + (m & Qt::ShiftModifier ? 1 : 0) + (m & Qt::AltModifier ? 2 : 0) +
           (m & Qt::ControlModifier ? 4 : 0);
}

// ESC [ final, or ESC [ 1 ; m final with modifiers.
QByteArray cursorKey(char final, int mod) {
    return mod == 1 ? QByteArray("\x1b[") + final : "\x1b[1;" + QByteArray::number(mod) + final;
}

// ESC [ n ~, or ESC [ n ; m ~ with modifiers.
QByteArray tildeKey(int n, int mod) {
    QByteArray s = "\x1b[" + QByteArray::number(n);
    if (mod != 1)
        s += ';' + QByteArray::number(mod);
    return s + '~';
}

// The control character Ctrl gives with key, or -1.
int controlCharacter(int key) {
    // Relies on Qt numbering the letter keys in sequence: Key_C is two past Key_A and gives 3.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_At:
        return 0x00;
    case Qt::Key_BracketLeft:
        return 0x1B;
    case Qt::Key_Backslash:
        return 0x1C;
    case Qt::Key_BracketRight:
        return 0x1D;
    case Qt::Key_AsciiCircum:
        return 0x1E;
    case Qt::Key_Underscore:
        return 0x1F;
    case Qt::Key_Question:
        return 0x7F;
    default:
        return -1;
    }
}

bool printable(QStringView text) {
    for (QChar c : text) {
        // Refuses the control ranges 0x00-0x1F and 0x7F-0x9F. Surrogate halves pass, so characters
        // beyond U+FFFF count as printable.
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return false;
    }
    return !text.isEmpty();
}

} // namespace

KeyAction keyToBytes(int key, Qt::KeyboardModifiers modifiers, QStringView text, const KeyOptions& options) {
    const Qt::KeyboardModifiers m = modifiers & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const bool ctrl = m & Qt::ControlModifier;
    const bool alt = m & Qt::AltModifier;
    const bool shift = m & Qt::ShiftModifier;
    if (m & Qt::MetaModifier)
        return {};
    // Must come before the Ctrl rule, which would send 0x03 for this key. With Alt held as well it
    // does not match, and ESC 0x03 goes out.
    if (ctrl && shift && !alt && key == Qt::Key_C)
        return {KeyAction::Kind::Copy, {}, 0};
    if (ctrl && shift && !alt && key == Qt::Key_V)
        return {KeyAction::Kind::Paste, {}, 0};

    // Alt shows up in one of two ways: as this ESC in front of a character, or inside mod for the
    // cursor and tilde keys. Those leave the prefix out, or Alt would be sent twice.
    const QByteArray escape = alt ? QByteArray("\x1b") : QByteArray();
    const int mod = modifierParameter(m);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString ending = lineEnding(options.transmitCR, options.transmitLF);
        return send(ending.isEmpty() ? QByteArray("\r") : ending.toLatin1());
    }
    case Qt::Key_Backspace:
        return send(escape + '\x7f');
    case Qt::Key_Tab:
        return send(escape + '\t');
    case Qt::Key_Backtab:
        // Qt reports Shift+Tab as this key of its own, so no test for Shift is needed.
        return send("\x1b[Z");
    case Qt::Key_Escape:
        return send(escape + '\x1b');
    case Qt::Key_Up:
        return send(cursorKey('A', mod));
    case Qt::Key_Down:
        return send(cursorKey('B', mod));
    case Qt::Key_Right:
        return send(cursorKey('C', mod));
    case Qt::Key_Left:
        return send(cursorKey('D', mod));
    case Qt::Key_Home:
        return send(cursorKey('H', mod));
    case Qt::Key_End:
        return send(cursorKey('F', mod));
    case Qt::Key_Insert:
        return send(tildeKey(2, mod));
    case Qt::Key_Delete:
        return send(tildeKey(3, mod));
    case Qt::Key_PageUp:
        return send(tildeKey(5, mod));
    case Qt::Key_PageDown:
        return send(tildeKey(6, mod));
    default:
        break;
    }
    if (ctrl) {
        const int c = controlCharacter(key);
        // 0 is a real result (Ctrl+Space), so only a negative value means that there is nothing to
        // send.
        return c < 0 ? KeyAction{} : send(escape + char(c));
    }
    // A modifier pressed alone brings no text and ends here as Ignore.
    if (!printable(text))
        return {};
    // Tested before encoding, so one character that cannot be sent holds back the whole text.
    if (const auto bad = firstUnsendable(text, options.encoding))
        return {KeyAction::Kind::Refused, {}, bad->character};
    return send(escape + encodeForSending(text, options.encoding));
}

} // namespace quorvel
