#include "core/MarkSearch.h"

#include "core/ReceiveText.h"

#include <algorithm>
#include <cstdint>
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
    // UTF-8 text is searched as its bytes, a token as its UTF-8 bytes; a
    // match starts and ends where characters do, as UTF-8 is built so.
    const bool utf8 = text.mode() == ReceiveMode::Ascii && text.encoding() == TextEncoding::Utf8;
    for (const QString& token : tokens) {
        // Latin-1 text holds nothing beyond Latin-1.
        if (token.isEmpty() || (!utf8 && !latin1Only(token)))
            continue;
        QByteArray bytes = utf8 ? token.toUtf8() : token.toLatin1();
        if (bytes.size() > length)
            continue;
        longest_ = std::max<int64_t>(longest_, bytes.size());
        tokens_.push_back(std::move(bytes));
    }
    firstFrom = std::clamp<int64_t>(firstFrom, 0, length);
    firstTo = std::clamp<int64_t>(firstTo, firstFrom, length);
    // The rows in view, the text before them, the text after them.
    const Task parts[] = {{firstFrom, firstTo}, {0, firstFrom}, {firstTo, length}};
    if (!tokens_.empty())
        for (const Task& part : parts)
            if (part.from < part.to) {
                tasks_.push_back(part);
                charsTotal_ += std::min<int64_t>(length, part.to + longest_ - 1) - part.from;
            }
    startTask();
}

MarkSearchJob::~MarkSearchJob() = default;

void MarkSearchJob::startTask() {
    if (done())
        return;
    const Task& t = tasks_[task_];
    matchers_.clear();
    for (const QByteArray& token : tokens_)
        matchers_.push_back(std::make_unique<Matcher>(token));
    current_ = {};
    direct_ = all_.empty() || t.from >= all_.back().start;
    pending_.clear();
    pos_ = t.from;
    // An occurrence that starts before `to` may end after it.
    stop_ = std::min<int64_t>(text_.length(), t.to + longest_ - 1);
}

bool MarkSearchJob::step(int64_t chars) {
    while (!done() && chars > 0) {
        const Task& t = tasks_[task_];
        const int64_t n = std::min({kBlock, chars, stop_ - pos_});
        if (n > 0) {
            if (block_.size() < size_t(n))
                block_.resize(size_t(n));
            text_.copyText(pos_, n, block_.data(), lineBreakAsBlank_ ? ' ' : 0);
            for (size_t k = 0; k < tokens_.size(); ++k) {
                const int64_t m = tokens_[k].size();
                matchers_[k]->feed(block_.data(), n, pos_, [&](int64_t start) {
                    if (start < t.to)
                        pending_.push_back({start, start + m});
                });
            }
            pos_ += n;
            chars -= n;
            charsRead_ += n;
        }
        // Every occurrence found later starts at pos_ - longest_ + 1 or after,
        // so what starts before that goes in now, in order: the ranges grow
        // at their end only, with no union over all of them.
        const int64_t settled = pos_ >= stop_ ? INT64_MAX : pos_ - longest_ + 1;
        std::sort(pending_.begin(), pending_.end(),
                  [](const MarkRange& x, const MarkRange& y) { return x.start < y.start; });
        auto cut = std::partition_point(pending_.begin(), pending_.end(),
                                        [&](const MarkRange& r) { return r.start < settled; });
        MarkRanges& into = direct_ ? all_ : current_;
        for (auto it = pending_.begin(); it != cut; ++it)
            into.add(it->start, it->end);
        pending_.erase(pending_.begin(), cut);
        if (pos_ >= stop_) {
            // Parts come in view, before, after: a part that was not added
            // directly lies wholly before the ranges found so far, which are
            // the few in view.
            if (!direct_) {
                for (size_t i = 0; i < all_.size(); ++i)
                    current_.add(all_[i].start, all_[i].end);
                all_ = std::move(current_);
            }
            current_ = {};
            ++task_;
            startTask();
        }
    }
    return done();
}

} // namespace quorvel
