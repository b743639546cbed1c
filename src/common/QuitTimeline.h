#pragma once

#include <QLoggingCategory>
#include <chrono>
#include <optional>
#include <string_view>

namespace ovistra {

// The quit's own debug channel: where the time after a quit request goes, stage by stage. Off
// unless asked for (QT_LOGGING_RULES="ovistra.quit.debug=true"); it writes to standard error and
// never into the application log, whose last line stays the clean-exit line.
Q_DECLARE_LOGGING_CATEGORY(lcQuit)

// The moment a quit began (a signal, the menu, the close button), the stages after it, and the
// bound on the whole of it. Process-wide; usable from any thread.
struct QuitTimeline {
    QuitTimeline() = delete;

    // Marks the start of the quit: `at` (when the signal arrived), else now. Later calls keep the
    // first start.
    static void begin(std::optional<std::chrono::steady_clock::time_point> at = std::nullopt);
    static bool begun();
    // Time since the start; zero before it.
    static std::chrono::milliseconds elapsed();
    // What is left of `bound` since the start (never negative).
    static std::chrono::milliseconds remainingOf(std::chrono::milliseconds bound);
    // Logs on the debug channel how long the stage that ends now took (since the previous stage
    // or the start) and how far into the quit it ends; nothing before begin().
    static void stage(std::string_view what);

    // For when what the quit must finish is done (displays restored, records written, the
    // clean-exit line logged) and only destructors and the libraries' clean-up are left: they may
    // run until `bound` after the start, then a watcher thread ends the process with _exit(0).
    // Past the bound already, the process ends here, at once.
    static void endProcessBy(std::chrono::milliseconds bound);
};

}  // namespace ovistra
