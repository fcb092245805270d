/*
 * Turns a stream of text bytes into lists of numbers, one list per line. feed() finds the line
 * ends and joins pieces in partial_, endLine() has parsePlotLine() split the line into items_, and
 * parsePlotNumber() decides what counts as a number. Names are views into the caller's data or
 * partial_, so neither may change until the handler returns.
 */
#include "core/PlotLineParser.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quorvel {

namespace {

constexpr size_t kMaxName = 32;

bool isBlank(char c) {
    return c == ' ';
}
bool isHardSeparator(char c) {
    return c == ',' || c == ';' || c == '\t';
}
bool isNameChar(char c) {
    // The cast keeps bytes above 0x7F, such as those of UTF-8 letters, from comparing as negative
    // where char is signed.
    return static_cast<unsigned char>(c) > 0x20 && c != 0x7F;
}

// Splits "name:value" / "name=value" at the first ':' or '='; false when the
// token has neither or its name is empty, too long or holds control bytes.
bool splitNamed(std::string_view token, std::string_view& name, std::string_view& value) {
    const size_t at = token.find_first_of(":=");
    // A token like ":5" has no name, so it is treated as one by position. A name of exactly 32
    // bytes still passes.
    if (at == std::string_view::npos || at == 0 || at > kMaxName)
        return false;
    name = token.substr(0, at);
    for (char c : name)
        if (!isNameChar(c))
            return false;
    value = token.substr(at + 1);
    return true;
}

} // namespace

bool parsePlotNumber(std::string_view token, double& value) {
    if (token.empty())
        return false;
    // from_chars takes no '+', and would read "nan" and "inf"; a board's
    // "nan" is a missing value, not a point.
    if (token.front() == '+') {
        token.remove_prefix(1);
        // Without this check "+-5" would be read as -5.
        if (token.empty() || token.front() == '-')
            return false;
    }
    // Looks past a minus, so "-inf" and "-nan" are turned away like their unsigned forms, while
    // ".5" and "-.5" go on to from_chars.
    const char first = token.front() == '-' && token.size() > 1 ? token[1] : token.front();
    if (!(first >= '0' && first <= '9') && first != '.')
        return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    // The whole token must be consumed: for "21.5C" parsing stops at the C, so it is no value.
    if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

void parsePlotLine(std::string_view line, std::vector<PlotItem>& out) {
    int position = 0;
    std::string_view pendingName; // "name:" waiting for its value
    auto token = [&](std::string_view t) {
        double v = 0;
        // A waiting name takes the next token whatever it is, even across a separator, and that
        // token counts no position. In "temp: ok 5" the word uses up the name, and 5 becomes
        // position 1.
        if (!pendingName.empty()) {
            if (parsePlotNumber(t, v))
                out.push_back({pendingName, 0, v});
            pendingName = {};
            return;
        }
        std::string_view name, value;
        if (splitNamed(t, name, value)) {
            if (value.empty())
                pendingName = name;
            else if (parsePlotNumber(value, v))
                out.push_back({name, 0, v});
            return;
        }
        // Counted before parsing, so a word still holds its place: "ok,7" puts 7 at position 2.
        ++position;
        if (parsePlotNumber(t, v))
            out.push_back({{}, position, v});
    };
    size_t i = 0;
    const size_t n = line.size();
    bool fieldHadToken = false;
    while (i <= n) {
        if (i == n || isHardSeparator(line[i])) {
            // An empty field between separators still takes its position;
            // the end of the line after a last separator does not.
            if (!fieldHadToken && i < n)
                ++position;
            fieldHadToken = false;
            ++i;
            continue;
        }
        if (isBlank(line[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < n && !isBlank(line[i]) && !isHardSeparator(line[i]))
            ++i;
        token(line.substr(start, i - start));
        fieldHadToken = true;
    }
}

void PlotLineParser::feed(const char* data, size_t n, const LineHandler& onLine) {
    const char* p = data;
    const char* end = data + n;
    while (p < end) {
        const char* stop = p;
        while (stop < end && *stop != '\n' && *stop != '\r')
            ++stop;
        const size_t len = size_t(stop - p);
        // No line end in this burst: keep the piece, or give up the line once it would exceed
        // kMaxLine.
        if (stop == end) {
            // The line goes on in the next burst.
            if (!overlong_ && partial_.size() + len <= kMaxLine)
                partial_.append(p, len);
            else {
                overlong_ = true;
                partial_.clear();
            }
            return;
        }
        // The end of an overlong line clears the flag, so the next line is read normally.
        if (overlong_ || partial_.size() + len > kMaxLine) {
            overlong_ = false;
            partial_.clear();
        } else if (partial_.empty()) {
            // The line lies whole in this burst and is parsed in place, without a copy.
            endLine(std::string_view(p, len), onLine);
        } else {
            // Cleared only after endLine(), because the items' names point into partial_.
            partial_.append(p, len);
            endLine(partial_, onLine);
            partial_.clear();
        }
        p = stop + 1;
    }
}

void PlotLineParser::reset() {
    partial_.clear();
    overlong_ = false;
}

void PlotLineParser::endLine(std::string_view line, const LineHandler& onLine) {
    if (line.empty())
        return;
    items_.clear();
    parsePlotLine(line, items_);
    if (!items_.empty())
        onLine(items_);
}

} // namespace quorvel
