/*
 * Holds each figure as a Qt property backed by a plain field. Every setter passes its field, the
 * new value and its signal to assign(), which stores and emits only when the value differs, so a
 * tick that repeats a figure sends the views nothing. There is no lock: getters, setters and the
 * slots called directly from the signals rely on sharing one thread.
 */
#pragma once

#include <QObject>

namespace ovistra {

// The live figures the realtime monitor and the tray icon show. Filled once a second on the
// main thread by the statistics tick; engine threads never touch it (their counters are
// collected by the tick). Views observe the NOTIFY signals, emitted on a change.
class LiveStats : public QObject {
    Q_OBJECT
    Q_PROPERTY(double renderFPS READ renderFPS WRITE setRenderFPS NOTIFY renderFPSChanged)
    Q_PROPERTY(double depthFPS READ depthFPS WRITE setDepthFPS NOTIFY depthFPSChanged)
    Q_PROPERTY(double captureFPS READ captureFPS WRITE setCaptureFPS NOTIFY captureFPSChanged)
    Q_PROPERTY(bool sourceIdle READ sourceIdle WRITE setSourceIdle NOTIFY sourceIdleChanged)
    Q_PROPERTY(double memoryMB READ memoryMB WRITE setMemoryMB NOTIFY memoryMBChanged)
    Q_PROPERTY(double autoConvergenceNow READ autoConvergenceNow WRITE setAutoConvergenceNow NOTIFY
                   autoConvergenceNowChanged)
    Q_PROPERTY(double autoSmoothingNow READ autoSmoothingNow WRITE setAutoSmoothingNow NOTIFY
                   autoSmoothingNowChanged)

public:
    explicit LiveStats(QObject* parent = nullptr) : QObject(parent) {}

    double renderFPS() const { return renderFPS_; }
    double depthFPS() const { return depthFPS_; }
    double captureFPS() const { return captureFPS_; }
    bool sourceIdle() const { return sourceIdle_; }
    double memoryMB() const { return memoryMB_; }
    double autoConvergenceNow() const { return autoConvergenceNow_; }
    double autoSmoothingNow() const { return autoSmoothingNow_; }

    void setRenderFPS(double v) { assign(renderFPS_, v, &LiveStats::renderFPSChanged); }
    void setDepthFPS(double v) { assign(depthFPS_, v, &LiveStats::depthFPSChanged); }
    void setCaptureFPS(double v) { assign(captureFPS_, v, &LiveStats::captureFPSChanged); }
    void setSourceIdle(bool v) { assign(sourceIdle_, v, &LiveStats::sourceIdleChanged); }
    void setMemoryMB(double v) { assign(memoryMB_, v, &LiveStats::memoryMBChanged); }
    void setAutoConvergenceNow(double v) {
        assign(autoConvergenceNow_, v, &LiveStats::autoConvergenceNowChanged);
    }
    void setAutoSmoothingNow(double v) {
        assign(autoSmoothingNow_, v, &LiveStats::autoSmoothingNowChanged);
    }

signals:
    void renderFPSChanged();
    void depthFPSChanged();
    void captureFPSChanged();
    void sourceIdleChanged();
    void memoryMBChanged();
    void autoConvergenceNowChanged();
    void autoSmoothingNowChanged();

private:
    // The value is stored before the signal goes out, so a slot that calls the getter already
    // reads the new figure. The comparison is exact: 60.0 after 60.0 is silent, 59.9 after 60.0
    // emits once, and a NaN would emit on every call because it never equals itself. T is deduced
    // from both field and value, so the two must have the same type.
    template <typename T>
    void assign(T& field, T value, void (LiveStats::*changed)()) {
        if (field == value) {
            return;
        }
        field = value;
        emit(this->*changed)();
    }

    double renderFPS_ = 0;
    double depthFPS_ = 0;
    double captureFPS_ = 0;
    bool sourceIdle_ = false;
    double memoryMB_ = 0;
    // Starts at 1.0 while the other numbers start at 0, so a first update to 1.0 emits nothing.
    double autoConvergenceNow_ = 1.0;
    double autoSmoothingNow_ = 0;
};

}  // namespace ovistra
