#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace ovistra {

namespace platform {
class ArchiveReader;
}

// Unpacks an archive that came from the network into an empty folder, checking every entry
// itself (libarchive's secure flags still let symlinks out of the tree and make device nodes):
// refused are absolute paths, "..", backslashes, symlinks whose target leaves their top-level
// folder or is absolute, hard links, device/FIFO/socket entries, an entry under a symlink, a
// repeated entry, and more bytes (declared by a header, or written) or entries than the limits.
// Modes are masked to rw-r--r-- or rwxr-xr-x (files) and rwxr-xr-x (folders). On a refusal the
// folder is left as it is; the caller removes it.
struct ExtractLimits {
    std::uint64_t maxTotalBytes = 2ull << 30;  // 2 GiB unpacked
    std::uint64_t maxEntries = 100'000;
};

struct ExtractRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws ExtractRefused (a hostile or oversized entry) or platform::ArchiveError (a damaged
// archive) or std::filesystem::filesystem_error (the disk).
void extractArchive(platform::ArchiveReader& reader, const std::filesystem::path& destination,
                    const ExtractLimits& limits = {});

// The entry path as a safe relative path (no ".", no empty pieces); throws ExtractRefused.
std::filesystem::path safeRelativePath(const std::string& stored);

// Whether a symlink at `linkPath` (relative to the tree's root) pointing to `target` stays
// inside the top-level folder that holds it (inside the tree, for a link at the top level).
bool symlinkStaysInside(const std::filesystem::path& linkPath, const std::string& target);

}  // namespace ovistra
