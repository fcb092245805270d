/*
 * Turns the receive store's spill failure callback into a message box on the given window. The
 * callback only builds the text and queues the rest to the window's event loop, and a static
 * pointer records which window owns the route.
 */
#include "ui/SpillWarning.h"

#include "core/ReceiveStore.h"
#include "ui/kit/ErrorReport.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quorvel {

QString spillWarningText(const QString& folder, const QString& reason) {
    // Whole millions, rounded down: a threshold of 64,500,000 reads as 64 MB.
    const int64_t mb = ReceiveStore::defaultSpillPolicy().threshold / 1'000'000;
    return QObject::tr("The received data beyond %1 MB cannot be kept in the folder %2 (%3). It is kept in "
                       "memory instead, which a long run may use up.")
        .arg(mb)
        .arg(folder, reason);
}

void installSpillWarning(QWidget* window) {
    QPointer<QWidget> owner(window);
    ReceiveStore::setSpillWarning([owner](const std::string& folder, const std::string& reason) {
        const QString text = spillWarningText(QString::fromStdString(folder), QString::fromLocal8Bit(reason));
        QMetaObject::invokeMethod(
            owner.data(),
            [owner, text] {
                if (!owner)
                    return;
                auto* box = new QMessageBox(QMessageBox::Warning, kit::applicationTitle(), text,
                                            QMessageBox::Ok, owner.data());
                box->setObjectName(QStringLiteral("SpillWarning"));
                // open() returns at once, so nobody is left to delete the box; closing it does.
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            },
            Qt::QueuedConnection);
    });
    // Only the window that installed the route removes it (a newer one may have taken over).
    static const QObject* routed = nullptr;
    routed = window;
    QObject::connect(window, &QObject::destroyed, [](QObject* gone) {
        // With windows A then B installed, A's end leaves B's route alone. The pointer is only
        // compared, as the widget part is already destroyed here.
        if (gone == routed) {
            routed = nullptr;
            ReceiveStore::setSpillWarning({});
        }
    });
}

} // namespace quorvel
