// Draws the guide's illustrations from the control panel itself: the whole panel is built over
// scripted displays (advanced mode, English), and for every guide topic the control that carries
// its id is cut out with some of its surroundings, the rest dimmed and the control outlined in
// the topic's accent. scripts/render-guide-images.sh runs it into resources/guide/.
//
//   ovistra-render-guide-images <output folder>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QVBoxLayout>

#include "fakes/FakeClock.h"
#include "fakes/FakeDisplayServices.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"
#include "ui/guide/GuideColumn.h"
#include "ui/guide/GuideTopics.h"
#include "ui/kit/HoverHelpers.h"
#include "ui/kit/HoverState.h"
#include "ui/kit/Theme.h"
#include "ui/kit/Typography.h"
#include "ui/panel/CardTestSupport.h"
#include "ui/panel/ControlPanelView.h"

using namespace ovistra;

namespace {

// The image area less its inset, in points: the picture's aspect and its smallest size.
constexpr double kRoomWidth = 288;
constexpr double kRoomHeight = 178;
constexpr double kPixelRatio = 2;
constexpr double kMaxCropWidth = 560;

// Topics whose control carries no hover id of its own: the widget shown for them, by name.
const std::map<QString, QString> kByObjectName = {
    {"preset", "presetCard"},
};

// A laptop, recognised glasses and a monitor the app does not take for glasses (its row has the
// "mark as glasses" switch).
void laptopGlassesMonitor(fakes::FakeDisplayServices& s) {
    panel::test::laptopAndGlasses(s);
    s.add("DELL U2720Q", 3840, 2160, 60);
}

// Where the controls that carry `id` lie in the window (a topic may have several: a label and
// its control, or one row per display); empty when none is shown.
// Wide controls whose content starts at their leading edge (the monitor strip's readouts); other
// wide controls are shown around their middle (the start button's title).
const std::set<QString> kFromLeadingEdge = {"monitor"};

QRectF controlsFor(QWidget* window, const QString& id) {
    QRectF area;
    const auto add = [&](QWidget* w) {
        area = area.united(QRectF(w->mapTo(window, QPoint(0, 0)), QSizeF(w->size())));
    };
    for (auto* m : window->findChildren<ui::GuideHoverModifier*>()) {
        if (m->id() == id && m->content() && m->content()->isVisible()) {
            add(m->content());
        }
    }
    const auto named = kByObjectName.find(id);
    if (area.isEmpty() && named != kByObjectName.end()) {
        for (auto* w : window->findChildren<QWidget*>(named->second)) {
            if (w->isVisible()) {
                add(w);
            }
        }
    }
    return area;
}

// `inner` grown to the picture's aspect and at least its smallest size, kept inside `bounds`.
QRectF cropAround(const QRectF& inner, const QRectF& bounds, bool fromLeadingEdge) {
    const double aspect = kRoomWidth / kRoomHeight;
    double w = std::max(inner.width() + 48, kRoomWidth * 0.9);
    double h = std::max(inner.height() + 40, kRoomHeight * 0.9);
    if (w / h > aspect) {
        h = w / aspect;
    } else {
        w = h * aspect;
    }
    // A control as wide as the panel (the start button, the monitor strip) is shown around its
    // middle rather than shrunk with the whole panel around it.
    w = std::min({w, kMaxCropWidth, bounds.width()});
    h = std::min({h, kMaxCropWidth / aspect, bounds.height()});
    QRectF crop(0, 0, w, h);
    crop.moveCenter(inner.center());
    if (fromLeadingEdge && crop.width() < inner.width()) {
        crop.moveLeft(inner.left() - 24);
    }
    if (crop.left() < bounds.left()) crop.moveLeft(bounds.left());
    if (crop.top() < bounds.top()) crop.moveTop(bounds.top());
    if (crop.right() > bounds.right()) crop.moveRight(bounds.right());
    if (crop.bottom() > bounds.bottom()) crop.moveBottom(bounds.bottom());
    return crop;
}

QImage illustrate(QWidget* window, const QRectF& target, const QColor& accent,
                  bool fromLeadingEdge) {
    const QRectF crop = cropAround(target, QRectF(window->rect()), fromLeadingEdge);
    QImage image((crop.size() * kPixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kPixelRatio);
    image.fill(ui::Theme::bg());
    window->render(&image, QPoint(), QRegion(crop.toAlignedRect()));

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF focus = target.translated(-crop.topLeft()).adjusted(-5, -4, 5, 4);
    QPainterPath outside;
    outside.addRect(QRectF(QPointF(0, 0), crop.size()));
    QPainterPath hole;
    hole.addRoundedRect(focus, 9, 9);
    p.fillPath(outside.subtracted(hole), QColor(0, 0, 0, 110));
    p.setPen(QPen(accent, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(focus, 9, 9);
    p.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out(argv[1]);
    std::filesystem::create_directories(out);
    ui::loadBundledFonts();
    ui::installApplicationFont();
    ui::EasedProgress::setAnimationsEnabled(false);

    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    auto state = panel::test::makeRenderingState(clock, store, laptopGlassesMonitor);
    state->setAdvancedMode(true);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    panel::ControlPanelView::Options options;
    options.cards = panel::standardCards(store);
    options.cards.guideColumn = guide::guideColumnFactory();
    // Settings has a view of its own elsewhere; here its header button only needs to be shown.
    options.cards.settingsView = [](panel::PanelContext&, QWidget* parent) {
        return new QWidget(parent);
    };
    // A screen large enough for the panel at its natural scale, where no text is shortened.
    options.screens = panel::test::oneScreen(QRectF(0, 0, 2560, 1400));
    auto* view = new panel::ControlPanelView(*state, clock, std::move(options), &window);
    layout->addWidget(view);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the panel window was not shown\n");
        return 1;
    }
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }

    int missing = 0;
    for (const QString& id : guide::guideTopicIds()) {
        const QRectF controls = controlsFor(&window, id);
        if (controls.isEmpty()) {
            std::fprintf(stderr, "no control carries \"%s\"\n", qPrintable(id));
            ++missing;
            continue;
        }
        const auto entry = guide::guideEntry(id, AppLanguage::en);
        const QImage image =
            illustrate(&window, controls, entry->accent, kFromLeadingEdge.count(id) > 0);
        const auto file = out / (id.toStdString() + ".png");
        if (!image.save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "could not write %s\n", file.c_str());
            return 1;
        }
        std::printf("%s\n", file.c_str());
    }
    return missing == 0 ? 0 : 1;
}
