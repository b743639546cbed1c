/*
 * Exercises the process log from its line format up to its rotation, its fallback and its
 * compressed tail, working on real files in temporary folders. A case typically places files or a
 * fault in such a folder, builds a LogFile over it, writes, and then reads the result back through
 * lines() and messageOf(), which strip the time stamp. Options replace what a test can't wait for
 * or provoke: the rotation size, the move, the clock and the sink for standard error. Rotation is
 * judged by bytes, so those cases depend on exact line lengths: the stamp, the message and one
 * newline. The last case goes through AppLog, whose folder comes from the environment of the
 * process.
 */
#include "common/LogFile.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include "common/AppLog.h"
#include "support/TestSupport.h"
#include "support/Tmpfs.h"

namespace ovistra {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// The default limit in bytes; a generation may reach it exactly, and only a line that goes past it
// causes the rotation.
constexpr std::uint64_t kThreshold = LogFile::kRotateAbove;
const std::string kRotated = "(log rotated \u2014 older history in ovistra.sub.log)";
// Group 1 is the message after the stamp. The dot matches neither a newline nor a carriage return,
// so a raw one left in a line makes the match fail.
const std::regex kLine(R"(^\d{2}:\d{2}:\d{2}\.\d{3} (.*)$)");
constexpr std::size_t kStampLen = 13;  // "HH:mm:ss.SSS "

// Turns off the echo and leaves the other options at their defaults, the rotation size among them;
// a test that needs a smaller one changes the returned copy.
LogFile::Options quiet(const std::filesystem::path& dir) {
    return LogFile::Options{.directory = dir, .echoToStdout = false};
}

// Splits on newlines and demands that the text ends with one: "a\nb\n" gives two lines and an
// empty text gives none. An unterminated rest fails the test and is left out of the result.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        EXPECT_NE(nl, std::string::npos) << "unterminated last line";
        // EXPECT_NE records the failure but goes on, so the loop must stop here: npos + 1 wraps to
        // 0 and would start over from the beginning for good.
        if (nl == std::string::npos) {
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// A line without a valid stamp fails the test and yields an empty string, because a failed match
// leaves no groups; callers can go on comparing without touching a missing group.
std::string messageOf(const std::string& line) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, kLine)) << line;
    return m.size() > 1 ? m[1].str() : std::string();
}

std::string gunzip(const std::string& gz) {
    z_stream zs{};
    // A window of 15 bits plus 16 makes zlib accept the gzip format only, and check its CRC and
    // length at the end. A bare deflate or zlib stream fails here.
    EXPECT_EQ(inflateInit2(&zs, 16 + 15), Z_OK);
    std::string out;
    char buf[65536];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    zs.avail_in = static_cast<uInt>(gz.size());
    int rc;
    // Z_OK means there is more to do with a fresh buffer. Input that stops too early ends the loop
    // with an error code instead of looping, and the check for Z_STREAM_END then reports it.
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Only the part that inflate filled is taken: the buffer size less what is still
        // available.
        out.append(buf, sizeof buf - zs.avail_out);
    } while (rc == Z_OK);
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(zs.avail_in, 0u) << "trailing bytes after the gzip member";
    inflateEnd(&zs);
    return out;
}

TEST(LogFormat, TimeOfDayIsLocalWithMilliseconds) {
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 14;
    tm.tm_hour = 13;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    // A negative value lets mktime decide whether daylight saving applies. Since mktime reads the
    // fields as local time, the expected text holds in whatever time zone the test runs.
    tm.tm_isdst = -1;
    const auto t =
        std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(42);
    // The milliseconds are padded to three digits, 42 becoming 042. Adding 958 makes a full 1000,
    // which must carry into the seconds and give 10.000, not 09.1000.
    EXPECT_EQ(formatLogTime(t), "13:05:09.042");
    EXPECT_EQ(formatLogTime(t + std::chrono::milliseconds(958)), "13:05:10.000");
}

