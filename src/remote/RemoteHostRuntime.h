#pragma once

#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/LogSink.h"
#include "remote/RemoteHostCore.h"

namespace ovistra {

class RemoteTcpTransport;

// The host core and its TCP transport on their own thread "vantor.remote" (a QThread with an
// event loop: the sockets and the clock's timers need one). Other threads reach the core only
// through post() and call(); the remote thread never waits for anyone.
class RemoteHostRuntime {
public:
    // What the core needs besides the network and the thread hops, which the runtime supplies.
    // `deps.io`, `deps.postToSelf` are set by the runtime.
    explicit RemoteHostRuntime(RemoteHostCore::Deps deps,
                               std::function<void(const RemoteLinkPhase&)> onPhase,
                               std::function<void(int, int, double)> onGlasses);
    // stop(2 s) when not stopped yet; a thread that still runs after a further second is left
    // running, never destroyed.
    ~RemoteHostRuntime();
    RemoteHostRuntime(const RemoteHostRuntime&) = delete;
    RemoteHostRuntime& operator=(const RemoteHostRuntime&) = delete;

    // Runs `task` on the remote thread later; nothing once stopped.
    void post(std::function<void(RemoteHostCore&)> task);

    // Runs `task` on the remote thread and waits for its result at most `bound`; none when the
    // bound passed or the runtime is stopped. Never call it on the remote thread.
    template <typename T>
    std::optional<T> call(std::function<T(RemoteHostCore&)> task,
                          std::chrono::milliseconds bound = std::chrono::milliseconds(2000)) {
        struct Slot {
            std::mutex m;
            std::condition_variable cv;
            std::optional<T> value;
        };
        {
            std::lock_guard lock(m_);
            if (stopped_) {
                return std::nullopt;
            }
        }
        auto slot = std::make_shared<Slot>();
        post([slot, task = std::move(task)](RemoteHostCore& core) {
            T v = task(core);
            std::lock_guard lock(slot->m);
            slot->value = std::move(v);
            slot->cv.notify_all();
        });
        std::unique_lock lock(slot->m);
        slot->cv.wait_for(lock, bound, [&] { return slot->value.has_value(); });
        return slot->value;
    }

    // Stops listening (a running stream gets its streamStop), ends the links and the thread;
    // waits at most `bound` for the thread.
    void stop(std::chrono::milliseconds bound);

    bool onRemoteThread() const;
    // True until the thread has ended (after stop(): it did not end within the bound).
    bool threadRunning() const;

    // Where other threads hand the stream's rendered frames: the encoder is called on the
    // caller's thread, without a hop through the remote thread. Outlives the runtime safely.
    std::shared_ptr<RemoteVideoIntake> videoIntake() const { return intake_; }

private:
    class Worker;
    std::unique_ptr<QThread> thread_;
    LogSink log_;
    Worker* worker_ = nullptr;  // lives on thread_
    std::shared_ptr<RemoteVideoIntake> intake_ = std::make_shared<RemoteVideoIntake>();
    std::mutex m_;
    bool stopped_ = false;
};

}  // namespace ovistra
