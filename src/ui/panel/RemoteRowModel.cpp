/*
 * Translates the phase of the phone link into what the Remote Screen row displays: a dot colour
 * with a sentence, and the title of the button beside it, if there is one. Both functions switch
 * on the phase's kind separately, so a new kind needs a decision in each. The remaining functions
 * supply fixed texts and the bitrate choices.
 */
#include "ui/panel/RemoteRowModel.h"

#include "common/Localized.h"
#include "ui/kit/Theme.h"

namespace ovistra::panel {

RemoteRowStatus remoteRowStatus(const RemotePhase& phase, AppLanguage lang) {
    using K = RemotePhase::Kind;
    switch (phase.kind) {
        case K::confirm:
            return {ui::Theme::gold(), localized(lang, "Confirm the device in the pairing window",
                                                 "ยืนยันอุปกรณ์ในหน้าต่างการเชื่อมต่อ")};
        case K::connected:
            return {ui::Theme::systemGreen(), phase.description};
        case K::noGlasses:
            return {ui::Theme::systemOrange(),
                    localized(lang, "The smartphone doesn't detect the glasses",
                              "Smartphone ไม่พบการเชื่อมต่อของแว่น")};
        case K::dropped:
            return {ui::Theme::systemRed(), localized(lang, "Connection lost", "การเชื่อมต่อหลุด")};
        // Off and waiting share the text below, as would a kind with no case here.
        case K::off:
        case K::waiting:
            break;
    }
    return {ui::Theme::gold(),
            localized(lang, "No smartphone found — please check the Wi-Fi connection",
                      "ไม่พบ Smartphone — กรุณาตรวจสอบการเชื่อมต่อ Wi-Fi")};
}

std::optional<QString> remoteRowButtonTitle(const RemotePhase& phase, AppLanguage lang) {
    using K = RemotePhase::Kind;
    switch (phase.kind) {
        case K::connected:
        // Without glasses the phone itself is still linked, so there is nothing to pair or retry
        // and no button is offered.
        case K::noGlasses:
            return std::nullopt;
        case K::dropped:
            return localized(lang, "Retry", "ลองใหม่");
        // While a device waits for confirmation the title stays "Show QR", although the status
        // line already asks to confirm.
        case K::confirm:
        case K::off:
        case K::waiting:
            break;
    }
    return localized(lang, "Show QR", "แสดง QR");
}

QString remoteTagText(AppLanguage lang) {
    return localized(lang, "Stream 3D to your smartphone", "ส่งภาพ 3D ไปยัง Smartphone");
}

QString manageDevicesTitle(AppLanguage lang) {
    return localized(lang, "Manage Devices", "จัดการอุปกรณ์");
}

std::vector<PickerOption<std::int64_t>> bitrateOptions() {
    return {{QStringLiteral("Auto"), 0, true},
            {QStringLiteral("10M"), 10, true},
            {QStringLiteral("20M"), 20, true},
            {QStringLiteral("40M"), 40, true}};
}

}  // namespace ovistra::panel
