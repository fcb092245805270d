/*
 * Opens a nameless file that grows only at its end: open() must succeed first, then each
 * appendBlock() reserves space, writes, maps the new range and only then moves end_. close()
 * resets the descriptor and both offsets together, and open() calls it first, so one object can be
 * used again.
 */
#include "core/SpillFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

std::string systemWords(int error) {
    return std::strerror(error);
}

// mkdir -p with 0700 for every folder it makes.
bool makeFolder(const std::string& folder, std::string& reason) {
    // Searching from 1 skips the root slash: "/a/b" makes "/a", then "/a/b". EEXIST also covers a
    // plain file of that name, hence the directory test after the loop.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            reason = systemWords(errno);
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        reason = systemWords(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = systemWords(ENOTDIR);
        return false;
    }
    return true;
}

} // namespace

std::string defaultSpillFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/quorvel";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "") + "/.cache/quorvel";
}

bool SpillFile::open(const std::string& folder, std::string& reason) {
    close();
    if (!makeFolder(folder, reason))
        return false;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without O_TMPFILE: a name for the moment it takes to unlink it.
        std::string path = folder + "/receive-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(path.c_str());
    }
    if (fd < 0) {
        reason = systemWords(errno);
        return false;
    }
    fd_ = fd;
    end_ = reserved_ = 0;
    return true;
}

bool SpillFile::reserve(int64_t size, std::string& reason) {
    if (end_ + size <= reserved_)
        return true;
    // posix_fallocate returns the error instead of setting errno.
    for (const int64_t step : {std::max(size, kReserveStep), size}) {
        // The range runs from reserved_ to end_ + step. With both offsets at 0, a 1 MiB block
        // first asks for 64 MiB and, when the disk has no room for that, for 1 MiB.
        const int error = ::posix_fallocate(fd_, off_t(reserved_), off_t(end_ + step - reserved_));
        if (error == 0) {
            reserved_ = end_ + step;
            return true;
        }
        reason = systemWords(error);
        if (error != ENOSPC && error != EFBIG)
            break;
    }
    return false;
}

const char* SpillFile::appendBlock(const char* data, int64_t size, std::string& reason) {
    if (fd_ < 0) {
        reason = systemWords(EBADF);
        return nullptr;
    }
    if (!reserve(size, reason))
        return nullptr;
    // pwrite may write less than asked, so the loop goes on from done. end_ has not moved yet, so
    // the next block overwrites whatever a failed one left.
    for (int64_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd_, data + done, size_t(size - done), off_t(end_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            reason = systemWords(n < 0 ? errno : EIO);
            return nullptr;
        }
        done += n;
    }
    // mmap takes only offsets that are multiples of the page size, so the blocks before this one
    // must add up to such a multiple. It also refuses a size of 0.
    void* p = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd_, off_t(end_));
    if (p == MAP_FAILED) {
        reason = systemWords(errno);
        return nullptr;
    }
    end_ += size;
    return static_cast<const char*>(p);
}

void SpillFile::unmapBlock(const char* block, int64_t size) {
    ::munmap(const_cast<char*>(block), size_t(size));
}

void SpillFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    end_ = reserved_ = 0;
}

} // namespace quorvel
