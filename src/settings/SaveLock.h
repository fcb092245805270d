#pragma once
// Saves of a file by several running programs, one after the other.
//
// A save replaces its file through a temporary file beside it (AtomicWrite.h).
// A save that dies part-way leaves that temporary file behind; the next save
// removes it. To tell such a left-over from the temporary file of a save that
// is still running in another process, every save holds an exclusive lock
// (flock) on the folder of the file from before it reads the file until after
// the replace: while we hold the lock, no other save is under way, so every
// temporary file of ours in the folder is a left-over.
//
// The lock is advisory and dies with its process, so a killed save never
// keeps it. A save waits for it only for a bounded time; if another program
// keeps it longer (one stopped in a debugger, say), or the folder's file
// system cannot lock at all, the save goes ahead unlocked and removes nothing.

#include <QString>
#include <chrono>

namespace quorvel {

class SaveLock {
public:
    static constexpr std::chrono::milliseconds defaultWait{3000};

    // Locks the folder that holds path's final target (links followed). Never
    // fails: held() says whether the lock was had.
    explicit SaveLock(const QString& path, std::chrono::milliseconds wait = defaultWait);
    ~SaveLock();
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

    bool held() const { return held_; }
    // Why not: EWOULDBLOCK when another save kept it for the whole wait, else
    // the errno of the step that failed. 0 when held.
    int error() const { return error_; }

private:
    int fd_ = -1;
    bool held_ = false;
    int error_ = 0;
};

// The name pattern of the temporary files a save of path makes beside its
// final target: "<name>.tmp-" and six characters.
bool isTemporaryFileOf(const QString& fileName, const QString& targetName);

// Removes the temporary files of earlier saves of path (regular files with
// the pattern above, beside its final target). Call only while holding the
// SaveLock. Returns how many were removed; failures are skipped.
int removeStaleTemporaryFiles(const QString& path);

} // namespace quorvel
