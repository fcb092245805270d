#pragma once
// The application's default error report: what the user sees when a handler
// ends with a failure.
//
// A report is the failure's message and, optionally, an informative text: a
// second part of the box with the details and what to do (the port, the
// system's words for the error, a hint).

#include <QString>
#include <functional>

class QMessageBox;

namespace quorvel::kit {

// The title of the program, its task-bar button and every error box.
QString applicationTitle();

// The message as the box shows it: a "." is appended when the last
// character's code is greater than that of "." (so not after ")", "." or a blank).
QString errorBoxText(const QString& message);

// Receives the box text (period rule applied). Tests install one to capture
// reports instead of showing a modal box.
using ErrorSink = std::function<void(const QString& text)>;
// The same with the informative text (empty when the report has none).
using DetailedErrorSink = std::function<void(const QString& text, const QString& informative)>;

// Installs a sink (an empty one restores the message box); returns the previous one.
ErrorSink setErrorSink(ErrorSink sink);
DetailedErrorSink setErrorSink(DetailedErrorSink sink);
// Whether a sink is installed.
bool hasErrorSink();

// Reports a failure: to the installed sink, or as a modal message box owned by
// the active window, titled with the application title, with the critical icon
// and one OK button; a non-empty informative text is the box's informative text.
void reportError(const QString& message, const QString& informative = QString());

// Gives a box the error report's look: title, critical icon, the message
// (period rule applied) and the informative text. For boxes that need buttons
// of their own.
void setUpErrorBox(QMessageBox& box, const QString& message, const QString& informative = QString());

// Replaces the sink for the lifetime of the object (tests).
class ScopedErrorSink {
public:
    explicit ScopedErrorSink(ErrorSink sink) : previous_(setErrorSink(DetailedErrorSink())) {
        setErrorSink(std::move(sink));
    }
    explicit ScopedErrorSink(DetailedErrorSink sink) : previous_(setErrorSink(std::move(sink))) {}
    ~ScopedErrorSink() { setErrorSink(std::move(previous_)); }
    ScopedErrorSink(const ScopedErrorSink&) = delete;
    ScopedErrorSink& operator=(const ScopedErrorSink&) = delete;

private:
    DetailedErrorSink previous_;
};

} // namespace quorvel::kit
