#include "ui/kit/FittedText.h"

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
#include <QVariant>

namespace quorvel::kit {

namespace {

const char* const kDesignedFont = "quorvelDesignedFont";
const char* const kFullTextTip = "quorvelFullTextTip";

// Narrower than this, or smaller than this, a text is no longer read at a
// glance.
constexpr int kNarrowest = 70;
constexpr int kSmallestPixels = 9;

int mnemonicWidth(const QFont& font, const QString& text) {
    return QFontMetrics(font).size(Qt::TextShowMnemonic, text).width();
}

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

int buttonRoom(const QAbstractButton* b) {
    QStyle::SubElement contents;
    if (qobject_cast<const QPushButton*>(b))
        contents = QStyle::SE_PushButtonContents;
    else if (qobject_cast<const QCheckBox*>(b))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(b))
        contents = QStyle::SE_RadioButtonContents;
    else
        return -1;
    const QStyleOptionButton opt = buttonOption(b);
    int room = b->style()->subElementRect(contents, &opt, b).width();
    if (!b->icon().isNull() && !b->text().isEmpty())
        room -= b->icon().actualSize(b->iconSize()).width() + 4; // the styles' gap after an icon
    return room;
}

// A line edit draws its text 2 pixels inside the style's contents, and
// scrolls it once it takes more than that room with a pixel for the cursor.
int lineEditRoom(const QLineEdit* e) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->contentsRect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.state |= QStyle::State_Sunken;
    const QRect r =
        e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
    return r.width() - 2 * 2 - 1;
}

int groupTitleRoom(const QGroupBox* g) {
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (g->isFlat())
        opt.features |= QStyleOptionFrame::Flat;
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    return g->width() - 2 * label.left();
}

bool plainLabel(const QLabel* l) {
    return !l->wordWrap() && l->pixmap().isNull() && l->textFormat() != Qt::RichText &&
           !(l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
}

// QLabel indents its text by half an "x" when it has a frame and no indent
// of its own.
int labelRoom(const QLabel* l) {
    int indent = l->indent();
    if (indent < 0)
        indent = l->frameWidth() > 0 ? QFontMetrics(l->font()).horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    int room = l->contentsRect().width() - 2 * l->margin();
    if (l->alignment() & (Qt::AlignLeft | Qt::AlignRight))
        room -= indent;
    return room;
}

// The designed font, then narrower cuts of it, then smaller sizes of the
// narrowest.
QList<QFont> fontSteps(const QFont& designed) {
    QList<QFont> steps{designed};
    const int from = designed.stretch() == QFont::AnyStretch ? QFont::Unstretched : designed.stretch();
    for (int stretch : {81, 75, kNarrowest}) {
        if (stretch < from) {
            QFont f = designed;
            f.setStretch(stretch);
            steps.append(f);
        }
    }
    const QFont narrowest = steps.last();
    for (int pixels = designed.pixelSize() - 1; pixels >= kSmallestPixels; --pixels) {
        QFont f = narrowest;
        f.setPixelSize(pixels);
        steps.append(f);
    }
    return steps;
}

QFont designedFont(QWidget* w) {
    const QVariant kept = w->property(kDesignedFont);
    if (kept.isValid())
        return kept.value<QFont>();
    w->setProperty(kDesignedFont, QVariant::fromValue(w->font()));
    return w->font();
}

bool hasCaption(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return !b->text().isEmpty();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return !g->title().isEmpty();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return !l->text().isEmpty() && plainLabel(l);
    return false;
}

} // namespace

int textRoom(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return buttonRoom(b);
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return lineEditRoom(e);
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return groupTitleRoom(g);
    if (auto* l = qobject_cast<const QLabel*>(w))
        return plainLabel(l) ? labelRoom(l) : -1;
    return -1;
}

int textWidth(const QWidget* w, const QFont& font) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return mnemonicWidth(font, b->text());
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return QFontMetrics(font).horizontalAdvance(e->displayText());
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return mnemonicWidth(font, g->title());
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->buddy() != nullptr ? mnemonicWidth(font, l->text())
                                     : QFontMetrics(font).horizontalAdvance(l->text());
    return 0;
}

namespace {

// fitFont from a designed font already at hand.
bool fitFontFrom(QWidget* w, const QFont& designed) {
    const int room = textRoom(w);
    if (room < 0)
        return true;
    if (textWidth(w, designed) <= room) { // the usual case, met without building the steps
        if (!(w->font() == designed))
            w->setFont(designed);
        return true;
    }
    const QList<QFont> steps = fontSteps(designed);
    const QFont* chosen = &steps.last();
    for (const QFont& f : steps) {
        if (textWidth(w, f) <= room) {
            chosen = &f;
            break;
        }
    }
    if (!(w->font() == *chosen))
        w->setFont(*chosen);
    return textWidth(w, *chosen) <= room;
}

} // namespace

bool fitFont(QWidget* w) {
    return fitFontFrom(w, designedFont(w));
}

void fitCaptions(QWidget* window) {
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (w->isWindow() && w != window)
            continue;
        if (qobject_cast<QLineEdit*>(w) == nullptr && hasCaption(w))
            fitFont(w);
    }
}

void keepFitted(QLineEdit* e) {
    // A counter refits at every burst; while its text fits, the empty tip is
    // set once (a property set costs a look-up by name and an event each time).
    // The designed font is kept at the first fit and never changes after it:
    // held here, it is not looked up by name at every burst.
    auto refit = [e, designed = designedFont(e), tipEmpty = false]() mutable {
        const bool fits = fitFontFrom(e, designed);
        if (!fits || !tipEmpty)
            setFullTextTip(e, fits ? QString() : e->text());
        tipEmpty = fits;
    };
    QObject::connect(e, &QLineEdit::textChanged, e, refit);
    refit();
}

QString elideToFit(const QString& text, const QString& piece, const QFont& font, int room) {
    const QFontMetrics fm(font);
    if (fm.horizontalAdvance(text) <= room)
        return text;
    const qsizetype at = piece.isEmpty() ? -1 : text.indexOf(piece);
    if (at >= 0) {
        const QString before = text.left(at);
        const QString after = text.mid(at + piece.size());
        const int pieceRoom = room - fm.horizontalAdvance(before) - fm.horizontalAdvance(after);
        // Kerning across the joins may take a pixel or two more than the parts.
        for (int slack = 0; slack <= 4; ++slack) {
            const QString shortPiece = fm.elidedText(piece, Qt::ElideMiddle, pieceRoom - slack);
            if (shortPiece.size() < qMin<qsizetype>(piece.size(), 9))
                break; // a few letters around an ellipsis say nothing
            const QString shortened = before + shortPiece + after;
            if (fm.horizontalAdvance(shortened) <= room)
                return shortened;
        }
    }
    return fm.elidedText(text, Qt::ElideRight, room);
}

void setFullTextTip(QWidget* w, const QString& text) {
    w->setProperty(kFullTextTip, text);
}

QString fullTextTip(const QWidget* w) {
    return w->property(kFullTextTip).toString();
}

} // namespace quorvel::kit
