#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace ovistra {

// The rotating two-generation log file behind AppLog. It is a class of its own so that tests
// and benchmarks can run it on a folder of their own; the application has exactly one, AppLog.
class LogFile {
public:
    static constexpr std::uint64_t kRotateAbove = 5'242'880;  // 5 MiB

    struct Options {
        std::filesystem::path directory;
        std::string fileName = "ovistra.log";
        std::string rotatedName = "ovistra.sub.log";
        bool echoToStdout = true;
        std::uint64_t rotateAbove = kRotateAbove;
        // The move of the current generation during a rotation; replaceable so tests can make it
        // fail. Returns an error code, empty on success.
        std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>
            move{};
        // Where lines go while the file cannot be written (a full disk, a folder that cannot be
        // made), and the notices that say so: standard error when empty.
        std::function<void(std::string_view)> fallback{};
        // The monotonic clock that paces the retries of the file; steady_clock when empty.
        std::function<std::chrono::steady_clock::time_point()> now{};
    };

    // While the file cannot be written, it is tried again at most this often: a full disk must
    // not cost an open and a failed write for every line.
    static constexpr std::chrono::steady_clock::duration kRetryEvery = std::chrono::seconds(1);

    explicit LogFile(Options options);
    ~LogFile();

    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Writes "HH:mm:ss.SSS message" to standard output and to the file. Any thread; never fails
    // towards the caller. While the file cannot be written the line goes to standard error
    // instead (one notice says so, once per outage), and the file is tried again on a later line;
    // when it takes lines again, its first one tells how many went elsewhere. A log that is not a
    // regular file of this user (a link, a device node, a FIFO, a folder, another user's file) is
    // never opened for writing nor changed: one notice says what it is, and every line goes to
    // standard error from then on.
    void write(std::string_view message);

    // The last `maxBytes` bytes across both generations (bytes, not text); absent when empty.
    std::optional<std::string> tail(std::uint64_t maxBytes) const;
    // `tail(maxBytes)` as one gzip member; absent when the tail is absent or compression fails.
    std::optional<std::string> gzippedTail(std::uint64_t maxBytes) const;

    const std::filesystem::path& directory() const { return options_.directory; }
    std::filesystem::path fileURL() const { return options_.directory / options_.fileName; }
    std::filesystem::path rotatedURL() const { return options_.directory / options_.rotatedName; }

private:
    int openHandleLocked(std::string* why);
    void rotateLocked(int fd);
    // 0 when every byte went out, else the errno of the failed write; `done` counts what did.
    int writeAllLocked(int fd, std::string_view bytes, std::size_t* done = nullptr);
    void fileLostLocked(const std::string& why);
    // The log's place holds something other than a regular file of this user (`what`): said
    // once, and every line goes to the fallback from then on.
    void refuseLocked(const std::string& what);
    void toFallback(std::string_view text, bool isLine) const;

    Options options_;
    // Lines also go to the fallback while the file is lost, unless standard output, where
    // every line is echoed already, is the same file as standard error.
    bool fallbackTakesLines_ = true;
    mutable std::mutex lock_;  // guards the fields below and every file operation
    int handle_ = -1;
    std::uint64_t bytesWritten_ = 0;
    bool lost_ = false;     // the file failed; lines go to the fallback
    bool refused_ = false;  // the file is not ours to write; lines go to the fallback for good
    std::chrono::steady_clock::time_point retryAt_{};
    std::uint64_t linesElsewhere_ = 0;  // lines that missed the file during this outage
};

// Local time of day as "HH:mm:ss.SSS".
std::string formatLogTime(std::chrono::system_clock::time_point t);

// Control characters (CR, LF, tab and the rest of C0, DEL, NEL, U+2028, U+2029) are written as
// escapes, so a message that carries outside text can never start a forged line of its own.
std::string escapeLogMessage(std::string_view message);

// CRC-32 of ISO 3309 / RFC 1952 (reflected polynomial 0xEDB88320).
std::uint32_t crc32(std::string_view bytes);

// Wraps `data` in one gzip member (RFC 1952) around a raw DEFLATE stream; absent on failure.
std::optional<std::string> gzipMember(std::string_view data);

}  // namespace ovistra
