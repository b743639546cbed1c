#pragma once

#include <exception>
#include <string>
#include <utility>

namespace ovistra {

// The errors of the depth-model path. `what()` is the description the model load shows
// ("model load FAILED: " + description); `detail()` says what exactly went wrong, for the log.
// A network the runtime refuses (`modelRefused`) is described by the runtime's own reason, which
// names the refused node and operator, so the user learns what to change in the file.
class DepthError : public std::exception {
public:
    enum class Kind { modelNotFound, badModelIO, bufferCreation, modelRefused };

    explicit DepthError(Kind kind, std::string detail = {})
        : kind_(kind),
          detail_(std::move(detail)),
          message_("depth model refused by OpenCV: " + detail_) {}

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
            case Kind::modelRefused:
                return message_.c_str();
        }
        return "depth model error";
    }

private:
    Kind kind_;
    std::string detail_;
    std::string message_;
};

}  // namespace ovistra
