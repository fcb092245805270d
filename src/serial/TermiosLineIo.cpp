/*
 * Passes one request to ioctl() and returns errno straight away as a plain value, 0 meaning
 * success.
 */
#include "serial/TermiosLineIo.h"

#include <cerrno>
#include <sys/ioctl.h>

namespace quorvel {

int TermiosLineIo::request(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg) < 0 ? errno : 0;
}

std::shared_ptr<TermiosLineIo> kernelLineIo() {
    return std::make_shared<TermiosLineIo>();
}

} // namespace quorvel
