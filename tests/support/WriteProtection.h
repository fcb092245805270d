#pragma once
// Makes a folder unwritable for the test process. root passes permission
// checks, so where chmod does not bite, the folder is made read-only by a
// read-only bind mount of it, in a private mount namespace of the process.

#include <QString>

namespace quorvel::test {

class WriteProtection {
public:
    explicit WriteProtection(QString folder);
    ~WriteProtection();
    WriteProtection(const WriteProtection&) = delete;
    WriteProtection& operator=(const WriteProtection&) = delete;

    // Whether the folder could be made unwritable; why not, if not.
    bool ok() const { return why_.isEmpty(); }
    QString why() const { return why_; }
    // True when a read-only mount does it (writes fail with EROFS, else EACCES).
    bool mounted() const { return mounted_; }

    static bool canCreateIn(const QString& folder);

private:
    void mountReadOnly();

    QString folder_;
    QString why_;
    bool mounted_ = false;
};

} // namespace quorvel::test
