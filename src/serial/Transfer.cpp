/*
 * Counts a transfer's progress, ignoring steps of zero or less, and reports its end.
 */
#include "serial/Transfer.h"

namespace quorvel {

void Transfer::addDone(qint64 n) {
    if (n <= 0)
        return;
    done_ += n;
    emit progressed(done_, total_);
}

void Transfer::finish(TransferResult::End end, const QString& message) {
    if (ended_)
        return;
    // Set before the signal, so a slot that calls finish() again returns at once.
    ended_ = true;
    running_ = false;
    emit finished(TransferResult{end, done_, total_, message});
}

} // namespace quorvel
