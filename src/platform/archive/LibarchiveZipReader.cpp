#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <vector>

#include "platform/ArchiveReader.h"

namespace ovistra::platform {

namespace {

// Past this the archive has more entries than any extraction accepts (100,000 names of 600
// bytes); the central directory is not read into memory.
constexpr std::uint64_t kMaxCentralDirectoryBytes = std::uint64_t(64) << 20;

std::uint64_t little(const std::string& bytes, std::size_t at, int size) {
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

std::string readAt(std::ifstream& in, std::uint64_t offset, std::uint64_t size) {
    std::string out(size, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(out.data(), static_cast<std::streamsize>(size));
    return in.gcount() == static_cast<std::streamsize>(size) ? out : std::string();
}

// The names of the entries whose Unix mode in the zip's central directory says FIFO. libarchive
// reads such an entry as a regular file (Info-ZIP's "zip -FI" stores what came through a pipe
// with the pipe's own mode), so only the central directory still tells. A directory that cannot
// be read yields what was read so far; libarchive reports a damaged archive itself.
std::set<std::string> fifoEntryNames(const std::filesystem::path& path) {
    std::set<std::string> names;
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (!in || end < 22) {
        return names;
    }
    const auto fileSize = static_cast<std::uint64_t>(end);
    // The end record (22 bytes and a comment of up to 65,535) closes the file.
    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, 22 + 65535);
    const std::string tail = readAt(in, fileSize - tailSize, tailSize);
    if (tail.empty()) {
        return names;
    }
    std::size_t eocd = std::string::npos;
    for (std::size_t at = tail.size() - 22 + 1; at-- > 0;) {
        if (tail.compare(at, 4, "PK\x05\x06") == 0) {
            eocd = at;
            break;
        }
    }
    if (eocd == std::string::npos) {
        return names;
    }
    std::uint64_t count = little(tail, eocd + 10, 2);
    std::uint64_t cdSize = little(tail, eocd + 12, 4);
    std::uint64_t cdOffset = little(tail, eocd + 16, 4);
    if ((count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) && eocd >= 20 &&
        tail.compare(eocd - 20, 4, "PK\x06\x07") == 0) {
        // Zip64: the locator before the end record points at the larger end record.
        const std::uint64_t at64 = little(tail, eocd - 20 + 8, 8);
        if (at64 > fileSize || fileSize - at64 < 56) {
            return names;
        }
        const std::string record = readAt(in, at64, 56);
        if (record.empty() || record.compare(0, 4, "PK\x06\x06") != 0) {
            return names;
        }
        count = little(record, 32, 8);
        cdSize = little(record, 40, 8);
        cdOffset = little(record, 48, 8);
    }
    if (cdOffset > fileSize || cdSize > fileSize - cdOffset) {
        return names;
    }
    if (cdSize > kMaxCentralDirectoryBytes) {
        throw ArchiveError("the zip's central directory is too large");
    }
    const std::string cd = readAt(in, cdOffset, cdSize);
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count && cd.size() - at >= 46; ++i) {
        if (cd.compare(at, 4, "PK\x01\x02") != 0) {
            break;
        }
        const auto madeOn = static_cast<unsigned char>(cd[at + 5]);  // 3: Unix
        const std::size_t nameLength = little(cd, at + 28, 2);
        const std::size_t extraLength = little(cd, at + 30, 2);
        const std::size_t commentLength = little(cd, at + 32, 2);
        const auto mode = static_cast<std::uint32_t>(little(cd, at + 38, 4) >> 16);
        if (cd.size() - at - 46 < nameLength) {
            break;
        }
        if (madeOn == 3 && (mode & 0170000) == 0010000) {
            names.insert(cd.substr(at + 46, nameLength));
        }
        const std::size_t next = 46 + nameLength + extraLength + commentLength;
        if (cd.size() - at < next) {
            break;
        }
        at += next;
    }
    return names;
}

class LibarchiveZipReader final : public ArchiveReader {
public:
    explicit LibarchiveZipReader(const std::filesystem::path& path) : a_(archive_read_new()) {
        archive_read_support_format_zip(a_);
        // Read in blocks: the archive is never held in memory whole.
        if (archive_read_open_filename(a_, path.c_str(), 64 * 1024) != ARCHIVE_OK) {
            const std::string why = errorText();
            archive_read_free(a_);
            a_ = nullptr;
            throw ArchiveError(why);
        }
        try {
            fifos_ = fifoEntryNames(path);
        } catch (...) {
            archive_read_free(a_);
            a_ = nullptr;
            throw;
        }
    }
    ~LibarchiveZipReader() override {
        if (a_) {
            archive_read_free(a_);
        }
    }

    std::optional<ArchiveEntry> next() override {
        archive_entry* e = nullptr;
        const int r = archive_read_next_header(a_, &e);
        if (r == ARCHIVE_EOF) {
            // A FIFO entry whose name libarchive converted beyond recognition still counts.
            if (!fifos_.empty()) {
                ArchiveEntry fifo;
                fifo.path = *fifos_.begin();
                fifo.type = ArchiveEntry::Type::other;
                fifos_.erase(fifos_.begin());
                return fifo;
            }
            return std::nullopt;
        }
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            throw ArchiveError(errorText());
        }
        ArchiveEntry out;
        if (const char* p = archive_entry_pathname(e)) {
            out.path = p;
        }
        out.mode = static_cast<std::uint32_t>(archive_entry_perm(e));
        if (archive_entry_size_is_set(e) && archive_entry_size(e) >= 0) {
            out.size = static_cast<std::uint64_t>(archive_entry_size(e));
        }
        if (const char* hard = archive_entry_hardlink(e)) {
            out.type = ArchiveEntry::Type::hardlink;
            out.linkTarget = hard;
            return out;
        }
        switch (archive_entry_filetype(e)) {
            case AE_IFREG:
                out.type = fifos_.erase(out.path) > 0 ? ArchiveEntry::Type::other
                                                      : ArchiveEntry::Type::file;
                break;
            case AE_IFDIR:
                out.type = ArchiveEntry::Type::directory;
                break;
            case AE_IFLNK:
                out.type = ArchiveEntry::Type::symlink;
                if (const char* t = archive_entry_symlink(e)) {
                    out.linkTarget = t;
                }
                break;
            default:
                out.type = ArchiveEntry::Type::other;
                break;
        }
        return out;
    }

    std::size_t read(char* buffer, std::size_t size) override {
        const la_ssize_t n = archive_read_data(a_, buffer, size);
        if (n < 0) {
            throw ArchiveError(errorText());
        }
        return static_cast<std::size_t>(n);
    }

private:
    std::string errorText() const {
        const char* s = a_ ? archive_error_string(a_) : nullptr;
        return s ? s : "unreadable archive";
    }

    archive* a_;
    // FIFO entries not yet reported as such.
    std::set<std::string> fifos_;
};

}  // namespace

std::unique_ptr<ArchiveReader> openZipArchive(const std::filesystem::path& path) {
    return std::make_unique<LibarchiveZipReader>(path);
}

}  // namespace ovistra::platform
