#pragma once
// The receive display: a read-only view over the receive text model.

#include <QAbstractScrollArea>

namespace quorvel {

class ReceiveView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ReceiveView(QWidget* parent = nullptr);
};

} // namespace quorvel
