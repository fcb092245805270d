#pragma once
// Finding a text in the receive display's text, in steps.
//
// The display may hold 100 MB, so a search is an object that looks at a
// bounded number of characters per step(); the window runs the steps from a
// zero-time timer and stays responsive in between. It reads the text through
// a function for a range [from, to) of positions, the text as shown (line
// breaks as "\n"; Dec and Hex groups as rendered), so it works in every mode.
// Stepping on the window thread over the live text was chosen over a worker
// thread: the text model is not thread-safe, a snapshot of 100 MB would cost
// as much as the search, and the text only grows between steps. The owner
// starts a new search when the text is emptied (clear, mode switch, line
// limit); bytes that arrive while a search runs are not searched by it.
//
// Rules
// - Forward finds the first match that starts at or after `from` (the window
//   passes the end of the present selection); backward finds the last match
//   that starts before `from` (the start of the present selection).
// - With nothing on that side, the search wraps around once: forward goes on
//   from the start of the text, backward from its end; wrapped() then says
//   so, for the bar to show. A search that comes back to `from` without a
//   match is NotFound.
// - matchCase off compares letters without regard to case (Latin-1, so a
//   match has the needle's length). An empty needle finds nothing.

#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>

namespace quorvel {

class TextFind {
public:
    using TextRange = std::function<QString(int64_t from, int64_t to)>;
    // Where text whose positions are not its UTF-16 units (UTF-8 bytes) is
    // searched: the position reached from `from` after `units` units of
    // range(from, ...).
    using PositionAfter = std::function<int64_t(int64_t from, int64_t units)>;
    enum class Direction { Forward, Backward };
    enum class State { Searching, Found, NotFound };
    struct Request {
        QString needle;
        Direction direction = Direction::Forward;
        bool matchCase = false;
        int64_t from = 0;
    };
    // Characters looked at per step unless told otherwise.
    static constexpr int64_t kStepChars = int64_t(1) << 20;

    // length: the text's length now; the search covers [0, length).
    // Without `after` a position is a UTF-16 unit. With it, one unit of the
    // text takes at most positionsPerUnit positions, and matchStart() and
    // matchLength() are positions.
    TextFind(TextRange range, int64_t length, Request request, PositionAfter after = {},
             int positionsPerUnit = 1);

    // Looks at up to `chars` more match starts (reading at most chars plus
    // the needle's length less one characters) and says where the search is.
    State step(int64_t chars = kStepChars);
    // Steps until done (tests, small texts).
    State run(int64_t chars = kStepChars);

    State state() const { return state_; }
    int64_t matchStart() const { return matchStart_; }
    int64_t matchLength() const { return matchLength_; }
    bool wrapped() const { return wrapped_; }
    // Match starts looked at so far and in all (both passes), for a progress display.
    int64_t startsLooked() const { return looked_; }
    int64_t startsTotal() const { return std::max<int64_t>(0, length_ - request_.needle.size() + 1); }

private:
    // Match starts still to try in the present pass, inclusive.
    struct Pass {
        int64_t first, last;
    };
    void startPass(int pass);

    // The position of unit `units` of range(from, ...).
    int64_t positionOf(int64_t from, int64_t units) const {
        return after_ ? after_(from, units) : from + units;
    }

    TextRange range_;
    PositionAfter after_;
    int perUnit_ = 1;
    int64_t matchLength_ = 0;
    int64_t length_;
    Request request_;
    State state_ = State::Searching;
    int pass_ = 0; // 0: the side of `from`, 1: wrapped around
    Pass span_{0, -1};
    int64_t cursor_ = 0;
    int64_t matchStart_ = -1;
    bool wrapped_ = false;
    int64_t looked_ = 0;
};

} // namespace quorvel
