#pragma once

#include <QApplication>

namespace ovistra::bench {

// The one Qt application object of the benchmark process, whichever benchmark asks first: a
// QApplication, since the panel's benchmarks need widgets, and a later Q*Application of
// another kind would be a second one. Lives to the exit.
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "ovistra_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace ovistra::bench
