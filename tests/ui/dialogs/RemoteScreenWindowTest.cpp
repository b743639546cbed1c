/*
 * Checks the remote screen dialogs at two levels: the functions that choose texts, sizes and QR
 * pixels are called directly, and the windows are driven live through an AppState built over a
 * fake clock, an in-memory settings store and a fake remote host. A window test changes the state,
 * clicks a button or fires the host's phase callback, lets Qt settle, then looks widgets up by
 * object name. The countdown follows the fake clock, while the frame-by-frame fold tests use an
 * AnimationClock, so both run without real waiting. Work posted to the event loop must be settled
 * before a window is inspected, and windows are closed before the AppState goes.
 */
#include <gtest/gtest.h>

#include <map>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include "fakes/FakeClock.h"
#include "fakes/InMemorySettingsStore.h"
#include "session/AppState.h"
#include "session/AppStateServices.h"
#include "session/RemoteHost.h"
#include "session/SessionFakes.h"
#include "support/AnimationClock.h"
#include "support/QrReader.h"
#include "support/TestSupport.h"
#include "ui/dialogs/QrCode.h"
#include "ui/dialogs/RemoteHalfNoticeWindow.h"
#include "ui/dialogs/RemoteScreenContent.h"
#include "ui/dialogs/RemoteScreenView.h"
#include "ui/dialogs/RemoteScreenWindow.h"
#include "ui/kit/Typography.h"

