/*
 * Compares the contents built for the start-check dialogs with fixed expected values, without
 * opening a window. englishCases() pairs the result of a content function with the symbol, texts
 * and buttons it must have, and the first test splits each body into texts and remedies to compare
 * them. The Thai test uses no table: it builds both languages from the same flags and checks that
 * shape, styles and actions agree while the words differ. The last two tests cover the rule for
 * the stop line and the equality of ArmedVariant.
 */
#include "ui/dialogs/StartCheckContent.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

namespace ovistra {
namespace {

using Style = DialogTextStyle;
using Act = DialogAction;

// Ends the plain check and the launch reminder, and stands before the alert in the armed glasses
// dialog. The cable-warning cases leave it out.
const char* kGlassesHint =
    "How to enable it varies by brand and model — usually a press or long-press of a button on "
    "the glasses. Check your glasses' manual, or search your model name together with “3D mode” "
    "or “SBS”.";
const char* kProjectorHint =
    "How to enable it varies by brand and model, usually in the device's 3D menu. Check the "
    "manual, or search your model name together with “3D SBS”.";
// Used in two ways: as an expected alert in the table, and as the exact text that the stop-line
// test looks for in a body. Both fail if the dialog's wording changes and this does not.
const char* kStopLine = "If the picture becomes unusable, press (Ctrl+Alt+S) to stop converting.";

// One row of the table: the content as built, followed by what it must be. The rows are filled by
// position, so a new field needs a value at the same place in each row below and a comparison in
// the first test.
struct Expected {
    const char* name;
    DialogContent content;
    QString symbol;
    DialogAccent accent;
    QString title;
    QString illustration;
    std::vector<std::pair<Style, QString>> texts;  // text items, in order
    std::vector<std::pair<QString, QString>> remedies;
    // Buttons outside the main row. Among the cases, only the armed glasses dialog with a cable
    // warning has one.
    std::vector<DialogButtonSpec> extraRow;
    std::vector<DialogButtonSpec> buttons;
    // Empty stands for a dialog without a checkbox.
    QString checkbox;
};

// Calls the content functions while the table is being built, so a row holds finished content. The
// flags of the check are language, cable warning, single-glasses mode and auto-start waiting;
// those of the armed dialog are language, cable warning and whether the stop hotkey is registered.
std::vector<Expected> englishCases() {
    const auto en = AppLanguage::en;
    // Built apart because the display name opens the sentence. The quotes inside the name must
    // come through unchanged, and the same name is passed to ArmedVariant::noWide below.
    const QString noWideMain =
        QString::fromUtf8("Epson “Home” 3D") +
        " has no Full-SBS mode — only AR/XR glasses have one. A projector or 3D TV can still show "
        "3D in Half-SBS: switch the device to its Side-by-Side (SBS) 3D mode now (the picture may "
        "become doubled and unreadable), then press any key on the keyboard to start. 3D Format "
        "will be set to Half-SBS for you automatically.";
    // Some rows pin which flag wins. With cable, single-glasses and waiting flags all set, the
    // check shows the cable texts and two buttons, with no note or auto-start alert. The armed
    // half row sets the cable flag too and still gets the ordinary TV texts. The single-glasses
    // row has one OK button whose action is stop, since that dialog does not let the user continue
    // before 3D Mode is on.
    return {
        {"ask",
         glassesAskContent(en, "XREAL One"),
         "eyeglasses",
         DialogAccent::teal,
         "Is “XREAL One” AR/XR glasses?",
         "",
         {{Style::main,
           "If it is AR/XR glasses, the app will pick the right 3D format before converting."},
          {Style::hint,
           "For a regular monitor, a 3D projector or a 3D TV, answer “No” — or mark it yourself "
           "later with the glasses button after the display's name in each row."}},
         {},
         {},
         {{"No", false, Act::answerNo}, {"Yes, AR/XR glasses", true, Act::answerYes}},
         ""},
        {"check normal",
         glassesCheckContent({en, false, false, false}),
         "eyeglasses",
         DialogAccent::teal,
         "Enable 3D Mode on your glasses",
         "activate-3d-mode",
         {{Style::main, "Please enable 3D Mode or Full-SBS on your glasses before converting."},
          {Style::hint, kGlassesHint}},
         {},
         {},
         {{"Stop", false, Act::stop}, {"Continue", true, Act::proceed}},
         ""},
        {"check single-glasses, auto-start waiting",
         glassesCheckContent({en, false, true, true}),
         "eyeglasses",
         DialogAccent::teal,
         "Enable 3D Mode on your glasses",
         "activate-3d-mode",
         {{Style::main, "Please enable 3D Mode or Full-SBS on your glasses before converting."},
          {Style::note,
           "In single-glasses mode the app won't start converting until 3D Mode is on. Enable it "
           "on the glasses, then press Start again."},
          {Style::hint, kGlassesHint},
          {Style::alert,
           "Auto-Start is on: converting will begin by itself once 3D Mode is on. Stop cancels it "
           "this time."}},
         {},
         {},
         {{"OK", true, Act::stop}},
         ""},
        {"check cable warning (wins over the other flags)",
         glassesCheckContent({en, true, true, true}),
         "cable.connector.horizontal",
         DialogAccent::orange,
         "3D Full-SBS mode not found on your glasses",
         "cable-required",
         {{Style::main,
           "No full-resolution 3D Full-SBS mode (e.g. 3840×1080) was found from your glasses. "
           "This is usually caused by a cable or port with insufficient bandwidth — an HDMI 1.4 "
           "cable, an adapter, or a dock — the problem may come from your connection hardware."},
          {Style::lead, "There are 2 options to fix it:"}},
         {{"To enable 3D Full-SBS mode:",
           "Connect the glasses directly to a USB-C port that supports DisplayPort Alt Mode (DP "
           "1.2 or newer) — data-only USB-C ports cannot output video — or switch to an HDMI 2.0 "
           "or newer cable, then turn 3D Mode off and on again on the glasses."},
          {"Keep using your current cable:",
           "Switch to Half-SBS, which may work with your current cable (a normal 3D picture, but "
           "per-eye sharpness is lower than Full-SBS — Ratio is set to Stretch for you)."}},
         {},
         {{"Stop", false, Act::stop}, {"Use Half-SBS and start", true, Act::halfSbsAndProceed}},
         ""},
        {"armed glasses",
         glassesArmedContent({en, false, true}, ArmedVariant::glasses()),
         "keyboard",
         DialogAccent::purple,
         "Enable 3D on your glasses, then press any key on the keyboard",
         "activate-3d-mode-and-press-on-keyboard",
         {{Style::main,
           "Turn on 3D Mode or Full-SBS on your glasses now. Your screen may become unreadable "
           "once 3D is on — Then press any key on the keyboard to start converting."},
          {Style::hint, kGlassesHint},
          {Style::alert, kStopLine}},
         {},
         {},
         {{"Cancel", false, Act::armedCancel}, {"Start converting", true, Act::armedAttemptStart}},
         ""},
        {"armed glasses, cable warning",
         glassesArmedContent({en, true, true}, ArmedVariant::glasses()),
         "cable.connector.horizontal",
         DialogAccent::orange,
         "Full-resolution 3D mode not found",
         "cable-required",
         {{Style::main,
           "No full-resolution 3D mode (e.g. 3840×1080) was found from your glasses. This is "
           "usually caused by a cable or port with insufficient bandwidth — an HDMI 1.4 cable, an "
           "adapter, or a dock — not an app error."},
          {Style::note,
           "Full-SBS needs enough link bandwidth. Connect the glasses directly to a USB-C port "
           "that supports DisplayPort Alt Mode (DP 1.2 or newer) — data-only USB-C ports cannot "
           "output video — or switch to an HDMI 2.0 or newer cable, then turn 3D Mode off and on "
           "again on the glasses. Or set 3D Format to Half-SBS (lower per-eye sharpness, but "
           "works with your current cable)."},
          {Style::alert, kStopLine}},
         {},
         {{"Use Half-SBS and start", true, Act::armedHalfSbsStart}},
         {{"Cancel", false, Act::armedCancel}, {"Start converting", true, Act::armedAttemptStart}},
         ""},
        {"armed half, stop hotkey not registered",
         glassesArmedContent({en, true, false}, ArmedVariant::half()),
         "tv",
         DialogAccent::purple,
         "Set your 3D display to Side-by-Side, then press any key on the keyboard",
         "activate-sbs-on-display-and-press-on-keyboard",
         {{Style::main,
           "Switch your 3D projector or TV to Side-by-Side (SBS) 3D mode now. The picture may "
           "become doubled and unreadable once it is on — then press any key on the keyboard to "
           "start converting. The app will send a Half-SBS picture to this display and move your "
           "whole desktop onto it."},
          {Style::hint, kProjectorHint}},
         {},
         {},
         {{"Cancel", false, Act::armedCancel}, {"Start converting", true, Act::armedAttemptStart}},
         ""},
        {"armed noWide",
         glassesArmedContent({en, false, true},
                             ArmedVariant::noWide(QString::fromUtf8("Epson “Home” 3D"))),
         "tv",
         DialogAccent::orange,
         "No Full-SBS mode on this display",
         "activate-sbs-on-display-and-press-on-keyboard",
         {{Style::main, noWideMain}, {Style::hint, kProjectorHint}, {Style::alert, kStopLine}},
         {},
         {},
         {{"Cancel", false, Act::armedCancel},
          {"Use Half-SBS and start", true, Act::armedAttemptStart}},
         ""},
        {"launch reminder",
         glassesLaunchContent(en),
         "eyeglasses",
         DialogAccent::teal,
         "Enable 3D Mode on your glasses",
         "activate-3d-mode",
         {{Style::main,
           "Please enable 3D Mode or Full-SBS on your AR/XR glasses before starting a 3D "
           "conversion."},
          {Style::hint, kGlassesHint}},
         {},
         {},
         {{"OK", true, Act::stop}},
         "Don't show this again"},
    };
}

// Reports differences with EXPECT, so one wrong text does not hide the others in the same dialog.
// A differing number of texts is the exception and ends the whole test.
TEST(StartCheckContent, EveryEnglishTextStyleAndButton) {
    for (const Expected& e : englishCases()) {
        SCOPED_TRACE(e.name);
        const DialogContent& c = e.content;
        EXPECT_EQ(c.symbol, e.symbol);
        EXPECT_EQ(c.accent, e.accent);
        EXPECT_EQ(c.title, e.title);
        EXPECT_EQ(c.illustration, e.illustration);
        // Body items are sorted by kind into two lists. The order within each list is checked, but
        // not how the kinds are mixed: text, remedy, text gives the same lists as text, text,
        // remedy.
        std::vector<std::pair<Style, QString>> texts;
        std::vector<std::pair<QString, QString>> remedies;
        for (const DialogBodyItem& item : c.body) {
            if (item.kind == DialogBodyItem::Kind::text) {
                texts.emplace_back(item.style, item.text);
            } else {
                remedies.emplace_back(item.title, item.text);
            }
        }
        // Must be fatal: the loop below indexes both lists with the same i, and a shorter expected
        // list would be read past its end.
        ASSERT_EQ(texts.size(), e.texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].first, e.texts[i].first) << i;
            EXPECT_EQ(texts[i].second.toStdString(), e.texts[i].second.toStdString()) << i;
        }
        EXPECT_EQ(remedies, e.remedies);
        EXPECT_EQ(c.extraRow, e.extraRow);
        EXPECT_EQ(c.buttons, e.buttons);
        EXPECT_EQ(c.checkboxLabel, e.checkbox);
    }
}

