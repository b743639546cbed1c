/*
 * Helpers for reading the monitor layout over xcb: open a connection, take its first screen, then
 * list the RandR monitors for that screen's root window. Failed queries yield empty results
 * instead of errors.
 */
#include "platform/x11/X11Monitors.h"

#include <cstdlib>

namespace ovistra::platform::x11 {

// xcb_connect returns an object even when it fails, so the error state is tested rather than the
// pointer. `error` may be null.
ConnectionPtr connectToDisplay(std::string* error) {
    ConnectionPtr c(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(c.get()) != 0) {
        if (error) {
            *error = "cannot connect to the X server";
        }
        return nullptr;
    }
    return c;
}

// Points into the connection's setup data and is valid only while the connection lives.
xcb_screen_t* firstScreen(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}

std::string atomName(xcb_connection_t* connection, xcb_atom_t atom) {
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply) {
        return {};
    }
    // The name in the reply has no terminating zero, so its length must be passed.
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// Asks for active monitors only. An empty list can also mean that the request failed.
std::vector<X11Monitor> queryMonitors(xcb_connection_t* connection, xcb_window_t root) {
    std::vector<X11Monitor> out;
    Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
        connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
    if (!reply) {
        return out;
    }
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* info = it.data;
        X11Monitor m;
        m.name = atomName(connection, info->name);
        m.x = info->x;
        m.y = info->y;
        m.width = info->width;
        m.height = info->height;
        m.primary = info->primary != 0;
        const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(it.data);
        m.outputs.assign(outputs, outputs + xcb_randr_monitor_info_outputs_length(it.data));
        // The first output identifies the monitor; one without outputs falls back to its name
        // atom.
        m.id = m.outputs.empty() ? info->name : m.outputs.front();
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace ovistra::platform::x11
