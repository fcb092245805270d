#include "core/SpillFile.h"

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
    end_ = 0;
    return true;
}

char* SpillFile::mapBlock(int64_t size, std::string& reason) {
    if (fd_ < 0) {
        reason = systemWords(EBADF);
        return nullptr;
    }
    // posix_fallocate returns the error instead of setting errno.
    if (const int error = ::posix_fallocate(fd_, off_t(end_), off_t(size)); error != 0) {
        reason = systemWords(error);
        return nullptr;
    }
    void* p = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, off_t(end_));
    if (p == MAP_FAILED) {
        reason = systemWords(errno);
        return nullptr;
    }
    end_ += size;
    return static_cast<char*>(p);
}

void SpillFile::unmapBlock(char* block, int64_t size) {
    ::munmap(block, size_t(size));
}

void SpillFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    end_ = 0;
}

} // namespace quorvel
