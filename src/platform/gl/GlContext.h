#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/StereoGpu.h"

namespace ovistra::platform::gl {

// The one OpenGL 4.3 core context of the process, made through EGL: on the X11 platform when a
// display is set (window surfaces for the output window, our own Xlib connection so the GUI's is
// never shared across threads), else on Mesa's surfaceless platform (offscreen only). Drawing
// goes to framebuffer objects either way, so the context needs no surface of its own.
class GlContext {
public:
    struct Result {
        std::unique_ptr<GlContext> context;
        std::string error;  // why no context could be made
    };
    static Result create();
    ~GlContext();

    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // Makes the context current on the calling thread without a surface (or with `surface`,
    // an EGLSurface, to draw into a window). False when another thread still holds it.
    bool makeCurrent(void* surface = nullptr);
    // Releases the context from the calling thread when it is current here.
    void release();
    bool isCurrent() const;

    // Any thread: an EGL window surface over an X11 window; null (and a reason) on failure.
    std::unique_ptr<GlSurface> createWindowSurface(std::uint64_t x11Window, std::string& error);

    // Presents the window surface that is current (after makeCurrent(surface)).
    bool swapBuffers(void* surface);

private:
    GlContext() = default;
    friend void* nativeSurfaceHandle(GlSurface& surface);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The EGLSurface behind a surface made by createWindowSurface(); null for any other surface.
void* nativeSurfaceHandle(GlSurface& surface);

}  // namespace ovistra::platform::gl
