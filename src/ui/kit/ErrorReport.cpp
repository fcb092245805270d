/*
 * Routes failure reports to one process-wide sink, or to a modal box when none is installed. Both
 * setErrorSink() overloads share that sink, stored in its detailed form, and reportError() applies
 * the period rule on either path.
 */
#include "ui/kit/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>

namespace quorvel::kit {

namespace {
DetailedErrorSink& sink() {
    static DetailedErrorSink s;
    return s;
}
} // namespace

QString applicationTitle() {
    return QStringLiteral("Quorvel V2.1");
}

QString errorBoxText(const QString& message) {
    // The empty test must come first, as back() needs a character. "Port 5" becomes "Port 5.",
    // while "Port (5)" stays as it is.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

DetailedErrorSink setErrorSink(DetailedErrorSink s) {
    DetailedErrorSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

ErrorSink setErrorSink(ErrorSink s) {
    // An empty sink must stay empty: wrapped in the lambda it would count as installed, and
    // calling it would throw.
    DetailedErrorSink previous = setErrorSink(
        s ? DetailedErrorSink([s = std::move(s)](const QString& text, const QString&) { s(text); })
          : DetailedErrorSink());
    if (!previous)
        return ErrorSink();
    // The returned wrapper passes no informative text, even if the previous sink accepts one.
    return [previous](const QString& text) { previous(text, QString()); };
}

bool hasErrorSink() {
    return static_cast<bool>(sink());
}

void setUpErrorBox(QMessageBox& box, const QString& message, const QString& informative) {
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(applicationTitle());
    box.setText(errorBoxText(message));
    box.setInformativeText(informative);
}

void reportError(const QString& message, const QString& informative) {
    const QString text = errorBoxText(message);
    if (sink()) {
        // A copy: the sink may replace itself while it runs.
        DetailedErrorSink current = sink();
        current(text, informative);
        return;
    }
    QMessageBox box(QApplication::activeWindow());
    setUpErrorBox(box, message, informative);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace quorvel::kit
