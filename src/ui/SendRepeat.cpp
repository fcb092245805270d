/*
 * Wires history recall and macro keys into the main form and moves their data to and from the
 * settings. installSendRepeat puts one event filter on both send fields and creates the runner
 * that the function-key shortcuts trigger. The filter reads the form's NumberHistory and
 * TextHistory, which loadSendRepeat replaces and storeSendRepeat writes back together with the
 * macros.
 */
#include "ui/SendRepeat.h"

#include "core/TransmitMode.h"
#include "settings/MacroSettings.h"
#include "settings/SendHistorySettings.h"
#include "ui/MacroRunner.h"
#include "ui/MacrosWindow.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/kit/EditMenu.h"
#include "ui/kit/HandlerGuard.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>

namespace quorvel {

namespace {

// Up and Down in a send field, in transmit mode 1 only.
class HistoryKeys : public QObject {
public:
    explicit HistoryKeys(TForm1& form) : QObject(&form), form_(form) {
        setObjectName(QStringLiteral("HistoryKeys"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        const bool up = k->key() == Qt::Key_Up;
        // Masking out KeypadModifier lets the arrows of the numeric keypad count too, while
        // Shift+Up or Ctrl+Down still goes to the field.
        if ((!up && k->key() != Qt::Key_Down) || (k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // As long as FormOpt is null, this test is skipped and the keys recall history.
        if (FormOpt && FormOpt->RG_TX_Mode->itemIndex() == int(TransmitMode::OnChange))
            return false;
        // The cast is unchecked, so this filter may only be installed on LabeledEdit fields; any
        // field other than LE_Number gets TextHistory.
        auto* edit = static_cast<kit::LabeledEdit*>(watched);
        SendHistory& history = edit == form_.LE_Number ? form_.NumberHistory : form_.TextHistory;
        kit::guarded([&] {
            const std::optional<QString> text = up ? history.older(edit->text()) : history.newer();
            if (text) {
                edit->setText(*text); // its change handler runs: nothing goes out in mode 1
                edit->end(false);
            }
        });
        // The key is consumed even when the history had no entry to give, so the field never sees
        // it.
        return true;
    }

private:
    TForm1& form_;
};

// Finds the window by object name among the form's direct children, so it must keep that name and
// parent. Null means none exists yet, and MacrosClick then creates one.
MacrosWindow* macrosWindowOf(const TForm1& form) {
    return form.findChild<MacrosWindow*>(QStringLiteral("MacrosWindow"), Qt::FindDirectChildrenOnly);
}

} // namespace

void TForm1::MacrosClick() {
    MacrosWindow* w = macrosWindowOf(*this);
    if (!w)
        w = new MacrosWindow(*this);
    w->show();
    w->raise();
    w->activateWindow();
}

void installSendRepeat(TForm1& form) {
    auto* keys = new HistoryKeys(form);
    form.LE_Number->installEventFilter(keys);
    form.LE_ASCII->installEventFilter(keys);

    form.macroRunner = new MacroRunner(form);
    for (int i = 0; i < kMacroCount; ++i) {
        // Key codes F1 to F12 are consecutive: i = 0 gives F1 and i = 11 gives F12. trigger() gets
        // the zero-based i, while the object name counts from 1.
        auto* key = new QShortcut(QKeySequence(Qt::Key_F1 + i), &form);
        key->setObjectName(QStringLiteral("MacroKeyF%1").arg(i + 1));
        key->setContext(Qt::WindowShortcut);
        key->setAutoRepeat(false); // held down, a repeating macro would start and stop
        kit::bindGuarded(key, &QShortcut::activated, &form, [&form, i] { form.macroRunner->trigger(i); });
    }
    kit::addContextMenuEntries(form.LE_ASCII, [&form](QMenu& menu) { addSendRepeatActions(form, menu); });
}

void addSendRepeatActions(TForm1& form, QMenu& menu) {
    menu.addSeparator();
    QAction* macros = menu.addAction(QObject::tr("Macros..."));
    macros->setObjectName(QStringLiteral("MacrosAction"));
    kit::bindGuarded(macros, &QAction::triggered, &form, [&form] { form.MacrosClick(); });
}

void loadSendRepeat(TForm1& form, const IniFile& ini) {
    const SendHistories h = loadSendHistories(ini);
    form.NumberHistory = SendHistory(h.number);
    form.TextHistory = SendHistory(h.text);
    form.Macros = loadMacros(ini);
    // An existing macros window is refreshed only after form.Macros has been replaced.
    if (MacrosWindow* w = macrosWindowOf(form))
        w->refresh();
}

void storeSendRepeat(const TForm1& form, IniFile& ini) {
    storeSendHistories(ini, {form.NumberHistory.entries(), form.TextHistory.entries()});
    storeMacros(ini, form.Macros);
}

} // namespace quorvel
