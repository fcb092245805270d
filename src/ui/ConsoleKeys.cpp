/*
 * Takes keys pressed in the receive display and sends them to the port. An event filter on the
 * display claims a key at ShortcutOverride and handles it at KeyPress; keyToBytes decides whether
 * it is sent, copies, pastes, is refused or is left alone. The test keysGoToPort governs both the
 * keys and the frame, but the frame shows the state at the last updateCue, which must therefore
 * run whenever the option, port, focus or size changes.
 */
#include "ui/ConsoleKeys.h"

#include "core/KeyBytes.h"
#include "core/LineEnding.h"
#include "core/TextEncoding.h"
#include "serial/ComPortFailure.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"
#include "ui/kit/HandlerGuard.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>

namespace quorvel {

namespace {

// A frame drawn over the display's own, letting the mouse through.
class KeysToPortFrame : public QWidget {
public:
    explicit KeysToPortFrame(QWidget* view) : QWidget(view) {
        setObjectName(QStringLiteral("KeysToPortFrame"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    bool focused = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor colour = focused ? QColor(0x20, 0x60, 0xD0) : QColor(0x90, 0xB0, 0xE0);
        const int w = 3;
        const QRect r = rect();
        p.fillRect(QRect(r.left(), r.top(), r.width(), w), colour);
        // bottom() is the last row inside the rectangle: at a height of 100 it is 99, so the strip
        // starts at 97 and covers 97 to 99.
        p.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), colour);
        p.fillRect(QRect(r.left(), r.top(), w, r.height()), colour);
        p.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), colour);
    }
};

// Also guards FormOpt against null: action reads it unchecked and may run only after this has
// returned true.
bool keysGoToPort(TForm1& form) {
    return FormOpt != nullptr && FormOpt->CB_Keyboard_To_Port->isChecked() && form.ComPort.Connected();
}

void send(TForm1& form, QByteArray bytes) {
    if (bytes.isEmpty())
        return;
    // Taken before the move, after which bytes no longer holds the data.
    const qsizetype counted = bytes.size();
    form.SendQueued({std::move(bytes)}, counted);
}

class ConsoleKeys : public QObject {
public:
    ConsoleKeys(TForm1& form, ReceiveView* view) : QObject(view), form_(form), view_(view) {
        setObjectName(QStringLiteral("ConsoleKeys"));
        frame_ = new KeysToPortFrame(view);
        view->installEventFilter(this);
    }

    void updateCue() {
        frame_->focused = view_->hasFocus();
        frame_->setGeometry(view_->rect());
        frame_->setVisible(keysGoToPort(form_));
        frame_->raise();
        frame_->update();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Resize:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            updateCue();
            return false;
        case QEvent::ShortcutOverride: {
            // Keys that go out are not taken by the window's shortcuts.
            auto* k = static_cast<QKeyEvent*>(e);
            // Accepting makes Qt deliver the key as a KeyPress instead of firing a shortcut; an
            // Ignore key stays with the shortcuts.
            if (keysGoToPort(form_) && action(k).kind != KeyAction::Kind::Ignore) {
                e->accept();
                return true;
            }
            return false;
        }
        case QEvent::KeyPress:
            return keysGoToPort(form_) && keyPress(static_cast<QKeyEvent*>(e));
        default:
            return false;
        }
    }

private:
    KeyAction action(const QKeyEvent* k) const {
        const KeyOptions options{FormOpt->textEncoding(), FormOpt->CB_Transmit_CR->isChecked(),
                                 FormOpt->CB_Transmit_LF->isChecked()};
        return keyToBytes(k->key(), k->modifiers(), k->text(), options);
    }

    // True when the key was taken.
    bool keyPress(const QKeyEvent* k) {
        KeyAction a = action(k);
        switch (a.kind) {
        case KeyAction::Kind::Ignore:
            return false;
        case KeyAction::Kind::Copy:
            view_->copy();
            return true;
        case KeyAction::Kind::Paste:
            kit::guarded([&] {
                send(form_, encodeForSending(QGuiApplication::clipboard()->text(), FormOpt->textEncoding()));
            });
            // The key counts as taken even when the paste failed, so the display does not act on
            // it as well.
            return true;
        case KeyAction::Kind::Refused:
            // Thrown inside guarded so that a refused key is reported in the same way as a failed
            // send.
            kit::guarded([&] { throw UnsendableText(a.refused); });
            return true;
        case KeyAction::Kind::Send:
            kit::guarded([&] { send(form_, std::move(a.bytes)); });
            return true;
        }
        return false;
    }

    TForm1& form_;
    ReceiveView* view_;
    KeysToPortFrame* frame_;
};

// Found by object name, which must match the one set in the constructor: without Q_OBJECT the
// class has no type of its own for findChild to test. Gives null before installConsoleKeys has
// run.
ConsoleKeys* consoleKeysOf(TForm1& form) {
    return form.RE_ASCII_Dec_Hex->findChild<ConsoleKeys*>(QStringLiteral("ConsoleKeys"),
                                                          Qt::FindDirectChildrenOnly);
}

} // namespace

void installConsoleKeys(TForm1& form) {
    auto* keys = new ConsoleKeys(form, form.RE_ASCII_Dec_Hex);
    // With keys as the context, both connections end when the display deletes it as its child.
    QObject::connect(&form.ComPort, &TComPort::OnAfterOpen, keys, [keys] { keys->updateCue(); });
    QObject::connect(&form.ComPort, &TComPort::OnAfterClose, keys, [keys] { keys->updateCue(); });
    keys->updateCue();
}

void updateConsoleKeysCue(TForm1& form) {
    if (ConsoleKeys* keys = consoleKeysOf(form))
        keys->updateCue();
}

} // namespace quorvel
