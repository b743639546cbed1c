/*
 * Finds the icon file for a symbol name by binary search in one fixed table. The table is built on
 * the first call of all() and not changed afterwards, and iconFile depends on its order. Keys and
 * paths are views of string literals, so results stay valid for the life of the process.
 */
#include "ui/kit/SymbolMap.h"

#include <algorithm>

namespace ovistra::ui {

// Sorted by symbol name. "outline/" icons are stroked, "filled/" ones solid; a ".fill" symbol
// takes the solid icon where the set has one.
const std::vector<std::pair<std::string_view, std::string_view>>& SymbolMap::all() {
    // The order is plain byte order, as string_view compares it: a dot comes before digits and
    // letters, and a name comes before its longer forms, so "pin" stands before "pin.fill" and
    // "play.circle.fill" before "play.fill". An entry put in the wrong place can make its own
    // lookup, or that of other names, fail without any error. Keys have to be unique, since a
    // search reaches just the first of two equal ones. Paths may repeat: "sparkles.tv" and "tv"
    // share one icon, so a path does not lead back to one name.
    static const std::vector<std::pair<std::string_view, std::string_view>> map = {
        {"app.badge.fill", "filled/app-window.svg"},
        {"arrow.left.arrow.right", "outline/arrows-left-right.svg"},
        {"arrow.triangle.2.circlepath", "outline/refresh.svg"},
        {"arrow.up.and.down.and.arrow.left.and.right", "outline/arrows-move.svg"},
        {"arrow.up.left.and.arrow.down.right", "outline/arrows-diagonal.svg"},
        {"aspectratio", "outline/aspect-ratio.svg"},
        {"bolt.fill", "filled/bolt.svg"},
        {"book.fill", "filled/book.svg"},
        {"c.circle.fill", "filled/copyright.svg"},
        {"cable.connector.horizontal", "outline/plug-connected.svg"},
        {"camera.viewfinder", "outline/capture.svg"},
        {"checkmark", "outline/check.svg"},
        {"checkmark.seal.fill", "filled/rosette-discount-check.svg"},
        {"chevron.left", "outline/chevron-left.svg"},
        {"chevron.up.chevron.down", "outline/selector.svg"},
        {"circle", "outline/circle.svg"},
        {"cube.transparent", "outline/cube-3d-sphere.svg"},
        {"display", "outline/device-desktop.svg"},
        {"doc.text", "outline/file-text.svg"},
        {"doc.text.fill", "filled/file-text.svg"},
        {"envelope", "outline/mail.svg"},
        {"exclamationmark.bubble.fill", "filled/message-report.svg"},
        {"exclamationmark.triangle.fill", "filled/alert-triangle.svg"},
        {"eyeglasses", "outline/eyeglass-2.svg"},
        {"figure.run", "outline/run.svg"},
        {"figure.walk", "outline/walk.svg"},
        {"film", "outline/movie.svg"},
        {"folder", "outline/folder.svg"},
        {"gauge.with.dots.needle.67percent", "outline/gauge.svg"},
        {"gearshape.fill", "filled/settings.svg"},
        {"globe", "outline/world.svg"},
        {"hand.point.up.left.and.text", "outline/hand-click.svg"},
        {"info.circle.fill", "filled/info-circle.svg"},
        {"iphone.gen3", "outline/device-mobile.svg"},
        {"keyboard", "outline/keyboard.svg"},
        {"laptopcomputer", "outline/device-laptop.svg"},
        {"largecircle.fill.circle", "filled/circle-dot.svg"},
        {"lock.shield.fill", "filled/shield-lock.svg"},
        {"macwindow", "outline/app-window.svg"},
        {"moon.fill", "filled/moon.svg"},
        {"paperplane.fill", "filled/send.svg"},
        {"person.and.background.dotted", "outline/user-scan.svg"},
        {"person.fill", "filled/user.svg"},
        {"photo", "outline/photo.svg"},
        {"pin", "outline/pin.svg"},
        {"pin.fill", "filled/pin.svg"},
        {"play.circle.fill", "filled/circle-play.svg"},
        {"play.fill", "filled/player-play.svg"},
        {"rectangle.and.text.magnifyingglass", "outline/zoom-scan.svg"},
        {"rectangle.on.rectangle", "outline/copy.svg"},
        {"rectangle.portrait", "outline/rectangle-vertical.svg"},
        {"rectangle.split.2x1", "outline/layout-columns.svg"},
        {"rectangle.split.3x1", "outline/columns-3.svg"},
        {"rotate.right", "outline/rotate-clockwise.svg"},
        {"safari.fill", "filled/compass.svg"},
        {"scope", "outline/focus-2.svg"},
        {"sidebar.left", "outline/layout-sidebar.svg"},
        {"slider.horizontal.3", "outline/adjustments-horizontal.svg"},
        {"sparkles", "outline/sparkles.svg"},
        {"sparkles.rectangle.stack", "outline/stack-2.svg"},
        {"sparkles.rectangle.stack.fill", "filled/stack-2.svg"},
        {"sparkles.tv", "outline/device-tv.svg"},
        {"speedometer", "outline/brand-speedtest.svg"},
        {"square.2.layers.3d", "outline/stack.svg"},
        {"square.on.square.dashed", "outline/layers-difference.svg"},
        {"stop.fill", "filled/player-stop.svg"},
        {"tv", "outline/device-tv.svg"},
        {"visionpro", "outline/cardboards.svg"},
        {"wand.and.stars", "outline/wand.svg"},
        {"waveform.path.ecg.rectangle", "outline/activity-heartbeat.svg"},
        {"wifi.exclamationmark", "outline/wifi-off.svg"},
    };
    return map;
}

// Matches the full name exactly, with case, and returns nullopt for an unknown or empty name.
// There is no fallback from a ".fill" name to its plain form, so each variant in use needs its own
// entry.
std::optional<std::string_view> SymbolMap::iconFile(std::string_view symbolName) {
    const auto& m = all();
    // Finds the first key not less than the name. The comparison takes the entry first and the
    // name second, the order in which lower_bound passes them, so no pair has to be built for the
    // search.
    const auto it = std::lower_bound(m.begin(), m.end(), symbolName,
                                     [](const auto& e, std::string_view n) { return e.first < n; });
    // The end test has to come first, as a name after the last key leaves nothing to read. A stop
    // on another key is also a miss: "pin.slash" lands on "play.circle.fill", while "pin" lands on
    // itself.
    if (it == m.end() || it->first != symbolName) return std::nullopt;
    return it->second;
}

}  // namespace ovistra::ui
