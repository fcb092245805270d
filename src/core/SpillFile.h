#pragma once
// Where the receive store keeps what it holds beyond its memory threshold: an
// unlinked file in the user's cache folder ($XDG_CACHE_HOME/quorvel, else
// ~/.cache/quorvel, created 0700). Full blocks are written to its end and
// mapped back shared and read-only, so the page cache holds them, not the
// program's own memory.
//
// The file has no name from the moment it exists (O_TMPFILE, or created and
// unlinked at once), so nothing is left behind after a crash, and closing it
// gives the disk space back. Space is reserved with posix_fallocate before
// anything is written or mapped, so a full disk is a plain error here and
// never a SIGBUS on a mapped page later. The reservation runs ahead in large
// steps (cheaper for the file system than one per block), falling back to
// one block at a time near the end of the disk.
//
// Failures are values: open() and appendBlock() return an empty result and
// fill `reason` with the system's words (strerror), never throw.

#include <cstdint>
#include <string>

namespace quorvel {

// The folder the store uses: $XDG_CACHE_HOME/quorvel when that is an absolute
// path, else $HOME/.cache/quorvel. Not created here.
std::string defaultSpillFolder();

class SpillFile {
public:
    SpillFile() = default;
    ~SpillFile() { close(); }
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Creates the folder (and missing parents, 0700) and a nameless file in it.
    bool open(const std::string& folder, std::string& reason);
    bool isOpen() const { return fd_ >= 0; }
    // Writes `size` bytes at the end of the file and maps them read-only;
    // nullptr when the disk is full or a write or the mapping fails (the
    // file's end then stays where it was).
    const char* appendBlock(const char* data, int64_t size, std::string& reason);
    // Unmaps a block appendBlock() gave.
    static void unmapBlock(const char* block, int64_t size);
    // Closes the file; blocks still mapped stay valid until unmapped.
    void close();
    int64_t fileSize() const { return end_; }

private:
    static constexpr int64_t kReserveStep = int64_t(64) << 20;
    bool reserve(int64_t size, std::string& reason);

    int fd_ = -1;
    int64_t end_ = 0;      // bytes written
    int64_t reserved_ = 0; // bytes reserved on the disk
};

} // namespace quorvel
