#include "common/BoundedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/BoundedFileCalls.h"

namespace ovistra {

namespace fs = std::filesystem;

BoundedFileCalls& boundedFileCalls() {
    static BoundedFileCalls calls{::read};
    return calls;
}

namespace {

using Outcome = BoundedRead::Outcome;

BoundedRead refused(Outcome outcome, std::string reason, std::string error = {}) {
    BoundedRead r;
    r.outcome = outcome;
    r.reason = std::move(reason);
    r.error = std::move(error);
    return r;
}

BoundedRead unreadable(int errnum) {
    // A path whose folder is a file, or that vanished since it was looked at, holds nothing.
    if (errnum == ENOENT || errnum == ENOTDIR) {
        return {};
    }
    const std::string why = std::strerror(errnum);
    return refused(Outcome::unreadable, "cannot be read: " + why, why);
}

// Nothing when `st` describes a regular file within the cap; otherwise why not. `link` names
// where a symbolic link led, for the reason to say so.
std::optional<BoundedRead> refusal(const struct stat& st, std::uint64_t cap,
                                   const std::string& link) {
    if (!S_ISREG(st.st_mode)) {
        const bool special = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
                             S_ISSOCK(st.st_mode);
        const std::string what = link.empty() ? std::string("is ") + fileKindName(st.st_mode)
                                              : std::string("is a link to ") +
                                                    fileKindName(st.st_mode) + " (" + link + ")";
        return refused(special ? Outcome::special : Outcome::notRegular,
                       what + ", not a regular file");
    }
    if (static_cast<std::uint64_t>(st.st_size) > cap) {
        return refused(Outcome::tooLarge, "is too large (" + std::to_string(st.st_size) +
                                              " bytes; at most " + std::to_string(cap) + ")");
    }
    return std::nullopt;
}

// Where a symbolic link at `file` finally leads; empty when `file` is no link.
std::string linkTarget(const fs::path& file) {
    if (struct stat own{}; ::lstat(file.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
        std::error_code ec;
        return fs::canonical(file, ec).string();
    }
    return {};
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

const char* fileKindName(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "something else";
}

std::string whyNotARegularFile(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return {};
    }
    auto no = refusal(st, std::numeric_limits<std::uint64_t>::max(), linkTarget(file));
    return no ? no->reason : std::string();
}

BoundedRead readFileBounded(const fs::path& file, std::uint64_t cap) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return unreadable(errno);
    }
    const std::string link = linkTarget(file);
    if (auto no = refusal(st, cap, link)) {
        return std::move(*no);
    }

    // Non-blocking and without taking a terminal: should the path have become a FIFO or a
    // device since it was looked at, the open returns at once and the check below refuses it.
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        return unreadable(errno);
    }
    if (::fstat(fd.get(), &st) != 0) {
        return unreadable(errno);
    }
    if (auto no = refusal(st, cap, link)) {
        return std::move(*no);
    }

    BoundedRead r;
    r.outcome = Outcome::read;
    // The size is only a hint: the file may grow or shrink while it is read.
    r.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    while (done <= cap) {
        if (done == r.bytes.size()) {
            r.bytes.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(cap + 1, std::uint64_t{r.bytes.size()} * 2)));
        }
        const ssize_t n =
            boundedFileCalls().read(fd.get(), r.bytes.data() + done, r.bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return unreadable(errno);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (done > cap) {
        return refused(Outcome::tooLarge, "is too large (more than " + std::to_string(cap) +
                                              " bytes, still growing while read)");
    }
    r.bytes.resize(done);
    return r;
}

fs::path corruptAsideName(const fs::path& file) {
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::path aside = file;
    aside += std::string(".corrupt-") + stamp;
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n) {
        aside = file;
        aside += std::string(".corrupt-") + stamp + "-" + std::to_string(n);
    }
    return aside;
}

}  // namespace ovistra
