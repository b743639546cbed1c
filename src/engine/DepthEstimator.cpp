/*
 * Carries frames from capture through the depth model to the readers of the finished maps.
 * noteFrame records a frame's motion and thumbnail and wakes the depth thread; processLatestIfNew
 * pulls the newest frame from the installed source, then either keeps the existing map or prepares
 * the input, runs the model, repairs and smooths its output and hands it to publish. Readers fetch
 * maps through latest, or by frame number through depthFor. Shifts, thumbnails, prepared inputs
 * and movie-sync maps are matched by frame number, with 0 standing for no frame.
 */
#include "engine/DepthEstimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/AppLog.h"
#include "platform/DepthError.h"

namespace ovistra {

namespace {

using platform::Clock;

std::int64_t toNs(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

double toMs(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs in the constructor's initialiser list before the model is moved: w_ and h_ are declared
// ahead of model_, so the pointer still holds the model. Declaring model_ first would leave an
// empty pointer here.
int checkedSize(const platform::DepthModel* model, bool width) {
    if (!model) {
        throw DepthError(DepthError::Kind::badModelIO, "no model");
    }
    const int v = width ? model->inputWidth() : model->inputHeight();
    if (v <= 0) {
        throw DepthError(DepthError::Kind::badModelIO, "the model reports no input size");
    }
    return v;
}

}  // namespace

DepthEstimator::DepthEstimator(std::unique_ptr<platform::DepthModel> model, platform::Clock& clock)
    : clock_(clock),
      w_(checkedSize(model.get(), true)),
      h_(checkedSize(model.get(), false)),
      model_(std::move(model)),
      input_(w_, h_),
      norm_(model_->normalization()),
      smoother_(w_, h_),
      pool_(DepthPlanePool::create(w_, h_)) {
    const std::size_t planes = static_cast<std::size_t>(w_) * h_ * 3;
    // A model with input planes gets three buffers of equal size so that they can be swapped. For
    // other models they stay empty, and an empty stepPlanes_ is what sends prepareInput and
    // runModel down the picture path. At 640 × 480 each buffer holds 921,600 floats.
    if (model_->inputPlanes().size() >= planes) {
        stepPlanes_.assign(planes, 0.0f);
        aheadWork_.assign(planes, 0.0f);
        aheadReady_.assign(planes, 0.0f);
    }
    // Has to follow the allocation, because setPrepareAhead stays off while aheadWork_ is empty.
    setPrepareAhead(model_->deviceName() != "CPU");
}

DepthEstimator::~DepthEstimator() = default;

std::shared_ptr<DepthEstimator> DepthEstimator::load(const std::filesystem::path& compiledModel,
                                                     const platform::DepthModelLoader& openModel,
                                                     platform::Clock& clock) {
    try {
        if (!openModel) {
            throw DepthError(DepthError::Kind::badModelIO, "no depth model loader");
        }
        auto model = openModel(compiledModel);
        if (!model) {
            throw DepthError(DepthError::Kind::badModelIO, "no model");
        }
        const std::vector<std::string> notes = model->deviceNotes();
        for (const std::string& note : notes) {
            AppLog::write("depth model " + compiledModel.filename().string() + ": " + note);
        }
        if (!notes.empty()) {
            AppLog::write("depth model " + compiledModel.filename().string() + ": runs on " +
                          model->deviceName());
        }
        return std::make_shared<DepthEstimator>(std::move(model), clock);
    } catch (const DepthError& e) {
        // A damaged file's description is its damage already.
        const bool repeat = !e.detail().empty() && e.kind() != DepthError::Kind::damagedModel;
        AppLog::write("depth model " + compiledModel.filename().string() + ": " + e.what() +
                      (repeat ? " (" + e.detail() + ")" : ""));
        throw;
    }
}

std::string DepthEstimator::deviceName() const {
    return model_->deviceName();
}

bool DepthEstimator::prepareInput(const PixelBuffer& frame) {
    if (!stepPlanes_.empty()) {
        return downscaler_.resizeToPlanes(frame, w_, h_, norm_, stepPlanes_);
    }
    return downscaler_.resize(frame, input_);
}

// Called within a step, under stepMutex_, which covers stepPlanes_. The swap hands over the
// finished input without a copy and leaves the old step input in aheadReady_, so aheadSeq_ is
// cleared to keep that stale content from being taken.
bool DepthEstimator::takePreparedAhead(std::uint64_t seq) {
    if (stepPlanes_.empty()) {
        return false;
    }
    std::lock_guard lock(aheadLock_);
    if (aheadSeq_ != seq || seq == 0) {
        return false;
    }
    std::swap(stepPlanes_, aheadReady_);
    aheadSeq_ = 0;
    stepsPreparedAhead_.fetch_add(1);
    return true;
}

bool DepthEstimator::prepareAhead(const PixelBufferRef& frame, std::uint64_t seq) {
    if (!frame || !prepareAheadOn_.load() || seq <= startedSeq_.load()) {
        return false;
    }
    // Only a frame the depth thread will come to later: one it takes up at once it prepares as
    // fast itself, and preparing it here too would be wasted work.
    if (computingSeq_.load() == 0) {
        if (tuning().syncEveryFrame) {
            return false;
        }
        // If the last step started 10 ms ago, 22 ms of spacing remain and preparing pays off. At
        // 32 ms or more, or before the first step, the depth thread can take the frame at once.
        const auto last = lastProcessTime();
        if (!last || clock_.now() - *last >= kMinSpacing) {
            return false;
        }
    }
    // The shrink writes to aheadWork_, which the depth thread does not touch, so the lock is held
    // just for the swap. A newer frame replaces a prepared one that has not been taken yet.
    if (!aheadDownscaler_.resizeToPlanes(*frame, w_, h_, norm_, aheadWork_)) {
        return false;
    }
    std::lock_guard lock(aheadLock_);
    std::swap(aheadWork_, aheadReady_);
    aheadSeq_ = seq;
    return true;
}

bool DepthEstimator::runModel(std::span<float> out) {
    if (!stepPlanes_.empty()) {
        return model_->predictOnPlanes(stepPlanes_, out);
    }
    return model_->predict({input_.bytes().data(), input_.width, input_.height, input_.bytesPerRow},
                           out);
}

double DepthEstimator::measureInferenceMs(int runs) {
    runs = std::max(runs, 1);
    // Keeps a real step from using the same input buffers and model during the measurement; depth
    // steps wait until it ends.
    std::lock_guard step(stepMutex_);
    // A step's inference follows the shrink of a whole captured frame (8 MB at 1080p), which
    // leaves little of the network's buffers in the caches; back-to-back runs find them warm and
    // read up to 40 % below the steps for the fast model. So every run, the untimed ones too, is
    // preceded by the step's own preparation of a frame of the common size (zero-filled: every
    // page is real memory, read as a captured frame is).
    const PixelBuffer frame(kEstimateFrameWidth, kEstimateFrameHeight);
    const auto scratch = pool_->acquire();
    const auto timedRun = [&] {
        (void)prepareInput(frame);
        const auto start = clock_.now();
        (void)runModel(scratch->values);  // a failed run still counts its time
        return toMs(clock_.now() - start);
    };
    // The first runs of a freshly loaded network allocate its buffers and spin up the worker
    // threads; the estimate is of the warm network the depth thread runs.
    for (int i = 0; i < kWarmupRuns; ++i) {
        (void)timedRun();
    }
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        ms.push_back(timedRun());
    }
    std::sort(ms.begin(), ms.end());
    // The median is little affected by a single slow run. With 5 runs this is index 2; with 4 it
    // is the upper of the two middle values.
    return ms[static_cast<std::size_t>(runs / 2)];
}

void DepthEstimator::setFrameSource(FrameSource source) {
    std::lock_guard lock(sourceLock_);
    frameSource_ = std::move(source);
}

void DepthEstimator::setTuning(const DepthTuning& tuning) {
    DepthTuning t = tuning;
    // A non-finite knob would poison every map after it; the stored settings are checked at
    // load, this keeps a bad caller from publishing NaN all the same.
    if (!std::isfinite(t.newFrameWeight)) {
        t.newFrameWeight = DepthTuning{}.newFrameWeight;
    }
    if (!std::isfinite(t.foregroundEmphasis)) {
        t.foregroundEmphasis = 0;
    }
    std::lock_guard lock(tuningLock_);
    tuning_ = t;
}

DepthTuning DepthEstimator::tuning() const {
    std::lock_guard lock(tuningLock_);
    return tuning_;
}

void DepthEstimator::noteFrame(const PixelBufferRef& frame, std::uint64_t seq) {
    if (!frame) {
        return;
    }
    const MotionShift shift = tracker_.track(*frame);
    {
        std::lock_guard lock(ringLock_);
        const std::size_t slot = ringNext_;
        ringNext_ = (slot + 1) % kLumaRingSize;
        ringSeq_[slot] = seq;
        ringData_[slot] = tracker_.current();
    }
    {
        std::lock_guard lock(ingestLock_);
        shifts_.add(seq, shift);
    }
    // Signalled last, so a step woken by it finds this frame's thumbnail and shift already stored.
    wake();
}

DepthShift DepthEstimator::currentDepthShift() const {
    std::lock_guard lock(ingestLock_);
    return DepthShift::clamped(shifts_.accumulated() - shiftAtLastPublish_);
}

void DepthEstimator::wake() {
    wake_.set();
}

void DepthEstimator::waitForWake(platform::Clock::time_point deadline) {
    (void)wake_.take([&](std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         auto ready) { return clock_.waitUntil(cv, lock, deadline, ready); });
}

std::optional<platform::Clock::time_point> DepthEstimator::lastProcessTime() const {
    const auto ns = lastProcessTime_.load(std::memory_order_acquire);
    // kNever is reported as absence, since subtracting it from the current time as if it were a
    // real instant could overflow.
    if (ns == kNever) {
        return std::nullopt;
    }
    return platform::Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

// Must run before smoothing and before the adjuster, whose table index comes from a float-to-int
// conversion that has no defined result for NaN. As an example, 0.2, NaN, 0.9, +inf becomes 0.2,
// 0.2, 0.9, 0.9.
bool DepthEstimator::sanitize(std::span<float> work) {
    const float* const values = work.data();
    const std::size_t n = work.size();
    std::size_t bad = 0;
    // The common case, every value finite, costs one vectorised pass; the range of the finite
    // values is only needed to replace the others.
#pragma omp simd reduction(+ : bad)
    for (std::size_t i = 0; i < n; ++i) {
        // NaN fails the comparison and infinity exceeds the largest float, so one test counts
        // both.
        bad += std::fabs(values[i]) <= std::numeric_limits<float>::max() ? 0 : 1;
    }
    if (bad == 0) {
        return true;
    }
    // Logged once per estimator, or a model with steadily bad output would add a line for each
    // map.
    if (!nonFiniteLogged_) {
        nonFiniteLogged_ = true;
        AppLog::write(
            "depth: the model produced " + std::to_string(bad) + " non-finite values of " +
            std::to_string(work.size()) +
            (bad == work.size() ? "; the frame is skipped" : "; replaced by the finite range"));
    }
    if (bad == work.size()) {
        return false;
    }
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::lowest();
    for (float v : work) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // NaN and −inf count as the farthest value, +inf as the nearest: the map keeps its range.
    for (float& v : work) {
        if (!std::isfinite(v)) {
            v = v > 0 ? hi : lo;
        }
    }
    return true;
}

bool DepthEstimator::processLatestIfNew() {
    FrameSource source;
    {
        std::lock_guard lock(sourceLock_);
        source = frameSource_;
    }
    if (!source) {
        return false;
    }
    const std::optional<SourceFrame> frame = source();
    if (!frame || !frame->frame) {
        return false;
    }
    const std::uint64_t seq = frame->seq;

    std::lock_guard step(stepMutex_);
    {
        std::lock_guard lock(ingestLock_);
        if (seq == lastProcessedSeq_) {
            return false;
        }
    }
    const DepthTuning knobs = tuning();
    const auto now = clock_.now();
    if (!knobs.syncEveryFrame) {
        const auto last = lastProcessTime();
        if (last && now - *last < kMinSpacing) {
            // The frame is not marked as processed here, so a later call can still take it.
            return false;
        }
    }
    // Stored at the start of the step, so the spacing runs from start to start: after a 20 ms
    // step, 12 ms remain. Once startedSeq_ is set as well, prepareAhead turns this frame down.
    lastProcessTime_.store(toNs(now), std::memory_order_release);
    startedSeq_.store(seq);

    const LumaThumbnail* candidate = nullptr;
    {
        std::lock_guard lock(ringLock_);
        for (std::size_t i = 0; i < kLumaRingSize; ++i) {
            if (ringSeq_[i] == seq && seq != 0) {
                // Copied because noteFrame may overwrite the slot once the lock is released.
                // candidate stays null when the frame has already left the ring.
                candidate_ = ringData_[i];
                candidate = &candidate_;
                break;
            }
        }
    }
    DepthReuseGate::Context ctx;
    ctx.knobs = knobs;
    ctx.now = now;
    DepthPlaneRef pure;
    {
        std::lock_guard lock(publishLock_);
        ctx.hasLatest = latest_ != nullptr;
        pure = lastPure_;
    }
    ctx.hasPure = pure != nullptr;

    if (gate_.canReuse(candidate, ctx)) {
        {
            std::lock_guard lock(ingestLock_);
            lastProcessedSeq_ = seq;
        }
        if (knobs.syncEveryFrame && pure) {
            std::lock_guard lock(publishLock_);
            // Files the last pure map again under this frame's number, so depthFor finds an exact
            // match and adds no shift.
            publishedDepths_.emplace_back(seq, pure);
            while (publishedDepths_.size() > kMaxPublishedDepths) {
                publishedDepths_.pop_front();
            }
        }
        std::lock_guard lock(statsLock_);
        ++stats_.reuseCount;
        // The motion level, the gate and the ducking keep decaying while the picture stands.
        (void)stats_.update(stats_.meanDepthEMA, 0, knobs.autoSmoothing, knobs.newFrameWeight);
        return true;
    }

    gate_.noteInference(now);
    computingSeq_.store(seq);
    // The destructor clears the number on each way out, early returns and exceptions included.
    // Left set, it would make prepareAhead believe a step is still running and prepare frames the
    // depth thread is about to take itself.
    struct Computing {
        std::atomic<std::uint64_t>& seq;
        ~Computing() { seq.store(0); }
    } computing{computingSeq_};
    // An input prepared ahead is tried first, and the step makes its own when there is none. A
    // failure here leaves lastProcessedSeq_ alone, so the same frame can be tried again; an
    // inference that fails further down has already marked its frame, which is then passed over.
    if (!takePreparedAhead(seq) && !prepareInput(*frame->frame)) {
        gate_.invalidate();
        return false;
    }

    MotionShift shiftNow, previous;
    {
        std::lock_guard lock(ingestLock_);
        lastProcessedSeq_ = seq;
        shiftNow = shiftAtLocked(seq);
        previous = shiftAtLastPublish_;
    }

    // The model writes straight into the plane that will be published: no copy on the way out.
    const std::shared_ptr<DepthPlane> plane = pool_->acquire();
    const auto inferStart = clock_.now();
    const bool predicted = runModel(plane->values);
    const double inferMs = toMs(clock_.now() - inferStart);
    if (!predicted || !sanitize(plane->values)) {
        gate_.invalidate();
        return false;
    }
    {
        std::lock_guard lock(statsLock_);
        stats_.inferMsAccum += inferMs;
        ++stats_.inferCount;
    }

    // Has to come before smoother_.process, whose callback updates the same statistics: the mean
    // is marked uninitialised before the first map after the cut is counted.
    const bool cut = gate_.takePendingCut();
    if (cut) {
        std::lock_guard lock(statsLock_);
        stats_.meanDepthInitialized = false;
        ++stats_.cutCount;
    }
    // In movie sync the pure map is written straight into the plane that will be published.
    std::shared_ptr<DepthPlane> pureMap = knobs.syncEveryFrame ? pool_->acquire() : nullptr;
    smoother_.process(plane->values, shiftNow - previous, cut,
                      pureMap ? std::span<float>(pureMap->values) : std::span<float>(),
                      [&](float mean, float motion) {
                          std::lock_guard lock(statsLock_);
                          return stats_.update(mean, motion, knobs.autoSmoothing,
                                               knobs.newFrameWeight);
                      });
    publish(seq, knobs, plane, std::move(pureMap));

    std::lock_guard lock(ingestLock_);
    // Takes the shift at the computed frame, not the newest total, so currentDepthShift includes
    // motion that arrived while the model ran. With 0.10 at this frame and 0.13 by now, it yields
    // 0.03.
    shiftAtLastPublish_ = shiftNow;
    return true;
}

// Adjusting is done before publishLock_ is taken, so the render thread waits for a few pointer
// moves at most, not for pixel work. The map and its generation change together under that lock.
void DepthEstimator::publish(std::uint64_t seq, const DepthTuning& knobs,
                             std::shared_ptr<DepthPlane> plane, std::shared_ptr<DepthPlane> pure) {
    if (pure) {
        // The blended map drives the normal path; the pure, adjusted one pairs exactly with its
        // colour frame.
        adjuster_.apply(pure->values, w_, h_, knobs.edgeRefinementIterations,
                        knobs.foregroundEmphasis);
        DepthPlaneRef pureRef = std::move(pure);
        std::lock_guard lock(publishLock_);
        latest_ = std::move(plane);
        ++generation_;
        lastPure_ = pureRef;
        publishedDepths_.emplace_back(seq, pureRef);
        while (publishedDepths_.size() > kMaxPublishedDepths) {
            publishedDepths_.pop_front();
        }
        return;
    }
    adjuster_.apply(plane->values, w_, h_, knobs.edgeRefinementIterations,
                    knobs.foregroundEmphasis);
    std::lock_guard lock(publishLock_);
    latest_ = std::move(plane);
    ++generation_;
}

void DepthEstimator::resetTemporal() {
    // Taken first, so a running step cannot publish a map of the old session after the state below
    // is cleared.
    std::lock_guard step(stepMutex_);
    smoother_.reset();
    gate_.reset();
    tracker_.requestReset();
    {
        std::lock_guard lock(statsLock_);
        stats_.resetSession();
    }
    {
        std::lock_guard lock(ingestLock_);
        lastProcessedSeq_ = 0;
        shifts_.reset();
        shiftAtLastPublish_ = {};
    }
    lastProcessTime_.store(kNever, std::memory_order_release);
    // If a new session numbers its frames from the start again, prepareAhead would otherwise
    // refuse them until they passed the old number. Clearing aheadSeq_ likewise keeps a left-over
    // input from matching a reused number.
    startedSeq_.store(0);
    {
        std::lock_guard lock(aheadLock_);
        aheadSeq_ = 0;
    }
    std::lock_guard lock(publishLock_);
    publishedDepths_.clear();
    // latest_ is kept, so latest() goes on handing out the last map, now with generation 0, until
    // the next publish.
    generation_ = 0;
    lastPure_.reset();
}

DepthStatistics::InferStats DepthEstimator::readInferStats() {
    std::lock_guard lock(statsLock_);
    return stats_.take();
}

DepthEstimator::Published DepthEstimator::latest() const {
    std::lock_guard lock(publishLock_);
    return {latest_, generation_};
}

std::optional<DepthEstimator::FrameDepth> DepthEstimator::depthFor(std::uint64_t frame) const {
    std::deque<std::pair<std::uint64_t, DepthPlaneRef>> maps;
    {
        std::lock_guard lock(publishLock_);
        // Copying at most eight entries lets the search run without the lock, and publishLock_ is
        // released before ingestLock_ is taken.
        maps = publishedDepths_;
    }
    if (maps.empty()) {
        return std::nullopt;
    }
    const auto distance = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; };
    const auto* best = &maps.front();
    for (const auto& entry : maps) {
        // The strict comparison lets the earlier entry win a tie: with maps stored for 10 and then
        // 12, a request for 11 returns the map of 10.
        if (distance(entry.first, frame) < distance(best->first, frame)) {
            best = &entry;
        }
    }
    FrameDepth out{best->second, {}};
    // A map of another frame is paired with the motion between the two: a request for 13 answered
    // by map 12 carries the shift from 12 to 13. With an exact match, or when the history has no
    // entry, the shift keeps its default.
    if (best->first != frame) {
        std::lock_guard lock(ingestLock_);
        const MotionShift* from = shifts_.nearest(best->first);
        const MotionShift* to = shifts_.nearest(frame);
        if (from && to) {
            out.shift = DepthShift::clamped(*to - *from);
        }
    }
    return out;
}

std::uint64_t DepthEstimator::latestDepthSeq() const {
    std::lock_guard lock(publishLock_);
    return publishedDepths_.empty() ? 0 : publishedDepths_.back().first;
}

float DepthEstimator::meanDepthEMA() const {
    std::lock_guard lock(statsLock_);
    return stats_.meanDepthEMA;
}

float DepthEstimator::motionDepthScaleNow() const {
    std::lock_guard lock(statsLock_);
    return stats_.motionDepthScaleNow;
}

float DepthEstimator::autoSmoothingNow() const {
    std::lock_guard lock(statsLock_);
    return stats_.autoSmoothingNow;
}

}  // namespace ovistra
