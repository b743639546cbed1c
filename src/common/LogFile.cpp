#include "common/LogFile.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "common/BoundedFile.h"

namespace ovistra {

namespace {

// The log names displays and paired phones: for the user's eyes only.
constexpr mode_t kLogFileMode = 0600;
constexpr std::string_view kRotatedLine = "(log rotated \u2014 older history in ovistra.sub.log)";
constexpr std::string_view kHistoryLostLine =
    "(log rotated \u2014 older history lost: ovistra.log could not be kept as ovistra.sub.log)";

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        }
        table[i] = c;
    }
    return table;
}

constexpr auto kCrcTable = makeCrcTable();

void writeToStandardError(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Shortens the file to `size` bytes; when even that fails there is nothing left to try.
void cutBack(int fd, off_t size) {
    if (::ftruncate(fd, size) != 0) {
        return;
    }
}

bool sameOpenFile(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The log is only ever a regular file of this user: through a link or on a device node, the
// fchmod that keeps it private once made a root run turn /dev/null into crw------- for everyone.
// Empty when `st` is such a file, else what it is instead.
std::string notOwnRegularFile(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
        return fileKindName(st.st_mode);
    }
    if (st.st_uid != ::geteuid()) {
        return "a file owned by uid " + std::to_string(st.st_uid);
    }
    return {};
}

// What the entry at `path` is when it is not a regular file of this user, links told apart by
// what they lead to; empty when it is one or when nothing is there.
std::string whatIsAtPath(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    if (!S_ISLNK(st.st_mode)) {
        return notOwnRegularFile(st);
    }
    std::string what = "a symbolic link";
    if (struct stat to{}; ::stat(path.c_str(), &to) == 0) {
        what += std::string(" to ") +
                (S_ISREG(to.st_mode) ? "a regular file" : fileKindName(to.st_mode));
    }
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(path, ec);
    return ec ? what : what + " (" + target.string() + ")";
}

// Opens the log generation at `path` only when it is (or becomes, with O_CREAT) a regular file of
// this user; the path is looked at first, so a device node is never opened at all, and what was
// opened is looked at again in case the path changed in between. -1 with `*notOurs` saying what
// the entry is instead, or with errno set.
int openOwnRegular(const std::filesystem::path& path, int flags, std::string* notOurs) {
    *notOurs = whatIsAtPath(path);
    if (!notOurs->empty()) {
        return -1;
    }
    const int fd =
        ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kLogFileMode);
    if (fd < 0) {
        if (errno == ELOOP) {
            *notOurs = "a symbolic link";
        }
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(*notOurs = notOwnRegularFile(st)).empty()) {
        if (notOurs->empty()) {
            *notOurs = "something that cannot be examined";
        }
        ::close(fd);
        return -1;
    }
    return fd;
}

std::error_code defaultMove(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return ec;
}

// Reads the last `want` bytes of an open file of `size` bytes; a failed read yields fewer bytes.
std::string readLast(int fd, std::uint64_t size, std::uint64_t want) {
    const std::uint64_t n = std::min(size, want);
    std::string out(n, '\0');
    std::uint64_t got = 0;
    while (got < n) {
        const ssize_t r =
            ::pread(fd, out.data() + got, n - got, static_cast<off_t>(size - n + got));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        got += static_cast<std::uint64_t>(r);
    }
    out.resize(got);
    return out;
}

void appendLE32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

}  // namespace

