#pragma once

#include <exception>
#include <string>

namespace ovistra {

// The errors of the depth-model path. `what()` is the fixed description the model load shows
// ("model load FAILED: " + description); `detail()` says what exactly went wrong, for the log.
class DepthError : public std::exception {
public:
    enum class Kind { modelNotFound, badModelIO, bufferCreation };

    explicit DepthError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

    const char* what() const noexcept override {
        switch (kind_) {
        case Kind::modelNotFound:
            return "depth model (.onnx) not found in resources";
        case Kind::badModelIO:
            return "unsupported model input/output layout";
        case Kind::bufferCreation:
            return "failed to create pixel buffer for the model";
        }
        return "depth model error";
    }

private:
    Kind kind_;
    std::string detail_;
};

}  // namespace ovistra
