// Controls anchored to their parent's edges: where each stands as its parent
// grows, and exactly where it was put at the designed size.

#include "UiTestSupport.h"

#include "ui/kit/EdgeLayout.h"

#include <QWidget>

namespace quorvel::test {
namespace {

using kit::Horizontal;
using kit::Vertical;

// Checks how anchored controls are placed when their parent grows beyond its designed size. The
// first test gives anchoredGeometry a designed rectangle, two anchors and a growth, and compares
// the result. The second builds nested widgets and lets EdgeLayout do the same over a real tree,
// where a child's growth comes from its direct parent.
TEST(KitEdgeLayout, AControlFollowsTheEdgesItIsAnchoredTo) {
    const QRect designed(10, 20, 100, 30);
    struct Case {
        const char* what;
        Horizontal h;
        Vertical v;
        QSize growth;
        // Width and height of growth act separately: Stretch adds them to the size (100 + 300 =
        // 400, 30 + 200 = 230), Right and Bottom to the position (10 + 300 = 310). Negative growth
        // counts as none, so a control never gets smaller than designed.
        QRect expected;
    } cases[] = {
        {"no growth: as designed", Horizontal::Stretch, Vertical::Stretch, {0, 0}, designed},
        {"top-left stays", Horizontal::Left, Vertical::Top, {300, 200}, designed},
        {"right edge: moves right", Horizontal::Right, Vertical::Top, {300, 200}, {310, 20, 100, 30}},
        {"bottom edge: moves down", Horizontal::Left, Vertical::Bottom, {300, 200}, {10, 220, 100, 30}},
        {"bottom-right corner", Horizontal::Right, Vertical::Bottom, {300, 200}, {310, 220, 100, 30}},
        {"stretches both ways", Horizontal::Stretch, Vertical::Stretch, {300, 200}, {10, 20, 400, 230}},
        {"stretches across, sits at the bottom", Horizontal::Stretch, Vertical::Bottom, {300, 200},
         {10, 220, 400, 30}},
        {"smaller than designed: as designed", Horizontal::Right, Vertical::Stretch, {-50, -40}, designed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kit::anchoredGeometry(designed, c.h, c.v, c.growth), c.expected);
    }
}

// A child follows its own parent's growth, not the window's: a stretched
// group passes the growth on, a group that only moves passes none.
TEST(KitEdgeLayout, ChildrenFollowTheirParentsGrowth) {
    QWidget window;
    window.resize(200, 100);
    auto* stretched = new QWidget(&window);
    stretched->setGeometry(10, 10, 180, 50);
    auto* field = new QWidget(stretched);
    field->setGeometry(5, 5, 100, 20);
    auto* button = new QWidget(stretched);
    button->setGeometry(120, 5, 50, 20);
    auto* corner = new QWidget(&window);
    corner->setGeometry(150, 70, 40, 20);
    auto* inCorner = new QWidget(corner);
    inCorner->setGeometry(2, 2, 30, 10);

    // Built while the window and its children stand at their designed geometry, from which growth
    // is measured.
    kit::EdgeLayout layout(&window);
    layout.anchor(stretched, Horizontal::Stretch, Vertical::Top);
    layout.anchor(field, Horizontal::Stretch, Vertical::Top);
    layout.anchor(button, Horizontal::Right, Vertical::Top);
    layout.anchor(corner, Horizontal::Right, Vertical::Bottom);
    layout.anchor(inCorner, Horizontal::Stretch, Vertical::Stretch);

    window.resize(500, 300);
    // The window grew by 300 x 200. The stretched group widens from 180 to 480 and passes 300 on,
    // so the button moves from 120 to 420.
    layout.apply();
    EXPECT_EQ(stretched->geometry(), QRect(10, 10, 480, 50));
    EXPECT_EQ(field->geometry(), QRect(5, 5, 400, 20));
    EXPECT_EQ(button->geometry(), QRect(420, 5, 50, 20));
    EXPECT_EQ(corner->geometry(), QRect(450, 270, 40, 20));
    EXPECT_EQ(inCorner->geometry(), QRect(2, 2, 30, 10)) << "its parent kept its size";

    // Back at the designed size each control must return exactly, which fails if growth is added
    // to the current geometry instead of the designed one.
    window.resize(200, 100);
    layout.apply();
    EXPECT_EQ(stretched->geometry(), QRect(10, 10, 180, 50));
    EXPECT_EQ(field->geometry(), QRect(5, 5, 100, 20));
    EXPECT_EQ(button->geometry(), QRect(120, 5, 50, 20));
    EXPECT_EQ(corner->geometry(), QRect(150, 70, 40, 20));
}

} // namespace
} // namespace quorvel::test
