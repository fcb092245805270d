/*
 * Collects the connection's bytes in buffer_ and writes them to a file in larger pieces.
 * received() and sent() format each delivery, then afterDelivery() decides whether to write out;
 * the timer does so for bytes left waiting on a quiet line. Both text paths share lineOpen_ and
 * afterCR_, which carry the line state from one delivery to the next. fd_ tells whether the log
 * runs.
 */
#include "serial/LogFile.h"

#include "core/Failure.h"

#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Used for intervals only; a change of the system's clock does not disturb it.
int64_t steadyMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

LogFile::LogFile(QObject* parent) : QObject(parent) {
    timer_.setInterval(int(kFlushMillis));
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!buffer_.empty())
            flush();
    });
}

LogFile::~LogFile() {
    if (isRunning())
        writeOut();
    closeFile();
}

QByteArray LogFile::timeStamp(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toLatin1();
}

void LogFile::start(const QString& path, const Options& options) {
    stop();
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.append ? O_APPEND : O_TRUNC);
    int fd;
    do
        fd = ::open(name.constData(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw Failure(QStringLiteral("Cannot open %1 for logging: %2").arg(path, reason(errno)));
    fd_ = fd;
    path_ = path;
    options_ = options;
    buffer_.clear();
    buffer_.reserve(kBufferBytes);
    lineOpen_ = false;
    afterCR_ = false;
    lastWriteOut_ = steadyMillis();
    timer_.start();
}

void LogFile::stop() {
    if (!isRunning())
        return;
    // When the write-out fails, fail() has already closed the file.
    if (writeOut())
        closeFile();
}

void LogFile::flush() {
    if (isRunning())
        writeOut();
}

void LogFile::closeFile() {
    timer_.stop();
    buffer_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// The file is closed first, so isRunning() is false from here on and further deliveries are
// ignored. The signal is queued so that no receiver runs in the middle of a delivery or a stop().
void LogFile::fail(int error) {
    const QString message = QStringLiteral("Logging to %1 stopped: %2").arg(path_, reason(error));
    closeFile();
    detachFromTraffic();
    QMetaObject::invokeMethod(this, [this, message] { emit failed(message); }, Qt::QueuedConnection);
}

bool LogFile::writeOut() {
    lastWriteOut_ = steadyMillis();
    size_t done = 0;
    // A write may take only part of the buffer; the loop goes on from where it ended.
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            return false;
        }
        done += size_t(n);
    }
    buffer_.clear();
    // Writes to a file whose last name was removed succeed and go nowhere.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_nlink == 0) {
        fail(ENOENT);
        return false;
    }
    return true;
}

void LogFile::afterDelivery() {
    if (buffer_.size() >= kBufferBytes || steadyMillis() - lastWriteOut_ >= kFlushMillis)
        writeOut();
}

void LogFile::putStamp(int64_t ms) {
    // Lines that arrive in the same millisecond reuse the formatted stamp.
    if (ms != stampMs_) {
        stampMs_ = ms;
        stamp_ = timeStamp(ms);
    }
    put(stamp_.constData(), size_t(stamp_.size()));
}

void LogFile::received(const char* data, int64_t n, int64_t arrivalMs) {
    if (!isRunning())
        return;
    if (options_.form == LogForm::Raw) {
        put(data, size_t(n));
    } else {
        int64_t i = 0;
        // The last delivery ended in CR, so an LF now belongs to that line end and gets no stamp:
        // "ab\r" followed by "\ncd" logs the LF first, then a stamp and "cd".
        if (afterCR_) {
            afterCR_ = false;
            if (data[0] == '\n') {
                put(data, 1);
                i = 1;
            }
        }
        while (i < n) {
            if (!lineOpen_) {
                putStamp(arrivalMs);
                lineOpen_ = true;
            }
            // The rest of this line, its end included.
            int64_t j = i;
            while (j < n && data[j] != '\n' && data[j] != '\r')
                ++j;
            // No line end in the rest: lineOpen_ stays true and the next delivery continues the
            // line without a new stamp.
            if (j == n) {
                put(data + i, size_t(n - i));
                break;
            }
            lineOpen_ = false;
            // CR LF is taken as one end: in "a\r\nb" j moves from 1 to 2, three bytes are put and
            // "b" starts a new line. A CR as the last byte leaves the question to the next
            // delivery.
            if (data[j] == '\r') {
                if (j + 1 < n && data[j + 1] == '\n')
                    ++j;
                else if (j + 1 == n)
                    afterCR_ = true;
            }
            put(data + i, size_t(j + 1 - i));
            i = j + 1;
        }
    }
    afterDelivery();
}

void LogFile::sent(const char* data, int64_t n, int64_t sentMs) {
    if (!isRunning() || options_.form != LogForm::Text || !options_.logSent)
        return;
    // Trailing line ends are cut, as each piece below gets an LF of its own.
    while (n > 0 && (data[n - 1] == '\n' || data[n - 1] == '\r'))
        --n;
    if (n == 0)
        return;
    if (lineOpen_)
        put("\n", 1);
    lineOpen_ = false;
    afterCR_ = false;
    int64_t i = 0;
    // Line ends inside the text split it, and empty lines are kept: "a\n\nb\r\n" is cut to 4 bytes
    // and gives the three lines "> a", "> " and "> b".
    while (i <= n) {
        int64_t j = i;
        while (j < n && data[j] != '\n' && data[j] != '\r')
            ++j;
        putStamp(sentMs);
        put("> ", 2);
        put(data + i, size_t(j - i));
        put("\n", 1);
        if (j < n && data[j] == '\r' && j + 1 < n && data[j + 1] == '\n')
            ++j;
        i = j + 1;
    }
    afterDelivery();
}

} // namespace quorvel
