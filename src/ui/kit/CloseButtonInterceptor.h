#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

class QWidget;

namespace ovistra::ui {

// Turns the main window's close button into stop-and-quit: a close request for the window stops
// the session (when one was handed over) and asks the application to quit, without waiting for
// the teardown the stop starts; the close itself is refused, the quit takes the window down.
// One process-wide instance.
class CloseButtonInterceptor final : public QObject {
    Q_OBJECT
public:
    static CloseButtonInterceptor& shared();

    // Stands for the state object: the panel hands over its stop every time it is shown
    // (replacing, never clearing, the previous one). It keeps what it captures alive.
    void setState(std::function<void()> stop) { stop_ = std::move(stop); }
    bool hasState() const { return static_cast<bool>(stop_); }

    // Routes `window`'s close requests to closePressed().
    void attach(QWidget* window);

    void closePressed();

    // How the application is asked to quit; QCoreApplication::quit unless a test sets another.
    void setTerminate(std::function<void()> terminate) { terminate_ = std::move(terminate); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CloseButtonInterceptor();

    std::function<void()> stop_;
    std::function<void()> terminate_;
    QPointer<QWidget> window_;
};

}  // namespace ovistra::ui
