#include "core/MarkSearch.h"

#include "core/ReceiveText.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvel {

namespace {

constexpr int64_t kBlock = 1 << 20;

} // namespace

// Knuth-Morris-Pratt, so a token like AAAA over a run of A stays linear.
class MarkSearchJob::Matcher {
public:
    explicit Matcher(QByteArray pattern) : p_(std::move(pattern)), fail_(size_t(p_.size()), 0) {
        for (qsizetype i = 1, k = 0; i < p_.size(); ++i) {
            while (k > 0 && p_[i] != p_[k])
                k = fail_[size_t(k - 1)];
            if (p_[i] == p_[k])
                ++k;
            fail_[size_t(i)] = k;
        }
    }

    // Feeds text[0..n) found at position base; calls found(start) per occurrence.
    template <class F> void feed(const char* text, int64_t n, int64_t base, F&& found) {
        const qsizetype m = p_.size();
        const char first = p_[0];
        for (int64_t i = 0; i < n; ++i) {
            if (q_ == 0) {
                // Nothing matched yet: jump to the next candidate start.
                const void* hit = std::memchr(text + i, first, size_t(n - i));
                if (!hit)
                    return;
                i = static_cast<const char*>(hit) - text;
            }
            while (q_ > 0 && text[i] != p_[q_])
                q_ = fail_[size_t(q_ - 1)];
            if (text[i] == p_[q_])
                ++q_;
            if (q_ == m) {
                found(base + i - m + 1);
                q_ = fail_[size_t(q_ - 1)];
            }
        }
    }

private:
    QByteArray p_;
    std::vector<qsizetype> fail_;
    qsizetype q_ = 0;
};

namespace {
bool latin1Only(const QString& token) {
    for (QChar c : token)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}
} // namespace

MarkRanges findMarks(const ReceiveText& text, const QStringList& tokens, bool lineBreakAsBlank) {
    MarkSearchJob job(text, tokens, lineBreakAsBlank, 0, text.length());
    while (!job.step(kBlock)) {
    }
    return job.found();
}

MarkSearchJob::MarkSearchJob(const ReceiveText& text, const QStringList& tokens, bool lineBreakAsBlank,
                             int64_t firstFrom, int64_t firstTo)
    : text_(text), lineBreakAsBlank_(lineBreakAsBlank) {
    const int64_t length = text.length();
    firstFrom = std::clamp<int64_t>(firstFrom, 0, length);
    firstTo = std::clamp<int64_t>(firstTo, firstFrom, length);
    const std::pair<int64_t, int64_t> parts[] = {{firstFrom, firstTo}, {0, firstFrom}, {firstTo, length}};
    for (const auto& [from, to] : parts) {
        if (from >= to)
            continue;
        for (const QString& token : tokens) {
            // The text holds nothing beyond Latin-1.
            if (token.isEmpty() || token.size() > length || !latin1Only(token))
                continue;
            tasks_.push_back({token.toLatin1(), from, to});
        }
    }
    startTask();
}

MarkSearchJob::~MarkSearchJob() = default;

void MarkSearchJob::startTask() {
    if (done())
        return;
    const Task& t = tasks_[task_];
    matcher_ = std::make_unique<Matcher>(t.token);
    current_ = {};
    // Starts that come after every range found so far go straight in, in
    // order, with no union to make afterwards (the common single token).
    direct_ = all_.empty() || t.from >= all_.ranges().back().start;
    pos_ = t.from;
    // An occurrence that starts before `to` may end after it.
    stop_ = std::min<int64_t>(text_.length(), t.to + t.token.size() - 1);
}

bool MarkSearchJob::step(int64_t chars) {
    while (!done() && chars > 0) {
        const Task& t = tasks_[task_];
        const int64_t n = std::min({kBlock, chars, stop_ - pos_});
        if (n > 0) {
            if (block_.size() < size_t(n))
                block_.resize(size_t(n));
            text_.copyText(pos_, n, block_.data(), lineBreakAsBlank_ ? ' ' : 0);
            const int64_t m = t.token.size();
            MarkRanges& into = direct_ ? all_ : current_;
            matcher_->feed(block_.data(), n, pos_, [&](int64_t start) {
                if (start < t.to)
                    into.add(start, start + m);
            });
            pos_ += n;
            chars -= n;
        }
        if (pos_ >= stop_) {
            if (!direct_)
                all_ = all_.empty() ? std::move(current_) : MarkRanges::unite(all_, current_);
            ++task_;
            startTask();
        }
    }
    return done();
}

} // namespace quorvel
