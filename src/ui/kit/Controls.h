#pragma once
// Thin widgets with the behaviour the windows rely on:
// - setting a check box's state, a radio group's item index or an edit's text
//   from code runs its click or change handler exactly when the value changes,
//   as a user's change does;
// - an edit reports a typed character before it applies it, by reference, so
//   the handler sees the text before the key;
// - labelled edits, a one-panel status bar, close-kind buttons, filled shapes.

#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

namespace quorvel::kit {

// The window font: the nearest sans-serif at a character height in pixels.
QFont uiFont(int pixelSize, bool bold = false);

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    CheckBox(const QString& caption, QWidget* parent);

signals:
    // The checked state has changed, by the user or by setChecked().
    void Click();
};

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroup(QWidget* parent);

    void setItems(const QStringList& items);
    void setColumns(int columns);
    int count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* button(int index) const { return buttons_.at(index); }

    // -1: no item selected. Any index outside the items selects none.
    int itemIndex() const { return index_; }
    void setItemIndex(int index);

signals:
    // The item index has changed, by the user or by setItemIndex().
    void Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void arrange();
    void buttonToggled();
    void keepTabOnSelected();

    QList<QRadioButton*> buttons_;
    int columns_ = 1;
    int index_ = -1;
    QSize arrangedFor_;
};

class Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Edit(QWidget* parent);

    // Only digits can be typed; pasted or set text may hold anything.
    void setNumbersOnly(bool on) { numbersOnly_ = on; }
    bool numbersOnly() const { return numbersOnly_; }

signals:
    // A character key, before the edit applies it. Setting key to 0 swallows it.
    void KeyPress(QChar& key);
    // The text has changed: typed, deleted, pasted or set from code.
    void Change();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool numbersOnly_ = false;
};

// An edit with its label on the left; the label is the edit's buddy and lies
// in the same parent, spacing pixels left of the field, centred vertically.
class LabeledEdit : public Edit {
    Q_OBJECT
public:
    LabeledEdit(const QString& label, QWidget* parent);
    ~LabeledEdit() override;

    QLabel* EditLabel() const { return label_; }
    void setLabelSpacing(int spacing);
    int labelSpacing() const { return spacing_; }
    void setLabelFont(const QFont& font);
    // Re-sizes the label to its text and places it beside the field.
    void placeLabel();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

public:
    // The label shows and hides with its field.
    void setVisible(bool visible) override;

private:
    QPointer<QLabel> label_;
    int spacing_ = 3;
};

// A status bar with one text panel spanning the whole bar. A text wider
// than the panel is shortened to fit (shortenFirst, a part of it, loses its
// middle first) and shown whole as the panel's tip.
class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent);
    // The whole text, however much of it the panel shows.
    QString panelText() const { return text_; }
    void setPanelText(const QString& text, const QString& shortenFirst = QString());
    QLabel* panel() const { return panel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFitted();

    QLabel* panel_;
    QString text_;
    QString shortenFirst_;
};

// A button that closes the window holding it.
class CloseButton : public QPushButton {
    Q_OBJECT
public:
    CloseButton(const QString& caption, QWidget* parent);
};

// A filled circle.
class Shape : public QWidget {
    Q_OBJECT
public:
    explicit Shape(QWidget* parent);
    QColor brushColor() const { return brush_; }
    void setBrushColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor brush_ = Qt::white;
};

// A container panel: flat (thin line) or without bevel.
class Panel : public QFrame {
    Q_OBJECT
public:
    enum Bevel { Flat, None };
    Panel(Bevel bevel, QWidget* parent);
};

} // namespace quorvel::kit
