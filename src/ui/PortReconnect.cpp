#include "ui/PortReconnect.h"

#include "serial/ComPort.h"

#include <QApplication>
#include <exception>

namespace quorvel {

PortReconnect::PortReconnect(TComPort& port, QObject* parent) : QObject(parent), port_(port), timer_(this) {
    timer_.setObjectName(QStringLiteral("ReconnectTimer"));
    connect(&timer_, &QTimer::timeout, this, &PortReconnect::tryOnce);
}

int PortReconnect::intervalFor(const QString& port) {
    // Opening a device node costs a system call; a network try a connection.
    return port.contains(QStringLiteral("://")) ? 2000 : 500;
}

void PortReconnect::start() {
    timer_.start(intervalFor(port_.Settings().Port));
}

void PortReconnect::stop() {
    timer_.stop();
}

void PortReconnect::tryOnce() {
    // Never open behind a dialog (the setup dialog may be changing the port).
    if (QApplication::activeModalWidget() != nullptr)
        return;
    // Stopped before the try: the after-open events may start a new wait.
    timer_.stop();
    if (port_.Connected())
        return;
    // Nothing of a try may reach the event loop: a port that is not back, or a
    // system that cannot start its threads yet, is tried again.
    try {
        port_.Open();
    } catch (const std::exception&) {
        timer_.start();
    }
}

} // namespace quorvel