namespace ovistra {
namespace {

using namespace std::chrono_literals;
using Phase = RemoteHost::Phase;

TEST(RemoteScreenContent, CountdownGlassesAndManualLine) {
    struct Countdown {
        std::chrono::milliseconds elapsed;
        const char* en;
    };
    // Whole elapsed seconds are taken off 120, so a started second still counts as left: 900 ms
    // gives 120 - 0 = 120, 1000 ms gives 119, and 119.9 s gives 1. From 120 s on the text changes
    // to expired, and 600 s shows that the value does not run below zero.
    for (const Countdown& c :
         {Countdown{0ms, "QR valid for 120s"}, Countdown{900ms, "QR valid for 120s"},
          Countdown{1000ms, "QR valid for 119s"}, Countdown{119'900ms, "QR valid for 1s"},
          Countdown{120'000ms, "QR expired"}, Countdown{600'000ms, "QR expired"}}) {
        EXPECT_EQ(remoteCountdownText(AppLanguage::en, remoteCodeSecondsLeft(c.elapsed)), c.en)
            << c.elapsed.count();
    }
    EXPECT_EQ(remoteCountdownText(AppLanguage::th, 45), QString::fromUtf8("QR ใช้ได้อีก 45 วินาที"));
    EXPECT_EQ(remoteCountdownText(AppLanguage::th, 0), QString::fromUtf8("QR หมดอายุแล้ว"));

    struct Glasses {
        int w;
        const char* mode;
    };
    // The mode is chosen by width alone, with 3000 as the first width that counts as Full-SBS;
    // 2999 and 3000 pin both sides of that limit.
    for (const Glasses& g : {Glasses{3840, "Full-SBS"}, Glasses{3000, "Full-SBS"},
                             Glasses{2999, "Half-SBS"}, Glasses{1920, "Half-SBS"}}) {
        EXPECT_EQ(remoteGlassesLine(AppLanguage::en, g.w, 1080),
                  QString::fromUtf8("Glasses detected: %1×1080 (%2) — the 3D format follows the "
                                    "glasses' own mode automatically.")
                      .arg(g.w)
                      .arg(g.mode));
    }
    EXPECT_EQ(
        remoteGlassesLine(AppLanguage::th, 1920, 1200),
        QString::fromUtf8("พบแว่นแล้ว: 1920×1200 (Half-SBS) — รูปแบบ 3D จะปรับตามโหมดของแว่นอัตโนมัติ"));

    // With several addresses only the first is shown. A missing address or an empty PIN each
    // becomes a dash on its own, so the line keeps its shape when either is unavailable.
    EXPECT_EQ(remoteManualLine({"192.168.1.20", "10.0.0.5"}, "123456"),
              QString::fromUtf8("IP: 192.168.1.20  ·  PIN: 123456"));
    EXPECT_EQ(remoteManualLine({}, "123456"), QString::fromUtf8("IP: -  ·  PIN: 123456"));
    EXPECT_EQ(remoteManualLine({"192.168.1.20"}, ""),
              QString::fromUtf8("IP: 192.168.1.20  ·  PIN: -"));

    EXPECT_EQ(withoutScheme("https://ovistra.app/product"), "ovistra.app/product");
    // An address that has no scheme comes back unchanged, so the function can be applied to either
    // form.
    EXPECT_EQ(withoutScheme("ovistra.app/product"), "ovistra.app/product");
    const RemoteScreenTexts en =
        remoteScreenTexts(AppLanguage::en, "Ovistra", "https://x.example/product");
    EXPECT_EQ(en.steps[0],
              QString::fromUtf8("Install the Ovistra app on your smartphone — download it "
                                "at x.example/product."));
    const RemoteScreenTexts th =
        remoteScreenTexts(AppLanguage::th, "Ovistra", "https://x.example/product");
    EXPECT_EQ(
        th.steps[0],
        QString::fromUtf8("ติดตั้งแอป Ovistra บน Smartphone — สามารถดาวน์โหลดได้ที่ x.example/product"));

    struct Screen {
        Phase phase;
        RemoteScreen screen;
        double width;
    };
    // Off, waiting and dropped all lead to the pairing screen, so losing a phone brings the user
    // back to a place where pairing can start again. That screen is 720 wide; the screens that
    // carry a phone's name are 460.
    for (const Screen& s : {Screen{Phase::off(), RemoteScreen::pairing, 720},
                            Screen{Phase::waiting(), RemoteScreen::pairing, 720},
                            Screen{Phase::dropped(), RemoteScreen::pairing, 720},
                            Screen{Phase::confirm("P"), RemoteScreen::confirm, 460},
                            Screen{Phase::connected("P"), RemoteScreen::connected, 460},
                            Screen{Phase::noGlasses("P"), RemoteScreen::noGlasses, 460}}) {
        EXPECT_EQ(remoteScreenFor(s.phase), s.screen);
        EXPECT_EQ(remoteContentWidth(s.screen), s.width);
    }
}

// Whole pixels a module at every scale: each module's square is one colour, the code sits in a
// quiet zone of at least four white modules, and a reader finds the text.
TEST(QrCode, ModuleAlignedAtEveryScaleAndReadable) {
    const QString link =
        "ovistra://pair/1?h=abc&n=T3Zpc3RyYQ&p=47821&a=192.168.1.20&t=" + QString(43, 'x');
    const QrMatrix qr = encodeQr(link);
    ASSERT_FALSE(qr.empty());
    // Empty text gives an empty matrix, which callers can test for before drawing.
    EXPECT_TRUE(encodeQr("").empty());
    // The sides are 210 at scales 1, 1.25, 1.5, 1.75 and 2, with the halves rounded up: 262.5
    // becomes 263 and 367.5 becomes 368. Odd sizes matter because the side is then rarely a
    // multiple of the module count.
    for (int side : {210, 263, 315, 368, 420}) {
        SCOPED_TRACE(side);
        const QImage image = drawQr(qr, side);
        const int modules = qr.size + 2 * kQrQuietZone;
        // Integer division gives the largest whole-pixel module that fits. If the code took 53
        // modules with a quiet zone of 4 on each side, a side of 210 would give 3 pixels a module
        // and leave 210 - 159 = 51 pixels over.
        const int px = side / modules;
        ASSERT_GE(px, 1);
        // The left-over pixels are split between the two sides and the quiet zone is added, which
        // gives the first pixel of the code itself. In the same example that is 51 / 2 + 4 * 3 =
        // 25 + 12 = 37.
        const int origin = (side - px * modules) / 2 + kQrQuietZone * px;
        int wrong = 0;
        for (int my = 0; my < qr.size; ++my) {
            for (int mx = 0; mx < qr.size; ++mx) {
                const QRgb want = qr.at(mx, my) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                for (int y = 0; y < px; ++y) {
                    for (int x = 0; x < px; ++x) {
                        // Mismatches are summed rather than expected one by one, so a drawing that
                        // is off by a pixel gives one failure with a count instead of thousands of
                        // messages.
                        wrong += image.pixel(origin + mx * px + x, origin + my * px + y) != want;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        // Samples the left margin along the middle row and the bottom margin along the middle
        // column. When the left-over is odd the extra pixel falls on the right and bottom, so
        // those margins are at least as wide as origin and the same loop bound fits both.
        for (int i = 0; i < origin; ++i) {
            EXPECT_EQ(image.pixel(i, side / 2), qRgb(255, 255, 255));
            EXPECT_EQ(image.pixel(side / 2, side - 1 - i), qRgb(255, 255, 255));
        }
        EXPECT_EQ(test::readQrCodes(image), QStringList{link});
    }
}

// Owns the fakes and an AppState wired to them. The windows themselves are reached through static
// functions and do not belong to the fixture, so each test has to leave them closed for the next.
class RemoteWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::installApplicationFont();  // the Thai texts need the bundled Thai face
        host = std::make_shared<test::FakeRemoteHost>(events);
        windows = std::make_shared<RemoteScreenWindowsService>();
        AppStateServices services;
        services.clock = &clock;
        services.settings = &store;
        // Hands out the fixture's own host, so a test can set its fields and fire its callbacks
        // while the AppState uses the very same object.
        services.makeRemoteHost = [this]() -> std::shared_ptr<RemoteHost> { return host; };
        services.remoteWindows = windows;
        state = std::make_unique<AppState>(std::move(services));
    }
    // The windows go first and their pending deletions are run while the AppState still exists;
    // resetting the state earlier would leave views alive that were built on it.
    void TearDown() override {
        RemoteScreenWindow::close();
        if (auto* w = RemoteHalfNoticeWindow::window()) {
            w->hide();
        }
        settle();
        state.reset();
    }
    // Handling one event can post another, such as a layout pass or a deleteLater, hence several
    // rounds. Deferred deletions are sent explicitly because processEvents does not deliver them
    // outside a running event loop.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static RemoteScreenView* view() { return RemoteScreenWindow::view(); }
    // Searches the window afresh on each call, since a change of phase replaces widgets and a kept
    // pointer could dangle. Gives null both when there is no window and when no child has that
    // name and type.
    template <typename T = QWidget>
    static T* find(const char* name) {
        QWidget* w = RemoteScreenWindow::window();
        return w ? w->findChild<T*>(name) : nullptr;
    }
    // A missing label reads as an empty string, so a wrong screen shows up as a failed comparison
    // and not as a crash.
    static QString text(const char* name) {
        auto* l = find<QLabel>(name);
        return l ? l->text() : QString();
    }
    // Moves the fake clock and then settles, so whatever the new time set off has reached the
    // widgets before the test reads them.
    void advance(std::chrono::milliseconds d) {
        clock.advance(d);
        settle();
    }

    // Order matters here: members are destroyed in reverse, and the AppState holds plain pointers
    // to clock and store, so it is declared last and goes first. The host is likewise declared
    // after the events it records into.
    fakes::FakeClock clock;
    fakes::InMemorySettingsStore store;
    test::Events events;
    std::shared_ptr<test::FakeRemoteHost> host;
    std::shared_ptr<RemoteScreenWindowsService> windows;
    std::unique_ptr<AppState> state;
};

TEST_F(RemoteWindowTest, ShowingOpensAPairingWindowWithItsCountdown) {
    state->setRemoteScreenMode(true);
    settle();
    DialogWindow* w = RemoteScreenWindow::window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Ovistra");
    ASSERT_TRUE(view());
    // The view remembers which pairing code it was opened for. The fake host numbers its codes,
    // which is why the first one shows up as t=1 in the link and 000001 as the PIN.
    EXPECT_EQ(view()->generation(), host->generation);
    EXPECT_EQ(view()->qrString(), QStringLiteral("ovistra://pair/1?h=test&t=1"));
    EXPECT_EQ(text("remoteCountdown"), "QR valid for 120s");
    EXPECT_EQ(text("remoteManualLine"), QString::fromUtf8("IP: 192.168.1.20  ·  PIN: 000001"));
    EXPECT_EQ(view()->width(), 720);

    // 0.9 s in, no whole second has passed and the view still says 120. The next step lands on
    // 119.9 s, the last stretch in which the code counts as valid.
    advance(900ms);
    EXPECT_EQ(view()->secondsLeft(), 120);
    advance(119'000ms);  // 119.9 s
    EXPECT_EQ(text("remoteCountdown"), "QR valid for 1s");
    advance(100ms);
    // Refreshes the view directly at exactly 120 s, so the check does not depend on when its next
    // scheduled refresh falls.
    view()->tick();
    EXPECT_EQ(text("remoteCountdown"), "QR expired");
    EXPECT_FALSE(view()->codeValid());
    // The PIN disappears together with the code, so an expired PIN cannot be typed in by hand; the
    // address stays.
    EXPECT_EQ(text("remoteManualLine"), QString::fromUtf8("IP: 192.168.1.20  ·  PIN: -"));
    EXPECT_TRUE(find<QrCodeView>("qrCode")->dimmed());

    // "New QR": a fresh code and a countdown from 120.
    find<QAbstractButton>("remoteNewQR")->click();
    EXPECT_EQ(view()->generation(), 2u);
    EXPECT_EQ(text("remoteCountdown"), "QR valid for 120s");
    EXPECT_FALSE(find<QrCodeView>("qrCode")->dimmed());
}

// A code a phone has used, or one a newer window replaced, no longer shows as valid.
TEST_F(RemoteWindowTest, AUsedOrReplacedCodeIsNeverShownAsValid) {
    state->setRemoteScreenMode(true);
    settle();
    ASSERT_TRUE(view()->codeValid());
    // Only one of the 120 seconds passes before the check, so it is the used flag and not the
    // countdown that makes the code invalid. The view picks the flag up when it refreshes.
    host->codeUsed = true;
    advance(1000ms);
    EXPECT_FALSE(view()->codeValid());
    EXPECT_EQ(text("remoteCountdown"), "QR expired");
    EXPECT_EQ(text("remoteManualLine"), QString::fromUtf8("IP: 192.168.1.20  ·  PIN: -"));

    find<QAbstractButton>("remoteNewQR")->click();
    ASSERT_TRUE(view()->codeValid());
    // The host moves on to another code while the view still holds the number of its own. The
    // mismatch alone makes the view's code invalid, although its countdown has time left.
    host->newPairingToken();  // another window took over
    advance(1000ms);
    EXPECT_FALSE(view()->codeValid());
}

// Opening the window a second time keeps the window but gives it a new view with a new code. The
// replaced view must end at most its own code when it goes.
TEST_F(RemoteWindowTest, ShowingAgainReusesTheWindowAndTheOldViewCannotCloseTheNewCode) {
    state->setRemoteScreenMode(true);
    settle();
    DialogWindow* first = RemoteScreenWindow::window();
    advance(30'000ms);
    state->showRemoteWindow();
    settle();
    EXPECT_EQ(RemoteScreenWindow::window(), first);
    EXPECT_EQ(view()->generation(), 2u);
    EXPECT_EQ(text("remoteCountdown"), "QR valid for 120s");
    // Had the old view closed whatever code was live, there would be no live generation here and
    // the PIN would have been cleared, as happens when the window is closed.
    EXPECT_EQ(host->livePairingGeneration(), 2u);
    EXPECT_EQ(host->pin, "000002");
}

TEST_F(RemoteWindowTest, ConfirmationAndConnectedScreens) {
    state->setRemoteScreenMode(true);
    settle();
    // Fires the callback through which the host reports its phase, so the window is reached by way
    // of the AppState and not changed directly.
    host->onPhase(Phase::confirm(QStringLiteral("Pixel 8 · Android 15")));
    settle();
    EXPECT_EQ(view()->screen(), RemoteScreen::confirm);
    EXPECT_EQ(view()->width(), 460);
    EXPECT_EQ(text("remotePhoneDescription"), QString::fromUtf8("Pixel 8 · Android 15"));
    // Both answers are clicked in a row on the same screen. This works because the screen changes
    // with the host's phase and not with the click, and the recorded events show that each click
    // reached the host in order.
    find<QAbstractButton>("remoteDeny")->click();
    find<QAbstractButton>("remoteAllow")->click();
    EXPECT_EQ(events, (test::Events{"pairing denied", "pairing allowed"}));
    EXPECT_TRUE(RemoteScreenWindow::window()->isVisible()) << "the answer alone closes nothing";

    // The size is set before the phase is reported, so it is there when the connected screen is
    // filled in. A width of 3840 is above the 3000 limit and reads as Full-SBS.
    host->glasses = RemoteHost::GlassesSize{3840, 1080};
    host->onPhase(Phase::connected(QStringLiteral("Pixel 8")));
    settle();
    EXPECT_EQ(text("remoteGlassesLine"),
              QString::fromUtf8("Glasses detected: 3840×1080 (Full-SBS) — the 3D format follows "
                                "the glasses' own mode automatically."));
    host->glasses.reset();
    host->onPhase(Phase::noGlasses(QStringLiteral("Pixel 8")));
    settle();
    // The glasses line is gone from the window altogether, not just emptied, and another label
    // takes its place.
    EXPECT_FALSE(find<QLabel>("remoteGlassesLine"));
    EXPECT_TRUE(find<QLabel>("remoteGlassesNotSeen"));

    // Language: every text switches at once.
    state->setLanguage(AppLanguage::th);
    settle();
    EXPECT_TRUE(
        text("remoteGlassesNotSeen").startsWith(QString::fromUtf8("Smartphone ยังไม่เจอแว่น")));

    find<QAbstractButton>("remoteDone")->click();
    settle();
    EXPECT_FALSE(RemoteScreenWindow::window()->isVisible());
    EXPECT_TRUE(state->remoteScreenMode()) << "Done changes nothing else";
}

// The window's close button, "Close", and the mode going off each end the pairing window.
TEST_F(RemoteWindowTest, EveryWayOfClosingEndsThePairingCode) {
    const std::function<void()> closers[] = {
        [] { RemoteScreenWindow::window()->close(); },
        [] { RemoteScreenWindow::window()->findChild<QAbstractButton*>("remoteClose")->click(); },
        [this] { state->setRemoteScreenMode(false); },
    };
    // The same window is used for each way of closing, so one pass must not depend on how the one
    // before left the mode. Calling showRemoteWindow as well opens the window whether or not
    // setting the mode did.
    for (const auto& closeIt : closers) {
        state->setRemoteScreenMode(true);
        state->showRemoteWindow();
        settle();
        // Without a live code at this point the checks after closing would pass even if closing
        // did nothing.
        ASSERT_TRUE(host->livePairingGeneration());
        closeIt();
        settle();
        EXPECT_FALSE(RemoteScreenWindow::window()->isVisible());
        EXPECT_FALSE(host->livePairingGeneration());
        // Ending the code also clears the PIN, so neither way of pairing outlives the window.
        EXPECT_TRUE(host->pin.isEmpty());
    }
}

TEST_F(RemoteWindowTest, HalfNoticeHoldsTheStartUntilContinue) {
    int ran = 0;
    bool suppressedWhenRun = false;
    // The start is passed in as a continuation and kept by the window until the primary button is
    // clicked. The lambda also notes the setting at the moment it runs, which shows that the
    // checkbox is already in force when the start goes ahead.
    RemoteHalfNoticeWindow::show(*state, [&] {
        ++ran;
        suppressedWhenRun = state->remoteHalfNoticeSuppressed();
    });
    settle();
    DialogWindow* w = RemoteHalfNoticeWindow::window();
    ASSERT_TRUE(w && w->isVisible());
    EXPECT_EQ(w->content()->width(), 440);
    EXPECT_EQ(ran, 0);
    w->findChild<QAbstractButton*>("dontShowAgain")->click();
    // The checkbox is stored as soon as it is clicked, before Continue. That is why it survives
    // when the notice is later closed without continuing.
    EXPECT_EQ(store.boolValue("remoteHalfNoticeSuppressed"), true);
    w->findChild<QAbstractButton*>("primaryButton")->click();
    settle();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(suppressedWhenRun);
    EXPECT_FALSE(w->isVisible());

    // Closed by its close button: the start is abandoned, the checkbox stays.
    RemoteHalfNoticeWindow::show(*state, [&] { ++ran; });
    settle();
    // The pointer from the first opening is used again, as the notice window is hidden and reused
    // between openings rather than deleted.
    w->close();
    settle();
    EXPECT_FALSE(RemoteHalfNoticeWindow::hasContinuation());
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(state->remoteHalfNoticeSuppressed());

    // Two openings: only the second continuation can run.
    int first = 0;
    int second = 0;
    RemoteHalfNoticeWindow::show(*state, [&] { ++first; });
    // Replaces the continuation of the line before instead of queueing behind it. The notice also
    // opens although it is suppressed by now, so honouring that setting is left to the caller of
    // show().
    RemoteHalfNoticeWindow::show(*state, [&] { ++second; });
    settle();
    w->findChild<QAbstractButton*>("primaryButton")->click();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// "Show download QR" unfolds the 96-point code of the download page in 0.18 s, ease-in-out (and
// fades it in); "Hide QR" folds it back the same way.
TEST_F(RemoteWindowTest, DownloadQrUnfoldsAndFoldsBackWithItsAnimation) {
    EXPECT_EQ(kDownloadQrAnimation, (ui::Animation{180, ui::Curve::easeInOut}));
    state->setRemoteScreenMode(true);
    settle();
    auto* toggle = find<QAbstractButton>("remoteDownloadToggle");
    auto* fold = find("remoteDownloadFold");
    ASSERT_TRUE(toggle && fold);
    EXPECT_FALSE(fold->isVisible());
    test::AnimationClock animations;
    struct Step {
        bool unfold;
        const char* button;
        double end;
    };
    for (const Step& step : {Step{true, "Hide QR", 1}, Step{false, "Show download QR", 0}}) {
        SCOPED_TRACE(step.button);
        QTest::mouseClick(toggle, Qt::LeftButton);
        // The shown flag and the button text switch at the click, while productQRUnfolded moves
        // with the animation. The two therefore disagree until the last frame.
        EXPECT_EQ(view()->productQRShown(), step.unfold);
        EXPECT_EQ(toggle->text(), step.button);
        // 90 ms is half of 180 ms, and ease-in-out is symmetric about its middle, so the value is
        // 0.5 in both directions.
        animations.advance(90ms);
        EXPECT_NEAR(view()->productQRUnfolded(), 0.5, 0.01);
        // The code, its 6-point white margin and the 8 points above it, half unfolded.
        EXPECT_NEAR(fold->height(), (96 + 2 * 6 + 8) / 2.0, 1.5);
        EXPECT_TRUE(fold->isVisible());
        if (step.unfold) {
            const QImage midway = RemoteScreenWindow::window()->grab().toImage();
            EXPECT_TRUE(midway.save(QString::fromStdString(
                (test::outputDir() / "remote-download-midway.png").string())));
        }
        animations.advance(90ms);
        EXPECT_DOUBLE_EQ(view()->productQRUnfolded(), step.end);
        // Folded back to 0 the piece is hidden, not merely zero pixels high.
        EXPECT_EQ(fold->isVisible(), step.unfold);
        if (step.unfold) {
            EXPECT_EQ(fold->height(), 96 + 2 * 6 + 8);
            const QImage shown = RemoteScreenWindow::window()->grab().toImage();
            // Looks for the download address among the codes found, since the pairing code is in
            // the same picture.
            EXPECT_TRUE(test::readQrCodes(shown).contains(phoneAppDownloadURL()));
        }
    }
}

// The unfold's (and the fold's) last frame is the settled window: the window keeps its top edge
// and grows or shrinks downwards with the code, the pieces above the code never move, and where
// everything is when the animation ends is where it stays, in both languages.
TEST_F(RemoteWindowTest, DownloadQrSettlesWhereItsAnimationEnds) {
    state->setRemoteScreenMode(true);
    settle();
    // A snapshot of the window and its visible pieces. Comparing two of them compares every
    // position and size, and a piece visible in only one makes them unequal because its name is
    // missing from the other map.
    struct Place {
        QRect window;
        std::map<std::string, QRect> pieces;
        bool operator==(const Place&) const = default;
    };
    const auto place = [] {
        Place p;
        QWidget* w = RemoteScreenWindow::window();
        p.window = w->geometry();
        for (const char* name :
             {"remoteDownloadToggle", "remoteDownloadFold", "remoteDownloadQR",
              "remoteTroubleshooting", "remotePairSection", "remoteSteps", "remoteClose"}) {
            if (auto* piece = w->findChild<QWidget*>(name); piece && piece->isVisible()) {
                // Screen coordinates are used so that a piece also counts as moved when the window
                // carries it along.
                p.pieces[name] = QRect(piece->mapToGlobal(QPoint(0, 0)), piece->size());
            }
        }
        return p;
    };
    const auto print = [](const Place& p) {
        std::string out =
            "window " + std::to_string(p.window.y()) + "+" + std::to_string(p.window.height());
        for (const auto& [name, r] : p.pieces) {
            out += ", " + name + " " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                   std::to_string(r.width()) + "x" + std::to_string(r.height());
        }
        return out;
    };
    for (AppLanguage lang : {AppLanguage::en, AppLanguage::th}) {
        SCOPED_TRACE(lang == AppLanguage::en ? "en" : "th");
        state->setLanguage(lang);
        settle();
        auto* toggle = find<QAbstractButton>("remoteDownloadToggle");
        ASSERT_TRUE(toggle);
        test::AnimationClock animations;
        // Taken anew for each language, since the texts differ in length and so may the layout.
        const Place folded = place();
        for (bool unfold : {true, false}) {
            SCOPED_TRACE(unfold ? "unfold" : "fold");
            QTest::mouseClick(toggle, Qt::LeftButton);
            // Frame by frame, as a 60 Hz screen shows them, to the last one.
            std::vector<Place> frames;
            // At 16 ms a frame, 180 ms needs 12 frames: 11 reach 176 ms and the twelfth passes the
            // end. The limit also ends the loop if the animation is stuck, and the assertion after
            // it then reports that.
            for (int i = 0; i < 12 && view()->productQRUnfolded() != (unfold ? 1.0 : 0.0); ++i) {
                animations.advance(16ms);
                frames.push_back(place());
            }
            ASSERT_EQ(view()->productQRUnfolded(), unfold ? 1.0 : 0.0);
            // What runs after the animation: the window's fit, its second pass, repaints.
            for (int i = 0; i < 3; ++i) {
                animations.advance(16ms);
            }
            const Place settled = place();
            // The settled state goes in last, which puts the last animated frame at size() - 2.
            // The size check further down guards that index.
            frames.push_back(settled);
            for (const Place& frame : frames) {
                // Only the corner is compared, because the height is meant to change while the
                // window unfolds.
                EXPECT_EQ(frame.window.topLeft(), folded.window.topLeft()) << print(frame);
                for (const char* above : {"remoteSteps", "remotePairSection"}) {
                    EXPECT_EQ(frame.pieces.at(above), folded.pieces.at(above)) << above;
                }
                // Only the height on screen is compared for the button: its text changes with the
                // click, and its width may change with it.
                EXPECT_EQ(frame.pieces.at("remoteDownloadToggle").y(),
                          folded.pieces.at("remoteDownloadToggle").y());
            }
            ASSERT_GE(frames.size(), 2u);
            const Place& lastFrame = frames[frames.size() - 2];
            EXPECT_EQ(lastFrame, settled)
                << "last frame " << print(lastFrame) << "\nsettled    " << print(settled);
            if (!unfold) {
                // Folding must lead back to the exact starting layout, hidden pieces included, so
                // that repeated use does not make the window creep.
                EXPECT_EQ(settled, folded) << print(settled) << "\n" << print(folded);
            } else {
                const auto path =
                    test::outputDir() / (std::string("remote-download-unfolded-") +
                                         (lang == AppLanguage::en ? "en" : "th") + ".png");
                EXPECT_TRUE(RemoteScreenWindow::window()->grab().toImage().save(
                    QString::fromStdString(path.string())));
            }
        }
    }
}

// Every screen in both languages, for the eye (build/test-output/remote-*.png); the pairing
// screen's QR code is read back from the picture.
TEST_F(RemoteWindowTest, Screenshots) {
    // Resizes the window to its current content before taking the picture, since the screens
    // differ in size. File names are built from the screen and the language, for example
    // remote-confirm-en.png.
    const auto save = [](QWidget* w, const std::string& name, AppLanguage lang) {
        settle();
        w->adjustSize();
        const QImage image = w->grab().toImage();
        const auto path = test::outputDir() / ("remote-" + name + "-" +
                                               (lang == AppLanguage::en ? "en" : "th") + ".png");
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
        return image;
    };
    for (AppLanguage lang : {AppLanguage::en, AppLanguage::th}) {
        state->setLanguage(lang);
        state->setRemoteScreenMode(true);
        // Starts each language on the waiting phase, as the pass before ended on the one without
        // glasses.
        host->onPhase(Phase::waiting());
        settle();
        QWidget* w = RemoteScreenWindow::window();
        const QImage pairing = save(w, "pairing", lang);
        // Expects exactly one code, so it also shows that the download code is folded away at
        // first.
        EXPECT_EQ(test::readQrCodes(pairing), QStringList{view()->qrString()});
        view()->toggleProductQR();
        const QImage download = save(w, "pairing-download", lang);
        EXPECT_TRUE(test::readQrCodes(download).contains(phoneAppDownloadURL()));
        // One second past the 120 the code lives for, so the picture shows the expired state.
        advance(121'000ms);
        save(w, "expired", lang);
        host->onPhase(Phase::dropped());
        save(w, "dropped", lang);
        host->onPhase(Phase::confirm(QStringLiteral("Pixel 8 · Android 15")));
        save(w, "confirm", lang);
        host->glasses = RemoteHost::GlassesSize{3840, 1080};
        host->onPhase(Phase::connected(QStringLiteral("Pixel 8 · Android 15")));
        save(w, "connected", lang);
        host->glasses.reset();
        host->onPhase(Phase::noGlasses(QStringLiteral("Pixel 8 · Android 15")));
        save(w, "no-glasses", lang);
        state->setRemoteScreenMode(false);
        RemoteHalfNoticeWindow::show(*state, [] {});
        save(RemoteHalfNoticeWindow::window(), "half-notice", lang);
        // Hidden by hand because turning the mode off concerns the pairing window; the notice
        // would otherwise stay open into the next language.
        RemoteHalfNoticeWindow::window()->hide();
    }
}

}  // namespace
}  // namespace ovistra
