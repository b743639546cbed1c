// The one-instance guard in one process: a holder and later launches on threads of their own,
// over a real lock file and local socket in private folders, on real file systems that cannot
// hold the lock (a read-only and a full tmpfs), and beside another user's lock and socket in
// folders that prove nothing.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/SingleInstance.h"
#include "fakes/FakeClock.h"
#include "support/ImpostorInstance.h"
#include "support/TestSupport.h"
#include "support/Tmpfs.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = SingleInstance::Outcome;

class SingleInstanceGuard : public ::testing::Test {
protected:
    SingleInstance::Options options(std::chrono::milliseconds patience = 5s) {
        SingleInstance::Options o;
        o.directories = {runtime};
        o.display = ":7";
        o.patience = patience;
        o.log = [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
        return o;
    }
    // The lock first in `taken`, then in `user`, the folder every launch of the user meets.
    SingleInstance::Options withUserFolder(const fs::path& taken, const fs::path& user) {
        auto o = options();
        o.directories = {taken, user};
        o.userFolder = user;
        return o;
    }
    std::vector<std::string> logLines() {
        std::lock_guard lock(mutex);
        return lines;
    }

    // A later launch's claim on a thread of its own, while this thread serves the holder.
    Outcome claimElsewhere(const SingleInstance::Options& o) {
        Outcome outcome = Outcome::refused;
        bool done = false;
        QThread* thread = QThread::create([&] {
            SingleInstance later(o);
            outcome = later.claim();
        });
        QObject::connect(thread, &QThread::finished, [&] { done = true; });
        thread->start();
        EXPECT_TRUE(test::processEventsUntil([&] { return done; }, 30s));
        thread->wait();
        delete thread;
        return outcome;
    }

    test::TempDir dir;
    fs::path runtime = dir.path();
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST_F(SingleInstanceGuard, ALaterLaunchBringsTheHolderForwardAndEnds) {
    SingleInstance first(options());
    ASSERT_EQ(first.claim(), Outcome::first);
    int asked = 0;
    first.setBringForward([&] {
        ++asked;
        return true;
    });
    EXPECT_EQ(claimElsewhere(options()), Outcome::handedOver);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(logLines(),
              std::vector<std::string>{"launch: Ovistra is already running — brought it forward"});
    // The holder still holds: the next launch is handed over too.
    EXPECT_EQ(claimElsewhere(options()), Outcome::handedOver);
    EXPECT_EQ(asked, 2);

    // A launch on another X display of the same user is handed over too, and names the display
    // the instance runs on.
    auto elsewhere = options();
    elsewhere.display = ":8";
    EXPECT_EQ(claimElsewhere(elsewhere), Outcome::handedOver);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(logLines().back(),
              "launch: Ovistra is already running on display :7 \u2014 brought it forward");
}

// A holder in its bounded quit answers "ending": the later launch waits and becomes the instance
// once the holder is gone.
TEST_F(SingleInstanceGuard, AnEndingHolderIsWaitedForAndThenReplaced) {
    auto first = std::make_unique<SingleInstance>(options());
    ASSERT_EQ(first->claim(), Outcome::first);
    int asked = 0;
    first->setBringForward([&] {
        if (++asked == 1) {
            QTimer::singleShot(300ms, [&] { first.reset(); });
        }
        return false;
    });
    EXPECT_EQ(claimElsewhere(options()), Outcome::first);
    EXPECT_GE(asked, 1);
    EXPECT_FALSE(first);
    EXPECT_TRUE(logLines().empty());
}

// A holder that never answers, even one whose lock file is older than the stale age: its lock is
// not taken, and the later launch ends with a line that names it.
TEST_F(SingleInstanceGuard, ASilentLiveHolderKeepsItsLock) {
    QLockFile held(QString::fromStdString(SingleInstance::lockPath(runtime).string()));
    ASSERT_TRUE(held.tryLock(0));
    std::this_thread::sleep_for(20ms);
    auto o = options(500ms);
    o.staleAge = 1ms;
    EXPECT_EQ(claimElsewhere(o), Outcome::holderSilent);
    EXPECT_TRUE(held.isLocked());
    EXPECT_EQ(logLines(), std::vector<std::string>{"launch: Ovistra is already running (process " +
                                                   std::to_string(::getpid()) +
                                                   ") but did not answer — this launch ends"});
}

// What a killed run leaves: a lock naming a process that is gone and the socket file.
TEST_F(SingleInstanceGuard, ALockOfADeadProcessIsTakenOver) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    SingleInstance first(options());
    const auto lock = SingleInstance::lockPath(runtime);
    test::writeFile(lock, std::to_string(child) + "\novistra\n" +
                              QSysInfo::machineHostName().toStdString() + "\n");
    test::writeFile(SingleInstance::socketPath(runtime), "left behind");

    ASSERT_EQ(first.claim(), Outcome::first);
    EXPECT_EQ(test::readFile(lock).substr(0, test::readFile(lock).find('\n')),
              std::to_string(::getpid()));
    // It answers where the old socket file was.
    EXPECT_EQ(claimElsewhere(options()), Outcome::handedOver);
}

// The ways a folder cannot hold the lock: the launch takes it in the next private folder, and a
// later launch finds the holder's socket there, in the same order.
TEST_F(SingleInstanceGuard, AFolderThatCannotHoldTheLockPassesItToTheNextOne) {
    OVISTRA_NEED_TMPFS();
    test::Tmpfs readOnly(dir.path() / "read-only", 1 << 20);
    ASSERT_TRUE(readOnly.ok()) << readOnly.why();
    ASSERT_TRUE(readOnly.setReadOnly(true));
    test::Tmpfs full(dir.path() / "full", 1 << 20);
    ASSERT_TRUE(full.ok()) << full.why();
    ::chmod(full.path().c_str(), 0700);
    ASSERT_TRUE(full.fill());
    const fs::path othersMayWrite = dir.path() / "shared";
    fs::create_directory(othersMayWrite);
    ::chmod(othersMayWrite.c_str(), 0777);
    const fs::path notOurs = test::anotherUsersFolder(dir.path());
    ASSERT_FALSE(notOurs.empty()) << std::strerror(errno);
    const fs::path aFile = dir.path() / "a-file";
    test::writeFile(aFile, "");
    ::chmod(runtime.c_str(), 0700);

    const struct {
        fs::path folder;
        const char* why;
    } cases[] = {
        {readOnly.path(), "permission denied"},
        {full.path(), "file system error"},
        {othersMayWrite, "others may write it"},
        {notOurs, "owned by another user"},
        {aFile, "not a folder"},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(mutex);
            lines.clear();
        }
        auto o = options();
        o.directories = {c.folder, runtime};
        SingleInstance first(o);
        ASSERT_EQ(first.claim(), Outcome::first) << c.folder;
        EXPECT_EQ(first.directory(), runtime) << c.folder;
        EXPECT_TRUE(fs::exists(SingleInstance::lockPath(runtime))) << c.folder;
        EXPECT_EQ(logLines(), (std::vector<std::string>{
                                  "launch: the one-instance lock cannot be kept in " +
                                      c.folder.string() + " (" + c.why + ")",
                                  "launch: the one-instance lock is kept in " + runtime.string()}))
            << c.folder;
        EXPECT_EQ(claimElsewhere(o), Outcome::handedOver) << c.folder;
    }
    EXPECT_FALSE(fs::exists(SingleInstance::lockPath(runtime)));
}

