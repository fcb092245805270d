/*
 * Sends macros once or repeatedly, with one timer and one under-way flag per macro. trigger() and
 * tick() both send through sendOnce(), which parses, queues the bytes and raises the flag; the
 * completion callback lowers it and ends the repeat if the send failed. Listeners learn of starts
 * and stops through repeatingChanged.
 */
#include "ui/MacroRunner.h"

#include "core/Failure.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/kit/HandlerGuard.h"

#include <QPointer>
#include <algorithm>

namespace quorvel {

MacroRunner::MacroRunner(TForm1& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("MacroRunner"));
    for (int i = 0; i < kMacroCount; ++i)
        connect(&timers_[size_t(i)], &QTimer::timeout, this, [this, i] { tick(i); });
    connect(&form.ComPort, &TComPort::OnAfterClose, this, [this] { stopAll(); });
}

QString MacroRunner::label(int index, const Macro& macro) {
    const QString key = QStringLiteral("F%1").arg(index + 1);
    return macro.name.isEmpty() ? key : QStringLiteral("%1 (%2)").arg(key, macro.name);
}

bool MacroRunner::repeating(int index) const {
    return timers_[size_t(index)].isActive();
}

void MacroRunner::stop(int index) {
    QTimer& t = timers_[size_t(index)];
    // An idle macro gives no signal, so stopAll() reports just the repeats it really ended.
    if (!t.isActive())
        return;
    t.stop();
    emit repeatingChanged(index, false);
}

void MacroRunner::stopAll() {
    for (int i = 0; i < kMacroCount; ++i)
        stop(i);
}

void MacroRunner::trigger(int index) {
    if (index < 0 || index >= kMacroCount)
        return;
    if (repeating(index)) {
        stop(index);
        return;
    }
    // Sent before the timer starts: if this throws, no repeat has begun.
    sendOnce(index);
    const Macro& m = form_.Macros[size_t(index)];
    if (m.repeatMs > 0 && underWay_[size_t(index)]) {
        // A shorter interval is raised to kMinRepeatMs.
        timers_[size_t(index)].start(std::max(m.repeatMs, kMinRepeatMs));
        emit repeatingChanged(index, true);
    }
}

void MacroRunner::sendOnce(int index) {
    const Macro& m = form_.Macros[size_t(index)];
    const TextEncoding encoding = FormOpt ? FormOpt->textEncoding() : TextEncoding::Latin1;
    const ParsedMacro parsed = parseMacroContent(m.content, m.form, encoding);
    if (!parsed.ok())
        throw Failure(
            QStringLiteral("%1 was not sent: %2").arg(label(index, m), macroFaultText(*parsed.fault)));
    if (parsed.bytes.isEmpty())
        return;
    // The callback may come after the runner is destroyed; the guarded pointer is then null.
    const QPointer<MacroRunner> self(this);
    form_.SendQueued({parsed.bytes}, parsed.bytes.size(), false, [self, index](bool wentOut) {
        if (!self)
            return;
        self->underWay_[size_t(index)] = false;
        if (!wentOut)
            self->stop(index); // its failure was reported once
    });
    underWay_[size_t(index)] = true;
}

void MacroRunner::tick(int index) {
    if (underWay_[size_t(index)])
        return;
    kit::guarded([&] {
        try {
            sendOnce(index);
        } catch (...) {
            // Stopped before the exception goes on, so a fault is raised once and not again at
            // every interval.
            stop(index);
            throw;
        }
    });
}

} // namespace quorvel
