/*
 * Drops received bytes while it is the traffic's taker, until either single-shot timer calls
 * end().
 */
#include "serial/CancelAnswerGuard.h"

namespace quorvel {

CancelAnswerGuard::CancelAnswerGuard(Traffic& traffic, QObject* parent) : QObject(parent), traffic_(traffic) {
    quiet_.setSingleShot(true);
    longest_.setSingleShot(true);
    connect(&quiet_, &QTimer::timeout, this, &CancelAnswerGuard::end);
    connect(&longest_, &QTimer::timeout, this, &CancelAnswerGuard::end);
}

CancelAnswerGuard::~CancelAnswerGuard() {
    end();
}

void CancelAnswerGuard::start() {
    traffic_.setTaker(this);
    quiet_.start(kQuietMs);
    longest_.start(kLongestMs);
}

void CancelAnswerGuard::end() {
    quiet_.stop();
    longest_.stop();
    // A taker set meanwhile must stay in place.
    if (traffic_.taker() == this)
        traffic_.setTaker(nullptr);
}

bool CancelAnswerGuard::active() const {
    return traffic_.taker() == this;
}

void CancelAnswerGuard::received(const char*, int64_t, int64_t) {
    // Only the quiet wait restarts; longest_ runs on, so steady input cannot keep the guard going
    // past kLongestMs.
    quiet_.start(kQuietMs);
}

} // namespace quorvel
