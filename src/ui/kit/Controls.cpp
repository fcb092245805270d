#include "ui/kit/Controls.h"

#include "ui/kit/FittedText.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>

namespace quorvel::kit {

QFont uiFont(int pixelSize, bool bold) {
    // The windows were drawn for a narrow sans-serif; the condensed cut of
    // DejaVu Sans keeps captions inside their buttons at the same heights.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStretch(QFont::SemiCondensed);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// --- CheckBox ----------------------------------------------------------------

CheckBox::CheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
    connect(this, &QCheckBox::toggled, this, &CheckBox::Click);
}

// --- RadioGroup --------------------------------------------------------------

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent) {}

void RadioGroup::setItems(const QStringList& items) {
    qDeleteAll(buttons_);
    buttons_.clear();
    const int previous = index_;
    index_ = -1;
    for (const QString& text : items) {
        auto* b = new QRadioButton(text, this);
        connect(b, &QRadioButton::toggled, this, &RadioGroup::buttonToggled);
        buttons_.append(b);
        if (isVisible())
            b->show();
    }
    arrange();
    keepTabOnSelected();
    if (previous != -1)
        emit Click();
}

void RadioGroup::setColumns(int columns) {
    columns_ = qMax(1, columns);
    arrange();
}

void RadioGroup::setItemIndex(int index) {
    if (index < -1 || index >= count())
        index = -1;
    if (index == index_)
        return;
    if (index >= 0) {
        buttons_[index]->setChecked(true); // the toggled slot records it and clicks
        return;
    }
    QRadioButton* checked = buttons_[index_];
    checked->setAutoExclusive(false); // an exclusive button cannot be unchecked
    checked->setChecked(false);
    checked->setAutoExclusive(true);
}

void RadioGroup::buttonToggled() {
    int now = -1;
    for (int i = 0; i < count(); ++i) {
        if (buttons_[i]->isChecked()) {
            now = i;
            break;
        }
    }
    if (now == index_)
        return;
    index_ = now;
    keepTabOnSelected();
    emit Click();
}

// Tab enters the group at its selected item (the first when none is), as
// in any group of radio buttons; the arrow keys move within it.
void RadioGroup::keepTabOnSelected() {
    const int entry = index_ >= 0 ? index_ : 0;
    for (int i = 0; i < count(); ++i) {
        const Qt::FocusPolicy policy = buttons_[i]->focusPolicy();
        buttons_[i]->setFocusPolicy(i == entry ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                               : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
}

void RadioGroup::arrange() {
    arrangedFor_ = size();
    if (buttons_.isEmpty())
        return;
    const int perColumn = (count() + columns_ - 1) / columns_;
    const int buttonWidth = (width() - 10) / columns_;
    const int captionHeight = fontMetrics().height();
    const int room = height() - captionHeight - 5;
    const int buttonHeight = qMax(0, room / perColumn);
    const int top = captionHeight + 1 + (room % perColumn) / 2;
    for (int i = 0; i < count(); ++i) {
        buttons_[i]->setGeometry((i / perColumn) * buttonWidth + 8, (i % perColumn) * buttonHeight + top,
                                 buttonWidth, buttonHeight);
    }
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    // Pending resize events at show time carry the same size: keep the
    // buttons where the window may have placed them.
    if (size() != arrangedFor_)
        arrange();
}

void RadioGroup::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        arrange();
}

// --- Edit --------------------------------------------------------------------

Edit::Edit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, &Edit::Change);
    // Filled with the window's colour, the field is opaque: a blink of its
    // cursor repaints the field alone, not the group around it, whose frame
    // and title cost many times more, twice a second for as long as the field
    // has the focus. Only the antialiased pixels of the panel's rounded
    // corners show it: on a group's face, a shade darker, they blend with the
    // window's colour instead.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
}