// The Thai dialog has the same shape as the English one: same pictures, styles and actions, a
// Thai text in every place, and the display name where the English has it.
TEST(StartCheckContent, ThaiTwinOfEveryText) {
    // Markup in the name shows that it passes through as typed: an escaped or stripped name would
    // fail the check of the Thai title at the end.
    const QString name = QString::fromUtf8("XREAL <b>One</b>");
    struct Pair {
        const char* what;
        DialogContent en;
        DialogContent th;
    };
    // With the loops below there are 22 pairs: these 2, then 8 of the check and 12 of the armed
    // dialog.
    std::vector<Pair> pairs = {
        {"ask", glassesAskContent(AppLanguage::en, name), glassesAskContent(AppLanguage::th, name)},
        {"launch", glassesLaunchContent(AppLanguage::en), glassesLaunchContent(AppLanguage::th)},
    };
    // Covers each combination of flags, including those without a text of their own, so a Thai
    // branch that chooses differently from the English one shows up as a different shape.
    for (bool cable : {false, true}) {
        for (bool single : {false, true}) {
            for (bool waiting : {false, true}) {
                pairs.push_back({"check",
                                 glassesCheckContent({AppLanguage::en, cable, single, waiting}),
                                 glassesCheckContent({AppLanguage::th, cable, single, waiting})});
            }
        }
        for (const ArmedVariant& v :
             {ArmedVariant::glasses(), ArmedVariant::half(), ArmedVariant::noWide(name)}) {
            for (bool stop : {false, true}) {
                pairs.push_back({"armed", glassesArmedContent({AppLanguage::en, cable, stop}, v),
                                 glassesArmedContent({AppLanguage::th, cable, stop}, v)});
            }
        }
    }
    // The Unicode block for Thai. One such character is enough, since a Thai text also holds Latin
    // parts such as the display name.
    const QRegularExpression thai("[\u0E00-\u0E7F]");
    // Both conditions are needed: differing alone would accept another English wording, and a Thai
    // character alone would accept the same text in both languages.
    const auto expectThai = [&](const QString& en, const QString& th) {
        EXPECT_NE(en, th);
        EXPECT_TRUE(th.contains(thai)) << th.toStdString();
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(p.th.symbol, p.en.symbol);
        EXPECT_EQ(p.th.accent, p.en.accent);
        EXPECT_EQ(p.th.illustration, p.en.illustration);
        expectThai(p.en.title, p.th.title);
        ASSERT_EQ(p.th.body.size(), p.en.body.size());
        for (std::size_t i = 0; i < p.en.body.size(); ++i) {
            EXPECT_EQ(p.th.body[i].kind, p.en.body[i].kind);
            EXPECT_EQ(p.th.body[i].style, p.en.body[i].style);
            expectThai(p.en.body[i].text, p.th.body[i].text);
            // Only remedies are asked for a title; for text items neither this test nor the first
            // one looks at it.
            if (p.en.body[i].kind == DialogBodyItem::Kind::remedy) {
                expectThai(p.en.body[i].title, p.th.body[i].title);
            }
            // A text without the name passes with false on both sides. The English noWide text
            // opens with the name, so the Thai one must contain it and open with it too.
            EXPECT_EQ(p.th.body[i].text.contains(name), p.en.body[i].text.contains(name));
            EXPECT_EQ(p.th.body[i].text.startsWith(name), p.en.body[i].text.startsWith(name));
        }
        // Pointers keep the button rows from being copied into the list, and one loop body then
        // serves both rows. Titles must differ, while order, primary mark and action must agree.
        for (auto [en, th] :
             {std::pair{&p.en.buttons, &p.th.buttons}, std::pair{&p.en.extraRow, &p.th.extraRow}}) {
            ASSERT_EQ(th->size(), en->size());
            for (std::size_t i = 0; i < en->size(); ++i) {
                expectThai((*en)[i].title, (*th)[i].title);
                EXPECT_EQ((*th)[i].primary, (*en)[i].primary);
                EXPECT_EQ((*th)[i].action, (*en)[i].action);
            }
        }
        if (!p.en.checkboxLabel.isEmpty()) {
            expectThai(p.en.checkboxLabel, p.th.checkboxLabel);
        }
    }
    // The name in the Thai question sits between the same curly quotes.
    EXPECT_TRUE(glassesAskContent(AppLanguage::th, name).title.startsWith("“" + name + "”"));
}

