// Pictures of each window for a look by eye; only when QUORVEL_SHOTS names a folder.

#include "UiTestSupport.h"

#include "ui/ComSetup.h"
#include "ui/Info21.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"

#include <QDir>
#include <QPixmap>
#include <QTest>

namespace quorvel::test {
namespace {

class Screenshots : public FormsFixture {};

TEST_F(Screenshots, EachWindow) {
    const QString folder = qEnvironmentVariable("QUORVEL_SHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set QUORVEL_SHOTS to a folder to take the pictures";
    ASSERT_TRUE(QDir().mkpath(folder));
    createForms();
    showMain();
    FormOpt->show();
    Form2->show();
    TComSetupFrm setup(Form1->ComPort.Settings(), {QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")});
    setup.show();
    QWidget* windows[] = {Form1, FormOpt, Form2, &setup};
    for (QWidget* w : windows) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        const QString path = QDir(folder).filePath(w->objectName() + QStringLiteral(".png"));
        EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
    }
    // The connected look, with a line error and short help on.
    FormOpt->CB_Hilfe->setChecked(true);
    Form1->LE_Error->setText(QStringLiteral("buffer overrun"));
    Form1->ComPortCTSChange(true);
    Form1->StatusBar1->setPanelText(
        QStringLiteral(" Connected to:  /dev/pts/3 - 9600Bd  |  Data: 8  -  Parity: None  -  "
                       "Stop: 1  |  FlowControl: None"));
    EXPECT_TRUE(Form1->grab().save(QDir(folder).filePath(QStringLiteral("Form1-changed.png"))));
}

} // namespace
} // namespace quorvel::test
