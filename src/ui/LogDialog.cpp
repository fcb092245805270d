/*
 * Asks where and how to log, and turns the widgets' state into results for the caller. The
 * constructor fills the widgets from the last settings, and updateEnabled() then keeps the OK
 * button and the sent text box in step with the path and the form. accept() stands between OK and
 * closing, and may hold the dialog open. Afterwards options() gives what the log to be started
 * needs, and settings() what to remember.
 */
#include "ui/LogDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quorvel {

LogDialog::LogDialog(const LogSettings& last, QWidget* parent)
    : QDialog(parent), folder_(last.folder), fileName_(last.fileName) {
    setObjectName(QStringLiteral("LogDialog"));
    setWindowTitle(tr("Log to file"));

    pathEdit = new QLineEdit(this);
    pathEdit->setObjectName(QStringLiteral("LogPath"));
    pathEdit->setMinimumWidth(320);
    // Without a folder the field stays empty and OK is disabled until a path is typed. With folder
    // "/tmp" and no file name it shows "/tmp/quorvel.log".
    if (!folder_.isEmpty()) {
        const QString name = last.fileName.isEmpty() ? QStringLiteral("quorvel.log") : last.fileName;
        pathEdit->setText(QDir(folder_).filePath(name));
    }
    auto* browseButton = new QPushButton(tr("Browse..."), this);
    connect(browseButton, &QPushButton::clicked, this, &LogDialog::browse);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(pathEdit);
    fileRow->addWidget(browseButton);

    appendButton = new QRadioButton(tr("Append to the file"), this);
    replaceButton = new QRadioButton(tr("Replace the file"), this);
    (last.append ? appendButton : replaceButton)->setChecked(true);
    // Radio buttons with the same parent exclude one another, so without the two groups choosing a
    // form would clear the choice between append and replace.
    auto* existing = new QButtonGroup(this);
    existing->addButton(appendButton);
    existing->addButton(replaceButton);

    rawButton = new QRadioButton(tr("Raw: the received bytes exactly as they came"), this);
    textButton = new QRadioButton(tr("Text: each line with its arrival time"), this);
    (last.form == LogForm::Raw ? rawButton : textButton)->setChecked(true);
    auto* form = new QButtonGroup(this);
    form->addButton(rawButton);
    form->addButton(textButton);
    sentBox = new QCheckBox(tr("Log sent text (lines marked \"> \")"), this);
    sentBox->setChecked(last.logSent);
    // Connected after the first setChecked(), which therefore updates nothing; the updateEnabled()
    // call at the end of the constructor sets the first state.
    connect(textButton, &QRadioButton::toggled, this, &LogDialog::updateEnabled);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(pathEdit, &QLineEdit::textChanged, this, &LogDialog::updateEnabled);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("LogOk"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(appendButton);
    layout->addWidget(replaceButton);
    layout->addSpacing(6);
    layout->addWidget(rawButton);
    layout->addWidget(textButton);
    layout->addWidget(sentBox);
    layout->addWidget(buttons);
    updateEnabled();
}

void LogDialog::browse() {
    // The file dialog does not ask about overwriting, since the file may be meant for appending;
    // accept() asks when it is to be replaced.
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Log to file"), pathEdit->text(), QString(),
                                                        nullptr, QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty())
        pathEdit->setText(chosen);
}

QString LogDialog::replaceQuestion(const QString& path) {
    return tr("%1 already exists and is not empty. Replace what it holds?").arg(path);
}

void LogDialog::accept() {
    const QFileInfo file(path());
    // A missing or empty file has nothing to lose, and appending keeps what is there, so these go
    // through without a question.
    if (replaceButton->isChecked() && file.isFile() && file.size() > 0) {
        QMessageBox box(QMessageBox::Question, windowTitle(), replaceQuestion(path()),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("ReplaceLogQuestion"));
        box.setDefaultButton(QMessageBox::No);
        // Esc or the box's close button counts as No, so only a plain Yes goes on to replace the
        // file.
        box.setEscapeButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes)
            return;
    }
    QDialog::accept();
}

void LogDialog::updateEnabled() {
    sentBox->setEnabled(textButton->isChecked());
    // The path is trimmed here as in path(), so blanks alone do not enable OK.
    if (auto* box = findChild<QDialogButtonBox*>())
        box->button(QDialogButtonBox::Ok)->setEnabled(!pathEdit->text().trimmed().isEmpty());
}

QString LogDialog::path() const {
    return pathEdit->text().trimmed();
}

LogFile::Options LogDialog::options() const {
    LogFile::Options o;
    o.form = rawButton->isChecked() ? LogForm::Raw : LogForm::Text;
    o.append = appendButton->isChecked();
    // A disabled box can still be ticked, so the form is checked too: a raw log gets no sent text.
    o.logSent = o.form == LogForm::Text && sentBox->isChecked();
    return o;
}

LogSettings LogDialog::settings() const {
    LogSettings s;
    // For "/tmp/logs/a.log" the folder kept is "/tmp/logs" and the name "a.log". With an empty
    // path, the folder and name the dialog was opened with are kept.
    s.folder = path().isEmpty() ? folder_ : QFileInfo(path()).absolutePath();
    s.form = rawButton->isChecked() ? LogForm::Raw : LogForm::Text;
    // Unlike in options(), the tick is kept as it stands even for a raw log, so it is back when
    // text is chosen again.
    s.logSent = sentBox->isChecked();
    s.append = appendButton->isChecked();
    s.fileName = path().isEmpty() ? fileName_ : QFileInfo(path()).fileName();
    return s;
}

} // namespace quorvel
