// The start checks between a Start press and the start operation: the capture permission and
// the questions about the glasses. A check that opens a dialog ends the call; the dialog's
// accepting answer runs the checks again or the continuation.

#include <QPointer>

#include "common/AppLog.h"
#include "platform/CapturePermission.h"
#include "session/AppState.h"
#include "session/AppStateServices.h"
#include "session/AutoStartPolicy.h"
#include "session/RemoteHost.h"
#include "session/StartDialogs.h"

namespace ovistra {

namespace {

// Phone glasses narrower than this take Half-SBS: a Full-SBS pair needs a 32:9 panel.
constexpr int kFullSBSMinWidth = 3000;

}  // namespace

bool AppState::screenCaptureAccess() const {
    return !services_->capturePermission || services_->capturePermission->preflight();
}

// Takes its own copy: a dialog's answer calls this from a callback that the next dialog may
// replace while the checks run.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void AppState::preflightStart(std::function<void()> continuation) {
    // 1. Capture permission.
    if (services_->capturePermission && !services_->capturePermission->preflight()) {
        services_->capturePermission->request();
        setStatus(Status::needsPermission());
        return;
    }
    StartDialogs* dialogs = services_->startDialogs.get();
    const QPointer<AppState> self(this);

    // 2. Is the output a pair of glasses?
    if (!remoteScreenMode_) {
        const auto output = displayForKey(prefs().outputKey);
        const QString key = output ? QString::fromStdString(output->persistentKey) : QString();
        if (output && !output->isGlasses && prefs().glassesOverrides.count(key) == 0 &&
            !output->isOwnVirtual && glassesAskDeclinedThisRun_.count(key) == 0 && dialogs) {
            const std::string name = output->name;
            dialogs->askGlasses(*this, *output, [self, key, name, continuation](bool isGlasses) {
                if (!self) {
                    return;
                }
                if (isGlasses) {
                    AppLog::write("glasses ask (start): " + name +
                                  " → marked as glasses by the user");
                    if (self->prefs().glassesOverrides.count(key) == 0) {
                        self->toggleGlassesOverride(key);
                    }
                } else {
                    AppLog::write("glasses ask (start): " + name + " → not glasses (this run)");
                    self->glassesAskDeclinedThisRun_.insert(key);
                }
                self->preflightStart(continuation);
            });
            return;
        }
    }

    // 3. Remote Screen: only the Half-SBS notice applies.
    if (remoteScreenMode_) {
        const auto glasses = remote_ ? remote_->glassesSize() : std::nullopt;
        if (!glasses || glasses->width >= kFullSBSMinWidth || prefs().remoteHalfNoticeSuppressed ||
            remoteHalfNoticeShownThisSession_ || !dialogs) {
            continuation();
            return;
        }
        remoteHalfNoticeShownThisSession_ = true;
        dialogs->showRemoteHalfNotice(*this, continuation);
        return;
    }

    if (!dialogs) {
        continuation();
        return;
    }

    // 4. Single-glasses mode, not Half-SBS, an output that is not glasses and has no wide mode.
    if (prefs().singleGlassesMode && prefs().sbsFormat != SBSFormat::half) {
        const auto output = displayForKey(prefs().outputKey);
        if (output && !countsAsGlasses(*output) && !hasWideMode(output->id)) {
            const std::string name = output->name;
            dialogs->showArmed(
                *this, ArmedStart{ArmedStart::Kind::noWide, QString::fromStdString(name)},
                [] { return true; },
                [self, name, continuation] {
                    if (!self) {
                        return;
                    }
                    self->setSbsFormat(SBSFormat::half);
                    AppLog::write("preflight: user chose Half-SBS for " + name +
                                  " (no wide mode, single-glasses)");
                    continuation();
                },
                [] {});
            return;
        }
    }

    // 5. Single-glasses mode with Half-SBS.
    if (singleHalfMode()) {
        dialogs->showArmed(
            *this, ArmedStart{ArmedStart::Kind::half, {}}, [] { return true; }, continuation,
            [] {});
        return;
    }

    // 6. Glasses without a wide mode.
    if (needsGlasses3DWarning()) {
        if (!prefs().singleGlassesMode) {
            if (autoStart_->triggered()) {
                setAutoStartWaiting(true);
                AppLog::write(
                    "auto-start: glasses not in 3D yet — popup shown, waiting for the wide mode");
            }
            dialogs->show3DCheck(*this, [continuation](bool proceed) {
                if (proceed) {
                    continuation();
                }
            });
            return;
        }
        dialogs->showArmed(
            *this, ArmedStart{ArmedStart::Kind::glasses, {}},
            [self] {
                if (!self) {
                    return false;
                }
                const auto output = self->displayForKey(self->prefs().outputKey);
                return output && self->hasWideMode(output->id);
            },
            continuation, [] {});
        return;
    }

    // 7. Nothing to ask.
    continuation();
}

}  // namespace ovistra
