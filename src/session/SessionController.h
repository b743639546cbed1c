#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/SettingsEnums.h"
#include "displays/DisplayInfo.h"
#include "engine/RenderLoop.h"
#include "platform/DisplayServices.h"
#include "platform/FrameClock.h"
#include "session/AppStateServices.h"
#include "session/AppStatus.h"
#include "session/CaptureFit.h"
#include "session/EngineParams.h"
#include "session/OperationChain.h"
#include "session/Preferences.h"
#include "session/StatsTicker.h"

namespace ovistra {

class FrameSink;
class SessionHost;

// The conversion session: the engine objects, the serial chain of session operations (start,
// teardown, reconcile, model load) and the state those operations keep between them (the
// intent, the displays of the running session, the activity token, the loaded model). Lives
// inside the application state, on the GUI thread; reads the preferences, the displays and the
// Remote Screen host through its SessionHost and reports the status and the model status there.
//
// The operations live in files by step: the start of a local session (SessionStart.cpp), the
// start of a Remote Screen session (SessionRemoteStart.cpp), teardown and reconcile
// (SessionTeardown.cpp), the depth-model load (SessionModel.cpp).
class SessionController final : public QObject {
public:
    using Status = AppStatus;

    using EyeSize = ovistra::EyeSize;
    using CaptureLimit = ovistra::CaptureLimit;
    // What the engine counted since the previous statistics tick.
    struct Tick {
        StatsTicker::Counts counts;
        int fresh = 0;
        int syncExact = 0;
        int syncFallback = 0;
        int captureComplete = 0;
        int captureIdle = 0;
    };

    // `services` outlives the controller; its display steps may be filled in after
    // construction (they are read at every use).
    SessionController(const AppStateServices& services, SessionHost& host);
    ~SessionController() override;

    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;

    // ---- Construction, in the order of the application state's construction ----
    // The capture service, the output window, the blanking window and the frame hub.
    void createEngine();
    // Created last; an exception leaves the renderer absent (no GPU), nothing is logged.
    void createRenderer();
    // The hub gets the renderer; the capture frames feed the hub; a capture stream that stops
    // by itself is handled on the GUI thread.
    void wireEngine();

    // ---- The operation chain ----
    // Appends an operation; it starts only after every earlier one has finished, its waits
    // included.
    void enqueue(OperationChain::Operation operation);
    // Resolves when every operation appended so far has finished.
    QCoro::Task<> drained();
    bool idle() const { return chain_.idle(); }

    // ---- Intent and the operations ----
    bool wantRunning() const { return wantRunning_; }
    void setWantRunning(bool value) { wantRunning_ = value; }
    // Sets the intent, pushes the knobs and appends a start.
    void begin();
    // Clears the intent and appends a teardown that does not keep it.
    void stop();
    // While a session is wanted: a teardown that keeps the intent, then a start.
    void restartIfActive();
    // While a session is wanted: brings it in step with the displays and the phone.
    void reconcile();
    // A teardown that keeps the intent, then `waiting` as the status.
    void suspend(const AppStatus& waiting);
    // Loads the model of the chosen quality unless it is the one loaded.
    void loadModel();
    // The capture stream stopped by itself (GUI thread).
    void handleStreamStopped();

    // ---- The engine objects ----
    // Copies the knobs into the engine objects that exist at the moment.
    void applyParams(const EngineParams& params);
    // Zeroes the render loop's and the renderer's counters; returns the hub's frame counter.
    std::uint64_t resetCounters();
    // Takes the engine's counters for the statistics tick (and the eased convergence).
    Tick takeTick();
    // The eased convergence of the automatic mode.
    double autoConvValue() const { return autoConvValue_; }
    void setAutoConvValue(double value) { autoConvValue_ = value; }
    // Turning automatic convergence on starts the eased value from `value`.
    void restartAutoConvergence(double value);
    // The source gets its gamma back at once.
    void closeBlankout();

    const std::shared_ptr<StereoRenderer>& renderer() const { return renderer_; }
    const std::shared_ptr<DepthEstimator>& estimator() const { return estimator_; }
    const std::shared_ptr<DepthLoop>& depthLoop() const { return depthLoop_; }
    bool hasRenderLoop() const { return renderLoop_ != nullptr; }
    bool hasActivityAssertion() const { return activityToken_.has_value(); }
    // The displays of the last session that reached running.
    const std::optional<DisplayInfo>& runningSource() const { return runningSource_; }
    const std::optional<DisplayInfo>& runningOutput() const { return runningOutput_; }
    std::optional<DepthQuality> loadedDepthQuality() const { return loadedDepthQuality_; }
    bool modelLoading() const { return modelLoading_; }

    // ---- Session arithmetic ----
    // Half the width for a Full-SBS shape.
    static EyeSize eyeSize(int width, int height);
    static CaptureLimit captureFit(CaptureResPref pref, std::optional<EyeSize> eye);
    // "3840×1080 @ 60 Hz" and "Full-SBS" / "Half-SBS" of a mode.
    static std::string modeDescription(const platform::DisplayMode& mode);
    static std::string modeFormat(const platform::DisplayMode& mode);
    static std::optional<platform::FrameRateRange> frameRangeFor(std::int64_t maxFPS);
    static double periodMsFor(std::int64_t maxFPS);
    // Bit/s of a Remote Screen stream `width` pixels wide for the stored setting (Mbit/s, 0:
    // automatic).
    static std::int64_t remoteBitrate(std::int64_t setting, int width);

private:
    const PreferenceValues& prefs() const;
    platform::Clock& clock() const { return *services_.clock; }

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
    void removeWorkingScreen();
    void takeActivityAssertion();
    std::optional<DisplayInfo> workingScreenDisplay() const;
    std::optional<DisplayInfo> sessionSource(bool single) const;
    void wireModel(std::shared_ptr<DepthEstimator> estimator);
    // A capture that would not start: the line, the windows the start opened closed, the error
    // status.
    void captureStartFailed(const DisplayInfo& source, const std::exception& e,
                            OutputPresenter* presenter);

    const AppStateServices& services_;
    SessionHost& host_;

    // Fields in the order construction gives them their values; destroyed in reverse.
    std::shared_ptr<CaptureService> capture_;
    std::shared_ptr<OutputPresenter> outputWindow_;
    std::shared_ptr<BlankoutWindow> blankout_;
    std::shared_ptr<IngestHub> hub_;
    std::shared_ptr<DepthEstimator> estimator_;
    std::shared_ptr<DepthLoop> depthLoop_;
    std::shared_ptr<RenderLoop> renderLoop_;
    double autoConvValue_ = 1.0;
    bool wantRunning_ = false;
    OperationChain chain_;
    bool modelLoading_ = false;
    std::optional<DepthQuality> loadedDepthQuality_;
    bool herdTrustPromptShown_ = false;
    std::optional<std::uint32_t> activityToken_;
    std::optional<DisplayInfo> runningSource_;
    std::optional<DisplayInfo> runningOutput_;
    std::shared_ptr<FrameSink> rendererSink_;
    // The renderer is created last; a failure leaves it absent for the whole run.
    std::shared_ptr<StereoRenderer> renderer_;
};

}  // namespace ovistra
