#pragma once
// Glyphs and widths of the characters beyond Latin-1 in the receive display
// (UTF-8 text), looked up in the display's font the first time each one
// shows up and kept for the font's lifetime. The font is used as it is,
// without fallback to other fonts: a character it lacks is drawn as its
// missing-glyph box, with that box's width.

#include "core/ReceiveLayout.h"

#include <QHash>
#include <QRawFont>
#include <array>

namespace quorvel {

class WideGlyphs : public WideAdvances {
public:
    explicit WideGlyphs(QRawFont font) : font_(std::move(font)) {}

    int32_t advance(char32_t cp) const override { return entry(cp).advance; }
    quint32 glyph(char32_t cp) const { return entry(cp).glyph; }

private:
    struct Entry {
        quint32 glyph;
        int32_t advance;
    };
    const Entry& entry(char32_t cp) const;

    QRawFont font_;
    // Window thread only. The few characters a text repeats are found in
    // `recent_` (one slot per low bits of the code) before the hash.
    mutable QHash<char32_t, Entry> cache_;
    struct Slot {
        char32_t code = 0; // 0: empty (never asked: below U+0100)
        Entry entry{};
    };
    mutable std::array<Slot, 256> recent_{};
};

} // namespace quorvel
