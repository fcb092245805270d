// The receive view on its own: painting agrees with the row count, selection,
// copy, marks and accessibility. The QApplication comes from the shared ui
// test environment.

#include "ui/ReceiveView.h"
#include "UiTestSupport.h"
#include "Wait.h"

#include "core/MarkSearch.h"
#include "ui/kit/PlainAccessibleText.h"

#include <QAccessible>
#include <QApplication>
#include <QDeadlineTimer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtGui/private/qguiapplication_p.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <set>
#include <vector>

using quorvel::MarkRanges;
using quorvel::ReceiveMode;
using quorvel::ReceiveView;

namespace {

// A view set up as the main window sets up its display.
std::unique_ptr<ReceiveView> makeView(int width = 604, int height = 366) {
    auto view = std::make_unique<ReceiveView>();
    // The geometry is set without showing the view, so row width and wrapping can be asked for at
    // once. Tests that paint or send input show the view themselves.
    view->setGeometry(0, 0, width, height);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(15);
    view->setFont(mono);
    QPalette p = view->palette();
    // The off-white base has all channels far above the limits in dark() and its green and blue
    // far above those in red(), so plain background counts as neither ink nor mark.
    p.setColor(QPalette::Base, QColor(255, 251, 240));
    view->setPalette(p);
    return view;
}

// Tests that add text through here pass keepCR and keepLF as true. A CR LF pair still becomes one
// break in the display and takes one position, which the positions in the tests below rely on.
void append(ReceiveView& v, const QByteArray& bytes, bool keepCR = true, bool keepLF = true) {
    v.appendReceived(bytes.constData(), bytes.size(), keepCR, keepLF);
}

// All three channels must be below 128, so red mark text, whose red channel is high, does not
// count as dark.
bool dark(QRgb c) {
    return qRed(c) < 128 && qGreen(c) < 128 && qBlue(c) < 128;
}
// The limits leave room for smoothed glyph edges: a somewhat blended red still counts, while black
// and off-white do not.
bool red(QRgb c) {
    return qRed(c) > 160 && qGreen(c) < 100 && qBlue(c) < 100;
}

// Grabs the viewport, not the whole view, so image coordinates are the same as those of
// characterRect() and the scroll bar's pixels stay out of the ink checks.
QImage paint(ReceiveView& v) {
    return v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Rows of the viewport image, in row-height bands, that carry ink.
std::vector<bool> inkedBands(const QImage& img, int rowHeight, int bands, int maxX) {
    std::vector<bool> out(size_t(bands), false);
    // Rows start 4 pixels below the top edge. With a row height of 18, band 0 would cover y 4 to
    // 21 and band 1 y 22 to 39. One dark pixel is enough to mark a band, and the height check
    // keeps the last band inside the image.
    for (int b = 0; b < bands; ++b)
        for (int y = 4 + b * rowHeight; y < 4 + (b + 1) * rowHeight && y < img.height(); ++y)
            for (int x = 0; x < std::min(maxX, img.width()); ++x)
                if (dark(img.pixel(x, y)))
                    out[size_t(b)] = true;
    return out;
}

TEST(ReceiveView, RowWidthFromGeometryMatchesTheLaidOutViewport) {
    auto view = makeView();
    // Taken before the view is shown, when no layout has run yet. It must already be the final
    // width, because rows wrapped before the first show would otherwise be counted differently
    // afterwards.
    const int before = view->rowWidth();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // The 8 pixels are the margins: text starts 4 pixels from the left edge and stops 4 before the
    // right one.
    EXPECT_EQ(view->rowWidth(), view->viewport()->width() - 8);
    EXPECT_EQ(before, view->rowWidth());
}

// One text to lay out and paint. The mode also picks the font: proportional for ASCII, monospaced
// for Dec and Hex.
struct PaintCase {
    const char* name;
    ReceiveMode mode;
    QByteArray bytes;
};

// The rows counted for the line limit are exactly the rows that carry ink, and
// nothing but hanging blanks reaches past the row width.
TEST(ReceiveView, CountedRowsAreThePaintedRows) {
    const PaintCase cases[] = {
        {"short lines", ReceiveMode::Ascii, "one\r\ntwo\r\nthree"},
        {"ends in a line break", ReceiveMode::Ascii, "one\r\ntwo\r\n"},
        {"one wrapped line", ReceiveMode::Ascii, QByteArray(150, 'W')},
        {"words wrapped", ReceiveMode::Ascii, QByteArray("lorem ipsum dolor sit amet ").repeated(12)},
        {"mixed", ReceiveMode::Ascii, QByteArray("x\n") + QByteArray(90, 'm') + "\n\nend"},
        {"dec", ReceiveMode::Dec, QByteArray(100, 'A')},
        {"hex", ReceiveMode::Hex, QByteArray(100, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taller than the default view so that each case fits without scrolling; row b of the
        // model is then band b of the image.
        auto view = makeView(604, 700);
        view->setFontFamily(c.mode == ReceiveMode::Ascii ? "DejaVu Sans" : "DejaVu Sans Mono");
        view->setMode(c.mode);
        append(*view, c.bytes);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        const int64_t rows = view->displayedLineCount();
        ASSERT_GT(rows, 0);
        // Whole rows that fit below the 4-pixel top margin. A row cut off at the bottom edge gets
        // no band.
        const int bands = (view->viewport()->height() - 4) / view->rowHeight();
        // Strictly fewer rows than bands, so at least one band below the text is checked to be
        // free of ink. A count that is too low shows up there as ink in an uncounted band.
        ASSERT_LT(rows, bands) << "the case must fit in view";
        const QImage img = paint(*view);
        const auto inked = inkedBands(img, view->rowHeight(), bands, img.width());
        for (int b = 0; b < bands; ++b) {
            // Empty lines inside the text carry no ink either.
            const bool emptyLine = b < rows && view->model().row(b).start == view->model().row(b).end;
            EXPECT_EQ(inked[size_t(b)], b < rows && !emptyLine) << "band " << b;
        }
        // Beyond the right edge of the row: no ink.
        const int right = 4 + view->rowWidth() + 1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = right; x < img.width(); ++x)
                ASSERT_FALSE(dark(img.pixel(x, y))) << x << "," << y;
    }
}

TEST(ReceiveView, LineCountAtTheLimitAndWrapped) {
    auto view = makeView();
    view->setFontFamily("DejaVu Sans");
    view->setMode(ReceiveMode::Ascii);
    // Twenty terminated lines count as 20 rows: the empty place after the last break is not a row
    // of its own. The x appended next gives that place a character and makes it row 21.
    for (int i = 0; i < 20; ++i)
        append(*view, "line\r\n");
    EXPECT_EQ(view->displayedLineCount(), 20);
    append(*view, "x");
    EXPECT_EQ(view->displayedLineCount(), 21);
    view->clear();
    // A line just over two rows wide takes three.
    QByteArray line;
    // Finds the wrap point by trial instead of computing it from font metrics. The line grows by
    // one letter and is laid out afresh each round, so the loop ends at the shortest length that
    // needs three rows.
    while (true) {
        line += 'n';
        view->clear();
        append(*view, line);
        if (view->displayedLineCount() == 3)
            break;
        // Ends the test if wrapping never produces a third row; without it the loop would run for
        // ever.
        ASSERT_LT(line.size(), 1000);
    }
    view->clear();
    // One letter less is the longest line that still fits two rows, so this pins the boundary from
    // its other side.
    append(*view, line.left(line.size() - 1));
    EXPECT_EQ(view->displayedLineCount(), 2);
}

TEST(ReceiveView, SelectionCopyAndSelectAll) {
    auto view = makeView();
    view->setMode(ReceiveMode::Ascii);
    // CR LF makes one break, and the lone CR makes another. The positions are a 0, b 1, break 2, c
    // 3, d 4, break 5, e 6, f 7, and the length is 8.
    append(*view, "ab\r\ncd\ref");
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->setFocus();

    // The end is exclusive: 1 to 6 takes b, the break, c, d and the second break. Copied breaks
    // come out as a line feed whether CR LF or CR made them.
    view->setSelection(1, 6);
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "b\ncd\n");

    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->selectedText(), "ab\ncd\nef");
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ab\ncd\nef");

    // Keyboard selection: Ctrl+Home, then Shift+Right twice and Shift+Down.
    QTest::keyClick(view.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->cursorPosition(), 0);
    EXPECT_EQ(view->selectedText(), "");
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), "ab");
    // The cursor stands at position 2, the end of the first row. Down keeps the column and lands
    // at position 5, the end of cd, while the anchor stays at 0.
    QTest::keyClick(view.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), "ab\ncd");
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), "ab\ncd\nef");
    // Without Shift the selection is dropped and the cursor steps back from where it stood, 8 to
    // 7. It does not jump to the start of the old selection.
    QTest::keyClick(view.get(), Qt::Key_Left);
    EXPECT_EQ(view->selectedText(), "");
    EXPECT_EQ(view->cursorPosition(), 7);

    // Typing changes nothing.
    QTest::keyClicks(view.get(), "zz");
    EXPECT_EQ(view->text(), "ab\ncd\nef");
}