// Never two instances: where no folder can hold the lock, the launch ends with 1 and says why.
TEST_F(SingleInstanceGuard, WhereNoFolderCanHoldTheLockTheLaunchIsRefused) {
    OVISTRA_NEED_TMPFS();
    test::Tmpfs readOnly(dir.path() / "read-only", 1 << 20);
    ASSERT_TRUE(readOnly.ok()) << readOnly.why();
    ASSERT_TRUE(readOnly.setReadOnly(true));
    auto o = options();
    o.directories = {readOnly.path(), fs::path()};
    EXPECT_EQ(SingleInstance(o).claimForLaunch(), std::optional<int>(1));
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{
                  "launch: the one-instance lock cannot be kept in " + readOnly.path().string() +
                      " (permission denied)",
                  "launch: the one-instance lock cannot be kept in  (no folder)",
                  "launch: no private folder can hold the one-instance lock \u2014 this launch "
                  "ends rather than run beside another"}));
}

// The instance took the lock in the second folder while the first was read-only; the first can
// hold a lock again when the next launch comes: it must still find the instance, not become a
// second one.
TEST_F(SingleInstanceGuard, AHolderInALaterFolderIsFoundWhenAnEarlierOneWorksAgain) {
    OVISTRA_NEED_TMPFS();
    test::Tmpfs early(dir.path() / "early", 1 << 20);
    ASSERT_TRUE(early.ok()) << early.why();
    ::chmod(early.path().c_str(), 0700);
    ASSERT_TRUE(early.setReadOnly(true));
    auto o = options();
    o.directories = {early.path(), runtime};
    SingleInstance first(o);
    ASSERT_EQ(first.claim(), Outcome::first);
    ASSERT_EQ(first.directory(), runtime);
    ASSERT_TRUE(early.setReadOnly(false));
    EXPECT_EQ(claimElsewhere(o), Outcome::handedOver);
    EXPECT_FALSE(fs::exists(SingleInstance::lockPath(early.path())));
}

