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
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "displays/DisplayConfigurator.h"
#include "displays/DisplayInfo.h"
#include "displays/OutputModes.h"
#include "engine/LiveStats.h"
#include "common/SettingsEnums.h"
#include "platform/Clock.h"
#include "session/AppStateServices.h"
#include "session/AppStatus.h"
#include "session/HotkeyAction.h"
#include "session/EngineParams.h"
#include "session/OperationChain.h"
#include "session/RemoteHost.h"

namespace ovistra {

namespace platform {
class SettingsStore;
}  // namespace platform

class FrameSink;

// The single state object of the application and its session controller. Created once at
// start-up, lives for the whole process, used on the GUI thread only.
//
// Every published property has a getter, a setter and a NOTIFY signal emitted on a change. The
// setter runs the property's observer after every assignment, also of the same value, unless
// the observer is documented to act on a change only. Observers that persist, push knobs into
// the engine, restart a session or queue a model load act only once `loaded()` is true, that is
// after the settings were read at construction.
//
// The methods live in files by feature: construction and wiring (AppState.cpp), settings load
// and persist (AppStateSettings.cpp), knobs and presets (AppStatePresets.cpp), interface state
// and window level (AppStateInterface.cpp), the operation chain and session seams
// (AppStateSession.cpp). The display policy adds its own file.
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
    LiveStats& stats() const { return *stats_; }
    bool monitorEnabled() const { return monitorEnabled_; }
    void setMonitorEnabled(bool value);

    // ---- Display selections (the display policy owns their behaviour) ----
    bool singleGlassesMode() const { return singleGlassesMode_; }
    void setSingleGlassesMode(bool value);
    bool herdTrusted() const { return herdTrusted_; }
    void setHerdTrusted(bool value);
    const std::optional<QString>& sourceKey() const { return sourceKey_; }
    void setSourceKey(std::optional<QString> value);
    const std::optional<QString>& outputKey() const { return outputKey_; }
    void setOutputKey(std::optional<QString> value);
    const std::set<QString>& glassesOverrides() const { return glassesOverrides_; }
    void setGlassesOverrides(std::set<QString> value);
    const std::map<QString, std::int64_t>& outputModePrefs() const { return outputModePrefs_; }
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
    std::optional<platform::DisplayMode> autoOutputMode(const DisplayInfo& output,
                                                        const std::optional<platform::DisplayMode>& current) const;
    std::vector<OutputModeOption> availableOutputModes() const;
    static std::string modeLabel(const platform::DisplayMode& mode) { return ovistra::modeLabel(mode); }
    std::string autoModeLabel() const;
    // Pins a mode for the current output (none: back to the automatic choice).
    void setOutputModePref(std::optional<std::int64_t> modeId);

    // ---- Display configuration (AppStateDisplayConfig.cpp) ----
    // Steps of the session operations: each awaits its settle waits on the clock.
    QCoro::Task<> configureOutputMode(DisplayInfo output);
    QCoro::Task<> enforceMainOp(std::uint32_t displayId);
    // Puts back every display mode the session changed.
    QCoro::Task<> restoreDisplayMode();
    // Null until the display manager exists.
    DisplayConfigurator* displayConfigurator();