TEST(ReceiveView, MouseDragSelects) {
    auto view = makeView();
    view->setMode(ReceiveMode::Dec);
    append(*view, "ABCDEFGH");
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // A byte takes four positions in Dec: three digits and a blank. B is at 4 to 6 and C at 8 to
    // 10, so position 11 is the blank after 067. One pixel inside the cell's left edge makes the
    // hit resolve to the position itself, not the next one.
    const QPoint from = view->characterRect(4).topLeft() + QPoint(1, 3);
    const QPoint to = view->characterRect(11).topLeft() + QPoint(1, 3);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    // Built by hand so that it carries the left button as held while naming no button as its
    // cause, the form a move has during a drag. sendEvent delivers it before the release is sent.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    EXPECT_EQ(view->selectionStart(), 4);
    EXPECT_EQ(view->selectionEnd(), 11);
    EXPECT_EQ(view->selectedText(), "066 067");
}

TEST(ReceiveView, MarksArePaintedRedAndGoWithTheNextByte) {
    auto view = makeView();
    view->setMode(ReceiveMode::Dec);
    append(*view, "ABA"); // 065 066 065
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    MarkRanges marks;
    // Ranges exclude their end: 0 to 3 and 8 to 11 are the digits of the two 065 groups, without
    // the blanks around them.
    marks.add(0, 3);
    marks.add(8, 11);
    view->setMarks(marks);
    QImage img = paint(*view);
    // Searches the whole cell of a position for one red pixel, since a glyph covers just part of
    // its cell. The image is a parameter so that the same check serves before and after the marks
    // are dropped.
    auto redIn = [&](const QImage& image, int64_t pos) {
        const QRect r = view->characterRect(pos);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (red(image.pixel(x, y)))
                    return true;
        return false;
    };
    for (int64_t pos = 0; pos < 12; ++pos) {
        const bool marked = pos < 3 || (pos >= 8 && pos < 11);
        EXPECT_EQ(redIn(img, pos), marked) << "position " << pos;
    }
    // Any received byte drops the marks, because they belong to the text as it was searched. The
    // view is painted again afterwards, as the earlier image would still show the red.
    append(*view, "C");
    EXPECT_TRUE(view->marks().empty());
    img = paint(*view);
    for (int64_t pos = 0; pos < 16; ++pos)
        EXPECT_FALSE(redIn(img, pos)) << "position " << pos;
}

