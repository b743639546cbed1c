#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ovistra::platform {

// One entry of an archive as its header describes it; nothing here is trusted yet.
struct ArchiveEntry {
    enum class Type { file, directory, symlink, hardlink, other };
    std::string path;        // as stored (may be absolute, hold "..", anything)
    Type type = Type::file;  // `other`: a device node, FIFO, socket or unknown kind
    std::uint32_t mode = 0;  // permission bits as stored
    std::string linkTarget;  // symlink and hardlink entries
    // The data size the header declares; none when it does not say. It may lie.
    std::optional<std::uint64_t> size = std::nullopt;
};

struct ArchiveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads an archive entry by entry. Throws ArchiveError on a damaged or unreadable archive.
class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;

    // The next entry's header; none at the end of the archive.
    virtual std::optional<ArchiveEntry> next() = 0;
    // Up to `size` bytes of the current entry's data; 0 at its end.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// A zip archive on disk (libarchive).
std::unique_ptr<ArchiveReader> openZipArchive(const std::filesystem::path& path);

}  // namespace ovistra::platform
