#include "common/DurableFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/DurableFileCalls.h"

namespace ovistra {

namespace fs = std::filesystem;

DurableFileCalls& durableFileCalls() {
    static DurableFileCalls calls{::write, ::fsync, ::rename, ::unlink};
    return calls;
}

namespace {

// Big enough that a model file copies at disk speed, small enough to stay out of the way.
constexpr std::size_t kCopyBlock = 1 << 20;
// As deep as the kernel itself follows links.
constexpr int kMaxLinks = 40;

FileWriteResult failure(int errnum, const std::string& step = {}) {
    std::string why = std::strerror(errnum);
    if (!step.empty()) {
        why += " (" + step + ")";
    }
    return FileWriteResult{std::move(why), errnum};
}

// Writes every byte, going on after short writes and interrupted calls.
FileWriteResult writeAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = durableFileCalls().write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failure(errno);
        }
        if (n == 0) {
            // A regular file that takes nothing has no room left.
            return failure(ENOSPC);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The file a path names once its symbolic links are followed: the link stays a link, as it
// did when the settings were written through QSaveFile.
fs::path finalTarget(const fs::path& file) {
    fs::path at = file;
    std::error_code ec;
    for (int i = 0; i < kMaxLinks && fs::is_symlink(at, ec); ++i) {
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) {
            break;
        }
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return at;
}

fs::path folderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// A rename or removal is only durable once the folder that lists it is on disk too.
FileWriteResult syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return failure(errno, "opening the folder to sync it");
    }
    int rc = durableFileCalls().fsync(fd);
    const int err = errno;
    ::close(fd);
    // A file system that cannot sync a folder has nothing more to do for it.
    if (rc != 0 && err != EINVAL && err != ENOTSUP) {
        return failure(err, "syncing the folder");
    }
    return {};
}

// Creates a temporary file beside `target` with a name no other writer uses.
int createTemporary(const fs::path& target, mode_t mode, std::string* name, int* err) {
    static std::atomic<unsigned> counter{0};
    const std::string stem =
        (folderOf(target) / ("." + target.filename().string() + ".tmp-")).string() +
        std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = stem + std::to_string(counter.fetch_add(1));
        const int fd =
            ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            *err = errno;
            return fd;
        }
    }
    *err = EEXIST;
    return -1;
}

FileWriteResult replaceWith(const fs::path& file, std::optional<mode_t> mode,
                            const std::function<FileWriteResult(int)>& fill) {
    const fs::path target = finalTarget(file);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    const bool hadOld = exists && S_ISREG(old.st_mode);
    // A link is followed to replace the file it names; one that names a device or a FIFO
    // (a settings file linked to /dev/zero) would have us rename over that node, which as root
    // replaces /dev/zero itself. A non-regular file at the path itself is only a name in our
    // folder, and replacing it is what a damaged record needs.
    if (exists && !hadOld && target != file) {
        return failure(EINVAL, "the link names " + target.string() + ", not a regular file");
    }
    // Never wider than the final bits while the content is written: an asked-for mode from the
    // start, the old file's bits after a private start, a new file as any new file.
    const mode_t createMode = mode ? *mode : hadOld ? S_IRUSR | S_IWUSR : 0666;

    std::string tmp;
    int err = 0;
    const int fd = createTemporary(target, createMode, &tmp, &err);
    if (fd < 0) {
        return failure(err, "creating a file in " + folderOf(target).string());
    }
    const auto abandon = [&](FileWriteResult why) {
        ::close(fd);
        durableFileCalls().unlink(tmp.c_str());
        return why;
    };
    // The umask may have taken bits that were asked for.
    const std::optional<mode_t> finalMode = mode     ? mode
                                            : hadOld ? std::optional<mode_t>(old.st_mode & 0777)
                                                     : std::nullopt;
    if (finalMode && ::fchmod(fd, *finalMode) != 0) {
        return abandon(failure(errno, "setting its permissions"));
    }
    if (FileWriteResult written = fill(fd); !written) {
        return abandon(std::move(written));
    }
    if (durableFileCalls().fsync(fd) != 0) {
        return abandon(failure(errno, "flushing to disk"));
    }
    // Some file systems report a lost write only when the file is closed.
    if (::close(fd) != 0) {
        const int closeErr = errno;
        durableFileCalls().unlink(tmp.c_str());
        return failure(closeErr, "closing");
    }
    if (durableFileCalls().rename(tmp.c_str(), target.c_str()) != 0) {
        const int renameErr = errno;
        durableFileCalls().unlink(tmp.c_str());
        return failure(renameErr, "replacing " + target.filename().string());
    }
    return syncFolder(folderOf(target));
}

}  // namespace

FileWriteResult replaceFileDurably(const fs::path& file, std::string_view bytes,
                                   std::optional<mode_t> mode) {
    return replaceWith(file, mode,
                       [bytes](int fd) { return writeAll(fd, bytes.data(), bytes.size()); });
}

FileWriteResult replaceFileDurablyWithCopy(const fs::path& file, const fs::path& source,
                                           std::optional<mode_t> mode) {
    // Without O_NONBLOCK a FIFO in the source's place would hold the open until a writer came.
    const int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        return failure(errno, "opening " + source.string());
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return failure(EINVAL, source.string() + " is not a regular file");
    }
    FileWriteResult result = replaceWith(file, mode, [in, &source](int fd) {
        std::vector<char> block(kCopyBlock);
        for (;;) {
            const ssize_t n = ::read(in, block.data(), block.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return failure(errno, "reading " + source.string());
            }
            if (n == 0) {
                return FileWriteResult{};
            }
            if (FileWriteResult written = writeAll(fd, block.data(), static_cast<std::size_t>(n));
                !written) {
                return written;
            }
        }
    });
    ::close(in);
    return result;
}

FileWriteResult removeFileDurably(const fs::path& file) {
    if (durableFileCalls().unlink(file.c_str()) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return failure(errno, "removing " + file.filename().string());
    }
    return syncFolder(folderOf(file));
}

}  // namespace ovistra