TEST(ReceiveView, AccessibleAsReadOnlyText) {
    auto view = makeView();
    view->setAccessibleName("Input-Display");
    view->setMode(ReceiveMode::Ascii);
    // The break counts as one character for a reader too: a 0, b 1, break 2, a 3, b 4, five in
    // all. Offsets on the accessible side are thus the view's own positions.
    append(*view, "ab\r\nab");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_TRUE(iface->state().multiLine);
    EXPECT_EQ(iface->text(QAccessible::Name), "Input-Display");
    EXPECT_EQ(iface->text(QAccessible::Value), "ab\nab");
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 5);
    EXPECT_EQ(text->text(1, 4), "b\na");
    EXPECT_EQ(text->selectionCount(), 0);
    view->setSelection(1, 3);
    EXPECT_EQ(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);
    EXPECT_EQ(text->cursorPosition(), 3);
    // From here the changes go the other way, from the accessible interface into the view, and
    // both sides must still agree. Setting the cursor also drops the selection.
    text->setSelection(0, 0, 5);
    EXPECT_EQ(view->selectedText(), "ab\nab");
    text->setCursorPosition(2);
    EXPECT_EQ(view->cursorPosition(), 2);
    EXPECT_EQ(text->selectionCount(), 0);
}

// What a listener got from the display while accessibility was on.
struct HeardEvent {
    // TextInserted or TextRemoved; hear() lets no other type through.
    QAccessible::Event type;
    int position;
    // The length of the text that came with the event, not of the change itself: a long removal is
    // told with a size of 0.
    qsizetype textSize;
};
// Global because an accessibility update handler is a plain function pointer and cannot carry an
// object. Tests clear it before the step they want to observe.
std::vector<HeardEvent> heard;

// The event type is checked before each cast, since it decides which class the event has. Just the
// numbers are copied out, so nothing refers to the event after the call.
void hear(QAccessibleEvent* event) {
    if (event->type() == QAccessible::TextRemoved) {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        heard.push_back({event->type(), e->changePosition(), e->textRemoved().size()});
    } else if (event->type() == QAccessible::TextInserted) {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        heard.push_back({event->type(), e->changePosition(), e->textInserted().size()});
    }
}

// Qt's own text rules over a whole string: the answers the display must give.
using WholeText = quorvel::kit::PlainAccessibleText;

// Switches accessibility on as a screen reader's bridge does, for one test,
// with the listener in the bridge's place.
class AccessibilityOn {
public:
    // The listener goes in before accessibility is switched on, so no event of the active phase
    // can slip past it. The handler it replaces is kept for the destructor.
    AccessibilityOn() : previous_(QAccessible::installUpdateHandler(hear)) {
        heard.clear();
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }
    // Undoes the constructor in reverse: accessibility goes off first, then the earlier handler
    // comes back. Without this, later tests in the same process would run with a listener they did
    // not ask for.
    ~AccessibilityOn() {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        QAccessible::installUpdateHandler(previous_);
    }

private:
    QAccessible::UpdateHandler previous_;
};

// --- the context menu from the keyboard and for a screen reader -------------

// What the display's context menu showed a screen reader while it was open:
// the menu's accessible face and its entries' names. The menu is closed as
// soon as it has been looked at.
struct MenuSeen {
    // Stays false, with the other fields at their defaults, when no menu comes up; the cases that
    // must not open one check exactly that.
    bool opened = false;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QStringList entries;
    QString activeEntry; // the entry a reader says first
    bool focusTold = false; // a Focus event on the menu reached the listener
    // In screen coordinates, as the menu is a window of its own.
    QPoint topLeft;
    bool announced = false; // a PopupMenuStart event reached the listener
};

// The objects named by the events, in order of arrival. They are used for comparing addresses with
// the open menu and are not dereferenced.
std::vector<QObject*> popupsStarted, focused;
void hearPopups(QAccessibleEvent* event) {
    if (event->type() == QAccessible::PopupMenuStart)
        popupsStarted.push_back(event->object());
    else if (event->type() == QAccessible::Focus)
        focused.push_back(event->object());
}