    // ---- Knobs of the 3D picture and the pipeline ----
    bool advancedMode() const { return advancedMode_; }
    void setAdvancedMode(bool value);
    bool blankSourceDuringConvert() const { return blankSourceDuringConvert_; }
    void setBlankSourceDuringConvert(bool value);
    double depthStrengthPercent() const { return depthStrengthPercent_; }
    void setDepthStrengthPercent(double value);
    double convergence() const { return convergence_; }
    void setConvergence(double value);
    double smoothing() const { return smoothing_; }
    void setSmoothing(double value);
    double foregroundEmphasis() const { return foregroundEmphasis_; }
    void setForegroundEmphasis(double value);
    double edgeRefinement() const { return edgeRefinement_; }
    void setEdgeRefinement(double value);
    bool invertDepth() const { return invertDepth_; }
    void setInvertDepth(bool value);
    SBSFormat sbsFormat() const { return sbsFormat_; }
    void setSbsFormat(SBSFormat value);
    bool swapEyes() const { return swapEyes_; }
    void setSwapEyes(bool value);
    OutputRatioMode outputRatio() const { return outputRatio_; }
    void setOutputRatio(OutputRatioMode value);
    bool autoConvergence() const { return autoConvergence_; }
    void setAutoConvergence(bool value);
    bool autoSmoothing() const { return autoSmoothing_; }
    void setAutoSmoothing(bool value);
    bool movieSync() const { return movieSync_; }
    void setMovieSync(bool value);
    std::int64_t maxFPS() const { return maxFPS_; }
    void setMaxFPS(std::int64_t value);
    DepthQuality depthQuality() const { return depthQuality_; }
    void setDepthQuality(DepthQuality value);
    CaptureResPref captureResPref() const { return captureResPref_; }
    void setCaptureResPref(CaptureResPref value);

    // Plain fields of the knobs.
    std::optional<OutputRatioMode> ratioBeforeHalf() const { return ratioBeforeHalf_; }
    double autoConvValue() const { return autoConvValue_; }
    void setAutoConvValue(double value) { autoConvValue_ = value; }

    // ---- Interface state ----
    AppLanguage language() const { return language_; }
    void setLanguage(AppLanguage value);
    bool pinOnTop() const { return pinOnTop_; }
    void setPinOnTop(bool value);
    bool launchReminderSuppressed() const { return launchReminderSuppressed_; }
    void setLaunchReminderSuppressed(bool value);
    bool guideDialogEnabled() const { return guideDialogEnabled_; }
    void setGuideDialogEnabled(bool value);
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
    bool wantRunning() const { return wantRunning_; }
    void setWantRunning(bool value) { wantRunning_ = value; }
    std::optional<DepthQuality> loadedDepthQuality() const { return loadedDepthQuality_; }
    bool modelLoading() const { return modelLoading_; }

    // ---- Auto-start and launch reminder (AppStateAutoStart.cpp) ----
    bool autoStartEnabled() const { return autoStartEnabled_; }
    void setAutoStartEnabled(bool value);
    bool autoStartWaiting() const { return autoStartWaiting_; }
    void setAutoStartWaiting(bool value);
    // The start came from auto-start (true only while auto-start asks for it).
    bool autoStartTriggered() const { return autoStartTriggered_; }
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

    // ---- Global hotkeys ----
    bool hotkeysEnabled() const { return hotkeysEnabled_; }
    void setHotkeysEnabled(bool value);
    // The actions whose hotkey could not be registered (another program holds the keys).
    const std::set<HotkeyAction>& hotkeyFailures() const { return hotkeyFailures_; }
    void setHotkeyFailures(std::set<HotkeyAction> value);
    HotkeyManager* hotkeys() const { return hotkeys_.get(); }
    // Performs one hotkey action (AppStateHotkeys.cpp).
    void handleHotkey(HotkeyAction action);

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
    std::int64_t remoteBitrate() const { return remoteBitrate_; }
    void setRemoteBitrate(std::int64_t value);
    bool remoteHalfNoticeSuppressed() const { return remoteHalfNoticeSuppressed_; }
    void setRemoteHalfNoticeSuppressed(bool value);
    // Brings the Remote Screen window up (the panel's "Show QR" and "Retry" too).
    void showRemoteWindow();
    RemoteHost* remote() const { return remote_.get(); }
    platform::Clock& clock() const { return clock_; }

    // ---- The start conditions the views show (AppStateSelection.cpp) ----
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
    struct CaptureLimit {
        std::optional<int> maxWidth;
        std::optional<int> maxHeight;
        bool operator==(const CaptureLimit&) const = default;
    };
    struct EyeSize {
        int width = 0;
        int height = 0;
    };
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

