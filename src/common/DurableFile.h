#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovistra {

// What a durable file operation came to. Success only when every step succeeded; otherwise
// `error` says why in the system's words ("No space left on device") and the old file is as it
// was.
struct FileWriteResult {
    std::string error;  // empty on success
    int errnum = 0;     // errno of the step that failed; 0 on success

    bool ok() const { return error.empty(); }
    explicit operator bool() const { return ok(); }
};

// The one way the application replaces a file: all bytes go to a temporary file in the same
// folder, every write is checked (short writes and EINTR included), the file is flushed to disk
// with fsync, renamed over the old one, and the folder is synced so that the rename itself
// survives a power cut. On any failure the temporary file is removed and the old file stays
// byte for byte. A crash at any moment leaves the old file or the new one, never a cut one.
//
// `mode`: the permission bits of the new file. When given, the temporary file is created with
// exactly them, so a secret is never readable by others, not even for a moment; otherwise the
// new file keeps the old one's bits (a new file gets 0666 less the umask). A path that is a
// symbolic link replaces the file it points to, and the link stays; a link to something that is
// not a regular file (a device, a FIFO) is refused.
FileWriteResult replaceFileDurably(const std::filesystem::path& file, std::string_view bytes,
                                   std::optional<mode_t> mode = std::nullopt);

// The same with the content of another file, copied in blocks: a model file of hundreds of
// megabytes is never held in memory.
FileWriteResult replaceFileDurablyWithCopy(const std::filesystem::path& file,
                                           const std::filesystem::path& source,
                                           std::optional<mode_t> mode = std::nullopt);

// Removes the file and syncs its folder, so that a record once removed stays removed after a
// power cut. A file that does not exist is success.
FileWriteResult removeFileDurably(const std::filesystem::path& file);

}  // namespace ovistra
