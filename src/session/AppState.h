#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <qcoro/qcorofwd.h>

#include "common/SettingsEnums.h"
#include "displays/DisplayInfo.h"
#include "displays/OutputModes.h"
#include "platform/Clock.h"
#include "platform/InputInjector.h"
#include "platform/UserInputTime.h"
#include "session/AppStatus.h"
#include "session/CaptureFit.h"
#include "session/EngineParams.h"
#include "session/HotkeyAction.h"
#include "session/Preferences.h"
#include "session/RemotePhase.h"

namespace ovistra {

namespace platform {
class SettingsStore;
}  // namespace platform

// The parts and services behind the façade: the windows see their names only (each has its own
// header, which the code that uses it includes).
struct AppStateServices;
struct AutoStartSettle;
class AutoStartPolicy;
class DepthEstimator;
class DepthLoop;
class DisplayConfigurator;
class DisplayManager;
class HotkeyManager;
class LiveStats;
class MouseFence;
class RemoteHost;
class SessionController;
class StatsTicker;
class StereoRenderer;
class VirtualScreen;
class WindowHerd;

// The single state object of the application, the façade the views bind to. Created once at
// start-up, lives for the whole process, used on the GUI thread only.
//
// Every published property has a getter, a setter and a NOTIFY signal emitted on a change. The
// setter runs the property's observer after every assignment, also of the same value, unless
// the observer is documented to act on a change only. Observers that persist, push knobs into
// the engine, restart a session or queue a model load act only once `loaded()` is true, that is
// after the settings were read at construction.
//
// The state lives in parts, each with its own header and tests, and no part reaches into
// another: the persisted preferences (Preferences.h: every knob and setting value, loaded,
// migrated, kept in range and persisted through one setter path), the statistics counters
// (StatsTicker.h), the auto-start state (AutoStartPolicy.h) and the session controller
// (SessionController.h: the engine objects and the start, teardown, reconcile and model-load
// operations on their chain, talking back through SessionHost.h). AppState publishes their
// values as properties and runs the observers. It holds the parts other than the preferences
// (whose values its getters read) behind pointers, so that this header names them only and a
// view that includes it compiles none of the engine.
//
// The methods live in files by feature: construction and wiring (AppState.cpp), settings load
// and the switches (AppStateSettings.cpp), knobs and presets (AppStatePresets.cpp), interface
// state and window level (AppStateInterface.cpp), the status and the session's front door
// (AppStateOperations.cpp), Remote Screen mode (AppStateRemoteMode.cpp). The display policy
// adds its own file.
class AppState final : public QObject {
    Q_OBJECT

public:
    using Status = AppStatus;

    // The page of the settings view.
    enum class SettingsPage { general, about, report };
    static std::string_view rawValue(SettingsPage page);
    static std::optional<SettingsPage> settingsPageFromRawValue(std::string_view raw);

    // The remembered pipeline settings of the last switch into Remote Screen mode.
    struct PipelinePrefs {
        std::int64_t fps = 60;
        CaptureResPref res = CaptureResPref::auto_;
    };

    // Builds every long-lived object through `services`, reads the settings and wires the
    // callbacks, in the fixed order of AppState.cpp. Cannot fail: a renderer that cannot be
    // set up stays absent.
    explicit AppState(AppStateServices services, QObject* parent = nullptr);
    ~AppState() override;

    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // ---- Live statistics ----
    LiveStats& stats() const;
    bool monitorEnabled() const { return prefs().monitorEnabled; }
    void setMonitorEnabled(bool value);

    // ---- Display selections (the display policy owns their behaviour) ----
    bool singleGlassesMode() const { return prefs().singleGlassesMode; }
    void setSingleGlassesMode(bool value);
    bool herdTrusted() const { return herdTrusted_; }
    void setHerdTrusted(bool value);
    const std::optional<QString>& sourceKey() const { return prefs().sourceKey; }
    void setSourceKey(std::optional<QString> value);
    const std::optional<QString>& outputKey() const { return prefs().outputKey; }
    void setOutputKey(std::optional<QString> value);
    const std::set<QString>& glassesOverrides() const { return prefs().glassesOverrides; }
    void setGlassesOverrides(std::set<QString> value);
    const std::map<QString, std::int64_t>& outputModePrefs() const {
        return prefs().outputModePrefs;
    }
    void setOutputModePrefs(std::map<QString, std::int64_t> value);
    bool cableWarningShown() const { return cableWarningShown_; }
    void setCableWarningShown(bool value);