// Looks at a menu while the test itself is blocked. Opening one from a key runs a nested event
// loop inside keyClick, so a timer served by that loop must read the menu and close it. One watch
// serves one menu, because its timer stops after the first look.
class MenuWatch {
public:
    MenuWatch() : previous_(QAccessible::installUpdateHandler(hearPopups)) {
        popupsStarted.clear();
        focused.clear();
        // Limits how long look() waits for an active entry. After five seconds it records the menu
        // without one and closes it, so a missing entry fails an expectation instead of hanging
        // the test.
        deadline_ = QDeadlineTimer(5000);
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    // Runs at the end of each loop round or test, so the next watch finds accessibility off and
    // the original handler in place.
    ~MenuWatch() {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        QAccessible::installUpdateHandler(previous_);
    }
    MenuSeen seen;

private:
    void look() {
        // Null when no popup is open or when the popup is not a menu; the timer then simply tries
        // again.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        // A menu opened from the keyboard gets its active entry once it is up.
        if (!menu->activeAction() && !deadline_.hasExpired())
            return;
        // Stopped before anything else so that no further tick can look at the menu again while it
        // is being read or closed.
        timer_.stop();
        seen.opened = true;
        seen.topLeft = menu->geometry().topLeft();
        seen.announced = std::count(popupsStarted.begin(), popupsStarted.end(), menu) > 0;
        seen.focusTold = std::count(focused.begin(), focused.end(), menu) > 0;
        if (menu->activeAction())
            seen.activeEntry = menu->activeAction()->text();
        // With no accessible face the role and name keep their defaults, and the test's
        // expectations fail without a null access here.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
        if (face) {
            seen.role = face->role();
            seen.name = face->text(QAccessible::Name);
            // Separators are left out, so the result can be compared with a plain list of the
            // commands.
            for (int i = 0; i < face->childCount(); ++i) {
                QAccessibleInterface* entry = face->child(i);
                if (entry && entry->role() != QAccessible::Separator)
                    seen.entries << entry->text(QAccessible::Name);
            }
        }
        // Must come last: closing ends the nested loop, after which the blocked keyClick returns
        // and the test reads what was seen.
        menu->close();
    }
    QTimer timer_;
    QDeadlineTimer deadline_;
    QAccessible::UpdateHandler previous_;
};

// A view with a window's own entry in its menu, shown and focused.
std::unique_ptr<ReceiveView> menuView() {
    auto view = makeView(300, 200);
    // The extension adds its entry after the view's own, which is the order menuEntries expects.
    view->setMenuExtension([](QMenu& menu) { menu.addAction(QStringLiteral("Find...")); });
    view->setMode(ReceiveMode::Ascii);
    append(*view, "ab\ncd");
    // Gives Copy something to copy and puts the cursor at position 4, on the second row, so that a
    // menu opened at the view's corner would not pass for one opened at the cursor.
    view->setSelection(1, 4);
    view->show();
    view->activateWindow();
    view->setFocus();
    // EXPECT and not ASSERT, because an ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return view;
}

// Accessible names come without the mnemonic mark. The action's own text keeps it, which is why
// the active entry is compared with &Copy.
const QStringList menuEntries{QStringLiteral("Copy"), QStringLiteral("Select All"),
                              QStringLiteral("Find...")};

TEST(ReceiveView, MenuKeyAndShiftF10OpenTheMenuBelowTheCursorForAScreenReader) {
    struct KeyCase {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // The last two cases press the same keys with the wrong modifiers and guard against
        // matching the key alone.
        bool opens;
    };
    const KeyCase cases[] = {
        {"menu key", Qt::Key_Menu, Qt::NoModifier, true},
        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, true},
        {"F10 alone", Qt::Key_F10, Qt::NoModifier, false},
        {"Ctrl+menu key", Qt::Key_Menu, Qt::ControlModifier, false},
    };
    auto view = menuView();
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop, so that each case starts with empty records, a fresh deadline
        // and a running timer.
        MenuWatch watch;
        QTest::keyClick(view.get(), c.key, c.modifiers); // returns once the menu has closed
        ASSERT_EQ(watch.seen.opened, c.opens);
        if (!c.opens)
            continue;
        EXPECT_EQ(watch.seen.role, QAccessible::PopupMenu);
        EXPECT_EQ(watch.seen.name, ReceiveView::menuAccessibleName());
        EXPECT_EQ(watch.seen.entries, menuEntries);
        EXPECT_EQ(watch.seen.activeEntry, QStringLiteral("&Copy"));
        EXPECT_TRUE(watch.seen.focusTold) << "a reader is told the entry at hand";
        EXPECT_TRUE(watch.seen.announced) << "a reader is told the menu opened";
        // The cell is in viewport coordinates and is mapped to the screen to compare with the
        // menu. The menu hangs from the cell's lower left corner and leaves the character at the
        // cursor visible.
        const QRect cursorCell = view->characterRect(view->cursorPosition());
        EXPECT_EQ(watch.seen.topLeft, view->viewport()->mapToGlobal(cursorCell.bottomLeft()));
    }
}

TEST(ReceiveView, ScreenReaderOpensTheMenuThroughTheDisplaysActions) {
    auto view = menuView();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->state().hasPopup);
    QAccessibleActionInterface* actions = face->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    // Two bindings, in line with the two key combinations that open the menu in the test above.
    EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::showMenuAction()).size(), 2);
    MenuWatch watch;
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    // Had the action run the menu itself, the watch's timer would have seen and closed it inside
    // the call, and opened would be true by now. The menu appears once waitUntil lets events run.
    EXPECT_FALSE(watch.seen.opened) << "the reader's call returns before the menu runs";
    ASSERT_TRUE(quorvel::test::waitUntil([&] { return watch.seen.opened; }));
    EXPECT_EQ(watch.seen.role, QAccessible::PopupMenu);
    EXPECT_EQ(watch.seen.entries, menuEntries);
}

