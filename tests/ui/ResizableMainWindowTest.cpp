// The option "Resizable main window": the receive display takes the room
// beyond the designed size, every other control keeps its distance to the
// edge it sits at; off, and at the designed size, the layout is the designed
// one.

#include "UiTestSupport.h"

#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"

#include <QTest>

namespace quorvel::test {
namespace {

// Drives the live main window through size changes and compares measured geometry with what each
// control should do. SetUp creates the forms and shows Form1; the tests then flip
// CB_Resizable_Main on FormOpt, resize Form1 and read back sizes, edge distances and wrapped row
// counts. The free functions measure every control from the window's own edges, so controls in
// different groups compare alike. A test has to switch the option on before it grows the window,
// since with it off the minimum and maximum sizes are equal.
class ResizableMainWindow : public FormsFixture {
protected:
    void SetUp() override {
        createForms();
        showMain();
    }

    // Waits until Form1 reports the new size, so the geometry read afterwards belongs to it.
    // ASSERT_TRUE needs a function returning void and on failure leaves only this helper; the
    // calling test goes on with its next line.
    static void resizeMain(QSize size) {
        Form1->resize(size);
        ASSERT_TRUE(waitUntil([&] { return Form1->size() == size; })) << "size " << Form1->width() << "x"
                                                                       << Form1->height();
    }
};

// A control's rectangle in the main window's coordinates.
QRect inWindow(const QWidget* w) {
    // geometry() would be relative to the direct parent, which differs for controls inside groups.
    // mapTo needs Form1 to be an ancestor of w.
    return QRect(w->mapTo(Form1, QPoint(0, 0)), w->size());
}

struct Distances {
    int left, top, right, bottom;
};

Distances distancesToEdges(const QWidget* w) {
    const QRect r = inWindow(w);
    // QRect::right() and bottom() name the last pixel inside the rectangle, hence the 1 taken off.
    // A control 20 wide at left 80 in a window 100 wide has right() 99, and 100 - 1 - 99 gives a
    // distance of 0.
    return {r.left(), r.top(), Form1->width() - 1 - r.right(), Form1->height() - 1 - r.bottom()};
}

TEST_F(ResizableMainWindow, GrownTheDisplayTakesTheRoomAndOtherControlsKeepTheirEdges) {
    FormOpt->CB_Resizable_Main->setChecked(true);
    ASSERT_TRUE(Form1->Resizable());
    EXPECT_TRUE(Form1->windowFlags() & Qt::WindowMaximizeButtonHint);
    // The window may grow but not shrink below the designed layout.
    EXPECT_EQ(Form1->minimumSize(), TForm1::DesignedSize);

    // Holding two opposite edges means the control stretches along that axis; holding one means it
    // moves with that edge and keeps its size. The width and height checks at the end of the loop
    // are derived from these flags.
    struct Row {
        const char* name;
        QWidget* control;
        bool left, top, right, bottom; // the edges whose distance it keeps
    };
    // The number field, for example, holds left, right and bottom: it widens and moves down with
    // the window, but its height stays.
    const Row rows[] = {
        {"display", Form1->RE_ASCII_Dec_Hex, true, true, true, true},
        {"input group", Form1->Empfangen, true, true, true, true},
        {"Clear Input", Form1->ButtonLoeschen, false, true, true, false},
        {"display mode", Form1->RG_ASCII_Dec_Hex, true, true, false, false},
        {"marking", Form1->P_Markieren, true, false, false, true},
        {"last error", Form1->LE_Error, false, false, true, true},
        {"output group", Form1->Senden, true, false, true, true},
        {"number field", Form1->LE_Number, true, false, true, true},
        {"text field", Form1->LE_ASCII, true, false, true, true},
        {"Send number", Form1->ButtonNumberSenden, false, false, true, true},
        {"Send text", Form1->ButtonASCIISenden, false, false, true, true},
        {"modem lines", Form1->Panel2, true, false, false, true},
        {"Connect", Form1->Button_Connect, true, false, false, true},
        {"Options and Port", Form1->Panel1, true, false, false, true},
        {"Info", Form1->ButtonInfo, false, false, true, true},
        {"Close", Form1->BitBtn1Schliessen, false, false, true, true},
        {"status bar", Form1->StatusBar1, true, false, true, true},
    };
    // Both vectors run parallel to rows, so index i is the same control in all three. They must be
    // filled before the window is resized.
    std::vector<Distances> before;
    std::vector<QSize> sizes;
    for (const Row& r : rows) {
        before.push_back(distancesToEdges(r.control));
        sizes.push_back(r.control->size());
    }
    const int rowWidth = Form1->RE_ASCII_Dec_Hex->rowWidth();

    resizeMain({1920, 1080});
    // The display has to absorb the whole difference: a window grown by 100 by 50 would need a
    // display of 704 by 416.
    const QSize growth = QSize(1920, 1080) - TForm1::DesignedSize;
    EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->size(), QSize(604, 366) + growth);
    EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->rowWidth(), rowWidth + growth.width()) << "rows as wide as the display";
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        const Distances now = distancesToEdges(r.control);
        // An edge marked false is left unchecked, not required to change.
        if (r.left)
            EXPECT_EQ(now.left, before[i].left);
        if (r.top)
            EXPECT_EQ(now.top, before[i].top);
        if (r.right)
            EXPECT_EQ(now.right, before[i].right);
        if (r.bottom)
            EXPECT_EQ(now.bottom, before[i].bottom);
        // Clear Input holds only top and right, so both its width and its height must stay as
        // recorded.
        if (!(r.left && r.right))
            EXPECT_EQ(r.control->width(), sizes[i].width());
        if (!(r.top && r.bottom))
            EXPECT_EQ(r.control->height(), sizes[i].height());
    }
}