    // ---- Operation chain and session seams (AppStateSession.cpp) ----
    // Appends an operation; it starts only after every earlier one has finished, its waits
    // included.
    void enqueue(OperationChain::Operation operation);
    // Resolves when every operation appended so far has finished.
    QCoro::Task<> chainDrained();
    bool chainIdle() const { return chain_.idle(); }
    // Clears the intent and appends a teardown that does not keep it.
    void stop();
    // While a session is wanted: a teardown that keeps the intent, then a start.
    void restartIfActive();

    // ---- Session operations (AppStateOperations.cpp, AppStatePreflight.cpp, AppStateStart.cpp,
    // AppStateRemoteStart.cpp, AppStateTeardown.cpp, AppStateModel.cpp) ----
    // Start, or Stop while a session is active.
    void startRequested();
    // The start checks; `continuation` runs when they pass (maybe later, from a dialog).
    void preflightStart(std::function<void()> continuation);
    // Sets the intent, pushes the knobs and appends a start.
    void beginConversion();
    // The capture stream stopped by itself (GUI thread).
    void handleStreamStopped();
    // The Remote Screen link changed (GUI thread).
    void handleRemotePhase(const RemoteHost::Phase& phase);
    // The phone reported its glasses (all 0: it lost them).
    void handleRemoteGlasses(int width, int height);
    const RemoteHost::Phase& remotePhase() const { return remotePhase_; }
    // Bit/s of the Remote Screen stream for a stream `width` pixels wide.
    std::int64_t resolvedRemoteBitrate(int width) const;
    // The displays of the last session that reached running.
    const std::optional<DisplayInfo>& runningSource() const { return runningSource_; }
    const std::optional<DisplayInfo>& runningOutput() const { return runningOutput_; }
    bool hasRenderLoop() const { return renderLoop_ != nullptr; }
    bool hasActivityAssertion() const { return activityToken_.has_value(); }
    const std::shared_ptr<StereoRenderer>& renderer() const { return renderer_; }
    const std::shared_ptr<DepthEstimator>& estimator() const { return estimator_; }
    const std::shared_ptr<DepthLoop>& depthLoop() const { return depthLoop_; }
    std::int64_t depthFrameCount() const { return depthFrameCount_; }
    // Zeroes the live figures and the counters they are computed from.
    void resetFPS();
    // The log text of a status: its name, or error("message").
    static QString statusLogText(const Status& status);
    // The size of one eye of a picture of that size: half the width for a Full-SBS shape.
    static EyeSize eyeSize(int width, int height);
    // "3840×1080 @ 60 Hz" and "Full-SBS" / "Half-SBS" of a mode.
    static std::string modeDescription(const platform::DisplayMode& mode);
    static std::string modeFormat(const platform::DisplayMode& mode);
    // What an uncapped, capped-below-60 and a 60-or-more rate ask of the render loop.
    static std::optional<platform::FrameRateRange> frameRangeFor(std::int64_t maxFPS);
    static double periodMsFor(std::int64_t maxFPS);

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
    void trace(std::string_view step) const;

    // Construction steps (AppState.cpp).
    void createServices();
    void wireHotkeys();
    void applyHotkeys();
    void wireDisplays();
    void wireEngine();
    void wireRemote();
    void startFPSTimer();
    void checkForUpdateAtLaunch();

    // Settings (AppStateSettings.cpp).
    void loadSettings();
    void loadKnobSettings();
    void loadPipelineSettings();
    void restoreAfterRemoteScreen();

    // Remote Screen mode's steps (AppStateRemoteMode.cpp).
    void applyRemotePipelineDefaults();
    void restorePipelinePrefsAfterRemote();
    void restoreFormatAfterRemote();
    void applyRemoteFormat(SBSFormat format);
    void loadSwitchesAndSelections();
    void storeBool(std::string_view key, bool value);

    // Display policy (AppStateDisplays.cpp).
    void handleDisplaysChanged(const std::vector<DisplayInfo>& list);
    void notePreflightDisplaysChanged();
    std::optional<DisplayInfo> displayForKey(const std::optional<QString>& key) const;

