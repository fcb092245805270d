/*
 * Builds a transfer's progress line from plain numbers and keeps no state: progressText() joins
 * the parts, with byteSize() wording both amounts and rate, and duration() the time left.
 */
#include "core/TransferProgress.h"

namespace quorvel {

QString byteSize(int64_t bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    // Stops at TiB, the last unit, however large the value; 5 MiB starts as 5120 and takes one
    // pass to 5.0.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString duration(int64_t seconds) {
    const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString progressText(const QString& name, int64_t done, int64_t total, int64_t elapsedMs) {
    QString text = name + QStringLiteral(": ") + byteSize(done);
    if (total >= 0)
        text += QStringLiteral(" of ") + byteSize(total);
    if (elapsedMs >= 500 && done > 0) {
        // The average over the whole elapsed time; the condition above keeps both this divisor and
        // the later one, rate, above zero.
        const double rate = double(done) * 1000 / double(elapsedMs);
        text += QStringLiteral(", ") + byteSize(int64_t(rate)) + QStringLiteral("/s");
        // Also false for an unknown (negative) total. Adding 0.5 rounds to whole seconds.
        if (total >= done)
            text += QStringLiteral(", ") + duration(int64_t(double(total - done) / rate + 0.5)) +
                    QStringLiteral(" left");
    }
    return text;
}

} // namespace quorvel
