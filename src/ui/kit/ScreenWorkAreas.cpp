/*
 * Answers work-area queries by sending a screen's rectangle to the source in desktop pixels and
 * converting the reply back to Qt's coordinates. Changes reported by the source, and a change of
 * source, are both passed on as changed().
 */
#include "ui/kit/ScreenWorkAreas.h"

#include <QScreen>

#include <cmath>

namespace ovistra::ui {

ScreenWorkAreas& ScreenWorkAreas::shared() {
    // Allocated once and not deleted, so it stays usable while other statics are destroyed at
    // exit.
    static ScreenWorkAreas* instance = new ScreenWorkAreas();
    return *instance;
}

void ScreenWorkAreas::setSource(platform::WorkAreas* source) {
    if (source_ != nullptr) {
        // The old source is detached first, so it can no longer trigger changed() here once
        // replaced.
        source_->setChangedCallback(nullptr);
    }
    source_ = source;
    if (source_ != nullptr) {
        source_->setChangedCallback([this] { emit changed(); });
    }
    emit changed();
}

QRect ScreenWorkAreas::of(const QScreen* screen) const {
    if (screen == nullptr) {
        return {};
    }
    if (source_ == nullptr) {
        return screen->availableGeometry();
    }
    const double ratio = screen->devicePixelRatio();
    const QRect logical = screen->geometry();
    return logicalWorkArea(logical, ratio, source_->workArea(nativeMonitor(logical, ratio)));
}

platform::DisplayRect nativeMonitor(const QRect& logical, double ratio) {
    return {logical.x(), logical.y(), std::lround(logical.width() * ratio),
            std::lround(logical.height() * ratio)};
}

QRect logicalWorkArea(const QRect& logical, double ratio, const platform::DisplayRect& native) {
    const auto toLogical = [ratio](std::int64_t d) {
        return static_cast<int>(std::lround(static_cast<double>(d) / ratio));
    };
    // Edges are converted, not sizes, so rounding cannot shift the far edge when the near one
    // moves. For a screen at x 1920 with ratio 1.5, a native x of 1980 and width of 1860 give left
    // 1920 + 40 = 1960, right 1920 + 1280 = 3200 and width 1240.
    const int left = logical.x() + toLogical(native.x - logical.x());
    const int top = logical.y() + toLogical(native.y - logical.y());
    const int right = logical.x() + toLogical(native.x + native.width - logical.x());
    const int bottom = logical.y() + toLogical(native.y + native.height - logical.y());
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace ovistra::ui
