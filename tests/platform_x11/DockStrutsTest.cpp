/*
 * Checks, on plain rectangles and without an X server, how much of a monitor stays free for
 * windows once docks, the window manager's area and areas listed per monitor are counted. Small
 * builders make struts and desks, two parameterised suites run them through monitorWorkArea(), and
 * the second suite also compares the lines written about input that was refused. BrokenRoomLog is
 * then read several times over to show which of those lines it lets through, and the last test
 * covers how a DockStrut is built from raw property values.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/x11/DockStruts.h"

namespace ovistra::platform::x11 {
namespace {

// The values are positions in the twelve-value strut layout: along() uses them as the index of the
// width and, doubled, to find the range. Reordering them would put widths and ranges on the wrong
// edges.
enum Edge : std::size_t { kLeft, kRight, kTop, kBottom };

// A dock's strut along one edge: width from the root's edge, over [start, end] of that edge.
DockStrut along(Edge edge, std::uint32_t width, std::uint32_t start, std::uint32_t end) {
    // Widths fill slots 0 to 3 and the start and end pairs slots 4 to 11, so top(32, 0, 1919) sets
    // v[2] = 32, v[8] = 0 and v[9] = 1919. The other slots stay 0, which leaves the other three
    // edges without a strut.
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

// Takes the root as 3840 × 1080, the box around kA and kB, which is what right and bottom struts
// are measured from. Both optional areas start empty, so the struts alone decide until
// withManagerArea() or withListedAreas() fills one in.
DeskRoom sideBySide(std::vector<DockStrut> struts) {
    return {3840, 1080, std::move(struts), std::nullopt, std::nullopt};
}

// One row of the first suite: the room monitorWorkArea() must give for `monitor` on `desk`. `name`
// becomes part of the test's name, so it has to be unique in the suite and made of letters, digits
// and underscores.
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

// Leaves A 1080 - 32 - 120 = 928 rows from y = 32. Both ranges end at column 1919, one short of
// B's first column 1920, which is why B keeps its full height.
const DeskRoom kTwoDocksOnA = sideBySide({top(32, 0, 1919), bottom(120, 0, 1919)});

DeskRoom withManagerArea(DeskRoom d, DisplayRect area) {
    d.managerWorkArea = area;
    return d;
}
DeskRoom withListedAreas(DeskRoom d, std::vector<DisplayRect> areas) {
    d.monitorWorkAreas = std::move(areas);
    return d;
}

// Struts count from the root's edge, so a monitor loses at most the part that reaches into it.
// Right 1984 covers columns 1856 to 3839 and leaves A 1856 of its 1920; left 1968 takes 48 columns
// of B, leaving 1872; bottom 400 on a 1440-row root starts at row 1040 and costs the 1080-row A 40
// rows. Left 1500 and right 3440 would leave A 420 and 400 columns, each under a quarter of 1920,
// so neither counts.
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

// A dock, listed area or manager's cut that would leave a monitor less than a quarter of its
// width or height is broken: ignored on that monitor, with one line saying so.
struct BrokenCase {
    const char* name;
    DeskRoom desk;
    DisplayRect monitor;
    DisplayRect expected;
    std::vector<std::string> ignored;
    friend void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }
};

class BrokenRoom : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenRoom, IsIgnoredOnThatMonitorWithALine) {
    const auto& c = GetParam();
    std::vector<std::string> ignored;
    EXPECT_EQ(monitorWorkArea(c.monitor, c.desk, &ignored), c.expected);
    EXPECT_EQ(ignored, c.ignored);
}

// The shared start of a line about one strut on kA; a row adds the edge, the width and what would
// be left. The escape for × takes exactly four hex digits, so the 1080 after it is read as text.
const std::string kOnA = "work area: broken dock ignored on monitor 1920\u00d71080 at 0,0: strut ";

// The limit itself still counts: left 1441 leaves 479 columns and is refused, left 1440 leaves 480
// and is kept. Top and bottom 500 pass alone with 580 rows each but leave 80 together, so both are
// dropped. A refused listed area falls back to the struts, giving 928 rows. The manager's area is
// cut from what the struts left: columns 1900 to 1919 of A make 20 by 928, and after the refusal
// the struts' room stands.
INSTANTIATE_TEST_SUITE_P(
    QuarterRule, BrokenRoom,
    ::testing::Values(
        // A quarter of 1920 is 480 columns, of 1080 is 270 rows.
        BrokenCase{"strut_leaving_one_column",
                   sideBySide({left(1919, 0, 1079)}),
                   kA,
                   kA,
                   {kOnA + "left 1919 would leave 1\u00d71080"}},
        BrokenCase{"strut_leaving_479_columns",
                   sideBySide({left(1441, 0, 1079)}),
                   kA,
                   kA,
                   {kOnA + "left 1441 would leave 479\u00d71080"}},
        BrokenCase{"strut_leaving_exactly_a_quarter_of_the_width",
                   sideBySide({left(1440, 0, 1079)}),
                   kA,
                   {1440, 0, 480, 1080},
                   {}},
        BrokenCase{"strut_leaving_one_row",
                   sideBySide({bottom(1079, 0, 1919)}),
                   kA,
                   kA,
                   {kOnA + "bottom 1079 would leave 1920\u00d71"}},
        BrokenCase{"strut_leaving_269_rows",
                   sideBySide({top(811, 0, 1919)}),
                   kA,
                   kA,
                   {kOnA + "top 811 would leave 1920\u00d7269"}},
        BrokenCase{"strut_leaving_exactly_a_quarter_of_the_height",
                   sideBySide({top(810, 0, 1919)}),
                   kA,
                   {0, 810, 1920, 270},
                   {}},
        // From the root's right edge, over all of B, leaving A one column: A's broken dock.
        BrokenCase{"right_strut_leaving_A_one_column",
                   sideBySide({right(3839, 0, 1079)}),
                   kA,
                   kA,
                   {kOnA + "right 3839 would leave 1\u00d71080"}},
        BrokenCase{"the_other_docks_still_count",
                   sideBySide({left(1919, 0, 1079), top(32, 0, 1919)}),
                   kA,
                   {0, 32, 1920, 1048},
                   {kOnA + "left 1919 would leave 1\u00d71080"}},
        BrokenCase{"the_monitor_it_is_not_on_hears_nothing",
                   sideBySide({left(1919, 0, 1079)}),
                   kB,
                   kB,
                   {}},
        // Each leaves 60 % of A, together nothing.
        BrokenCase{"struts_that_together_leave_too_little",
                   sideBySide({top(500, 0, 1919), bottom(500, 0, 1919)}),
                   kA,
                   kA,
                   {"work area: broken docks ignored on monitor 1920\u00d71080 at 0,0: their "
                    "struts together would leave 1920\u00d780"}},
        BrokenCase{"listed_area_too_small",
                   withListedAreas(kTwoDocksOnA, {{0, 0, 300, 1080}, kB}),
                   kA,
                   {0, 32, 1920, 928},
                   {"work area: broken _GTK_WORKAREAS area ignored on monitor 1920\u00d71080 at "
                    "0,0: it would leave 300\u00d71080"}},
        BrokenCase{"listed_area_of_exactly_a_quarter",
                   withListedAreas(kTwoDocksOnA, {{0, 810, 1920, 270}, kB}),
                   kA,
                   {0, 810, 1920, 270},
                   {}},
        BrokenCase{"managers_cut_too_small",
                   withManagerArea(kTwoDocksOnA, {1900, 0, 1940, 1080}),
                   kA,
                   {0, 32, 1920, 928},
                   {"work area: broken _NET_WORKAREA ignored on monitor 1920\u00d71080 at 0,0: it "
                    "would leave 20\u00d7928"}},
        BrokenCase{"managers_cut_of_exactly_a_quarter",
                   withManagerArea(sideBySide({}), {1440, 0, 2400, 1080}),
                   kA,
                   {1440, 0, 480, 1080},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

// On a 1920-column root a right strut of 1919 leaves column 0 alone, on A and on C alike, so both
// refuse it. Three rounds of reads must still give two lines, since BrokenRoomLog remembers for
// each monitor what it has written.
TEST(BrokenRoomLog, WritesEachBrokenDockOncePerMonitorWhileItStaysBroken) {
    std::vector<std::string> lines;
    BrokenRoomLog rooms([&](std::string_view line) { lines.emplace_back(line); });
    const DisplayRect c{0, 1080, 1920, 1080};
    // Stacked: A above C; a right strut over both leaves each one column.
    const DeskRoom broken{1920, 2160, {right(1919, 0, 2159)}, std::nullopt, std::nullopt};
    const DeskRoom mended{1920, 2160, {right(40, 0, 2159)}, std::nullopt, std::nullopt};
    for (int read = 0; read < 3; ++read) {
        EXPECT_EQ(rooms.workArea(kA, broken), kA);
        EXPECT_EQ(rooms.workArea(c, broken), c);
    }
    ASSERT_EQ(lines.size(), 2u) << "one line for each monitor, not one for each read";
    EXPECT_EQ(lines[0], kOnA + "right 1919 would leave 1\u00d71080");
    // C has A's size, so the origin in the line is what tells the two monitors apart.
    EXPECT_NE(lines[1].find("on monitor 1920\u00d71080 at 0,1080:"), std::string::npos);
    // Mended, the line is not repeated; broken anew, it is.
    EXPECT_EQ(rooms.workArea(kA, mended), (DisplayRect{0, 0, 1880, 1080}));
    EXPECT_EQ(rooms.workArea(kA, broken), kA);
    EXPECT_EQ(rooms.workArea(c, broken), c);
    // A was read mended in between, so its line comes back as the third; C was not, so it adds
    // none. A good read of one monitor does not clear what is remembered for another.
    EXPECT_EQ(lines.size(), 3u);
    // Another broken strut on a monitor that already had one: only the new one.
    DeskRoom twice = broken;
    // The right strut of 1919 is still in the list and already reported. Top 1000 leaves 1080 -
    // 1000 = 80 rows, under the 270 needed, and is the one new line.
    twice.struts.push_back(top(1000, 0, 1919));
    EXPECT_EQ(rooms.workArea(kA, twice), kA);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], kOnA + "top 1000 would leave 1920\u00d780");
}

TEST(DockStrut, ReadsTheTwelveValuesOrTheOlderFour) {
    // Each value equals its position counted from 1, so a field read from the wrong slot shows:
    // leftStartY is the fifth value and bottomEndX the twelfth.
    const auto p = DockStrut::partial({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->left, 1);
    EXPECT_EQ(p->bottom, 4);
    EXPECT_EQ(p->leftStartY, 5);
    EXPECT_EQ(p->bottomEndX, 12);
    EXPECT_FALSE(DockStrut::partial({0, 0, 32, 0})) << "a short property is no strut";
    // The older form has widths alone, so the root's size supplies the ranges. Ends are inclusive:
    // 3840 columns give 0 to 3839, and 1080 rows end at 1079.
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
