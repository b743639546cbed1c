#pragma once

#include <exception>
#include <string>
#include <utility>

#include "common/SettingsEnums.h"

namespace ovistra {

// The errors of the depth-model path. `what()` is the description the model load shows
// ("model load FAILED: " + description); `detail()` says what exactly went wrong, for the log.
// A network the runtime refuses (`modelRefused`) is described by the runtime's own reason, which
// names the refused node and operator, so the user learns what to change in the file; a damaged
// file (`damagedModel`) by the damage found.
class DepthError : public std::exception {
public:
    enum class Kind {
        modelNotFound,
        badModelIO,
        bufferCreation,
        modelRefused,
        damagedModel,     // the file is cut short, garbled or unreadable
        nonFiniteOutput,  // the trial inference computed NaN or infinite values
        inputTooLarge,    // an input side above the runtime's limit
    };

    // The longest input side a model may have; the texts of inputTooLarge name it.
    static constexpr long long maxInputSide = 8192;

    explicit DepthError(Kind kind, std::string detail = {})
        : kind_(kind), detail_(std::move(detail)), message_(prefix(kind, false) + detail_) {}

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    // Whether what() already ends in the detail.
    bool describesDetail() const {
        return kind_ == Kind::modelRefused || kind_ == Kind::damagedModel;
    }

    const char* what() const noexcept override {
        switch (kind_) {
            case Kind::modelNotFound:
                return "depth model (.onnx) not found in resources";
            case Kind::badModelIO:
                return "unsupported model input/output layout";
            case Kind::bufferCreation:
                return "failed to create pixel buffer for the model";
            case Kind::modelRefused:
            case Kind::damagedModel:
                return message_.c_str();
            case Kind::nonFiniteOutput:
                return "the model's output holds NaN or infinite values";
            case Kind::inputTooLarge:
                return "the model's input is larger than 8192 pixels on a side";
        }
        return "depth model error";
    }

    // The description in the user's language, for the panel. Kinds without a Thai text give the
    // English one in both.
    std::string description(AppLanguage language) const {
        if (language != AppLanguage::th) {
            return what();
        }
        switch (kind_) {
            case Kind::damagedModel:
                return prefix(kind_, true) + detail_;
            case Kind::nonFiniteOutput:
                return "ผลลัพธ์ของโมเดลมีค่า NaN หรือค่าอนันต์";
            case Kind::inputTooLarge:
                return "อินพุตของโมเดลยาวเกิน 8192 พิกเซลต่อด้าน";
            default:
                return what();
        }
    }

private:
    static std::string prefix(Kind kind, bool thai) {
        switch (kind) {
            case Kind::modelRefused:
                return "depth model refused by OpenCV: ";
            case Kind::damagedModel:
                return thai ? "ไฟล์โมเดลเสียหายหรืออ่านไม่ได้: " : "damaged or unreadable model file: ";
            default:
                return {};
        }
    }

    Kind kind_;
    std::string detail_;
    std::string message_;
};

}  // namespace ovistra
