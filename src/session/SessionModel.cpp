// Loading the depth model of the chosen quality as an operation of the chain: the heavy part
// (checking and caching the package, building the estimator, timing test inferences) runs on
// the background pool while the GUI thread stays free; the wiring happens back on the GUI
// thread, one object's lock at a time.

#include <QFuture>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <cstdio>

#include <qcoro/qcorofuture.h>

#include "common/AppLog.h"
#include "common/Localized.h"
#include "engine/DepthEstimator.h"
#include "engine/DepthLoop.h"
#include "engine/DepthModelCache.h"
#include "engine/IngestHub.h"
#include "engine/StereoRenderer.h"
#include "platform/DepthError.h"
#include "session/SessionController.h"
#include "session/SessionHost.h"

namespace ovistra {

namespace {

// Four timed inferences give a stable typical time without delaying the load noticeably.
constexpr int kTimingRuns = 4;

struct BuiltModel {
    std::shared_ptr<DepthEstimator> estimator;
    double inferenceMs = 0;
    std::string device;  // where the test inferences ran
    std::optional<std::string> error;
    std::string errorTh;  // the error as the Thai panel shows it
};

ModelLoading withDefaults(ModelLoading loading) {
    if (!loading.locatePackage) {
        loading.locatePackage = [](DepthQuality quality) {
            return DepthModelCache::locatePackage(DepthModelCache::packageName(quality));
        };
    }
    if (!loading.compile) {
        loading.compile = [](const std::filesystem::path& package) {
            return DepthModelCache::compileIfNeeded(package);
        };
    }
    if (!loading.build) {
        loading.build = [openModel = loading.openModel](const std::filesystem::path& compiled) {
            return DepthEstimator::load(compiled, openModel, platform::Clock::system());
        };
    }
    return loading;
}

// Compiles the package and builds and times an estimator on the background pool.
QFuture<BuiltModel> buildOffThread(ModelLoading loading, const std::filesystem::path& package) {
    auto promise = std::make_shared<QPromise<BuiltModel>>();
    QFuture<BuiltModel> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, loading = std::move(loading), package] {
        BuiltModel built;
        try {
            const auto compiled = loading.compile(package);
            built.estimator = loading.build(compiled);
            if (!built.estimator) {
                throw DepthError(DepthError::Kind::badModelIO);
            }
            built.inferenceMs = built.estimator->measureInferenceMs(kTimingRuns);
            built.device = built.estimator->deviceName();
        } catch (const DepthError& e) {
            built.estimator.reset();
            built.error = e.what();
            built.errorTh = e.description(AppLanguage::th);
        } catch (const std::exception& e) {
            built.estimator.reset();
            built.error = e.what();
        }
        promise->addResult(std::move(built));
        promise->finish();
    });
    return future;
}

std::string formatMs(const char* format, double a) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, a);
    return buf;
}

}  // namespace

