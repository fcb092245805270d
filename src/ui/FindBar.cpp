/*
 * Searches the receive display's text in short steps so the window keeps answering. find() drops a
 * search under way, builds a TextFind over the view's text and takes the first step itself; step()
 * then restarts the timer until the search ends, marks and scrolls to a match, and emits finished.
 * search_ is the state the methods share: it is set while a search runs and empty otherwise, which
 * searching() and cancel() rely on. A cancelled search emits nothing.
 */
#include "ui/FindBar.h"

#include "ui/ReceiveView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

namespace quorvel {

FindBar::FindBar(ReceiveView* view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("FindBar"));
    setAutoFillBackground(true);
    needleEdit = new QLineEdit(this);
    needleEdit->setObjectName(QStringLiteral("FindText"));
    needleEdit->setPlaceholderText(tr("Find"));
    nextButton = new QPushButton(tr("Next"), this);
    previousButton = new QPushButton(tr("Previous"), this);
    matchCaseBox = new QCheckBox(tr("Match case"), this);
    status = new QLabel(this);
    auto* close = new QPushButton(QStringLiteral("\u00d7"), this);
    close->setFixedWidth(24);
    for (QPushButton* b : {nextButton, previousButton, close})
        b->setAutoDefault(false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(needleEdit, 1);
    layout->addWidget(nextButton);
    layout->addWidget(previousButton);
    layout->addWidget(matchCaseBox);
    layout->addWidget(status);
    layout->addWidget(close);

    connect(nextButton, &QPushButton::clicked, this, [this] { find(TextFind::Direction::Forward); });
    connect(previousButton, &QPushButton::clicked, this, [this] { find(TextFind::Direction::Backward); });
    connect(needleEdit, &QLineEdit::returnPressed, this, [this] { find(TextFind::Direction::Forward); });
    connect(close, &QPushButton::clicked, this, [this] {
        cancel();
        hide();
        view_->setFocus();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape closes the bar only while the focus is inside it.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, close, &QPushButton::click);

    // A zero interval fires once per turn of the event loop, letting input and painting in between
    // steps.
    stepTimer_.setInterval(0);
    connect(&stepTimer_, &QTimer::timeout, this, &FindBar::step);
    hide();
}

FindBar::~FindBar() = default;

void FindBar::open() {
    show();
    raise();
    needleEdit->setFocus();
    needleEdit->selectAll();
}

void FindBar::find(TextFind::Direction direction) {
    cancel();
    TextFind::Request request;
    request.needle = needleEdit->text();
    request.direction = direction;
    request.matchCase = matchCaseBox->isChecked();
    // Starts beyond the current match so repeating moves on: with 10 to 14 selected, Next looks
    // from 14 and Previous from 10.
    request.from = direction == TextFind::Direction::Forward ? view_->selectionEnd() : view_->selectionStart();
    // The search holds this pointer across steps, so the model must live as long as search_.
    const ReceiveText* text = &view_->model();
    auto range = [text](int64_t from, int64_t to) { return text->text(from, to); };
    if (text->utf8()) // a character takes up to three bytes per UTF-16 unit
        search_ = std::make_unique<TextFind>(
            range, view_->length(), request,
            [text](int64_t from, int64_t units) { return text->positionAfterUnits(from, units); }, 3);
    else
        search_ = std::make_unique<TextFind>(range, view_->length(), request);
    status->setText(tr("Searching..."));
    clock_.start();
    step();
}

void FindBar::cancel() {
    stepTimer_.stop();
    // The status is cleared only for a running search, so "Not found" from the last one stays.
    if (search_) {
        search_.reset();
        status->clear();
    }
}

void FindBar::step() {
    if (!search_)
        return;
    const TextFind::State state = search_->step();
    if (state == TextFind::State::Searching) {
        if (clock_.elapsed() >= progressAfter_) {
            // At least 1, so a total of 0 does not divide by zero; 500 of 2000 starts shows 25%.
            const int64_t total = std::max<int64_t>(1, search_->startsTotal());
            status->setText(tr("Searching... %1%").arg(search_->startsLooked() * 100 / total));
        }
        stepTimer_.start();
        return;
    }
    stepTimer_.stop();
    const bool found = state == TextFind::State::Found;
    if (found) {
        const int64_t start = search_->matchStart();
        view_->setSelection(start, start + search_->matchLength());
        view_->ensureVisible(start);
        status->setText(search_->wrapped() ? tr("Wrapped around") : QString());
    } else {
        status->setText(tr("Not found"));
    }
    // Cleared before the signal, so a listener sees searching() false and can start a new search.
    search_.reset();
    emit finished(found);
}

} // namespace quorvel
