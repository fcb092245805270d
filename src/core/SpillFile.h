#pragma once
// Where the receive store keeps what it holds beyond its memory threshold: an
// unlinked file in the user's cache folder ($XDG_CACHE_HOME/quorvel, else
// ~/.cache/quorvel, created 0700), from which blocks are mapped shared.
//
// The file has no name from the moment it exists (O_TMPFILE, or created and
// unlinked at once), so nothing is left behind after a crash, and closing it
// gives the disk space back. Every block is reserved with posix_fallocate
// before it is mapped: a mapped page that the disk has no room for would kill
// the program with SIGBUS on its first write, a failed reservation is a plain
// error instead.
//
// Failures are values: open() and mapBlock() return an empty result and fill
// `reason` with the system's words (strerror), never throw.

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
    // Reserves the next `size` bytes of the file and maps them read-write;
    // nullptr when the disk is full or the mapping fails.
    char* mapBlock(int64_t size, std::string& reason);
    // Unmaps a block mapBlock() gave.
    static void unmapBlock(char* block, int64_t size);
    // Closes the file; blocks still mapped stay valid until unmapped.
    void close();
    int64_t fileSize() const { return end_; }

private:
    int fd_ = -1;
    int64_t end_ = 0;
};

} // namespace quorvel
