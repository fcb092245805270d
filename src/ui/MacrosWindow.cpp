/*
 * Shows the macros as editable rows, each with a button to send it, and marks content that does
 * not parse. form_.Macros holds the data: refresh() copies it into the widgets, and edited()
 * writes a changed row back at once, so there is no separate save step. Sending is left to the
 * form's MacroRunner, whose repeatingChanged signal sets the button captions. showFaults() checks
 * all rows again after a refresh, an edit or a show.
 */
#include "ui/MacrosWindow.h"

#include "ui/MacroRunner.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/kit/Controls.h"
#include "ui/kit/HandlerGuard.h"
#include "ui/kit/Placement.h"
#include "ui/kit/ProgramIcon.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>

namespace quorvel {

namespace {

QString howToWrite() {
    return QStringLiteral("Text: \\r \\n \\t \\\\ \\xNN as escapes.   Hex: bytes such as 01 02 FF.   "
                          "Repeat: every so many ms until pressed again.");
}

// The same choice as MacroRunner::sendOnce() makes, Latin1 while there is no FormOpt, so a row is
// marked by the rule its sending will use.
TextEncoding encodingNow() {
    return FormOpt ? FormOpt->textEncoding() : TextEncoding::Latin1;
}

QLabel* header(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(kit::uiFont(13, true));
    return l;
}

} // namespace

// form.macroRunner must exist before this window is built: the constructor connects to it, and
// refresh() asks it which macros repeat.
MacrosWindow::MacrosWindow(TForm1& form) : QWidget(&form, Qt::Window), form_(form) {
    setObjectName(QStringLiteral("MacrosWindow"));
    setWindowTitle(QStringLiteral("Quorvel Macros"));
    setWindowIcon(kit::programIcon());
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(kit::uiFont(13));

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->addWidget(header(QStringLiteral("Key"), this), 0, 0);
    grid->addWidget(header(QStringLiteral("Name"), this), 0, 1);
    grid->addWidget(header(QStringLiteral("Form"), this), 0, 2);
    grid->addWidget(header(QStringLiteral("Content"), this), 0, 3);
    grid->addWidget(header(QStringLiteral("Repeat"), this), 0, 4);
    for (int i = 0; i < kMacroCount; ++i) {
        Row& r = rows[size_t(i)];
        const QString n = QString::number(i + 1);
        r.key = new QLabel(QStringLiteral("F") + n, this);
        r.key->setFont(kit::uiFont(13, true));
        r.name = new QLineEdit(this);
        r.name->setObjectName(QStringLiteral("Name") + n);
        r.name->setAccessibleName(QStringLiteral("F%1 name").arg(n));
        r.name->setMaximumWidth(130);
        r.form = new QComboBox(this);
        r.form->setObjectName(QStringLiteral("Form") + n);
        // The order must follow the numbers of MacroForm, because refresh() and edited() cast
        // between the enum and the combo box index.
        r.form->addItems({QStringLiteral("Text"), QStringLiteral("Hex")});
        r.form->setAccessibleName(QStringLiteral("F%1 form").arg(n));
        r.content = new QLineEdit(this);
        r.content->setObjectName(QStringLiteral("Content") + n);
        r.content->setAccessibleName(QStringLiteral("F%1 content").arg(n));
        r.content->setMinimumWidth(300);
        r.repeat = new QSpinBox(this);
        r.repeat->setObjectName(QStringLiteral("Repeat") + n);
        r.repeat->setRange(0, kMaxRepeatMs);
        r.repeat->setSingleStep(100);
        r.repeat->setSuffix(QStringLiteral(" ms"));
        // Shown in place of the number at the minimum, 0, the value for which trigger() starts no
        // repeat.
        r.repeat->setSpecialValueText(QStringLiteral("off"));
        r.repeat->setAccessibleName(QStringLiteral("F%1 repeat").arg(n));
        r.send = new QPushButton(QStringLiteral("Send"), this);
        r.send->setObjectName(QStringLiteral("Send") + n);
        r.send->setAccessibleName(QStringLiteral("Send F%1").arg(n));
        r.send->setAutoDefault(false);
        // Grid row 0 holds the headings, so F1 (i = 0) is in row 1.
        const int row = i + 1;
        grid->addWidget(r.key, row, 0);
        grid->addWidget(r.name, row, 1);
        grid->addWidget(r.form, row, 2);
        grid->addWidget(r.content, row, 3);
        grid->addWidget(r.repeat, row, 4);
        grid->addWidget(r.send, row, 5);

        connect(r.name, &QLineEdit::textChanged, this, [this, i] { edited(i); });
        connect(r.form, &QComboBox::currentIndexChanged, this, [this, i] { edited(i); });
        connect(r.content, &QLineEdit::textChanged, this, [this, i] { edited(i); });
        connect(r.repeat, &QSpinBox::valueChanged, this, [this, i] { edited(i); });
        // trigger() throws when the content does not parse, hence bindGuarded and not a plain
        // connect as for the fields above.
        kit::bindGuarded(r.send, &QPushButton::clicked, this, [this, i] { form_.macroRunner->trigger(i); });
    }
    grid->setColumnStretch(3, 1);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("Status"));
    status->setWordWrap(true);
    // Below the last macro row and across all six columns.
    grid->addWidget(status, kMacroCount + 1, 0, 1, 6);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("Close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    grid->addWidget(close, kMacroCount + 2, 5);

    // The keys work here too, to try a macro while writing it.
    for (int i = 0; i < kMacroCount; ++i) {
        // Qt's codes for the function keys follow one another, so i = 4 gives F5.
        auto* key = new QShortcut(QKeySequence(Qt::Key_F1 + i), this);
        key->setContext(Qt::WindowShortcut);
        // Without this, holding the key down would trigger again and again, switching a repeating
        // macro on and off.
        key->setAutoRepeat(false);
        kit::bindGuarded(key, &QShortcut::activated, this, [this, i] { form_.macroRunner->trigger(i); });
    }
    connect(form.macroRunner, &MacroRunner::repeatingChanged, this, &MacrosWindow::repeatingChanged);
    refresh();
}

void MacrosWindow::refresh() {
    // Each setter below can fire a change signal, and edited() writes back a whole row. Without
    // the flag, setting a new name would store the old content still in its field over the macro's
    // own before that is loaded.
    loading_ = true;
    for (int i = 0; i < kMacroCount; ++i) {
        const Macro& m = form_.Macros[size_t(i)];
        Row& r = rows[size_t(i)];
        r.name->setText(m.name);
        r.form->setCurrentIndex(int(m.form));
        r.content->setText(m.content);
        r.repeat->setValue(m.repeatMs);
        // A macro may already be repeating, so the caption is taken from the runner and not
        // assumed to be "Send".
        repeatingChanged(i, form_.macroRunner->repeating(i));
    }
    loading_ = false;
    // edited() returned early while loading, so the check of all rows is made once here.
    showFaults();
}

void MacrosWindow::edited(int index) {
    if (loading_)
        return;
    Row& r = rows[size_t(index)];
    Macro& m = form_.Macros[size_t(index)];
    // A running repeat picks up new content and form at its next tick, since each send reads the
    // macro afresh. A changed interval counts only from the next start, because the timer keeps
    // the one it was started with.
    m.name = r.name->text();
    m.form = MacroForm(r.form->currentIndex());
    m.content = r.content->text();
    m.repeatMs = r.repeat->value();
    showFaults();
}

void MacrosWindow::showFaults() {
    QString first;
    for (int i = 0; i < kMacroCount; ++i) {
        const Macro& m = form_.Macros[size_t(i)];
        const ParsedMacro parsed = parseMacroContent(m.content, m.form, encodingNow());
        QLineEdit* content = rows[size_t(i)].content;
        QPalette p = content->palette();
        // The normal colour comes from the window's palette, as the field's own may still hold the
        // red tint of an earlier fault.
        p.setColor(QPalette::Base, parsed.ok() ? palette().color(QPalette::Base) : QColor(0xFF, 0xD8, 0xD8));
        content->setPalette(p);
        const QString fault = parsed.ok() ? QString() : macroFaultText(*parsed.fault);
        content->setToolTip(fault);
        // The status line has room for one fault: if F2 and F5 are both wrong it names F2, while
        // both fields are tinted and carry their own tooltip. Once F2 is put right, F5 takes its
        // place.
        if (first.isEmpty() && !fault.isEmpty())
            first = MacroRunner::label(i, m) + QStringLiteral(": ") + fault;
    }
    status->setText(first.isEmpty() ? howToWrite() : first);
    QPalette sp = status->palette();
    sp.setColor(QPalette::WindowText,
                first.isEmpty() ? palette().color(QPalette::WindowText) : QColor(0xB0, 0, 0));
    status->setPalette(sp);
}

// Called for the runner's signal as well as by refresh(), so the caption also returns to "Send"
// when a repeat ends by itself, for example because the port closed.
void MacrosWindow::repeatingChanged(int index, bool on) {
    rows[size_t(index)].send->setText(on ? QStringLiteral("Stop") : QStringLiteral("Send"));
}

void MacrosWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The text encoding may have changed while the window was hidden, and with it which contents
    // parse.
    showFaults();
    if (!shownBefore_) {
        shownBefore_ = true;
        // Over the main window's receive display.
        kit::placeWithinScreen(this, form_.geometry().topLeft() + QPoint(20, 60));
    }
}

void MacrosWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quorvel
