/*
 * Extends a line edit's standard context menu through one child object per edit that holds the
 * callbacks. The first call creates it and takes over the menu request; later calls append to it.
 */
#include "ui/kit/EditMenu.h"

#include <QLineEdit>
#include <QMenu>
#include <memory>
#include <vector>

namespace quorvel::kit {

namespace {

class MenuEntries : public QObject {
public:
    explicit MenuEntries(QLineEdit* edit) : QObject(edit), edit_(edit) {
        setObjectName(QStringLiteral("EditMenuEntries"));
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { open(at); });
    }
    std::vector<std::function<void(QMenu&)>> entries;

private:
    void open(const QPoint& at) {
        // Built anew for each opening, so entries added last time are gone; exec() blocks until
        // the menu closes.
        std::unique_ptr<QMenu> menu(edit_->createStandardContextMenu());
        for (const auto& add : entries) {
            menu->addSeparator();
            add(*menu);
        }
        menu->exec(edit_->mapToGlobal(at));
    }
    QLineEdit* edit_;
};

} // namespace

void addContextMenuEntries(QLineEdit* edit, std::function<void(QMenu&)> entries) {
    // Without Q_OBJECT the type matches any QObject child, so the name identifies the holder.
    auto* holder =
        edit->findChild<MenuEntries*>(QStringLiteral("EditMenuEntries"), Qt::FindDirectChildrenOnly);
    if (!holder)
        holder = new MenuEntries(edit);
    holder->entries.push_back(std::move(entries));
}

} // namespace quorvel::kit
