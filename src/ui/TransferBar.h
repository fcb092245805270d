#pragma once
// The progress line of a file transfer, laid over the receive display's
// bottom edge (as the find bar is) so the window's layout stays as it is:
// what moves and how far it is (name, bytes of total, rate, time left) and
// Cancel while it runs; the outcome and Close once it has ended.

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quorvel {

class TransferBar : public QWidget {
    Q_OBJECT
public:
    explicit TransferBar(QWidget* parent);

    // A transfer began; name says what and which way ("Sending f.bin (ZMODEM)").
    void begin(const QString& name);
    void progress(int64_t done, int64_t total);
    // It ended; the bar keeps the text until Close.
    void end(const QString& outcome, const QString& details = {});
    bool running() const { return running_; }

    QLabel* text;
    QProgressBar* bar;
    QPushButton* button; // Cancel while running, Close after

signals:
    void cancelClicked();

private:
    QString name_;
    QElapsedTimer clock_;
    bool running_ = false;
};

} // namespace quorvel
