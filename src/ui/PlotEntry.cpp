/*
 * Opens the plot window from a menu entry and from a key, both through a guarded call of
 * ShowPlotWindow.
 */
#include "ui/PlotEntry.h"

#include "ui/Main21.h"
#include "ui/PlotWindow.h"
#include "ui/kit/HandlerGuard.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>

namespace quorvel {

namespace {

const QKeySequence kPlotKey(Qt::CTRL | Qt::Key_P);

} // namespace

void addPlotAction(TForm1& form, QMenu& menu) {
    menu.addSeparator();
    QAction* a = menu.addAction(QObject::tr("Plot..."));
    a->setShortcut(kPlotKey);
    QObject::connect(a, &QAction::triggered, &form,
                     [&form] { kit::guarded([&form] { ShowPlotWindow(form); }); });
}

void bindPlotShortcut(TForm1& form) {
    // The form is the parent, so the shortcut goes with the form its handler refers to.
    auto* key = new QShortcut(kPlotKey, &form);
    key->setContext(Qt::WindowShortcut);
    kit::bindGuarded(key, &QShortcut::activated, &form, [&form] { ShowPlotWindow(form); });
}

} // namespace quorvel
