#pragma once
// Typing into the receive display: with the "Keyboard to port" option on and
// the port open, each key pressed in the display goes out at once as a
// terminal sends it (KeyBytes.h); Ctrl+Shift+C copies, Ctrl+Shift+V sends the
// clipboard's text. A blue frame around the display shows that keys go to the
// port (bright while it has the focus). Keys go out through the window's
// traffic like the send fields' text (a log of sent text shows them) and
// count in TxCount; nothing typed is kept. A text the chosen encoding cannot carry, or a failed write,
// is reported in the error box and nothing of that key or paste goes out.

namespace quorvel {

class TForm1;

// Once, after the main window and the options window exist.
void installConsoleKeys(TForm1& form);
// The option or the port changed: shows or hides the frame.
void updateConsoleKeysCue(TForm1& form);

} // namespace quorvel
