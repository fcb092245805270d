/*
 * Turns received bytes into numbered, timed points spread over named series. feed() decodes one
 * burst in the current form and collects its values in pending_, with line numbers counted from
 * the start of that burst. commit() then gives them sample numbers and times, which has to wait
 * until the burst's line count is known. Series are only appended between resets, so an index from
 * seriesFor() stays valid until the next reset().
 */
#include "core/PlotStore.h"

#include <algorithm>
#include <charconv>

namespace quorvel {

namespace {

constexpr double kSpreadLimitMs = 1000;

} // namespace

PlotStore::PlotStore(int64_t pointsPerSeries, PlotForm form) : points_(pointsPerSeries), form_(form) {
    reset(form);
}

void PlotStore::reset(PlotForm form) {
    form_ = form;
    lines_.reset();
    bytes_ = PlotByteDecoder(form.bytes);
    series_.clear();
    lastSeries_.clear();
    samples_ = 0;
    lastTime_ = originMs_ = 0;
    // The counter is bumped, not zeroed, so a reader holding an older value still notices the
    // reset.
    ++generation_;
}

// Tries the series that the same slot had in the line before, and compares all names only when
// that guess fails. Returns -1 for a new name once kMaxSeries series exist.
int PlotStore::seriesFor(std::string_view name, size_t slot) {
    if (slot < lastSeries_.size()) {
        const int guess = lastSeries_[slot];
        if (guess >= 0 && series_[size_t(guess)].name == name)
            return guess;
    } else {
        lastSeries_.resize(slot + 1, -1);
    }
    int found = -1;
    for (size_t i = 0; i < series_.size(); ++i)
        if (series_[i].name == name) {
            found = int(i);
            break;
        }
    if (found < 0 && series_.size() < size_t(kMaxSeries)) {
        series_.push_back({std::string(name), std::make_unique<PlotSeries>(points_)});
        found = int(series_.size()) - 1;
    }
    lastSeries_[slot] = found;
    return found;
}

void PlotStore::feed(const char* data, size_t n, int64_t arrivalMs) {
    pending_.clear();
    int64_t lines = 0;
    if (form_.source == PlotSource::TextLines) {
        lines_.feed(data, n, [&](std::span<const PlotItem> items) {
            char digits[16];
            size_t slot = 0;
            for (const PlotItem& item : items) {
                std::string_view name = item.name;
                if (name.empty()) {
                    const auto r = std::to_chars(digits, digits + sizeof digits, item.position);
                    name = std::string_view(digits, size_t(r.ptr - digits));
                }
                // samples_ moves only in commit(), so samples_ + lines is already this line's
                // final sample number.
                const int s = seriesFor(name, slot++);
                // A series named twice in a line ("b:1,b:2", or "1:5 7") keeps the first.
                if (s >= 0 && series_[size_t(s)].lastSample != samples_ + lines) {
                    series_[size_t(s)].lastSample = samples_ + lines;
                    pending_.push_back({lines, s, item.value});
                }
            }
            ++lines;
        });
    } else {
        values_.clear();
        bytes_.feed(reinterpret_cast<const unsigned char*>(data), n, values_);
        // Series "1" is looked up only when a value came out, so an incomplete value creates no
        // empty series.
        const int s = values_.empty() ? -1 : seriesFor("1", 0);
        for (double v : values_)
            pending_.push_back({lines++, s, v});
    }
    commit(lines, arrivalMs);
}

void PlotStore::commit(int64_t lines, int64_t arrivalMs) {
    if (lines == 0)
        return;
    const double now = std::max(double(arrivalMs), lastTime_);
    if (samples_ == 0)
        originMs_ = now;
    // The first burst, or one after a pause of more than kSpreadLimitMs, has no gap to fill: all
    // its points get the time now.
    const double gap = samples_ > 0 && now - lastTime_ <= kSpreadLimitMs ? now - lastTime_ : 0;
    for (const Pending& p : pending_) {
        if (p.series < 0)
            continue;
        // With lastTime_ 1000, now 1100 and four lines, the times are 1025, 1050, 1075 and 1100:
        // the last line lands on now, and none repeats the previous burst's time.
        const double t = now - gap * double(lines - 1 - p.line) / double(lines);
        series_[size_t(p.series)].points->push({samples_ + p.line, t, p.value});
    }
    samples_ += lines;
    lastTime_ = now;
    ++generation_;
}

int64_t PlotStore::memoryBytes() const {
    int64_t bytes = 0;
    for (const Named& s : series_)
        bytes += s.points->memoryBytes();
    return bytes;
}

} // namespace quorvel
