/*
 * Builds the texts, pictures and buttons of the dialogs that deal with turning on 3D before
 * converting, as plain DialogContent values. The four content functions at the end are the entry
 * points: each starts from an empty DialogContent, picks a variant from the facts it is given, and
 * lets the helpers above fill it. The order in which body items are appended is the order they
 * have in the result, so moving a push_back rearranges the dialog. Wording is chosen by language
 * at build time, so a language change needs the content built again. What a button leads to is
 * expressed only as its DialogAction; nothing here carries it out.
 */
#include "ui/dialogs/StartCheckContent.h"

#include "common/KeyNames.h"
#include "common/Localized.h"

namespace ovistra {

namespace {

using Kind = ArmedVariant::Kind;

// Leaves the title member empty; only remedy items carry one.
DialogBodyItem text(DialogTextStyle style, const QString& s) {
    return {DialogBodyItem::Kind::text, style, {}, s};
}

// The style is fixed to note, so a remedy is told apart by its kind and its title, not by a style
// the caller picks.
DialogBodyItem remedy(const QString& title, const QString& s) {
    return {DialogBodyItem::Kind::remedy, DialogTextStyle::note, title, s};
}

// Shared by the normal check, the armed glasses dialog without a cable warning, and the launch
// dialog, so an edit here changes all three. The cable variants leave it out, as their advice is
// about the connection.
QString glassesHint(AppLanguage l) {
    return localized(l,
                     "How to enable it varies by brand and model — usually a press or long-press "
                     "of a button on the glasses. Check your glasses' manual, or search your "
                     "model name together with “3D mode” or “SBS”.",
                     "วิธีเปิดแตกต่างกันไปตามยี่ห้อและรุ่น — ส่วนใหญ่คือกดหรือกดค้างปุ่มบนแว่น "
                     "ดูคู่มือของแว่น หรือค้นหาชื่อรุ่นของคุณพร้อมคำว่า “3D mode” หรือ “SBS”");
}

// Title of both the normal check and the launch dialog.
QString enableTitle(AppLanguage l) {
    return localized(l, "Enable 3D Mode on your glasses", "เปิดโหมด 3D บนแว่นของคุณ");
}

// One label for three different actions: halfSbsAndProceed in the check dialog, armedHalfSbsStart
// in the extra row of the armed glasses dialog, and armedAttemptStart for a display without a
// Full-SBS mode. The label alone therefore does not tell which path a press takes.
QString halfSbsAndStart(AppLanguage l) {
    return localized(l, "Use Half-SBS and start", "ใช้ Half-SBS และเริ่ม");
}

QString stopTitle(AppLanguage l) {
    return localized(l, "Stop", "หยุด");
}
// Both dialogs that use this label pair it with DialogAction::stop, so OK there never means going
// on to convert.
QString okTitle(AppLanguage l) {
    return localized(l, "OK", "ตกลง");
}

// The sentence is cut in two around the key text, with the opening bracket ending the first piece
// and the closing one starting the second. Both languages must keep that split, or the brackets no
// longer enclose the shortcut. The shortcut's text comes from the shared key helper, as a
// std::string that is read as UTF-8.
QString stopLine(AppLanguage l) {
    return localized(l, "If the picture becomes unusable, press (", "หากภาพใช้งานไม่ได้ ให้กด (") +
           QString::fromStdString(keys::hotkeyText("S")) +
           localized(l, ") to stop converting.", ") เพื่อหยุดแปลงภาพ");
}

// Fills the check for the case without a cable warning. The body is main text, an optional
// single-glasses note, the hint, then an optional auto-start alert. With singleGlassesMode set and
// autoStartWaiting clear, for instance, that gives three items and one button; with both clear,
// two items and two buttons.
void checkNormalBody(const CheckFacts& f, DialogContent& c) {
    const AppLanguage l = f.language;
    c.symbol = "eyeglasses";
    c.accent = DialogAccent::teal;
    c.title = enableTitle(l);
    c.illustration = "activate-3d-mode";
    c.body.push_back(text(DialogTextStyle::main,
                          localized(l,
                                    "Please enable 3D Mode or Full-SBS on your glasses before "
                                    "converting.",
                                    "โปรดเปิดโหมด 3D หรือ Full-SBS บนแว่นของคุณก่อนเริ่มแปลงภาพ")));
    // Explains why this mode gets no Continue button below; the two tests on singleGlassesMode
    // have to stay in step.
    if (f.singleGlassesMode) {
        c.body.push_back(
            text(DialogTextStyle::note,
                 localized(l,
                           "In single-glasses mode the app won't start converting until 3D Mode is "
                           "on. Enable it on the glasses, then press Start again.",
                           "ในโหมดแว่นเดี่ยว แอปจะยังไม่เริ่มแปลงภาพจนกว่าจะเปิดโหมด 3D "
                           "เปิดโหมดนี้บนแว่น แล้วกดเริ่มอีกครั้ง")));
    }
    c.body.push_back(text(DialogTextStyle::hint, glassesHint(l)));
    // Goes after the hint so that it closes the body, right before the buttons it talks about.
    if (f.autoStartWaiting) {
        c.body.push_back(
            text(DialogTextStyle::alert,
                 localized(l,
                           "Auto-Start is on: converting will begin by itself once 3D Mode is on. "
                           "Stop cancels it this time.",
                           "เปิดการเริ่มอัตโนมัติอยู่: การแปลงภาพจะเริ่มเองเมื่อเปิดโหมด 3D แล้ว "
                           "กดหยุดเพื่อยกเลิกในครั้งนี้")));
    }
    // Single-glasses mode offers no way past the check: the only button ends this attempt, and the
    // user presses Start again once 3D Mode is on. Otherwise the user may go on with
    // DialogAction::proceed.
    if (f.singleGlassesMode) {
        c.buttons = {{okTitle(l), true, DialogAction::stop}};
    } else {
        c.buttons = {{stopTitle(l), false, DialogAction::stop},
                     {localized(l, "Continue", "ดำเนินการต่อ"), true, DialogAction::proceed}};
    }
}

// Takes just the language, since neither single-glasses mode nor a waiting auto-start changes this
// variant.
void checkCableBody(AppLanguage l, DialogContent& c) {
    c.symbol = "cable.connector.horizontal";
    c.accent = DialogAccent::orange;
    c.title = localized(l, "3D Full-SBS mode not found on your glasses",
                        "ไม่พบโหมด 3D Full-SBS บนแว่นของคุณ");
    c.illustration = "cable-required";
    c.body.push_back(text(
        DialogTextStyle::main,
        localized(l,
                  "No full-resolution 3D Full-SBS mode (e.g. 3840×1080) was found from your "
                  "glasses. This is usually caused by a cable or port with insufficient "
                  "bandwidth — an HDMI 1.4 cable, an adapter, or a dock — the problem may come "
                  "from your connection hardware.",
                  "ไม่พบโหมด 3D Full-SBS ความละเอียดเต็ม (เช่น 3840×1080) จากแว่นของคุณ "
                  "ปกติเกิดจากสายหรือพอร์ตที่มีแบนด์วิดท์ไม่พอ — สาย HDMI 1.4 อะแดปเตอร์ "
                  "หรือด็อก — ปัญหาอาจมาจากอุปกรณ์ที่ใช้เชื่อมต่อ")));
    // The text gives the number of options, so it must match the count of remedy items that
    // follow.
    c.body.push_back(
        text(DialogTextStyle::lead, localized(l, "There are 2 options to fix it:", "มี 2 วิธีแก้ไข:")));
    c.body.push_back(remedy(
        localized(l, "To enable 3D Full-SBS mode:", "หากต้องการเปิดโหมด 3D Full-SBS:"),
        localized(l,
                  "Connect the glasses directly to a USB-C port that supports DisplayPort Alt "
                  "Mode (DP 1.2 or newer) — data-only USB-C ports cannot output video — or "
                  "switch to an HDMI 2.0 or newer cable, then turn 3D Mode off and on again on "
                  "the glasses.",
                  "ต่อแว่นเข้ากับพอร์ต USB-C ที่รองรับ DisplayPort Alt Mode (DP 1.2 ขึ้นไป) "
                  "โดยตรง — พอร์ต USB-C ที่รับส่งข้อมูลอย่างเดียวส่งภาพไม่ได้ — "
                  "หรือเปลี่ยนไปใช้สาย HDMI 2.0 ขึ้นไป แล้วปิดและเปิดโหมด 3D บนแว่นอีกครั้ง")));
    // The text promises that Ratio is set to Stretch. That is a statement about what
    // halfSbsAndProceed leads to, so the two have to change together.
    c.body.push_back(
        remedy(localized(l, "Keep using your current cable:", "ใช้สายเดิมต่อไป:"),
               localized(l,
                         "Switch to Half-SBS, which may work with your current cable (a normal 3D "
                         "picture, but per-eye sharpness is lower than Full-SBS — Ratio is set to "
                         "Stretch for you).",
                         "เปลี่ยนไปใช้ Half-SBS ซึ่งอาจใช้งานได้กับสายเดิม (ได้ภาพ 3D ตามปกติ "
                         "แต่ความคมชัดต่อตาต่ำกว่า Full-SBS — แอปจะตั้งสัดส่วนเป็น Stretch ให้)")));
    // There is no plain Continue here: the user either stops or goes on in Half-SBS, which is the
    // second remedy above. The first remedy needs work on the hardware, so it has no button of its
    // own.
    c.buttons = {{stopTitle(l), false, DialogAction::stop},
                 {halfSbsAndStart(l), true, DialogAction::halfSbsAndProceed}};
}

// Used by both projector variants; it points to the device's 3D menu, where the glasses hint
// speaks of a button on the glasses.
QString projectorHint(AppLanguage l) {
    return localized(l,
                     "How to enable it varies by brand and model, usually in the device's 3D "
                     "menu. Check the manual, or search your model name together with “3D SBS”.",
                     "วิธีเปิดแตกต่างกันไปตามยี่ห้อและรุ่น ส่วนใหญ่อยู่ในเมนู 3D ของอุปกรณ์ "
                     "ดูคู่มือ หรือค้นหาชื่อรุ่นของคุณพร้อมคำว่า “3D SBS”");
}

// Fills everything but the stop line and the main button row, which glassesArmedContent adds for
// all variants. The variant without a cable warning returns early, so the code after that block
// serves the cable case alone.
void armedGlassesBody(const ArmedFacts& f, DialogContent& c) {
    const AppLanguage l = f.language;
    if (!f.cableWarningShown) {
        c.symbol = "keyboard";
        c.accent = DialogAccent::purple;
        c.title = localized(l, "Enable 3D on your glasses, then press any key on the keyboard",
                            "เปิด 3D บนแว่น แล้วกดปุ่มใดก็ได้บนคีย์บอร์ด");
        c.illustration = "activate-3d-mode-and-press-on-keyboard";
        c.body.push_back(text(
            DialogTextStyle::main,
            localized(l,
                      "Turn on 3D Mode or Full-SBS on your glasses now. Your screen may become "
                      "unreadable once 3D is on — Then press any key on the keyboard to start "
                      "converting.",
                      "เปิดโหมด 3D หรือ Full-SBS บนแว่นตอนนี้ หน้าจออาจอ่านไม่ออกเมื่อเปิด 3D "
                      "แล้ว — จากนั้นกดปุ่มใดก็ได้บนคีย์บอร์ดเพื่อเริ่มแปลงภาพ")));
        c.body.push_back(text(DialogTextStyle::hint, glassesHint(l)));
        return;
    }
    c.symbol = "cable.connector.horizontal";
    c.accent = DialogAccent::orange;
    c.title = localized(l, "Full-resolution 3D mode not found", "ไม่พบโหมด 3D ความละเอียดเต็ม");
    c.illustration = "cable-required";
    c.body.push_back(
        text(DialogTextStyle::main,
             localized(l,
                       "No full-resolution 3D mode (e.g. 3840×1080) was found from your glasses. "
                       "This is usually caused by a cable or port with insufficient bandwidth — an "
                       "HDMI 1.4 cable, an adapter, or a dock — not an app error.",
                       "ไม่พบโหมด 3D ความละเอียดเต็ม (เช่น 3840×1080) จากแว่นของคุณ "
                       "ปกติเกิดจากสายหรือพอร์ตที่มีแบนด์วิดท์ไม่พอ — สาย HDMI 1.4 อะแดปเตอร์ "
                       "หรือด็อก — ไม่ใช่ข้อผิดพลาดของแอป")));
    // Both ways out stand in one note here, while the check dialog lists them as separate
    // remedies; a change to the cable advice has to be made in both places.
    c.body.push_back(text(
        DialogTextStyle::note,
        localized(l,
                  "Full-SBS needs enough link bandwidth. Connect the glasses directly to a USB-C "
                  "port that supports DisplayPort Alt Mode (DP 1.2 or newer) — data-only USB-C "
                  "ports cannot output video — or switch to an HDMI 2.0 or newer cable, then "
                  "turn 3D Mode off and on again on the glasses. Or set 3D Format to Half-SBS "
                  "(lower per-eye sharpness, but works with your current cable).",
                  "Full-SBS ต้องใช้แบนด์วิดท์การเชื่อมต่อที่เพียงพอ ต่อแว่นเข้ากับพอร์ต USB-C "
                  "ที่รองรับ DisplayPort Alt Mode (DP 1.2 ขึ้นไป) โดยตรง — พอร์ต USB-C "
                  "ที่รับส่งข้อมูลอย่างเดียวส่งภาพไม่ได้ — หรือเปลี่ยนไปใช้สาย HDMI 2.0 "
                  "ขึ้นไป แล้วปิดและเปิดโหมด 3D บนแว่นอีกครั้ง หรือตั้งรูปแบบ 3D เป็น Half-SBS "
                  "(ความคมชัดต่อตาต่ำกว่า แต่ใช้ได้กับสายเดิม)")));
    // An additional row, so the usual Cancel and Start converting buttons remain. The user can
    // still try to start as things are, or take Half-SBS with its own action.
    c.extraRow = {{halfSbsAndStart(l), true, DialogAction::armedHalfSbsStart}};
}

// Handles the two kinds that are not glasses; the caller has already sent Kind::glasses elsewhere,
// so the else branch stands for noWide. Only the language is read from the facts, which means a
// cable warning has no effect on these variants.
void armedProjectorBody(const ArmedFacts& f, const ArmedVariant& v, DialogContent& c) {
    const AppLanguage l = f.language;
    c.symbol = "tv";
    c.illustration = "activate-sbs-on-display-and-press-on-keyboard";
    if (v.kind == Kind::half) {
        c.accent = DialogAccent::purple;
        c.title = localized(l,
                            "Set your 3D display to Side-by-Side, then press any key on the "
                            "keyboard",
                            "ตั้งจอ 3D ของคุณเป็น Side-by-Side แล้วกดปุ่มใดก็ได้บนคีย์บอร์ด");
        c.body.push_back(text(
            DialogTextStyle::main,
            localized(l,
                      "Switch your 3D projector or TV to Side-by-Side (SBS) 3D mode now. The "
                      "picture may become doubled and unreadable once it is on — then press any "
                      "key on the keyboard to start converting. The app will send a Half-SBS "
                      "picture to this display and move your whole desktop onto it.",
                      "เปลี่ยนโปรเจกเตอร์หรือทีวี 3D ของคุณเป็นโหมด 3D แบบ Side-by-Side (SBS) "
                      "ตอนนี้ ภาพอาจซ้อนเป็นสองภาพและอ่านไม่ออกเมื่อเปิดแล้ว — "
                      "จากนั้นกดปุ่มใดก็ได้บนคีย์บอร์ดเพื่อเริ่มแปลงภาพ แอปจะส่งภาพ Half-SBS "
                      "ไปยังจอนี้และย้ายเดสก์ท็อปทั้งหมดของคุณไปไว้บนจอนี้")));
    } else {
        c.accent = DialogAccent::orange;
        c.title = localized(l, "No Full-SBS mode on this display", "จอนี้ไม่มีโหมด Full-SBS");
        // The display name is put in front of the sentence in both languages, so each translation
        // starts with a space and must read on from a name.
        c.body.push_back(text(
            DialogTextStyle::main,
            v.displayName +
                localized(l,
                          " has no Full-SBS mode — only AR/XR glasses have one. A projector or "
                          "3D TV can still show 3D in Half-SBS: switch the device to its "
                          "Side-by-Side (SBS) 3D mode now (the picture may become doubled and "
                          "unreadable), then press any key on the keyboard to start. 3D Format "
                          "will be set to Half-SBS for you automatically.",
                          " ไม่มีโหมด Full-SBS — มีเฉพาะในแว่น AR/XR "
                          "แต่โปรเจกเตอร์หรือทีวี 3D ยังแสดงภาพ 3D แบบ Half-SBS ได้: "
                          "เปลี่ยนอุปกรณ์เป็นโหมด 3D แบบ Side-by-Side (SBS) ตอนนี้ "
                          "(ภาพอาจซ้อนเป็นสองภาพและอ่านไม่ออก) "
                          "แล้วกดปุ่มใดก็ได้บนคีย์บอร์ดเพื่อเริ่ม "
                          "แอปจะตั้งรูปแบบ 3D เป็น Half-SBS ให้โดยอัตโนมัติ")));
    }
    // Placed after the branches because both kinds need it.
    c.body.push_back(text(DialogTextStyle::hint, projectorHint(l)));
}

}  // namespace

// Having hotkeys on is not enough, since registering this one can still fail: enabled with a
// failed registration gives false. An armed dialog whose facts say false leaves out the line that
// tells the user to press the shortcut.
bool stopHotkeyRegistered(bool hotkeysEnabled, bool startStopFailed) {
    return hotkeysEnabled && !startStopFailed;
}

// Asks about one display by name. The title is joined from three pieces because the name sits
// between quotation marks; a display called X gives: Is “X” AR/XR glasses? The Thai sentence
// begins with the name, so its first piece is just the opening quotation mark.
DialogContent glassesAskContent(AppLanguage l, const QString& displayName) {
    DialogContent c;
    c.symbol = "eyeglasses";
    c.accent = DialogAccent::teal;
    c.title = localized(l, "Is “", "“") + displayName +
              localized(l, "” AR/XR glasses?", "” เป็นแว่น AR/XR ใช่ไหม?");
    c.body = {
        text(DialogTextStyle::main,
             localized(l,
                       "If it is AR/XR glasses, the app will pick the right 3D format before "
                       "converting.",
                       "หากเป็นแว่น AR/XR แอปจะเลือกรูปแบบ 3D ที่เหมาะสมให้ก่อนเริ่มแปลงภาพ")),
        text(DialogTextStyle::hint,
             localized(l,
                       "For a regular monitor, a 3D projector or a 3D TV, answer “No” — or mark "
                       "it yourself later with the glasses button after the display's name in "
                       "each row.",
                       "หากเป็นจอทั่วไป โปรเจกเตอร์ 3D หรือทีวี 3D ให้ตอบ “ไม่ใช่” — "
                       "หรือจะระบุเองภายหลังก็ได้ด้วยปุ่มรูปแว่นที่อยู่หลังชื่อจอในแต่ละแถว")),
    };
    c.buttons = {
        {localized(l, "No", "ไม่ใช่"), false, DialogAction::answerNo},
        {localized(l, "Yes, AR/XR glasses", "ใช่ เป็นแว่น AR/XR"), true, DialogAction::answerYes}};
    return c;
}

// A cable warning takes precedence over the rest: with cableWarningShown set, singleGlassesMode
// and autoStartWaiting are not looked at, and the button that goes on is the Half-SBS one even in
// single-glasses mode.
DialogContent glassesCheckContent(const CheckFacts& facts) {
    DialogContent c;
    if (facts.cableWarningShown) {
        checkCableBody(facts.language, c);
    } else {
        checkNormalBody(facts, c);
    }
    return c;
}

// Builds the dialog in two stages: the helper for the variant sets symbol, accent, title,
// illustration and its own texts, then the parts common to all variants are added here. The stop
// line must come after the helper's texts to be last.
DialogContent glassesArmedContent(const ArmedFacts& facts, const ArmedVariant& variant) {
    const AppLanguage l = facts.language;
    DialogContent c;
    if (variant.kind == Kind::glasses) {
        armedGlassesBody(facts, c);
    } else {
        armedProjectorBody(facts, variant, c);
    }
    // Every variant ends its texts with the stop line: the glasses variant directly, the
    // projector variants as part of their hint.
    if (facts.stopHotkeyRegistered) {
        c.body.push_back(text(DialogTextStyle::alert, stopLine(l)));
    }
    // Only the label depends on the variant. For noWide it announces Half-SBS, yet the action is
    // the same armedAttemptStart as for the others, so the action by itself does not carry the
    // change of format.
    c.buttons = {{localized(l, "Cancel", "ยกเลิก"), false, DialogAction::armedCancel},
                 {variant.kind == Kind::noWide ? halfSbsAndStart(l)
                                               : localized(l, "Start converting", "เริ่มแปลงภาพ"),
                  true, DialogAction::armedAttemptStart}};
    return c;
}

// Reminder that depends on nothing but the language. It shares title and illustration with the
// normal check, but it is the one dialog here with a checkbox, and its single button uses the stop
// action, so it offers no way to start converting.
DialogContent glassesLaunchContent(AppLanguage l) {
    DialogContent c;
    c.symbol = "eyeglasses";
    c.accent = DialogAccent::teal;
    c.title = enableTitle(l);
    c.illustration = "activate-3d-mode";
    c.body = {
        text(DialogTextStyle::main,
             localized(l,
                       "Please enable 3D Mode or Full-SBS on your AR/XR glasses before starting "
                       "a 3D conversion.",
                       "โปรดเปิดโหมด 3D หรือ Full-SBS บนแว่น AR/XR ของคุณก่อนเริ่มแปลงภาพ 3D")),
        text(DialogTextStyle::hint, glassesHint(l)),
    };
    c.checkboxLabel = localized(l, "Don't show this again", "ไม่ต้องแสดงอีก");
    c.buttons = {{okTitle(l), true, DialogAction::stop}};
    return c;
}

}  // namespace ovistra
