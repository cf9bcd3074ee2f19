/*
 * Runs database work on one thread of its own. A caller pushes a shared Call onto a queue guarded
 * by a mutex and waits for it through the installed CallWaiter, or through the blocking default.
 * The thread's loop takes calls in order, runs their work, keeps what the work threw, and marks
 * each call finished. Call's atomics carry its state between the two threads. cancel records when
 * it was asked, so giveUpIfUnanswered can drop the session once the grace period has passed.
 */
#include "host/core/connectionthread.h"

#include <QAbstractEventDispatcher>
#include <utility>

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// Blocks: the waiter of a program without windows, and of work done before any is shown.
class BlockingWaiter : public CallWaiter {
public:
    // Polls every 100 ms rather than waiting once, so a cancel asked from elsewhere and left
    // unanswered past kCancelGrace still ends in giveUp.
    void wait(Call& call) override {
        while (!call.waitFinished(std::chrono::milliseconds(100)))
            call.giveUpIfUnanswered();
    }
};

BlockingWaiter blockingWaiter;
std::atomic<CallWaiter*> installedWaiter{nullptr};

}  // namespace

bool Call::waitFinished(std::chrono::microseconds timeout) {
    if (finished())
        return true;
    std::unique_lock lock(mutex_);
    // The predicate is checked again under the mutex, and finish sets the flag under the same
    // mutex, so its notify cannot slip in between the check and the sleep.
    return cv_.wait_for(lock, timeout, [this] { return finished(); });
}

void Call::cancel() {
    if (finished() || cancelled_.load())
        return;
    // The time is stored before the flag, so a waiter that sees the cancel also finds when it
    // began. The exchange lets only the first of several racing cancels reach the server.
    cancelledAt_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    if (cancelled_.exchange(true))
        return;
    if (cancelOnServer)
        cancelOnServer();
}

void Call::giveUpIfUnanswered() {
    if (!cancelRequested() || finished() || givenUp())
        return;
    const Clock::time_point at{Clock::duration(cancelledAt_.load(std::memory_order_relaxed))};
    // For example, with a cancel at t, a check at t+300 ms does nothing; at t+600 ms the exchange
    // lets only one caller run giveUp.
    if (Clock::now() - at < kCancelGrace || givenUp_.exchange(true))
        return;
    if (giveUp)
        giveUp();
}

quint64 Call::nextId() {
    static std::atomic<quint64> last{0};
    return ++last;
}

// Meant for a call that released() reports as done. Every flag and counter returns to a fresh
// call's value, under a new id.
void Call::reuse(const QString& what) {
    what_ = what;
    id_.store(nextId(), std::memory_order_release);
    finished_.store(false, std::memory_order_relaxed);
    released_.store(false, std::memory_order_relaxed);
    cancelled_.store(false, std::memory_order_relaxed);
    givenUp_.store(false, std::memory_order_relaxed);
    cancelledAt_.store(0, std::memory_order_relaxed);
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
    // On the connection thread itself, queuing would wait on its own loop forever; a thread that
    // is not running has no loop to take the call. Either way, the work runs here.
    if (isCurrent() || !thread_->isRunning()) {
        work();
        c->finish();
        c->released_.store(true, std::memory_order_release);
        return;
    }
    c->work_ = work;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(c);
    }
    cv_.notify_one();
    waiter.wait(*c);
    // The exchange clears thrown_, so a reused call does not throw it again.
    if (c->thrown_)
        std::rethrow_exception(std::exchange(c->thrown_, nullptr));
}

std::shared_ptr<Call> ConnectionThread::take() {
    std::unique_lock lock(mutex_);
    // take returns null only once the queue is empty, so calls handed over before stop still run.
    cv_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty())
        return nullptr;  // stopping
    std::shared_ptr<Call> c = std::move(queue_.front());
    queue_.pop_front();
    return c;
}

void ConnectionThread::loop() {
    while (std::shared_ptr<Call> c = take()) {
        try {
            (*c->work_)();
        } catch (...) {
            c->thrown_ = std::current_exception();
        }
        // The WorkRef points into the caller's frame, which may be gone as soon as the caller sees
        // the call finished, so it is dropped first.
        c->work_.reset();
        c->finish();
        c->released_.store(true, std::memory_order_release);
    }
}

}  // namespace host
