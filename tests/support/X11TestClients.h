#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "support/TestSupport.h"

namespace ovistra::test {

// Waits for something another process does (the window manager); not a timing test: the
// bound only keeps a broken setup from hanging the run.
template <typename Pred>
inline bool eventually(Pred pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

// Another program: its own connection, windows with the EWMH properties it chooses.
class OtherClient {
public:
    explicit OtherClient(const char* display) : c_(xcb_connect(display, nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~OtherClient() { xcb_disconnect(c_); }
    bool ok() const { return xcb_connection_has_error(c_) == 0; }
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return screen_->root; }

    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }

    // `beforeMap` sets what the window carries from its first moment (a dock's struts).
    xcb_window_t window(int x, int y, int w, int h, const char* type = nullptr,
                        const char* state = nullptr,
                        const std::function<void(xcb_window_t)>& beforeMap = {}) {
        return windowAs(xcb_generate_id(c_), x, y, w, h, type, state, beforeMap);
    }
    // window() with the id `win` of this connection's own range, free again (a window it
    // destroyed): a program's next window can get the id its last one had.
    xcb_window_t windowAs(xcb_window_t win, int x, int y, int w, int h, const char* type = nullptr,
                          const char* state = nullptr,
                          const std::function<void(xcb_window_t)>& beforeMap = {}) {
        const std::uint32_t values[] = {0x3060c0u};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, screen_->root,
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL,
                          values);
        // A process id that is not the test's own: to the herd this is another application.
        const std::uint32_t pid = 424242;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &pid);
        // Placed where the program asks, not where the manager would choose.
        std::uint32_t hints[18] = {};
        hints[0] = 1u | 2u;  // USPosition | USSize
        hints[1] = static_cast<std::uint32_t>(x);
        hints[2] = static_cast<std::uint32_t>(y);
        hints[3] = static_cast<std::uint32_t>(w);
        hints[4] = static_cast<std::uint32_t>(h);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        if (type) {
            const xcb_atom_t t = atom(type);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_WINDOW_TYPE"),
                                XCB_ATOM_ATOM, 32, 1, &t);
        }
        if (state) {
            const xcb_atom_t s = atom(state);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_STATE"),
                                XCB_ATOM_ATOM, 32, 1, &s);
        }
        if (beforeMap) beforeMap(win);
        xcb_map_window(c_, win);
        xcb_flush(c_);
        return win;
    }

    void remap(xcb_window_t win) {
        xcb_unmap_window(c_, win);
        xcb_map_window(c_, win);
        xcb_flush(c_);
    }
    void destroy(xcb_window_t win) {
        xcb_destroy_window(c_, win);
        xcb_flush(c_);
    }

    // The window's _NET_WM_NAME; empty when it has none.
    std::string title(xcb_window_t win) {
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, win, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256),
            nullptr);
        std::string out;
        if (r) {
            out.assign(static_cast<const char*>(xcb_get_property_value(r)),
                       static_cast<std::size_t>(xcb_get_property_value_length(r)));
        }
        std::free(r);
        return out;
    }

    bool managed(xcb_window_t win) {
        auto* r =
            xcb_get_property_reply(c_,
                                   xcb_get_property(c_, 0, screen_->root, atom("_NET_CLIENT_LIST"),
                                                    XCB_ATOM_WINDOW, 0, 1024),
                                   nullptr);
        bool found = false;
        if (r) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
            const int n = xcb_get_property_value_length(r) / 4;
            found = std::find(ids, ids + n, win) != ids + n;
        }
        std::free(r);
        return found;
    }

    // The manager announces itself before its start-up is done, and a window mapped in that
    // gap can go unmanaged: a probe window, mapped again until managed, shows it is ready.
    bool windowManagerReady() {
        if (!eventually([&] { return windowManagerRuns(); })) {
            return false;
        }
        const auto probe = window(10, 10, 100, 80);
        int rounds = 0;
        const bool managedProbe = eventually([&] {
            if (++rounds % 25 == 0) remap(probe);
            return managed(probe);
        });
        destroy(probe);
        return managedProbe;
    }

    bool windowManagerRuns() {
        auto* r = xcb_get_property_reply(
            c_,
            xcb_get_property(c_, 0, screen_->root, atom("_NET_SUPPORTING_WM_CHECK"),
                             XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        const bool runs = r && xcb_get_property_value_length(r) == 4;
        std::free(r);
        return runs;
    }

private:
    xcb_connection_t* c_;
    xcb_screen_t* screen_ = nullptr;
};

class WindowManager {
public:
    explicit WindowManager(const char* display) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        // A home of its own: managers started at the same time by other test runs must not
        // share caches, logs or session files with this one.
        const auto home = QString::fromStdString(home_.path().string());
        env.insert("HOME", home);
        for (const char* var :
             {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            env.insert(var, home + "/" + var);
        }
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start("openbox", {"--sm-disable"});
    }
    ~WindowManager() {
        process_.terminate();
        // A manager a failed case left held ends too.
        signal(SIGCONT);
        process_.waitForFinished(5000);
    }
    bool started() { return process_.waitForStarted(10000); }
    bool running() const { return process_.state() == QProcess::Running; }
    // SIGSTOP holds it as a busy desktop's manager falls behind; SIGCONT lets it go on.
    void signal(int signo) {
        if (running()) {
            ::kill(static_cast<pid_t>(process_.processId()), signo);
        }
    }

private:
    test::TempDir home_;
    QProcess process_;
};

}  // namespace ovistra::test