// Launches of one user from other environments have other runtime folders, or none of their
// own (Qt's /tmp/runtime-<user>), but the same user folder: the holder holds the lock there too
// and answers there, so each of them is handed over, and none keeps a lock of its own. Where
// the user folder cannot hold the lock, the instance says so and keeps it where it took it.
TEST_F(SingleInstanceGuard, ALaunchFromAnotherEnvironmentMeetsTheHolderInTheUserFolder) {
    const fs::path user = dir.path() / "state";
    const fs::path own = dir.path() / "own-runtime";
    const fs::path other = dir.path() / "other-runtime";
    const auto o = withUserFolder(own, user);
    SingleInstance first(o);
    ASSERT_EQ(first.claim(), Outcome::first);
    EXPECT_EQ(first.directory(), own);
    EXPECT_TRUE(fs::exists(SingleInstance::lockPath(user)));
    EXPECT_TRUE(fs::exists(SingleInstance::socketPath(user)));
    EXPECT_TRUE(logLines().empty());

    const std::vector<fs::path> elsewhere[] = {{other, user}, {other}, {user}, {own, user}};
    for (const auto& directories : elsewhere) {
        auto later = o;
        later.directories = directories;
        EXPECT_EQ(claimElsewhere(later), Outcome::handedOver) << directories.front();
        EXPECT_FALSE(fs::exists(SingleInstance::lockPath(other)));
    }
    EXPECT_EQ(logLines().size(), std::size(elsewhere));

    // A test switch's run, which is no instance, sees it there too.
    SingleInstance second(o);
    EXPECT_TRUE(second.heldElsewhere());
}

TEST_F(SingleInstanceGuard, AUserFolderThatCannotHoldTheLockLeavesItWhereItWasTaken) {
    const fs::path user = dir.path() / "shared";
    fs::create_directory(user);
    ::chmod(user.c_str(), 0777);
    const auto o = withUserFolder(runtime, user);
    SingleInstance first(o);
    ASSERT_EQ(first.claim(), Outcome::first);
    EXPECT_EQ(first.directory(), runtime);
    EXPECT_FALSE(fs::exists(SingleInstance::lockPath(user)));
    EXPECT_EQ(logLines(), std::vector<std::string>{"launch: the one-instance lock cannot be kept "
                                                   "in " +
                                                   user.string() + " (others may write it)"});
    EXPECT_EQ(claimElsewhere(o), Outcome::handedOver);
}

