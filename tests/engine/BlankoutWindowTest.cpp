#include <gtest/gtest.h>

#include "engine/BlankoutWindow.h"
#include "fakes/FakeDisplayGamma.h"
#include "support/LogMark.h"

namespace ovistra {
namespace {

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

TEST(BlankoutWindow, ShowTwiceKeepsOneBlackDisplayAndCloseTwiceRestoresOnce) {
    fakes::FakeDisplayGamma gamma;
    {
        BlankoutWindow blankout(gamma);
        blankout.show(5);
        blankout.show(5);
        EXPECT_EQ(gamma.black, std::set<std::uint32_t>{5});
        blankout.show(6);  // a new source: the old one is lit again first
        EXPECT_EQ(gamma.black, std::set<std::uint32_t>{6});
        blankout.close();
        blankout.close();
        EXPECT_TRUE(gamma.black.empty());
        EXPECT_EQ(gamma.effectiveRestores, 3);
        blankout.show(7);
    }
    EXPECT_TRUE(gamma.black.empty());  // the owner's end restores too
}

TEST(BlankoutWindow, RefusedGammaWritesOneLogLineAndNeedsNoRestore) {
    // What this case writes: the process's log also holds the case's earlier runs.
    const test::LogMark mark;
    fakes::FakeDisplayGamma gamma;
    gamma.refuse.insert(77001);
    BlankoutWindow blankout(gamma);
    blankout.show(77001);
    EXPECT_TRUE(blankout.isShown());
    EXPECT_FALSE(blankout.gammaBlacked());
    blankout.close();
    EXPECT_FALSE(blankout.isShown());
    std::string log;
    for (const std::string& line : mark.lines()) {
        log += line + "\n";
    }
    EXPECT_EQ(occurrences(log, "blankout: gamma change refused on display 77001: X error 8"), 1);
}

}  // namespace
}  // namespace ovistra