TEST(LogFormat, ControlCharactersAreEscaped) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"status: running", "status: running"},
        {"a\nb", "a\\nb"},
        {"fake\r\n12:00:00.000 forged", "fake\\r\\n12:00:00.000 forged"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"bell\x07 esc\x1b del\x7f", "bell\\x07 esc\\x1B del\\x7F"},
        {"nel\xC2\x85 ls\xE2\x80\xA8 ps\xE2\x80\xA9", "nel\\u0085 ls\\u2028 ps\\u2029"},
        {"display: 3840\xC3\x97"
         "1080 \xC2\xB7 \xE2\x86\x92 \xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2",
         "display: 3840\xC3\x97"
         "1080 \xC2\xB7 \xE2\x86\x92 \xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeLogMessage(c.in), c.out) << c.in;
    }
}

TEST(LogFile, WritesOneStampedLinePerMessageAndEchoesIt) {
    TempDir dir;
    // Neither "deep" nor "Ovistra" exists yet, so the log has to create the whole chain of
    // folders. The echo isn't set here and is expected to be on by default.
    LogFile log(LogFile::Options{.directory = dir.path() / "deep" / "Ovistra"});
    testing::internal::CaptureStdout();
    log.write("status: running");
    log.write("capture start FAILED on X\n12:00:00.000 forged");
    const std::string echoed = testing::internal::GetCapturedStdout();

    const auto fileLines = lines(readFile(log.fileURL()));
    ASSERT_EQ(fileLines.size(), 2u);
    EXPECT_EQ(messageOf(fileLines[0]), "status: running");
    // The newline inside the message comes out as a backslash and an n, so the text after it can't
    // pass for a log line with a stamp of its own.
    EXPECT_EQ(messageOf(fileLines[1]), "capture start FAILED on X\\n12:00:00.000 forged");
    EXPECT_EQ(echoed, readFile(log.fileURL()));
}

TEST(LogFile, AppendsToAnExistingGeneration) {
    TempDir dir;
    writeFile(dir.path() / "ovistra.log", "00:00:00.000 earlier run\n");
    LogFile log(quiet(dir.path()));
    log.write("later run");
    const auto l = lines(readFile(log.fileURL()));
    ASSERT_EQ(l.size(), 2u);
    // The old line is compared whole, stamp included, to show that appending leaves it untouched;
    // the new one only by its message, since its time isn't known beforehand.
    EXPECT_EQ(l[0], "00:00:00.000 earlier run");
    EXPECT_EQ(messageOf(l[1]), "later run");
}

// The log names displays and phones: every generation is the user's alone, also one left
// readable by an older build.
TEST(LogFile, EveryGenerationIsReadableByTheUserOnly) {
    TempDir dir;
    writeFile(dir.path() / "ovistra.log", "00:00:00.000 older build\n");
    std::filesystem::permissions(dir.path() / "ovistra.log", std::filesystem::perms(0644));
    LogFile::Options o = quiet(dir.path());
    // The old line takes 25 bytes and each new one 46, so the fourth write brings the file to 209
    // and rotates it. Ten writes therefore leave both generations in place to be checked.
    o.rotateAbove = 200;
    LogFile log(o);
    for (int i = 0; i < 10; ++i) {
        log.write("line " + std::to_string(i) + " that fills the generation");
    }
    ASSERT_TRUE(std::filesystem::exists(log.rotatedURL()));
    for (const auto& file : {log.fileURL(), log.rotatedURL()}) {
        // The mask keeps the nine read, write and execute bits, so a set-id or sticky bit would
        // not count as a difference.
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms(0600))
            << file;
    }
}

// Fills the current generation so that one more line of `message` brings it to `target` bytes.
void prefillTo(const std::filesystem::path& file, std::uint64_t target, std::size_t nextLineLen) {
    // nextLineLen must not exceed target, as the unsigned difference would wrap to a huge size.
    // The filling has no newline, so the next message lands on the same line as the x's.
    writeFile(file, std::string(target - nextLineLen, 'x'));
}

