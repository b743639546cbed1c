#include <cstdlib>

// Linked into the test executables whose cases change the monitors or the gamma ramps, or read
// back what the screen shows: before main() (and so before the QApplication and every xcb
// connection) they move to the X server that `make test` keeps for them alone, where no other
// test maps windows over the pixels they check.
namespace {

const bool movedToExclusiveDisplay = [] {
    if (const char* exclusive = std::getenv("OVISTRA_EXCLUSIVE_DISPLAY"); exclusive && *exclusive) {
        setenv("DISPLAY", exclusive, 1);
        return true;
    }
    return false;
}();

}  // namespace