// A lock and a socket prove something only in a folder that nobody else may have made or written:
// there another user's live lock and answering socket are passed over, whether the folder is the
// user folder or a later one, and the launch takes the lock in its own folder and runs. Nothing
// is sent to that socket, also by the launch after it, which meets the real instance.
TEST_F(SingleInstanceGuard, AnotherUsersLockInAFolderThatProvesNothingIsNotBelieved) {
    const fs::path othersMayWrite = dir.path() / "shared";
    fs::create_directory(othersMayWrite);
    ::chmod(othersMayWrite.c_str(), 0777);
    const fs::path linked = dir.path() / "linked";
    fs::create_directory(linked);
    ::chmod(linked.c_str(), 0700);
    const fs::path link = dir.path() / "link";
    fs::create_directory_symlink(linked, link);
    ::chmod(runtime.c_str(), 0700);
    struct Case {
        fs::path folder;
        // Where the lock and the socket are (the link's target for the link).
        fs::path holds;
        const char* why;
    };
    std::vector<Case> cases = {
        {othersMayWrite, othersMayWrite, "others may write it"},
        {link, linked, "a link"},
    };
    // Only root can give a folder to another user and still put a lock in it.
    if (::geteuid() == 0) {
        const fs::path notOurs = test::anotherUsersFolder(dir.path());
        ASSERT_FALSE(notOurs.empty()) << std::strerror(errno);
        cases.push_back({notOurs, notOurs, "owned by another user"});
    }
    for (const auto& c : cases) {
        test::ImpostorInstance impostor(SingleInstance::lockPath(c.holds),
                                        SingleInstance::socketPath(c.holds));
        ASSERT_TRUE(impostor.ok()) << c.folder;
        if (::geteuid() == 0) {
            ASSERT_TRUE(impostor.giveTo(65534, 65534)) << std::strerror(errno);
        }
        for (const bool userFolder : {true, false}) {
            SCOPED_TRACE(c.folder.string() + (userFolder ? " as the user folder" : " later"));
            auto o = options();
            o.directories = {runtime, c.folder};
            o.userFolder = userFolder ? c.folder : fs::path();
            EXPECT_FALSE(SingleInstance(o).heldElsewhere());
            {
                std::lock_guard lock(mutex);
                lines.clear();
            }
            SingleInstance first(o);
            ASSERT_EQ(first.claim(), Outcome::first);
            EXPECT_EQ(first.directory(), runtime);
            EXPECT_EQ(logLines(),
                      std::vector<std::string>{"launch: the one-instance lock cannot be kept in " +
                                               c.folder.string() + " (" + c.why + ")"});
            EXPECT_EQ(claimElsewhere(o), Outcome::handedOver);
            EXPECT_EQ(impostor.connections(), 0) << impostor.heard();
        }
    }
}

// The folder passed over is named once in a launch, not on each try while it waits for a holder
// that cannot answer yet.
TEST_F(SingleInstanceGuard, AFolderPassedOverIsNamedOnceWhileTheLaunchWaits) {
    const fs::path user = dir.path() / "shared";
    fs::create_directory(user);
    ::chmod(user.c_str(), 0777);
    QLockFile held(QString::fromStdString(SingleInstance::lockPath(runtime).string()));
    ASSERT_TRUE(held.tryLock(0));
    auto o = options(500ms);
    o.userFolder = user;
    EXPECT_EQ(SingleInstance(o).claim(), Outcome::holderSilent);
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"launch: the one-instance lock cannot be kept in " +
                                            user.string() + " (others may write it)",
                                        "launch: Ovistra is already running (process " +
                                            std::to_string(::getpid()) +
                                            ") but did not answer \u2014 this launch ends"}));
}

