/*
 * Looks up glyph and advance per character through a 256-slot array, then a hash, then the font.
 */
#include "ui/WideGlyphs.h"

#include <QList>
#include <QPointF>

namespace quorvel {

const WideGlyphs::Entry& WideGlyphs::entry(char32_t cp) const {
    Slot& slot = recent_[cp & 0xFF];
    if (slot.code == cp)
        return slot.entry;
    auto it = cache_.constFind(cp);
    if (it == cache_.constEnd()) {
        // Glyph 0 is the font's missing-glyph box.
        const quint32 glyph = font_.glyphIndexesForString(QString::fromUcs4(&cp, 1)).value(0);
        const QList<QPointF> advances = font_.advancesForGlyphIndexes(QList<quint32>{glyph});
        const int32_t advance = int32_t(qRound(advances.value(0).x() * kSubPixel));
        it = cache_.insert(cp, Entry{glyph, advance});
    }
    // Codes sharing a low byte, such as U+0141 and U+0241, replace each other here, so the
    // returned reference must be read at once.
    slot = {cp, *it};
    return slot.entry;
}

} // namespace quorvel
