#pragma once
// The texts the receive floods are timed with, the same in every benchmark.

#include <QByteArray>
#include <cstdint>
#include <random>

namespace quorvel::bench {

// What the display benchmarks fill the display with: for text, characters
// drawn from the words below in lines of 60 to 90 ended by LF; otherwise every
// byte value. Always the same for a size.
inline QByteArray displayFill(bool text, int64_t size) {
    QByteArray piece(qsizetype(size), Qt::Uninitialized);
    std::mt19937 rng(7);
    static const char words[] = "the quick brown fox jumps over a lazy dog 0123456789 ";
    int col = 0;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        if (!text) {
            piece[i] = char(rng());
        } else if (col >= 60 + int(rng() % 30)) {
            piece[i] = '\n';
            col = 0;
        } else {
            piece[i] = words[rng() % (sizeof words - 1)];
            ++col;
        }
    }
    return piece;
}

// Lines of words, 60 to 90 characters, ended by CR LF.
inline QByteArray plainText(int64_t size) {
    QByteArray data;
    data.reserve(size + 128);
    std::mt19937 rng(7);
    static const char words[] = "the quick brown fox jumps over a lazy dog 0123456789 ";
    while (data.size() < size) {
        const int len = 60 + int(rng() % 30);
        for (int i = 0; i < len; ++i)
            data += words[rng() % (sizeof words - 1)];
        data += "\r\n";
    }
    data.resize(size);
    return data;
}

// Firmware and kernel logs as they come with colours on, about 80 bytes a
// line: half in the style that colours each whole line by its level and
// resets at its end ("ESC[0;32mI (1234) wifi: ...ESC[0m"), a third with a
// plain time stamp and a coloured level tag, the rest with a coloured time
// stamp, a coloured source and now and then a 256-colour or 24-bit value.
inline QByteArray colouredLog(int64_t size) {
    QByteArray data;
    data.reserve(size + 256);
    std::mt19937 rng(11);
    static const char* const levels[] = {"\x1b[0;32mI", "\x1b[0;32mI", "\x1b[0;32mI", "\x1b[0;33mW",
                                         "\x1b[0;31mE"};
    static const char* const tags[] = {"wifi", "boot", "heap", "sensor", "mqtt"};
    static const char words[] = "connected to ap rssi channel retry value ok done 0123456789 ";
    auto addWords = [&](int len) {
        for (int i = 0; i < len; ++i)
            data += words[rng() % (sizeof words - 1)];
    };
    int64_t ms = 0;
    while (data.size() < size) {
        ms += rng() % 500;
        const unsigned style = rng() % 6;
        if (style < 3) {
            const unsigned level = rng() % 5;
            data += levels[level];
            data += " (" + QByteArray::number(ms) + ") " + tags[rng() % 5] + ": ";
            addWords(45 + int(rng() % 30));
            data += "\x1b[0m\r\n";
        } else if (style < 5) {
            data += "[00:00:" + QByteArray::number(ms / 1000 % 60).rightJustified(2, '0') + "." +
                    QByteArray::number(ms % 1000).rightJustified(3, '0') + ",000] ";
            data += rng() % 4 ? "\x1b[0m<inf> " : "\x1b[1;31m<err> ";
            data += QByteArray(tags[rng() % 5]) + ": ";
            addWords(35 + int(rng() % 30));
            data += "\x1b[0m\r\n";
        } else {
            data += "\x1b[32m[" + QByteArray::number(ms / 1000.0, 'f', 6).rightJustified(12) + "]\x1b[0m ";
            data += "\x1b[33m" + QByteArray(tags[rng() % 5]) + ":\x1b[0m ";
            const unsigned pick = rng() % 4;
            if (pick == 0)
                data += "\x1b[38;5;" + QByteArray::number(int(rng() % 256)) + "mvalue\x1b[39m ";
            else if (pick == 1)
                data += "\x1b[38;2;255;" + QByteArray::number(int(rng() % 256)) + ";0mlevel\x1b[39m ";
            else if (pick == 2)
                data += "\x1b[1mnote\x1b[22m ";
            addWords(35 + int(rng() % 30));
            data += "\r\n";
        }
    }
    data.resize(size);
    return data;
}

// Mixed UTF-8: mostly ASCII with degree signs, umlauts, check marks and now
// and then an emoji.
inline QByteArray utf8Text(int64_t size) {
    QByteArray data;
    data.reserve(size + 64);
    std::mt19937 rng(13);
    static const char* const pieces[] = {"temp ",
                                         "23 \xc2\xb0"
                                         "C ",
                                         "M\xc3\xbc"
                                         "nchen ",
                                         "ok \xe2\x9c\x93 ",
                                         "\xf0\x9f\x98\x80 ",
                                         "value 42 ",
                                         "\r\n"};
    while (data.size() < size)
        data += pieces[rng() % 7];
    data.resize(size);
    return data;
}

} // namespace quorvel::bench