// Only a launch that keeps the lock makes a folder for it: looking for the holder makes none, and
// a launch handed over to a holder in a later folder takes away the folder it made for a lock it
// then gave back, and the one Qt made for it (`missingAtStart`) too. The instance keeps that.
TEST_F(SingleInstanceGuard, LookingForTheHolderMakesNoFolder) {
    const fs::path missing[] = {dir.path() / "a", dir.path() / "b" / "c", dir.path() / "user"};
    auto o = options();
    o.directories = {missing[0], missing[1]};
    o.userFolder = missing[2];
    EXPECT_FALSE(SingleInstance(o).heldElsewhere());
    const fs::path qtMade = dir.path() / "qt-runtime";
    const auto makeQtFolder = [&] {
        fs::create_directory(qtMade);
        ::chmod(qtMade.c_str(), 0700);
    };
    {
        SingleInstance first(options());
        ASSERT_EQ(first.claim(), Outcome::first);
        o.directories = {missing[0], runtime};
        EXPECT_TRUE(SingleInstance(o).heldElsewhere());
        EXPECT_EQ(claimElsewhere(o), Outcome::handedOver);
        for (const auto& folder : missing) {
            EXPECT_FALSE(fs::exists(folder)) << folder;
        }
        EXPECT_FALSE(fs::exists(dir.path() / "b"));

        makeQtFolder();
        auto later = o;
        later.directories = {qtMade, runtime};
        later.missingAtStart = qtMade;
        EXPECT_EQ(claimElsewhere(later), Outcome::handedOver);
        EXPECT_FALSE(fs::exists(qtMade));
    }
    makeQtFolder();
    o.directories = {qtMade, runtime};
    o.missingAtStart = qtMade;
    SingleInstance instance(o);
    ASSERT_EQ(instance.claim(), Outcome::first);
    EXPECT_EQ(instance.directory(), qtMade);
    EXPECT_TRUE(fs::exists(SingleInstance::lockPath(qtMade)));
}

// What Qt made before the lock was looked for is taken away only while it is an empty folder of
// the user's own: in a shared temporary folder that is not sticky, another user may have made a
// folder of that name since the launch started, or put a link there.
TEST_F(SingleInstanceGuard, OnlyAnEmptyFolderOfTheUsersOwnIsTakenAwayAfterQt) {
    ::chmod(runtime.c_str(), 0700);
    const auto folder = [&](const char* name) {
        const fs::path f = dir.path() / name;
        fs::create_directory(f);
        ::chmod(f.c_str(), 0700);
        return f;
    };
    const fs::path filled = folder("filled");
    test::writeFile(filled / "something", "");
    const fs::path linked = folder("linked");
    const fs::path link = dir.path() / "link";
    fs::create_directory_symlink(linked, link);
    struct Case {
        const char* what;
        fs::path folder;
        bool takenAway;
    };
    std::vector<Case> cases = {
        {"an empty folder of the user's own", folder("own"), true},
        {"a folder of the user's own with something in it", filled, false},
        {"a link to an empty folder of the user's own", link, false},
    };
    // Only root can make a folder that is another user's.
    if (::geteuid() == 0) {
        const fs::path notOurs = test::anotherUsersFolder(dir.path());
        ASSERT_FALSE(notOurs.empty()) << std::strerror(errno);
        cases.push_back({"another user's empty folder", notOurs, false});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = options();
        o.missingAtStart = c.folder;
        SingleInstance first(o);
        ASSERT_EQ(first.claim(), Outcome::first);
        EXPECT_EQ(fs::symlink_status(c.folder).type() == fs::file_type::not_found, c.takenAway);
    }
    EXPECT_TRUE(fs::exists(linked));
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's folder: only root can make one";
    }
}

