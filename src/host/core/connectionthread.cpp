#include "host/core/connectionthread.h"

#include <QAbstractEventDispatcher>
#include <utility>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// How long a thread spins for what the other one hands it before it sleeps: the connection thread
// for the next call (statements come in runs), the waiting thread for the call's end (longer than a
// quick statement takes, a round trip to a server on the network included); far shorter than
// anything a person notices, and a sleep's wake-up costs as much as a quick statement.
constexpr std::chrono::microseconds kSpin{200};
constexpr std::chrono::microseconds kSpinForEnd{1000};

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
    if (spinFor(std::min(timeout, kSpinForEnd), [this] { return finished(); }))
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

void Call::reuse(const QString& what) {
    what_ = what;
    finished_.store(false, std::memory_order_relaxed);
    released_.store(false, std::memory_order_relaxed);
    cancelled_.store(false, std::memory_order_relaxed);
    lockWait_.store(false, std::memory_order_relaxed);
    done_.store(-1, std::memory_order_relaxed);
    total_.store(-1, std::memory_order_relaxed);
    wake.store(nullptr, std::memory_order_relaxed);
}

void Call::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_.store(true);  // seq_cst: against the waiter that sets `wake` and then looks
    }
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

void ConnectionThread::call(const std::shared_ptr<Call>& c, WorkRef work, CallWaiter& waiter) {
    if (isCurrent() || !thread_->isRunning()) {
        work();
        c->finish();
        c->released_.store(true, std::memory_order_release);
        return;
    }
    c->work_ = work;
    // The slot when nothing waits in the queue (calls run in the order handed over); calls are
    // handed over by one thread at a time, the one the connection's owner works in.
    if (pending_.load(std::memory_order_acquire) == 0 && !slot_.load(std::memory_order_acquire)) {
        inSlot_ = c;
        slot_.store(c.get());  // seq_cst: against the thread that says it sleeps, then looks
        if (sleeping_.load()) {
            // It holds the mutex from saying so until it waits: once we have it, it waits.
            { std::lock_guard lock(mutex_); }
            cv_.notify_one();
        }
    } else {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(c);
            pending_.fetch_add(1, std::memory_order_release);
        }
        cv_.notify_one();
    }
    waiter.wait(*c);
    if (c->thrown_)
        std::rethrow_exception(std::exchange(c->thrown_, nullptr));
}

std::shared_ptr<Call> ConnectionThread::take() {
    const auto handed = [this] {
        return slot_.load(std::memory_order_acquire) || pending_.load(std::memory_order_acquire) > 0;
    };
    if (!spinFor(kSpin, handed)) {
        std::unique_lock lock(mutex_);
        sleeping_.store(true);  // seq_cst: against the hand-over that fills the slot, then looks
        cv_.wait(lock, [&] { return handed() || stopping_; });
        sleeping_.store(false);
    }
    // The slot's call was handed over before anything in the queue.
    if (slot_.load(std::memory_order_acquire)) {
        std::shared_ptr<Call> c = std::move(inSlot_);
        slot_.store(nullptr, std::memory_order_release);
        return c;
    }
    std::lock_guard lock(mutex_);
    if (queue_.empty())
        return nullptr;  // stopping
    std::shared_ptr<Call> c = std::move(queue_.front());
    queue_.pop_front();
    pending_.fetch_sub(1, std::memory_order_release);
    return c;
}

void ConnectionThread::loop() {
    while (std::shared_ptr<Call> c = take()) {
        try {
            (*c->work_)();
        } catch (...) {
            c->thrown_ = std::current_exception();
        }
        c->work_.reset();
        c->finish();
        c->released_.store(true, std::memory_order_release);
    }
}

}  // namespace host
