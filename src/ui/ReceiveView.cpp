#include "ui/ReceiveView.h"

namespace quorvel {

ReceiveView::ReceiveView(QWidget* parent) : QAbstractScrollArea(parent) {}

} // namespace quorvel
