/*
 * Prepares the test program for the kit and supplies the window and colour helpers its tests
 * share. A global environment, registered while static objects are set up, calls prepareKit()
 * before the first test runs. The colour helpers work together: pixelAt() reads a pixel, over()
 * composes the expected one, and colorDistance() compares the two.
 */
#include "ui/kit/KitTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QTest>
#include <gtest/gtest.h>
#include <QVBoxLayout>

#include "ui/kit/HoverState.h"
#include "ui/kit/Typography.h"

namespace ovistra::test {

void prepareKit() {
    ui::EasedProgress::setAnimationsEnabled(false);
    ui::installApplicationFont();
}

QWidget* showInWindow(QWidget* window, QWidget* content) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(content);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, QColor(18, 13, 27));
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    return content;
}

int colorDistance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
}

// For example, a channel of 20 under one of 200 at opacity 0.16 gives 20 × 0.84 + 200 × 0.16 =
// 48.8.
QColor over(const QColor& under, const QColor& top) {
    const double a = top.alphaF();
    auto ch = [a](double u, double t) { return u * (1 - a) + t * a; };
    return QColor::fromRgbF(ch(under.redF(), top.redF()), ch(under.greenF(), top.greenF()),
                            ch(under.blueF(), top.blueF()), 1.0);
}

// At a ratio of 2 the point (4, 13) reads pixel (8, 26); fractions are cut off.
QColor pixelAt(const QImage& img, QPointF logical) {
    const double dpr = img.devicePixelRatio();
    return img.pixelColor(static_cast<int>(logical.x() * dpr), static_cast<int>(logical.y() * dpr));
}

}  // namespace ovistra::test

namespace {
class KitEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { ovistra::test::prepareKit(); }
};
// GoogleTest takes ownership of the environment and deletes it.
const auto* const kKitEnvironment = ::testing::AddGlobalTestEnvironment(new KitEnvironment);
}  // namespace
