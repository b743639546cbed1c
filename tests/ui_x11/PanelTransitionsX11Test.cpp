// The panel's animated layout changes as the X server shows them: the whole control panel in its
// own top-level window under a window manager, clicked with XTest, while a thread of the test
// reads the window's pixels back from the server every few milliseconds.
#include <gtest/gtest.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QResizeEvent>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/MainWindow.h"
#include "platform/x11/ShmSegment.h"
#include "platform/x11/XcbReply.h"
#include "session/AppState.h"
#include "session/SessionFixture.h"
#include "support/TestSupport.h"
#include "support/X11TestClients.h"
#include "ui/guide/GuideColumn.h"
#include "ui/kit/Animation.h"
#include "ui/kit/HeaderButtonFace.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemedSwitch.h"
#include "ui/kit/Transition.h"
#include "ui/kit/Typography.h"
#include "ui/panel/ControlPanelView.h"
#include "ui/panel/FullPanel.h"
#include "ui/panel/HeaderBar.h"
#include "ui/panel/LeftCardColumn.h"
#include "ui/panel/ModeSelector.h"
#include "ui/panel/PanelBody.h"
#include "ui/settings/SettingsView.h"

namespace ovistra::panel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::x11::Reply;

// A pixel counts as light from this luma (0...255) on: the panel's dark background and cards
// sit far below it (about 20...60), Qt's default light palette (239) and white far above.
constexpr int kLightLuma = 160;
// A column of the window counts as unpainted when more than this share of it is light: the
// settled panel's lightest column (white text over a card) stays below a third.
constexpr double kUnpaintedColumn = 0.6;

// A column of the window counts as the window's bare X background (`Theme.bgDeep`, what the
// server fills a part of the window with that the panel has not painted) when this share of it
// is that colour: the painted panel's gradient reaches it only in its bottom rows.
constexpr double kBareColumn = 0.9;
// A strip of bare columns is a fault from this width on, when it stays longer than
// kBareStripMs: narrower or shorter, it is the rounding of one step.
constexpr int kBareStripColumns = 16;
constexpr double kBareStripMs = 50;

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

int lumaOf(QRgb p) {
    return (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114) / 1000;
}

struct FrameStats {
    double lightShare = 0;  // of the window's pixels
    int unpaintedColumns = 0;
    int bareStrip = 0;  // the widest run of neighbouring bare columns
};

FrameStats statsOf(const QImage& image) {
    FrameStats s;
    if (image.isNull()) {
        return s;
    }
    const QRgb bare = ui::Theme::bgDeep().rgb();
    const auto isBare = [bare](QRgb p) {
        return std::abs(qRed(p) - qRed(bare)) <= 2 && std::abs(qGreen(p) - qGreen(bare)) <= 2 &&
               std::abs(qBlue(p) - qBlue(bare)) <= 2;
    };
    std::vector<int> columnLight(static_cast<std::size_t>(image.width()), 0);
    std::vector<int> columnBare(static_cast<std::size_t>(image.width()), 0);
    long light = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            if (lumaOf(p) >= kLightLuma) {
                ++light;
                ++columnLight[static_cast<std::size_t>(x)];
            }
            columnBare[static_cast<std::size_t>(x)] += isBare(p) ? 1 : 0;
        }
    }
    s.lightShare =
        static_cast<double>(light) / (static_cast<double>(image.width()) * image.height());
    for (int c : columnLight) {
        s.unpaintedColumns += c > kUnpaintedColumn * image.height() ? 1 : 0;
    }
    int run = 0;
    for (int c : columnBare) {
        run = c >= kBareColumn * image.height() ? run + 1 : 0;
        s.bareStrip = std::max(s.bareStrip, run);
    }
    return s;
}

// Which end of its track a switch's knob shows at in one picture of a change, judged against the
// picture before the change (`before`, what the switch fades in over) and the settled one
// (`after`, the switch on). The off look is the settled one mirrored about the track's middle:
// the knob at the other end. Each look is fitted to the picture as the switch faded in by some
// share; the one that explains the picture better wins. Undecided while the switch is too faint
// to tell (less than a fifth in).
enum class KnobEnd { undecided, on, off };

KnobEnd knobEnd(const QImage& frame, const QImage& before, const QImage& after, QRect track) {
    if (!frame.rect().contains(track) || !before.rect().contains(track)) {
        return KnobEnd::undecided;
    }
    std::vector<double> f, b, on, off;
    for (int y = track.top(); y <= track.bottom(); ++y) {
        for (int x = track.left(); x <= track.right(); ++x) {
            const int mirrored = track.left() + track.right() - x;
            for (int c = 0; c < 3; ++c) {
                const auto channel = [c](QRgb p) {
                    return c == 0 ? qRed(p) : c == 1 ? qGreen(p) : qBlue(p);
                };
                f.push_back(channel(frame.pixel(x, y)));
                b.push_back(channel(before.pixel(x, y)));
                on.push_back(channel(after.pixel(x, y)));
                off.push_back(channel(after.pixel(mirrored, y)));
            }
        }
    }
    // The share in, and what is left unexplained, of `look` fading in over `before`.
    const auto fit = [&](const std::vector<double>& look) {
        double num = 0, den = 0;
        for (std::size_t i = 0; i < f.size(); ++i) {
            num += (f[i] - b[i]) * (look[i] - b[i]);
            den += (look[i] - b[i]) * (look[i] - b[i]);
        }
        const double share = den > 0 ? std::clamp(num / den, 0.0, 1.0) : 0.0;
        double residual = 0;
        for (std::size_t i = 0; i < f.size(); ++i) {
            const double d = f[i] - (b[i] + share * (look[i] - b[i]));
            residual += d * d;
        }
        return std::pair{share, residual};
    };
    const auto [onShare, onResidual] = fit(on);
    const auto [offShare, offResidual] = fit(off);
    if (std::max(onShare, offShare) < 0.2) {
        return KnobEnd::undecided;
    }
    return onResidual <= offResidual ? KnobEnd::on : KnobEnd::off;
}

