/*
 * Makes text fit to show by swapping unprintable code points one for one for U+FFFD and cutting it
 * at a limit.
 */
#include "remote/RemoteText.h"

#include <QList>
#include <algorithm>

namespace ovistra {

bool RemoteText::isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

QString RemoteText::clean(const QString& text, int maxCodePoints) {
    QString out;
    // A code point takes at most two UTF-16 units, so a limit of 64 reserves at most 128.
    out.reserve(std::min<qsizetype>(text.size(), static_cast<qsizetype>(maxCodePoints) * 2));
    int count = 0;
    for (char32_t c : text.toUcs4()) {
        if (count == maxCodePoints) {
            break;
        }
        // A lone surrogate cannot be shown either.
        if (isControl(c) || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        out.append(QString::fromUcs4(&c, 1));
        ++count;
    }
    return out;
}

}  // namespace ovistra
