#include "QtMainLoopDriver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/ThreadPool.h"

#if defined(KXP_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// runUntil re-checks its condition this often, since tests let workers flip it directly.
constexpr auto pollInterval = std::chrono::milliseconds(5);

const QEvent::Type wakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class Receiver;

}  // namespace

struct QtMainLoopDriver::State {
    std::mutex mutex;
    std::deque<platform::dispatch::Block> queue;
    bool wakePending = false;
    Receiver* receiver = nullptr;

    struct Level {
        QEventLoop* loop;
        const std::function<bool()>* done;
    };
    std::vector<Level> levels;  // main thread only; innermost last

    void wake();
    void drain();
    void checkInnermost() {
        if (levels.empty()) return;
        auto& level = levels.back();
        if (*level.done && (*level.done)()) level.loop->quit();
    }
    bool run(const std::function<bool()>& done, std::optional<std::chrono::milliseconds> realLimit);
};

namespace {

class Receiver : public QObject {
public:
    explicit Receiver(QtMainLoopDriver::State* state) : state_(state) {}

    bool event(QEvent* e) override {
#if defined(KXP_THREAD_SANITIZER)
        __tsan_acquire(e);  // the wake event's hand-over; see State::wake
#endif
        if (e->type() != wakeEventType) return QObject::event(e);
        state_->drain();
        return true;
    }

private:
    QtMainLoopDriver::State* state_;
};

}  // namespace

void QtMainLoopDriver::State::wake() {
    // Caller holds the mutex; one wake event stands for everything queued until it is handled.
    if (wakePending || !receiver) return;
    wakePending = true;
    auto* event = new QEvent(wakeEventType);
#if defined(KXP_THREAD_SANITIZER)
    // A worker's event reaches the main thread through Qt's own lock, which ThreadSanitizer does
    // not see (Qt is not instrumented): without this the receiver's first read of the event looks
    // like a race with its construction here.
    __tsan_release(event);
#endif
    QCoreApplication::postEvent(receiver, event);
}

void QtMainLoopDriver::State::drain() {
    std::size_t budget;
    {
        std::lock_guard lock(mutex);
        wakePending = false;
        // Only what is queued now: blocks that post again must not starve Qt's own events.
        budget = queue.size();
    }
    while (budget-- > 0) {
        platform::dispatch::Block block;
        {
            std::lock_guard lock(mutex);
            if (queue.empty()) break;
            block = std::move(queue.front());
            queue.pop_front();
            // A block may spin a nested loop: the rest must still run inside it.
            if (!queue.empty()) wake();
        }
        platform::dispatch::runBlock(block);
        block = nullptr;  // destroyed here: sync() and groups wait on that
        checkInnermost();
    }
}

bool QtMainLoopDriver::State::run(const std::function<bool()>& done,
                                  std::optional<std::chrono::milliseconds> realLimit) {
    if (done && done()) return true;
    QEventLoop loop;
    levels.push_back({&loop, &done});
    QTimer limit;
    QTimer poll;
    if (realLimit) {
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(*realLimit);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done && done()) loop.quit();
        });
        poll.start(pollInterval);
    }
    loop.exec();
    levels.pop_back();
    return done && done();
}

QtMainLoopDriver::QtMainLoopDriver() : state_(std::make_shared<State>()) {
    state_->receiver = new Receiver(state_.get());
}

QtMainLoopDriver::~QtMainLoopDriver() {
    std::deque<platform::dispatch::Block> dropped;  // dropped outside the lock: it may post again
    {
        std::lock_guard lock(state_->mutex);
        dropped.swap(state_->queue);
        delete state_->receiver;  // takes its pending wake event with it
        state_->receiver = nullptr;
    }
    dropped.clear();
}

void QtMainLoopDriver::post(platform::dispatch::Block block) {
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver) {
        lock.unlock();
        return;  // gone: the block is dropped, which releases whoever waits on it
    }
    state_->queue.push_back(std::move(block));
    state_->wake();
}

void QtMainLoopDriver::runNested(const std::function<bool()>& done) { state_->run(done, std::nullopt); }

void QtMainLoopDriver::quit() {
    auto state = state_;
    auto end = [state] {
        if (!state->levels.empty())
            state->levels.back().loop->quit();
        else
            QCoreApplication::quit();
    };
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        end();
    else
        post(end);
}

bool QtMainLoopDriver::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realLimit) {
    return state_->run(done, realLimit);
}