    // ---- Display policy (AppStateDisplays.cpp) ----
    using OutputModeOption = ovistra::OutputModeOption;
    DisplayManager* displayManager() const { return displayManager_.get(); }
    // The list last delivered by the display manager.
    const std::vector<DisplayInfo>& displays() const { return displays_; }
    // Marks a display as glasses, or takes the mark away; the roles are not re-picked until the
    // next display change.
    void toggleGlassesOverride(const QString& persistentKey);
    // Recognised as glasses or marked so by the user.
    bool countsAsGlasses(const DisplayInfo& display) const;
    // Some mode usable for the desktop is Full-SBS shaped.
    bool hasWideMode(std::uint32_t displayId) const;
    bool singleHalfMode() const;
    bool halfFallbackActive() const;
    bool fullSBSHintVisible() const;
    bool glassesAreMain() const;
    // Single-glasses mode on a desk where the output is the only display (besides the working
    // screen): the X server keeps the pointer on the glasses, so the working screen cannot be
    // reached and no window is moved onto it.
    bool glassesOnlyDesk() const;
    // The output counts as glasses, has no wide mode and the format is not Half-SBS.
    bool needsGlasses3DWarning() const;
    // A start dialog about the glasses is open (set by the dialogs, cleared when they close).
    bool glassesPopupOpen() const { return glassesPopupOpen_; }
    void setGlassesPopupOpen(bool value);

    // ---- Output mode choice (AppStateDisplays.cpp) ----
    std::optional<platform::DisplayMode> autoOutputMode(
        const DisplayInfo& output, const std::optional<platform::DisplayMode>& current) const;
    std::vector<OutputModeOption> availableOutputModes() const;
    static std::string modeLabel(const platform::DisplayMode& mode) {
        return ovistra::modeLabel(mode);
    }
    std::string autoModeLabel() const;
    // Pins a mode for the current output (none: back to the automatic choice).
    void setOutputModePref(std::optional<std::int64_t> modeId);

    // ---- Display configuration (AppStateDisplayConfig.cpp) ----
    // Steps of the session operations: each awaits its settle waits on the clock.
    QCoro::Task<void> configureOutputMode(DisplayInfo output);
    QCoro::Task<void> enforceMainOp(std::uint32_t displayId);
    // Puts back every display mode the session changed.
    QCoro::Task<void> restoreDisplayMode();
    // Null until the display manager exists.
    DisplayConfigurator* displayConfigurator();

    // ---- Knobs of the 3D picture and the pipeline ----
    bool advancedMode() const { return prefs().advancedMode; }
    bool blankSourceDuringConvert() const { return prefs().blankSourceDuringConvert; }
    double depthStrengthPercent() const { return prefs().depthStrengthPercent; }
    double convergence() const { return prefs().convergence; }
    double smoothing() const { return prefs().smoothing; }
    double foregroundEmphasis() const { return prefs().foregroundEmphasis; }
    double edgeRefinement() const { return prefs().edgeRefinement; }
    bool invertDepth() const { return prefs().invertDepth; }
    SBSFormat sbsFormat() const { return prefs().sbsFormat; }
    bool swapEyes() const { return prefs().swapEyes; }
    OutputRatioMode outputRatio() const { return prefs().outputRatio; }
    bool autoConvergence() const { return prefs().autoConvergence; }
    bool autoSmoothing() const { return prefs().autoSmoothing; }
    bool movieSync() const { return prefs().movieSync; }
    std::int64_t maxFPS() const { return prefs().maxFPS; }
    DepthQuality depthQuality() const { return prefs().depthQuality; }
    CaptureResPref captureResPref() const { return prefs().captureResPref; }
    // What a knob's change does is in the preference rules (AppStateSettings.cpp).
    void setDepthStrengthPercent(double v) { set(&PreferenceValues::depthStrengthPercent, v); }
    void setConvergence(double v) { set(&PreferenceValues::convergence, v); }
    void setSmoothing(double v) { set(&PreferenceValues::smoothing, v); }
    void setForegroundEmphasis(double v) { set(&PreferenceValues::foregroundEmphasis, v); }
    void setEdgeRefinement(double v) { set(&PreferenceValues::edgeRefinement, v); }
    void setInvertDepth(bool v) { set(&PreferenceValues::invertDepth, v); }
    void setSwapEyes(bool v) { set(&PreferenceValues::swapEyes, v); }
    void setAutoSmoothing(bool v) { set(&PreferenceValues::autoSmoothing, v); }
    void setMovieSync(bool v) { set(&PreferenceValues::movieSync, v); }
    void setMaxFPS(std::int64_t v) { set(&PreferenceValues::maxFPS, v); }
    void setCaptureResPref(CaptureResPref v) { set(&PreferenceValues::captureResPref, v); }
    // These have observers of their own.
    void setAdvancedMode(bool value);
    void setBlankSourceDuringConvert(bool value);
    void setSbsFormat(SBSFormat value);
    void setOutputRatio(OutputRatioMode value);
    void setAutoConvergence(bool value);
    void setDepthQuality(DepthQuality value);

