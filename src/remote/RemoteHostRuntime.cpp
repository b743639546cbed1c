#include "remote/RemoteHostRuntime.h"

#include <QMetaObject>
#include <QObject>

#include "remote/RemoteTcpTransport.h"

namespace ovistra {

class RemoteHostRuntime::Worker final : public QObject {
public:
    std::unique_ptr<RemoteTcpTransport> transport;
    std::unique_ptr<RemoteHostCore> core;

    void run(std::function<void()> task) {
        QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
    }
};

RemoteHostRuntime::RemoteHostRuntime(RemoteHostCore::Deps deps,
                                     std::function<void(const RemoteLinkPhase&)> onPhase,
                                     std::function<void(int, int, double)> onGlasses)
    : thread_(std::make_unique<QThread>()), log_(deps.log) {
    thread_->setObjectName(QStringLiteral("vantor.remote"));
    worker_ = new Worker;
    worker_->moveToThread(thread_.get());
    thread_->start();
    deps.videoIntake = intake_;
    Worker* w = worker_;
    w->run([w, deps = std::move(deps), onPhase = std::move(onPhase),
            onGlasses = std::move(onGlasses)]() mutable {
        w->transport = std::make_unique<RemoteTcpTransport>();
        deps.io = w->transport.get();
        deps.postToSelf = [w](RemoteHostCore::Task t) { w->run(std::move(t)); };
        w->core = std::make_unique<RemoteHostCore>(std::move(deps));
        w->core->onPhase = std::move(onPhase);
        w->core->onGlassesDisplay = std::move(onGlasses);
        w->transport->setCore(w->core.get());
    });
}

RemoteHostRuntime::~RemoteHostRuntime() {
    stop(std::chrono::milliseconds(2000));
    if (thread_->isRunning()) {
        thread_->wait(1000);
    }
    if (thread_->isRunning()) {
        // Destroying a running QThread ends the process (qFatal); the thread and its worker are
        // left to it instead, as a detached thread keeps what it uses.
        if (log_) {
            log_("remote: thread vantor.remote did not stop in time; left running");
        }
        [[maybe_unused]] QThread* leftRunning = thread_.release();
        return;
    }
    delete worker_;
}

bool RemoteHostRuntime::threadRunning() const {
    return thread_->isRunning();
}

void RemoteHostRuntime::post(std::function<void(RemoteHostCore&)> task) {
    std::lock_guard lock(m_);
    if (stopped_) {
        return;
    }
    Worker* w = worker_;
    w->run([w, task = std::move(task)] {
        if (w->core) {
            task(*w->core);
        }
    });
}

bool RemoteHostRuntime::onRemoteThread() const {
    return QThread::currentThread() == thread_.get();
}

void RemoteHostRuntime::stop(std::chrono::milliseconds bound) {
    {
        std::lock_guard lock(m_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
    }
    Worker* w = worker_;
    QThread* t = thread_.get();
    w->run([w, t] {
        if (w->core) {
            w->core->stopListening();
        }
        if (w->transport) {
            w->transport->flushClosing(500);
        }
        w->core.reset();
        w->transport.reset();
        t->quit();
    });
    thread_->wait(QDeadlineTimer(bound));
}

}  // namespace ovistra
