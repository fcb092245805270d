#pragma once
// What a key pressed in the receive display sends when keys go to the port:
// the bytes a VT100/xterm terminal sends for it.
//
// - Text keys: their text in the chosen encoding; with Alt, ESC first (as
//   xterm's "meta sends escape" does, so Alt+B moves a shell a word back).
// - Enter (either key): the transmit line ending, CR when neither CR nor LF
//   is ticked. Backspace 0x7F, Tab 0x09, Shift+Tab ESC [ Z, Esc 0x1B.
// - Ctrl+A..Z: 0x01..0x1A; Ctrl+Space and Ctrl+@ 0x00, Ctrl+[ 0x1B,
//   Ctrl+\ 0x1C, Ctrl+] 0x1D, Ctrl+^ 0x1E, Ctrl+_ 0x1F, Ctrl+? 0x7F.
// - Up, Down, Right, Left: ESC [ A/B/C/D; Home ESC [ H; End ESC [ F;
//   Insert ESC [ 2 ~; Delete ESC [ 3 ~; PgUp ESC [ 5 ~; PgDn ESC [ 6 ~.
//   With Shift, Alt or Ctrl they carry xterm's modifier parameter
//   (Ctrl+Left: ESC [ 1 ; 5 D; Shift+PgUp: ESC [ 5 ; 2 ~).
// - Ctrl+Shift+C and Ctrl+Shift+V: Copy and Paste, for the window to handle.
// - Anything else (modifier keys alone, function keys, Meta combinations,
//   Ctrl with a key not listed): Ignore, so the window may use the key.
// No call throws: a text key that Latin-1 cannot carry gives Refused.

#include "core/TextEncoding.h"

#include <QByteArray>
#include <QStringView>
#include <Qt>

namespace quorvel {

struct KeyOptions {
    TextEncoding encoding = TextEncoding::Latin1;
    bool transmitCR = false;
    bool transmitLF = false;
};

struct KeyAction {
    enum class Kind { Ignore, Send, Copy, Paste, Refused };
    Kind kind = Kind::Ignore;
    QByteArray bytes;     // Send: what goes out
    char32_t refused = 0; // Refused: the character Latin-1 cannot carry
    bool operator==(const KeyAction&) const = default;
};

// key: a Qt::Key value; text: the text the key event carries.
KeyAction keyToBytes(int key, Qt::KeyboardModifiers modifiers, QStringView text, const KeyOptions& options);

} // namespace quorvel
