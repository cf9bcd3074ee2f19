#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

class QAbstractEventDispatcher;

namespace host {

// A callable referred to, not owned, for work the caller waits for (its frame outlives the call).
// std::function would copy each statement's lambda to the heap; C++26's std::function_ref is this.
class WorkRef {
public:
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, WorkRef>) WorkRef(F&& f)  // NOLINT: converts like std::function
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          invoke_([](void* o) { (*static_cast<std::remove_reference_t<F>*>(o))(); }) {}
    void operator()() const { invoke_(object_); }

private:
    void* object_;
    void (*invoke_)(void*);
};

// One piece of database work handed to the connection thread, as the waiting thread sees it: what
// it is for, whether it has finished, how far it has come, and a way to give up. Everything here
// may be used from any thread. Both threads hold it (std::shared_ptr): the waiting one may go on as
// soon as it sees the call finished, without waiting for the connection thread to let go.
class Call {
public:
    explicit Call(QString what) : what_(std::move(what)) {}
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    // Whether the connection thread is done with the call (finished, and nothing of it touched any
    // more); then reuse() makes it ready to be handed over again.
    bool released() const { return released_.load(std::memory_order_acquire); }
    void reuse(const QString& what);

    // Which call this is: a call object is used again (reuse) for later calls, each with an id of
    // its own, never 0.
    quint64 id() const { return id_.load(std::memory_order_acquire); }

    // What the call waits for, in the clerk's words ("Reading the order…").
    const QString& what() const { return what_; }
    bool finished() const { return finished_.load(); }  // seq_cst: see finish()
    // Waits up to `timeout` for the call to finish; true once it has. Blocks on a condition: the
    // connection thread wakes it as the call ends.
    bool waitFinished(std::chrono::microseconds timeout);

    // Asks the call to stop: the server is told to cancel what the session runs, and the call fails
    // as cancelled by the user. Nothing happens once the call has finished. Never waits for the
    // server: the request goes out from a thread of its own.
    void cancel();
    bool cancelRequested() const { return cancelled_.load(std::memory_order_acquire); }

    // Whether the server says the session waits for a record another session holds.
    bool waitingForLock() const { return lockWait_.load(std::memory_order_relaxed); }
    void setWaitingForLock(bool waiting) { lockWait_.store(waiting, std::memory_order_relaxed); }
    // How far long work has come: items done, and of how many (-1: unknown).
    void setProgress(qint64 done, qint64 total = -1) {
        total_.store(total, std::memory_order_relaxed);
        done_.store(done, std::memory_order_relaxed);
    }
    qint64 progressDone() const { return done_.load(std::memory_order_relaxed); }
    qint64 progressTotal() const { return total_.load(std::memory_order_relaxed); }

    // For the waiting thread, now and then while it waits: once a cancel has gone unanswered for
    // kCancelGrace, the statement is given up (giveUp): the session is dropped, so the server rolls
    // back what it had begun, and the call ends at once. Never blocks.
    void giveUpIfUnanswered();
    bool givenUp() const { return givenUp_.load(std::memory_order_acquire); }
    static constexpr std::chrono::milliseconds kCancelGrace{500};

    // What tells the server to stop, and what drops the session when it does not (set before the
    // call starts; both return at once, neither waits for the network).
    std::function<void()> cancelOnServer;
    std::function<void()> giveUp;
    // Where the server can tell a lock wait only when asked (set before the call starts): asks it
    // from a thread of its own and returns at once; the answer arrives in setWaitingForLock().
    std::function<void()> askLockWait;
    // The event dispatcher of a waiting thread that is to be woken when the call finishes.
    // Set by the waiting thread, read by the connection thread when the call finishes.
    std::atomic<QAbstractEventDispatcher*> wake{nullptr};

private:
    friend class ConnectionThread;
    void finish();

    static quint64 nextId();

    QString what_;
    std::atomic<quint64> id_{nextId()};
    std::optional<WorkRef> work_;
    std::exception_ptr thrown_;  // what `work_` threw, passed on to the waiting thread
    std::atomic<bool> finished_{false};
    std::atomic<bool> released_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> givenUp_{false};
    std::atomic<std::chrono::steady_clock::rep> cancelledAt_{0};
    std::atomic<bool> lockWait_{false};
    std::atomic<qint64> done_{-1};
    std::atomic<qint64> total_{-1};
    std::mutex mutex_;
    std::condition_variable cv_;
};

// How a thread waits for its call: CallWaiter::wait returns once call.finished(). The default one
// blocks; the program's windows install one that keeps them painting and offers Cancel.
class CallWaiter {
public:
    virtual ~CallWaiter() = default;
    virtual void wait(Call& call) = 0;
    // Several calls waited for as one (a window's save: backup, update, commit), on the thread that
    // makes them: the waiting window counts from the span's start and stays from one call to the
    // next, and a Cancel pressed in it stops the call running then and every later one of the span
    // as it starts. Spans nest; the outermost counts.
    virtual void beginSpan() {}
    virtual void endSpan() {}
};
CallWaiter& callWaiter();
// Installs `w` (nullptr: the default) and returns the one it replaces.
CallWaiter* setCallWaiter(CallWaiter* w);

// A span of calls (CallWaiter::beginSpan) for as long as it lives.
class CallSpan {
public:
    CallSpan() : waiter_(callWaiter()) { waiter_.beginSpan(); }
    ~CallSpan() { waiter_.endSpan(); }
    CallSpan(const CallSpan&) = delete;
    CallSpan& operator=(const CallSpan&) = delete;

private:
    CallWaiter& waiter_;
};

// The thread a database connection lives on: Qt lets a connection be used only by the thread that
// opened it, so the connection is opened, used and closed here and nowhere else. Calls run one at a
// time in the order they were handed over.
//
// The hand-over is a plain queue under a mutex, the thread sleeping on a condition until a call
// comes, rather than queued signals: a statement's round trip through Qt's event loop costs more
// than a quick SQLite statement itself. Neither side spins.
class ConnectionThread {
public:
    ConnectionThread();
    ~ConnectionThread();
    ConnectionThread(const ConnectionThread&) = delete;
    ConnectionThread& operator=(const ConnectionThread&) = delete;

    // Runs `work` on the connection thread and returns when it has run, waiting through `waiter`;
    // what `work` throws is thrown here. On the connection thread itself `work` runs at once.
    void call(const std::shared_ptr<Call>& call, WorkRef work, CallWaiter& waiter);
    bool isCurrent() const { return QThread::currentThread() == thread_.get(); }
    // Ends the thread once the calls handed over have run.
    void stop();

private:
    void loop();
    std::shared_ptr<Call> take();

    std::unique_ptr<QThread> thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Call>> queue_;
    bool stopping_ = false;
};

}  // namespace host