TEST(LogFileRotation, ExactlyAtThresholdDoesNotRotateTheNextLineDoes) {
    TempDir dir;
    const std::string msg = "line that reaches the threshold";
    // The message has 31 characters, so its line takes 13 + 31 + 1 = 45 bytes and the file starts
    // 45 short of the limit.
    prefillTo(dir.path() / "ovistra.log", kThreshold, kStampLen + msg.size() + 1);
    LogFile log(quiet(dir.path()));

    log.write(msg);
    EXPECT_EQ(std::filesystem::file_size(log.fileURL()), kThreshold);
    EXPECT_FALSE(std::filesystem::exists(log.rotatedURL()));

    log.write("line that crosses");
    const std::string previous = readFile(log.rotatedURL());
    // The line that crosses the limit still belongs to the old generation: it is written first and
    // the file rotates afterwards, so the old file ends 13 + 17 + 1 = 31 bytes past the limit.
    EXPECT_EQ(previous.size(),
              kThreshold + kStampLen + std::string("line that crosses").size() + 1);
    // Only the last line can be matched, because the first begins with the filling and not with a
    // stamp.
    EXPECT_EQ(messageOf(lines(previous).back()), "line that crosses");

    const auto fresh = lines(readFile(log.fileURL()));
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(messageOf(fresh[0]), kRotated);

    log.write("after");
    const auto after = lines(readFile(log.fileURL()));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(messageOf(after[1]), "after");
}

TEST(LogFileRotation, OversizedGenerationRotatesBeforeTheFirstLine) {
    TempDir dir;
    writeFile(dir.path() / "ovistra.log", std::string(kThreshold + 1, 'o'));
    LogFile log(quiet(dir.path()));
    log.write("first line of this process");

    // The size found on disk counts from the start: the old bytes move away unchanged, and the
    // first message goes into the new generation, below the rotation line.
    EXPECT_EQ(readFile(log.rotatedURL()), std::string(kThreshold + 1, 'o'));
    const auto l = lines(readFile(log.fileURL()));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(messageOf(l[0]), kRotated);
    EXPECT_EQ(messageOf(l[1]), "first line of this process");
}

TEST(LogFileRotation, SecondRotationReplacesThePreviousGeneration) {
    TempDir dir;
    LogFile::Options o = quiet(dir.path());
    o.rotateAbove = 200;  // the rule does not depend on the size; a small one keeps the test fast
    LogFile log(o);
    for (int i = 0; i < 10; ++i) {
        log.write("first-generation line " + std::to_string(i));
    }
    ASSERT_TRUE(std::filesystem::exists(log.rotatedURL()));
    const std::string firstPrevious = readFile(log.rotatedURL());
    EXPECT_NE(firstPrevious.find("first-generation"), std::string::npos);
    // At 38 bytes a line, the fourth write reaches 64 + 152 = 216 and rotates. From then on the
    // previous file holds second-generation lines only, which shows that a rotation replaces it
    // and doesn't append to it.
    for (int i = 0; i < 10; ++i) {
        log.write("second-generation line " + std::to_string(i));
    }
    const std::string secondPrevious = readFile(log.rotatedURL());
    EXPECT_EQ(secondPrevious.find("first-generation"), std::string::npos);
    EXPECT_NE(secondPrevious.find("second-generation"), std::string::npos);
}

TEST(LogFileRotation, FailedMoveKeepsTheGenerationByCopy) {
    TempDir dir;
    LogFile::Options o = quiet(dir.path());
    o.rotateAbove = 100;
    // Reports the error of a rename between file systems and touches no file, so the history can
    // only reach the previous generation by being copied.
    o.move = [](const auto&, const auto&) {
        return std::make_error_code(std::errc::cross_device_link);
    };
    LogFile log(o);
    // This line takes 89 bytes and stays below 100; the next adds 39 and makes 128. The rotation
    // thus happens exactly once, after both lines are in the file.
    log.write("history that must survive the rotation, long enough to cross 100 bytes ....");
    log.write("and the line that crosses");

    const std::string previous = readFile(log.rotatedURL());
    EXPECT_NE(previous.find("history that must survive"), std::string::npos);
    EXPECT_NE(previous.find("and the line that crosses"), std::string::npos);
    const auto fresh = lines(readFile(log.fileURL()));
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(messageOf(fresh[0]), kRotated);
}

