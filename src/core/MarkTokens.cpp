/*
 * Cuts a text field into tokens in one left-to-right pass, where each round of the loop either
 * skips one separator or consumes one whole token, quoted or plain.
 */
#include "core/MarkTokens.h"

namespace quorvel {

namespace {

bool separates(QChar c) {
    return (c.unicode() >= 1 && c.unicode() <= 32) || c == u',';
}

} // namespace

QStringList splitMarkTokens(const QString& field) {
    QStringList tokens;
    const qsizetype n = field.size();
    qsizetype i = 0;
    while (i < n) {
        if (separates(field[i])) {
            ++i;
            continue;
        }
        QString token;
        // Only a quote at the start of a token opens quoting; in ab"c it is an ordinary character.
        if (field[i] == u'"') {
            for (++i; i < n; ++i) {
                if (field[i] != u'"') {
                    token += field[i];
                } else if (i + 1 < n && field[i + 1] == u'"') {
                    // Both quotes of a pair are consumed for one kept: "a""b" gives a"b.
                    token += u'"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        } else {
            const qsizetype start = i;
            while (i < n && !separates(field[i]))
                ++i;
            token = field.mid(start, i - start);
        }
        if (!token.isEmpty())
            tokens.append(token);
    }
    return tokens;
}

} // namespace quorvel
