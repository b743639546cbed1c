/*
 * Checks the Base64 codec against known pairs, against Qt's own encoder for all 256 byte values,
 * and against malformed input that must be refused.
 */
#include <gtest/gtest.h>

#include "remote/RemoteBase64.h"

namespace ovistra {
namespace {

TEST(RemoteBase64, Rfc4648VectorsRoundTrip) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, coded] : vectors) {
        EXPECT_EQ(RemoteBase64::encode(plain), coded);
        EXPECT_EQ(RemoteBase64::decode(coded), QByteArray(plain));
    }
    // Covers bytes that text vectors never reach, such as zero and values above 127.
    const QByteArray all = [] {
        QByteArray b;
        for (int i = 0; i < 256; ++i) b.append(static_cast<char>(i));
        return b;
    }();
    EXPECT_EQ(RemoteBase64::encode(all), all.toBase64());
    EXPECT_EQ(RemoteBase64::decode(all.toBase64()), all);
}

TEST(RemoteBase64, StrictDecoding) {
    // Wrong padding, whitespace, the URL-safe alphabet and non-ASCII bytes must each fail instead
    // of being skipped over.
    for (const char* bad : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm-v", "Zm_v",
                            "Z===", "====", "Zg==Zg==", "Z=g=", "Zm9vYg=a", "Zm9\x80"}) {
        EXPECT_FALSE(RemoteBase64::decode(bad)) << bad;
    }
}

TEST(RemoteBase64, UrlSafeFormForThePairingLink) {
    // The bits 111110 111111 1111(00) give indexes 62, 63 and 60, so both characters that differ
    // between the alphabets appear.
    const QByteArray bytes = QByteArray::fromHex("fbff");
    EXPECT_EQ(RemoteBase64::encode(bytes), "+/8=");
    EXPECT_EQ(RemoteBase64::encodeUrlSafe(bytes), "-_8");
    // A 32-byte token is 43 characters.
    EXPECT_EQ(RemoteBase64::encodeUrlSafe(QByteArray(32, '\xfb')).size(), 43);
}

}  // namespace
}  // namespace ovistra
