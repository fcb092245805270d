#pragma once
// The window's side of the receive store's spill warning: when the store
// cannot keep what it holds beyond its threshold in the cache folder, a
// warning box names the folder and the reason, once per program run. The
// box opens after the burst that met the failure (never inside it) and does
// not block; receiving goes on in memory meanwhile.

#include <QString>

class QWidget;

namespace quorvel {

QString spillWarningText(const QString& folder, const QString& reason);
// Routes the store's warning to a box owned by `window`; the window's end
// removes the route.
void installSpillWarning(QWidget* window);

} // namespace quorvel