// Reaches the designed size in three ways: never resized, grown and shrunk back, and forced back
// by the option. An offset left over from growing would show up in the last two.
TEST_F(ResizableMainWindow, AtTheDesignedSizeEveryControlStandsWhereItWasDesigned) {
    struct Row {
        QWidget* control;
        // Compared with geometry(), so the position is relative to the direct parent and not to
        // the window as in inWindow.
        QRect geometry;
    };
    const std::vector<Row> designed = {
        {Form1->RE_ASCII_Dec_Hex, {15, 73, 604, 366}}, {Form1->Empfangen, {8, 16, 618, 466}},
        {Form1->ButtonLoeschen, {486, 31, 99, 20}},    {Form1->LE_Error, {414, 429, 190, 16}},
        {Form1->P_Markieren, {8, 429, 337, 34}},       {Form1->Senden, {8, 498, 620, 89}},
        {Form1->LE_Number, {75, 24, 450, 24}},         {Form1->ButtonASCIISenden, {536, 55, 75, 25}},
        {Form1->Panel2, {155, 605, 473, 38}},          {Form1->ButtonInfo, {494, 688, 44, 19}},
        {Form1->BitBtn1Schliessen, {544, 677, 84, 30}}, {Form1->StatusBar1, {0, 722, 636, 19}},
    };
    auto expectDesigned = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(Form1->size(), TForm1::DesignedSize);
        for (const Row& r : designed)
            EXPECT_EQ(r.control->geometry(), r.geometry) << r.control->objectName().toStdString();
    };
    expectDesigned("as shown");
    FormOpt->CB_Resizable_Main->setChecked(true);
    resizeMain({1000, 900});
    resizeMain(TForm1::DesignedSize);
    expectDesigned("grown and back");
    // Here nobody resizes the window back; clearing the option alone must do it, and the wait
    // allows for the new size arriving later.
    resizeMain({1200, 1000});
    FormOpt->CB_Resizable_Main->setChecked(false);
    ASSERT_TRUE(waitUntil([] { return Form1->size() == TForm1::DesignedSize; }));
    expectDesigned("option switched off while grown");
}

TEST_F(ResizableMainWindow, WithTheOptionOffTheWindowKeepsItsSize) {
    ASSERT_FALSE(FormOpt->CB_Resizable_Main->isChecked()) << "off by default";
    EXPECT_FALSE(Form1->Resizable());
    EXPECT_FALSE(Form1->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Form1->minimumSize(), Form1->maximumSize());
    Form1->resize(1920, 1080);
    // Pending events are run before the size is read. Waiting for the designed size would prove
    // nothing, as it holds from the start.
    QCoreApplication::processEvents();
    EXPECT_EQ(Form1->size(), TForm1::DesignedSize);
    EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->size(), QSize(604, 366));

    // Switching on lifts the fixed size; switching off must bring back both the equal limits and
    // the missing maximise button, even if the window was not resized in between.
    FormOpt->CB_Resizable_Main->setChecked(true);
    FormOpt->CB_Resizable_Main->setChecked(false);
    EXPECT_FALSE(Form1->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Form1->minimumSize(), Form1->maximumSize());
    Form1->resize(1920, 1080);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form1->size(), TForm1::DesignedSize) << "on and off again";
}

// The line limit counts rows as the display wraps them, at its present width.
TEST_F(ResizableMainWindow, MaximisedTheDisplayGrowsAndWrapsALongLineInFewerRows) {
    Form1->RG_ASCII_Dec_Hex->setItemIndex(0);
    // There is no line break in the data, so the row count depends on wrapping alone: 100
    // characters a row would give 30 rows, 200 would give 15.
    const QByteArray line(3000, 'x');
    Form1->RE_ASCII_Dec_Hex->appendReceived(line.constData(), line.size(), false, false);
    const int64_t rowsAtDesignedSize = Form1->RE_ASCII_Dec_Hex->displayedLineCount();

    FormOpt->CB_Resizable_Main->setChecked(true);
    Form1->showMaximized();
    // The maximised size depends on the screen, so only growth in width is awaited. The screen
    // must be wider than the designed window for this to pass.
    ASSERT_TRUE(waitUntil([] { return Form1->width() > TForm1::DesignedSize.width(); }));
    EXPECT_GT(Form1->RE_ASCII_Dec_Hex->width(), 604);
    EXPECT_LT(Form1->RE_ASCII_Dec_Hex->displayedLineCount(), rowsAtDesignedSize);

    // Clearing the option must also end the maximised state, and the text must wrap again at the
    // old width to reach the first row count.
    FormOpt->CB_Resizable_Main->setChecked(false);
    ASSERT_TRUE(waitUntil([] { return Form1->size() == TForm1::DesignedSize; }));
    EXPECT_FALSE(Form1->isMaximized());
    EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->displayedLineCount(), rowsAtDesignedSize);
}

} // namespace
} // namespace quorvel::test
