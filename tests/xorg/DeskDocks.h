#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>

#include "platform/DisplayServices.h"
#include "support/X11TestClients.h"

namespace ovistra::test {

// _NET_WM_STRUT_PARTIAL: left, right, top, bottom, then each edge's start and end.
using Strut = std::array<std::uint32_t, 12>;

// A dock along the top (or bottom) edge of the root, `height` deep, over columns [x0, x1].
inline Strut topStrut(std::uint32_t height, std::uint32_t x0, std::uint32_t x1) {
    return {0, 0, height, 0, 0, 0, 0, 0, x0, x1, 0, 0};
}
inline Strut bottomStrut(std::uint32_t height, std::uint32_t x0, std::uint32_t x1) {
    return {0, 0, 0, height, 0, 0, 0, 0, 0, 0, x0, x1};
}

// A dock along the left edge of the root, `width` deep, over rows [y0, y1].
inline Strut leftStrut(std::uint32_t width, std::uint32_t y0, std::uint32_t y1) {
    return {width, 0, 0, 0, y0, y1, 0, 0, 0, 0, 0, 0};
}
// The same along the right edge: `width` counts from the root's right edge.
inline Strut rightStrut(std::uint32_t width, std::uint32_t y0, std::uint32_t y1) {
    return {0, width, 0, 0, 0, 0, y0, y1, 0, 0, 0, 0};
}

inline void setStrut(OtherClient& client, xcb_window_t dock, const Strut& strut) {
    xcb_change_property(client.connection(), XCB_PROP_MODE_REPLACE, dock,
                        client.atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                        strut.data());
    xcb_flush(client.connection());
}

// Another program's panel: a dock window over `r` that reserves its room before it is mapped,
// as desktop panels do; with the id `id` (see OtherClient::windowAs) when one is given.
inline xcb_window_t mapDock(OtherClient& client, const platform::DisplayRect& r, const Strut& strut,
                            xcb_window_t id = XCB_NONE) {
    return client.windowAs(id != XCB_NONE ? id : xcb_generate_id(client.connection()),
                           static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                           static_cast<int>(r.height), "_NET_WM_WINDOW_TYPE_DOCK", nullptr,
                           [&](xcb_window_t win) { setStrut(client, win, strut); });
}

}  // namespace ovistra::test
