#include "support/Tmpfs.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ovistra::test {

namespace {

constexpr const char* kFillName = ".fill";

}  // namespace

Tmpfs::Tmpfs(const std::filesystem::path& at, std::uint64_t bytes) : at_(at) {
    std::error_code ec;
    std::filesystem::create_directories(at_, ec);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("mount: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

Tmpfs::~Tmpfs() {
    if (mounted_ && ::umount2(at_.c_str(), 0) != 0) {
        ::umount2(at_.c_str(), MNT_DETACH);
    }
}

bool Tmpfs::setReadOnly(bool readOnly) {
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV |
                                (readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL);
    return mounted_ && ::mount("tmpfs", at_.c_str(), "tmpfs", flags, nullptr) == 0;
}

std::uint64_t Tmpfs::freeBytes() const {
    struct statvfs st {};
    if (::statvfs(at_.c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::uint64_t Tmpfs::blockSize() const {
    struct statvfs st {};
    return ::statvfs(at_.c_str(), &st) == 0 ? st.f_frsize : 4096;
}

bool Tmpfs::fill(std::uint64_t leaveFree) {
    const auto file = at_ / kFillName;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::vector<char> block(blockSize(), 'x');
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
    }
    bool ok = true;
    if (leaveFree > 0) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const auto give = static_cast<off_t>(leaveFree);
        ok = size >= give && ::ftruncate(fd, size - give) == 0;
    }
    ::close(fd);
    return ok && freeBytes() == leaveFree;
}

void Tmpfs::unfill() {
    std::error_code ec;
    std::filesystem::remove(at_ / kFillName, ec);
}

}  // namespace ovistra::test
