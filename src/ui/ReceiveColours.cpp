// The receive display's colours from received escape sequences: the text
// goes through the interpreter, the style changes become runs beside it, and
// the painter asks the runs for each character's pen and background. Sent
// data shown in the display is a run of its own style.

#include "ui/ReceiveView.h"

#include <QPainter>

namespace quorvel {

namespace {

const QColor kDefaultText(0, 0, 0);
// Sent text: a blue of its own, away from the marking's red and from the
// basic colours a device may send, readable on the cream background.
const QColor kSentText(0x00, 0x6E, 0xB8);

// The sixteen basic colours as foreground on the display's light background:
// the usual terminal values where they read well, darker tones where they
// would fade (yellow, cyan, white and the bright ones).
constexpr Rgb kReadableOnLight[16] = {
    0xFF000000, 0xFFB22222, 0xFF007A00, 0xFF8B6A00, 0xFF0000C0, 0xFF8B008B, 0xFF007C86, 0xFF6E6E6E,
    0xFF555555, 0xFFD02020, 0xFF009A00, 0xFFA88000, 0xFF2850E0, 0xFFB000B0, 0xFF009AA4, 0xFF8C8C8C,
};

// On a background of its own the text keeps the usual values (white on red
// stays white); on the display's own background the darker tones are used.
QColor foregroundColour(const TextStyle& style) {
    const AnsiColour& c = style.foreground;
    if (c.isDefault())
        return kDefaultText;
    if (c.isIndexed() && c.index() < 16 && style.background.isDefault())
        return QColor::fromRgb(kReadableOnLight[c.index()]);
    return QColor::fromRgb(c.toRgb());
}

} // namespace

void ReceiveView::setInterpretEscapes(bool on) {
    if (on == interpretEscapes_)
        return;
    interpretEscapes_ = on;
    ansi_.reset(); // a sequence under way belonged to the other reading
}

void ReceiveView::resetEscapes() {
    ansi_.reset();
    styles_.clear();
}

bool ReceiveView::appendInterpreted(const char* bytes, int64_t n, bool keepCR, bool keepLF) {
    if (int64_t(shown_.size()) < n)
        shown_.resize(size_t(n));
    changes_.clear();
    const int64_t shown = ansi_.feed(bytes, n, shown_.data(), changes_);
    // Cut at the changes, so that each run starts where its change falls in
    // the text's own positions (the text may join or drop line breaks).
    bool touched = false;
    int64_t from = 0;
    for (const StyleChange& c : changes_) {
        if (c.at > from)
            touched |= text_.append(shown_.data() + from, c.at - from, keepCR, keepLF);
        styles_.add(text_.length(), c.style);
        from = c.at;
    }
    if (shown > from)
        touched |= text_.append(shown_.data() + from, shown - from, keepCR, keepLF);
    return touched;
}

void ReceiveView::seekStyleRun(int64_t pos, size_t& run) const {
    if (run == StyleRuns::npos || (run < styles_.size() && styles_.run(run).start > pos))
        run = styles_.runAt(pos);
    while (run + 1 < styles_.size() && styles_.run(run + 1).start <= pos)
        ++run;
}

QColor ReceiveView::styledPen(size_t run) const {
    if (run == StyleRuns::npos || run >= styles_.size())
        return kDefaultText;
    const TextStyle style = styles_.run(run).style;
    if (style.sent)
        return recoloured_ ? kDefaultText : kSentText;
    return foregroundColour(style);
}

QColor ReceiveView::sentColour() {
    return kSentText;
}

void ReceiveView::appendSent(const char* bytes, int64_t n, bool keepCR, bool keepLF) {
    if (n <= 0)
        return;
    ensureLayout();
    const int64_t lastRow = text_.layoutRowCount() - 1;
    const bool hadMarks = !text_.marks().empty();
    const TextStyle before = styles_.empty() ? TextStyle{} : styles_.run(styles_.size() - 1).style;
    TextStyle sent;
    sent.sent = true;
    styles_.add(text_.length(), sent);
    const bool touched = text_.append(bytes, n, keepCR, keepLF);
    styles_.add(text_.length(), before); // at the same place when nothing was shown: no run is left
    if (touched)
        textAppended(lastRow, hadMarks);
}

QRgb ReceiveView::styledBackground(size_t run, QRgb plain) const {
    if (run == StyleRuns::npos || run >= styles_.size() || styles_.run(run).style.background.isDefault())
        return plain;
    return QColor::fromRgb(styles_.run(run).style.background.toRgb()).rgb();
}

bool ReceiveView::styledBold(size_t run) const {
    return run != StyleRuns::npos && run < styles_.size() && styles_.run(run).style.bold;
}

void ReceiveView::paintStyleBackgrounds(QPainter& p, const ReceiveText::Row& row,
                                        const std::vector<int64_t>& xs, int left, int top) const {
    if (styles_.empty() || row.end <= row.start)
        return;
    size_t run = styles_.runAt(row.start);
    if (run == StyleRuns::npos)
        run = 0;
    for (; run < styles_.size(); ++run) {
        const StyleRuns::Run r = styles_.run(run);
        if (r.start >= row.end)
            break;
        const int64_t end = run + 1 < styles_.size() ? styles_.run(run + 1).start : row.end;
        if (r.style.background.isDefault())
            continue;
        const int64_t from = std::max(r.start, row.start), to = std::min(end, row.end);
        if (from >= to)
            continue;
        const qreal x0 = left + qreal(xs[size_t(from - row.start)]) / kSubPixel;
        const qreal x1 = left + qreal(xs[size_t(to - row.start)]) / kSubPixel;
        p.fillRect(QRectF(x0, top, x1 - x0, rowHeight_), QColor::fromRgb(r.style.background.toRgb()));
    }
}

} // namespace quorvel
