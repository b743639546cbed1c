/*
 * Builds EDID base blocks byte by byte and checks what parseEdid() takes from them: vendor, model,
 * serial and monitor name. Each row of the one table pairs bytes with the identity expected, and
 * bytes that are too short or lack the header must give a default-made identity.
 */
#include "platform/x11/Edid.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovistra::platform::x11 {
namespace {

// A base block with the given identity and, when `name` is set, a monitor-name descriptor in
// the given descriptor slot (the others are blank range descriptors).
std::vector<std::uint8_t> edidBlock(std::uint16_t vendor, std::uint16_t model, std::uint32_t serial,
                                    const std::string* name, int slot = 1) {
    std::vector<std::uint8_t> b(128, 0);
    const std::uint8_t header[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::copy(std::begin(header), std::end(header), b.begin());
    // The vendor is stored high byte first, the model and serial low byte first: model 41234
    // (0xa112) becomes 0x12 in b[10] and 0xa1 in b[11].
    b[8] = vendor >> 8;
    b[9] = vendor & 0xff;
    b[10] = model & 0xff;
    b[11] = model >> 8;
    for (int i = 0; i < 4; ++i) {
        b[12 + i] = (serial >> (8 * i)) & 0xff;
    }
    // Four descriptors of 18 bytes start at byte 54, with the type in byte 3 of each. Slot 3
    // therefore begins at 54 + 54 = 108.
    for (int i = 0; i < 4; ++i) {
        b[54 + 18 * i + 3] = 0xfd;
    }
    if (name != nullptr) {
        auto* d = &b[54 + 18 * slot];
        d[3] = 0xfc;
        // A name under 13 bytes ends in 0x0a and is padded with blanks; one of exactly 13 fills
        // the field with no terminator.
        for (int k = 0; k < 13; ++k) {
            d[5 + k] = k < static_cast<int>(name->size())
                           ? (*name)[k]
                           : (k == static_cast<int>(name->size()) ? 0x0a : 0x20);
        }
    }
    return b;
}

TEST(Edid, ReadsIdentityAndMonitorName) {
    const std::string xreal = "XREAL One";
    const std::string full = "ABCDEFGHIJKLM";  // all 13 bytes, no terminator
    // The length 8 is the four letters, the escape byte and the three characters after it.
    const std::string dirty = std::string("Evil\x1b[2J", 8);
    const std::string padded = "Glass   ";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        EdidIdentity expected;
    };
    auto big = edidBlock(0x3a9c, 0x0401, 0x01020304, &xreal, 3);
    big.resize(256, 0x55);  // an extension block changes nothing
    const Case cases[] = {
        {"name in the second slot",
         edidBlock(0x10ac, 41234, 4294967295u, &xreal),
         {0x10ac, 41234, 4294967295u, "XREAL One"}},
        {"name in the last slot with an extension", big, {0x3a9c, 0x0401, 0x01020304, "XREAL One"}},
        {"thirteen characters", edidBlock(1, 2, 3, &full), {1, 2, 3, "ABCDEFGHIJKLM"}},
        {"control bytes are dropped", edidBlock(1, 2, 3, &dirty), {1, 2, 3, "Evil[2J"}},
        {"trailing blanks are trimmed", edidBlock(1, 2, 3, &padded), {1, 2, 3, "Glass"}},
        {"no name descriptor", edidBlock(5, 6, 7, nullptr), {5, 6, 7, ""}},
        {"too short", std::vector<std::uint8_t>(127, 0), {}},
        {"not an EDID", std::vector<std::uint8_t>(128, 0xff), {}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        const auto id = parseEdid(c.bytes);
        EXPECT_EQ(id.vendor, c.expected.vendor) << c.what;
        EXPECT_EQ(id.model, c.expected.model) << c.what;
        EXPECT_EQ(id.serial, c.expected.serial) << c.what;
        EXPECT_EQ(id.name, c.expected.name) << c.what;
    }
}

}  // namespace
}  // namespace ovistra::platform::x11
