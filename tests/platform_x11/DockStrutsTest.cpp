#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/x11/DockStruts.h"

namespace ovistra::platform::x11 {
namespace {

enum Edge : std::size_t { kLeft, kRight, kTop, kBottom };

// A dock's strut along one edge: width from the root's edge, over [start, end] of that edge.
DockStrut along(Edge edge, std::uint32_t width, std::uint32_t start, std::uint32_t end) {
    std::vector<std::uint32_t> v(12, 0);
    v[edge] = width;
    v[4 + 2 * edge] = start;
    v[5 + 2 * edge] = end;
    return *DockStrut::partial(v);
}
DockStrut top(std::uint32_t w, std::uint32_t start, std::uint32_t end) {
    return along(kTop, w, start, end);
}
DockStrut bottom(std::uint32_t w, std::uint32_t start, std::uint32_t end) {
    return along(kBottom, w, start, end);
}
DockStrut left(std::uint32_t w, std::uint32_t start, std::uint32_t end) {
    return along(kLeft, w, start, end);
}
DockStrut right(std::uint32_t w, std::uint32_t start, std::uint32_t end) {
    return along(kRight, w, start, end);
}

// Two 1920 × 1080 monitors side by side, as the panel's users run it: A left, B right.
constexpr DisplayRect kA{0, 0, 1920, 1080};
constexpr DisplayRect kB{1920, 0, 1920, 1080};

DeskRoom sideBySide(std::vector<DockStrut> struts) {
    return {3840, 1080, std::move(struts), std::nullopt, std::nullopt};
}

struct RoomCase {
    const char* name;
    DeskRoom desk;
    DisplayRect monitor;
    DisplayRect expected;
    friend void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }
};

class MonitorWorkArea : public ::testing::TestWithParam<RoomCase> {};

TEST_P(MonitorWorkArea, IsTheMonitorLessTheDocksOnIt) {
    const auto& c = GetParam();
    EXPECT_EQ(monitorWorkArea(c.monitor, c.desk), c.expected);
}

const DeskRoom kTwoDocksOnA = sideBySide({top(32, 0, 1919), bottom(120, 0, 1919)});

DeskRoom withManagerArea(DeskRoom d, DisplayRect area) {
    d.managerWorkArea = area;
    return d;
}
DeskRoom withListedAreas(DeskRoom d, std::vector<DisplayRect> areas) {
    d.monitorWorkAreas = std::move(areas);
    return d;
}

INSTANTIATE_TEST_SUITE_P(
    Desks, MonitorWorkArea,
    ::testing::Values(
        RoomCase{"no_docks", sideBySide({}), kA, kA},
        RoomCase{"top_and_bottom_docks_on_A", kTwoDocksOnA, kA, {0, 32, 1920, 928}},
        RoomCase{"their_ranges_keep_them_off_B", kTwoDocksOnA, kB, kB},
        RoomCase{"the_managers_area_cuts_B_too",
                 withManagerArea(kTwoDocksOnA, {0, 32, 3840, 928}),
                 kB,
                 {1920, 32, 1920, 928}},
        RoomCase{"the_managers_area_agrees_on_A",
                 withManagerArea(kTwoDocksOnA, {0, 32, 3840, 928}),
                 kA,
                 {0, 32, 1920, 928}},
        // A dock on A's right edge, where B begins: its strut counts from the root's right edge
        // and so reaches over all of B, which keeps its room.
        RoomCase{"right_dock_between_the_monitors_on_A",
                 sideBySide({right(1984, 0, 1079)}),
                 kA,
                 {0, 0, 1856, 1080}},
        RoomCase{"right_dock_between_the_monitors_not_on_B", sideBySide({right(1984, 0, 1079)}), kB,
                 kB},
        RoomCase{"left_dock_between_the_monitors_on_B",
                 sideBySide({left(1968, 0, 1079)}),
                 kB,
                 {1968, 0, 1872, 1080}},
        RoomCase{"left_dock_between_the_monitors_not_on_A", sideBySide({left(1968, 0, 1079)}), kA,
                 kA},
        RoomCase{"right_dock_on_the_desks_edge",
                 sideBySide({right(50, 0, 1079)}),
                 kB,
                 {1920, 0, 1870, 1080}},
        RoomCase{"right_dock_on_the_desks_edge_not_on_A", sideBySide({right(50, 0, 1079)}), kA, kA},
        RoomCase{"left_dock_whose_rows_miss_the_monitor",
                 {3840, 2160, {left(40, 1080, 2159)}, std::nullopt, std::nullopt},
                 kA,
                 kA},
        // The older _NET_WM_STRUT runs along the whole edge: both monitors lose the top.
        RoomCase{"whole_edge_strut",
                 sideBySide({*DockStrut::whole({0, 0, 30, 0}, 3840, 1080)}),
                 kB,
                 {1920, 30, 1920, 1050}},
        // Stacked: A above C.
        RoomCase{"bottom_dock_of_the_lower_monitor",
                 {1920, 2160, {bottom(40, 0, 1919)}, std::nullopt, std::nullopt},
                 {0, 1080, 1920, 1080},
                 {0, 1080, 1920, 1040}},
        RoomCase{"bottom_dock_of_the_lower_monitor_not_on_the_upper",
                 {1920, 2160, {bottom(40, 0, 1919)}, std::nullopt, std::nullopt},
                 kA,
                 kA},
        RoomCase{"top_dock_of_the_upper_monitor_not_on_the_lower",
                 {1920, 2160, {top(30, 0, 1919)}, std::nullopt, std::nullopt},
                 {0, 1080, 1920, 1080},
                 {0, 1080, 1920, 1080}},
        // A beside a taller D (2560 × 1440): A's bottom dock counts from the root's bottom.
        RoomCase{"bottom_dock_of_the_shorter_monitor",
                 {4480, 1440, {bottom(400, 0, 1919)}, std::nullopt, std::nullopt},
                 kA,
                 {0, 0, 1920, 1040}},
        RoomCase{"bottom_dock_of_the_shorter_monitor_not_on_the_taller",
                 {4480, 1440, {bottom(400, 0, 1919)}, std::nullopt, std::nullopt},
                 {1920, 0, 2560, 1440},
                 {1920, 0, 2560, 1440}},
        RoomCase{"top_dock_below_a_taller_neighbours_top",
                 {4480, 1440, {top(392, 0, 1919)}, std::nullopt, std::nullopt},
                 {0, 360, 1920, 1080},
                 {0, 392, 1920, 1048}},
        RoomCase{"an_empty_range_is_no_dock", sideBySide({top(32, 1919, 0)}), kA, kA},
        RoomCase{"a_strut_over_the_whole_monitor_is_ignored", sideBySide({top(5000, 0, 1919)}), kA,
                 kA},
        RoomCase{"struts_that_leave_nothing_are_ignored",
                 sideBySide({left(1500, 0, 1079), right(3440, 0, 1079)}), kA, kA},
        // Where the manager lists an area per monitor, that holds over the struts.
        RoomCase{"listed_areas_hold",
                 withListedAreas(kTwoDocksOnA, {{0, 27, 1920, 1053}, {1920, 0, 1920, 1080}}),
                 kA,
                 {0, 27, 1920, 1053}},
        RoomCase{"listed_areas_of_the_other_monitor",
                 withListedAreas(kTwoDocksOnA, {{0, 27, 1920, 1053}, {1920, 0, 1920, 1050}}),
                 kB,
                 {1920, 0, 1920, 1050}},
        RoomCase{"no_listed_area_on_the_monitor_falls_back_to_struts",
                 withListedAreas(kTwoDocksOnA, {kB}),
                 kA,
                 {0, 32, 1920, 928}},
        RoomCase{"listed_areas_missing_the_monitor", withListedAreas(sideBySide({}), {kA}), kB, kB},
        // A manager that did not follow a new monitor: its stale area misses it.
        RoomCase{"a_managers_area_that_misses_the_monitor_is_ignored",
                 withManagerArea(kTwoDocksOnA, {0, 0, 640, 480}), kB, kB}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DockStrut, ReadsTheTwelveValuesOrTheOlderFour) {
    const auto p = DockStrut::partial({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->left, 1);
    EXPECT_EQ(p->bottom, 4);
    EXPECT_EQ(p->leftStartY, 5);
    EXPECT_EQ(p->bottomEndX, 12);
    EXPECT_FALSE(DockStrut::partial({0, 0, 32, 0})) << "a short property is no strut";
    const auto w = DockStrut::whole({0, 0, 32, 0}, 3840, 1080);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->top, 32);
    EXPECT_EQ(w->topStartX, 0);
    EXPECT_EQ(w->topEndX, 3839) << "along the whole edge";
    EXPECT_EQ(w->leftEndY, 1079);
    EXPECT_FALSE(DockStrut::whole({0, 0}, 3840, 1080));
}

}  // namespace
}  // namespace ovistra::platform::x11
