#pragma once
// The small dialog of "Log to file...": the file (typed or chosen), append or
// replace, the form (raw or text with times) and whether sent text goes in.
// It only asks; the window starts the log with what it returns. OK with
// "replace" on an existing file that holds something asks first; the answer
// No (the default) keeps the dialog open and the file untouched.

#include "serial/LogFile.h"
#include "settings/LogSettings.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace quorvel {

class LogDialog : public QDialog {
    Q_OBJECT
public:
    // Filled from the last log's settings: its folder and file name.
    explicit LogDialog(const LogSettings& last, QWidget* parent = nullptr);

    QString path() const;
    LogFile::Options options() const;
    // The settings to keep for next time (folder and name of the chosen file).
    LogSettings settings() const;

    QLineEdit* pathEdit;
    QRadioButton* appendButton;
    QRadioButton* replaceButton;
    QRadioButton* rawButton;
    QRadioButton* textButton;
    QCheckBox* sentBox;

    void accept() override;
    // The question before an existing file is emptied.
    static QString replaceQuestion(const QString& path);

private:
    void browse();
    void updateEnabled();
    QString folder_;
    QString fileName_;
};

} // namespace quorvel
