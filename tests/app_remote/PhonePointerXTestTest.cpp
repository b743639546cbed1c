// The phone's trackpad down to the real XTest injector, on an X server of the test's own: a burst
// of moves sent back to back must land where their sum says, as a finger's swipe arrives.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QByteArray>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/remote/RemoteHostAdapters.h"
#include "platform/x11/XTestInputInjector.h"
#include "platform_x11/PrivateXServer.h"
#include "remote/RemoteInput.h"

namespace ovistra {
namespace {

constexpr int kWidth = 1920, kHeight = 1080;

QByteArray movePayload(int dx, int dy) {
    QByteArray p(5, '\0');
    p[0] = static_cast<char>(RemoteInputOp::move);
    p[1] = static_cast<char>(dx & 0xff);
    p[2] = static_cast<char>((dx >> 8) & 0xff);
    p[3] = static_cast<char>(dy & 0xff);
    p[4] = static_cast<char>((dy >> 8) & 0xff);
    return p;
}

// Where the server has the pointer, asked on a connection of the test's own once everything
// sent before has been handled.
std::pair<int, int> pointerOn(const char* display) {
    xcb_connection_t* c = xcb_connect(display, nullptr);
    std::pair<int, int> at{-1, -1};
    if (xcb_connection_has_error(c) == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        if (auto* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr)) {
            at = {r->root_x, r->root_y};
            std::free(r);
        }
    }
    xcb_disconnect(c);
    return at;
}

// The production chain: decoded phone input, the injector's rules, the XTest backend.
struct RealChain {
    explicit RealChain(const char* display)
        : xtest(platform::x11::createXTestInputInjector(display, false)),
          backend(
              *xtest,
              [] {
                  return std::vector<RemoteInputDisplay>{{1, true, QRect(0, 0, kWidth, kHeight)}};
              },
              [this](std::string_view l) { log.emplace_back(l); }),
          injector(backend, [this](std::string_view l) { log.emplace_back(l); }) {}

    std::vector<std::string> log;
    std::unique_ptr<platform::InputInjector> xtest;
    InjectorInputBackend backend;
    RemoteInputInjector injector;
};

TEST(PhonePointerOverXTest, BurstsOfMovesLandWhereTheirSumSaysClampedToTheDesktop) {
    PrivateXServer server("1920x1080x24");
    ASSERT_TRUE(server.ok());
    struct Case {
        const char* what;
        int moves, dx, dy;
        std::pair<int, int> from, to;
    };
    const Case cases[] = {
        {"20 small moves", 20, 20, 10, {500, 500}, {900, 700}},
        {"back the other way", 20, -20, -10, {900, 700}, {500, 500}},
        {"past the right and bottom edges: the last pixel",
         30,
         100,
         50,
         {500, 500},
         {kWidth - 1, kHeight - 1}},
        {"past the left and top edges: the first pixel", 30, -100, -50, {500, 500}, {0, 0}},
    };
    for (const Case& c : cases) {
        RealChain chain(server.display());
        ASSERT_EQ(chain.xtest->support(), platform::InputInjectionSupport::available);
        ASSERT_TRUE(chain.xtest->inject(platform::InputEvent::moveTo(c.from.first, c.from.second)));
        ASSERT_EQ(pointerOn(server.display()), c.from) << c.what;
        for (int i = 0; i < c.moves; ++i) {
            chain.injector.apply(movePayload(c.dx, c.dy));
        }
        EXPECT_EQ(pointerOn(server.display()), c.to) << c.what;
    }
}

}  // namespace
}  // namespace ovistra
