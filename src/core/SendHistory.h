#pragma once
// The earlier sends of one send field, newest first: each text once (a text
// sent again moves to the front), at most kLimit of them.
//
// Browsing goes as in a shell: older() steps back from the newest, keeping the
// text being edited as the draft; newer() steps forward and, past the newest,
// gives the draft back. add() ends browsing. Nothing here fails.

#include <QString>
#include <QStringList>
#include <optional>

namespace quorvel {

class SendHistory {
public:
    static constexpr qsizetype kLimit = 100;

    SendHistory() = default;
    // Kept as given, newest first; empty texts, repeats and those past kLimit are dropped.
    explicit SendHistory(const QStringList& newestFirst);

    const QStringList& entries() const { return entries_; }
    // An empty text is not kept.
    void add(const QString& text);

    // The next older entry, or nothing at the oldest (or with no entries).
    // current is kept as the draft when browsing starts.
    std::optional<QString> older(const QString& current);
    // The next newer entry, the draft past the newest, or nothing when not browsing.
    std::optional<QString> newer();
    bool browsing() const { return at_ >= 0; }
    void stopBrowsing() { at_ = -1; }

private:
    QStringList entries_;
    qsizetype at_ = -1; // the entry shown while browsing
    QString draft_;
};

} // namespace quorvel