void Edit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty() || event->key() == Qt::Key_Delete) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QPointer<Edit> alive(this);
    QChar key = text.front();
    emit KeyPress(key);
    if (!alive)
        return;
    if (key.isNull()) {
        event->accept();
        return;
    }
    if (numbersOnly_ && key.unicode() >= 32 && !key.isDigit()) {
        event->accept();
        return;
    }
    if (key == text.front()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QKeyEvent changed(event->type(), event->key(), event->modifiers(), QString(key) + text.mid(1),
                      event->isAutoRepeat(), event->count());
    QLineEdit::keyPressEvent(&changed);
    event->setAccepted(changed.isAccepted());
}

// --- LabeledEdit -------------------------------------------------------------

LabeledEdit::LabeledEdit(const QString& label, QWidget* parent)
    : Edit(parent), label_(new QLabel(label, parent)) {
    label_->setBuddy(this);
    setAccessibleName(label.trimmed());
    placeLabel();
}

void LabeledEdit::setLabelSpacing(int spacing) {
    spacing_ = spacing;
    placeLabel();
}

void LabeledEdit::setLabelFont(const QFont& font) {
    label_->setFont(font);
    placeLabel();
}

void LabeledEdit::placeLabel() {
    if (!label_)
        return;
    label_->adjustSize();
    label_->move(x() - label_->width() - spacing_, y() + (height() - label_->height()) / 2);
}

void LabeledEdit::moveEvent(QMoveEvent* event) {
    Edit::moveEvent(event);
    placeLabel();
}

void LabeledEdit::resizeEvent(QResizeEvent* event) {
    Edit::resizeEvent(event);
    placeLabel();
}

void LabeledEdit::changeEvent(QEvent* event) {
    Edit::changeEvent(event);
    // The label mirrors the field's own enabled setting; a disabled parent
    // disables both anyway.
    if (event->type() == QEvent::EnabledChange && label_)
        label_->setEnabled(!testAttribute(Qt::WA_ForceDisabled));
}

void LabeledEdit::showEvent(QShowEvent* event) {
    Edit::showEvent(event);
    placeLabel();
}

void LabeledEdit::setVisible(bool visible) {
    Edit::setVisible(visible);
    if (label_)
        label_->setVisible(visible);
}

LabeledEdit::~LabeledEdit() {
    delete label_;
}

// --- StatusBar ---------------------------------------------------------------

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent), panel_(new QLabel(this)) {
    setSizeGripEnabled(false);
    panel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The panel covers the whole bar: the bar's own layout keeps a strip
    // above its items, which left a 19-pixel bar too low for a line of text
    // with what hangs below it (an underscore).
    panel_->installEventFilter(this);
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    panel_->setGeometry(rect());
}

void StatusBar::setPanelText(const QString& text, const QString& shortenFirst) {
    text_ = text;
    shortenFirst_ = shortenFirst;
    showFitted();
}

void StatusBar::showFitted() {
    const QString shown = elideToFit(text_, shortenFirst_, panel_->font(), textRoom(panel_));
    panel_->setText(shown);
    const bool whole = shown == text_;
    setFullTextTip(panel_, whole ? QString() : text_);
    panel_->setAccessibleName(whole ? QString() : text_);
}

bool StatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        showFitted();
    return QStatusBar::eventFilter(watched, event);
}

// --- CloseButton -------------------------------------------------------------

CloseButton::CloseButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(this, &QPushButton::clicked, this, [this] { window()->close(); });
}

// --- Shape -------------------------------------------------------------------

Shape::Shape(QWidget* parent) : QWidget(parent) {}

void Shape::setBrushColor(const QColor& color) {
    if (color == brush_)
        return;
    brush_ = color;
    update();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(brush_);
    const int d = qMin(width(), height()) - 1;
    p.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d).adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- Panel -------------------------------------------------------------------

Panel::Panel(Bevel bevel, QWidget* parent) : QFrame(parent) {
    if (bevel == Flat)
        setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    else
        setFrameStyle(QFrame::NoFrame);
}

} // namespace quorvel::kit
