#include <archive.h>
#include <archive_entry.h>

#include "platform/ArchiveReader.h"

namespace ovistra::platform {

namespace {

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
        if (const char* hard = archive_entry_hardlink(e)) {
            out.type = ArchiveEntry::Type::hardlink;
            out.linkTarget = hard;
            return out;
        }
        switch (archive_entry_filetype(e)) {
            case AE_IFREG:
                out.type = ArchiveEntry::Type::file;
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
};

}  // namespace

std::unique_ptr<ArchiveReader> openZipArchive(const std::filesystem::path& path) {
    return std::make_unique<LibarchiveZipReader>(path);
}

}  // namespace ovistra::platform
