#pragma once
// The application's default error report: what the user sees when a handler
// ends with a failure.

#include <QString>
#include <functional>

namespace quorvel::kit {

// The title of the program, its task-bar button and every error box.
QString applicationTitle();

// The message as the box shows it: a "." is appended when the last
// character's code is greater than that of "." (so not after ")", "." or a blank).
QString errorBoxText(const QString& message);

// Receives the box text (period rule applied). Tests install one to capture
// reports instead of showing a modal box.
using ErrorSink = std::function<void(const QString& text)>;

// Installs a sink (an empty one restores the message box); returns the previous one.
ErrorSink setErrorSink(ErrorSink sink);
// Whether a sink is installed.
bool hasErrorSink();

// Reports a failure: to the installed sink, or as a modal message box owned by
// the active window, titled with the application title, with the critical icon
// and one OK button.
void reportError(const QString& message);

// Replaces the sink for the lifetime of the object (tests).
class ScopedErrorSink {
public:
    explicit ScopedErrorSink(ErrorSink sink) : previous_(setErrorSink(std::move(sink))) {}
    ~ScopedErrorSink() { setErrorSink(std::move(previous_)); }
    ScopedErrorSink(const ScopedErrorSink&) = delete;
    ScopedErrorSink& operator=(const ScopedErrorSink&) = delete;

private:
    ErrorSink previous_;
};

} // namespace quorvel::kit
