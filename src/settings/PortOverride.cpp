/*
 * Turns a typed baud rate into a PortOverride and lays an override's present values over the port
 * settings. Parsing tries the listed texts first, then a plain number, which is matched against
 * the list once more before it becomes a custom rate.
 */
#include "settings/PortOverride.h"

#include <limits>

namespace quorvel {

void PortOverride::applyTo(PortSettings& settings) const {
    if (port)
        settings.Port = *port;
    if (baudRate)
        settings.BaudRate = *baudRate;
    if (customBaudRate)
        settings.CustomBaudRate = *customBaudRate;
}

std::optional<PortOverride> baudRateOverride(const QString& text) {
    // A text's index is cast straight to TBaudRate, so the list and the enumeration must keep the
    // same order.
    const QStringList texts = baudRateTexts();
    PortOverride rate;
    for (qsizetype i = 0; i < texts.size(); ++i)
        if (texts[i].compare(text, Qt::CaseInsensitive) == 0) {
            rate.baudRate = static_cast<TBaudRate>(i);
            return rate;
        }
    // Ten digits are enough for 2147483647, and at most 9999999999 comes out of them, so the sum
    // below cannot overflow a qint64.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < 1 || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    // A listed speed written another way ("09600") is still that rate.
    for (qsizetype i = 1; i < texts.size(); ++i)
        if (texts[i].toLongLong() == value) {
            rate.baudRate = static_cast<TBaudRate>(i);
            return rate;
        }
    rate.baudRate = brCustom;
    rate.customBaudRate = static_cast<int32_t>(value);
    return rate;
}

} // namespace quorvel
