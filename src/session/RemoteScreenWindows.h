#pragma once

namespace ovistra {

class AppState;

// The Remote Screen window as the session controller opens and closes it: switching the mode on
// and a phone waiting for the user's pairing decision bring it up, switching the mode off closes
// it. Both run on the GUI thread and return at once.
class RemoteScreenWindows {
public:
    virtual ~RemoteScreenWindows() = default;

    // Shows the window (made on first use, reused after), with a fresh pairing code.
    virtual void show(AppState& state) = 0;
    // Closes the window when it is open; nothing otherwise.
    virtual void close() = 0;
};

}  // namespace ovistra
