#include "common/KeyNames.h"

#include <gtest/gtest.h>

namespace ovistra::keys {
namespace {

// Every hotkey reads the same way, punctuation keys included.
TEST(KeyNames, HotkeysAreSpelledWithLinuxModifierNames) {
    EXPECT_EQ(hotkeyText("S"), "Ctrl+Alt+S");
    EXPECT_EQ(hotkeyText("]"), "Ctrl+Alt+]");
    EXPECT_EQ(hotkeyText("0"), "Ctrl+Alt+0");
}

}  // namespace
}  // namespace ovistra::keys
