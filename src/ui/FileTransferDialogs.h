#pragma once
// The two questions before a transfer: "Send file" (which file, which way,
// the delays of a text-line send, whether a protocol's own traffic is shown)
// and "Receive file" (which protocol, into which folder). Each hands back a
// TransferSettings with the answers and, for a send, the file.

#include "settings/TransferSettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace quorvel {

class SendFileDialog : public QDialog {
    Q_OBJECT
public:
    // ending: the line ending a text-line send uses now, as the options window sets it.
    SendFileDialog(const TransferSettings& settings, const QString& path, const QByteArray& ending,
                   QWidget* parent = nullptr);

    QString path() const;
    TransferSettings settings() const; // the answers on top of those it was given

    QLineEdit* fileEdit;
    QComboBox* wayBox;
    QSpinBox* lineDelayBox;
    QSpinBox* charDelayBox;
    QCheckBox* showProtocolBox;
    QLabel* endingLabel;
    QDialogButtonBox* buttons;

private:
    void browse();
    void update();
    TransferSettings given_;
};

class ReceiveFileDialog : public QDialog {
    Q_OBJECT
public:
    ReceiveFileDialog(const TransferSettings& settings, QWidget* parent = nullptr);

    TransferSettings settings() const;

    QComboBox* wayBox;
    QLineEdit* folderEdit;
    QCheckBox* showProtocolBox;
    QDialogButtonBox* buttons;

private:
    void browse();
    void update();
    TransferSettings given_;
};

// "CR LF", "CR", "LF" or "no line ending".
QString describeEnding(const QByteArray& ending);

} // namespace quorvel
