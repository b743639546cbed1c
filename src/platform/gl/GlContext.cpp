/*
 * Owns one OpenGL 4.3 core context on EGL, with a private X11 connection when a display can be
 * opened and Mesa's surfaceless platform otherwise. create() builds everything and returns either
 * the context or an error text. createWindowSurface() wraps an existing X11 window, and
 * nativeSurfaceHandle() gives the handle that makeCurrent() and swapBuffers() take. A thread makes
 * the context current with a surface, draws, then swaps. Surfaces borrow the EGL display and the X
 * connection, so they must be destroyed before the context.
 */
#include "platform/gl/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace ovistra::platform::gl {

namespace {

// eglGetError() reports the last call on this thread and clears it, so this has to run straight
// after the failed call.
std::string eglErrorText(const char* what) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s failed (EGL error 0x%04X)", what, eglGetError());
    return buffer;
}

// Matches whole names only. Looking for EGL_KHR_image in "EGL_KHR_image_base EGL_KHR_image", the
// hit at 0 is followed by '_' and passed over; the one at 19 ends the string and counts. A null
// list, as from a failed query, holds nothing.
bool hasExtension(const char* list, std::string_view name) {
    if (list == nullptr) {
        return false;
    }
    std::string_view all(list);
    std::size_t pos = 0;
    while ((pos = all.find(name, pos)) != std::string_view::npos) {
        const std::size_t end = pos + name.size();
        if ((pos == 0 || all[pos - 1] == ' ') && (end == all.size() || all[end] == ' ')) {
            return true;
        }
        pos = end;
    }
    return false;
}

}  // namespace

struct GlContext::Impl {
    Display* xDisplay = nullptr;  // our own connection; null on the surfaceless platform
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLConfig contextConfig = nullptr;  // null with EGL_KHR_no_config_context
    std::mutex surfaceMutex;            // guards window-surface creation on the shared connection
};

class EglWindowSurface final : public GlSurface {
public:
    EglWindowSurface(EGLDisplay display, EGLSurface surface, Display* x, std::uint32_t window)
        : display_(display), surface_(surface), x_(x), window_(window) {}
    ~EglWindowSurface() override { eglDestroySurface(display_, surface_); }

    // Waits for a round trip to the X server. When the window is gone there is no reply and the
    // result is a default GpuSize.
    GpuSize drawableSize() const override {
        // Asked of the server each picture: a resized or vanished window must not be drawn at a
        // stale size. xcb reports a vanished window as an error value instead of killing us.
        xcb_connection_t* c = XGetXCBConnection(x_);
        xcb_generic_error_t* error = nullptr;
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window_), &error);
        GpuSize size;
        if (reply != nullptr) {
            size = {reply->width, reply->height};
        }
        // xcb hands over both pointers, and free() accepts the one that stayed null.
        std::free(reply);
        std::free(error);
        return size;
    }

    EGLSurface handle() const { return surface_; }

private:
    EGLDisplay display_;
    EGLSurface surface_;
    Display* x_;
    std::uint32_t window_;
};

// On each early return self is destroyed, and the destructor releases whatever had been set up by
// then.
GlContext::Result GlContext::create() {
    std::unique_ptr<GlContext> self(new GlContext());
    self->impl_ = std::make_unique<Impl>();
    Impl& d = *self->impl_;

    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // With DISPLAY set but no server answering, xDisplay stays null and the surfaceless platform
    // is tried instead.
    if (std::getenv("DISPLAY") != nullptr) {
        d.xDisplay = XOpenDisplay(nullptr);
    }
    if (d.xDisplay != nullptr) {
        d.display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, d.xDisplay, nullptr);
    } else if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        d.display =
            eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (d.display == EGL_NO_DISPLAY) {
        return {nullptr, "no EGL display"};
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(d.display, &major, &minor)) {
        std::string error = eglErrorText("eglInitialize");
        // The display was not initialised, so it is cleared to keep the destructor from
        // terminating it; the error text is taken first.
        d.display = EGL_NO_DISPLAY;
        return {nullptr, error};
    }
    // EGL creates OpenGL ES contexts unless told otherwise. The binding belongs to the calling
    // thread and must come before eglCreateContext().
    if (!eglBindAPI(EGL_OPENGL_API)) {
        return {nullptr, eglErrorText("eglBindAPI(OpenGL)")};
    }
    const char* displayExtensions = eglQueryString(d.display, EGL_EXTENSIONS);
    // makeCurrent() with no surface depends on this extension.
    if (!hasExtension(displayExtensions, "EGL_KHR_surfaceless_context")) {
        return {nullptr, "EGL lacks EGL_KHR_surfaceless_context"};
    }
    // Without a config bound to the context, window surfaces of any visual can be made current
    // with it; the output window's visual is chosen by the window system, not by us.
    if (!hasExtension(displayExtensions, "EGL_KHR_no_config_context")) {
        // Without a display there are no windows, so a pbuffer config is asked for; leaving the
        // surface type out would make EGL demand window support.
        const EGLint attribs[] = {EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_BIT,
                                  EGL_RED_SIZE,
                                  8,
                                  EGL_GREEN_SIZE,
                                  8,
                                  EGL_BLUE_SIZE,
                                  8,
                                  EGL_SURFACE_TYPE,
                                  d.xDisplay ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT,
                                  EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(d.display, attribs, &d.contextConfig, 1, &count) || count < 1) {
            return {nullptr, "no EGL config for OpenGL"};
        }
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    // A null contextConfig here means a context without a config, allowed by the extension checked
    // above.
    d.context = eglCreateContext(d.display, d.contextConfig, EGL_NO_CONTEXT, contextAttribs);
    if (d.context == EGL_NO_CONTEXT) {
        return {nullptr, eglErrorText("OpenGL 4.3 core context")};
    }
    return {std::move(self), {}};
}

