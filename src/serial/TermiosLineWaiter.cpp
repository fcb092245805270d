#include "serial/TermiosLineWaiter.h"

#include "serial/FdIo.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/ioctl.h>
#include <system_error>
#include <unistd.h>

namespace quorvel {

namespace {

// A signal that lands just before the thread enters the wait is lost, so it is sent again.
constexpr std::chrono::milliseconds kResend{2};

void onLineWaitSignal(int) {}

// The signal that interrupts the wait; 0 when it cannot be had (someone else
// handles it), and then lines are looked at periodically.
int lineWaitSignal() {
    static const int sig = [] {
        const int s = SIGRTMIN + 4;
        struct sigaction old {};
        if (::sigaction(s, nullptr, &old) != 0)
            return 0;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            return 0;
        struct sigaction sa {};
        sa.sa_handler = onLineWaitSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: the ioctl must return EINTR
        return ::sigaction(s, &sa, nullptr) == 0 ? s : 0;
    }();
    return sig;
}

// Whether sending the signal still ends the wait (and nothing else): our
// handler, without SA_RESTART. Ignored or reset to its default (which would
// end the process), it is not sent at all.
bool lineWaitSignalIsOurs() {
    const int sig = lineWaitSignal();
    if (!sig)
        return false;
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0)
        return false;
    return !(now.sa_flags & (SA_SIGINFO | SA_RESTART)) && now.sa_handler == onLineWaitSignal;
}

int duplicate(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

} // namespace

struct TermiosLineWaiter::Shared {
    int fd = -1;
    int wakeFd = -1;
    std::shared_ptr<TermiosLineIo> io;
    std::atomic<bool> stop{false};
    std::atomic<bool> changed{false};
    std::atomic<bool> waiting{true};
    std::atomic<int> error{0};
    std::mutex mutex;
    std::condition_variable done;
    bool exited = false; // guarded by mutex

    ~Shared() {
        if (fd >= 0)
            ::close(fd);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void announce() const {
        signalEventFd(wakeFd);
    }

    // The thread: owns a reference, so it may outlive the waiter object.
    static void run(std::shared_ptr<Shared> s) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, lineWaitSignal());
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        const unsigned long mask = TIOCM_CTS | TIOCM_DSR;
        while (!s->stop) {
            const int e = s->io->request(s->fd, TIOCMIWAIT, reinterpret_cast<void*>(mask));
            if (s->stop)
                break;
            if (e == 0) {
                s->changed = true;
                s->announce();
            } else if (e != EINTR) {
                // Refused: the lines are looked at instead. Anything else: the device is gone.
                if (e != ENOTTY && e != EINVAL)
                    s->error = e;
                s->waiting = false;
                s->announce();
                break;
            }
        }
        s->waiting = false;
        std::lock_guard lock(s->mutex);
        s->exited = true;
        s->done.notify_all();
    }
};

TermiosLineWaiter::TermiosLineWaiter(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

std::unique_ptr<TermiosLineWaiter> TermiosLineWaiter::start(int fd, int wakeFd,
                                                            std::shared_ptr<TermiosLineIo> io) {
    if (!lineWaitSignalIsOurs())
        return nullptr;
    auto shared = std::make_shared<Shared>();
    shared->io = std::move(io);
    shared->fd = duplicate(fd);
    shared->wakeFd = duplicate(wakeFd);
    if (shared->fd < 0 || shared->wakeFd < 0)
        return nullptr;
    std::unique_ptr<TermiosLineWaiter> waiter(new TermiosLineWaiter(shared));
    try {
        waiter->thread_ = std::thread(&Shared::run, shared);
    } catch (const std::system_error&) {
        return nullptr;
    }
    return waiter;
}

TermiosLineWaiter::~TermiosLineWaiter() {
    stop();
}

bool TermiosLineWaiter::takeChange() {
    return shared_->changed.exchange(false);
}

int TermiosLineWaiter::error() const {
    return shared_->error.load();
}

bool TermiosLineWaiter::waiting() const {
    return shared_->waiting.load();
}

int TermiosLineWaiter::interruptSignal() {
    return lineWaitSignal();
}

bool TermiosLineWaiter::stop(std::chrono::milliseconds bound) {
    if (!thread_.joinable())
        return true;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + bound;
    Shared& s = *shared_;
    s.stop = true;
    bool ended;
    {
        std::unique_lock lock(s.mutex);
        for (;;) {
            if (s.exited)
                break;
            if (lineWaitSignalIsOurs())
                pthread_kill(thread_.native_handle(), lineWaitSignal());
            const auto now = Clock::now();
            if (now >= deadline)
                break;
            s.done.wait_for(lock, std::min<Clock::duration>(kResend, deadline - now));
        }
        ended = s.exited;
    }
    if (ended)
        thread_.join();
    else
        thread_.detach();
    s.waiting = false;
    return ended;
}

} // namespace quorvel