    // Plain fields of the knobs.
    std::optional<OutputRatioMode> ratioBeforeHalf() const { return prefs().ratioBeforeHalf; }
    double autoConvValue() const;
    void setAutoConvValue(double value);

    // ---- Interface state ----
    AppLanguage language() const { return prefs().language; }
    void setLanguage(AppLanguage value);
    bool pinOnTop() const { return pinOnTop_; }
    void setPinOnTop(bool value);
    bool launchReminderSuppressed() const { return prefs().launchReminderSuppressed; }
    void setLaunchReminderSuppressed(bool v) {
        set(&PreferenceValues::launchReminderSuppressed, v);
    }
    bool guideDialogEnabled() const { return prefs().guideDialogEnabled; }
    void setGuideDialogEnabled(bool v) { set(&PreferenceValues::guideDialogEnabled, v); }
    bool showSettings() const { return showSettings_; }
    void setShowSettings(bool value);
    SettingsPage settingsPage() const { return settingsPage_; }
    void setSettingsPage(SettingsPage value);
    bool requestedRemoteTab() const { return requestedRemoteTab_; }
    void setRequestedRemoteTab(bool value);
    const QString& captureSizeText() const { return captureSizeText_; }
    void setCaptureSizeText(QString value);
    const QString& sessionFormatText() const { return sessionFormatText_; }
    void setSessionFormatText(QString value);
    const QString& modelStatus() const { return modelStatus_; }
    void setModelStatus(QString value);
    bool modelReady() const { return modelReady_; }
    void setModelReady(bool value);

    // ---- Session ----
    const Status& status() const { return status_; }
    void setStatus(Status value);
    bool wantRunning() const;
    void setWantRunning(bool value);
    std::optional<DepthQuality> loadedDepthQuality() const;
    bool modelLoading() const;

    // ---- Auto-start and launch reminder (AppStateAutoStart.cpp) ----
    bool autoStartEnabled() const { return prefs().autoStartEnabled; }
    void setAutoStartEnabled(bool value);
    bool autoStartWaiting() const;
    void setAutoStartWaiting(bool value);
    // The start came from auto-start (true only while auto-start asks for it).
    bool autoStartTriggered() const;
    // Auto-start is on and applies (not in single-glasses mode or Remote Screen mode).
    bool autoStartEffective() const;
    // A start has what it needs to be tried: a renderer and the chosen displays (only the
    // presence of their keys is tested).
    bool selectionReady() const;
    // Once, when the control panel is first shown: starts when glasses are already connected.
    // True when a start was requested.
    bool maybeAutoStartAtLaunch();
    // Once, right after, when nothing started: the reminder to switch the glasses to 3D.
    void maybeShowLaunchReminder();
    // Whether those two may show a window, as far as the settings and the displays listed so far
    // tell (the reminder is left to check the rest as it runs).
    bool launchMayShowMore() const;

    // ---- Global hotkeys ----
    bool hotkeysEnabled() const { return prefs().hotkeysEnabled; }
    void setHotkeysEnabled(bool value);
    // The actions whose hotkey could not be registered (another program holds the keys).
    const std::set<HotkeyAction>& hotkeyFailures() const { return hotkeyFailures_; }
    void setHotkeyFailures(std::set<HotkeyAction> value);
    HotkeyManager* hotkeys() const { return hotkeys_.get(); }
    // Performs one hotkey action (AppStateHotkeys.cpp), pressed at the window system's time
    // `pressedAt` (0: unknown).
    void handleHotkey(HotkeyAction action, platform::ServerTime pressedAt = 0);