    // Knob side effects (AppStatePresets.cpp).
    void autoRatioForFormat(SBSFormat oldValue);
    void clearMonitorStats();

    // Auto-start (AppStateAutoStart.cpp).
    struct AutoStartSettle;
    bool countsAsGlassesForAutoStart(const DisplayInfo& display) const;
    void noteGlassesForAutoStart(const std::vector<DisplayInfo>& list);
    bool evaluateAutoStart(const std::string& reason);
    void scheduleAutoStartContinue();
    void cancelAutoStartSettle(const std::string& reason);
    void finishAutoStartSettle(const std::shared_ptr<AutoStartSettle>& task);

    // Hotkeys (AppStateHotkeys.cpp).
    void stepDepth(double direction);
    void showOnGlasses(const QString& text, std::optional<double> level);

    // Session operations.
    QCoro::Task<> loadModelOp();
    QCoro::Task<> teardownOp(bool keepIntent);
    QCoro::Task<> reconcileOp();
    QCoro::Task<> startPipelineOp(QString via);
    QCoro::Task<> startRemotePipelineOp();
    QCoro::Task<> engineStart(bool single);
    // Waits (bounded) until no render thread of an earlier session holds the GPU; false, with
    // the error status set, when it still does.
    QCoro::Task<bool> renderThreadGone();
    // False when the new render thread could not take the GPU (the error status is then set
    // by the caller).
    bool startRenderLoop(double refreshHz, std::optional<RenderLoop::Target> target);
    void setRenderLoopFailed();
    void logSessionContext(const DisplayInfo& output, bool single);
    void logSettings(bool single);
    void maybeShowStartHint();
    void removeWorkingScreen();
    void takeActivityAssertion();
    std::optional<DisplayInfo> workingScreenDisplay() const;
    std::optional<DisplayInfo> sessionSource(bool single) const;
    void wireModel(std::shared_ptr<DepthEstimator> estimator);

    AppStateServices services_;
    platform::Clock& clock_;
    platform::SettingsStore& settings_;

