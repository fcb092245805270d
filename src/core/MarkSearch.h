#pragma once
// Finding the mark tokens in the receive text.
//
// Every occurrence of every token is found by exact, case-sensitive
// comparison, overlapping ones included (AA in AAA twice), and colours the
// token's own length from where it starts. The search reads the text in
// blocks, so it needs no second copy of it; its memory is the ranges found.

#include "core/MarkRanges.h"

#include <QStringList>

namespace quorvel {

class ReceiveText;

// lineBreakAsBlank: a line break is searched as one blank (ASCII display);
// otherwise as the CR or LF that made it.
MarkRanges findMarks(const ReceiveText& text, const QStringList& tokens, bool lineBreakAsBlank);

} // namespace quorvel
