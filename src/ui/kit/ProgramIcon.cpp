/*
 * Gathers seven PNG sizes from the built-in resources into one icon on first use; later calls
 * share it.
 */
#include "ui/kit/ProgramIcon.h"

namespace quorvel::kit {

QIcon programIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            i.addFile(QStringLiteral(":/quorvel/icon/quorvel-%1.png").arg(size), QSize(size, size));
        return i;
    }();
    return icon;
}

} // namespace quorvel::kit