QCoro::Task<> SessionController::loadModelOp() {
    if (!renderer_) {
        host_.setModelStatus(
            localized(prefs().language, "No OpenGL GPU found", "ไม่พบ GPU (OpenGL)"));
        co_return;
    }
    const DepthQuality quality = prefs().depthQuality;
    if (host_.modelReady() && loadedDepthQuality_ == quality) {
        co_return;
    }
    host_.setModelReady(false);
    modelLoading_ = true;
    host_.setModelStatus(localized(prefs().language,
                                   "Loading depth model… (first launch may take a while)",
                                   "กำลังโหลดโมเดล depth… (ครั้งแรกอาจใช้เวลาหลายสิบวินาที)"));

    const ModelLoading loading = withDefaults(services_.modelLoading);
    BuiltModel built;
    std::optional<std::filesystem::path> package;
    try {
        package = loading.locatePackage(quality);
    } catch (const std::exception& e) {
        built.error = e.what();
    }
    if (!built.error && !package) {
        built.error = DepthError(DepthError::Kind::modelNotFound).what();
    }
    if (!built.error) {
        // The build runs for seconds on the pool; the state may be gone when it ends (a quit
        // during the first model load), and then nothing here may touch it.
        const QPointer<SessionController> self(this);
        built = co_await buildOffThread(loading, *package);
        if (!self) {
            co_return;
        }
    }

    if (built.error || !built.estimator) {
        const std::string reason = built.error.value_or("unknown error");
        AppLog::write("model load FAILED: " + reason);
        const std::string shown =
            prefs().language == AppLanguage::th && !built.errorTh.empty() ? built.errorTh : reason;
        host_.setModelStatus(
            localized(prefs().language, "Failed to load model", "โหลดโมเดลไม่สำเร็จ") +
            QStringLiteral(" (") + QString::fromStdString(shown) + QStringLiteral(")"));
        modelLoading_ = false;
        co_return;
    }

    wireModel(built.estimator);
    host_.setModelReady(true);
    loadedDepthQuality_ = quality;
    AppLog::write("model ready · quality=" + std::string(ovistra::rawValue(quality)) +
                  formatMs(" · ~%.0f ms/frame", built.inferenceMs) + " · device=" + built.device);
    const double ms = std::max(built.inferenceMs, 1.0);
    char text[160];
    if (prefs().language == AppLanguage::th) {
        std::snprintf(text, sizeof text, "โมเดลพร้อม · ~%.0f ms/เฟรม (≈%.0f fps)", built.inferenceMs,
                      1000.0 / ms);
    } else {
        std::snprintf(text, sizeof text, "Model ready · ~%.0f ms/frame (≈%.0f fps)",
                      built.inferenceMs, 1000.0 / ms);
    }
    host_.setModelStatus(QString::fromUtf8(text));
    if (host_.status().kind() == Status::Kind::running && depthLoop_) {
        depthLoop_->start();
    }
    modelLoading_ = false;
}

// The new estimator's frame source is in place before any other thread can see it; each
// reference another thread reads is swapped under that object's own lock.
void SessionController::wireModel(std::shared_ptr<DepthEstimator> estimator) {
    if (depthLoop_) {
        depthLoop_->stop();
    }
    estimator_ = std::move(estimator);
    std::weak_ptr<StereoRenderer> weakRenderer = renderer_;
    estimator_->setFrameSource([weakRenderer]() -> std::optional<DepthEstimator::SourceFrame> {
        auto renderer = weakRenderer.lock();
        if (!renderer) {
            return std::nullopt;
        }
        auto latest = renderer->latestColorFrame();
        if (!latest || !latest->frame || latest->seq == 0) {
            return std::nullopt;
        }
        return DepthEstimator::SourceFrame{latest->frame, latest->seq};
    });
    if (renderLoop_) {
        renderLoop_->setEstimator(estimator_);
    }
    if (hub_) {
        hub_->setEstimator(estimator_);
    }
    std::weak_ptr<DepthEstimator> weakEstimator = estimator_;
    renderer_->setDepthProviders(
        [weakEstimator](std::uint64_t frame) -> std::optional<StereoRenderer::FrameDepth> {
            auto e = weakEstimator.lock();
            if (!e) {
                return std::nullopt;
            }
            auto depth = e->depthFor(frame);
            if (!depth) {
                return std::nullopt;
            }
            return StereoRenderer::FrameDepth{depth->plane, {depth->shift.dx, depth->shift.dy}};
        },
        [weakEstimator]() -> std::uint64_t {
            auto e = weakEstimator.lock();
            return e ? e->latestDepthSeq() : 0;
        });
    // The depth thread only posts the count; the statistics tick reads it on the GUI thread.
    depthLoop_ = std::make_shared<DepthLoop>(
        estimator_,
        [self = QPointer<SessionController>(this), target = this] {
            QMetaObject::invokeMethod(
                target,
                [self] {
                    if (self) {
                        self->host_.countDepthFrame();
                    }
                },
                Qt::QueuedConnection);
        },
        platform::Clock::system());
    host_.pushParams();
}

}  // namespace ovistra