std::string formatLogTime(std::chrono::system_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
    const std::time_t secs = static_cast<std::time_t>(ms.count() / 1000);
    long millis = static_cast<long>(ms.count() % 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    if (millis < 0) {
        millis += 1000;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03ld", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  millis);
    return buf;
}

std::string escapeLogMessage(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else if (c == 0xC2 && i + 1 < message.size() &&
                   static_cast<unsigned char>(message[i + 1]) == 0x85) {
            out += "\\u0085";  // NEL
            ++i;
        } else if (c == 0xE2 && i + 2 < message.size() &&
                   static_cast<unsigned char>(message[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(message[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(message[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(message[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

std::optional<std::string> gzipMember(std::string_view data) {
    z_stream zs{};
    // Negative window bits: a raw DEFLATE stream; the gzip header and trailer are ours.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    std::string out = {'\x1F', '\x8B', '\x08', '\x00', '\0', '\0', '\0', '\0', '\x00', '\x03'};
    const std::size_t header = out.size();
    const uLong bound = deflateBound(&zs, static_cast<uLong>(data.size()));
    out.resize(header + bound);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + header);
    zs.avail_out = static_cast<uInt>(bound);
    const int rc = deflate(&zs, Z_FINISH);
    const std::size_t produced = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END || produced == 0) {
        return std::nullopt;
    }
    out.resize(header + produced);
    appendLE32(out, crc32(data));
    appendLE32(out, static_cast<std::uint32_t>(data.size() & 0xFFFFFFFFu));
    return out;
}

LogFile::LogFile(Options options) : options_(std::move(options)) {
    if (!options_.move) {
        options_.move = defaultMove;
    }
    if (!options_.now) {
        options_.now = [] { return std::chrono::steady_clock::now(); };
    }
    if (!options_.fallback) {
        options_.fallback = writeToStandardError;
        // A terminal or one captured output for both: every line is there through the echo.
        fallbackTakesLines_ =
            !(options_.echoToStdout && sameOpenFile(STDOUT_FILENO, STDERR_FILENO));
    }
}

LogFile::~LogFile() {
    std::lock_guard guard(lock_);
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = -1;
    }
}

void LogFile::write(std::string_view message) {
    std::string line = formatLogTime(std::chrono::system_clock::now());
    line += ' ';
    line += escapeLogMessage(message);
    line += '\n';

    if (options_.echoToStdout) {
        // One call per line: stdio locks the stream per call, so lines from threads stay whole.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

    std::lock_guard guard(lock_);
    if (refused_ || (lost_ && options_.now() < retryAt_)) {
        ++linesElsewhere_;
        toFallback(line, true);
        return;
    }
    std::string why;
    const int fd = openHandleLocked(&why);
    if (fd < 0 && refused_) {
        toFallback(line, true);
        return;
    }
    if (fd < 0) {
        fileLostLocked(why);
        ++linesElsewhere_;
        toFallback(line, true);
        return;
    }
    std::string out;
    if (lost_) {
        out = formatLogTime(std::chrono::system_clock::now()) + " (" +
              std::to_string(linesElsewhere_) +
              " log line(s) went to standard error while this file could not be written)\n";
    }
    out += line;
    std::size_t done = 0;
    if (const int err = writeAllLocked(fd, out, &done); err != 0) {
        // A cut line would run into the next one: the file goes back to where it was.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (done > 0 && end >= static_cast<off_t>(done)) {
            cutBack(fd, end - static_cast<off_t>(done));
        }
        ::close(fd);
        handle_ = -1;
        fileLostLocked(std::strerror(err));
        ++linesElsewhere_;
        toFallback(line, true);
        return;
    }
    if (lost_) {
        lost_ = false;
        linesElsewhere_ = 0;
        toFallback("ovistra: the log file " + fileURL().string() + " is written again\n", false);
    }
    bytesWritten_ += out.size();
    if (bytesWritten_ > options_.rotateAbove && handle_ >= 0) {
        rotateLocked(handle_);
    }
}

void LogFile::fileLostLocked(const std::string& why) {
    retryAt_ = options_.now() + kRetryEvery;
    if (lost_) {
        return;
    }
    lost_ = true;
    toFallback("ovistra: the log file " + fileURL().string() + " cannot be written (" + why +
                   "); log lines go to standard error until it can\n",
               false);
}

void LogFile::refuseLocked(const std::string& what) {
    refused_ = true;
    toFallback("ovistra: the log file " + fileURL().string() +
                   " is not a regular file this user owns (it is " + what +
                   "); log lines go to standard error\n",
               false);
}

void LogFile::toFallback(std::string_view text, bool isLine) const {
    if (!isLine || fallbackTakesLines_) {
        options_.fallback(text);
    }
}

int LogFile::writeAllLocked(int fd, std::string_view bytes, std::size_t* written) {
    std::size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            err = w < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    if (written != nullptr) {
        *written = done;
    }
    return err;
}

int LogFile::openHandleLocked(std::string* why) {
    if (handle_ >= 0) {
        return handle_;
    }
    std::error_code ec;
    std::filesystem::create_directories(options_.directory, ec);
    if (ec && !std::filesystem::is_directory(options_.directory)) {
        *why = ec.message();
        return -1;
    }
    // Non-blocking: a log that is a FIFO no one reads once held the launch in open() for good.
    std::string notOurs;
    const int fd = openOwnRegular(fileURL(), O_WRONLY | O_CREAT | O_APPEND, &notOurs);
    if (fd < 0) {
        *why = std::strerror(errno);
        if (!notOurs.empty()) {
            refuseLocked(notOurs);
        }
        return -1;
    }
    // A file made by an older build may still be readable by everyone.
    ::fchmod(fd, kLogFileMode);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        *why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    bytesWritten_ = static_cast<std::uint64_t>(end);
    if (bytesWritten_ <= options_.rotateAbove) {
        handle_ = fd;
    } else {
        rotateLocked(fd);
        if (handle_ < 0) {
            *why = "the fresh generation could not be made";
        }
    }
    return handle_;
}

void LogFile::rotateLocked(int fd) {
    ::close(fd);
    handle_ = -1;

    std::error_code ec;
    std::filesystem::remove(rotatedURL(), ec);
    bool historyKept = !options_.move(fileURL(), rotatedURL());
    if (!historyKept) {
        // The move failed (a foreign file system, a name in the way): keep the generation by
        // copy before the current file is emptied, so the history is not destroyed silently.
        historyKept = std::filesystem::copy_file(
            fileURL(), rotatedURL(), std::filesystem::copy_options::overwrite_existing, ec);
    }

    std::string notOurs;
    const int fresh = openOwnRegular(fileURL(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, &notOurs);
    bytesWritten_ = 0;
    if (fresh < 0) {
        if (!notOurs.empty()) {
            refuseLocked(notOurs);
        }
        return;
    }
    handle_ = fresh;
    std::string line = formatLogTime(std::chrono::system_clock::now());
    line += ' ';
    line += historyKept ? kRotatedLine : kHistoryLostLine;
    line += '\n';
    if (writeAllLocked(fresh, line) == 0) {
        bytesWritten_ = line.size();
    } else {
        cutBack(fresh, 0);  // no cut line for the next one to run into
    }
}

std::optional<std::string> LogFile::tail(std::uint64_t maxBytes) const {
    if (maxBytes == 0) {
        return std::nullopt;
    }
    // Both files are opened (and measured) together under the lock, so no rotation falls
    // between them; the reads themselves happen after the lock is released. An open file
    // keeps its content even when a later rotation renames or removes it.
    int current = -1;
    int previous = -1;
    std::uint64_t currentSize = 0;
    std::uint64_t previousSize = 0;
    {
        std::lock_guard guard(lock_);
        // Only what the log itself would write: a link or a device in a generation's place (a
        // problem report sends the tail) reads as empty, and a FIFO is not waited on.
        std::string notOurs;
        current = openOwnRegular(fileURL(), O_RDONLY, &notOurs);
        previous = openOwnRegular(rotatedURL(), O_RDONLY, &notOurs);
        struct stat st {};
        if (current >= 0 && ::fstat(current, &st) == 0) {
            currentSize = static_cast<std::uint64_t>(st.st_size);
        }
        if (previous >= 0 && ::fstat(previous, &st) == 0) {
            previousSize = static_cast<std::uint64_t>(st.st_size);
        }
    }

    std::string data;
    if (current >= 0) {
        data = readLast(current, currentSize, maxBytes);
        ::close(current);
    }
    if (previous >= 0) {
        if (data.size() < maxBytes) {
            data = readLast(previous, previousSize, maxBytes - data.size()) + data;
        }
        ::close(previous);
    }
    if (data.empty()) {
        return std::nullopt;
    }
    return data;
}

std::optional<std::string> LogFile::gzippedTail(std::uint64_t maxBytes) const {
    auto data = tail(maxBytes);
    if (!data || data->empty()) {
        return std::nullopt;
    }
    return gzipMember(*data);
}

}  // namespace ovistra
