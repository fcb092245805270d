#include "ui/Forms.h"
#include "ui/Main21.h"
#include "ui/kit/ErrorReport.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(quorvel::kit::applicationTitle());
    // Window titles stand as they are; an application display name would be
    // appended to each of them.
    QApplication::setApplicationDisplayName(QString());
    quorvel::CreateForms();
    quorvel::Form1->show(); // runs FormShow
    const int result = app.exec();
    quorvel::DestroyForms();
    return result;
}
