#pragma once
// Row breaking of the receive display, shared by the row counter and the painter.
//
// Widths are integers in 1/64 pixel, so a sum of advances is exact and the
// painter places every character where the counter assumed it.
//
// The wrapping rule, the one a rich-text view uses for plain text:
// - a row breaks after a run of blanks (space, tab); blanks at the end of a
//   row hang past the right edge and never wrap on their own;
// - a word that does not fit on a row that already holds something moves
//   to the next row as a whole;
// - a word wider than a whole row is broken between characters, each row
//   holding as much of it as fits and at least one character;
// - a tab advances to the next multiple of the tab stop.
// Row breaking from a row's start depends on nothing before it, so a row can
// be laid out again from its start alone.

#include "core/Utf8Char.h"

#include <array>
#include <cstdint>
#include <memory>

namespace quorvel {

// Widths of the characters beyond U+00FF (UTF-8 text), asked for as each one
// first shows up; the view answers from its font and keeps the answers, so a
// character seen for the first time costs one look-up, not a new layout.
class WideAdvances {
public:
    virtual ~WideAdvances() = default;
    // The advance of code point cp (above U+00FF) in width units; the same
    // answer every time it is asked.
    virtual int32_t advance(char32_t cp) const = 0;
};

struct ReceiveMetrics {
    std::array<int32_t, 256> advance{}; // ASCII mode, per Latin-1 character
    // ASCII mode in UTF-8, characters above U+00FF; none: they are `cell` wide.
    std::shared_ptr<const WideAdvances> wide;
    int32_t cell = 64;                  // Dec/Hex mode: the advance of every character
    int32_t tabStop = 0;                // 0: a tab is as wide as a blank
    int64_t wrapWidth = 0;              // usable width of a row

    bool operator==(const ReceiveMetrics&) const = default;
};

constexpr int kSubPixel = 64; // width units per pixel

inline bool isLineBreakChar(uint8_t c) {
    return c == '\r' || c == '\n';
}
inline bool isBlankChar(uint8_t c) {
    return c == ' ' || c == '\t';
}

// Width of a character other than a tab or a line break.
inline int32_t characterAdvance(const ReceiveMetrics& m, char32_t c) {
    if (c < 256)
        return m.advance[c];
    return m.wide ? m.wide->advance(c) : m.cell;
}

// Width of a tab that starts at x.
inline int32_t tabAdvance(const ReceiveMetrics& m, int64_t x) {
    const int32_t stop = m.tabStop > 0 ? m.tabStop : m.advance[' '];
    if (stop <= 0)
        return 0;
    return int32_t(stop - x % stop);
}

// Feeds the characters of one row after another and says where new rows start.
class RowBreaker {
public:
    explicit RowBreaker(const ReceiveMetrics& m) : m_(&m) {}

    void startRow(int64_t pos) {
        rowStart_ = pos;
        wordStart_ = pos;
        x_ = 0;
        wordX_ = 0;
        inBlank_ = false;
    }
    int64_t rowStart() const { return rowStart_; }
    int64_t x() const { return x_; }

    // Feeds the character c (no line break) at pos; calls onRow(start) for each
    // row that begins because of it, at most twice.
    template <class OnRow> void feed(int64_t pos, uint8_t c, OnRow&& onRow) {
        if (isBlankChar(c)) {
            x_ += c == '\t' ? tabAdvance(*m_, x_) : m_->advance[c];
            inBlank_ = true;
            return;
        }
        feedGlyph(pos, m_->advance[c], onRow);
    }

    // feed() for a character that is no blank, `advance` wide.
    template <class OnRow> void feedGlyph(int64_t pos, int32_t advance, OnRow&& onRow) {
        if (inBlank_) {
            inBlank_ = false;
            wordStart_ = pos;
            wordX_ = x_;
        }
        x_ += advance;
        if (x_ <= m_->wrapWidth)
            return;
        if (wordStart_ > rowStart_) {
            // The word moves down whole.
            rowStart_ = wordStart_;
            x_ -= wordX_;
            wordX_ = 0;
            onRow(rowStart_);
            if (x_ <= m_->wrapWidth)
                return;
        }
        if (pos > rowStart_) {
            // A word wider than the row: break before this character.
            rowStart_ = pos;
            wordStart_ = pos;
            wordX_ = 0;
            x_ = advance;
            onRow(pos);
        }
    }

    // feed() for the characters of p[0..n) up to the first NUL, CR or LF,
    // with the state kept in registers: the flood path. Returns how many
    // bytes it took. Utf8: the bytes are UTF-8 (see Utf8Char.h), a character
    // fed at its first byte; it also stops before a sequence that the n bytes
    // leave unfinished.
    template <bool Utf8 = false, class OnRow>
    int64_t feedRun(const char* p, int64_t n, int64_t pos, OnRow&& onRow) {
        const int32_t* adv = m_->advance.data();
        const int64_t width = m_->wrapWidth;
        int64_t x = x_;
        bool inBlank = inBlank_;
        int64_t i = 0;
        for (; i < n; ++i) {
            if (!inBlank) {
                // Inside a word that still fits: most bytes of a text, kept to a
                // loop of its own that the compiler lays out without jumps.
                while (i < n) {
                    const uint8_t c = uint8_t(p[i]);
                    if (c <= ' ' || (Utf8 && c >= 0x80))
                        break;
                    const int64_t next = x + adv[c];
                    if (next > width)
                        break;
                    x = next;
                    ++i;
                }
                if (i == n)
                    break;
            }
            const uint8_t c = uint8_t(p[i]);
            if constexpr (Utf8) {
                if (c >= 0x80) {
                    const Utf8Char u = readUtf8Char(reinterpret_cast<const uint8_t*>(p) + i, n - i);
                    if (!u.complete)
                        break;
                    const int32_t a = u.code < 256 ? adv[u.code] : characterAdvance(*m_, u.code);
                    i += u.length - 1;
                    if (x + a <= width && !inBlank) {
                        x += a;
                        continue;
                    }
                    x_ = x;
                    inBlank_ = inBlank;
                    feedGlyph(pos + i - (u.length - 1), a, onRow);
                    x = x_;
                    inBlank = inBlank_;
                    continue;
                }
            }
            if (c == ' ' || c == '\t') {
                x += c == '\t' ? tabAdvance(*m_, x) : adv[c];
                inBlank = true;
            } else if (c == 0 || c == '\r' || c == '\n') {
                break;
            } else {
                // A word starts here, the row overflows (the loop above took the
                // rest) or a control character: the general step.
                x_ = x;
                inBlank_ = inBlank;
                feed(pos + i, c, onRow);
                x = x_;
                inBlank = inBlank_;
            }
        }
        x_ = x;
        inBlank_ = inBlank;
        return i;
    }

private:
    const ReceiveMetrics* m_;
    int64_t rowStart_ = 0;
    int64_t wordStart_ = 0;
    int64_t x_ = 0;
    int64_t wordX_ = 0;
    bool inBlank_ = false;
};

// Groups per row in Dec/Hex mode: as many whole groups as fit with the blank
// of the last one hanging, at least one.
inline int64_t groupsPerRow(const ReceiveMetrics& m, int chars) {
    if (m.cell <= 0)
        return 1;
    const int64_t fit = (m.wrapWidth + m.cell) / (int64_t(chars) * m.cell);
    return fit < 1 ? 1 : fit;
}

} // namespace quorvel
