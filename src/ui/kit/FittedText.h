#pragma once
// Texts that fit the controls they were drawn for. The windows keep their
// designed sizes and character heights, but the substitute fonts run wider
// than the ones they were drawn with; a text that does not fit is drawn in a
// narrower cut of the same font first, at a smaller size only as a last
// resort. Where even that does not fit, the whole text is the control's
// tool tip (see fullTextTip), so no character is lost from sight.

#include <QString>

class QAbstractButton;
class QFont;
class QGroupBox;
class QLineEdit;
class QWidget;

namespace quorvel::kit {

// The pixels the control's style leaves for its text, and the pixels the
// text takes in font. For buttons, check boxes, radio buttons, group titles
// and line edits; -1 for any other widget.
int textRoom(const QWidget* w);
int textWidth(const QWidget* w, const QFont& font);

// Gives every button, check box, radio button and group title under window
// (the window included) the first of its font's steps that fits its text.
// Run again when a caption, a font or a place changes.
void fitCaptions(QWidget* window);

// The same for one control, from the font it was designed with (kept at the
// first fit). Returns whether its text fits now.
bool fitFont(QWidget* w);

// Keeps a line edit's text fitted as it changes; where no step fits, the
// field's tip is its whole text.
void keepFitted(QLineEdit* e);

// text as it fits room in font: unchanged when it fits; else piece (a part
// of text, such as a port name) loses its middle to an ellipsis, and where
// that is not enough, or leaves too little of the piece, text loses its end.
QString elideToFit(const QString& text, const QString& piece, const QFont& font, int room);

// The text a control shows in full when the pointer rests on it, whatever
// the hint switch says; empty: none. Shown above the control's hint.
void setFullTextTip(QWidget* w, const QString& text);
QString fullTextTip(const QWidget* w);

} // namespace quorvel::kit
