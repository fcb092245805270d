#pragma once
// The words of a transfer's progress line: "f.bin: 512.0 KiB of 1.0 MiB,
// 10.2 KiB/s, 0:48 left". Rate and time left are left out until there is
// something to go by (half a second and a byte).

#include <QString>
#include <cstdint>

namespace quorvel {

// "0 B", "999 B", "1.0 KiB", "20.0 MiB", "1.5 GiB".
QString byteSize(int64_t bytes);
// "0:48", "12:05", "1:02:03".
QString duration(int64_t seconds);

// total < 0: not known (a receive).
QString progressText(const QString& name, int64_t done, int64_t total, int64_t elapsedMs);

} // namespace quorvel
