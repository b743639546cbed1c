// The one-instance guard in one process: a holder and later launches on threads of their own,
// over a real lock file and local socket in a private folder.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLockFile>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "app/SingleInstance.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = SingleInstance::Outcome;

TEST(SingleInstanceNames, OneNamePerDisplay) {
    const std::pair<const char*, const char*> cases[] = {
        {":0", "ovistra-:0"},
        {":0.0", "ovistra-:0"},
        {":0.1", "ovistra-:0"},
        {"unix:0", "ovistra-:0"},
        {":1", "ovistra-:1"},
        {"localhost:10.0", "ovistra-localhost:10"},
        {"wayland-0", "ovistra-wayland-0"},
        {"", "ovistra-none"},
        {"/tmp/x y:0", "ovistra-_tmp_x_y:0"},
    };
    for (const auto& [display, name] : cases) {
        EXPECT_EQ(SingleInstance::baseName(display), name) << display;
    }
}

class SingleInstanceGuard : public ::testing::Test {
protected:
    SingleInstance::Options options(std::chrono::milliseconds patience = 5s) {
        SingleInstance::Options o;
        o.directory = runtime;
        o.display = ":7";
        o.patience = patience;
        o.log = [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
        return o;
    }
    std::vector<std::string> logLines() {
        std::lock_guard lock(mutex);
        return lines;
    }

    // A later launch's claim on a thread of its own, while this thread serves the holder.
    Outcome claimElsewhere(const SingleInstance::Options& o) {
        Outcome outcome = Outcome::unguarded;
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
    SingleInstance probe(options());
    QLockFile held(QString::fromStdString(probe.lockPath().string()));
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
    test::writeFile(first.lockPath(), std::to_string(child) + "\novistra\n" +
                                          QSysInfo::machineHostName().toStdString() + "\n");
    test::writeFile(first.socketPath(), "left behind");

    ASSERT_EQ(first.claim(), Outcome::first);
    EXPECT_EQ(
        test::readFile(first.lockPath()).substr(0, test::readFile(first.lockPath()).find('\n')),
        std::to_string(::getpid()));
    // It answers where the old socket file was.
    EXPECT_EQ(claimElsewhere(options()), Outcome::handedOver);
}

TEST_F(SingleInstanceGuard, WithoutAUsableFolderTheLaunchRunsUnguarded) {
    auto none = options();
    none.directory.clear();
    EXPECT_EQ(SingleInstance(none).claim(), Outcome::unguarded);
    auto notAFolder = options();
    test::writeFile(dir.path() / "file", "");
    notAFolder.directory = dir.path() / "file";
    EXPECT_EQ(SingleInstance(notAFolder).claim(), Outcome::unguarded);
    const auto l = logLines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0],
              "launch: no private runtime folder for the one-instance lock — running without it");
    EXPECT_EQ(
        l[1].rfind("launch: the one-instance lock " + (notAFolder.directory / "").string(), 0), 0u)
        << l[1];
}

}  // namespace
}  // namespace ovistra