// Where a switch's knob stands along its track in a picture of a settled view: 0 at the off end,
// 1 at the on end, from the middle of its white pixels; none when no knob shows.
std::optional<double> knobAt(const QImage& frame, QRect track) {
    if (!frame.rect().contains(track)) {
        return std::nullopt;
    }
    double sum = 0;
    int count = 0;
    for (int y = track.top(); y <= track.bottom(); ++y) {
        for (int x = track.left(); x <= track.right(); ++x) {
            const QRgb p = frame.pixel(x, y);
            if ((qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114) / 1000 >= 200) {
                sum += x + 0.5;
                ++count;
            }
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    const double radius = track.height() / 2.0;
    return (sum / count - track.left() - radius) / (track.width() - 2 * radius);
}

// The picture of one header control on a settled panel, found again in other pictures by its
// light pixels (the symbol, the text, a gold face) and its dark ones, wherever the control has
// moved along the header's row. A hover look lightens the face but keeps its symbol light.
struct ControlPicture {
    std::string name;
    QPoint at;  // where it was, in the window
    std::vector<QPoint> light, dark;
};

constexpr int kControlLight = 120, kControlLitInFrame = 100;
constexpr int kControlDark = 50, kControlDarkInFrame = 80;
// A control is in a picture when this share of both its light and its dark pixels match.
constexpr double kControlMatch = 0.85;

std::optional<ControlPicture> pictureOfControl(const QImage& image, const std::string& name,
                                               QRect rect) {
    rect &= image.rect();
    if (rect.isEmpty()) {
        return std::nullopt;
    }
    ControlPicture c{name, rect.topLeft(), {}, {}};
    // The outline and the corners show what lies behind the control: only its inside counts.
    for (int y = 3; y < rect.height() - 3; ++y) {
        for (int x = 3; x < rect.width() - 3; ++x) {
            const int l = lumaOf(image.pixel(rect.x() + x, rect.y() + y));
            if (l >= kControlLight) {
                c.light.emplace_back(x, y);
            } else if (l <= kControlDark) {
                c.dark.emplace_back(x, y);
            }
        }
    }
    if (c.light.size() < 10) {
        return std::nullopt;
    }
    return c;
}

bool controlAt(const ControlPicture& c, const QImage& image, QPoint at) {
    const auto share = [&](const std::vector<QPoint>& points, auto matches) {
        if (points.empty()) {
            return 1.0;
        }
        int hits = 0;
        for (const QPoint& p : points) {
            const QPoint q = at + p;
            if (image.rect().contains(q) && matches(lumaOf(image.pixel(q)))) {
                ++hits;
            }
        }
        return static_cast<double>(hits) / static_cast<double>(points.size());
    };
    return share(c.light, [](int l) { return l >= kControlLitInFrame; }) >= kControlMatch &&
           share(c.dark, [](int l) { return l <= kControlDarkInFrame; }) >= kControlMatch;
}

// Where along its row one of `pictures` (the control before and after the change) shows in
// `image`; none when the control is not in the picture. The search starts at `near`.
std::optional<int> findControl(const std::vector<ControlPicture>& pictures, const QImage& image,
                               int near) {
    for (int d = 0; d <= std::max(near, image.width()); ++d) {
        for (int x : {near - d, near + d}) {
            if (x < 0 || x >= image.width() || (d == 0 && x > near)) {
                continue;
            }
            for (const ControlPicture& c : pictures) {
                if (controlAt(c, image, QPoint(x, c.at.y()))) {
                    return x;
                }
            }
        }
    }
    return std::nullopt;
}

// One picture of the window as the server had it.
struct Frame {
    Clock::time_point at;
    QImage image;  // the window's rectangle on the root window
    FrameStats stats;
};

// Reads the rectangle of one window back from the root window every few milliseconds on a
// thread of its own, with a connection of its own, while the GUI thread runs its event loop.
// Keeps only the frames that differ from the one before.
class WindowGrabber {
public:
    WindowGrabber(const char* display, xcb_window_t window)
        : c_(xcb_connect(display, nullptr)),
          window_(window),
          attachments_(std::make_shared<platform::x11::ShmAttachments>(c_)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        // The server writes each picture into memory shared with this process: through the
        // socket, a loaded machine took so long over each read of the whole window that a
        // change went by in two pictures.
        std::string error;
        if (!segment_.create(attachments_,
                             std::size_t{screen->width_in_pixels} * screen->height_in_pixels * 4,
                             &error)) {
            std::fprintf(stderr, "grabber: %s, reading through the socket\n", error.c_str());
        }
    }
    ~WindowGrabber() {
        stop();
        segment_.release();
        attachments_->close();
        xcb_disconnect(c_);
    }

    void start() {
        stop();
        frames_.clear();
        startedAt_ = Clock::now();
        lastRead_ = startedAt_;
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }
    bool running() const { return running_; }
    // When the last picture that differed from the one before was read (the start, before
    // any), and when the last picture was read at all.
    std::pair<Clock::time_point, Clock::time_point> lastChangeAndRead() {
        std::lock_guard lock(mutex_);
        return {frames_.empty() ? startedAt_ : frames_.back().at, lastRead_};
    }
    std::vector<Frame> stop() {
        running_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
        std::lock_guard lock(mutex_);
        // Looked at once the reading is over, so that the reading goes as fast as it can.
        for (Frame& f : frames_) {
            f.stats = statsOf(f.image);
        }
        return frames_;
    }
    // One picture now, on the calling thread; null when the window moved or changed its size
    // while it was read (the picture would then hold some of what lies beside the window).
    QImage grab() {
        std::lock_guard lock(grabMutex_);
        const QRect before = placeOfWindow();
        if (before.isEmpty()) {
            return {};
        }
        if (segment_.data() != nullptr) {
            const Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
                c_,
                xcb_shm_get_image(c_, root_, static_cast<std::int16_t>(before.x()),
                                  static_cast<std::int16_t>(before.y()),
                                  static_cast<std::uint16_t>(before.width()),
                                  static_cast<std::uint16_t>(before.height()), ~0u,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, segment_.seg(), 0),
                nullptr));
            if (!r || r->size != static_cast<std::uint32_t>(before.width() * before.height() * 4) ||
                placeOfWindow() != before) {
                return {};
            }
            return QImage(segment_.data(), before.width(), before.height(), before.width() * 4,
                          QImage::Format_RGB32)
                .copy();
        }
        const Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
            c_,
            xcb_get_image(
                c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(before.x()),
                static_cast<std::int16_t>(before.y()), static_cast<std::uint16_t>(before.width()),
                static_cast<std::uint16_t>(before.height()), ~0u),
            nullptr));
        QImage out;
        if (r && xcb_get_image_data_length(r.get()) == before.width() * before.height() * 4 &&
            placeOfWindow() == before) {
            out = QImage(xcb_get_image_data(r.get()), before.width(), before.height(),
                         before.width() * 4, QImage::Format_RGB32)
                      .copy();
        }
        return out;
    }

