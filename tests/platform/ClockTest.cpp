#include "platform/Clock.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QCoroTask>

#include "fakes/FakeClock.h"
#include "platform/ClockAwait.h"
#include "support/TestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using fakes::FakeClock;

TEST(FakeClock, TimersFireAtTheirDeadlinesInOrder) {
    FakeClock clock;
    const auto t0 = clock.now();
    std::vector<std::pair<std::string, platform::Clock::duration>> fired;
    auto a = clock.createTimer();
    auto b = clock.createTimer();
    auto c = clock.createTimer();
    a->setCallback([&] { fired.push_back({"a", clock.now() - t0}); });
    b->setCallback([&] { fired.push_back({"b", clock.now() - t0}); });
    c->setCallback([&] { fired.push_back({"c", clock.now() - t0}); });
    a->start(800ms, false);
    b->start(200ms, false);
    c->start(1s, true);

    clock.advance(500ms);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, "b");
    EXPECT_EQ(fired[0].second, 200ms);

    clock.advance(2500ms);  // to 3 s: a at 0.8, c at 1, 2, 3
    std::vector<std::string> names;
    for (auto& [n, at] : fired) {
        names.push_back(n);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c", "c", "c"}));
    EXPECT_EQ(fired.back().second, 3s);
    EXPECT_EQ(clock.now() - t0, 3s);
    EXPECT_FALSE(a->isActive());
    EXPECT_TRUE(c->isActive());
}

TEST(FakeClock, StopRestartAndDestroyInsideTheCallback) {
    FakeClock clock;
    int stopped = 0;
    auto s = clock.createTimer();
    s->setCallback([&] { ++stopped; });
    s->start(100ms, true);
    clock.advance(250ms);
    s->stop();
    clock.advance(1s);
    EXPECT_EQ(stopped, 2);

    // Restarting pushes the deadline out: a debounce.
    int debounced = 0;
    auto d = clock.createTimer();
    d->setCallback([&] { ++debounced; });
    d->start(800ms, false);
    clock.advance(700ms);
    d->start(800ms, false);
    clock.advance(700ms);
    EXPECT_EQ(debounced, 0);
    clock.advance(100ms);
    EXPECT_EQ(debounced, 1);

    std::unique_ptr<platform::Timer> selfDestroying = clock.createTimer();
    bool ran = false;
    selfDestroying->setCallback([&] {
        ran = true;
        selfDestroying.reset();
    });
    selfDestroying->start(10ms, false);
    clock.advance(20ms);
    EXPECT_TRUE(ran);
    EXPECT_EQ(selfDestroying, nullptr);
    EXPECT_EQ(clock.activeTimers(), 0);
}

// The deadlines are taken before the threads start, and the time moves only once a thread
// waits: a thread that starts late (a loaded machine) would otherwise take its deadline from a
// clock already advanced, and never reach it.
TEST(FakeClock, SleepingThreadWakesWhenVirtualTimeArrives) {
    FakeClock clock;
    std::atomic<bool> woke{false};
    std::atomic<pid_t> tid{0};
    const auto deadline = clock.now() + 250ms;
    std::thread sleeper([&] {
        tid = ::gettid();
        clock.sleepUntil(deadline);
        woke = true;
    });
    EXPECT_TRUE(test::processEventsUntil(
        [&] { return clock.waitingThreads() == 1 && test::threadSleeps(tid).asleep; }));
    const std::uint64_t sleeps = test::threadSleeps(tid).times;
    clock.advance(100ms);
    // Every move of the time wakes the sleeper; seen asleep once more, it has looked at the new
    // time and gone on waiting, where a sleeper that returned early would have set its flag.
    EXPECT_TRUE(test::processEventsUntil([&] {
        const test::ThreadSleeps now = test::threadSleeps(tid);
        return woke || (now.asleep && now.times > sleeps);
    }));
    EXPECT_FALSE(woke.load());
    clock.advance(150ms);
    sleeper.join();
    EXPECT_TRUE(woke.load());
}