// The EGL display is built on the X connection, so it is terminated before the connection closes.
// Being current is a per-thread matter: only this thread's binding is undone, and any other thread
// must have called release() before.
GlContext::~GlContext() {
    if (!impl_) {
        return;
    }
    if (impl_->display != EGL_NO_DISPLAY) {
        if (isCurrent()) {
            eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (impl_->context != EGL_NO_CONTEXT) {
            eglDestroyContext(impl_->display, impl_->context);
        }
        eglTerminate(impl_->display);
    }
    if (impl_->xDisplay != nullptr) {
        XCloseDisplay(impl_->xDisplay);
    }
}

// A null surface binds the context alone, for drawing into framebuffer objects. Draw and read
// surface are always set together here, so comparing the draw surface is enough to skip a needless
// switch.
bool GlContext::makeCurrent(void* surface) {
    EGLSurface s = surface != nullptr ? static_cast<EGLSurface>(surface) : EGL_NO_SURFACE;
    if (eglGetCurrentContext() == impl_->context && eglGetCurrentSurface(EGL_DRAW) == s) {
        return true;
    }
    if (eglMakeCurrent(impl_->display, s, s, impl_->context) != EGL_TRUE) {
        return false;
    }
    // The interval applies to the surface now bound, so it can only be set after the switch.
    if (s != EGL_NO_SURFACE) {
        // Presenting waits for the display's refresh: the swap is the output's frame clock.
        eglSwapInterval(impl_->display, 1);
    }
    return true;
}

// Does nothing on a thread where the context is not current. A context can be current on one
// thread at a time, so this has to come before another thread takes it over.
void GlContext::release() {
    if (isCurrent()) {
        eglMakeCurrent(impl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

bool GlContext::isCurrent() const {
    return eglGetCurrentContext() == impl_->context;
}

// The surface must be current on this thread, so makeCurrent() with the same handle comes first.
bool GlContext::swapBuffers(void* surface) {
    const bool swapped =
        eglSwapBuffers(impl_->display, static_cast<EGLSurface>(surface)) == EGL_TRUE;
    // Mesa's software path puts the image with requests that sit in our connection's buffer
    // until something flushes it; the picture must reach the server now, not a frame later.
    if (impl_->xDisplay != nullptr) {
        XFlush(impl_->xDisplay);
    }
    return swapped;
}

std::unique_ptr<GlSurface> GlContext::createWindowSurface(std::uint64_t x11Window,
                                                          std::string& error) {
    if (impl_->xDisplay == nullptr) {
        error = "no X11 display";
        return nullptr;
    }
    std::lock_guard lock(impl_->surfaceMutex);
    // X11 window ids fit in 32 bits.
    const auto window = static_cast<std::uint32_t>(x11Window);
    xcb_connection_t* c = XGetXCBConnection(impl_->xDisplay);
    // Asked through xcb, so an id that no longer exists comes back as an error value and not
    // through Xlib's handler, which ends the process by default.
    xcb_generic_error_t* xError = nullptr;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &xError);
    std::free(xError);
    if (attributes == nullptr) {
        error = "no such X11 window";
        return nullptr;
    }
    const xcb_visualid_t visual = attributes->visual;
    std::free(attributes);

    // The surface's config must carry the window's own visual.
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_BIT,
                              EGL_SURFACE_TYPE,
                              EGL_WINDOW_BIT,
                              EGL_RED_SIZE,
                              8,
                              EGL_GREEN_SIZE,
                              8,
                              EGL_BLUE_SIZE,
                              8,
                              EGL_NONE};
    EGLint count = 0;
    // The first call only counts the matches and the second fills the array. With none, the loop
    // below finds nothing and the error text is set.
    eglChooseConfig(impl_->display, attribs, nullptr, 0, &count);
    std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
    eglChooseConfig(impl_->display, attribs, configs.data(), count, &count);
    EGLConfig chosen = nullptr;
    for (EGLConfig config : configs) {
        EGLint id = 0;
        eglGetConfigAttrib(impl_->display, config, EGL_NATIVE_VISUAL_ID, &id);
        if (static_cast<xcb_visualid_t>(id) == visual) {
            chosen = config;
            break;
        }
    }
    // A context created with a config needs surfaces that are compatible with it, so its own
    // config replaces the match by visual. If that does not suit the window, the creation below
    // reports it.
    if (impl_->contextConfig != nullptr) {
        chosen = impl_->contextConfig;
    }
    if (chosen == nullptr) {
        error = "no EGL config for the window's visual";
        return nullptr;
    }
    EGLNativeWindowType native = static_cast<EGLNativeWindowType>(window);
    EGLSurface surface = eglCreateWindowSurface(impl_->display, chosen, native, nullptr);
    if (surface == EGL_NO_SURFACE) {
        error = eglErrorText("eglCreateWindowSurface");
        return nullptr;
    }
    return std::make_unique<EglWindowSurface>(impl_->display, surface, impl_->xDisplay, window);
}

// Gives null for a GlSurface of another kind. makeCurrent() takes null as "no surface" and can
// still succeed, so callers should check the handle first.
void* nativeSurfaceHandle(GlSurface& surface) {
    auto* egl = dynamic_cast<EglWindowSurface*>(&surface);
    return egl != nullptr ? static_cast<void*>(egl->handle()) : nullptr;
}

}  // namespace ovistra::platform::gl