private:
    // The part of the window the server shows: its rectangle on the root, clipped by each of
    // its ancestors. Under openbox the frame and the window are resized one after the other, so
    // while the panel shrinks the frame can already be narrower than the window; the strip
    // between is the desktop, not the panel. The questions for the whole line of windows go out
    // together, one round trip: asked one after the other, a loaded server took so long over
    // them that a whole change went by between two pictures.
    QRect placeOfWindow() {
        const std::vector<xcb_window_t> line = lineOfWindows();
        std::vector<xcb_translate_coordinates_cookie_t> at;
        std::vector<xcb_get_geometry_cookie_t> geometry;
        for (const xcb_window_t w : line) {
            at.push_back(xcb_translate_coordinates(c_, w, root_, 0, 0));
            geometry.push_back(xcb_get_geometry(c_, w));
        }
        QRect out;
        bool read = !line.empty();
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Reply<xcb_translate_coordinates_reply_t> a(
                xcb_translate_coordinates_reply(c_, at[i], nullptr));
            const Reply<xcb_get_geometry_reply_t> g(
                xcb_get_geometry_reply(c_, geometry[i], nullptr));
            if (!a || !g) {
                read = false;
                continue;
            }
            const QRect r(a->dst_x, a->dst_y, g->width, g->height);
            out = i == 0 ? r : out & r;
        }
        if (!read) {
            // Reparented or gone: the line is looked up again next time.
            std::lock_guard lock(lineMutex_);
            line_.clear();
            return {};
        }
        return out;
    }
    // The window and its ancestors below the root, looked up once.
    std::vector<xcb_window_t> lineOfWindows() {
        std::lock_guard lock(lineMutex_);
        if (line_.empty()) {
            xcb_window_t w = window_;
            while (w != XCB_NONE && w != root_) {
                line_.push_back(w);
                const Reply<xcb_query_tree_reply_t> tree(
                    xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
                w = tree ? tree->parent : XCB_NONE;
            }
        }
        return line_;
    }

    void run() {
        QImage last;
        while (running_) {
            QImage image = grab();
            const auto at = Clock::now();
            if (!image.isNull() && image != last) {
                Frame f{at, image, {}};
                last = image;
                std::lock_guard lock(mutex_);
                frames_.push_back(std::move(f));
                lastRead_ = at;
            } else if (!image.isNull()) {
                std::lock_guard lock(mutex_);
                lastRead_ = at;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    xcb_connection_t* c_;
    xcb_window_t window_;
    xcb_window_t root_ = XCB_NONE;
    std::shared_ptr<platform::x11::ShmAttachments> attachments_;
    platform::x11::ShmSegment segment_;
    std::mutex grabMutex_;  // the segment is read on the grabber's thread and by the case
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::vector<Frame> frames_;
    std::mutex lineMutex_;
    std::vector<xcb_window_t> line_;
    Clock::time_point startedAt_;
    Clock::time_point lastRead_;
};

// The header's trailing control counts as at the window's edge within this many columns: the
// rounding of the scaled panel moves it by one.
constexpr int kEdgeSlack = 2;

// What one change looked like on the server.
struct ChangeRun {
    std::string name;
    FrameStats before, after;
    std::vector<Frame> frames;  // those that differ from the one before, from the click on
    double lastChangeMs = 0;
    // The GUI thread's CPU time from the click until the picture settled, the test's own reads
    // of the window left out.
    double mainThreadCpuMs = 0;
    double worstLight = 0;
    int worstColumns = 0;
    // The longest a bare strip wider than kBareStripColumns stood, and how wide it got.
    int bareStrip = 0;
    double bareStripMs = 0;
    // "<control> at <ms>" for each picture that lacks a header control shown before and after.
    std::vector<std::string> missingControls;
    // The longest the header's trailing control stood anywhere but at its settled distance from
    // the window's right edge (within kEdgeSlack columns).
    double edgeLagMs = 0;
    // The application's own part of that: the longest from the server's report of a new width
    // until the trailing control was painted at its settled distance from that width's edge.
    double paintLagMs = 0;
};

// The server's reports of the window's size, and where the header's trailing control was each
// time it was painted, as the application heard and did them.
class PaintLog final : public QObject {
public:
    PaintLog(QWindow* handle, QWidget* window, QWidget* trailing)
        : handle_(handle), window_(window), trailing_(trailing) {
        handle_->installEventFilter(this);
        trailing_->installEventFilter(this);
    }
    ~PaintLog() override {
        if (handle_) {
            handle_->removeEventFilter(this);
        }
        if (trailing_) {
            trailing_->removeEventFilter(this);
        }
    }
    PaintLog(const PaintLog&) = delete;
    PaintLog& operator=(const PaintLog&) = delete;

    // The longest from a report until the control was painted `gap` columns from its edge (or
    // the next report came); a report still unanswered counts until now. A control painted there
    // before the report (a narrowing window's header moves first) answers it at once.
    double longestLagMs(int gap) const {
        const auto atEdge = [gap](int width, int right) {
            return std::abs(width - gap - right) <= kEdgeSlack;
        };
        double longest = 0;
        for (std::size_t i = 0; i < reports_.size(); ++i) {
            const auto [at, width] = reports_[i];
            auto until = i + 1 < reports_.size() ? reports_[i + 1].first : Clock::now();
            const auto last = std::find_if(paints_.rbegin(), paints_.rend(),
                                           [at = at](const auto& p) { return p.first <= at; });
            if (last != paints_.rend() && atEdge(width, last->second)) {
                continue;
            }
            for (const auto& [paintedAt, right] : paints_) {
                if (paintedAt >= at && paintedAt <= until && atEdge(width, right)) {
                    until = paintedAt;
                    break;
                }
            }
            longest =
                std::max(longest, std::chrono::duration<double, std::milli>(until - at).count());
        }
        return longest;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == handle_ && event->type() == QEvent::Resize && event->spontaneous()) {
            const int width = static_cast<QResizeEvent*>(event)->size().width();
            if (reports_.empty() || reports_.back().second != width) {
                reports_.emplace_back(Clock::now(), width);
            }
        } else if (watched == trailing_ && event->type() == QEvent::Paint) {
            paints_.emplace_back(Clock::now(),
                                 trailing_->mapTo(window_, QPoint(trailing_->width(), 0)).x());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWindow> handle_;
    QPointer<QWidget> window_;
    QPointer<QWidget> trailing_;
    std::vector<std::pair<Clock::time_point, int>> reports_;
    std::vector<std::pair<Clock::time_point, int>> paints_;
};

// How long the window showed a bare strip wider than kBareStripColumns at once, and the widest
// such strip; a picture stands until the next one.
void measureBareStrips(ChangeRun& r, Clock::time_point clicked) {
    bool open = false;
    Clock::time_point since = clicked;
    int widest = 0;
    const auto close = [&](Clock::time_point at) {
        if (open) {
            const double ms = std::chrono::duration<double, std::milli>(at - since).count();
            if (ms >= r.bareStripMs) {
                r.bareStripMs = ms;
                r.bareStrip = widest;
            }
        }
        open = false;
        widest = 0;
    };
    for (const Frame& fr : r.frames) {
        if (fr.stats.bareStrip > kBareStripColumns) {
            if (!open) {
                open = true;
                since = std::max(fr.at, clicked);
            }
            widest = std::max(widest, fr.stats.bareStrip);
        } else {
            close(fr.at);
        }
    }
    close(Clock::now());
}

// The control panel as the application builds it, in the application's main window under
// openbox, starting in advanced mode with the guide column on. The root window is white, so
// whatever part of the window the server shows before the panel paints it is light.
struct PanelTransitionsX11 : ::testing::TestWithParam<AppLanguage> {
    std::unique_ptr<ovistra::test::WindowManager> wm;
    std::unique_ptr<ovistra::test::OtherClient> x;
    std::unique_ptr<ovistra::test::SessionFixture> f;
    std::unique_ptr<MainWindow> window;
    ControlPanelView* view = nullptr;
    std::unique_ptr<WindowGrabber> grabber;
    // CPU time the GUI thread spent reading the window back while it waited for the change.
    double testGrabCpuMs = 0;

    static void SetUpTestSuite() {
        ui::loadBundledFonts();
        ui::installApplicationFont();
    }

    void SetUp() override {
        ui::setAnimationsEnabled(true);
        const char* display = std::getenv("DISPLAY");
        ASSERT_NE(display, nullptr);
        wm = std::make_unique<ovistra::test::WindowManager>(display);
        ASSERT_TRUE(wm->started()) << "openbox is installed by scripts/install-deps.sh";
        x = std::make_unique<ovistra::test::OtherClient>(display);
        ASSERT_TRUE(x->windowManagerReady());
        paintRoot(0xffffff);

        f = std::make_unique<ovistra::test::SessionFixture>();
        f->state->setLanguage(GetParam());
        f->state->setAdvancedMode(true);
        f->state->setGuideDialogEnabled(true);
        window = std::make_unique<MainWindow>();
        ControlPanelView::Options options;
        options.cards = standardCards(f->store);
        options.cards.settingsView = settings::settingsViewFactory(
            QStringLiteral("https://ovistra.test"), [](const QUrl&) {});
        options.cards.guideColumn = guide::guideColumnFactory();
        options.screenAccess = [] { return true; };
        options.backdrop = [w = window.get()](const QImage& picture) { w->setBackdrop(picture); };
        view = new ControlPanelView(*f->state, f->clock, std::move(options));
        window->setContent(view);
        window->move(40, 30);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        grabber =
            std::make_unique<WindowGrabber>(display, static_cast<xcb_window_t>(window->winId()));
        ASSERT_TRUE(settled(5s));
    }

    void TearDown() override {
        grabber.reset();
        window.reset();
        if (f) {
            f->drain();
        }
        f.reset();
        if (x) {
            paintRoot(std::nullopt);
        }
    }

    void paintRoot(std::optional<std::uint32_t> pixel) {
        xcb_connection_t* c = x->connection();
        if (pixel) {
            xcb_change_window_attributes(c, x->root(), XCB_CW_BACK_PIXEL, &*pixel);
        } else {
            const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
            xcb_change_window_attributes(c, x->root(), XCB_CW_BACK_PIXMAP, &none);
        }
        xcb_clear_area(c, 0, x->root(), 0, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    FullPanel* full() const { return view->fullPanel(); }

    // No transition runs, the panel's size stands and the server's picture has not changed for a
    // while.
    // While the grabber runs, its pictures tell: a read of the whole window holds this thread,
    // which is the panel's, for tens of milliseconds, and read here during a change it held the
    // change's steps back (a switch's 150 ms slide was seen at "1.00 0.03 0.00" under load).
    bool settled(std::chrono::milliseconds bound) {
        const auto end = Clock::now() + bound;
        QImage last;
        auto stillSince = Clock::now();
        while (Clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const bool quiet =
                full()->findChildren<ui::TransitionGhost*>().isEmpty() && !full()->resizing();
            if (grabber->running()) {
                // Settled once the grabber has read the same picture for a while: a grabber that
                // got no time to read proves nothing.
                const auto [changed, read] = grabber->lastChangeAndRead();
                if (!quiet) {
                    stillSince = Clock::now();
                } else if (read - std::max(stillSince, changed) > 400ms) {
                    return true;
                }
                std::this_thread::sleep_for(2ms);
                continue;
            }
            const double cpuFrom = threadCpuMs();
            const QImage now = grabber->grab();
            testGrabCpuMs += threadCpuMs() - cpuFrom;
            if (!quiet || now != last) {
                last = now;
                stillSince = Clock::now();
            } else if (Clock::now() - stillSince > 400ms) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    void clickAt(QWidget* w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        const QPoint p = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
        xcb_connection_t* c = x->connection();
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x->root(),
                            static_cast<std::int16_t>(p.x()), static_cast<std::int16_t>(p.y()), 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        // The button sees the pointer arrive before it is pressed, as with a hand on the mouse.
        ovistra::test::processEventsUntil([] { return false; }, 60ms);
    }
    void press() {
        xcb_connection_t* c = x->connection();
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        ovistra::test::processEventsUntil([] { return false; }, 40ms);
    }
    void releaseAndLeave() {
        xcb_connection_t* c = x->connection();
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // Off the window at once, so no hover look of what the change brings under the pointer
        // counts as part of the change.
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x->root(), 5700, 1070, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    // Clicks `target` and records every picture of the window until the change has settled.
    ChangeRun run(const std::string& name, const std::function<QWidget*()>& target,
                  const std::function<bool()>& done) {
        ChangeRun r;
        r.name = name;
        const QImage before = grabber->grab();
        r.before = statsOf(before);
        const std::map<std::string, ControlPicture> controlsBefore = headerControlPictures(before);
        QWidget* trailing = header(HeaderControl::settings);
        const PaintLog paints(window->windowHandle(), window.get(), trailing);
        clickAt(target());
        press();
        grabber->start();
        // A button acts when it is released.
        const auto clicked = Clock::now();
        const double cpuFrom = threadCpuMs();
        testGrabCpuMs = 0;
        releaseAndLeave();
        EXPECT_TRUE(ovistra::test::processEventsUntil(done, 5s)) << name;
        EXPECT_TRUE(settled(6s)) << name;
        r.mainThreadCpuMs = threadCpuMs() - cpuFrom - testGrabCpuMs;
        r.frames = grabber->stop();
        const QImage after = grabber->grab();
        r.after = statsOf(after);
        measureBareStrips(r, clicked);
        r.paintLagMs = paints.longestLagMs(
            window->width() - trailing->mapTo(window.get(), QPoint(trailing->width(), 0)).x());
        findHeaderControls(r, controlsBefore, headerControlPictures(after), after.width(), clicked);
        for (const Frame& fr : r.frames) {
            r.worstLight = std::max(r.worstLight, fr.stats.lightShare);
            r.worstColumns = std::max(r.worstColumns, fr.stats.unpaintedColumns);
        }
        if (!r.frames.empty()) {
            r.lastChangeMs =
                std::chrono::duration<double, std::milli>(r.frames.back().at - clicked).count();
        }
        save(r, r.name, clicked);
        // Kept apart from the later rounds' pictures of the same change, which replace these.
        if (!r.missingControls.empty()) {
            save(r, r.name + "-missing", clicked);
        }
        std::printf(
            "%-8s %-14s frames %3zu  light before %.4f after %.4f worst %.4f  "
            "unpainted columns %d  bare strip %d for %.0f ms  header controls missing from %zu  "
            "header off the edge for %.0f ms (painted there %.0f ms after the report)  "
            "last change %+.0f ms  main-thread CPU %.0f ms\n",
            GetParam() == AppLanguage::th ? "th" : "en", name.c_str(), r.frames.size(),
            r.before.lightShare, r.after.lightShare, r.worstLight, r.worstColumns, r.bareStrip,
            r.bareStripMs, r.missingControls.size(), r.edgeLagMs, r.paintLagMs, r.lastChangeMs,
            r.mainThreadCpuMs);
        return r;
    }

    void save(const ChangeRun& r, const std::string& name, Clock::time_point clicked) {
        const auto dir = ovistra::test::outputDir() / "panel-transitions" /
                         (std::string(GetParam() == AppLanguage::th ? "th-" : "en-") + name);
        // The pictures are for looking at: a folder that cannot be cleared or made (another run
        // of the same build writing it) costs the pictures, not the case.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        std::filesystem::create_directories(dir, ignored);
        int i = 0;
        for (const Frame& fr : r.frames) {
            const int ms = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(fr.at - clicked).count());
            char file[64];
            // A bare strip, if any, named in the file so that it is quick to find and look at.
            std::snprintf(file, sizeof file,
                          fr.stats.bareStrip > 0 ? "%02d-%+05dms-bare%d.png" : "%02d-%+05dms.png",
                          i++, ms, fr.stats.bareStrip);
            fr.image.save(QString::fromStdString((dir / file).string()));
        }
    }

    // The header controls the panel shows now, as pictured in `image` (a grab of the window).
    std::map<std::string, ControlPicture> headerControlPictures(const QImage& image) const {
        std::map<std::string, ControlPicture> out;
        HeaderBar* bar = full()->header();
        const auto add = [&](const std::string& name, QWidget* w) {
            if (w == nullptr || !w->isVisible()) {
                return;
            }
            const QRect r(w->mapTo(window.get(), QPoint(0, 0)), w->size());
            if (auto c = pictureOfControl(image, name, r)) {
                out.emplace(name, std::move(*c));
            }
        };
        add("language", bar->languageToggle());
        add("guide", bar->button(HeaderControl::guide));
        add("pin", bar->button(HeaderControl::pin));
        add("collapse", bar->button(HeaderControl::collapse));
        add("settings", bar->button(HeaderControl::settings));
        return out;
    }

    // Looks for each control the header shows before and after the change in every picture on
    // the way, in either of its looks.
    static void findHeaderControls(ChangeRun& r, const std::map<std::string, ControlPicture>& from,
                                   const std::map<std::string, ControlPicture>& to,
                                   int settledWidth, Clock::time_point clicked) {
        EXPECT_GE(from.size(), 4u) << r.name << ": the header's controls were found settled";
        for (const auto& [name, before] : from) {
            const auto it = to.find(name);
            if (it == to.end()) {
                continue;
            }
            const std::vector<ControlPicture> looks{before, it->second};
            int near = before.at.x();
            // The trailing control keeps its settled distance from the window's right edge.
            const bool trailing = std::all_of(to.begin(), to.end(), [&](const auto& other) {
                return other.second.at.x() <= it->second.at.x();
            });
            const int settledGap = settledWidth - it->second.at.x();
            bool off = false;
            Clock::time_point offSince = clicked;
            const auto edgeBack = [&](Clock::time_point at) {
                if (off) {
                    r.edgeLagMs =
                        std::max(r.edgeLagMs,
                                 std::chrono::duration<double, std::milli>(at - offSince).count());
                }
                off = false;
            };
            for (const Frame& fr : r.frames) {
                const auto x = findControl(looks, fr.image, near);
                if (trailing) {
                    const int edge = fr.image.width() - settledGap;
                    bool atEdge = false;
                    for (int dx = -kEdgeSlack; dx <= kEdgeSlack && !atEdge; ++dx) {
                        atEdge = controlAt(before, fr.image, QPoint(edge + dx, before.at.y())) ||
                                 controlAt(it->second, fr.image, QPoint(edge + dx, before.at.y()));
                    }
                    if (!atEdge && !off) {
                        off = true;
                        offSince = std::max(fr.at, clicked);
                    } else if (atEdge) {
                        edgeBack(fr.at);
                    }
                }
                if (x) {
                    near = *x;
                    continue;
                }
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(fr.at - clicked).count();
                r.missingControls.push_back(name + " at " + std::to_string(ms) + " ms");
            }
            if (trailing) {
                edgeBack(Clock::now());
            }
        }
    }

    QWidget* header(HeaderControl control) const { return full()->header()->button(control); }
    QWidget* modeSegment(bool advanced) const {
        return full()->body()->leftColumn()->modeSelector()->segment(advanced);
    }
    QWidget* backButton() const {
        QWidget* settingsView = full()->settingsView();
        return settingsView ? settingsView->findChild<QAbstractButton*>("settingsBack") : nullptr;
    }

    // Every picture on the way holds no more light pixels than the lighter end (the margin
    // covers the wallpaper, which is scaled with the window and so moves under the cards), and
    // no column of the window is left light (unpainted, or Qt's default palette).
    static void expectDarkToDark(const ChangeRun& r) {
        const double ends = std::max(r.before.lightShare, r.after.lightShare);
        EXPECT_LE(r.worstLight, ends + 0.02) << r.name;
        EXPECT_EQ(r.worstColumns, 0) << r.name;
        EXPECT_EQ(std::max(r.before.unpaintedColumns, r.after.unpaintedColumns), 0) << r.name;
    }
    // The window never shows a strip the panel has not painted, and every header control stays
    // in the picture while the window's edge moves.
    static void expectPaintedWithHeaderInView(const ChangeRun& r) {
        EXPECT_LE(r.bareStripMs, kBareStripMs)
            << r.name << ": a bare strip " << r.bareStrip << " columns wide stood for "
            << r.bareStripMs << " ms";
        std::string missing;
        for (const std::string& m : r.missingControls) {
            missing += "\n  " + m;
        }
        EXPECT_TRUE(r.missingControls.empty()) << r.name << ": header controls missing:" << missing;
    }
};

// Gear to settings, Back, the guide column off and on, Basic and Advanced: each goes dark to
// dark, the window painted over its whole width in every picture the server holds.
TEST_P(PanelTransitionsX11, EveryLayoutChangeFadesDarkToDarkOverTheWholeWindow) {
    AppState& state = *f->state;
    std::vector<ChangeRun> runs;
    runs.push_back(run(
        "gear", [&] { return header(HeaderControl::settings); },
        [&] { return state.showSettings(); }));
    runs.push_back(run(
        "back", [&] { return backButton(); }, [&] { return !state.showSettings(); }));
    runs.push_back(run(
        "guide-off", [&] { return header(HeaderControl::guide); },
        [&] { return !state.guideDialogEnabled(); }));
    runs.push_back(run(
        "guide-on", [&] { return header(HeaderControl::guide); },
        [&] { return state.guideDialogEnabled(); }));
    runs.push_back(run(
        "basic", [&] { return modeSegment(false); }, [&] { return !state.advancedMode(); }));
    runs.push_back(run(
        "advanced", [&] { return modeSegment(true); }, [&] { return state.advancedMode(); }));
    for (const ChangeRun& r : runs) {
        EXPECT_GT(r.frames.size(), 2u) << r.name << ": the grab loop saw the change step by step";
        expectDarkToDark(r);
        expectPaintedWithHeaderInView(r);
    }
}

// From the click to the last change of the window's picture: Back (the panel grows from the
// settings view's width to the guide column's) and the guide column coming in. The figures are
// printed; the bound only catches a change that runs for seconds, with room for a loaded
// two-core machine.
TEST_P(PanelTransitionsX11, BackAndGuideOnSettleSoonAfterTheClick) {
    AppState& state = *f->state;
    for (int round = 0; round < 3; ++round) {
        run(
            "gear", [&] { return header(HeaderControl::settings); },
            [&] { return state.showSettings(); });
        const ChangeRun back = run(
            "back", [&] { return backButton(); }, [&] { return !state.showSettings(); });
        EXPECT_LT(back.lastChangeMs, 2000);
        expectPaintedWithHeaderInView(back);
        run(
            "guide-off", [&] { return header(HeaderControl::guide); },
            [&] { return !state.guideDialogEnabled(); });
        const ChangeRun on = run(
            "guide-on", [&] { return header(HeaderControl::guide); },
            [&] { return state.guideDialogEnabled(); });
        EXPECT_LT(on.lastChangeMs, 2000);
        expectPaintedWithHeaderInView(on);
    }
}

// Every switch that is on shows on in every picture of the settings view coming in and of the
// Keyboard Shortcuts tab coming in: from its first faint picture, while it fades in and once
// it has settled. A click on a switch then slides its knob over to the other end.
TEST_P(PanelTransitionsX11, OnSwitchesShowOnInEveryFrameOfTheSettingsAndAClickSlidesTheKnob) {
    AppState& state = *f->state;
    ASSERT_TRUE(state.monitorEnabled());
    ASSERT_TRUE(state.guideDialogEnabled());
    ASSERT_FALSE(state.launchReminderSuppressed());
    ASSERT_TRUE(state.hotkeysEnabled());
    // Each on switch's track in the window, and how many pictures showed it on or off.
    struct Seen {
        std::string name;
        QRect track;
        int on = 0, off = 0;
    };
    const auto check = [&](const std::string& change, const std::function<QWidget*()>& target,
                           const std::function<bool()>& done, std::size_t onSwitches) {
        const QImage before = grabber->grab();
        const ChangeRun r = run(change, target, done);
        const QImage after = grabber->grab();
        std::vector<Seen> seen;
        for (auto* sw : full()->settingsView()->findChildren<ui::ThemedSwitch*>()) {
            if (sw->isVisible() && sw->isChecked()) {
                const QRect track = sw->trackRect().toAlignedRect().translated(
                    sw->mapTo(window.get(), QPoint(0, 0)));
                seen.push_back({sw->objectName().toStdString(), track});
            }
        }
        ASSERT_EQ(seen.size(), onSwitches) << change;
        for (Seen& s : seen) {
            for (const Frame& fr : r.frames) {
                switch (knobEnd(fr.image, before, after, s.track)) {
                    case KnobEnd::on:
                        ++s.on;
                        break;
                    case KnobEnd::off:
                        ++s.off;
                        break;
                    case KnobEnd::undecided:
                        break;
                }
            }
            std::printf("%-8s %-14s %-16s on in %d pictures, off in %d\n",
                        GetParam() == AppLanguage::th ? "th" : "en", change.c_str(), s.name.c_str(),
                        s.on, s.off);
            EXPECT_GT(s.on, 0) << change << " " << s.name << ": the switch was seen";
            EXPECT_EQ(s.off, 0) << change << " " << s.name;
        }
    };
    check(
        "gear-switches", [&] { return header(HeaderControl::settings); },
        [&] { return state.showSettings(); }, 3);
    check(
        "shortcuts-tab",
        [&] { return full()->settingsView()->findChild<QWidget*>("tab:shortcuts"); },
        [&] {
            auto* view = qobject_cast<settings::SettingsView*>(full()->settingsView());
            return view && view->generalTab() == settings::GeneralTab::shortcuts;
        },
        1);

    // A click slides the knob to the other end, across the rebuild of the tab the change makes.
    const auto hotkeysSwitch = [&] {
        return full()->settingsView()->findChild<ui::ThemedSwitch*>("switch:hotkeys");
    };
    const ChangeRun off =
        run("hotkeys-off", hotkeysSwitch, [&] { return !state.hotkeysEnabled(); });
    const ui::ThemedSwitch* sw = hotkeysSwitch();
    const QRect track =
        sw->trackRect().toAlignedRect().translated(sw->mapTo(window.get(), QPoint(0, 0)));
    std::vector<double> path;
    for (const Frame& fr : off.frames) {
        if (const auto at = knobAt(fr.image, track)) {
            path.push_back(*at);
        }
    }
    ASSERT_FALSE(path.empty());
    EXPECT_NEAR(path.back(), 0.0, 0.05);
    // A knob that jumps shows at one end or the other in every picture. A loaded machine paints
    // few steps of the slide (1.00 1.00 1.00 0.12 0.00 was seen at load 12), so any picture off
    // both ends shows it on its way.
    EXPECT_TRUE(std::any_of(path.begin(), path.end(), [](double at) {
        return at > 0.04 && at < 0.96;
    })) << "the knob seen on its way";
    std::string seen;
    for (double at : path) {
        seen += " " + std::to_string(at).substr(0, 4);
    }
    std::printf("%-8s hotkeys-off    knob at%s\n", GetParam() == AppLanguage::th ? "th" : "en",
                seen.c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, PanelTransitionsX11,
                         ::testing::Values(AppLanguage::en, AppLanguage::th), [](const auto& info) {
                             return std::string(info.param == AppLanguage::th ? "Thai" : "English");
                         });

}  // namespace
}  // namespace ovistra::panel
