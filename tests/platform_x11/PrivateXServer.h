#pragma once

#include <QProcess>
#include <QProcessEnvironment>

#include <string>

namespace ovistra {

// An X server of this test's own whose framebuffer can grow from one 1920x1080 CRTC to
// 3840x1080, as a real desktop's can: the shared test server's CRTC spans its whole framebuffer.
class PrivateXServer {
public:
    PrivateXServer() {
        if (!start("3840x1080x24")) {
            return;
        }
        ok_ = xrandr({"--newmode", "1920x1080_test", "148.5", "1920", "2008", "2052", "2200",
                      "1080", "1084", "1089", "1125"}) &&
              xrandr({"--addmode", "screen", "1920x1080_test"}) &&
              xrandr({"--output", "screen", "--mode", "1920x1080_test", "--fb", "1920x1080"});
    }
    // A server of that screen size ("WxHxD") as Xvfb makes it: one CRTC over all of it.
    explicit PrivateXServer(const char* screen) { ok_ = start(screen); }
    ~PrivateXServer() {
        xvfb_.terminate();
        xvfb_.waitForFinished(5000);
    }
    bool ok() const { return ok_; }
    // The server's process, for a test that stops or traces it (as a busy or hung server is).
    qint64 pid() const { return xvfb_.processId(); }
    // A fresh server on the same display after this one went away, as when the X server was
    // restarted: its clients' connections are broken, a new one reaches the new server.
    bool restart() {
        xvfb_.terminate();
        xvfb_.waitForFinished(5000);
        ok_ = launch(QString::fromStdString(display_));
        return ok_;
    }
    const char* display() const { return display_.c_str(); }
    bool xrandr(const QStringList& args) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(display_));
        p.setProcessEnvironment(env);
        p.start("xrandr", args);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }

private:
    bool start(const char* screen) {
        screen_ = QString::fromUtf8(screen);
        return launch({});
    }
    // On `display`, or on one Xvfb picks itself when empty; ready once it names its display.
    bool launch(const QString& display) {
        QStringList args{"-displayfd", "1",          "-screen", "0",         screen_,
                         "-noreset",   "+extension", "RANDR",   "-nolisten", "tcp"};
        if (!display.isEmpty()) {
            args.prepend(display);
        }
        xvfb_.start("Xvfb", args);
        // Under a load of 15 a server once took over 10 s to name its display; the bound only
        // keeps a server that never comes from hanging the run.
        if (!xvfb_.waitForReadyRead(45000)) {
            return false;
        }
        display_ = ":" + QString::fromUtf8(xvfb_.readLine()).trimmed().toStdString();
        return true;
    }

    QProcess xvfb_;
    QString screen_;
    std::string display_;
    bool ok_ = false;
};

}  // namespace ovistra
