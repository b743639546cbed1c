/*
 * Checks the start values of LiveStats and that a property signals a change only when its value
 * differs.
 */
#include "engine/LiveStats.h"

#include <gtest/gtest.h>
#include <QVariant>

namespace ovistra {
namespace {

TEST(LiveStats, StartsAtItsDefaultsAndNotifiesOnChange) {
    LiveStats stats;
    EXPECT_EQ(stats.renderFPS(), 0);
    EXPECT_EQ(stats.depthFPS(), 0);
    EXPECT_EQ(stats.captureFPS(), 0);
    EXPECT_FALSE(stats.sourceIdle());
    EXPECT_EQ(stats.memoryMB(), 0);
    EXPECT_EQ(stats.autoConvergenceNow(), 1.0);
    EXPECT_EQ(stats.autoSmoothingNow(), 0);

    int notified = 0;
    QObject::connect(&stats, &LiveStats::renderFPSChanged, [&] { ++notified; });
    stats.setRenderFPS(59.9);
    stats.setRenderFPS(59.9);
    stats.setRenderFPS(60.0);
    // Three calls make two signals: 0 to 59.9 and 59.9 to 60.0. The repeated 59.9 is silent.
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(stats.property("renderFPS").toDouble(), 60.0);

    int idleNotified = 0;
    QObject::connect(&stats, &LiveStats::sourceIdleChanged, [&] { ++idleNotified; });
    // Set by name: an undeclared property would become a dynamic one in Qt and leave sourceIdle()
    // false.
    stats.setProperty("sourceIdle", QVariant(true));
    EXPECT_TRUE(stats.sourceIdle());
    EXPECT_EQ(idleNotified, 1);
}

}  // namespace
}  // namespace ovistra
