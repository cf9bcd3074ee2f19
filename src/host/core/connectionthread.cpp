#include "host/core/connectionthread.h"

#include <QAbstractEventDispatcher>
#include <utility>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// How long a thread spins for what the other one hands it before it sleeps: longer than a quick
// statement takes, far shorter than anything a person notices.
constexpr std::chrono::microseconds kSpin{200};

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until `ready()` or `limit` has passed; whether `ready()`.
template <class Ready>
bool spinFor(std::chrono::microseconds limit, Ready ready) {
    const Clock::time_point until = Clock::now() + limit;
    for (int i = 0;; ++i) {
        if (ready())
            return true;
        if ((i & 63) == 63 && Clock::now() >= until)
            return ready();
        relax();
    }
}

// Blocks: the waiter of a program without windows, and of work done before any is shown.
class BlockingWaiter : public CallWaiter {
public:
    void wait(Call& call) override {
        while (!call.waitFinished(std::chrono::seconds(1))) {
        }
    }
};

BlockingWaiter blockingWaiter;
std::atomic<CallWaiter*> installedWaiter{nullptr};

}  // namespace

bool Call::waitFinished(std::chrono::microseconds timeout) {
    if (spinFor(std::min(timeout, kSpin), [this] { return finished(); }))
        return true;
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return finished(); });
}

void Call::cancel() {
    if (finished() || cancelled_.exchange(true))
        return;
    if (cancelOnServer)
        cancelOnServer();
}

// All under the mutex: the waiting thread takes it once before it lets the call go (the call lives
// on its stack), so nothing here touches the call after that.
void Call::finish() {
    std::lock_guard lock(mutex_);
    finished_.store(true);  // seq_cst: against the waiter that sets `wake` and then looks
    cv_.notify_all();
    if (QAbstractEventDispatcher* d = wake.load())
        d->wakeUp();  // thread-safe: the waiting thread's loop looks at finished() again
}

CallWaiter& callWaiter() {
    CallWaiter* w = installedWaiter.load();
    return w ? *w : blockingWaiter;
}

CallWaiter* setCallWaiter(CallWaiter* w) {
    return installedWaiter.exchange(w);
}

ConnectionThread::ConnectionThread() {
    thread_.reset(QThread::create([this] { loop(); }));
    thread_->setObjectName(QStringLiteral("connection"));
    thread_->start();
}

ConnectionThread::~ConnectionThread() {
    stop();
}

void ConnectionThread::stop() {
    if (!thread_ || thread_->isFinished())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_one();
    thread_->wait();
}

void ConnectionThread::call(Call& c, const std::function<void()>& work, CallWaiter& waiter) {
    if (isCurrent() || !thread_->isRunning()) {
        work();
        c.finish();
        return;
    }
    c.work_ = work;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(&c);
        pending_.fetch_add(1, std::memory_order_release);
    }
    cv_.notify_one();
    waiter.wait(c);
    // The connection thread may still be in finish(): it lets go of the call with the mutex.
    { std::lock_guard lock(c.mutex_); }
    if (c.thrown_)
        std::rethrow_exception(std::exchange(c.thrown_, nullptr));
}

Call* ConnectionThread::take() {
    spinFor(kSpin, [this] { return pending_.load(std::memory_order_acquire) > 0; });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty())
        return nullptr;
    Call* c = queue_.front();
    queue_.pop_front();
    pending_.fetch_sub(1, std::memory_order_relaxed);
    return c;
}

void ConnectionThread::loop() {
    while (Call* c = take()) {
        try {
            c->work_();
        } catch (...) {
            c->thrown_ = std::current_exception();
        }
        c->finish();
    }
}

}  // namespace host