TEST(ReceiveView, AccessibilityTellsShortChangesWholeAndLongOnesBounded) {
    auto view = makeView();
    // Declared after the view, so it is destroyed first and the view goes away with accessibility
    // already off.
    const AccessibilityOn on;
    constexpr int64_t limit = ReceiveView::kAccessibleTextLimit;
    view->setMode(ReceiveMode::Ascii);
    append(*view, "short\n");
    view->clear();
    // No frame was presented between the two calls, so clear() first had to tell the pending
    // insertion and then the removal. Both carry the 6 characters of the text, break included.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].type, QAccessible::TextInserted);
    EXPECT_EQ(heard[0].textSize, 6);
    EXPECT_EQ(heard[1].type, QAccessible::TextRemoved);
    EXPECT_EQ(heard[1].textSize, 6) << "a short text is removed with its text";

    // A long display: every line numbered, so a piece shows where it came from.
    QByteArray lines;
    // More than three times the limit, so the start, the middle and the end of the text cannot all
    // fit in one bounded answer.
    for (int i = 0; lines.size() < 3 * limit; ++i)
        lines += "line " + QByteArray::number(i) + " of the long display\n";
    heard.clear();
    append(*view, lines);
    EXPECT_TRUE(heard.empty()) << "listeners are told once per frame";
    view->presentNow();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].type, QAccessible::TextInserted);
    EXPECT_EQ(heard[0].textSize, limit) << "a flood is told by its last part only";
    // The position is that of the part told, not of the whole insertion: with 3000 characters and
    // a limit of 1000 it would be 2000. A listener can then place the piece correctly.
    EXPECT_EQ(heard[0].position, lines.size() - limit);

    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(view.get())->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), lines.size());
    EXPECT_EQ(text->text(0, text->characterCount()).size(), limit);
    // An end of -1 means up to the end of the text. A request is cut after limit characters from
    // its start, while the Value read next keeps the last ones.
    EXPECT_EQ(text->text(10, -1), QString::fromLatin1(lines.mid(10, limit)));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view.get())->text(QAccessible::Value),
              QString::fromLatin1(lines.right(limit)));
    // Word, sentence and line questions far into the text get the answers
    // Qt's own rules give on the whole text.
    const WholeText reference(QString::fromLatin1(lines));
    // The start, a place inside the first line, one just past the limit, one deep in the text and
    // one close to the end: the places where a search window cut from the long text could give a
    // wrong boundary.
    for (int offset : {0, 7, int(limit) + 3, int(lines.lastIndexOf("line 2000 ")) + 2, int(lines.size()) - 3}) {
        for (auto type : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                          QAccessible::LineBoundary}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " boundary " << int(type));
            // Set to -2, which is neither an offset nor Qt's -1 for no answer, so a bound left
            // unset by one side alone does not match the other.
            int s1 = -2, e1 = -2, s2 = -2, e2 = -2;
            EXPECT_EQ(text->textAtOffset(offset, type, &s1, &e1), reference.textAtOffset(offset, type, &s2, &e2));
            EXPECT_EQ(std::pair(s1, e1), std::pair(s2, e2));
            EXPECT_EQ(text->textBeforeOffset(offset, type, &s1, &e1),
                      reference.textBeforeOffset(offset, type, &s2, &e2));
            EXPECT_EQ(std::pair(s1, e1), std::pair(s2, e2));
            EXPECT_EQ(text->textAfterOffset(offset, type, &s1, &e1),
                      reference.textAfterOffset(offset, type, &s2, &e2));
            EXPECT_EQ(std::pair(s1, e1), std::pair(s2, e2));
        }
    }

    heard.clear();
    view->clear();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].type, QAccessible::TextRemoved);
    EXPECT_EQ(heard[0].position, 0);
    EXPECT_EQ(heard[0].textSize, 0) << "clearing a long display must not copy it for the listener";
    EXPECT_EQ(text->characterCount(), 0);

    // A mode switch empties the display the same way.
    append(*view, lines);
    heard.clear();
    view->setMode(ReceiveMode::Hex);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].type, QAccessible::TextInserted) << "what was not told yet is told first";
    EXPECT_EQ(heard[0].textSize, limit);
    EXPECT_EQ(heard[1].type, QAccessible::TextRemoved);
    EXPECT_EQ(heard[1].textSize, 0);
}

// A shown Dec display of 64 MiB of every byte value: 256 M characters, far
// more than one marking step searches.
std::unique_ptr<ReceiveView> bigDecView() {
    auto view = makeView();
    view->setMode(ReceiveMode::Dec);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    // The values run from 0 to 250 and start over, so within a piece byte 65 comes at 65, 316, 567
    // and so on. Every piece begins at 0 again, and matches are spread over the whole display.
    for (qsizetype i = 0; i < piece.size(); ++i)
        piece[i] = char(i % 251);
    // 64 pieces of 1 MiB at four positions a byte make 256 Mi positions. Filling the view before
    // it is shown keeps painting out of the loop.
    for (int i = 0; i < 64; ++i)
        append(*view, piece);
    view->show();
    return view;
}

