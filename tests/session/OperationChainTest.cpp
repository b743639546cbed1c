#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/FakeClock.h"
#include "platform/ClockAwait.h"
#include "session/OperationChain.h"
#include "session/SessionTestSupport.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;

// A chain on a fake clock whose operations record when they begin and end.
struct ChainFixture {
    fakes::FakeClock clock;
    OperationChain chain;
    std::vector<std::string> events;

    OperationChain::Operation op(std::string name, std::chrono::milliseconds wait) {
        return [this, name, wait]() -> QCoro::Task<> {
            events.push_back(name + " begin");
            co_await platform::delay(clock, wait);
            events.push_back(name + " end");
        };
    }

    OperationChain::Operation throwing(std::string name, std::chrono::milliseconds wait) {
        return [this, name, wait]() -> QCoro::Task<> {
            events.push_back(name + " begin");
            co_await platform::delay(clock, wait);
            throw std::runtime_error(name + " broke");
        };
    }

    // Starts a waiter on drained() that records `name` when it resolves.
    void awaitDrained(std::string name) {
        [](OperationChain& c, std::vector<std::string>& out, std::string n) -> QCoro::Task<> {
            co_await c.drained();
            out.push_back(n);
        }(chain, events, std::move(name));
    }

    void runFor(std::chrono::milliseconds total) {
        for (auto t = 0ms; t < total; t += 50ms) {
            clock.advance(50ms);
        }
    }
};

// Each operation starts only after the one before it has finished, its waits included, also when
// a later one is quicker or appended while an earlier one is suspended.
TEST(OperationChainOrder, OperationsNeverOverlapAndRunInAppendOrder) {
    ChainFixture f;
    f.chain.enqueue(f.op("a", 500ms));
    f.chain.enqueue(f.op("b", 0ms));
    EXPECT_EQ(f.events, std::vector<std::string>{"a begin"});
    EXPECT_FALSE(f.chain.idle());
    f.runFor(200ms);
    f.chain.enqueue(f.op("c", 100ms));  // appended while "a" waits
    f.runFor(1000ms);
    EXPECT_EQ(f.events, (std::vector<std::string>{"a begin", "a end", "b begin", "b end", "c begin",
                                                  "c end"}));
    EXPECT_TRUE(f.chain.idle());

    // An idle chain starts the next operation at once.
    f.chain.enqueue(f.op("d", 0ms));
    EXPECT_EQ(f.events.back(), "d end");
    EXPECT_TRUE(f.chain.idle());
}

// A throw, before or after the operation's first wait, is logged with its message and the
// chain goes on with the next operation; drained() still resolves.
TEST(OperationChainFailure, ThrowingOperationIsLoggedAndTheChainGoesOn) {
    struct Case {
        const char* name;
        std::chrono::milliseconds waitBeforeThrow;
    };
    for (const Case& c : {Case{"at once", 0ms}, Case{"after a wait", 300ms}}) {
        SCOPED_TRACE(c.name);
        ChainFixture f;
        test::LogMark log;
        f.chain.enqueue(f.op("a", 100ms));
        f.chain.enqueue(f.throwing("boom", c.waitBeforeThrow));
        f.chain.enqueue(f.op("b", 100ms));
        f.awaitDrained("drained");
        f.runFor(1000ms);
        EXPECT_EQ(f.events, (std::vector<std::string>{"a begin", "a end", "boom begin", "b begin",
                                                      "b end", "drained"}));
        EXPECT_EQ(log.count("pipeline: operation FAILED: boom broke"), 1);
        EXPECT_TRUE(f.chain.idle());
    }
}

// drained() waits for what was appended before the call and no more: a waiter taken while two
// operations are pending resolves between the second and a third appended after it.
TEST(OperationChainDrained, ResolvesOnceTheOperationsAppendedBeforeItHaveFinished) {
    ChainFixture f;
    f.awaitDrained("drained (empty)");
    EXPECT_EQ(f.events, std::vector<std::string>{"drained (empty)"});

    f.events.clear();
    f.chain.enqueue(f.op("a", 200ms));
    f.chain.enqueue(f.op("b", 200ms));
    f.awaitDrained("drained after b");
    f.chain.enqueue(f.op("c", 200ms));
    f.awaitDrained("drained after c");
    f.runFor(300ms);
    EXPECT_EQ(f.events, (std::vector<std::string>{"a begin", "a end", "b begin"}));
    f.runFor(1000ms);
    EXPECT_EQ(f.events,
              (std::vector<std::string>{"a begin", "a end", "b begin", "b end", "drained after b",
                                        "c begin", "c end", "drained after c"}));
    EXPECT_TRUE(f.chain.idle());
}

}  // namespace
}  // namespace ovistra
