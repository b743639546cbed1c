#pragma once

#include "session/RemoteScreenWindows.h"
#include "ui/dialogs/DialogWindow.h"

namespace ovistra {

class AppState;
class RemoteScreenView;

// The one Remote Screen window of the run: made on the first show and kept, its content a fresh
// RemoteScreenView on every show (so a new pairing code and countdown).
class RemoteScreenWindow {
public:
    RemoteScreenWindow() = delete;

    static void show(AppState& state);
    // Closes the window when it is open (it stays for the next show); its pairing code goes.
    static void close();
    static DialogWindow* window();
    static RemoteScreenView* view();
};

// The session's way to the window.
class RemoteScreenWindowsService final : public RemoteScreenWindows {
public:
    void show(AppState& state) override { RemoteScreenWindow::show(state); }
    void close() override { RemoteScreenWindow::close(); }
};

}  // namespace ovistra
