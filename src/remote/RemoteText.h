#pragma once

#include <QString>

namespace ovistra {

// Texts that the phone supplies (device names and models, typed text) before they reach the log,
// the paired-device store or the screen: control characters (and the Unicode line and paragraph
// separators) become U+FFFD, and the text is cut after `maxCodePoints` code points, never inside
// a surrogate pair. Shown as plain text only.
struct RemoteText {
    RemoteText() = delete;

    static constexpr int maxNameCodePoints = 64;
    static constexpr int maxInputCodePoints = 4096;

    static QString clean(const QString& text, int maxCodePoints);
    static bool isControl(char32_t c);
};

}  // namespace ovistra
