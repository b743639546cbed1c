/*
 * Runs the RandR display services against the X server the tests are started on, adding and
 * removing monitors with the xrandr tool. The first tests read the services directly;
 * DisplayManager is then put on top to see how the monitors are classified and how a change
 * travels from a server event through the settle delay to the callback. The last test uses a
 * display name with no server behind it.
 */
#include "platform/x11/RandrDisplayServices.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <unistd.h>

#include "displays/DisplayManager.h"
#include "fakes/FakeClock.h"
#include "support/TestSupport.h"

namespace ovistra::platform::x11 {
namespace {

using namespace std::chrono_literals;

// Blocks until the tool has ended. A tool that cannot be started or crashes gives a negative code,
// so it counts as failed too.
bool xrandr(const QStringList& args) {
    return QProcess::execute("xrandr", args) == 0;
}

// A client-made RandR monitor (as `xrandr --setmonitor` makes them), removed again at the end.
class TempMonitor {
public:
    // The monitor gets no output ("none"). ok_ becomes true only if the tool succeeded, so
    // remove() leaves alone a monitor this object did not manage to add.
    TempMonitor(std::string name, const char* geometry) : name_(std::move(name)) {
        ok_ = xrandr({"--setmonitor", QString::fromStdString(name_), geometry, "none"});
    }
    ~TempMonitor() { remove(); }
    // Clearing ok_ lets a test remove the monitor early and the destructor run afterwards without
    // a second delete.
    void remove() {
        if (ok_) {
            xrandr({"--delmonitor", QString::fromStdString(name_)});
            ok_ = false;
        }
    }
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool ok_ = false;
};

// The process id keeps test processes that share a server from using the same monitor name.
std::string uniqueName(const char* tag) {
    return std::string("OvistraTest-") + tag + "-" + std::to_string(::getpid());
}

// The result points into `list`, so it holds only while that vector lives and is not changed;
// nullptr means no such name.
const DisplayDescription* byName(const std::vector<DisplayDescription>& list,
                                 const std::string& name) {
    for (const auto& d : list) {
        if (d.name == name) {
            return &d;
        }
    }
    return nullptr;
}

TEST(RandrDisplayServices, ListsTheServersMonitorsWithTheirModes) {
    auto services = createRandrDisplayServices();
    auto list = services->activeDisplays(16);
    ASSERT_TRUE(list.has_value()) << "the test X server has RandR 1.5";
    ASSERT_FALSE(list->empty());
    // Exactly one display leads the desktop, also when no monitor is marked primary.
    EXPECT_EQ(std::count_if(list->begin(), list->end(), [](const auto& d) { return d.isMain; }), 1);
    for (const auto& d : *list) {
        ASSERT_TRUE(d.currentMode.has_value()) << d.name;
        EXPECT_EQ(d.currentMode->pixelWidth, d.bounds.width) << d.name;
        EXPECT_EQ(d.currentMode->pixelHeight, d.bounds.height) << d.name;
        auto modes = services->allModes(d.id);
        ASSERT_TRUE(modes.has_value()) << d.name;
        EXPECT_NE(std::find(modes->begin(), modes->end(), *d.currentMode), modes->end()) << d.name;
        EXPECT_EQ(services->currentMode(d.id), d.currentMode);
    }
    EXPECT_FALSE(services->onlineDisplays(16).empty());
    EXPECT_FALSE(services->mirroringPresent(16));
    EXPECT_FALSE(services->allModes(0xfffffff0u).has_value());
}

TEST(RandrDisplayServices, ListsClientMadeMonitorsByNameAndSize) {
    TempMonitor wide(uniqueName("wide"), "1280/340x360/95+100+100");
    // This name is fixed where the other takes a process id: the last check looks the monitor up
    // by its full key, name included.
    TempMonitor own("Ovistra Screen", "640/170x480/127+200+200");
    ASSERT_TRUE(wide.ok() && own.ok());
    auto services = createRandrDisplayServices();
    auto list = services->activeDisplays(16);
    ASSERT_TRUE(list.has_value());

    const auto* d = byName(*list, wide.name());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->bounds, (DisplayRect{100, 100, 1280, 360}));
    ASSERT_TRUE(d->currentMode.has_value());
    EXPECT_EQ(d->currentMode->pixelWidth, 1280);
    EXPECT_EQ(d->currentMode->pixelHeight, 360);
    EXPECT_EQ(d->currentMode->refreshHz, 0.0);
    EXPECT_EQ(d->vendor, 0u);
    EXPECT_FALSE(d->isMain);
    // With no output there is no mode list to read, so the monitor's own size is its single mode,
    // at a refresh rate of 0.
    EXPECT_EQ(services->allModes(d->id), std::vector<DisplayMode>{*d->currentMode});

    const auto* o = byName(*list, "Ovistra Screen");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->vendor, DisplayManager::kOwnVirtualVendor);

    // Through the manager: a 3.56 panel counts as glasses by shape.
    fakes::FakeClock clock;
    // The manager takes the services over; `services` must not be used after this.
    DisplayManager manager(std::move(services), clock, [](std::string_view) {});
    auto info = std::find_if(manager.displays().begin(), manager.displays().end(),
                             [&](const DisplayInfo& i) { return i.name == wide.name(); });
    ASSERT_NE(info, manager.displays().end());
    EXPECT_TRUE(info->isGlasses);
    EXPECT_EQ(info->persistentKey, "0-0-0-" + wide.name());
    EXPECT_TRUE(manager.display(std::string("55792-1-0-Ovistra Screen"))->isOwnVirtual);
}

TEST(RandrDisplayServices, ReportsMonitorsAddedAndRemoved) {
    fakes::FakeClock clock;
    // Declared before the manager, whose callback holds a reference to it.
    std::vector<std::vector<DisplayInfo>> reported;
    DisplayManager manager(createRandrDisplayServices(), clock, [](std::string_view) {});
    manager.setOnChange([&](const std::vector<DisplayInfo>& l) { reported.push_back(l); });
    const auto has = [](const std::vector<DisplayInfo>& l, const std::string& name) {
        return std::any_of(l.begin(), l.end(),
                           [&](const DisplayInfo& d) { return d.name == name; });
    };
    const auto before = manager.displays().size();

    TempMonitor added(uniqueName("hotplug"), "800/212x600/159+300+300");
    ASSERT_TRUE(added.ok());
    ASSERT_TRUE(test::processEventsUntil([&] { return manager.refreshPending(); }))
        << "no reconfiguration event for an added monitor";
    // An event only marks a refresh as pending; the report comes once the fake clock has passed
    // kSettle, so the wait has to come before the advance.
    clock.advance(DisplayManager::kSettle);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(has(reported[0], added.name()));
    EXPECT_EQ(manager.displays().size(), before + 1);

    added.remove();
    ASSERT_TRUE(test::processEventsUntil([&] { return manager.refreshPending(); }))
        << "no reconfiguration event for a removed monitor";
    clock.advance(DisplayManager::kSettle);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_FALSE(has(reported[1], added.name()));
    EXPECT_EQ(manager.displays().size(), before);
}

TEST(RandrDisplayServices, WithoutAServerEveryReadFails) {
    auto services = createRandrDisplayServices(":65000");
    EXPECT_FALSE(services->activeDisplays(16).has_value());
    EXPECT_FALSE(services->allModes(1).has_value());
    EXPECT_TRUE(services->onlineDisplays(16).empty());
    EXPECT_FALSE(services->mirroringPresent(16));
    // Nothing to check but that the call returns without a connection.
    services->setReconfigurationCallback([] {});
}

}  // namespace
}  // namespace ovistra::platform::x11
