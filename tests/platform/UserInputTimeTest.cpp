// The server's clock wraps after 2^32 ms (about 49 days): a time just past the wrap is later.
#include "platform/UserInputTime.h"

#include <gtest/gtest.h>

namespace ovistra::platform {
namespace {

TEST(ServerTime, LaterAcrossTheClocksWrap) {
    struct Case {
        ServerTime later, earlier;
        bool after;
    };
    const Case cases[] = {
        {2000, 1000, true},        {1000, 2000, false},        {1000, 1000, false},
        {0x10, 0xFFFFFF00u, true}, {0xFFFFFF00u, 0x10, false}, {0x7FFFFFFFu, 0, true},
        {0x80000000u, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serverTimeAfter(c.later, c.earlier), c.after)
            << c.later << " after " << c.earlier;
    }
}

}  // namespace
}  // namespace ovistra::platform
