#pragma once
// The program's own icon, for every window and dialog: renderings of
// packaging/quorvel.svg (the icon the package installs) built into the
// program, as Qt reads no SVG without a plugin the package does not pull in.

#include <QIcon>

namespace quorvel::kit {

QIcon programIcon();

} // namespace quorvel::kit
