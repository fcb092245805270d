#pragma once
// The find bar under the receive display: search text, Next, Previous and
// Match case. A search runs in steps from a zero-time timer (TextFind), so a
// display of any size leaves the window answering; the match is selected and
// scrolled into view. cancel() drops a search under way (the display was
// emptied).

#include "core/TextFind.h"

#include <QTimer>
#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

class ReceiveView;

class FindBar : public QWidget {
    Q_OBJECT
public:
    FindBar(ReceiveView* view, QWidget* parent);
    ~FindBar() override;

    // Shows the bar and puts the focus into its search text.
    void open();
    void find(TextFind::Direction direction);
    void cancel();
    bool searching() const { return search_ != nullptr; }

    QLineEdit* needleEdit;
    QPushButton* nextButton;
    QPushButton* previousButton;
    QCheckBox* matchCaseBox;
    QLabel* status;

signals:
    // A search ended (found or not).
    void finished(bool found);

private:
    void step();

    ReceiveView* view_;
    std::unique_ptr<TextFind> search_;
    QTimer stepTimer_;
};

} // namespace quorvel
