// Each window as drawn: a few colours that must show where the controls lie,
// and, when QUORVEL_SHOTS names a folder, the pictures for a look by eye.

#include "UiTestSupport.h"

#include "ui/ComSetup.h"
#include "ui/Info21.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>

namespace quorvel::test {
namespace {

// Shows the main, options, info and port setup windows, grabs each into an image and checks the
// image's size. It then samples single pixels of the main window, changes its state and samples a
// second picture. The checks run with or without a folder to save to.
class Screenshots : public FormsFixture {};

TEST_F(Screenshots, EachWindow) {
    const QString folder = qEnvironmentVariable("QUORVEL_SHOTS");
    if (!folder.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // Returns the picture even when nothing is written, so the colour checks can use it. A failed
    // write is reported but does not end the test.
    const auto save = [&](QWidget* w, const QString& name) {
        const QImage picture = w->grab().toImage();
        if (!folder.isEmpty()) {
            EXPECT_TRUE(picture.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
        }
        return picture;
    };
    createForms();
    showMain();
    FormOpt->show();
    Form2->show();
    TComSetupFrm setup(Form1->ComPort.Settings(), {QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")});
    setup.show();
    QWidget* windows[] = {Form1, FormOpt, Form2, &setup};
    for (QWidget* w : windows) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        const QImage picture = save(w, w->objectName());
        // A grabbed picture is in device pixels: at a ratio of 2, a window of 300 by 200 gives 600
        // by 400.
        EXPECT_EQ(picture.size(), w->size() * w->devicePixelRatio()) << w->objectName().toStdString();
    }
    const QColor cream(255, 251, 240), green(0, 128, 0), red(255, 0, 0);
    const auto centre = [](QWidget* w) { return w->mapTo(Form1, w->rect().center()); };
    QImage main = save(Form1, QStringLiteral("Form1"));
    EXPECT_EQ(main.pixelColor(centre(Form1->RE_ASCII_Dec_Hex)), cream) << "the cream receive display";
    EXPECT_EQ(main.pixelColor(centre(Form1->ShapeCTS)), green);
    EXPECT_EQ(main.pixelColor(centre(Form1->ShapeDSR)), green);
    // The connected look, with a line error and short help on.
    FormOpt->CB_Hilfe->setChecked(true);
    Form1->LE_Error->setText(QStringLiteral("buffer overrun"));
    // The handler is called directly, with no change on a real line. Only CTS is changed, so DSR
    // must still be green below.
    Form1->ComPortCTSChange(true);
    Form1->StatusBar1->setPanelText(
        QStringLiteral(" Connected to:  /dev/pts/3 - 9600Bd  |  Data: 8  -  Parity: None  -  "
                       "Stop: 1  |  FlowControl: None"));
    // A picture is a snapshot, so the changed state needs a new one.
    main = save(Form1, QStringLiteral("Form1-changed"));
    EXPECT_EQ(main.pixelColor(centre(Form1->ShapeCTS)), red);
    EXPECT_EQ(main.pixelColor(centre(Form1->ShapeDSR)), green);
}

} // namespace
} // namespace quorvel::test
