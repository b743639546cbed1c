#include "remote/RemoteInput.h"

#include <QList>
#include <QStringDecoder>
#include <algorithm>

#include "remote/RemoteText.h"

namespace ovistra {

namespace {

int s16At(QByteArrayView p, qsizetype offset) {
    if (p.size() < offset + 2) {
        return 0;
    }
    const auto lo = static_cast<std::uint8_t>(p[offset]);
    const auto hi = static_cast<std::uint8_t>(p[offset + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

std::optional<RemoteInputText> decodeText(QByteArrayView utf8) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    const QString decoded = decoder.decode(utf8);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    RemoteInputText out;
    QString run;
    auto flush = [&] {
        if (!run.isEmpty()) {
            out.pieces.emplace_back(std::move(run));
            run.clear();  // NOLINT(bugprone-use-after-move): Qt leaves a moved-from QString valid
        }
    };
    const QList<uint> codePoints = decoded.toUcs4();
    const qsizetype n = std::min<qsizetype>(codePoints.size(), RemoteText::maxInputCodePoints);
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = codePoints[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < n && codePoints[i + 1] == '\n') {
                ++i;
            }
            flush();
            out.pieces.emplace_back(RemoteSpecialKey::enter);
        } else if (c == '\t') {
            flush();
            out.pieces.emplace_back(RemoteSpecialKey::tab);
        } else {
            if (RemoteText::isControl(c)) {
                c = 0xFFFD;
            }
            run.append(QString::fromUcs4(&c, 1));
        }
    }
    flush();
    return out;
}

}  // namespace

std::optional<RemoteSpecialKey> remoteSpecialKeyFromRaw(std::uint16_t raw) {
    if ((raw >= 1 && raw <= 8) || raw == 13 || raw == 14) {
        return static_cast<RemoteSpecialKey>(raw);
    }
    return std::nullopt;
}

std::optional<RemoteInputEvent> decodeRemoteInput(QByteArrayView p) {
    if (p.isEmpty()) {
        return std::nullopt;
    }
    switch (static_cast<std::uint8_t>(p[0])) {
        case static_cast<std::uint8_t>(RemoteInputOp::move):
            return RemoteInputMove{s16At(p, 1), s16At(p, 3)};
        case static_cast<std::uint8_t>(RemoteInputOp::scroll):
            return RemoteInputScroll{s16At(p, 1), s16At(p, 3)};
        case static_cast<std::uint8_t>(RemoteInputOp::button):
            if (p.size() < 3) {
                return std::nullopt;
            }
            return RemoteInputButton{static_cast<std::uint8_t>(p[1]), p[2] != 0};
        case static_cast<std::uint8_t>(RemoteInputOp::key): {
            if (p.size() < 3) {
                return std::nullopt;
            }
            const auto raw = static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[1]) |
                                                        (static_cast<std::uint8_t>(p[2]) << 8));
            auto key = remoteSpecialKeyFromRaw(raw);
            if (!key) {
                return std::nullopt;
            }
            return RemoteInputKey{*key};
        }
        case static_cast<std::uint8_t>(RemoteInputOp::text): {
            auto text = decodeText(p.sliced(1));
            if (!text) {
                return std::nullopt;
            }
            return *text;
        }
        case static_cast<std::uint8_t>(RemoteInputOp::recenter):
            return RemoteInputRecenter{};
        default:
            return std::nullopt;
    }
}

void RemoteInputInjector::setTargetDisplay(std::optional<std::uint32_t> id) {
    target_.store(id ? (std::uint64_t{1} << 32) | *id : 0, std::memory_order_release);
}

std::optional<std::uint32_t> RemoteInputInjector::targetDisplay() const {
    const std::uint64_t v = target_.load(std::memory_order_acquire);
    if ((v >> 32) == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(v & 0xFFFFFFFFu);
}

QPoint RemoteInputInjector::clamp(QPoint p, const std::vector<QRect>& displays) {
    if (displays.empty()) {
        return p;
    }
    QRect all = displays.front();
    for (const QRect& r : displays) {
        all = all.united(r);
    }
    // QRect::right() is left + width − 1: the last pixel inside.
    return {std::clamp(p.x(), all.left(), std::max(all.left(), all.right())),
            std::clamp(p.y(), all.top(), std::max(all.top(), all.bottom()))};
}

std::pair<RemoteInputBackend::MoveKind, int> RemoteInputInjector::moveKindFor(unsigned held) {
    using K = RemoteInputBackend::MoveKind;
    const K kind = (held & 1u)   ? K::leftDrag
                   : (held & 2u) ? K::rightDrag
                   : (held & 4u) ? K::otherDrag
                                 : K::moved;
    const int number = (held & 2u) ? 1 : (held & 4u) ? 2 : 0;
    return {kind, number};
}

bool RemoteInputInjector::gate() {
    const bool trusted = backend_.trusted();
    if (lastTrusted_ != trusted) {
        lastTrusted_ = trusted;
        if (log_) {
            log_(trusted ? trustedLine : untrustedLine);
        }
    }
    return trusted;
}

void RemoteInputInjector::apply(QByteArrayView payload) {
    if (auto event = decodeRemoteInput(payload)) {
        perform(*event);
    }
}

void RemoteInputInjector::perform(const RemoteInputEvent& event) {
    if (!gate()) {
        return;
    }
    if (const auto* m = std::get_if<RemoteInputMove>(&event)) {
        const QPoint from = backend_.cursor().value_or(QPoint(0, 0));
        // Deltas in 32 bits: a 16-bit delta added to any 16-bit X coordinate cannot overflow.
        const QPoint to = clamp(from + QPoint(m->dx, m->dy), backend_.displayBounds());
        const auto [kind, number] = moveKindFor(buttonsDown_);
        backend_.movePointer(to, m->dx, m->dy, kind, number);
    } else if (const auto* b = std::get_if<RemoteInputButton>(&event)) {
        const QPoint at = backend_.cursor().value_or(QPoint(0, 0));
        if (b->button < 0 || b->button > 2) {
            return;
        }
        const unsigned bit = 1u << b->button;
        buttonsDown_ = b->down ? (buttonsDown_ | bit) : (buttonsDown_ & ~bit);
        backend_.pressButton(at, b->button, b->down);
    } else if (const auto* s = std::get_if<RemoteInputScroll>(&event)) {
        backend_.scroll(s->dy, s->dx);
    } else if (const auto* k = std::get_if<RemoteInputKey>(&event)) {
        backend_.pressKey(k->key);
    } else if (const auto* t = std::get_if<RemoteInputText>(&event)) {
        for (const auto& piece : t->pieces) {
            if (const auto* run = std::get_if<QString>(&piece)) {
                backend_.typeText(*run);
            } else {
                backend_.pressKey(std::get<RemoteSpecialKey>(piece));
            }
        }
    } else if (std::holds_alternative<RemoteInputRecenter>(event)) {
        if (auto bounds = backend_.displayBounds(targetDisplay())) {
            const QPoint middle(bounds->x() + bounds->width() / 2,
                                bounds->y() + bounds->height() / 2);
            backend_.movePointer(middle, 0, 0, RemoteInputBackend::MoveKind::moved, 0);
        }
    }
}

}  // namespace ovistra
