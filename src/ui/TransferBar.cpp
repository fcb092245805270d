/*
 * Shows one transfer at a time, from begin() through progress() to end(). The running_ flag links
 * them: it decides whether the button emits cancelClicked or hides the bar, and whether progress
 * is accepted.
 */
#include "ui/TransferBar.h"

#include "core/TransferProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace quorvel {

TransferBar::TransferBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TransferBar"));
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    text = new QLabel;
    text->setTextFormat(Qt::PlainText);
    bar = new QProgressBar;
    bar->setTextVisible(false);
    bar->setFixedWidth(90);
    bar->setMaximumHeight(12);
    button = new QPushButton(tr("Cancel"));
    layout->addWidget(text, 1);
    layout->addWidget(bar);
    layout->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this] {
        if (running_)
            emit cancelClicked();
        else
            hide();
    });
    hide();
}

void TransferBar::begin(const QString& name) {
    name_ = name;
    running_ = true;
    clock_.start();
    button->setText(tr("Cancel"));
    bar->setVisible(true);
    // An empty range shows a busy indicator until progress() brings a known total.
    bar->setRange(0, 0);
    text->setToolTip(QString());
    text->setText(name_);
    show();
    raise();
}

void TransferBar::progress(int64_t done, int64_t total) {
    // A late report must not overwrite the outcome that end() has put up.
    if (!running_)
        return;
    if (total > 0) {
        bar->setRange(0, 1000);
        // Scaling to thousandths keeps large byte counts within int: 3,000,000,000 of
        // 4,000,000,000 gives 750.
        bar->setValue(int(done * 1000 / total));
    }
    text->setText(progressText(name_, done, total, clock_.elapsed()));
}

void TransferBar::end(const QString& outcome, const QString& details) {
    running_ = false;
    bar->setVisible(false);
    button->setText(tr("Close"));
    text->setText(outcome);
    text->setToolTip(details.isEmpty() ? outcome : outcome + QLatin1Char('\n') + details);
    show();
    raise();
}

} // namespace quorvel
