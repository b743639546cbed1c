#include <csignal>

#include <QApplication>

#include "engine/AppLog.h"

int main(int argc, char** argv) {
    // A closed standard output (a pipe whose reader went away) must not kill the process when
    // the log echoes a line to it.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Ovistra");
    QApplication::setApplicationVersion("1.3.0");

    ovistra::AppLog::write("=== Ovistra 1.3.0 starting ===");
    return 0;
}
