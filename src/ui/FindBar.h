#pragma once
// The find bar under the receive display: search text, Next, Previous and
// Match case. A search runs in steps from a zero-time timer (TextFind), so a
// display of any size leaves the window answering; the match is selected and
// scrolled into view. cancel() drops a search under way (the display was
// emptied). A search that runs longer than half a second shows how far it
// is in the status ("Searching... 42%").

#include "core/TextFind.h"

#include <QElapsedTimer>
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
    static constexpr int kProgressAfterMillis = 500;
    void setProgressAfter(int millis) { progressAfter_ = millis; }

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
    QElapsedTimer clock_;
    int progressAfter_ = kProgressAfterMillis;
};

} // namespace quorvel
