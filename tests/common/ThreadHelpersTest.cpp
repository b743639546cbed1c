#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "common/NamedThread.h"
#include "common/SerialQueue.h"
#include "common/WakeEvent.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;

std::string currentThreadName() {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

TEST(SerialQueue, RunsClosuresInPostOrderOnItsNamedThread) {
    SerialQueue queue("vantor.capture");
    std::vector<int> order;
    std::string name;
    for (int i = 0; i < 1000; ++i) {
        queue.post([&order, i] { order.push_back(i); });
    }
    queue.sync([&] { name = currentThreadName(); });
    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_EQ(name, "vantor.capture");
}

TEST(SerialQueue, SyncFromTheQueueRunsInlineAndShutdownDrains) {
    SerialQueue queue("vantor.remote");
    std::atomic<int> ran{0};
    queue.sync([&] {
        queue.sync([&] { ++ran; });  // would deadlock if it were posted
        ++ran;
    });
    EXPECT_EQ(ran.load(), 2);

    for (int i = 0; i < 100; ++i) {
        queue.post([&] {
            std::this_thread::sleep_for(50us);
            ++ran;
        });
    }
    EXPECT_TRUE(queue.shutdown());
    EXPECT_EQ(ran.load(), 102);
    EXPECT_FALSE(queue.post([&] { ++ran; }));
}

// A queue whose thread is still busy past the shutdown's bound (a stuck encode, say) is detached
// and the queue destroyed; the thread then finishes its task and ends on the queue's state it
// holds itself (under ASan, a thread that still used the destroyed queue fails here).
TEST(SerialQueue, AThreadBusyPastTheBoundOutlivesItsQueueSafely) {
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    auto ran = std::make_shared<std::atomic<int>>(0);
    const int before = NamedThread::detachedRunning();
    {
        SerialQueue queue("vantor.herd");
        queue.post([released, ran] {
            released.wait();
            ++*ran;
        });
        queue.post([ran] { ++*ran; });
        EXPECT_FALSE(queue.shutdown(20ms));
        EXPECT_EQ(NamedThread::detachedRunning(), before + 1);
    }
    release->set_value();
    for (int i = 0; i < 2000 && NamedThread::detachedRunning() != before; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(NamedThread::detachedRunning(), before);
    EXPECT_EQ(ran->load(), 2);  // what was queued before the shutdown still ran
}

TEST(NamedThread, NamesTheThreadAndJoins) {
    std::promise<std::string> name;
    NamedThread t("vantor.depth", [&] { name.set_value(currentThreadName()); });
    EXPECT_EQ(name.get_future().get(), "vantor.depth");
    EXPECT_TRUE(t.joinFor(1s));
    EXPECT_FALSE(t.joinable());
}

TEST(NamedThread, StuckThreadIsDetachedPastItsBound) {
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // Stands for what the body holds (the renderer): gone before the thread counts as ended.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> heldWatch = held;
    const int before = NamedThread::detachedRunning();
    NamedThread t("vantor.render", [released, finished, held = std::move(held)] {
        released.wait();
        *finished = true;
    });
    EXPECT_FALSE(t.joinFor(20ms));
    EXPECT_FALSE(t.joinable());
    EXPECT_EQ(NamedThread::detachedRunning(), before + 1);
    release->set_value();
    for (int i = 0; i < 2000 && NamedThread::detachedRunning() != before; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(finished->load());
    EXPECT_EQ(NamedThread::detachedRunning(), before);
    EXPECT_TRUE(heldWatch.expired());
}

// A wait that gives up at once, as a clock's bounded wait does when its deadline has passed.
bool noWait(std::condition_variable&, std::unique_lock<std::mutex>&,
            const std::function<bool()>& ready) {
    return ready();
}

TEST(WakeEvent, KeepsAWakeUpGivenBeforeTheWaitAndCountsSeveralAsOne) {
    WakeEvent event;
    int waits = 0;
    const auto countingWait = [&](std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                  const std::function<bool()>& ready) {
        ++waits;
        return noWait(cv, lock, ready);
    };
    EXPECT_FALSE(event.take(countingWait));  // nothing given: the wait ran out
    EXPECT_EQ(waits, 1);

    event.set();
    event.set();
    EXPECT_TRUE(event.take(countingWait));
    EXPECT_EQ(waits, 1);                     // a pending wake-up is taken without waiting
    EXPECT_FALSE(event.take(countingWait));  // the second set was the same wake-up
    EXPECT_EQ(waits, 2);
}

TEST(WakeEvent, ASetFromAnotherThreadEndsTheWait) {
    WakeEvent event;
    std::atomic<bool> waiting{false};
    std::thread waker([&] {
        while (!waiting) {
            std::this_thread::yield();
        }
        event.set();
    });
    const bool woken =
        event.take([&](std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       const std::function<bool()>& ready) {
            waiting = true;  // the lock is held: the set cannot slip in before the wait
            return cv.wait_for(lock, 10s, ready);
        });
    waker.join();
    EXPECT_TRUE(woken);
}

}  // namespace
}  // namespace ovistra
