#pragma once
// The receive display as a sink of the connection's traffic: each chunk is
// rendered into the display and counted in the window's receive count. The
// receive handler sets how line ends are kept before each burst. It also
// keeps the arrival time of each chunk by its first character's place in the
// display's text, for the arrival column.

#include "core/ArrivalTimes.h"
#include "serial/Traffic.h"

namespace quorvel {

class TForm1;

class DisplaySink : public TrafficSink {
public:
    explicit DisplaySink(TForm1& form) : form_(form) {}

    void setLineEnds(bool keepCR, bool keepLF) {
        keepCR_ = keepCR;
        keepLF_ = keepLF;
    }
    void received(const char* data, int64_t n, int64_t arrivalMs) override;
    // A file protocol's own bytes, not shown: counted all the same, so the
    // receive count stays the count of every byte that came in.
    void passedOver(int64_t n) override;

    // Arrival times keyed by text position; emptied with the display.
    const ArrivalTimes& arrivals() const { return arrivals_; }
    void clearArrivals() { arrivals_.clear(); }
    // Sent data shown from the display's position `at` on went out at sentMs.
    void recordSent(int64_t at, int64_t sentMs) { arrivals_.record(at, sentMs); }

private:
    TForm1& form_;
    bool keepCR_ = false;
    bool keepLF_ = false;
    ArrivalTimes arrivals_;
};

} // namespace quorvel
