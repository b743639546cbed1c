#include <cstdlib>

#include <gtest/gtest.h>
#include <QApplication>

// One main for every test executable: a QApplication exists for widget, timer and GL tests.
// Without an X display (a test binary run by hand) Qt falls back to its offscreen platform;
// `make test` always provides a private Xvfb.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
