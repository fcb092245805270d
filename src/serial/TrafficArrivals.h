#pragma once
// A traffic sink that records when each burst arrived, keyed by the offset of
// its first byte among the bytes received since the last clear().

#include "core/ArrivalTimes.h"
#include "serial/Traffic.h"

namespace quorvel {

class TrafficArrivals : public TrafficSink {
public:
    void received(const char*, int64_t n, int64_t arrivalMs) override {
        times_.record(next_, arrivalMs);
        next_ += n;
    }
    // With the display: offsets start again at 0.
    void clear() {
        times_.clear();
        next_ = 0;
    }
    const ArrivalTimes& times() const { return times_; }
    int64_t receivedBytes() const { return next_; }

private:
    ArrivalTimes times_;
    int64_t next_ = 0;
};

} // namespace quorvel