TEST(FakeClock, WaitUntilReturnsOnPredicateOrOnVirtualDeadline) {
    FakeClock clock;
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;

    std::atomic<int> result{-1};
    const auto deadline = clock.now() + 250ms;
    std::thread waiter([&] {
        std::unique_lock lock(m);
        result = clock.waitUntil(cv, lock, deadline, [&] { return ready; }) ? 1 : 0;
    });
    {
        std::lock_guard lock(m);
        ready = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_EQ(result.load(), 1);

    ready = false;
    result = -1;
    std::atomic<pid_t> tid{0};
    std::thread timeouter([&] {
        tid = ::gettid();
        std::unique_lock lock(m);
        result = clock.waitUntil(cv, lock, deadline, [&] { return ready; }) ? 1 : 0;
    });
    EXPECT_TRUE(test::processEventsUntil([&] { return clock.waitingThreads() == 1; }));
    clock.advance(249ms);
    // The waiter looks at the time between short sleeps: the second sleep it begins after the
    // move ends a look that began after it.
    const std::uint64_t sleeps = test::threadSleeps(tid).times;
    EXPECT_TRUE(test::processEventsUntil([&] {
        const test::ThreadSleeps now = test::threadSleeps(tid);
        return result != -1 || (now.asleep && now.times >= sleeps + 2);
    }));
    EXPECT_EQ(result.load(), -1) << "returned before its deadline";
    clock.advance(1ms);
    timeouter.join();
    EXPECT_EQ(result.load(), 0);
}

QCoro::Task<int> operationWithWaits(platform::Clock& clock, std::vector<int>& steps) {
    steps.push_back(1);
    co_await platform::delay(clock, 800ms);
    steps.push_back(2);
    co_await platform::delay(clock, 0ms);  // no wait at all
    co_await platform::delay(clock, 1200ms);
    steps.push_back(3);
    co_return 42;
}

// Coroutines are free functions: a lambda coroutine's captures die with the temporary closure.
QCoro::Task<> runAndStore(platform::Clock& clock, std::vector<int>& steps, int& result) {
    result = co_await operationWithWaits(clock, steps);
}

QCoro::Task<> waitThenSet(platform::Clock& clock, bool& flag) {
    co_await platform::delay(clock, 10ms);
    flag = true;
}

TEST(ClockAwait, CoroutineWaitsRunInVirtualTime) {
    FakeClock clock;
    std::vector<int> steps;
    int result = 0;
    auto outer = runAndStore(clock, steps, result);
    EXPECT_EQ(steps, (std::vector<int>{1}));
    clock.advance(799ms);
    EXPECT_EQ(steps, (std::vector<int>{1}));
    clock.advance(1ms);
    EXPECT_EQ(steps, (std::vector<int>{1, 2}));
    clock.advance(1200ms);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(SystemClock, IsMonotonicAndItsTimersFireOnTheEventLoop) {
    auto& clock = platform::Clock::system();
    const auto t0 = clock.now();
    int fired = 0;
    auto timer = clock.createTimer();
    timer->setCallback([&] { ++fired; });
    timer->start(15ms, true);
    ASSERT_TRUE(test::processEventsUntil([&] { return fired >= 2; }));
    timer->stop();
    EXPECT_GE(clock.now() - t0, 30ms);

    bool resumed = false;
    auto task = waitThenSet(clock, resumed);
    EXPECT_TRUE(test::processEventsUntil([&] { return resumed; }));
}

// A callback that drops its own timer, or gives it another callback, still runs to its end with
// its captures alive. The captures are big enough to live on the heap, so a callback freed while
// it runs is a use-after-free the sanitizer tree reports.
TEST(SystemClock, ACallbackThatDropsOrReplacesItsTimerKeepsItsCapturesToItsEnd) {
    auto& clock = platform::Clock::system();
    const std::string droppedTag(64, 'd');
    const std::string replacedTag(64, 'r');
    std::vector<std::string> seen;

    std::unique_ptr<platform::Timer> dropped = clock.createTimer();
    dropped->setCallback([&, tag = droppedTag] {
        dropped.reset();
        seen.push_back(tag);
    });
    std::unique_ptr<platform::Timer> replaced = clock.createTimer();
    replaced->setCallback([&, tag = replacedTag] {
        replaced->setCallback([] {});
        seen.push_back(tag);
    });
    dropped->start(0ms, false);
    replaced->start(5ms, false);

    ASSERT_TRUE(test::processEventsUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(dropped, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{droppedTag, replacedTag}));
}

}  // namespace
}  // namespace ovistra
