/*
 * Builds a small window of fixed size with the program's title, version and date, and handles the
 * ways out of it. The constructor puts the widgets at fixed pixel positions, title and version
 * inside a tinted panel. The first show places the window by Form1 and gives OK the focus; later
 * shows leave its position alone. OK brings Form1 to the front before closing, while Esc only
 * closes.
 */
#include "ui/Info21.h"

#include "ui/Main21.h"
#include "ui/kit/HandlerGuard.h"
#include "ui/kit/Placement.h"
#include "ui/kit/ProgramIcon.h"

#include <QKeyEvent>

namespace quorvel {

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Info  Quorvel 2.1"));
    setWindowIcon(kit::programIcon());
    // With CustomizeWindowHint Qt adds no title bar buttons of its own, so the bar has just those
    // listed: no minimize and no maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(332, 262);
    setFont(kit::uiFont(11));
    // Qt quits when the last window with this attribute closes; without it, an info window left
    // open does not keep the program running.
    setAttribute(Qt::WA_QuitOnClose, false);

    OK = new QPushButton(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    OK->setGeometry(128, 224, 79, 25);
    OK->setFont(kit::uiFont(15, true));

    Panel1 = new kit::Panel(kit::Panel::None, this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(13, 20, 306, 85);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setContentsMargins(1, 1, 1, 1);
    {
        // A child widget shows its Window colour only when it fills its background, so both the
        // palette and the flag are needed.
        QPalette p = Panel1->palette();
        p.setColor(QPalette::Window, p.color(QPalette::ToolTipBase));
        Panel1->setPalette(p);
        Panel1->setAutoFillBackground(true);
    }

    StaticText1 = new QLabel(QStringLiteral("Quorvel"), Panel1);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    {
        QFont title(QStringLiteral("DejaVu Sans"));
        title.setStretch(QFont::Condensed);
        title.setPixelSize(27);
        title.setBold(true);
        StaticText1->setFont(title);
        QPalette p = StaticText1->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 255));
        StaticText1->setPalette(p);
    }
    StaticText1->move(18, 15);
    StaticText1->adjustSize();

    StaticText2 = new QLabel(QStringLiteral("Version 2.1.1"), Panel1);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    StaticText2->setFont(kit::uiFont(16, true));
    StaticText2->move(88, 52);
    StaticText2->adjustSize();

    Label4 = new QLabel(QStringLiteral("August 2018"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setFont(kit::uiFont(10, true));
    Label4->move(130, 200);
    Label4->adjustSize();

    kit::bindHandler(OK, &QPushButton::clicked, this, &TForm2::OKClick);
}

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Half of 332 by 262 is (166, 131): with Form1's centre at (800, 500) the wished top left is
    // (634, 369).
    if (!shownBefore_) {
        shownBefore_ = true;
        // Centred over the main window the first time, as far as the screen
        // has room; afterwards where it was.
        if (Form1 != nullptr)
            kit::placeWithinScreen(this, Form1->frameGeometry().center() - QPoint(width() / 2, height() / 2));
        OK->setFocus();
    }
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    // Esc closes the window as its close box does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm2::OKClick() {
    Form1->show();
    Form1->raise();
    Form1->activateWindow();
    close();
}

} // namespace quorvel
