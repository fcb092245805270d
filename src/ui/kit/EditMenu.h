#pragma once
// Entries added below a line edit's own context menu (undo, cut, copy,
// paste, ...). Any number of callers may add entries to one edit; each adds
// to the menu in the order they were added, each time the menu opens, so an
// entry can follow the state of the moment.

#include <functional>

class QLineEdit;
class QMenu;

namespace quorvel::kit {

void addContextMenuEntries(QLineEdit* edit, std::function<void(QMenu&)> entries);

} // namespace quorvel::kit