TEST(StartCheckContent, StopLineOnlyWhileTheStartHotkeyIsRegistered) {
    struct Case {
        bool enabled;
        bool failed;
        bool shown;
    };
    // The full truth table. The line appears for enabled and not failed alone; a failure recorded
    // while hotkeys are off must not bring it back.
    for (const Case& c : {Case{true, false, true}, Case{true, true, false},
                          Case{false, false, false}, Case{false, true, false}}) {
        EXPECT_EQ(stopHotkeyRegistered(c.enabled, c.failed), c.shown);
        for (const ArmedVariant& v :
             {ArmedVariant::glasses(), ArmedVariant::half(), ArmedVariant::noWide("TV")}) {
            const DialogContent content = glassesArmedContent(
                {AppLanguage::en, false, stopHotkeyRegistered(c.enabled, c.failed)}, v);
            // Looks for the whole text in any body item, whatever its place or style; the table
            // above checks those.
            const bool hasLine = std::any_of(
                content.body.begin(), content.body.end(),
                [](const DialogBodyItem& i) { return i.text == QString::fromUtf8(kStopLine); });
            EXPECT_EQ(hasLine, c.shown) << c.enabled << c.failed;
        }
    }
}

TEST(StartCheckContent, ArmedVariantEquality) {
    EXPECT_EQ(ArmedVariant::glasses(), ArmedVariant::glasses());
    EXPECT_EQ(ArmedVariant::noWide("A"), ArmedVariant::noWide("A"));
    EXPECT_FALSE(ArmedVariant::noWide("A") == ArmedVariant::noWide("B"));
    EXPECT_FALSE(ArmedVariant::half() == ArmedVariant::glasses());
    // Even with an empty name noWide must differ from half, so the kind has to be part of the
    // comparison as well as the name.
    EXPECT_FALSE(ArmedVariant::noWide("") == ArmedVariant::half());
}

}  // namespace
}  // namespace ovistra
