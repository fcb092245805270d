#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QString());
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quorvel V2.1"));
    window.setFixedSize(636, 741);
    window.move(604, 244);
    window.show();
    return app.exec();
}
