#pragma once

#include <vector>

#include "fakes/FakeDisplayServices.h"

namespace ovistra::test {

// The displays the scripted machines of the tests are made of; ids count from 1 in the order of
// adding.

// A laptop's built-in display, the main one: "Built-in Retina", 3024 × 1964 at 120 Hz.
inline void addLaptop(fakes::FakeDisplayServices& s) {
    auto& b = s.add("Built-in Retina", 3024, 1964, 120);
    b.description.isBuiltin = true;
    b.description.isMain = true;
}

// XREAL Air 2 glasses at 1920 × 1080, 60 Hz, with `modes` (their wide mode is 3840 × 1080).
inline fakes::FakeDisplayServices::Display& addGlasses(fakes::FakeDisplayServices& s,
                                                       std::vector<platform::DisplayMode> modes) {
    auto& g = s.add("XREAL Air 2", 1920, 1080, 60);
    g.modes = std::move(modes);
    return g;
}

// A monitor the application does not take for glasses: "DELL U2720Q", 3840 × 2160 at 60 Hz.
inline void addMonitor(fakes::FakeDisplayServices& s) {
    s.add("DELL U2720Q", 3840, 2160, 60);
}

// A laptop and glasses with their wide mode (1920 × 1080 and 3840 × 1080, both at 60 Hz).
inline void laptopAndWideGlasses(fakes::FakeDisplayServices& s) {
    addLaptop(s);
    addGlasses(s, {fakes::FakeDisplayServices::mode(1920, 1080, 60),
                   fakes::FakeDisplayServices::mode(3840, 1080, 60)});
}

}  // namespace ovistra::test
