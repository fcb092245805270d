/*
 * Measures the texts a window shows against the room their controls leave for them, and lists
 * those too wide for it as well as labels too low for their font. clippedTexts walks the window as
 * it stands, then again for each page of a tab widget. On each walk collect picks the widgets,
 * gets measurements by kind of control from fitOf and labelHeightFit, and turns a shortfall into
 * an entry. The walks share one list, which is how repeats are dropped. Geometry comes from the
 * widget's own style, so results hold for the style, font and size in force at the call.
 */
#include "ClippedTexts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <algorithm>
#include <optional>

namespace quorvel::test {
namespace {

// One measurement, in pixels: the text counts as clipped when needed exceeds room, so an exact fit
// of 48 in 48 passes.
struct Fit {
    QString text;
    int needed;
    int room;
};

// The width a caption takes as drawn: an "&" marks the next letter and takes
// no room of its own.
int captionWidth(const QFont& font, const QString& text) {
    // "E&xit" is measured as "Exit"; with line breaks in the text the widest line counts.
    return QFontMetrics(font).size(Qt::TextShowMnemonic, text).width();
}

// Room beside a button's icon: the style puts 4 pixels between icon and text.
int iconTakes(const QAbstractButton* b) {
    if (b->icon().isNull() || b->text().isEmpty())
        return 0;
    // The icon may be smaller than iconSize, so its actual width counts: one 16 pixels wide takes
    // 20.
    return b->icon().actualSize(b->iconSize()).width() + 4;
}

// Rebuilds the option a button paints from, since a style may base the contents rectangle on the
// flat and default features as well as on size and state.
QStyleOptionButton buttonOption(const QAbstractButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    if (auto* p = qobject_cast<const QPushButton*>(b)) {
        if (p->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        if (p->autoDefault())
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        if (p->isDefault())
            opt.features |= QStyleOptionButton::DefaultButton;
    }
    return opt;
}

std::optional<Fit> buttonFit(const QAbstractButton* b) {
    QStyle::SubElement contents;
    if (qobject_cast<const QPushButton*>(b))
        contents = QStyle::SE_PushButtonContents;
    else if (qobject_cast<const QCheckBox*>(b))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(b))
        contents = QStyle::SE_RadioButtonContents;
    else
        return std::nullopt;
    const QStyleOptionButton opt = buttonOption(b);
    const QRect room = b->style()->subElementRect(contents, &opt, b);
    return Fit{b->text(), captionWidth(b->font(), b->text()) + iconTakes(b), room.width()};
}

std::optional<Fit> labelFit(const QLabel* l) {
    // Rich text is skipped because its source, tags included, says nothing about its drawn width;
    // wrapped text has no single line to measure.
    if (l->wordWrap() || l->textFormat() == Qt::RichText ||
        (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
        return std::nullopt;
    // Without an indent of its own, a label with a frame indents its text by
    // half an "x".
    int indent = l->indent();
    if (indent < 0)
        indent = l->frameWidth() > 0 ? QFontMetrics(l->font()).horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    int room = l->contentsRect().width() - 2 * l->margin();
    // Centred text gets no indent: 100 pixels of contents with a margin of 2 leave 96, and an
    // indent of 3 makes that 93 for left or right aligned text.
    if (l->alignment() & (Qt::AlignLeft | Qt::AlignRight))
        room -= indent;
    // Without a buddy a QLabel draws "&" as a plain character, so it must count.
    const int needed = l->buddy() != nullptr ? captionWidth(l->font(), l->text())
                                             : QFontMetrics(l->font()).horizontalAdvance(l->text());
    return Fit{l->text(), needed, room};
}

// A one-line label cuts what hangs below the baseline (an underscore, the
// tail of a "g") when it is lower than the font's line.
std::optional<Fit> labelHeightFit(const QLabel* l) {
    if (l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull())
        return std::nullopt;
    const int room = l->contentsRect().height() - 2 * l->margin();
    // The suffix keeps this entry apart from a width entry for the same label, which collect would
    // otherwise take for a repeat.
    return Fit{l->text() + QStringLiteral(" (height)"), QFontMetrics(l->font()).height(), room};
}

// As QLineEdit paints: the style's contents less the text margins and the
// edit's own 2 pixels a side, with one pixel for the cursor behind the text.
std::optional<Fit> lineEditFit(const QLineEdit* e) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->contentsRect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    if (e->isReadOnly())
        opt.state |= QStyle::State_ReadOnly;
    const QRect contents =
        e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
    const QString shown = e->displayText();
    // With 100 pixels of contents the room is 96: a text of 95 needs 96 and fits, one of 96 does
    // not.
    return Fit{shown, QFontMetrics(e->font()).horizontalAdvance(shown) + 1, contents.width() - 2 * 2};
}

// The title runs from the style's label place to the same margin short of
// the right edge.
std::optional<Fit> groupTitleFit(const QGroupBox* g) {
    if (g->title().isEmpty())
        return std::nullopt;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (g->isCheckable())
        opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (g->isFlat())
        opt.features |= QStyleOptionFrame::Flat;
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    // A label starting at 9 in a box 120 wide leaves 102.
    return Fit{g->title(), captionWidth(g->font(), g->title()), g->width() - 2 * label.left()};
}

std::optional<Fit> fitOf(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return buttonFit(b);
    if (auto* l = qobject_cast<const QLabel*>(w))
        return labelFit(l);
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return lineEditFit(e);
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return groupTitleFit(g);
    return std::nullopt;
}

QString pathOf(const QWidget* w, const QWidget* window) {
    QStringList names;
    // Stops once window itself has been added, so the path begins there even if window has a
    // parent.
    for (const QWidget* v = w; v != nullptr; v = v == window ? nullptr : v->parentWidget()) {
        QString name = v->objectName();
        if (name.isEmpty())
            name = QString::fromLatin1(v->metaObject()->className());
        names.prepend(name);
    }
    return names.join(QLatin1Char('/'));
}

void collect(QWidget* window, QList<ClippedText>& clipped) {
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        // isVisibleTo asks whether the control would show if window did, so a window not yet shown
        // can be measured; controls on hidden tab pages drop out.
        if (!w->isVisibleTo(window) && w != window)
            continue;
        if (w->isWindow() && w != window)
            continue; // a window of its own is walked on its own
        // Polishing applies the style's font, which the measurements read.
        w->ensurePolished();
        std::optional<Fit> fits[] = {fitOf(w), std::nullopt};
        if (auto* l = qobject_cast<const QLabel*>(w))
            fits[1] = labelHeightFit(l);
        for (const std::optional<Fit>& fit : fits) {
            if (!fit || fit->text.isEmpty() || fit->needed <= fit->room)
                continue;
            const QString path = pathOf(w, window);
            // Controls outside the tab pages are met again on each walk; path and text together
            // mark a repeat.
            const bool known = std::any_of(clipped.begin(), clipped.end(), [&](const ClippedText& c) {
                return c.control == path && c.text == fit->text;
            });
            if (!known)
                clipped.append({path, fit->text, fit->needed, fit->room});
        }
    }
}

} // namespace

QList<ClippedText> clippedTexts(QWidget* window) {
    QList<ClippedText> clipped;
    collect(window, clipped);
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        if (!tabs->isVisibleTo(window))
            continue;
        const int current = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            // Changing the page makes its controls visible to window, so collect takes them.
            tabs->setCurrentIndex(i);
            collect(window, clipped);
        }
        tabs->setCurrentIndex(current);
    }
    return clipped;
}

QString describe(const QList<ClippedText>& clipped) {
    QStringList lines;
    for (const ClippedText& c : clipped)
        lines.append(QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(c.control, c.text).arg(c.needed).arg(c.room));
    return lines.join(QLatin1Char('\n'));
}

} // namespace quorvel::test
