#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/ActivityAssertion.h"

namespace ovistra::platform {

// The freedesktop screensaver inhibition (org.freedesktop.ScreenSaver Inhibit / UnInhibit on
// the session bus). Without a session bus or a screensaver service nothing is inhibited and one
// line is logged per failed attempt.
class DBusActivityAssertion final : public ActivityAssertion {
public:
    using LogSink = std::function<void(std::string_view)>;

    explicit DBusActivityAssertion(LogSink log);

    std::optional<Token> begin(const std::string& reason) override;
    void end(Token token) override;

private:
    LogSink log_;
};

}  // namespace ovistra::platform