    // Fields in the order construction gives them their initial values.
    Status status_ = Status::idle();
    std::unique_ptr<LiveStats> stats_;
    QString modelStatus_;
    bool modelReady_ = false;
    bool advancedMode_ = false;
    bool singleGlassesMode_ = false;
    bool remoteScreenMode_ = false;
    std::shared_ptr<RemoteHost> remote_;
    bool remoteInputTrusted_ = true;
    platform::InputInjectionSupport remoteInputSupport_ = platform::InputInjectionSupport::available;
    bool herdTrusted_ = true;
    std::shared_ptr<WindowHerd> windowHerd_;
    bool herdTrustPromptShown_ = false;
    std::int64_t remoteBitrate_ = 0;
    bool remoteHalfNoticeSuppressed_ = false;
    bool remoteHalfNoticeShownThisSession_ = false;
    std::optional<SBSFormat> formatBeforeRemote_;
    bool remoteTrustPromptShown_ = false;
    std::optional<PipelinePrefs> pipelinePrefsBeforeRemote_;
    bool launchReminderSuppressed_ = false;
    std::shared_ptr<MouseFence> mouseFence_;
    std::shared_ptr<VirtualScreen> virtualScreen_;
    bool guideDialogEnabled_ = true;
    bool monitorEnabled_ = true;
    std::optional<QString> sourceKey_;
    std::optional<QString> outputKey_;
    bool blankSourceDuringConvert_ = false;
    double depthStrengthPercent_ = 1.0;
    double convergence_ = 1.0;
    double smoothing_ = 0.0;
    double foregroundEmphasis_ = 0.0;
    double edgeRefinement_ = 0.0;
    bool invertDepth_ = false;
    SBSFormat sbsFormat_ = SBSFormat::auto_;
    bool swapEyes_ = false;
    OutputRatioMode outputRatio_ = OutputRatioMode::fit;
    std::optional<OutputRatioMode> ratioBeforeHalf_;
    bool applyingAutoRatio_ = false;
    std::set<QString> glassesOverrides_;
    std::set<QString> glassesAskDeclinedThisRun_;
    std::map<QString, std::int64_t> outputModePrefs_;
    bool autoConvergence_ = true;
    double autoConvValue_ = 1.0;
    bool autoSmoothing_ = true;
    bool movieSync_ = false;
    std::int64_t maxFPS_ = 60;
    DepthQuality depthQuality_ = DepthQuality::balanced;
    std::optional<DepthQuality> loadedDepthQuality_;
    QString captureSizeText_;
    QString sessionFormatText_;
    CaptureResPref captureResPref_ = CaptureResPref::auto_;
    AppLanguage language_ = AppLanguage::en;
    bool pinOnTop_ = false;
    bool autoStartEnabled_ = false;
    bool autoStartWaiting_ = false;
    bool autoStartTriggered_ = false;
    std::shared_ptr<AutoStartSettle> autoStartSettleTask_;
    std::set<QString> seenGlassesKeys_;
    std::map<QString, platform::Clock::time_point> glassesVanishedAt_;
    bool autoStartPrimed_ = false;
    bool launchAutoStartDone_ = false;
    std::shared_ptr<HotkeyManager> hotkeys_;
    bool hotkeysEnabled_ = true;
    std::set<HotkeyAction> hotkeyFailures_;
    bool showSettings_ = false;
    SettingsPage settingsPage_ = SettingsPage::general;
    bool requestedRemoteTab_ = false;
    std::shared_ptr<DisplayManager> displayManager_;
    std::unique_ptr<DisplayConfigurator> displayConfigurator_;
    std::vector<DisplayInfo> displays_;
    std::shared_ptr<CaptureService> capture_;
    std::shared_ptr<OutputPresenter> outputWindow_;
    std::shared_ptr<BlankoutWindow> blankout_;
    std::shared_ptr<IngestHub> hub_;
    std::shared_ptr<DepthEstimator> estimator_;
    std::shared_ptr<DepthLoop> depthLoop_;
    std::shared_ptr<RenderLoop> renderLoop_;
    std::unique_ptr<platform::Timer> fpsTimer_;
    bool wantRunning_ = false;
    std::uint32_t modeChangedDisplayID_ = 0;
    OperationChain chain_;
    std::int64_t tickLateCount_ = 0;
    double tickMaxGapMs_ = 0;
    std::int64_t poolStarvedCount_ = 0;
    std::int64_t sckComplete_ = 0;
    std::int64_t sckIdle_ = 0;
    std::int64_t sckOther_ = 0;
    std::int64_t remoteDiagTick_ = 0;
    std::int64_t depthFrameCount_ = 0;
    std::uint64_t lastIngestedTotal_ = 0;
    platform::Clock::time_point lastFPSStamp_;
    QString lastFpsLine_;
    std::int64_t fpsLineRepeats_ = 0;
    std::int64_t stageLogTick_ = 0;
    std::int64_t idleSkipAccum_ = 0;
    std::int64_t tickAccum_ = 0;
    bool loaded_ = false;
    double presentFPS_ = 0;
    bool modelLoading_ = false;
    bool glassesPopupOpen_ = false;
    bool glassesSawDisconnect_ = false;
    bool cableWarningShown_ = false;
    bool launchReminderShown_ = false;
    // Session state of the operations.
    std::optional<std::uint32_t> activityToken_;
    std::optional<DisplayInfo> runningSource_;
    std::optional<DisplayInfo> runningOutput_;
    RemoteHost::Phase remotePhase_ = RemoteHost::Phase::off();
    std::shared_ptr<FrameSink> rendererSink_;
    // The renderer is created last; a failure leaves it absent for the whole run.
    std::shared_ptr<StereoRenderer> renderer_;
};

}  // namespace ovistra