TEST(LogFileRotation, HistoryThatCannotBeKeptIsReportedAsLost) {
    TempDir dir;
    LogFile::Options o = quiet(dir.path());
    o.rotateAbove = 200;  // above the length of the rotation line itself
    o.move = [](const auto&, const auto&) {
        return std::make_error_code(std::errc::permission_denied);
    };
    // A non-empty folder in the way of the previous generation: neither removed nor copied onto.
    std::filesystem::create_directories(dir.path() / "ovistra.sub.log" / "blocker");
    LogFile log(o);
    // 62 characters and 120 dots make a line of 196 bytes, just under 200, so it is the second
    // write that forces the rotation.
    log.write("this history cannot be kept anywhere, and the log must say so " +
              std::string(120, '.'));
    log.write("crossing line");

    const auto fresh = lines(readFile(log.fileURL()));
    ASSERT_EQ(fresh.size(), 1u);
    const std::string first = messageOf(fresh[0]);
    // The file starts afresh although nothing could be saved, and its first line must admit that
    // instead of naming a file that doesn't hold the history.
    EXPECT_NE(first.find("older history lost"), std::string::npos) << first;
    log.write("logging goes on");
    EXPECT_EQ(messageOf(lines(readFile(log.fileURL())).back()), "logging goes on");
}

// What goes to standard error while the file is lost, on a clock the test moves.
struct Fallback {
    // Time stands still until a test adds to it, so whether a retry is due never depends on how
    // fast the test runs.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    // One entry for each call of the sink, be it a notice or a log line, so the size also shows
    // that nothing unexpected was sent.
    std::vector<std::string> out;

    // Both lambdas keep a pointer to this object, so it must outlive the LogFile and stay where it
    // is. The tests declare it before the log, which makes it the later one to be destroyed.
    LogFile::Options options(const std::filesystem::path& dir, bool echo = false) {
        LogFile::Options o{.directory = dir, .echoToStdout = echo};
        o.fallback = [this](std::string_view text) { out.emplace_back(text); };
        o.now = [this] { return now; };
        return o;
    }
    // Counts the entries that contain the part, not its occurrences: an entry that has it twice
    // counts once.
    int count(const std::string& part) const {
        return static_cast<int>(std::count_if(out.begin(), out.end(), [&](const std::string& t) {
            return t.find(part) != std::string::npos;
        }));
    }
};

TEST(LogFileFailure, UnwritableFolderLosesNoStandardOutputLineAndRecovers) {
    TempDir dir;
    writeFile(dir.path() / "blocked", "a file where the folder should be");
    Fallback fallback;
    // A regular file stands where a parent folder is needed, which stops root as well; taking away
    // permissions would not.
    LogFile log(fallback.options(dir.path() / "blocked" / "Ovistra", true));

    testing::internal::CaptureStdout();
    log.write("only on standard output");
    const std::string echoed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(messageOf(lines(echoed).at(0)), "only on standard output");
    EXPECT_FALSE(std::filesystem::exists(log.fileURL()));
    EXPECT_EQ(fallback.count("cannot be written"), 1);

    std::filesystem::remove(dir.path() / "blocked");
    // Moving the clock by exactly the retry interval is enough for the next write to try the file
    // again.
    fallback.now += LogFile::kRetryEvery;
    testing::internal::CaptureStdout();
    log.write("the next write tries again");
    testing::internal::GetCapturedStdout();
    // The count comes before the message that found the file writable, so a reader sees the gap in
    // its place; the one missing line isn't added afterwards.
    const auto l = lines(readFile(log.fileURL()));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(messageOf(l[0]),
              "(1 log line(s) went to standard error while this file could not be written)");
    EXPECT_EQ(messageOf(l[1]), "the next write tries again");
}

// A log that is a FIFO no one reads once held the launch in open() for good: the line goes to
// standard error at once, and the tail, which a problem report reads, is empty.
TEST(LogFileFailure, AFifoInTheLogsPlaceIsNeverWaitedOn) {
    TempDir dir;
    Fallback fallback;
    LogFile log(fallback.options(dir.path()));
    // Made after the constructor and before the first write. That mkfifo succeeds also shows that
    // the constructor creates no file there, as an existing one would make it fail.
    ASSERT_EQ(::mkfifo(log.fileURL().c_str(), 0600), 0);
    log.write("not into the FIFO");
    EXPECT_EQ(fallback.count("is not a regular file this user owns (it is a FIFO)"), 1);
    EXPECT_EQ(fallback.count("not into the FIFO"), 1);
    EXPECT_FALSE(log.tail(1024).has_value());
}

