#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLockFile>
#include <QString>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace ovistra::test {

// What another user can leave where a launch looks for the running instance: a lock file held by
// a live process (this one) and a socket that answers every request "ok :0", as an instance on
// display :0 would. The socket is served from a thread of its own, so that it answers also while
// the test waits for a launch to end. It keeps what it was sent.
class ImpostorInstance {
public:
    ImpostorInstance(const std::filesystem::path& lock, const std::filesystem::path& socket)
        : lock_(QString::fromStdString(lock.string())), lockPath_(lock), socketPath_(socket) {
        locked_ = lock_.tryLock(0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (socket.string().size() >= sizeof(address.sun_path)) {
            return;
        }
        std::strcpy(address.sun_path, socket.c_str());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        listening_ =
            fd_ >= 0 &&
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(fd_, 8) == 0;
        if (listening_) {
            thread_ = std::thread([this] { serve(); });
        }
    }
    ~ImpostorInstance() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(socketPath_.c_str());
        }
    }
    ImpostorInstance(const ImpostorInstance&) = delete;
    ImpostorInstance& operator=(const ImpostorInstance&) = delete;

    bool ok() const { return locked_ && listening_; }
    // Gives the lock file and the socket to `uid`, as the other user's own process would have
    // made them.
    bool giveTo(uid_t uid, gid_t gid) const {
        return ::lchown(lockPath_.c_str(), uid, gid) == 0 &&
               ::lchown(socketPath_.c_str(), uid, gid) == 0;
    }
    // How many connections came, and what they sent.
    int connections() const { return connections_; }
    std::string heard() const {
        std::lock_guard lock(mutex_);
        return heard_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd listening{fd_, POLLIN, 0};
            if (::poll(&listening, 1, 50) <= 0) {
                continue;
            }
            const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                continue;
            }
            ++connections_;
            // One request line, within a second.
            std::string request;
            char bytes[64];
            for (pollfd p{peer, POLLIN, 0};
                 request.find('\n') == std::string::npos && ::poll(&p, 1, 1000) > 0;) {
                const ssize_t n = ::read(peer, bytes, sizeof(bytes));
                if (n <= 0) {
                    break;
                }
                request.append(bytes, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                heard_ += request;
            }
            constexpr char kAnswer[] = "ok :0\n";
            ::send(peer, kAnswer, sizeof(kAnswer) - 1, MSG_NOSIGNAL);
            ::close(peer);
        }
    }

    QLockFile lock_;
    std::filesystem::path lockPath_;
    std::filesystem::path socketPath_;
    bool locked_ = false;
    bool listening_ = false;
    int fd_ = -1;
    std::atomic<bool> stop_ = false;
    std::atomic<int> connections_ = 0;
    mutable std::mutex mutex_;
    std::string heard_;
    std::thread thread_;
};

}  // namespace ovistra::test
