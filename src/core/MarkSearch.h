#pragma once
// Finding the mark tokens in the receive text.
//
// Every occurrence of every token is found by exact, case-sensitive
// comparison, overlapping ones included (AA in AAA twice), and colours the
// token's own length from where it starts (in UTF-8 text: its length in
// bytes, as positions count bytes there). The search reads the text in
// blocks, so it needs no second copy of it; its memory is the ranges found.

#include "core/MarkRanges.h"

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorvel {

class ReceiveText;

// lineBreakAsBlank: a line break is searched as one blank (ASCII display);
// otherwise as the CR or LF that made it.
MarkRanges findMarks(const ReceiveText& text, const QStringList& tokens, bool lineBreakAsBlank);

// The same search in steps, so a window can paint between them: first the
// occurrences that start in [firstFrom, firstTo) (the rows in view), then the
// rest of the text. found() grows as parts finish and ends equal to
// findMarks(). The text must not change while the search runs.
class MarkSearchJob {
public:
    MarkSearchJob(const ReceiveText& text, const QStringList& tokens, bool lineBreakAsBlank, int64_t firstFrom,
                  int64_t firstTo);
    ~MarkSearchJob();
    MarkSearchJob(const MarkSearchJob&) = delete;
    MarkSearchJob& operator=(const MarkSearchJob&) = delete;

    // Reads about `chars` characters of the text; returns true when done.
    bool step(int64_t chars);
    bool done() const { return task_ >= tasks_.size(); }
    // Parts finished so far (the rows in view, the text before, the text
    // after); found() changes only when this does.
    size_t partsDone() const { return task_; }
    const MarkRanges& found() const { return all_; }
    // Characters read so far and in all, for a progress display.
    int64_t charsRead() const { return charsRead_; }
    int64_t charsTotal() const { return charsTotal_; }
    // The result, without a copy; for use once the search is done.
    MarkRanges takeFound() { return std::move(all_); }

private:
    class Matcher;
    struct Task {
        int64_t from, to; // occurrences that start here
    };
    void startTask();

    const ReceiveText& text_;
    bool lineBreakAsBlank_;
    std::vector<QByteArray> tokens_;
    int64_t longest_ = 0;
    std::vector<Task> tasks_;
    size_t task_ = 0;
    int64_t pos_ = 0;  // next character to read for the current part
    int64_t stop_ = 0; // end of what the current part reads
    std::vector<std::unique_ptr<Matcher>> matchers_;
    std::vector<MarkRange> pending_; // found, not yet in order
    // A part whose occurrences all start after those found so far adds to
    // all_ directly; one before them (the text before the rows in view)
    // collects in current_ and takes the few found so far behind it.
    bool direct_ = true;
    MarkRanges current_;
    MarkRanges all_;
    int64_t charsRead_ = 0;
    int64_t charsTotal_ = 0;
    std::vector<char> block_;
};

} // namespace quorvel