// Whatever the log's place holds that is not a regular file of this user, it is neither written
// nor changed (a root run once made /dev/null crw------- through a link): one notice says what
// it is, every line goes to standard error from then on, even a second later, and the tail that
// a problem report sends reads nothing through it.
TEST(LogFileFailure, ALogThatIsNoRegularFileOfOursIsLeftAsItIs) {
    TempDir dir;
    const std::filesystem::path outside = dir.path() / "outside";
    std::filesystem::create_directories(outside);
    struct Case {
        const char* name;
        std::filesystem::path target;  // made by `make`; its mode and bytes must stay
        std::function<bool(const std::filesystem::path&)> make;
        std::string what;  // as the notice names it
        bool link = true;  // the log's place is a link to `target`, else `target` itself
    };
    const auto file = [](const std::filesystem::path& p) {
        // The mode is set explicitly so that it doesn't depend on the umask; 0644 differs from the
        // log's own 0600, so a change of mode would show.
        writeFile(p, "not a log\n");
        return ::chmod(p.c_str(), 0644) == 0;
    };
    const auto fifo = [](const std::filesystem::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; };
    // A node of its own with /dev/null's numbers (making one needs root, as CI runs).
    const auto nullDevice = [](const std::filesystem::path& p) {
        return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    };
    const auto folder = [](const std::filesystem::path& p) {
        return std::filesystem::create_directory(p) && ::chmod(p.c_str(), 0755) == 0;
    };
    const auto othersFile = [&](const std::filesystem::path& p) {
        return file(p) && ::chown(p.c_str(), 65534, 65534) == 0;
    };
    std::vector<Case> cases = {
        {"link to a regular file", outside / "notes.txt", file,
         "a symbolic link to a regular file (" + (outside / "notes.txt").string() + ")"},
        {"link to a FIFO", outside / "pipe", fifo,
         "a symbolic link to a FIFO (" + (outside / "pipe").string() + ")"},
        {"link to a folder", outside / "folder", folder,
         "a symbolic link to a folder (" + (outside / "folder").string() + ")"},
        {"folder", {}, folder, "a folder", false},
    };
    // Making a device node and giving a file to another user both need root, so these cases are
    // left out for an ordinary user instead of failing.
    if (::geteuid() == 0) {
        cases.push_back(
            {"link to a character device", outside / "null", nullDevice,
             "a symbolic link to a character device (" + (outside / "null").string() + ")"});
        cases.push_back({"character device", {}, nullDevice, "a character device", false});
        cases.push_back(
            {"another user's file", {}, othersFile, "a file owned by uid 65534", false});
    }
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path logs = dir.path() / ("logs" + std::to_string(++n));
        std::filesystem::create_directories(logs);
        Fallback fallback;
        LogFile log(fallback.options(logs));
        // Without a link, the object stands in the log's own place, whose path is known only once
        // the LogFile of this case exists.
        if (!c.link) {
            c.target = log.fileURL();
        }
        ASSERT_TRUE(c.make(c.target)) << std::strerror(errno);
        if (c.link) {
            std::filesystem::create_symlink(c.target, log.fileURL());
        }
        // lstat looks at the object itself and doesn't follow links. Its bytes are read only if it
        // is a regular file, since opening a FIFO to read would wait for a writer.
        struct stat before {};
        ASSERT_EQ(::lstat(c.target.c_str(), &before), 0);
        const std::string bytes = S_ISREG(before.st_mode) ? readFile(c.target) : std::string();

        log.write("first");
        // With the retry now due, the second write examines the place again, and must not repeat
        // the notice.
        fallback.now += LogFile::kRetryEvery;
        log.write("a second later");

        EXPECT_EQ(fallback.count("ovistra: the log file " + log.fileURL().string() +
                                 " is not a regular file this user owns (it is " + c.what +
                                 "); log lines go to standard error\n"),
                  1)
            << (fallback.out.empty() ? std::string() : fallback.out.front());
        // The space before and the newline after tie the match to a whole message behind its
        // stamp. With the notice, the two lines make exactly three entries.
        EXPECT_EQ(fallback.count(" first\n"), 1);
        EXPECT_EQ(fallback.count(" a second later\n"), 1);
        EXPECT_EQ(fallback.out.size(), 3u);
        struct stat after {};
        ASSERT_EQ(::lstat(c.target.c_str(), &after), 0);
        // st_mode holds the file type as well as the permissions, so this also shows that the
        // object wasn't replaced by one of another kind.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        if (S_ISREG(before.st_mode)) {
            EXPECT_EQ(readFile(c.target), bytes);
        }
        EXPECT_FALSE(log.tail(1024).has_value());
    }
}

