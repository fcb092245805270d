#pragma once
// The hint switch. Every widget has a switch (ShowHint) and a follow-parent
// flag (ParentShowHint, set by default). A following widget takes its parent's
// switch, whatever it is now; setting a widget's switch directly stops it
// following. A top-level window's switch is off unless set. The hint text of
// a widget is its tool tip.
//
// When the pointer rests on a widget (disabled ones too), the hint owner is
// the nearest widget from it upwards whose switch is on; the text shown is the
// first non-empty hint from the owner upwards.

#include <QString>

class QWidget;

namespace quorvel::kit {

void setShowHint(QWidget* w, bool on); // also clears ParentShowHint
void setParentShowHint(QWidget* w, bool follow);
bool parentShowHint(const QWidget* w);
// The switch in force for w (followed upwards while ParentShowHint is set).
bool showHint(const QWidget* w);

// The widget whose hint shows when the pointer rests on w, or nullptr.
const QWidget* hintOwner(const QWidget* w);
// The text that shows when the pointer rests on w; empty: no hint shows.
QString hintTextFor(const QWidget* w);

// Makes every tool tip of the application follow the rules above. Idempotent.
void installHintFilter();

} // namespace quorvel::kit
