#include "common/XDisplayName.h"

#include <gtest/gtest.h>

#include <utility>

namespace ovistra {
namespace {

// The one-instance line and the record of display changes name a server this way: two spellings
// of one server must not read as two displays.
TEST(XDisplayName, OneNamePerServer) {
    const std::pair<const char*, const char*> cases[] = {
        {":0", ":0"},
        {":0.0", ":0"},
        {":0.1", ":0"},
        {"unix:0", ":0"},
        {":151", ":151"},
        {"localhost:10.0", "localhost:10"},
        {"wayland-0", "wayland-0"},
        {"", ""},
    };
    for (const auto& [display, name] : cases) {
        EXPECT_EQ(xDisplayName(display), name) << display;
    }
}

}  // namespace
}  // namespace ovistra
