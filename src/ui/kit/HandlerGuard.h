#pragma once
// Every event handler is connected through the guard: a failure thrown by a
// handler ends that handler, reaches the error report, and the event loop
// carries on. Nothing thrown ever crosses the event loop.

#include "core/Failure.h"
#include "ui/kit/ErrorReport.h"

#include <QObject>
#include <exception>
#include <utility>

namespace quorvel::kit {

// Runs f; any exception it throws is reported and swallowed.
template <typename F> void guarded(F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (const Failure& e) {
        reportError(e.message());
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(QStringLiteral("Unknown failure"));
    }
}

// Connects signal to a handler method of receiver through the guard. The
// handler may take fewer arguments than the signal carries; reference
// arguments (a key passed by reference) reach the handler as references.
template <typename Sender, typename Signal, typename Receiver, typename... Args>
QMetaObject::Connection bindHandler(Sender* sender, Signal signal, Receiver* receiver,
                                    void (Receiver::*handler)(Args...)) {
    return QObject::connect(sender, signal, receiver, [receiver, handler](Args... args) {
        guarded([&] { (receiver->*handler)(std::forward<Args>(args)...); });
    });
}

// The same for a free callable (a lambda); it runs in receiver's context.
template <typename Sender, typename Signal, typename Functor>
QMetaObject::Connection bindGuarded(Sender* sender, Signal signal, QObject* context, Functor f) {
    return QObject::connect(sender, signal, context, [f = std::move(f)] { guarded(f); });
}

} // namespace quorvel::kit
