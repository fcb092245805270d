#include "serial/BackgroundWork.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvel {

namespace {

struct JobState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    QEventLoop* loop = nullptr; // set while the caller turns its event loop
};

} // namespace

bool runInBackground(std::function<void()> job, Deadline deadline) {
    auto state = std::make_shared<JobState>();
    std::thread([state, job = std::move(job)] {
        job();
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->finished.notify_all();
        // Under the mutex the loop is alive; a posted quit dies with it otherwise.
        if (state->loop)
            QCoreApplication::postEvent(state->loop, new QEvent(QEvent::Quit));
    }).detach();

    auto* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        QEventLoop loop;
        bool wait = false;
        {
            std::lock_guard lock(state->mutex);
            wait = !state->done;
            state->loop = wait ? &loop : nullptr;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (wait && left.count() > 0) {
            QTimer::singleShot(left, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        std::lock_guard lock(state->mutex);
        state->loop = nullptr;
    }
    // Also the rest of the wait when the loop ended early (the application quitting).
    std::unique_lock lock(state->mutex);
    return state->finished.wait_until(lock, deadline, [&] { return state->done; });
}

} // namespace quorvel
