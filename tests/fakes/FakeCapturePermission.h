/*
 * Answers preflight() from a flag the test sets; request() is only counted and grants nothing.
 */
#pragma once

#include "platform/CapturePermission.h"

namespace ovistra::fakes {

class FakeCapturePermission final : public platform::CapturePermission {
public:
    bool preflight() override { return granted; }
    void request() override { ++requests; }

    bool granted = true;
    int requests = 0;
};

}  // namespace ovistra::fakes
