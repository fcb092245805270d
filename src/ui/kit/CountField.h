#pragma once
// A counter's field: a labelled edit whose text changes with every burst of
// received bytes. While it shows plain digits the way a read-only field
// without a frame does, it draws them as one run of glyphs at the places the
// line edit's own layout gives them, on its own background: the same pixels
// without the style's panel, the text's bounds and layout, and the cursor's
// place being worked out again at every frame. In any other state (selected,
// focused, a text that is not a whole number or does not fit) it paints as
// any line edit.

#include "ui/kit/Controls.h"

#include <QRawFont>

namespace quorvel::kit {

class CountField : public LabeledEdit {
    Q_OBJECT
public:
    CountField(const QString& label, QWidget* parent);

    // Off: every paint is the line edit's own (to compare the two).
    void setDrawsDigits(bool on);
    // Whether the last paint drew the digits itself.
    bool lastPaintDrewDigits() const { return drewDigits_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool plainState() const;
    bool drawDigits();

    bool drawsDigits_ = true;
    bool drewDigits_ = false;
    // Of the current font, learnt at the first paint after it changed.
    bool learnt_ = false;
    QRawFont raw_;
    quint32 digitGlyph_[11] = {}; // '0'-'9', then '-'
    int lineHeight_ = 0;          // the line edit's line height for a number
    qreal ascent_ = 0;
};

} // namespace quorvel::kit
