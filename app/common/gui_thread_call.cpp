#include "app/common/gui_thread_call.h"

#include <QEventLoop>
#include <thread>

namespace nivlor {

void RunWhileDelivering(const std::function<void()>& fnBlocking) {
    QEventLoop loop;
    std::thread worker([&loop, &fnBlocking] {
        fnBlocking();
        // Queued, so that a quit that comes before exec still ends it.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

} // namespace nivlor
