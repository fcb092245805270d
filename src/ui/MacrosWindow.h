#pragma once
// The macros window: one row per macro (F1-F12) with its name, the form of
// its content (text with escapes, or hex bytes), the content, a repeat
// interval and a button that sends it (Stop while it repeats). Every change
// takes effect at once in the main window's macros, as in the options window;
// they reach the settings file when the main window closes. F1-F12 send the
// macros here as in the main window.
//
// A content that does not parse is shown as it is typed: the field turns
// red, its tip and the line below the rows say where and what the fault is.
// Sending it is refused (MacroRunner).

#include "core/Macro.h"

#include <QWidget>
#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quorvel {

class TForm1;

class MacrosWindow : public QWidget {
    Q_OBJECT
public:
    explicit MacrosWindow(TForm1& form);

    struct Row {
        QLabel* key;
        QLineEdit* name;
        QComboBox* form; // items in MacroForm's order
        QLineEdit* content;
        QSpinBox* repeat; // ms, 0 shown as "off"
        QPushButton* send;
    };
    std::array<Row, kMacroCount> rows;
    QLabel* status; // the first fault, or how contents are written

    // Shows the main window's macros (after a settings load).
    void refresh();
    // Checks every content again (the text encoding may have changed).
    void showFaults();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void edited(int index);
    void repeatingChanged(int index, bool on);

    TForm1& form_;
    bool loading_ = false;
    bool shownBefore_ = false;
};

} // namespace quorvel