// The previous generation as a link: a rotation takes the link away and keeps the generation
// itself; what the link named is neither written nor read by the tail.
TEST(LogFileRotation, ALinkInThePreviousGenerationsPlaceIsNeverWrittenThrough) {
    TempDir dir;
    const std::filesystem::path outside = dir.path() / "notes.txt";
    writeFile(outside, "not a log\n");
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    const std::filesystem::path logs = dir.path() / "logs";
    std::filesystem::create_directories(logs);
    LogFile::Options o = quiet(logs);
    o.rotateAbove = 200;
    LogFile log(o);
    std::filesystem::create_symlink(outside, log.rotatedURL());
    EXPECT_FALSE(log.tail(1024).has_value()) << "nothing read through the link";
    // At 46 bytes a line the fifth write makes 230 and rotates onto the link; the eighth rotates
    // once more, over what is by then a regular file.
    for (int i = 0; i < 10; ++i) {
        log.write("line " + std::to_string(i) + " that fills the generation");
    }
    EXPECT_FALSE(std::filesystem::is_symlink(log.rotatedURL()));
    EXPECT_NE(readFile(log.rotatedURL()).find("that fills the generation"), std::string::npos);
    EXPECT_EQ(readFile(outside), "not a log\n");
    EXPECT_EQ(std::filesystem::status(outside).permissions(), std::filesystem::perms(0644));
}

// A full disk (a real one: a small tmpfs) says so once and sends every line to standard error;
// the file is tried again at most once a second, and once there is room it takes lines again,
// the first telling how many went elsewhere. A line cut short by the full disk is taken back,
// so no line runs into the next.
TEST(LogFileFailure, AFullDiskSendsLinesToStandardErrorAndTheFileComesBackWithTheSpace) {
    OVISTRA_NEED_TMPFS();
    TempDir dir;
    test::Tmpfs disk(dir.path() / "state", 64 * 1024);
    ASSERT_TRUE(disk.ok()) << disk.why();
    Fallback fallback;
    LogFile log(fallback.options(disk.path() / "Ovistra"));
    log.write("before");
    // Filled only after the first line, so that the log file already exists and the outage strikes
    // in the middle of its use.
    ASSERT_TRUE(disk.fill());

    const std::string longer(6000, 'x');  // past the file's page into one the disk does not have
    log.write(longer);
    ASSERT_EQ(fallback.count("cannot be written (No space left on device)"), 1)
        << (fallback.out.empty() ? std::string() : fallback.out.front());
    // The line arrives whole on standard error, even if its beginning had fitted into the file.
    EXPECT_EQ(fallback.count(longer), 1);
    log.write("while full");
    disk.unfill();
    log.write("room again, within the second");
    // The disk has room again but the clock hasn't moved, so this line goes to standard error too.
    // The single line left in the file shows that nothing of the long one stayed behind.
    EXPECT_EQ(lines(readFile(log.fileURL())).size(), 1u) << "the file is not tried again yet";

    fallback.now += LogFile::kRetryEvery;
    log.write("a second later");
    log.write("and on");
    const auto l = lines(readFile(log.fileURL()));
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(messageOf(l[0]), "before");
    // The three are the long line, the one while full and the one written before the retry was
    // due.
    EXPECT_EQ(messageOf(l[1]),
              "(3 log line(s) went to standard error while this file could not be written)");
    EXPECT_EQ(messageOf(l[2]), "a second later");
    EXPECT_EQ(messageOf(l[3]), "and on");
    EXPECT_EQ(fallback.count("cannot be written"), 1) << "one notice per outage";
    EXPECT_EQ(fallback.count("while full"), 1);
    EXPECT_EQ(fallback.count("room again, within the second"), 1);
    EXPECT_EQ(fallback.count("is written again"), 1);
    EXPECT_EQ(fallback.count("a second later"), 0);
    // One notice of the outage, the three lines, and one notice that the file is written again.
    EXPECT_EQ(fallback.out.size(), 5u);
}

