#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace ovistra::platform::x11 {

// xcb hands out replies, errors and events in memory from malloc that the caller frees.
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, XcbFree>;

// Reads a reply; an X error or a lost connection gives null and marks the read as failed.
template <typename T, typename Cookie, typename Fn>
Reply<T> take(xcb_connection_t* c, Cookie cookie, Fn fn, bool& failed) {
    xcb_generic_error_t* error = nullptr;
    Reply<T> reply(fn(c, cookie, &error));
    if (error != nullptr) {
        std::free(error);
        reply.reset();
    }
    if (!reply) {
        failed = true;
    }
    return reply;
}

}  // namespace ovistra::platform::x11
