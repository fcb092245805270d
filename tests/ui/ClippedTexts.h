#pragma once
// Finds the texts of a window that do not fit their controls: each label,
// button, check box, radio button, line edit, group title and status bar
// panel is measured with the control's own font against the room its style
// leaves for the text, as the control paints it now; a label's height is
// measured against its font's line as well.

#include <QList>
#include <QString>

class QWidget;

namespace quorvel::test {

struct ClippedText {
    QString control; // object names from the window down, e.g. "Form1/Panel2/LE_RX_Count"
    QString text;
    int needed = 0; // pixels the text takes
    int room = 0;   // pixels the control has for it
};

// Every visible control of window (the window included) whose text is wider
// than its room. Each page of a tab widget is looked at, the current page
// restored afterwards.
QList<ClippedText> clippedTexts(QWidget* window);

// One line per clipped text, for a test's failure message; empty when none.
QString describe(const QList<ClippedText>& clipped);

} // namespace quorvel::test