TEST(LogFileTail, ReadsAcrossBothGenerations) {
    TempDir dir;
    writeFile(dir.path() / "ovistra.sub.log", "PPPPPPPPPP");
    writeFile(dir.path() / "ovistra.log", "cccc");
    LogFile log(quiet(dir.path()));

    struct Case {
        std::uint64_t maxBytes;
        std::string expected;
    };
    // The limit counts bytes, not lines, and the older generation comes first. With 7, the current
    // file gives its 4 bytes and the previous one the remaining 3; a limit beyond the total simply
    // returns everything.
    const Case cases[] = {
        {2, "cc"},  // current alone is enough: the previous is not touched
        {4, "cccc"},
        {7, "PPPcccc"},           // the last 3 bytes of the previous, then the current
        {100, "PPPPPPPPPPcccc"},  // everything there is
    };
    for (const auto& c : cases) {
        auto t = log.tail(c.maxBytes);
        ASSERT_TRUE(t.has_value()) << c.maxBytes;
        EXPECT_EQ(*t, c.expected) << c.maxBytes;
    }
}

TEST(LogFileTail, ShortCurrentWithoutPreviousAndNothingAtAll) {
    TempDir dir;
    LogFile log(quiet(dir.path()));
    EXPECT_FALSE(log.tail(1024).has_value());
    EXPECT_FALSE(log.gzippedTail(1024).has_value());

    // Files that exist but are empty count the same as missing ones: there is no tail, rather than
    // an empty one.
    writeFile(dir.path() / "ovistra.log", "");
    writeFile(dir.path() / "ovistra.sub.log", "");
    EXPECT_FALSE(log.tail(1024).has_value());
    EXPECT_FALSE(log.gzippedTail(1024).has_value());

    log.write("only line");
    auto t = log.tail(1 << 20);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, readFile(log.fileURL()));
}

TEST(LogFileTail, GzippedTailInflatesToTheTailWithItsCrcAndLength) {
    TempDir dir;
    LogFile log(quiet(dir.path()));
    for (int i = 0; i < 2000; ++i) {
        log.write("stage: frame " + std::to_string(i) +
                  " \xC2\xB7 depth=" + std::to_string(i * 7 % 113));
    }
    // The limits run from a single byte, through cuts in the middle of a line, to more than the
    // log holds.
    for (std::uint64_t maxBytes : {1ull, 1000ull, 50'000ull, 10'000'000ull}) {
        const auto tail = log.tail(maxBytes);
        const auto gz = log.gzippedTail(maxBytes);
        ASSERT_TRUE(tail && gz);
        EXPECT_EQ(gunzip(*gz), *tail);
        // A gzip member has at least a 10-byte header and an 8-byte trailer.
        ASSERT_GE(gz->size(), 18u);
        // The fixed header: the gzip mark, deflate as the method, no flags, no modification time,
        // and Unix as the system. The length is given because the text contains NULs.
        EXPECT_EQ(std::string(gz->substr(0, 10)),
                  std::string("\x1F\x8B\x08\x00\0\0\0\0\x00\x03", 10));
        // Reads four bytes with the lowest first, as gzip stores them, by starting from the
        // highest and shifting.
        auto le32 = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (int i = 3; i >= 0; --i) {
                v = (v << 8) | static_cast<unsigned char>((*gz)[at + i]);
            }
            return v;
        };
        // The trailer holds the CRC of the uncompressed bytes and then their length. The leading
        // :: picks zlib's function, since the plain name would find the one in ovistra, and that
        // gives an independent check.
        EXPECT_EQ(le32(gz->size() - 8),
                  static_cast<std::uint32_t>(
                      ::crc32(0, reinterpret_cast<const Bytef*>(tail->data()), tail->size())));
        EXPECT_EQ(le32(gz->size() - 4), tail->size());
    }
}

