#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ovistra {

// A dedicated thread with a name the debugger and `top -H` show ("vantor.depth", ...).
// A thread is never destroyed while it runs: stop() joins it, or, when it does not end within
// the bound, detaches it (its body keeps the state it needs alive through its own captures)
// and reports that through the returned flag so the owner can log it.
class NamedThread {
public:
    NamedThread() = default;
    NamedThread(std::string name, std::function<void()> body);
    ~NamedThread();

    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;
    NamedThread(NamedThread&& other) noexcept;
    NamedThread& operator=(NamedThread&& other) noexcept;

    const std::string& name() const { return name_; }
    bool joinable() const { return thread_.joinable(); }
    bool isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }
    bool finished() const;

    // Waits up to `bound` for the body to return. True when it was joined; false when it was
    // still running and has been detached (or there was no thread).
    bool joinFor(std::chrono::milliseconds bound);
    void join();

    // Threads detached by joinFor() whose body has not returned yet. A quit with one running
    // must end the process without running the destructors of what that body still uses.
    static int detachedRunning();

    // Names the calling thread; Linux keeps at most 15 bytes of it.
    static void setCurrentName(const std::string& name);

private:
    struct Done;
    std::string name_;
    std::shared_ptr<Done> done_;
    std::thread thread_;
};

}  // namespace ovistra
