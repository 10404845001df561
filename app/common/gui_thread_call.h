// Calls into the user-interface thread. Any thread may ask for a call; it
// runs on the thread that owns the context object while the caller waits,
// which is how the monitor thread reaches the windows: no widget is ever
// touched off that thread. The user-interface thread, in turn, can wait for
// work of another thread while it still delivers that thread's calls.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <functional>
#include <type_traits>

namespace nivlor {

// Runs fnCall on pContext's thread and returns its result once it has run.
// On that thread itself it is a plain call.
template <typename Function>
auto CallOnGuiThread(QObject* pContext, Function&& fnCall) -> std::invoke_result_t<Function> {
    using Result = std::invoke_result_t<Function>;
    if (QThread::currentThread() == pContext->thread())
        return fnCall();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(pContext, std::forward<Function>(fnCall),
                                  Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            pContext, [&result, &fnCall] { result = fnCall(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

// Runs fnBlocking on a thread of its own and returns when it has returned;
// meanwhile this thread delivers the calls other threads make into it, but
// no user input, so that a thread fnBlocking waits for is never stuck in a
// call to this one.
void RunWhileDelivering(const std::function<void()>& fnBlocking);

} // namespace nivlor