    // ---- Live statistics tick (AppStateStats.cpp) ----
    // The body of every one-second tick; does nothing within 0.2 s of the previous one.
    void updateFPS();

    // ---- Start-check dialogs (AppStateStartDialogs.cpp) ----
    // The output glasses vanished while a start dialog was open.
    bool glassesSawDisconnect() const { return glassesSawDisconnect_; }
    void setGlassesSawDisconnect(bool value);
    // The 3D-mode check or the armed start dialog went away, however it closed.
    void glassesPopupClosed();

    // ---- Remote Screen ----
    bool remoteScreenMode() const { return remoteScreenMode_; }
    void setRemoteScreenMode(bool value);
    bool remoteInputTrusted() const { return remoteInputTrusted_; }
    // Why phone input cannot be injected while `remoteInputTrusted` is false.
    platform::InputInjectionSupport remoteInputSupport() const { return remoteInputSupport_; }
    void setRemoteInputTrusted(bool value);
    std::int64_t remoteBitrate() const { return prefs().remoteBitrate; }
    void setRemoteBitrate(std::int64_t value);
    bool remoteHalfNoticeSuppressed() const { return prefs().remoteHalfNoticeSuppressed; }
    void setRemoteHalfNoticeSuppressed(bool v) {
        set(&PreferenceValues::remoteHalfNoticeSuppressed, v);
    }
    // Brings the Remote Screen window up (the panel's "Show QR" and "Retry" too).
    void showRemoteWindow();
    platform::Clock& clock() const { return clock_; }

    // ---- The start conditions the views show (AppStatePreflight.cpp) ----
    // The session may read the screen now (asks nobody); an idle panel warns when it may not.
    bool screenCaptureAccess() const;

    // ---- Life cycle ----
    bool loaded() const { return loaded_; }

    // ---- Settings store (AppStateSettings.cpp) ----
    // Writes the 21 knob and selection keys from the current values.
    void persist();

    // ---- Knobs and presets (AppStatePresets.cpp) ----
    // The one place where the knobs reach the engine objects that exist at the moment.
    void pushParams();
    // What pushParams() hands to the engine, computed from the knobs.
    EngineParams engineParams() const;
    // The capture size limit (maximum width, maximum height) for an eye of the given size.
    using CaptureLimit = ovistra::CaptureLimit;
    using EyeSize = ovistra::EyeSize;
    CaptureLimit captureFit(std::optional<EyeSize> eye) const;
    void applyPreset(ScenePreset preset);
    bool matchesPreset(ScenePreset preset) const;
    void ensureBasicPreset();
    QString presetName(ScenePreset preset) const;

    // ---- Interface actions (AppStateInterface.cpp) ----
    void applyPinOnTop();
    void openSettings(SettingsPage page);
    void raiseMainWindow();
    void openScreenRecordingSettings();
    void openAccessibilitySettings();
    void openDisplaySettings();

