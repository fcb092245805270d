/*
 * Stores the two send histories as numbered keys in one section, each list under its own stem.
 * Reading relies on the empty key that writing puts behind a list that shrank.
 */
#include "settings/SendHistorySettings.h"

#include "core/SendHistory.h"

namespace quorvel {

namespace {

const QString section = QStringLiteral("Verlauf");

QString keyOf(const QString& stem, qsizetype n) {
    return stem + QString::number(n);
}

QStringList readList(const IniFile& ini, const QString& stem) {
    QStringList list;
    for (qsizetype n = 1; n <= SendHistory::kLimit; ++n) {
        const QString text = ini.readString(section, keyOf(stem, n), QString());
        if (text.isEmpty())
            break;
        list.append(text);
    }
    return list;
}

// Going from five entries to two writes 1 and 2 and empties 3; 4 and 5 stay in the file but are
// not reached. Entries must not be empty, since one would hide those after it.
void writeList(IniFile& ini, const QString& stem, const QStringList& list) {
    // Lists are newest first, so the limit drops the oldest.
    const qsizetype count = std::min(list.size(), SendHistory::kLimit);
    for (qsizetype n = 1; n <= count; ++n)
        ini.writeString(section, keyOf(stem, n), list.at(n - 1));
    // Older entries left in the file would come back after the end.
    if (ini.value(section, keyOf(stem, count + 1)))
        ini.writeString(section, keyOf(stem, count + 1), QString());
}

} // namespace

SendHistories loadSendHistories(const IniFile& ini) {
    return {readList(ini, QStringLiteral("Ziffer")), readList(ini, QStringLiteral("Char"))};
}

void storeSendHistories(IniFile& ini, const SendHistories& h) {
    // With the section present, an emptied history must still be written, or the old entries would
    // return.
    if (h == SendHistories{} && !ini.hasSection(section))
        return;
    writeList(ini, QStringLiteral("Ziffer"), h.number);
    writeList(ini, QStringLiteral("Char"), h.text);
}

} // namespace quorvel
