#pragma once

#include <QString>
#include <vector>

#include "common/SettingsEnums.h"
#include "ui/dialogs/ArmedVariant.h"

namespace ovistra {

// What a start-check dialog shows, decided from a few facts of the state object. The views only
// lay this out; every text, picture and button rule lives here so it can be tested as a table.

enum class DialogAccent { teal, purple, orange };

enum class DialogTextStyle {
    main,   // 12 px regular white
    lead,   // 12 px semibold white
    note,   // 11.5 px regular white
    hint,   // 11 px regular white
    alert,  // 11.5 px semibold gold
};

// What a button does; the view maps each to the window operation that carries it out.
enum class DialogAction {
    answerNo,           // glasses question: close, answer false
    answerYes,          // glasses question: close, answer true
    stop,               // check and launch reminder: close without going on
    proceed,            // check: close and go on with the start
    halfSbsAndProceed,  // check's cable warning: Half-SBS, log line, close and go on
    armedCancel,        // armed: close, then the cancel callback
    armedAttemptStart,  // armed: the start rule (start when allowed, else beep and stay)
    armedHalfSbsStart,  // armed cable warning: Half-SBS, log line, close, start without asking
};

struct DialogBodyItem {
    enum class Kind { text, remedy };
    Kind kind = Kind::text;
    DialogTextStyle style = DialogTextStyle::main;  // text items only
    QString title;                                  // remedy rows only: the bold lead-in
    QString text;

    friend bool operator==(const DialogBodyItem&, const DialogBodyItem&) = default;
};

struct DialogButtonSpec {
    QString title;
    bool primary = false;
    DialogAction action = DialogAction::stop;

    friend bool operator==(const DialogButtonSpec&, const DialogButtonSpec&) = default;
};

struct DialogContent {
    QString symbol;  // icon name of the title row
    DialogAccent accent = DialogAccent::teal;
    QString title;
    QString illustration;  // empty: none
    std::vector<DialogBodyItem> body;
    std::vector<DialogButtonSpec> extraRow;  // a row of its own above the buttons
    std::vector<DialogButtonSpec> buttons;
    QString checkboxLabel;  // empty: no checkbox
};

struct CheckFacts {
    AppLanguage language = AppLanguage::en;
    bool cableWarningShown = false;
    bool singleGlassesMode = false;
    bool autoStartWaiting = false;
};

struct ArmedFacts {
    AppLanguage language = AppLanguage::en;
    bool cableWarningShown = false;
    bool stopHotkeyRegistered = false;
};

// The stop line is only worth showing when the hotkey it names really works.
bool stopHotkeyRegistered(bool hotkeysEnabled, bool startStopFailed);

DialogContent glassesAskContent(AppLanguage language, const QString& displayName);
DialogContent glassesCheckContent(const CheckFacts& facts);
DialogContent glassesArmedContent(const ArmedFacts& facts, const ArmedVariant& variant);
DialogContent glassesLaunchContent(AppLanguage language);

// The log line of either "Use Half-SBS and start" button.
inline constexpr const char* kCableFallbackLogLine =
    "preflight: user chose Half-SBS fallback (cable warning)";

}  // namespace ovistra
