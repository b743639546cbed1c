#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pthread.h>

#include "common/LatestSlot.h"
#include "common/NamedThread.h"
#include "common/SerialQueue.h"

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

TEST(LatestSlot, NewestWinsAndTakeEmpties) {
    LatestSlot<int> slot;
    EXPECT_FALSE(slot.take().has_value());
    EXPECT_FALSE(slot.put(1));
    EXPECT_TRUE(slot.put(2));  // 1 was never taken: dropped
    EXPECT_EQ(slot.peek(), 2);
    EXPECT_EQ(slot.take(), 2);
    EXPECT_FALSE(slot.take().has_value());

    // A fast producer never blocks on a slow consumer and the consumer only sees newer values.
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 1; i <= 100000; ++i) {
            slot.put(i);
        }
        done = true;
    });
    int last = 0;
    while (!done || slot.peek()) {
        if (auto v = slot.take()) {
            EXPECT_GT(*v, last);
            last = *v;
        }
    }
    producer.join();
    EXPECT_EQ(last, 100000);
}

}  // namespace
}  // namespace ovistra
