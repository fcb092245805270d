// The plot window against the main window on a scripted device: where it
// opens from, that its intake hangs on the traffic only while it is open,
// pause and follow, export, and its own section of the settings file.

#include "ReceiveTestSupport.h"

#include "core/Failure.h"
#include "settings/IniFile.h"
#include "settings/PlotSettings.h"
#include "ui/PlotCanvas.h"
#include "ui/PlotWindow.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace quorvel::test {
namespace {

// Holds the steps the tests below share. A test opens the plot by shortcut, sends lines through
// the scripted device, and reads the plot's intake. The intake parses on its own thread, so a test
// has to let it catch up before it looks at the values.
class PlotWindowTest : public ScriptedReceive {
protected:
    // Looks the window up with false, which creates none, so the result is null when the shortcut
    // opened nothing or the window is hidden. Callers assert on it before use.
    PlotWindow* openPlot() {
        QTest::keyClick(Form1, Qt::Key_P, Qt::ControlModifier);
        PlotWindow* w = plotWindowOf(*Form1, false);
        return w && w->isVisible() ? w : nullptr;
    }
    // Reads the count inside withStore, since the store is filled by the plot's thread.
    int64_t samples(PlotWindow* w) {
        return w->intake().withStore([](const PlotStore& s) { return s.samples(); });
    }
    // Delivers the lines and waits until the plot's thread has parsed them.
    void deliverLines(PlotWindow* w, const QByteArray& lines) {
        // Delivery comes first and the drain second: drained earlier, the intake could still have
        // these lines ahead of it when the test counts samples.
        deliver(lines);
        w->intake().drain();
    }
};

TEST_F(PlotWindowTest, CtrlPAndTheDisplaysMenuOpenIt) {
    QMenu menu;
    Form1->AddCaptureActions(menu);
    QAction* plot = nullptr;
    for (QAction* a : menu.actions())
        if (a->text() == QStringLiteral("Plot..."))
            plot = a;
    ASSERT_NE(plot, nullptr);
    plot->trigger();
    PlotWindow* w = plotWindowOf(*Form1, false);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    w->close();
    Form1->activateWindow();
    // The same pointer shows that closing only hides the window, so its settings and data can
    // outlive a close.
    EXPECT_EQ(openPlot(), w); // the same window again
}

TEST_F(PlotWindowTest, CtrlPGoesToThePortWhileKeysGoThere) {
    FormOpt->CB_Keyboard_To_Port->setChecked(true);
    display().setFocus();
    QTest::keyClick(&display(), Qt::Key_P, Qt::ControlModifier);
    // Ctrl+P is sent as the control code 0x10, the letter's 0x50 with only its low five bits kept.
    EXPECT_TRUE(waitUntil([&] { return script_->written() == "\x10"; })) << script_->written();
    // Null means that no plot window was even created, not merely that it is hidden.
    EXPECT_EQ(plotWindowOf(*Form1, false), nullptr);
}

TEST_F(PlotWindowTest, TakesTheTrafficOnlyWhileOpen) {
    PlotWindow* w = openPlot();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Form1->traffic.hasSink(&w->intake()));
    deliverLines(w, "a:1,b:2\r\na:3,b:4\r\n");
    // Each line makes one sample however many values it names: two lines with a and b give 2, not
    // 4.
    EXPECT_EQ(samples(w), 2);
    w->close();
    EXPECT_FALSE(Form1->traffic.hasSink(&w->intake()));
    deliverLines(w, "a:5,b:6\r\n");
    EXPECT_EQ(samples(w), 2);
    // What the display still holds can be read in again.
    w->show();
    w->fromDisplayButton->click();
    w->intake().drain();
    // The display holds all three lines. A count of 3, not 2 + 3 = 5, shows that reading them in
    // does not add to the samples taken live.
    EXPECT_EQ(samples(w), 3);
}

