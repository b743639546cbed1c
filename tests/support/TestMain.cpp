#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <QApplication>

namespace {

// Every test process writes a log of its own. ctest runs the cases of a binary as processes side
// by side, and with one shared log a case that counts its lines counted another process's too
// (two cases of the model cache saying the same line at once), or lost its own when another
// process rotated the shared file. The folder lies inside the run's own state folder when there
// is one; it is set before anything uses the log, and goes with the process.
class OwnLogFolder {
public:
    OwnLogFolder() {
        const char* state = std::getenv("XDG_STATE_HOME");
        std::error_code ec;
        const std::filesystem::path base = state != nullptr && *state != '\0'
                                               ? std::filesystem::path(state)
                                               : std::filesystem::temp_directory_path(ec);
        std::filesystem::create_directories(base, ec);
        std::string folder = (base / "ovistra-test-XXXXXX").string();
        if (::mkdtemp(folder.data()) != nullptr) {
            dir_ = folder;
            setenv("XDG_STATE_HOME", dir_.c_str(), 1);
        }
    }
    ~OwnLogFolder() {
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    OwnLogFolder(const OwnLogFolder&) = delete;
    OwnLogFolder& operator=(const OwnLogFolder&) = delete;

private:
    std::filesystem::path dir_;
};

}  // namespace

// Defined where a test executable has work that must come before any thread (see
// ComputeRuntimeFirst.cpp): the environment may change only then.
extern "C" void ovistraTestBeforeFirstThread() __attribute__((weak));

// One main for every test executable: a QApplication exists for widget, timer and GL tests.
// Without an X display (a test binary run by hand) Qt falls back to its offscreen platform;
// `make test` always provides a private Xvfb.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A listing of the cases (the build's discovery) runs none and needs no folder.
    std::optional<OwnLogFolder> log;
    if (!GTEST_FLAG_GET(list_tests)) {
        log.emplace();
    }
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    if (ovistraTestBeforeFirstThread != nullptr && !GTEST_FLAG_GET(list_tests)) {
        ovistraTestBeforeFirstThread();
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
