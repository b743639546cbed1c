/*
 * Converts between bytes and Base64 text in groups of three bytes and four characters, carrying
 * each group through a 24-bit value. One alphabet drives both directions: encoding indexes it, and
 * decoding uses a reverse table built from it at compile time.
 */
#include "remote/RemoteBase64.h"

#include <array>
#include <cstdint>

namespace ovistra {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet, "=" included, map to -1; with 256 entries any unsigned char is
// a valid index.
constexpr std::array<std::int8_t, 256> decodeTable() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return t;
}

constexpr auto table = decodeTable();

}  // namespace

QByteArray RemoteBase64::encode(QByteArrayView data) {
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    const qsizetype n = data.size();
    QByteArray out(((n + 2) / 3) * 4, Qt::Uninitialized);
    char* o = out.data();
    qsizetype i = 0;
    for (; i + 2 < n; i += 3) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = alphabet[v & 63];
    }
    if (i < n) {
        // Missing bytes count as zero bits: a lone "M" gives "TQ==".
        const std::uint32_t v = (in[i] << 16) | (i + 1 < n ? in[i + 1] << 8 : 0);
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

QByteArray RemoteBase64::encodeUrlSafe(QByteArrayView data) {
    QByteArray out = encode(data);
    while (out.endsWith('=')) {
        out.chop(1);
    }
    for (char& c : out) {
        if (c == '+') {
            c = '-';
        } else if (c == '/') {
            c = '_';
        }
    }
    return out;
}

std::optional<QByteArray> RemoteBase64::decode(QByteArrayView text) {
    const qsizetype n = text.size();
    if (n % 4 != 0) {
        return std::nullopt;
    }
    qsizetype padding = 0;
    if (n > 0 && text[n - 1] == '=') {
        // A non-empty text has at least 4 characters here, so n - 2 is a valid index.
        padding = (text[n - 2] == '=') ? 2 : 1;
    }
    QByteArray out((n / 4) * 3 - padding, Qt::Uninitialized);
    char* o = out.data();
    for (qsizetype i = 0; i < n; i += 4) {
        const bool last = i + 4 == n;
        std::uint32_t v = 0;
        for (qsizetype j = 0; j < 4; ++j) {
            const auto c = static_cast<unsigned char>(text[i + j]);
            std::int8_t d = table[c];
            if (d < 0) {
                // "=" only in the padding positions of the last group.
                if (c == '=' && last && j >= 4 - padding) {
                    // Padding adds zero bits to keep the group 24 bits wide; the bytes it stands
                    // in for are not written below.
                    d = 0;
                } else {
                    return std::nullopt;
                }
            }
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        *o++ = static_cast<char>((v >> 16) & 0xFF);
        // The buffer has no spare room, so padded bytes must be skipped: "TQ==" gets 4 / 4 * 3 - 2
        // = 1 byte.
        if (!(last && padding == 2)) {
            *o++ = static_cast<char>((v >> 8) & 0xFF);
        }
        if (!(last && padding >= 1)) {
            *o++ = static_cast<char>(v & 0xFF);
        }
    }
    return out;
}

}  // namespace ovistra
