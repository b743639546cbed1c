#include <cstdlib>

// Linked into the test executables that run on the real Xorg with the dummy driver: before
// main() (and so before the QApplication and every xcb connection) they move to that server when
// `make test` started one; without it the cases skip.
namespace {

const bool movedToXorg = [] {
    if (const char* xorg = std::getenv("OVISTRA_XORG_DISPLAY"); xorg && *xorg) {
        setenv("DISPLAY", xorg, 1);
        return true;
    }
    return false;
}();

}  // namespace