    // ---- The session (SessionController.h; the front door in AppStateOperations.cpp, the start
    // checks in AppStatePreflight.cpp) ----
    // One operation of the chain (OperationChain::Operation).
    using Operation = std::function<QCoro::Task<void>()>;
    // Appends an operation; it starts only after every earlier one has finished, its waits
    // included.
    void enqueue(Operation operation);
    // Resolves when every operation appended so far has finished.
    QCoro::Task<void> chainDrained();
    bool chainIdle() const;
    // Clears the intent and appends a teardown that does not keep it.
    void stop();
    // While a session is wanted: a teardown that keeps the intent, then a start.
    void restartIfActive();
    // Start, or Stop while a session is active.
    void startRequested();
    // The start checks; `continuation` runs when they pass (maybe later, from a dialog).
    void preflightStart(std::function<void()> continuation);
    // Sets the intent, pushes the knobs and appends a start.
    void beginConversion();
    // The capture stream stopped by itself (GUI thread).
    void handleStreamStopped();
    // The Remote Screen link changed (GUI thread).
    void handleRemotePhase(const RemotePhase& phase);
    // The phone reported its glasses (all 0: it lost them).
    void handleRemoteGlasses(int width, int height);
    const RemotePhase& remotePhase() const { return remotePhase_; }
    // The one Remote Screen host of the run; none when this build made none.
    RemoteHost* remote() const { return remote_.get(); }
    // Bit/s of the Remote Screen stream for a stream `width` pixels wide.
    std::int64_t resolvedRemoteBitrate(int width) const;
    // The displays of the last session that reached running.
    const std::optional<DisplayInfo>& runningSource() const;
    const std::optional<DisplayInfo>& runningOutput() const;
    bool hasRenderLoop() const;
    bool hasActivityAssertion() const;
    const std::shared_ptr<StereoRenderer>& renderer() const;
    const std::shared_ptr<DepthEstimator>& estimator() const;
    const std::shared_ptr<DepthLoop>& depthLoop() const;
    std::int64_t depthFrameCount() const;
    // Zeroes the live figures and the counters they are computed from.
    void resetFPS();
    // The log text of a status: its name, or error("message").
    static QString statusLogText(const Status& status);

signals:
    void monitorEnabledChanged();
    void displaysChanged();
    void singleGlassesModeChanged();
    void herdTrustedChanged();
    void sourceKeyChanged();
    void outputKeyChanged();
    void glassesOverridesChanged();
    void outputModePrefsChanged();
    void cableWarningShownChanged();
    void advancedModeChanged();
    void blankSourceDuringConvertChanged();
    void depthStrengthPercentChanged();
    void convergenceChanged();
    void smoothingChanged();
    void foregroundEmphasisChanged();
    void edgeRefinementChanged();
    void invertDepthChanged();
    void sbsFormatChanged();
    void swapEyesChanged();
    void outputRatioChanged();
    void autoConvergenceChanged();
    void autoSmoothingChanged();
    void movieSyncChanged();
    void maxFPSChanged();
    void depthQualityChanged();
    void captureResPrefChanged();
    void languageChanged();
    void pinOnTopChanged();
    void launchReminderSuppressedChanged();
    void guideDialogEnabledChanged();
    void showSettingsChanged();
    void settingsPageChanged();
    void requestedRemoteTabChanged();
    void captureSizeTextChanged();
    void sessionFormatTextChanged();
    void modelStatusChanged();
    void modelReadyChanged();
    void statusChanged();
    void autoStartEnabledChanged();
    void autoStartWaitingChanged();
    void hotkeysEnabledChanged();
    void hotkeyFailuresChanged();
    void remoteScreenModeChanged();
    void remoteInputTrustedChanged();
    void remoteBitrateChanged();
    void remoteHalfNoticeSuppressedChanged();
    void remotePhaseChanged();

private:
    // Assigns `value`, emits `changed` when it differs and returns the old value, so a setter
    // can run its observer with it.
    template <typename T>
    T assign(T& field, T value, void (AppState::*changed)()) {
        T old = std::move(field);
        field = std::move(value);
        if (!(old == field)) {
            emit(this->*changed)();
        }
        return old;
    }

    // The one path of every preference setter: assigns through the preferences (which keep the
    // value in range), emits `changed` on a change and returns the old value for the observer.
    template <typename T>
    T setPreference(T PreferenceValues::*field, T value, void (AppState::*changed)()) {
        T old = preferences_.set(field, std::move(value));
        if (!(old == prefs().*field)) {
            emit(this->*changed)();
        }
        return old;
    }
    // What a preference's change does beyond the assignment, once the settings were read.
    enum class Reaction {
        tune,     // after every assignment: the knobs reach the engine and are persisted
        restart,  // on a change: persisted, and a wanted session restarts with it
        store,    // on a change, also while loading: its own key is written
    };
    template <typename T>
    T setPreference(T PreferenceValues::*field, T value, void (AppState::*changed)(),
                    Reaction reaction) {
        T old = setPreference(field, std::move(value), changed);
        const bool differs = !(old == prefs().*field);
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t>) {
            if (reaction == Reaction::store && differs) {
                preferences_.store(field);
            }
        }
        react(reaction, differs);
        return old;
    }
    void react(Reaction reaction, bool changed);
    // The NOTIFY signal and the reaction of each preference that goes through set().
    struct Rule {
        void (AppState::*changed)();
        Reaction reaction;
    };
    static Rule rule(double PreferenceValues::*field);
    static Rule rule(bool PreferenceValues::*field);
    static Rule rule(std::int64_t PreferenceValues::*field);
    static Rule rule(CaptureResPref PreferenceValues::*field);
    template <typename T>
    void set(T PreferenceValues::*field, T value) {
        const Rule r = rule(field);
        setPreference(field, std::move(value), r.changed, r.reaction);
    }
    const PreferenceValues& prefs() const { return preferences_.values(); }