// Marking a big display: the rows in view are red when the click returns,
// the rest follows in steps, and clear mark or received text ends it.
TEST(ReceiveView, BigDisplayIsMarkedInStepsViewFirstAndCanBeEnded) {
    auto view = bigDecView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const QStringList tokens{"065"};
    // With four positions a byte the group starts at 65 * 4 = 260, and its digits are 260, 261 and
    // 262. Checking the first and the last digit shows that the whole token is marked.
    const int64_t firstInView = 65 * 4; // the group of byte 65, on the first row

    QSignalSpy finished(view.get(), &ReceiveView::markingFinished);
    view->startMarking(tokens, false);
    // A precondition, not a result: if the first call had finished the work, the checks on ending
    // a marking would prove nothing.
    ASSERT_TRUE(view->markingUnderWay()) << "the display is too small to need steps";
    EXPECT_TRUE(view->marks().contains(firstInView));
    EXPECT_TRUE(view->marks().contains(firstInView + 2));

    view->clearMarks();
    EXPECT_FALSE(view->markingUnderWay());
    // Gives a step that was already queued the chance to run. It must notice that its marking has
    // ended and add nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->marks().empty()) << "an ended marking must not colour later";

    view->startMarking(tokens, false);
    ASSERT_TRUE(finished.wait(120'000));
    // The steps start with the rows in view and go on elsewhere, yet the merged result must equal
    // one search over the whole model, with no range lost, doubled or split where two steps meet.
    EXPECT_EQ(view->marks(), quorvel::findMarks(view->model(), tokens, false));

    view->startMarking(tokens, false);
    ASSERT_TRUE(view->markingUnderWay());
    // Received text ends a marking as clearMarks() does, and the marks already found go too.
    append(*view, "A");
    EXPECT_FALSE(view->markingUnderWay());
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->marks().empty());
}

// A marking that runs long draws how far it is along the display's foot; the
// line goes with the marking, whether it ends, is cleared or replaced.
TEST(ReceiveView, LongMarkingShowsItsProgressAlongTheFoot) {
    auto view = bigDecView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const QStringList tokens{"065"};
    // Looks at the second pixel of the viewport's bottom line, near the left end where the
    // progress line starts growing.
    auto footIsRed = [&] {
        const QImage shot = view->viewport()->grab().toImage();
        return shot.pixelColor(1, shot.height() - 1) == QColor(255, 0, 0);
    };

    view->startMarking(tokens, false);
    ASSERT_TRUE(view->markingUnderWay());
    // -1 means that no line is drawn, which differs from 0, a line that has not grown yet.
    EXPECT_EQ(view->markProgressShown(), -1) << "not before half a second";
    view->setMarkProgressAfter(0);
    // Far enough for the red part to cover the pixel looked at (x = 1).
    const int width = view->viewport()->width();
    // Progress is counted in thousandths of the width. In a viewport 500 pixels wide, a value of 4
    // gives 4 * 500 / 1000 = 2 red pixels, x 0 and x 1, while 3 gives just one.
    ASSERT_TRUE(
        quorvel::test::waitUntil([&] { return view->markProgressShown() * width / 1000 >= 2; }, 60'000));
    const int before = view->markProgressShown();
    EXPECT_TRUE(footIsRed());
    // Either outcome is accepted, since a fast machine may finish the marking before a higher
    // value is seen. What must not happen is a marking under way whose line stands still.
    ASSERT_TRUE(quorvel::test::waitUntil(
        [&] { return !view->markingUnderWay() || view->markProgressShown() > before; }, 60'000));

    view->clearMarks();
    EXPECT_EQ(view->markProgressShown(), -1);
    EXPECT_FALSE(footIsRed());

    // A new marking ends the one under way: one end, with the new tokens' result.
    QSignalSpy finished(view.get(), &ReceiveView::markingFinished);
    view->startMarking(tokens, false);
    // Waits until the first marking has visibly advanced, so the second call really replaces work
    // in progress.
    ASSERT_TRUE(quorvel::test::waitUntil([&] { return view->markProgressShown() > 0; }, 60'000));
    const QStringList others{"066"};
    view->startMarking(others, false);
    ASSERT_TRUE(finished.wait(120'000));
    // The replaced marking must not report an end of its own; a caller would take that signal for
    // the result of the new tokens.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(view->marks(), quorvel::findMarks(view->model(), others, false));
    EXPECT_EQ(view->markProgressShown(), -1);
    EXPECT_FALSE(footIsRed());
}

TEST(ReceiveView, FontFamilySwitchKeepsTheSize) {
    auto view = makeView();
    view->setFontFamily("DejaVu Sans");
    EXPECT_EQ(view->font().family(), "DejaVu Sans");
    // The size was set in pixels by makeView(). Replacing the family must keep it, or the row
    // height and the wrapping would change with the font.
    EXPECT_EQ(view->font().pixelSize(), 15);
    view->setFontFamily("DejaVu Sans Mono");
    EXPECT_EQ(view->font().family(), "DejaVu Sans Mono");
    EXPECT_EQ(view->font().pixelSize(), 15);
}

TEST(ReceiveView, ScrollToEndShowsTheLastRow) {
    auto view = makeView();
    view->setMode(ReceiveMode::Ascii);
    for (int i = 0; i < 500; ++i)
        append(*view, QByteArray::number(i) + "\n");
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Appending alone does not scroll; the view follows the text when scrollToEnd() is called.
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    view->scrollToEnd();
    const int64_t last = view->model().rowOfPosition(view->length());
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    EXPECT_GE(last, view->firstVisibleRow());
    // The last row must lie among the rows that fit completely, so one cut off at the bottom edge
    // does not pass.
    EXPECT_LT(last, view->firstVisibleRow() + (view->viewport()->height() - 4) / view->rowHeight());
    // The row holding "499" is painted.
    const QRect r = view->characterRect(view->length() - 2);
    const QImage img = paint(*view);
    bool ink = false;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ink = ink || dark(img.pixel(x, y));
    EXPECT_TRUE(ink);
}

} // namespace

namespace {

TEST(ReceiveView, GrowingTextQueuesNoWorkBesideTheFrame) {
    auto view = makeView();
    view->setMode(ReceiveMode::Ascii);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // MetaCall events are how Qt delivers queued slot calls. The counter starts after the view is
    // exposed, so the work of showing it is not counted.
    quorvel::test::EventCounter queued(view.get(), QEvent::MetaCall);
    const int rangeBefore = view->verticalScrollBar()->maximum();
    for (int i = 0; i < 200; ++i) {
        append(*view, QByteArray::number(i) + "\n");
        view->scrollToEnd();
        // Run in every round, so that a queued call would be delivered and counted and the view is
        // used as a live window would use it.
        QCoreApplication::processEvents();
    }
    EXPECT_GT(view->verticalScrollBar()->maximum(), rangeBefore);
    EXPECT_EQ(queued.count, 0);
    // The bar keeps its place beside the rows.
    EXPECT_TRUE(view->verticalScrollBar()->isVisible());
    // QRect::right() is the last column inside the rectangle, so the bar must start one pixel
    // further, with neither gap nor overlap.
    EXPECT_EQ(view->verticalScrollBar()->mapTo(view.get(), QPoint(0, 0)).x(),
              view->viewport()->geometry().right() + 1);
}

} // namespace

namespace {

struct PreDrawnCase {
    const char* name;
    ReceiveMode mode;
    bool marks;
    bool selection;
    bool focus;       // the cursor line drawn over the glyphs
    const char* text; // in ASCII mode, in the proportional font; else every byte value
    // Read only when text is set; the cases of raw byte values keep the view's default encoding.
    bool utf8 = false;
    bool pairs = false; // glyphs whose ink meets are copied as pairs drawn ahead
};

// Lines a board prints.
const char* const kLogText = "I (1234) wifi: connected to ap SSID:lab, channel 6\r\n"
                             "W (1301) sensor: T=23.5 C, RH=41 %, p=1013.2 hPa [ok]\r\n"
                             "E (1302) spi: timeout after 100 ms <0x3F>; retry #2\r\n";
// Covers the styles that need separate glyph images: green, bold red, black on yellow, and a blue
// background under the default text colour. Each style is reset, so plain text stands next to it.
const char* const kColouredLog = "\x1b[0;32mI (1234) boot: ok\x1b[0m\r\n"
                                 "\x1b[1;31mE (1300) bus: error 5\x1b[0m plain\r\n"
                                 "\x1b[30;43m W (1301) low \x1b[0m \x1b[44m blue \x1b[0m\r\n";

// The names become parts of test names, so they are made of letters and digits without blanks,
// unlike the names in the tables above that go to SCOPED_TRACE.
const PreDrawnCase kPreDrawnCases[] = {
    {"DecPlain", ReceiveMode::Dec, false, false, false, nullptr},
    {"HexPlain", ReceiveMode::Hex, false, false, false, nullptr},
    {"DecMarked", ReceiveMode::Dec, true, false, false, nullptr},
    {"HexMarkedAndSelected", ReceiveMode::Hex, true, true, true, nullptr},
    {"DecSelectedAcrossRows", ReceiveMode::Dec, false, true, true, nullptr},
    {"AsciiLog", ReceiveMode::Ascii, false, false, false, kLogText},
    {"AsciiLogMarkedAndSelected", ReceiveMode::Ascii, true, true, true, kLogText},
    {"AsciiColouredBoldAndBackgrounds", ReceiveMode::Ascii, false, true, false, kColouredLog},
    // Glyphs that reach into their neighbours' boxes and above the row.
    {"AsciiOverhangs", ReceiveMode::Ascii, false, true, false,
     "fjord ffi Tyj AV LT yj ij Wa (j) [f] /// \xC5\xC9\xCE\xD1 \xC7\xE7 g_q p|j \xC5\xC5""ff__\r\n", false, true},
    // The same in rows without selection or marks, where pairs are copied, and
    // a line of the whole-program benchmark's pattern.
    {"AsciiOverhangsPlain", ReceiveMode::Ascii, false, false, false,
     "fjord ffi Tyj AV LT yj ij Wa (j) [f] fff jjj \xC5\xC5""ff__\r\n"
     "00000001 ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0\r\n", false, true},
    {"AsciiUtf8", ReceiveMode::Ascii, false, true, false, "Temperatur: 23 \xC2\xB0""C \xE2\x9C\x93 gr\xC3\xBC\xC3\x9F""e \xE2\x82\xAC 5\r\n", true},
};

class PreDrawnGlyphs : public ::testing::TestWithParam<PreDrawnCase> {};

TEST_P(PreDrawnGlyphs, GiveTheSamePixelsAsGlyphsDrawnAtEachPaint) {
    const PreDrawnCase& c = GetParam();
    auto view = makeView();
    // Switched off before the first paint, so that the reference picture comes from glyphs drawn
    // afresh.
    view->setPreDrawnGlyphs(false);
    view->setMode(c.mode);
    QByteArray bytes;
    if (c.text) {
        view->setFontFamily(QStringLiteral("DejaVu Sans"));
        if (c.utf8)
            view->setTextEncoding(quorvel::TextEncoding::Utf8);
        for (int i = 0; i < 12; ++i)
            bytes += c.text;
    } else {
        // 37 is odd and so shares no factor with 256: any 256 consecutive steps give each byte
        // value once. 600 bytes go round more than twice, which puts values at differing places in
        // their rows.
        for (int i = 0; i < 600; ++i) // every byte value, at every place in a row
            bytes.append(char((i * 37) & 0xFF));
    }
    append(*view, bytes);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    if (c.marks) {
        MarkRanges marks;
        // Set after the append, which would have dropped them. The step of 97 is one more than a
        // multiple of four, so in Dec each mark starts one position later within its group: 5,
        // 102, 199 and so on. Edges thus fall on digits and blanks alike.
        for (int64_t at = 5; at < 1500; at += 97)
            marks.add(at, at + 7);
        view->setMarks(marks);
    }
    if (c.focus) {
        view->setFocus();
        // The cursor line depends on focus, which a widget has only in an active window, so the
        // test waits for that before the pictures are taken.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    if (c.selection)
        view->setSelection(130, 555);

    // The whole view, so its rows are painted away from the device's origin,
    // as in a window.
    auto paintWhole = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QImage drawn = paintWhole();
    // Proves that the reference was not made from stored images; otherwise both pictures could
    // share the same error.
    EXPECT_EQ(view->preDrawnGlyphs().size(), 0);
    view->setPreDrawnGlyphs(true);
    const QImage copied = paintWhole();
    EXPECT_GT(view->preDrawnGlyphs().size(), 0); // copied indeed
    if (c.pairs)
        EXPECT_GT(view->preDrawnGlyphs().pairCount(), 0);
    // The first paint fills the images; a second one copies from them alone.
    const QImage again = paintWhole();
    ASSERT_EQ(drawn.size(), copied.size());
    // Counts the differing pixels instead of stopping at the first, so a failure tells a stray
    // pixel from a shifted row.
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            differing += drawn.pixel(x, y) != copied.pixel(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(again == copied);
    // Not a blank view compared with itself: every row shows glyphs.
    for (int row = 0; row < 5; ++row) {
        const int y = 4 + row * view->rowHeight();
        // Background and one flat text colour would give two colours; more than four needs the
        // shades of smoothed glyph edges, so a blank or solid row fails.
        std::set<QRgb> colours;
        for (int dy = 0; dy < view->rowHeight(); ++dy)
            for (int x = 0; x < copied.width() / 2; ++x)
                colours.insert(copied.pixel(x, y + dy));
        EXPECT_GT(colours.size(), 4u) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PreDrawnGlyphs, ::testing::ValuesIn(kPreDrawnCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Glyph images go straight into a 32-bit image painted on; any other is
// painted through the painter. Either way a paint keeps to its region.
class PartialPaint : public ::testing::TestWithParam<QImage::Format> {};

TEST_P(PartialPaint, LeavesEveryPixelOutsideItsRegionAsItWas) {
    auto view = makeView();
    QByteArray bytes;
    for (int i = 0; i < 600; ++i)
        bytes.append(char((i * 37) & 0xFF));
    append(*view, bytes);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QWidget* vp = view->viewport();
    // Full red and blue with no green comes back unchanged from the 16-bit format too, so the
    // exact comparison holds for every format tested.
    const QRgb untouched = qRgb(255, 0, 255);
    QImage whole(vp->size(), GetParam());
    whole.fill(QColor(untouched));
    // The reference: a complete paint in the same format, so rounding of colours in that format is
    // the same on both sides.
    vp->render(&whole);
    // Edges through the middle of glyphs, rows apart.
    const QRegion region = QRegion(37, 23, 101, 45) + QRegion(300, 150, 7, 61);
    QImage part(vp->size(), GetParam());
    part.fill(QColor(untouched));
    // render() puts the top left of the region's bounding rectangle at the given offset. Passing
    // that same corner, here 37,23, keeps coordinates equal in part and whole.
    vp->render(&part, region.boundingRect().topLeft(), region); // each pixel where it is in the view
    int outside = 0, wrongInside = 0;
    std::set<QRgb> inkInside;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            // Outside the region the fill colour must survive; inside, each pixel must equal the
            // full paint, even where an edge cuts through a glyph.
            if (!region.contains(QPoint(x, y))) {
                outside += part.pixel(x, y) != untouched;
            } else {
                wrongInside += part.pixel(x, y) != whole.pixel(x, y);
                inkInside.insert(part.pixel(x, y));
            }
        }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(wrongInside, 0);
    EXPECT_GT(inkInside.size(), 4u); // glyphs were painted there, not just the background
}

INSTANTIATE_TEST_SUITE_P(TargetFormats, PartialPaint,
                         ::testing::Values(QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                           QImage::Format_RGB16));

} // namespace
