#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace ovistra::test {

// trayer, a small X11 system tray, owns the tray selection of an X server while it runs: of
// $DISPLAY, or of the display named.
class TrayHost {
public:
    explicit TrayHost(const char* display = nullptr, const QStringList& extra = {}) {
        if (display != nullptr) {
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", display);
            process_.setProcessEnvironment(env);
        }
        process_.start("trayer",
                       QStringList{"--edge", "top", "--align", "right", "--widthtype", "request",
                                   "--height", "32", "--SetDockType", "true", "--expand", "true"} +
                           extra);
        started_ = process_.waitForStarted(3000);
    }
    ~TrayHost() {
        process_.terminate();
        if (!process_.waitForFinished(2000)) process_.kill();
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;
    bool started() const { return started_; }

private:
    QProcess process_;
    bool started_ = false;
};

}  // namespace ovistra::test
