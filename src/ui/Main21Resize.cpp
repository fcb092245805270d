// The option "Resizable main window": the window can then be resized and
// maximised. The receive display (and its group) takes the room beyond the
// designed size, the send fields the width; every other control keeps its
// distance to the edge it sits at, so at the designed size the layout is the
// designed one.

#include "ui/Main21.h"
#include "ui/ReceiveView.h"

#include <QResizeEvent>
#include <QWindow>

namespace quorvel {

void TForm1::anchorControls() {
    using H = kit::Horizontal;
    using V = kit::Vertical;
    edges_ = std::make_unique<kit::EdgeLayout>(this);
    kit::EdgeLayout& e = *edges_;
    e.anchor(ButtonInfo, H::Right, V::Bottom);
    e.anchor(Empfangen, H::Stretch, V::Stretch);
    e.anchor(ButtonLoeschen, H::Right, V::Top);
    e.anchor(RG_ASCII_Dec_Hex, H::Left, V::Top);
    e.anchor(P_Markieren, H::Left, V::Bottom);
    e.anchor(LE_Error, H::Right, V::Bottom);
    e.anchor(Senden, H::Stretch, V::Bottom);
    e.anchor(LE_Number, H::Stretch, V::Top);
    e.anchor(LE_ASCII, H::Stretch, V::Top);
    e.anchor(ButtonNumberSenden, H::Right, V::Top);
    e.anchor(ButtonASCIISenden, H::Right, V::Top);
    e.anchor(Panel2, H::Left, V::Bottom);
    e.anchor(Button_Connect, H::Left, V::Bottom);
    e.anchor(Panel1, H::Left, V::Bottom);
    e.anchor(RE_ASCII_Dec_Hex, H::Stretch, V::Stretch);
    e.anchor(BitBtn1Schliessen, H::Right, V::Bottom);
    e.anchor(StatusBar1, H::Stretch, V::Bottom);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (edges_)
        edges_->apply();
    placeFindBar();
}

bool TForm1::Resizable() const {
    return maximumSize() != minimumSize();
}

void TForm1::SetResizable(bool on) {
    if (on) {
        setMinimumSize(DesignedSize);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        if (isMaximized() || isFullScreen())
            showNormal();
        setFixedSize(DesignedSize);
    }
    const Qt::WindowFlags flags = on ? windowFlags() | Qt::WindowMaximizeButtonHint
                                     : windowFlags() & ~Qt::WindowMaximizeButtonHint;
    if (flags == windowFlags())
        return;
    if (QWindow* window = windowHandle()) {
        // Told to the window system as it stands: setWindowFlags would hide
        // the window and show it anew.
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

} // namespace quorvel
