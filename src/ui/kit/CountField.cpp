#include "ui/kit/CountField.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace quorvel::kit {

namespace {

// The line edit's text starts this far inside the style's contents.
constexpr int kTextMargin = 2;
constexpr int kMinus = 10;

} // namespace

CountField::CountField(const QString& label, QWidget* parent) : LabeledEdit(label, parent) {}

void CountField::setDrawsDigits(bool on) {
    drawsDigits_ = on;
    update();
}

void CountField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        learnt_ = false;
    LabeledEdit::changeEvent(event);
}

void CountField::paintEvent(QPaintEvent* event) {
    drewDigits_ = plainState() && drawDigits();
    if (!drewDigits_)
        LabeledEdit::paintEvent(event);
}

bool CountField::plainState() const {
    // Where the line edit's panel is drawn in the colour of the background
    // beneath it, it leaves no trace; no cursor, selection or side widget.
    return drawsDigits_ && isReadOnly() && !hasFrame() && !hasFocus() && !hasSelectedText() &&
           echoMode() == QLineEdit::Normal && inputMask().isEmpty() && textMargins().isNull() &&
           actions().isEmpty() && layoutDirection() == Qt::LeftToRight &&
           alignment() == (Qt::AlignLeft | Qt::AlignVCenter) && autoFillBackground() &&
           palette().color(QPalette::Base) == palette().color(backgroundRole());
}

bool CountField::drawDigits() {
    if (!learnt_) {
        learnt_ = true;
        raw_ = QRawFont::fromFont(font());
        const QList<quint32> glyphs = raw_.glyphIndexesForString(QStringLiteral("0123456789-"));
        if (glyphs.size() != 11 || glyphs.contains(0)) {
            raw_ = QRawFont();
        } else {
            std::copy(glyphs.begin(), glyphs.end(), digitGlyph_);
            // Digits and the minus all come from this one font: the line is as
            // high for any number as for one digit.
            const QFontMetrics fm = fontMetrics();
            lineHeight_ = std::max(fm.height(), fm.boundingRect(QStringLiteral("0")).height());
            ascent_ = QFontMetricsF(font()).ascent();
        }
    }
    if (!raw_.isValid())
        return false;
    const QString shown = text();
    if (shown.isEmpty())
        return false;
    QList<quint32> glyphs;
    glyphs.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t c = shown[i].unicode();
        if (c >= u'0' && c <= u'9')
            glyphs.append(digitGlyph_[c - u'0']);
        else if (c == u'-' && i == 0)
            glyphs.append(digitGlyph_[kMinus]);
        else
            return false;
    }
    // Placed as the line edit places its one line of text: inside the style's
    // contents, centred in height, from the left while it fits.
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    const QRect line(contents.x() + kTextMargin, contents.y() + (contents.height() - lineHeight_ + 1) / 2,
                     contents.width() - 2 * kTextMargin, lineHeight_);
    const QList<QPointF> advances = raw_.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances);
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    qreal x = line.x();
    for (const QPointF& a : advances) {
        positions.append(QPointF(x, line.y() + ascent_));
        x += a.x();
    }
    if (qRound(x - line.x()) + 1 > line.width())
        return false; // the line edit scrolls a text that does not fit
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    QPainter p(this);
    p.setClipRect(contents);
    p.setPen(palette().color(QPalette::Text));
    p.drawGlyphRun(QPointF(0, 0), run);
    return true;
}

} // namespace quorvel::kit
