#include "ui/kit/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>

namespace quorvel::kit {

namespace {
ErrorSink& sink() {
    static ErrorSink s;
    return s;
}
} // namespace

QString applicationTitle() {
    return QStringLiteral("Quorvel V2.1");
}

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

ErrorSink setErrorSink(ErrorSink s) {
    ErrorSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

bool hasErrorSink() {
    return static_cast<bool>(sink());
}

void reportError(const QString& message) {
    const QString text = errorBoxText(message);
    if (sink()) {
        // A copy: the sink may replace itself while it runs.
        ErrorSink current = sink();
        current(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

} // namespace quorvel::kit
