#pragma once
// Replacing a file so that a failure or a crash part-way never leaves it
// truncated: the new contents go to a temporary file beside the old one
// ("<name>.tmp-XXXXXX" in the same folder), are flushed to disk, and only
// then renamed over the old file. Until the rename the old file is whole.
//
// - A symbolic link is followed to its final target, which is replaced; the
//   link itself stays a link.
// - An existing file keeps its permission bits (and, where allowed, its owner);
//   a new file gets 0666 less the process's umask.
// - A target that exists but is no regular file (a folder, a device, a pipe)
//   is refused, so a link pointing at /dev/null never replaces the device.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <sys/types.h>

namespace quorvel {

// Writes up to size bytes to fd like write(2): returns the count written, or
// -1 with errno set. Tests put a failing one in place.
using ChunkWriter = std::function<ssize_t(int fd, const char* data, size_t size)>;

// Returns 0 on success, else the errno of the step that failed; the file at
// path is then as it was and no temporary file is left behind.
int replaceFileContents(const QString& path, const QByteArray& data, const ChunkWriter& writer = {});

// The final target of path after following symbolic links (path itself when
// it is no link); a dangling link gives the path it points at.
QString resolveSymlinks(const QString& path);

} // namespace quorvel
