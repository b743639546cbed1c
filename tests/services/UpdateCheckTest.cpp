/*
 * Checks how two version strings compare and when a server response leads to an offer. The first
 * test runs a table of pairs; the second fills one response step by step, so each expectation
 * depends on the fields set before it.
 */
#include <gtest/gtest.h>

#include "services/UpdateCheck.h"

namespace ovistra {
namespace {

TEST(UpdateCheck, IsNewerTable) {
    struct Case {
        const char* remote;
        const char* local;
        bool newer;
    };
    // Parts compare as numbers, so 1.10.0 is above 1.9.9, and 1.3 is not newer than 1.3.0.
    // Malformed strings are in the table to pin their result: v1.4.0 does not count as newer than
    // 1.3.0.
    const Case cases[] = {
        {"1.3.1", "1.3.0", true},   {"1.3.0", "1.3.0", false},      {"1.3", "1.3.0", false},
        {"1.3.0.1", "1.3.0", true}, {"1.10.0", "1.9.9", true},      {"1.9.9", "1.10.0", false},
        {"v1.4.0", "1.3.0", false}, {"1.4.0-beta", "1.3.0", true},  {"1.3.0-beta", "1.3.0", false},
        {"2..0", "1.9", true},      {"", "1.3.0", false},           {".1.4.", "1.3", true},
        {"+2.0", "1.9", true},      {"-1.0", "0.1", false},         {"1. 4", "1.3", false},
        {"1.3.0", "1.3.1", false},  {"99999999999.0", "1.0", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateCheck::isNewer(QString::fromUtf8(c.remote), QString::fromUtf8(c.local)),
                  c.newer)
            << c.remote << " vs " << c.local;
    }
}

TEST(UpdateCheck, OffersOnlyANewerLinuxEntry) {
    AppVersionsResponse m;
    m.mac = "9.0.0";
    m.win = "9.0.0";
    EXPECT_FALSE(UpdateCheck::offerFrom(m, u"1.3.0")) << "the macOS entry must not count";
    m.linux_ = "1.3.0";
    EXPECT_FALSE(UpdateCheck::offerFrom(m, u"1.3.0"));
    m.linux_ = "1.4.0";
    auto offer = UpdateCheck::offerFrom(m, u"1.3.0");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "1.4.0");
    // The offer stands on the version alone; its payload stays empty until the response carries
    // one.
    EXPECT_FALSE(offer->update);
    m.linuxUpdate = AppUpdatePayload{"https://x/p.zip", "ab", "c2ln"};
    EXPECT_EQ(UpdateCheck::offerFrom(m, u"1.3.0")->update, m.linuxUpdate);
}

}  // namespace
}  // namespace ovistra
