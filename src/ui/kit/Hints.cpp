#include "ui/kit/Hints.h"

#include "ui/kit/FittedText.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace quorvel::kit {

namespace {
const char* const kShowHint = "quorvelShowHint";
const char* const kParentShowHint = "quorvelParentShowHint";

// Tool tips go through the rules instead of Qt's own lookup. Qt may hand the
// event to an enabled ancestor of a disabled widget, so the widget under the
// pointer is looked up again here, disabled ones included.
class HintFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* help = static_cast<QHelpEvent*>(event);
        QWidget* window = static_cast<QWidget*>(watched)->window();
        QWidget* under = window->childAt(window->mapFromGlobal(help->globalPos()));
        if (under == nullptr)
            under = window;
        // A control too small for its text shows it whole whatever the
        // switch says, and its hint below when the switch shows one.
        const QString full = fullTextTip(under);
        const QString hint = hintTextFor(under);
        QString text = full;
        if (!full.isEmpty() && !hint.isEmpty())
            text += QLatin1Char('\n');
        text += hint;
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, under);
        return true;
    }
};
} // namespace

void setShowHint(QWidget* w, bool on) {
    w->setProperty(kShowHint, on);
    w->setProperty(kParentShowHint, false);
}

void setParentShowHint(QWidget* w, bool follow) {
    w->setProperty(kParentShowHint, follow);
}

bool parentShowHint(const QWidget* w) {
    const QVariant v = w->property(kParentShowHint);
    return !v.isValid() || v.toBool();
}

bool showHint(const QWidget* w) {
    while (w != nullptr) {
        const QWidget* parent = w->isWindow() ? nullptr : w->parentWidget();
        if (parentShowHint(w) && parent != nullptr) {
            w = parent;
            continue;
        }
        return w->property(kShowHint).toBool();
    }
    return false;
}

const QWidget* hintOwner(const QWidget* w) {
    for (; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (showHint(w))
            return w;
    }
    return nullptr;
}

QString hintTextFor(const QWidget* w) {
    for (const QWidget* v = hintOwner(w); v != nullptr; v = v->isWindow() ? nullptr : v->parentWidget()) {
        if (!v->toolTip().isEmpty())
            return v->toolTip();
    }
    return QString();
}

void installHintFilter() {
    static HintFilter* filter = nullptr;
    if (filter != nullptr)
        return;
    filter = new HintFilter(qApp);
    qApp->installEventFilter(filter);
    QObject::connect(filter, &QObject::destroyed, [] { filter = nullptr; });
}

} // namespace quorvel::kit
