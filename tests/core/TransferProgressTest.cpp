// The words of the progress line.

#include "core/TransferProgress.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(TransferProgress, SizesDurationsAndTheLine) {
    struct Size {
        int64_t bytes;
        const char* text;
    } sizes[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {1536, "1.5 KiB"},
                 {20 << 20, "20.0 MiB"}, {int64_t(3) << 30, "3.0 GiB"}};
    for (const Size& s : sizes)
        EXPECT_EQ(byteSize(s.bytes).toStdString(), s.text);
    EXPECT_EQ(duration(48).toStdString(), "0:48");
    EXPECT_EQ(duration(725).toStdString(), "12:05");
    EXPECT_EQ(duration(3723).toStdString(), "1:02:03");

    EXPECT_EQ(progressText("f.bin", 0, 1 << 20, 100).toStdString(), "f.bin: 0 B of 1.0 MiB");
    // 512 KiB in 2 s: 256 KiB/s, 512 KiB left take 2 s.
    EXPECT_EQ(progressText("f.bin", 512 << 10, 1 << 20, 2000).toStdString(),
              "f.bin: 512.0 KiB of 1.0 MiB, 256.0 KiB/s, 0:02 left");
    // A receive: no total, no time left.
    EXPECT_EQ(progressText("in", 2048, -1, 1000).toStdString(), "in: 2.0 KiB, 2.0 KiB/s");
}

} // namespace
} // namespace quorvel
