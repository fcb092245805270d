#include "serial/ShareStream.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

ShareStream::ShareStream(int fd, bool ownsFd, QObject* parent)
    : QObject(parent), fd_(fd), ownsFd_(ownsFd), readable_(fd, QSocketNotifier::Read),
      writable_(fd, QSocketNotifier::Write) {
    writable_.setEnabled(false);
    connect(&readable_, &QSocketNotifier::activated, this, [this] { readSome(); });
    connect(&writable_, &QSocketNotifier::activated, this, [this] { writeSome(); });
}

ShareStream::~ShareStream() {
    readable_.setEnabled(false);
    writable_.setEnabled(false);
    if (ownsFd_)
        ::close(fd_);
}

bool ShareStream::put(const char* data, std::size_t size) {
    if (ended_)
        return true;
    if (pending() + size > kOutputLimit)
        return false;
    if (sent_ > 0 && sent_ >= out_.size() / 2) {
        out_.erase(0, sent_);
        sent_ = 0;
    }
    out_.append(data, size);
    writeSome();
    return true;
}

void ShareStream::setReading(bool on) {
    if (!ended_)
        readable_.setEnabled(on);
}

void ShareStream::setHeld(bool held) {
    held_ = held;
    if (!held)
        writeSome();
}

void ShareStream::finish() {
    if (ended_)
        return;
    writeSome();
    ended_ = true;
    readable_.setEnabled(false);
    writable_.setEnabled(false);
}

void ShareStream::readSome() {
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    const ssize_t n = ::read(fd_, buffer.data(), std::size_t(buffer.size()));
    if (n > 0) {
        buffer.truncate(int(n));
        emit arrived(buffer);
    } else if (n == 0) {
        end(0);
    } else if (errno != EAGAIN && errno != EINTR) {
        end(errno); // a pty's master reads EIO once the program closed its side
    }
}

void ShareStream::writeSome() {
    while (!ended_ && !held_ && sent_ < out_.size()) {
        const ssize_t n = ownsFd_ ? ::send(fd_, out_.data() + sent_, out_.size() - sent_, MSG_NOSIGNAL)
                                  : ::write(fd_, out_.data() + sent_, out_.size() - sent_);
        if (n > 0) {
            sent_ += std::size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            end(n < 0 ? errno : 0);
            return;
        }
    }
    if (sent_ == out_.size()) {
        out_.clear();
        sent_ = 0;
    }
    if (!ended_)
        writable_.setEnabled(!held_ && pending() > 0);
}

void ShareStream::end(int error) {
    if (ended_)
        return;
    ended_ = true;
    readable_.setEnabled(false);
    writable_.setEnabled(false);
    emit ended(error);
}

} // namespace quorvel
