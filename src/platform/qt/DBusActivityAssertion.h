#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/LogSink.h"
#include "platform/ActivityAssertion.h"

namespace ovistra::platform {

// The freedesktop screensaver inhibition (org.freedesktop.ScreenSaver Inhibit / UnInhibit on
// the session bus). Without a session bus or a screensaver service nothing is inhibited and one
// line is logged per failed attempt.
class DBusActivityAssertion final : public ActivityAssertion {
public:
    explicit DBusActivityAssertion(LogSink log);

    std::optional<Token> begin(const std::string& reason) override;
    void end(Token token) override;

private:
    LogSink log_;
};

}  // namespace ovistra::platform
