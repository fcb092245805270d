#pragma once
// A tmpfs of a few KiB mounted on a folder for the life of the object, for
// tests of a disk that fills up. Mounting needs root (or CAP_SYS_ADMIN).

#include <QString>

namespace quorvel::test {

class SmallTmpfs {
public:
    // Creates the folder if needed and mounts a tmpfs of `size` (e.g. "64k") on it.
    SmallTmpfs(QString folder, const char* size);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    // Whether it is mounted; why not (the system's words), if not.
    bool ok() const { return why_.isEmpty(); }
    QString why() const { return why_; }
    QString path() const { return folder_; }

private:
    QString folder_;
    QString why_;
};

} // namespace quorvel::test
