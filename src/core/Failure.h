#pragma once
// The one exception type that carries a failure up to the handler guard.
// Its message is the user-facing text, exactly as the error box shows it
// (the box itself may add a final period).

#include <QString>
#include <QByteArray>
#include <exception>

namespace quorvel {

class Failure : public std::exception {
public:
    explicit Failure(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// Raised by the whole-number conversion.
class ConversionError : public Failure {
public:
    using Failure::Failure;
};

} // namespace quorvel
