/*
 * Keeps a scripted desktop in memory: one list of other applications' windows, which queries copy
 * from and which resizes and moves change in place, so a later query sees the result. Lookups by
 * window number go through one search that relies on its caller holding the lock. A second fake,
 * without a lock, holds this application's own windows and lets their frames be set.
 */
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/WindowSystem.h"

namespace ovistra::fakes {

// Other applications' windows scripted by the test. Called from the herd's thread: every
// member is guarded by one mutex, and the test reads results after WindowHerd::waitIdle().
class FakeWindowSystem final : public platform::WindowSystem {
public:
    struct Window {
        platform::ListedWindow listed;
        bool fullScreen = false;
        // Makes both resize() and moveTo() return false and leave the bounds as they are.
        bool refusesMove = false;
        // The per-process view reports the frame shifted by this much (decorations, rounding).
        std::int64_t frameSkew = 0;
    };

    void addWindow(Window w) {
        std::lock_guard g(m);
        windows.push_back(w);
    }
    platform::DisplayRect boundsOf(platform::WindowNumber n) {
        std::lock_guard g(m);
        // Gives the bounds without frameSkew, unlike frame(); a window listed without bounds
        // yields a default rectangle.
        return find(n)->listed.bounds.value_or(platform::DisplayRect{});
    }
    int moveCount() {
        std::lock_guard g(m);
        return moves;
    }

    std::mutex m;
    bool isTrusted = true;
    std::int64_t pid = 1000;
    std::vector<Window> windows;
    std::vector<platform::DisplayRect> displays;
    // Called before each move (tests end herding in the middle of a pass with it).
    std::function<void()> beforeMove;
    int moves = 0;

    bool trusted() override { return isTrusted; }
    std::int64_t ownPid() override { return pid; }
    std::optional<std::vector<platform::ListedWindow>> onScreenWindows() override {
        std::lock_guard g(m);
        std::vector<platform::ListedWindow> out;
        for (const auto& w : windows) out.push_back(w.listed);
        return out;
    }
    std::optional<std::vector<platform::WindowNumber>> windowsOfProcess(std::int64_t p) override {
        std::lock_guard g(m);
        std::vector<platform::WindowNumber> out;
        for (const auto& w : windows)
            if (w.listed.pid == p) out.push_back(w.listed.number);
        return out;
    }
    std::optional<platform::DisplayRect> frame(platform::WindowNumber n) override {
        std::lock_guard g(m);
        auto* w = find(n);
        if (!w || !w->listed.bounds) return std::nullopt;
        auto r = *w->listed.bounds;
        // The skew goes on a copy, so the stored bounds stay exact: with x at 100 and a skew of 3
        // this returns 103, while boundsOf() still gives 100.
        r.x += w->frameSkew;
        return r;
    }
    bool isFullScreen(platform::WindowNumber n) override {
        std::lock_guard g(m);
        return find(n)->fullScreen;
    }
    bool resize(platform::WindowNumber n, std::int64_t width, std::int64_t height) override {
        std::lock_guard g(m);
        auto* w = find(n);
        if (w->refusesMove) return false;
        w->listed.bounds->width = width;
        w->listed.bounds->height = height;
        return true;
    }
    bool moveTo(platform::WindowNumber n, std::int64_t x, std::int64_t y) override {
        // Runs before the lock is taken, because std::mutex is not recursive and the hook may call
        // members that lock it. It runs for a move that is then refused, too.
        if (beforeMove) beforeMove();
        std::lock_guard g(m);
        auto* w = find(n);
        if (w->refusesMove) return false;
        w->listed.bounds->x = x;
        w->listed.bounds->y = y;
        // Counts only moves that were carried out, even when the position is the same as before.
        ++moves;
        return true;
    }
    std::vector<platform::DisplayRect> displayBounds() override {
        std::lock_guard g(m);
        return displays;
    }

private:
    // The caller must hold the mutex. The result points into the vector, so it must not be kept
    // once the lock is released: adding a window can reallocate. The first match wins, and an
    // unknown number gives null.
    Window* find(platform::WindowNumber n) {
        auto it = std::find_if(windows.begin(), windows.end(),
                               [n](const Window& w) { return w.listed.number == n; });
        return it == windows.end() ? nullptr : &*it;
    }
};

// This application's windows, scripted by the test.
class FakeOwnWindows final : public platform::OwnWindows {
public:
    std::vector<platform::OwnWindow> list;
    std::vector<platform::OwnWindow> windows() override { return list; }
    void setFrame(platform::WindowNumber n, const platform::DisplayRect& frame) override {
        // A number that is not in the list changes nothing.
        for (auto& w : list)
            if (w.number == n) w.frame = frame;
    }
};

}  // namespace ovistra::fakes
