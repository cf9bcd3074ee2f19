#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <thread>
#include <utility>

namespace host {

// Runs `work` on a thread of its own while this (the window) thread goes on in an event loop of its
// own, calling `poll` every 50 ms: the window stays painted and a progress dialog's Cancel is read,
// however long the work takes (a workbook's finishing step, a print job sent over the network).
// `input`: whether the loop takes the user's input; only where a modal dialog guards the window,
// so that no second run starts meanwhile. Returns what `work` returned.
// A plain thread (not QtConcurrent): one step at a time, and that module is not needed elsewhere.
template <typename Work>
auto runAside(Work work, const std::function<void()>& poll = {}, bool input = false) {
    decltype(work()) result{};
    QEventLoop loop;
    QTimer poller;
    if (poll) {
        QObject::connect(&poller, &QTimer::timeout, &loop, poll);
        poller.start(50);
    }
    std::thread worker([&] {
        result = work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return result;
}

}  // namespace host
