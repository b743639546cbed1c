#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

#include "platform/WindowBackground.h"

namespace ovistra {

// The window "main": its content is the control panel. Its close button does not just hide it:
// it asks the application to stop the session and quit.
class MainWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "Ovistra – Real-Time AI 2D to 3D SBS Conversion";

    explicit MainWindow(QWidget* parent = nullptr);

    // Puts the panel in; the panel sizes the window.
    void setContent(QWidget* content);
    // What the X server shows in a part of the window the panel has not painted yet: `picture`
    // (the window's content at a size it is growing to), or with a null picture the flat dark
    // fill again.
    void setBackdrop(const QImage& picture);

signals:
    void closeRequested();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Under X11 only; kept for every background the window gets.
    std::unique_ptr<platform::WindowBackground> background_;
    WId backdropFor_ = 0;
};

}  // namespace ovistra