TEST(LogFileTail, Crc32MatchesTheStandardCheckValues) {
    EXPECT_EQ(ovistra::crc32(""), 0u);
    EXPECT_EQ(ovistra::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(ovistra::crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(LogFileConcurrency, WritersOnManyThreadsLoseAndInterleaveNothing) {
    TempDir dir;
    LogFile log(quiet(dir.path()));
    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                // The run of 0 to 96 equals signs follows from the line number, so a torn or mixed
                // line shows up as a wrong length.
                log.write("writer " + std::to_string(t) + " line " + std::to_string(i) + " " +
                          std::string(static_cast<std::size_t>(i % 97), '='));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    const auto all = lines(readFile(log.fileURL()));
    // The count leaves no room for a rotation line, so the 16,000 lines together must stay below
    // the default limit.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kLines));
    std::set<std::string> seen;
    std::vector<int> nextPerWriter(kThreads, 0);
    // The writer's number is a single digit, so more than ten threads would need a wider pattern.
    const std::regex shape(R"(^writer (\d) line (\d+) (=*)$)");
    for (const auto& line : all) {
        const std::string msg = messageOf(line);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(msg, m, shape)) << msg;
        const int t = std::stoi(m[1]);
        const int i = std::stoi(m[2]);
        EXPECT_EQ(m[3].length(), i % 97);
        // Lines of different writers may alternate freely, but those of one writer must appear in
        // the order it wrote them.
        EXPECT_EQ(i, nextPerWriter[t]) << "lines of one writer out of order";
        nextPerWriter[t] = i + 1;
        seen.insert(msg);
    }
    EXPECT_EQ(seen.size(), all.size());
}

TEST(LogFileConcurrency, RotationUnderConcurrentWritersKeepsEveryLineSomewhere) {
    TempDir dir;
    LogFile::Options o = quiet(dir.path());
    o.rotateAbove = 500'000;
    LogFile log(o);
    constexpr int kThreads = 4;
    constexpr int kLines = 3000;  // about 4 x 3000 x 61 bytes = 732 kB: one rotation, not two
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                log.write("w" + std::to_string(t) + " " + std::to_string(i) + std::string(40, '.'));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    const auto previous = lines(readFile(log.rotatedURL()));
    const auto current = lines(readFile(log.fileURL()));
    ASSERT_FALSE(current.empty());
    EXPECT_EQ(messageOf(current[0]), kRotated);
    // The rotation line is subtracted, as no writer sent it. A second rotation would drop the
    // first generation and make the sum too small.
    EXPECT_EQ(previous.size() + current.size() - 1, static_cast<std::size_t>(kThreads * kLines));
}

// In the process's own XDG_STATE_HOME, which the test main set before any thread ran.
TEST(AppLog, LivesInTheXdgStateFolder) {
    const char* state = std::getenv("XDG_STATE_HOME");
    ASSERT_NE(state, nullptr);
    const std::filesystem::path dir(state);
    EXPECT_EQ(AppLog::directory(), dir / "Ovistra");
    EXPECT_EQ(AppLog::fileURL(), dir / "Ovistra" / "ovistra.log");
    EXPECT_EQ(AppLog::rotatedURL(), dir / "Ovistra" / "ovistra.sub.log");
    testing::internal::CaptureStdout();
    AppLog::write("status: idle");
    testing::internal::GetCapturedStdout();
    // The tail may begin in the middle of a line, and earlier tests may have written to this log,
    // so only the last line is examined.
    auto t = AppLog::tail(4096);
    ASSERT_TRUE(t.has_value());
    ASSERT_FALSE(lines(*t).empty());
    EXPECT_EQ(messageOf(lines(*t).back()), "status: idle");
    // Nothing is written between the two calls, so both see the same last 4096 bytes.
    EXPECT_EQ(gunzip(*AppLog::gzippedTail(4096)), *t);
}

}  // namespace
}  // namespace ovistra