// This session's folders as Qt names its runtime folder, without the folder Qt makes when asked
// for it: $XDG_RUNTIME_DIR when it is a folder of the user's own with mode 0700, else
// $TMPDIR/runtime-<user>. Neither is made. Each row runs in a process of its own that starts with
// its variables (no thread may see them change); OVISTRA_EXPECTED_RUNTIME tells it the folder.
TEST_F(SingleInstanceGuard, TheSessionsFoldersAreNamedWithoutMakingThem) {
    const std::string user = ::getpwuid(::geteuid())->pw_name;
    if (const QString runtime = qEnvironmentVariable("OVISTRA_EXPECTED_RUNTIME");
        !runtime.isEmpty()) {
        const fs::path tmp = qEnvironmentVariable("TMPDIR").toStdString();
        const fs::path lastResort = tmp / ("runtime-" + user);
        // The test main's own state folder, inside the one the row gave.
        const fs::path state =
            fs::path(qEnvironmentVariable("XDG_STATE_HOME").toStdString()) / "Ovistra";
        // The test main's QApplication asked Qt for the runtime folder, which made a missing
        // XDG_RUNTIME_DIR, or the last resort where no usable one was given: taken away again,
        // since naming the folders must make neither.
        std::error_code ec;
        if (qEnvironmentVariableIsSet("OVISTRA_RUNTIME_MISSING")) {
            fs::remove(qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString(), ec);
        }
        fs::remove(lastResort, ec);
        ASSERT_FALSE(fs::exists(lastResort));
        const auto o = SingleInstance::forThisSession();
        const std::vector<fs::path> expected =
            runtime.toStdString() == lastResort
                ? std::vector<fs::path>{lastResort, state}
                : std::vector<fs::path>{runtime.toStdString(), state, lastResort};
        EXPECT_EQ(o.directories, expected);
        EXPECT_EQ(o.userFolder, state);
        EXPECT_FALSE(fs::exists(lastResort));
        EXPECT_FALSE(fs::exists(tmp / "missing"));
        EXPECT_FALSE(fs::exists(state));
        return;
    }
    const fs::path lastResort = dir.path() / ("runtime-" + user);
    const auto folder = [&](const char* name, mode_t mode) {
        const fs::path f = dir.path() / name;
        fs::create_directory(f);
        ::chmod(f.c_str(), mode);
        return f;
    };
    const fs::path own = folder("own", 0700);
    const fs::path readable = folder("readable", 0755);
    const fs::path link = dir.path() / "link";
    fs::create_directory_symlink(own, link);
    struct Case {
        const char* what;
        std::optional<fs::path> variable;
        fs::path runtime;
    };
    std::vector<Case> cases = {
        {"unset", std::nullopt, lastResort},
        {"the user's own, mode 0700", own, own},
        {"others may read it", readable, lastResort},
        {"missing", dir.path() / "missing", lastResort},
        {"a link", link, lastResort},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's", test::anotherUsersFolder(dir.path()), lastResort});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> set = {
            {"TMPDIR", dir.path().string()},
            {"XDG_STATE_HOME", (dir.path() / "state").string()},
            {"OVISTRA_EXPECTED_RUNTIME", c.runtime.string()}};
        std::vector<std::string> unset;
        if (c.variable) {
            set.emplace_back("XDG_RUNTIME_DIR", c.variable->string());
            if (!fs::exists(*c.variable)) {
                set.emplace_back("OVISTRA_RUNTIME_MISSING", "1");
            }
        } else {
            unset.emplace_back("XDG_RUNTIME_DIR");
        }
        std::string output;
        EXPECT_TRUE(test::passesInAProcessOfItsOwn(set, unset, &output)) << output;
    }
}

// A quit signal while a later launch waits for a holder that does not answer ends the wait.
TEST_F(SingleInstanceGuard, AQuitEndsTheWaitForASilentHolder) {
    QLockFile held(QString::fromStdString(SingleInstance::lockPath(runtime).string()));
    ASSERT_TRUE(held.tryLock(0));
    auto o = options(60s);
    std::atomic<bool> quit = false;
    o.quitRequested = [&] { return quit.load(); };
    QTimer::singleShot(300ms, [&] { quit = true; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(claimElsewhere(o), Outcome::quitRequested);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A client that connects and says nothing is dropped after 2 s, not before: the instance's socket
// is not held open by it for good.
TEST_F(SingleInstanceGuard, ASilentClientIsDroppedAfterTwoSeconds) {
    fakes::FakeClock clock;
    auto o = options();
    o.clock = &clock;
    SingleInstance first(o);
    ASSERT_EQ(first.claim(), Outcome::first);
    QLocalSocket silent;
    silent.connectToServer(QString::fromStdString(SingleInstance::socketPath(runtime).string()));
    ASSERT_TRUE(silent.waitForConnected(5000));
    // Served: the bound is armed.
    ASSERT_TRUE(test::processEventsUntil([&] { return clock.activeTimers() == 1; }, 10s));
    silent.write("rai");
    silent.flush();
    clock.advance(1999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(silent.waitForDisconnected(200));
    EXPECT_EQ(silent.state(), QLocalSocket::ConnectedState);
    clock.advance(1ms);
    EXPECT_TRUE(silent.waitForDisconnected(5000));
    EXPECT_EQ(clock.activeTimers(), 0);
}

}  // namespace
}  // namespace ovistra
