/*
 * Asks the two questions that come before a transfer and turns the widgets' state back into a
 * TransferSettings. Each dialog keeps a copy of the settings it was given in given_, fills its
 * widgets from them, and settings() writes the answers over a fresh copy, so fields without a
 * widget pass through unchanged. A combo box carries the enum's number as item data, and the
 * choice is read back from that number, not from the row. update() works out which controls are
 * usable; each constructor calls it last, since it needs the finished widgets.
 */
#include "ui/FileTransferDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QSpinBox* delayBox(int value) {
    auto* box = new QSpinBox;
    // The range must come before the value: a new spin box stops at 99, so setting 250 first would
    // leave 99. A value outside the range is pulled to its nearer end.
    box->setRange(0, TransferSettings::kMaxDelayMs);
    box->setSuffix(QStringLiteral(" ms"));
    box->setValue(value);
    return box;
}

void selectWay(QComboBox* box, TransferWay way) {
    const int i = box->findData(int(way));
    // A way the box does not offer leaves the row as it is, which is the first one in a box just
    // filled. The receive box, for example, then stays on Ymodem.
    if (i >= 0)
        box->setCurrentIndex(i);
}

TransferWay chosenWay(const QComboBox* box, TransferWay fallback) {
    return transferWayFromNumber(box->currentData().toInt()).value_or(fallback);
}

// A path field with a "Browse..." button beside it.
QWidget* withBrowse(QLineEdit* edit, QObject* receiver, std::function<void()> browse) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    auto* button = new QPushButton(QObject::tr("Browse..."));
    layout->addWidget(button);
    // receiver is the connection's context: once it is destroyed, a click no longer calls browse.
    QObject::connect(button, &QPushButton::clicked, receiver, std::move(browse));
    return row;
}

} // namespace

QString describeEnding(const QByteArray& ending) {
    if (ending == "\r\n")
        return QStringLiteral("CR LF");
    if (ending == "\r")
        return QStringLiteral("CR");
    if (ending == "\n")
        return QStringLiteral("LF");
    return QStringLiteral("no line ending");
}

SendFileDialog::SendFileDialog(const TransferSettings& settings, const QString& path, const QByteArray& ending,
                               QWidget* parent)
    : QDialog(parent), given_(settings) {
    setWindowTitle(tr("Send file"));
    fileEdit = new QLineEdit(path);
    fileEdit->setMinimumWidth(320);
    wayBox = new QComboBox;
    // Counts through the enum, so the ways must be numbered from 0 to kTransferWays - 1 without
    // gaps.
    for (int i = 0; i < kTransferWays; ++i)
        wayBox->addItem(transferWayName(TransferWay(i)), i);
    selectWay(wayBox, settings.way);
    lineDelayBox = delayBox(settings.lineDelayMs);
    charDelayBox = delayBox(settings.charDelayMs);
    endingLabel = new QLabel(tr("Each line ends with %1, as the options window sets it.").arg(describeEnding(ending)));
    endingLabel->setWordWrap(true);
    showProtocolBox = new QCheckBox(tr("Show the protocol's own traffic in the display"));
    showProtocolBox->setChecked(settings.showProtocol);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Send"));

    auto* form = new QFormLayout;
    form->addRow(tr("File:"), withBrowse(fileEdit, this, [this] { browse(); }));
    form->addRow(tr("Way:"), wayBox);
    form->addRow(QString(), endingLabel);
    form->addRow(tr("Delay after each line:"), lineDelayBox);
    form->addRow(tr("Delay after each character:"), charDelayBox);
    form->addRow(QString(), showProtocolBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(wayBox, &QComboBox::currentIndexChanged, this, [this] { update(); });
    connect(fileEdit, &QLineEdit::textChanged, this, [this] { update(); });
    update();
}

void SendFileDialog::browse() {
    const QString start = fileEdit->text().isEmpty() ? given_.folder : fileEdit->text();
    const QString file = QFileDialog::getOpenFileName(this, tr("Send file"), start);
    // An empty result means the chooser was cancelled and keeps the old path. A new one reaches
    // update() through textChanged.
    if (!file.isEmpty())
        fileEdit->setText(file);
}

// Hides QWidget::update(): inside this class the name means refreshing the controls, not asking
// for a repaint.
void SendFileDialog::update() {
    const TransferWay way = chosenWay(wayBox, given_.way);
    const bool lines = way == TransferWay::TextLines;
    endingLabel->setVisible(lines);
    lineDelayBox->setEnabled(lines);
    charDelayBox->setEnabled(lines);
    showProtocolBox->setEnabled(isProtocol(way));
    // isFile() is false for an empty path, a missing file and a folder, so Send stays disabled for
    // them.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(QFileInfo(fileEdit->text()).isFile());
}

QString SendFileDialog::path() const {
    return fileEdit->text();
}

TransferSettings SendFileDialog::settings() const {
    TransferSettings s = given_;
    s.way = chosenWay(wayBox, given_.way);
    // Disabled boxes are read as well, so the delays survive a send by another way.
    s.lineDelayMs = lineDelayBox->value();
    s.charDelayMs = charDelayBox->value();
    s.showProtocol = showProtocolBox->isChecked();
    // /home/a/f.bin gives /home/a, where a later browse starts when the path field is empty. With
    // no path now, the earlier folder stays.
    const QString folder = QFileInfo(fileEdit->text()).absolutePath();
    if (!fileEdit->text().isEmpty())
        s.folder = folder;
    return s;
}

ReceiveFileDialog::ReceiveFileDialog(const TransferSettings& settings, QWidget* parent)
    : QDialog(parent), given_(settings) {
    setWindowTitle(tr("Receive file"));
    wayBox = new QComboBox;
    for (TransferWay way : {TransferWay::Ymodem, TransferWay::Zmodem})
        wayBox->addItem(transferWayName(way), int(way));
    selectWay(wayBox, settings.receiveWay);
    folderEdit = new QLineEdit(settings.receiveFolder.isEmpty() ? QDir::homePath() : settings.receiveFolder);
    folderEdit->setMinimumWidth(320);
    showProtocolBox = new QCheckBox(tr("Show the protocol's own traffic in the display"));
    showProtocolBox->setChecked(settings.showProtocol);
    auto* note = new QLabel(tr("A file whose name is taken in the folder is saved under a new name."));
    note->setWordWrap(true);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Receive"));

    auto* form = new QFormLayout;
    form->addRow(tr("Protocol:"), wayBox);
    form->addRow(tr("Into folder:"), withBrowse(folderEdit, this, [this] { browse(); }));
    form->addRow(QString(), note);
    form->addRow(QString(), showProtocolBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The protocol box needs no connection, as update() looks only at the folder.
    connect(folderEdit, &QLineEdit::textChanged, this, [this] { update(); });
    update();
}

void ReceiveFileDialog::browse() {
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Receive into"), folderEdit->text());
    if (!folder.isEmpty())
        folderEdit->setText(folder);
}

void ReceiveFileDialog::update() {
    const QFileInfo folder(folderEdit->text());
    // Writing is needed because startReceive() makes a temporary folder inside this one.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(folder.isDir() && folder.isWritable());
}

TransferSettings ReceiveFileDialog::settings() const {
    TransferSettings s = given_;
    // Goes to receiveWay, not way, so the choice last made for sending stays.
    s.receiveWay = chosenWay(wayBox, given_.receiveWay);
    s.receiveFolder = folderEdit->text();
    s.showProtocol = showProtocolBox->isChecked();
    return s;
}

} // namespace quorvel