TEST_F(PlotWindowTest, PauseFreezesThePictureWhileTheDataGoesOn) {
    PlotWindow* w = openPlot();
    ASSERT_NE(w, nullptr);
    deliverLines(w, "1\n5\n2\n");
    // Paints the first three values before the pause, so that the frozen picture already shows
    // them.
    w->canvas->repaint();
    w->pauseButton->click();
    const QImage frozen = w->canvas->grab().toImage();
    deliverLines(w, "40\n-30\n");
    // Gives the canvas an explicit occasion to take up new data, so an unchanged picture is due to
    // the pause and not to a missing tick.
    w->canvas->dataTick();
    EXPECT_EQ(w->canvas->grab().toImage(), frozen);
    EXPECT_EQ(samples(w), 5);
    w->pauseButton->click();
    EXPECT_NE(w->canvas->grab().toImage(), frozen);
}

TEST_F(PlotWindowTest, PanningStopsFollowingAndFollowReturnsToTheNewest) {
    PlotWindow* w = openPlot();
    ASSERT_NE(w, nullptr);
    w->spanBox->setValue(10);
    QByteArray lines;
    for (int i = 0; i < 30; ++i)
        lines += QByteArray::number(i % 7) + "\n";
    deliverLines(w, lines);
    w->canvas->repaint();
    // With 30 samples and a span of 10 the view that follows ends at 30.
    EXPECT_EQ(w->canvas->view().x1, 30);
    w->canvas->showXRange(2, 8);
    w->canvas->repaint();
    EXPECT_FALSE(w->followButton->isChecked());
    EXPECT_EQ(w->canvas->view().x0, 2);
    w->followButton->click();
    w->canvas->repaint();
    EXPECT_TRUE(w->followButton->isChecked());
    // Following restores the span set in the box, 30 - 10 = 20, and not the width of 6 left by the
    // range 2 to 8.
    EXPECT_EQ(w->canvas->view().x0, 20);
    EXPECT_EQ(w->canvas->view().x1, 30);
}

TEST_F(PlotWindowTest, ExportsTheValuesAndThePicture) {
    PlotWindow* w = openPlot();
    ASSERT_NE(w, nullptr);
    deliverLines(w, "a:1,b:2\r\nb:3\r\n");
    const QString csv = dir_.filePath(QStringLiteral("v.csv"));
    const QString png = dir_.filePath(QStringLiteral("p.png"));
    w->exportCsv(csv);
    w->exportPng(png);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The second line names only b, so its row leaves the field of a empty instead of repeating
    // the 1.
    EXPECT_EQ(f.readAll(), "sample,a,b\n0,1,2\n1,,3\n");
    const QImage image(png);
    EXPECT_EQ(image.size(), w->canvas->size());
    EXPECT_THROW(w->exportCsv(dir_.filePath(QStringLiteral("missing/v.csv"))), Failure);
}

TEST_F(PlotWindowTest, KeepsItsPlaceAndChoicesInItsOwnSection) {
    PlotWindow* w = openPlot();
    ASSERT_NE(w, nullptr);
    // Switches the x axis to time before the span is entered, so that the 42 is stored as seconds.
    w->xBox->setCurrentIndex(1);
    w->spanBox->setValue(42);
    w->sourceBox->setCurrentIndex(3);
    w->resize(820, 470);
    // The main window's closing closes the plot, which saves its section.
    Form1->close();
    const PlotSettings s = loadPlotSettings(IniFile(Form1->IniPath.file));
    EXPECT_EQ(s.x, PlotX::Time);
    EXPECT_EQ(s.spanSeconds, 42);
    EXPECT_EQ(s.form, (PlotForm{PlotSource::Bytes, PlotByteForm::S16LE}));
    EXPECT_EQ(s.size, QSize(820, 470));
    ASSERT_TRUE(s.position.has_value());
    EXPECT_EQ(*s.position, w->pos());
    // The main window's sections are there too, and first, as they always were.
    QFile file(Form1->IniPath.file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[ComPort]")) << text.left(40).toStdString();
    EXPECT_GT(text.indexOf("[Plot]"), text.indexOf("[Optionen]"));
}

} // namespace
} // namespace quorvel::test
