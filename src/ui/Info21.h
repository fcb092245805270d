/*
 * Declares the window with its widgets as public members, a handler for OK, and the global pointer
 * through which other code reaches it.
 */
#pragma once
// The info window: title, version and date.

#include "ui/kit/Controls.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace quorvel {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    kit::Panel* Panel1;
    QLabel* StaticText1;
    QLabel* StaticText2;
    QLabel* Label4;
    QPushButton* OK;

    void OKClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Set by the first show, so that placing happens once.
    bool shownBefore_ = false;
};

extern TForm2* Form2;

} // namespace quorvel
