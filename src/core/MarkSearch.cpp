#include "core/MarkSearch.h"

#include "core/ReceiveText.h"

#include <cstring>
#include <vector>

namespace quorvel {

namespace {

constexpr int64_t kBlock = 1 << 20;

// Knuth-Morris-Pratt, so a token like AAAA over a run of A stays linear.
class Matcher {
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

} // namespace

MarkRanges findMarks(const ReceiveText& text, const QStringList& tokens, bool lineBreakAsBlank) {
    MarkRanges all;
    const int64_t length = text.length();
    std::vector<char> block;
    for (const QString& token : tokens) {
        if (token.isEmpty() || token.size() > length)
            continue;
        bool latin1 = true;
        for (QChar c : token)
            latin1 = latin1 && c.unicode() <= 0xFF;
        if (!latin1)
            continue; // the text holds nothing beyond Latin-1
        if (block.empty())
            block.resize(size_t(std::min(length, kBlock)));
        Matcher matcher(token.toLatin1());
        MarkRanges found;
        const int64_t m = token.size();
        for (int64_t pos = 0; pos < length; pos += kBlock) {
            const int64_t n = std::min(kBlock, length - pos);
            text.copyText(pos, n, block.data(), lineBreakAsBlank ? ' ' : 0);
            matcher.feed(block.data(), n, pos, [&](int64_t start) { found.add(start, start + m); });
        }
        all = all.empty() ? std::move(found) : MarkRanges::unite(all, found);
    }
    return all;
}

} // namespace quorvel
