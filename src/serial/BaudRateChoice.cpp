/*
 * Turns a baud rate setting into list texts and a typed text back into a setting. A position in
 * baudRateTexts() is cast straight to TBaudRate, so the order of those texts must match the enum.
 */
#include "serial/BaudRateChoice.h"

#include <algorithm>

namespace quorvel {

QList<int32_t> highBaudRates() {
    return {230400, 460800, 500000, 576000, 921600, 1000000, 1500000, 2000000, 3000000, 4000000};
}

QStringList baudRateListTexts() {
    QList<int32_t> rates = highBaudRates();
    const QStringList texts = baudRateTexts();
    // The first text is no rate: it stays out of the numeric sort and goes in front afterwards.
    for (qsizetype i = 1; i < texts.size(); ++i)
        rates.append(texts[i].toInt());
    std::sort(rates.begin(), rates.end());
    QStringList list{texts.front()};
    for (int32_t r : rates)
        list.append(QString::number(r));
    return list;
}

QString baudRateShown(TBaudRate rate, int32_t custom) {
    if (rate == brCustom && custom > 0)
        return QString::number(custom);
    return toText(rate);
}

std::optional<BaudRateChoice> baudRateChoice(const QString& text, int32_t currentCustom) {
    const QString t = text.trimmed();
    const QStringList texts = baudRateTexts();
    for (qsizetype i = 0; i < texts.size(); ++i)
        if (texts[i].compare(t, Qt::CaseInsensitive) == 0)
            return BaudRateChoice{static_cast<TBaudRate>(i), currentCustom};
    // toInt() alone would accept a sign, so "+9600" is turned away here.
    if (t.isEmpty() || !std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const int value = t.toInt(&ok);
    // ok is false above 2147483647; "0" passes the digit test and is refused here.
    if (!ok || value <= 0)
        return std::nullopt;
    return BaudRateChoice{brCustom, value};
}

} // namespace quorvel
