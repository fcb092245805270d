#pragma once
// A read-only text without selection, cursor or geometry, as accessibility
// sees it: Qt's own word, sentence and line rules (the interface's defaults)
// then run on the string it holds.

#include <QAccessibleTextInterface>
#include <QString>
#include <utility>

namespace quorvel::kit {

class PlainAccessibleText : public QAccessibleTextInterface {
public:
    explicit PlainAccessibleText(QString text = {}) : text_(std::move(text)) {}

    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return text_.mid(start, end - start); }
    int characterCount() const override { return int(text_.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = *end = 0;
        return {};
    }

protected:
    QString text_;
};

} // namespace quorvel::kit
