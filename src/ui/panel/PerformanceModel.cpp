/*
 * Supplies the labels, guide ids and picker options of the performance settings, with no widget or
 * state of its own. The two row functions map a PerformanceRow to text, while the option functions
 * build a fresh list from the status, and from the language where labels are translated. Whether
 * an option can be picked comes from performanceControlsEnabled in all three lists, so the pickers
 * lock and unlock together.
 */
#include "ui/panel/PerformanceModel.h"

#include "common/Localized.h"

namespace ovistra::panel {

QString performanceRowLabel(PerformanceRow row, AppLanguage lang) {
    switch (row) {
        case PerformanceRow::quality:
            return localized(lang, "Performance Mode", "โหมดการทำงาน");
        case PerformanceRow::maxFPS:
            return localized(lang, "Max FPS", "FPS สูงสุด");
        case PerformanceRow::captureRes:
            return localized(lang, "Capture Resolution", "ความละเอียดการจับภาพ");
        case PerformanceRow::motion:
            return localized(lang, "Motion Enhancement", "เพิ่มประสิทธิภาพของภาพเคลื่อนไหว");
    }
    // Reached only by a value outside the enumerators; the caller then gets a null string.
    return {};
}

QString performanceGuideId(PerformanceRow row) {
    switch (row) {
        case PerformanceRow::quality:
            return QStringLiteral("depthquality");
        case PerformanceRow::maxFPS:
            return QStringLiteral("maxfps");
        case PerformanceRow::captureRes:
            return QStringLiteral("captureres");
        case PerformanceRow::motion:
            return QStringLiteral("motion");
    }
    return {};
}

std::vector<PickerOption<DepthQuality>> qualityOptions(const AppStatus& status, AppLanguage lang) {
    // One flag serves all three options: under an active session the whole picker is locked, not
    // single segments.
    const bool on = performanceControlsEnabled(status);
    return {{localized(lang, "Maximum", "สูงสุด"), DepthQuality::high, on},
            {localized(lang, "Balanced", "สมดุล"), DepthQuality::balanced, on},
            {localized(lang, "Efficient", "ประหยัด"), DepthQuality::fast, on}};
}

std::vector<PickerOption<std::int64_t>> maxFPSOptions(const AppStatus& status, AppLanguage lang) {
    const bool on = performanceControlsEnabled(status);
    // Segments are matched by value, not by position: a current value of 0 selects the third one,
    // "Unlimited".
    return {{QStringLiteral("30"), 30, on},
            {QStringLiteral("60"), 60, on},
            {localized(lang, "Unlimited", "ไม่จำกัด"), 0, on}};
}

std::vector<PickerOption<CaptureResPref>> captureResOptions(const AppStatus& status) {
    const bool on = performanceControlsEnabled(status);
    std::vector<PickerOption<CaptureResPref>> out;
    for (CaptureResPref pref : allCases<CaptureResPref>()) {
        // Starts empty for each case, so a preference added to the enum without a label here would
        // still be listed, as a blank segment.
        QString label;
        switch (pref) {
            case CaptureResPref::auto_:
                label = QStringLiteral("Auto");
                break;
            case CaptureResPref::native:
                label = QStringLiteral("Native");
                break;
            case CaptureResPref::r1440:
                label = QStringLiteral("1440p");
                break;
            case CaptureResPref::r1080:
                label = QStringLiteral("1080p");
                break;
            case CaptureResPref::r720:
                label = QStringLiteral("720p");
                break;
            case CaptureResPref::r480:
                label = QStringLiteral("480p");
                break;
        }
        out.push_back({label, pref, on});
    }
    return out;
}

}  // namespace ovistra::panel
