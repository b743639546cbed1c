#include "session/CrashLoggers.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <typeinfo>

#include "common/AppLog.h"
#include "platform/CrashSignals.h"

namespace ovistra {

namespace {

constexpr std::size_t kMaxStackLines = 12;

// Filled before the action is registered, read-only afterwards.
char gLogPath[4096];
long gUtcOffsetSeconds = 0;
std::terminate_handler gPreviousTerminate = nullptr;

// Appends `text` to buf at *pos, within `cap`.
void put(char* buf, std::size_t cap, std::size_t* pos, const char* text) {
    while (*text != '\0' && *pos + 1 < cap) {
        buf[(*pos)++] = *text++;
    }
}

void putNumber(char* buf, std::size_t cap, std::size_t* pos, long value, int minDigits) {
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    unsigned long v =
        negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 20);
    while (n < minDigits) {
        digits[n++] = '0';
    }
    if (negative && *pos + 1 < cap) {
        buf[(*pos)++] = '-';
    }
    while (n > 0 && *pos + 1 < cap) {
        buf[(*pos)++] = digits[--n];
    }
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Where the crash happened, for whoever reads standard error (the tests keep it): the thread's
// name and the raw frames, which addr2line turns into lines of code. The log keeps its one line.
[[gnu::noinline]] void writeStackToStandardError() {
    char head[64];
    std::size_t pos = 0;
    char name[17] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    put(head, sizeof head, &pos, "crash: in thread ");
    put(head, sizeof head, &pos, name);
    put(head, sizeof head, &pos, "\n");
    writeAll(STDERR_FILENO, head, pos);
    // This function, the line's writer and the signal handler come first and say nothing; the
    // signal's trampoline in libc follows, then the frame that crashed.
    constexpr int kOwnFrames = 3;
    void* frames[kOwnFrames + kMaxStackLines + 4];
    const int count = backtrace(frames, static_cast<int>(std::size(frames)));
    if (count > kOwnFrames) {
        backtrace_symbols_fd(frames + kOwnFrames, count - kOwnFrames, STDERR_FILENO);
    }
}

void writeCrashLine(int signo) {
    char line[128];
    std::size_t pos = 0;
    // The local time of day, like every log line ("HH:mm:ss.SSS "); the UTC offset was taken at
    // installation because localtime is not safe here.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long secondsOfDay = static_cast<long>((now.tv_sec + gUtcOffsetSeconds) % 86400);
    if (secondsOfDay < 0) {
        secondsOfDay += 86400;
    }
    putNumber(line, sizeof line, &pos, secondsOfDay / 3600, 2);
    put(line, sizeof line, &pos, ":");
    putNumber(line, sizeof line, &pos, secondsOfDay / 60 % 60, 2);
    put(line, sizeof line, &pos, ":");
    putNumber(line, sizeof line, &pos, secondsOfDay % 60, 2);
    put(line, sizeof line, &pos, ".");
    putNumber(line, sizeof line, &pos, now.tv_nsec / 1000000, 3);
    put(line, sizeof line, &pos, " === FATAL SIGNAL ");
    putNumber(line, sizeof line, &pos, signo, 1);
    put(line, sizeof line, &pos, " ===\n");

    writeAll(STDOUT_FILENO, line, pos);
    // Like the log itself, only a regular file of ours: never through a link, never into a
    // FIFO or a device in its place (fstat is async-signal-safe).
    int fd =
        ::open(gLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
            writeAll(fd, line, pos);
        }
        ::close(fd);
    }
    writeStackToStandardError();
}

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

void onTerminate() {
    std::string name = "unknown exception";
    std::string reason;
    if (std::exception_ptr current = std::current_exception()) {
        if (const std::type_info* type = abi::__cxa_current_exception_type()) {
            name = demangled(type->name());
        }
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
        }
        void* frames[kMaxStackLines + 2];
        int count = backtrace(frames, static_cast<int>(std::size(frames)));
        std::vector<std::string> stack;
        if (char** symbols = backtrace_symbols(frames, count)) {
            for (int i = 0; i < count; ++i) {
                stack.emplace_back(symbols[i]);
            }
            std::free(symbols);
        }
        for (const auto& line : CrashLoggers::uncaughtExceptionLines(name, reason, stack)) {
            AppLog::write(line);
        }
    }
    if (gPreviousTerminate) {
        gPreviousTerminate();
    }
    std::abort();
}

}  // namespace

void CrashLoggers::installFatalSignalLogger(const std::filesystem::path& logFile) {
    const std::string path = logFile.string();
    std::strncpy(gLogPath, path.c_str(), sizeof gLogPath - 1);
    gLogPath[sizeof gLogPath - 1] = '\0';
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    gUtcOffsetSeconds = local.tm_gmtoff;
    // The first backtrace() loads the unwinder, which allocates: done here, not in the handler.
    void* frame = nullptr;
    backtrace(&frame, 1);

    platform::CrashSignals::setEnding(platform::CrashSignals::Ending::exitWith128PlusSignal);
    platform::CrashSignals::setAction(platform::CrashSignals::Step::writeCrashLine, writeCrashLine);
}

void CrashLoggers::uninstallFatalSignalLogger() {
    platform::CrashSignals::uninstall();
}

void CrashLoggers::installUncaughtExceptionLogger() {
    std::terminate_handler previous = std::set_terminate(onTerminate);
    if (previous != onTerminate) {
        gPreviousTerminate = previous;
    }
}

std::vector<std::string> CrashLoggers::uncaughtExceptionLines(
    const std::string& name, const std::string& reason, const std::vector<std::string>& stack) {
    std::vector<std::string> lines;
    lines.push_back("=== UNCAUGHT EXCEPTION: " + name + " — " +
                    (reason.empty() ? "no reason" : reason) + " ===");
    for (std::size_t i = 0; i < stack.size() && i < kMaxStackLines; ++i) {
        lines.push_back("  " + stack[i]);
    }
    return lines;
}

}  // namespace ovistra
