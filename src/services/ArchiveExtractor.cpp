#include "services/ArchiveExtractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/ArchiveReader.h"

namespace ovistra {

namespace fs = std::filesystem;
using platform::ArchiveEntry;

namespace {

// Splits at "/" and drops empty and "." pieces; nothing when a piece is "..".
std::optional<std::vector<std::string>> pieces(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string piece = text.substr(start, end - start);
        if (piece == "..") {
            return std::nullopt;
        }
        if (!piece.empty() && piece != ".") {
            out.push_back(std::move(piece));
        }
        start = end + 1;
    }
    return out;
}

// Every folder between the root and `relative`'s parent must be a real folder made by this
// extraction, never a symlink: an entry is never written through a link.
void makeParents(const fs::path& root, const fs::path& relative) {
    fs::path at = root;
    for (const fs::path& piece : relative.parent_path()) {
        at /= piece;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(at, ec);
        if (fs::is_symlink(st)) {
            throw ExtractRefused("entry under a symlink: " + relative.string());
        }
        if (!fs::exists(st)) {
            fs::create_directory(at);
            fs::permissions(at, fs::perms(0755));
        } else if (!fs::is_directory(st)) {
            throw ExtractRefused("entry under a file: " + relative.string());
        }
    }
}

}  // namespace

fs::path safeRelativePath(const std::string& stored) {
    if (stored.empty() || stored.front() == '/') {
        throw ExtractRefused("absolute or empty path: " + stored);
    }
    if (stored.find('\\') != std::string::npos || stored.find('\0') != std::string::npos) {
        throw ExtractRefused("path with a backslash: " + stored);
    }
    auto parts = pieces(stored);
    if (!parts) {
        throw ExtractRefused("path with \"..\": " + stored);
    }
    if (parts->empty()) {
        throw ExtractRefused("empty path: " + stored);
    }
    fs::path out;
    for (const auto& p : *parts) {
        out /= p;
    }
    return out;
}

bool symlinkStaysInside(const fs::path& linkPath, const std::string& target) {
    if (target.empty() || target.front() == '/') {
        return false;
    }
    // Lexically from the link's folder. A link inside a top-level folder (the application
    // folder, which the swap moves into the install prefix) may climb to that folder but never
    // to the unpack root: after the swap the root is the prefix. A link at the top level may not
    // climb at all.
    long depth = 0;
    for (const fs::path& piece : linkPath.parent_path()) {
        (void)piece;
        ++depth;
    }
    const long floor = depth > 0 ? 1 : 0;
    // Up first, then down only: a ".." after a name could climb out of wherever that name
    // (itself a link, say to ".") leads, which no lexical count can follow.
    bool descending = false;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string::npos) {
            end = target.size();
        }
        const std::string piece = target.substr(start, end - start);
        if (piece == "..") {
            if (descending || --depth < floor) {
                return false;
            }
        } else if (!piece.empty() && piece != ".") {
            descending = true;
        }
        start = end + 1;
    }
    return true;
}

void extractArchive(platform::ArchiveReader& reader, const fs::path& destination,
                    const ExtractLimits& limits) {
    std::uint64_t total = 0;
    std::uint64_t entries = 0;
    std::vector<char> buffer(256 * 1024);
    while (auto entry = reader.next()) {
        if (++entries > limits.maxEntries) {
            throw ExtractRefused("too many entries");
        }
        const fs::path relative = safeRelativePath(entry->path);
        const fs::path target = destination / relative;
        switch (entry->type) {
            case ArchiveEntry::Type::directory: {
                makeParents(destination, relative / "x");
                break;
            }
            case ArchiveEntry::Type::symlink: {
                if (!symlinkStaysInside(relative, entry->linkTarget)) {
                    throw ExtractRefused("symlink out of the tree: " + entry->path + " -> " +
                                         entry->linkTarget);
                }
                makeParents(destination, relative);
                std::error_code ec;
                fs::create_symlink(entry->linkTarget, target, ec);
                if (ec) {
                    throw ExtractRefused("repeated or unwritable entry: " + entry->path);
                }
                break;
            }
            case ArchiveEntry::Type::file: {
                // The header's size first, so an entry that says it is too big writes nothing;
                // what is written is counted below as well, since a header may lie.
                if (entry->size && *entry->size > limits.maxTotalBytes - total) {
                    throw ExtractRefused("unpacked size over the limit: " + entry->path);
                }
                makeParents(destination, relative);
                const mode_t mode = (entry->mode & 0111) ? 0755 : 0644;
                // O_EXCL | O_NOFOLLOW: never over an earlier entry, never through a link.
                const int fd = ::open(target.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (fd < 0) {
                    throw ExtractRefused("repeated or unwritable entry: " + entry->path);
                }
                try {
                    for (;;) {
                        const std::size_t n = reader.read(buffer.data(), buffer.size());
                        if (n == 0) {
                            break;
                        }
                        // Counted as written, never from the header's size.
                        total += n;
                        if (total > limits.maxTotalBytes) {
                            throw ExtractRefused("unpacked size over the limit");
                        }
                        std::size_t done = 0;
                        while (done < n) {
                            const ssize_t w = ::write(fd, buffer.data() + done, n - done);
                            if (w < 0 && errno == EINTR) {
                                continue;
                            }
                            if (w <= 0) {
                                throw fs::filesystem_error(
                                    "write", target,
                                    std::error_code(errno, std::generic_category()));
                            }
                            done += static_cast<std::size_t>(w);
                        }
                    }
                    ::fchmod(fd, mode);
                    // On disk before the folder is swapped in: after a power cut the new
                    // application must not be found with empty files.
                    if (::fsync(fd) != 0) {
                        throw fs::filesystem_error("fsync", target,
                                                   std::error_code(errno, std::generic_category()));
                    }
                } catch (...) {
                    ::close(fd);
                    throw;
                }
                if (::close(fd) != 0) {
                    throw fs::filesystem_error("close", target,
                                               std::error_code(errno, std::generic_category()));
                }
                break;
            }
            case ArchiveEntry::Type::hardlink:
                throw ExtractRefused("hard link entry: " + entry->path);
            case ArchiveEntry::Type::other:
                throw ExtractRefused("device, FIFO or socket entry: " + entry->path);
        }
    }
}

}  // namespace ovistra
