#pragma once
// Repeating what was sent, wired into the main window:
// - History: in transmit mode 1, Up and Down in the number field and the
//   character field recall the field's earlier sends (core/SendHistory.h);
//   in mode 2 the keys do what they did before. Setting a recalled text runs
//   the field's change handler, which sends nothing in mode 1.
// - Macros: F1-F12 anywhere in the main window send the macros
//   (MacroRunner); "Macros..." in the receive display's and the character
//   field's context menus opens the macros window. Keys that go to the port
//   ("Keyboard to port") never include the function keys, so both work.
// - Both are kept in the settings file in sections of their own
//   (settings/SendHistorySettings.h, settings/MacroSettings.h).

class QMenu;

namespace quorvel {

class IniFile;
class TForm1;

// Once, when the main window has made its controls.
void installSendRepeat(TForm1& form);
// The entries of a context menu ("Macros...").
void addSendRepeatActions(TForm1& form, QMenu& menu);

void loadSendRepeat(TForm1& form, const IniFile& ini);
void storeSendRepeat(const TForm1& form, IniFile& ini);

} // namespace quorvel