    // Construction steps (AppState.cpp).
    void createServices();
    void wireHotkeys();
    void applyHotkeys();
    void wireDisplays();
    void wireRemote();
    void startFPSTimer();
    void checkForUpdateAtLaunch();

    // Settings (AppStateSettings.cpp).
    void loadSettings();
    void restoreAfterRemoteScreen();

    // Remote Screen mode's steps (AppStateRemoteMode.cpp).
    void applyRemotePipelineDefaults();
    void restorePipelinePrefsAfterRemote();
    void restoreFormatAfterRemote();
    void applyRemoteFormat(SBSFormat format);

    // Display policy (AppStateDisplays.cpp).
    void handleDisplaysChanged(const std::vector<DisplayInfo>& list);
    void notePreflightDisplaysChanged();
    std::optional<DisplayInfo> displayForKey(const std::optional<QString>& key) const;

    // Knob side effects (AppStatePresets.cpp).
    void autoRatioForFormat(SBSFormat oldValue);
    void clearMonitorStats();

    // Auto-start (AppStateAutoStart.cpp).
    bool countsAsGlassesForAutoStart(const DisplayInfo& display) const;
    void noteGlassesForAutoStart(const std::vector<DisplayInfo>& list);
    bool evaluateAutoStart(const std::string& reason);
    void scheduleAutoStartContinue();
    void cancelAutoStartSettle(const std::string& reason);
    void finishAutoStartSettle(const std::shared_ptr<AutoStartSettle>& task);

    // Hotkeys (AppStateHotkeys.cpp).
    void stepDepth(double direction);
    void showOnGlasses(const QString& text, std::optional<double> level);

    // The session's status observer (AppStateOperations.cpp).
    void maybeShowStartHint();

    // What the session controller reads and reports (AppState.cpp).
    class SessionLink;

    std::unique_ptr<AppStateServices> services_;
    platform::Clock& clock_;
    platform::SettingsStore& settings_;
    Preferences preferences_;

    // Fields in the order construction gives them their initial values.
    Status status_ = Status::idle();
    std::unique_ptr<LiveStats> stats_;
    QString modelStatus_;
    bool modelReady_ = false;
    bool remoteScreenMode_ = false;
    std::shared_ptr<RemoteHost> remote_;
    bool remoteInputTrusted_ = true;
    platform::InputInjectionSupport remoteInputSupport_ =
        platform::InputInjectionSupport::available;
    bool herdTrusted_ = true;
    std::shared_ptr<WindowHerd> windowHerd_;
    bool remoteHalfNoticeShownThisSession_ = false;
    std::optional<SBSFormat> formatBeforeRemote_;
    bool remoteTrustPromptShown_ = false;
    std::optional<PipelinePrefs> pipelinePrefsBeforeRemote_;
    std::shared_ptr<MouseFence> mouseFence_;
    std::shared_ptr<VirtualScreen> virtualScreen_;
    bool applyingAutoRatio_ = false;
    std::set<QString> glassesAskDeclinedThisRun_;
    QString captureSizeText_;
    QString sessionFormatText_;
    bool pinOnTop_ = false;
    std::shared_ptr<HotkeyManager> hotkeys_;
    std::set<HotkeyAction> hotkeyFailures_;
    bool showSettings_ = false;
    SettingsPage settingsPage_ = SettingsPage::general;
    bool requestedRemoteTab_ = false;
    std::shared_ptr<DisplayManager> displayManager_;
    std::unique_ptr<DisplayConfigurator> displayConfigurator_;
    std::vector<DisplayInfo> displays_;
    std::unique_ptr<SessionLink> sessionLink_;
    // The engine objects (the renderer last) and the session operations' state.
    std::unique_ptr<SessionController> session_;
    std::unique_ptr<platform::Timer> fpsTimer_;
    std::unique_ptr<StatsTicker> ticker_;
    std::unique_ptr<AutoStartPolicy> autoStart_;
    bool loaded_ = false;
    bool glassesPopupOpen_ = false;
    bool glassesSawDisconnect_ = false;
    bool cableWarningShown_ = false;
    RemotePhase remotePhase_ = RemotePhase::off();
};

}  // namespace ovistra
