#pragma once
// After a file protocol was cancelled, the far side's answer is still on its
// way: a receiver's cancel sequence (CANs, then backspaces meant to wipe them
// off a terminal), a sender's blocks already on the line. None of it is the
// user's text, and backspaces would move the display's cursor. The guard
// takes the received bytes as the transfer did (the display gets their count
// only, unless the user asked to see a protocol's traffic) until the line has
// been quiet for kQuietMs, or kLongestMs have passed, or it is ended.

#include <QObject>
#include <QTimer>

#include "serial/Traffic.h"

namespace quorvel {

class CancelAnswerGuard : public QObject, private TrafficSink {
public:
    explicit CancelAnswerGuard(Traffic& traffic, QObject* parent = nullptr);
    ~CancelAnswerGuard() override;

    // Becomes the traffic's taker (a taker set meanwhile replaces it).
    void start();
    // Lets go of the traffic now.
    void end();
    bool active() const;

    static constexpr int kQuietMs = 300;
    static constexpr int kLongestMs = 3000;

private:
    void received(const char* data, int64_t n, int64_t arrivalMs) override;

    Traffic& traffic_;
    QTimer quiet_;
    QTimer longest_;
};

} // namespace quorvel
