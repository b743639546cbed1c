#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace ovistra {

// How large a file of each kind may be. A file past its cap is not what it should be: it is
// refused before it is read, so a huge or endless file costs neither time nor memory.
namespace FileCap {
// Settings, the display-change and sound-route records and the paired phones are a few KiB in
// use (every settings key: ~2 KiB; a hundred paired phones: ~30 KiB). 4 MiB leaves a hand-edited
// file ample room, while a 50 MB settings file (which once took 113 s to launch) is refused at
// once.
inline constexpr std::uint64_t json = std::uint64_t{4} << 20;
// A model stamp is one line, "size=<bytes> mtime=<nanoseconds>", under 64 bytes.
inline constexpr std::uint64_t modelStamp = 4096;
// An ONNX model is one protobuf message, which protobuf cannot hold past 2 GiB (larger networks
// keep their weights in side files, which OpenCV 4.6 does not read).
inline constexpr std::uint64_t onnxModel = std::uint64_t{2} << 30;
// A system text file of a few lines (/etc/machine-info).
inline constexpr std::uint64_t systemText = 64 * 1024;
}  // namespace FileCap

// What reading a file came to.
struct BoundedRead {
    enum class Outcome {
        read,        // `bytes` holds the whole file
        missing,     // nothing at the path (nor at the end of its links)
        special,     // a FIFO, a device or a socket
        notRegular,  // a folder, or another kind of entry that is no file
        tooLarge,    // larger than the cap
        unreadable,  // it could not be opened or read (`error` says why)
    };

    Outcome outcome = Outcome::missing;
    std::string bytes;
    // Why it was not read, to follow the path in a log line: "is a FIFO, not a regular file",
    // "is a link to a character device (/dev/zero), not a regular file", "is a folder, not a
    // regular file", "is too large (52428800 bytes; at most 4194304)", "cannot be read:
    // Permission denied". Empty when read or missing.
    std::string reason;
    // The system's words for an unreadable file ("Permission denied").
    std::string error;

    bool ok() const { return outcome == Outcome::read; }
    // A FIFO, device or socket may belong to another program and reading it may never end: it is
    // left where it is and ignored. Whatever else was not read is set aside like a corrupt file.
    bool leaveInPlace() const { return outcome == Outcome::special; }
};

// The one way the application reads a file whole. The path is looked at first, and only a
// regular file (symbolic links followed) is opened at all, so a device is never opened and a
// FIFO never waited on; the open is non-blocking all the same, and the opened file is checked
// again, in case the path changed in between. At most `cap` + 1 bytes are read, whatever the
// file's size says, so a file that grows while it is read stays bounded too.
BoundedRead readFileBounded(const std::filesystem::path& file, std::uint64_t cap);

// Why the entry at `file` (links followed) is no regular file, in the words of `reason` above
// ("is a FIFO, not a regular file"); empty when it is one or when nothing is there. For a file
// that is opened by other means than this reader (a model of hundreds of megabytes).
std::string whyNotARegularFile(const std::filesystem::path& file);

// What an entry that is no regular file is, as the reasons above name it: "a FIFO", "a character
// device", "a block device", "a socket", "a folder", "a symbolic link", else "something else".
const char* fileKindName(mode_t mode);

// The name a damaged file is kept under: "<file>.corrupt-<yyyyMMdd-HHmmss>" in local time, with
// "-2", "-3", … when that name is taken, so that no earlier damaged file is overwritten.
std::filesystem::path corruptAsideName(const std::filesystem::path& file);

}  // namespace ovistra
