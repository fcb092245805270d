#pragma once
// Numbers in received text lines, for the plot.
//
// A line ends at LF or CR (so CR LF, LF and a lone CR all end one; the empty
// line between CR and LF holds nothing and is dropped). Its fields are split
// at commas, semicolons and tabs, and within a field at runs of blanks. Each
// token is either
// - "name:value" or "name=value": a value of the series called name; a token
//   that is only "name:" (or "name=") takes the next token as its value, as
//   in "temp: 21.5";
// - anything else: the next position (1, 2, ...). A position is counted for
//   every such token and for every empty field between two separators, so a
//   value missing in one line ("1,,3") or a word in place of a number leaves
//   the other series where they were.
// A value is a decimal number as printed by C's printf or a board's own
// print: an optional sign, digits with an optional point, an optional
// exponent. Anything else (words, units glued to the number, hex, "nan",
// "inf", a number too big for a double) is no value: the token is skipped,
// its position still counted. A line without a value is dropped.
//
// Lines cut across bursts are put back together (feed() keeps the unended
// part). A line longer than kMaxLine bytes is dropped whole, so a stream
// without line ends costs bounded memory.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct PlotItem {
    std::string_view name; // empty for a value by position
    int position = 0;      // 1-based, for a value by position
    double value = 0;
    bool operator==(const PlotItem&) const = default;
};

// A whole token as a number; false (value untouched) when it is not one.
bool parsePlotNumber(std::string_view token, double& value);

// The values of one line (its ending removed) appended to out. The names
// point into line.
void parsePlotLine(std::string_view line, std::vector<PlotItem>& out);

class PlotLineParser {
public:
    static constexpr size_t kMaxLine = 4096;
    // Called once per ended line holding at least one value; the items (and
    // their names) are valid during the call only.
    using LineHandler = std::function<void(std::span<const PlotItem>)>;

    void feed(const char* data, size_t n, const LineHandler& onLine);
    // Forgets the unended line.
    void reset();

private:
    void endLine(std::string_view line, const LineHandler& onLine);

    std::string partial_;
    bool overlong_ = false; // inside a line already too long: skip to its end
    std::vector<PlotItem> items_;
};

} // namespace quorvel
