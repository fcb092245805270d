#pragma once
// Where the main window opens the plot: an entry in the receive display's
// context menu and Ctrl+P anywhere in the main window. Keys that "Keyboard to
// port" sends are not taken (the display takes them first).

class QMenu;

namespace quorvel {

class TForm1;

void addPlotAction(TForm1& form, QMenu& menu);
void bindPlotShortcut(TForm1& form);

} // namespace quorvel
