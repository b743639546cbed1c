/*
 * Checks how remote input payloads become events and how those events reach the desktop. The first
 * byte of a payload picks the operation, and the rest are its operands, with 16-bit numbers in
 * little-endian order. The decode tests call decodeRemoteInput directly; the fixture tests push
 * raw payloads through RemoteInputInjector::apply and read back what a fake backend wrote down.
 * The injector remembers which buttons are held from one payload to the next, so the steps within
 * a fixture test build on each other and can't be reordered freely.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "remote/RemoteInput.h"

namespace ovistra {
namespace {

// Takes ints so that values above 0x7F, such as 0xF6, can be listed without a narrowing error; the
// cast keeps the low eight bits.
QByteArray bytes(std::initializer_list<int> b) {
    QByteArray out;
    for (int v : b) out.append(static_cast<char>(v));
    return out;
}

using Text = RemoteInputText;
// The pieces are ordered: runs of text and special keys alternate just as they are to be typed.
Text text(std::initializer_list<std::variant<QString, RemoteSpecialKey>> pieces) {
    return Text{pieces};
}

// Missing operands are judged by operation: a move or scroll reads them as zero, while a button or
// key that is too short is refused. A number with one of its two bytes missing counts as missing
// too, so {1, 1, 0, 5} is dx 1, dy 0. Numbers are signed: F6 FF is 0xFFF6, which is -10.
TEST(RemoteInputDecode, EveryOperationAsOneTable) {
    struct Case {
        const char* what;
        QByteArray payload;
        std::optional<RemoteInputEvent> event;
    };
    // The operation byte is its own literal because a hex escape swallows all hex digits after it;
    // "\x05c" would be read as one character. The split literals in the table below do the same
    // before an "a".
    const QByteArray accented = QByteArray("\x05") + QString::fromUtf8("café!").toUtf8();
    // Bytes after the last operand are ignored, but text must be valid UTF-8 to its end or the
    // whole event is dropped. CR LF gives one enter and a lone CR gives one as well, while other
    // control characters become U+FFFD. Button 3 still decodes here; the injector is what ignores
    // it.
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"unknown op 0", bytes({0, 1, 2}), std::nullopt},
        {"unknown op 7", bytes({7}), std::nullopt},
        {"move, no operands", bytes({1}), RemoteInputMove{0, 0}},
        {"move right 10", bytes({1, 10, 0}), RemoteInputMove{10, 0}},
        {"move left 10", bytes({1, 0xF6, 0xFF, 0, 0}), RemoteInputMove{-10, 0}},
        {"move, half dy", bytes({1, 1, 0, 5}), RemoteInputMove{1, 0}},
        {"move extremes", bytes({1, 0x00, 0x80, 0xFF, 0x7F, 9}), RemoteInputMove{-32768, 32767}},
        {"button too short", bytes({2, 0}), std::nullopt},
        {"left down", bytes({2, 0, 1}), RemoteInputButton{0, true}},
        {"right up", bytes({2, 1, 0}), RemoteInputButton{1, false}},
        {"down is any non-zero", bytes({2, 2, 0x80}), RemoteInputButton{2, true}},
        {"button out of range", bytes({2, 3, 1}), RemoteInputButton{3, true}},
        {"scroll dy 5", bytes({3, 0, 0, 5, 0}), RemoteInputScroll{0, 5}},
        {"scroll, no operands", bytes({3}), RemoteInputScroll{0, 0}},
        {"key too short", bytes({4, 1}), std::nullopt},
        {"enter", bytes({4, 1, 0}), RemoteInputKey{RemoteSpecialKey::enter}},
        {"down", bytes({4, 8, 0}), RemoteInputKey{RemoteSpecialKey::down}},
        {"zoom in", bytes({4, 13, 0}), RemoteInputKey{RemoteSpecialKey::zoomIn}},
        {"zoom out", bytes({4, 14, 0}), RemoteInputKey{RemoteSpecialKey::zoomOut}},
        {"unassigned 9", bytes({4, 9, 0}), std::nullopt},
        {"unassigned 0", bytes({4, 0, 0}), std::nullopt},
        {"high byte", bytes({4, 1, 1}), std::nullopt},
        {"text", accented, text({QString::fromUtf8("café!")})},
        {"empty text", bytes({5}), text({})},
        {"lone 0xFF", bytes({5, 0xFF}), std::nullopt},
        {"truncated sequence", bytes({5, 'a', 0xC3}), std::nullopt},
        {"overlong slash", bytes({5, 0xC0, 0xAF}), std::nullopt},
        {"UTF-8 surrogate", bytes({5, 0xED, 0xA0, 0x80}), std::nullopt},
        {"newline and tab",
         QByteArray("\x05"
                    "a\nb\tc\r\nd\re"),
         text({QString("a"), RemoteSpecialKey::enter, QString("b"), RemoteSpecialKey::tab,
               QString("c"), RemoteSpecialKey::enter, QString("d"), RemoteSpecialKey::enter,
               QString("e")})},
        {"control characters",
         QByteArray("\x05"
                    "x\x1b[2J\x7f",
                    7),
         text({QString::fromUtf8("x\uFFFD[2J\uFFFD")})},
        {"NUL", bytes({5, 'a', 0, 'b'}), text({QString::fromUtf8("a\uFFFDb")})},
        {"recenter", bytes({6}), RemoteInputRecenter{}},
        {"recenter with extra bytes", bytes({6, 1, 2}), RemoteInputRecenter{}},
    };
    for (const Case& c : cases) {
        // Comparing the optionals covers refusals and events alike, and the row's name tells which
        // case failed.
        EXPECT_EQ(decodeRemoteInput(c.payload), c.event) << c.what;
    }
}

TEST(RemoteInputDecode, TextIsCappedAt4096CodePoints) {
    // One code point, but four UTF-8 bytes and two UTF-16 units, so a cap counted in bytes or in
    // QString units would give another result. The 4096 kept here take 8192 units, which is why
    // the check below counts after toUcs4().
    const QByteArray emoji = QString::fromUtf8("😀").toUtf8();
    QByteArray payload("\x05");
    for (int i = 0; i < 5000; ++i) payload += emoji;
    auto event = decodeRemoteInput(payload);
    ASSERT_TRUE(event);
    const auto& t = std::get<RemoteInputText>(*event);
    ASSERT_EQ(t.pieces.size(), 1u);
    EXPECT_EQ(std::get<QString>(t.pieces[0]).toUcs4().size(), 4096);
}

// Writes each action as a line of text in posted, so one list comparison checks the calls, their
// arguments and their order across pointer, buttons, keys and text. Tests steer it by changing the
// other fields between payloads.
struct FakeBackend : RemoteInputBackend {
    bool isTrusted = true;
    std::optional<QPoint> where = QPoint(100, 100);
    // Side by side, these cover x 0 to 5759 and y 0 to 1079; the clamping and centring numbers in
    // the tests follow from that.
    std::vector<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 3840, 1080)};
    QStringList posted;

    bool trusted() override { return isTrusted; }
    std::optional<QPoint> cursor() override { return where; }
    std::vector<QRect> displayBounds() override { return screens; }
    // No id means the first screen, so screens must not be empty on that path. An id other than 2
    // stands for a display that is gone.
    std::optional<QRect> displayBounds(std::optional<std::uint32_t> id) override {
        if (!id) return screens[0];
        if (*id == 2) return screens[1];
        return std::nullopt;
    }
    void movePointer(QPoint to, int dx, int dy, MoveKind kind, int number) override {
        posted << QString("move %1,%2 d%3,%4 kind%5 b%6")
                      .arg(to.x())
                      .arg(to.y())
                      .arg(dx)
                      .arg(dy)
                      .arg(int(kind))
                      .arg(number);
    }
    void pressButton(QPoint at, int button, bool down) override {
        posted << QString("button %1 %2 at %3,%4")
                      .arg(button)
                      .arg(down ? "down" : "up")
                      .arg(at.x())
                      .arg(at.y());
    }
    void scroll(int dy, int dx) override { posted << QString("scroll %1 %2").arg(dy).arg(dx); }
    void pressKey(RemoteSpecialKey key) override { posted << QString("key %1").arg(int(key)); }
    void typeText(const QString& t) override { posted << "type " + t; }
};

struct InjectorFixture : ::testing::Test {
    FakeBackend backend;
    std::vector<std::string> log;
    // Declared after backend and log because members are built in that order. It works on the
    // fixture's own backend, so changes a test makes there count from the next payload.
    RemoteInputInjector injector{backend, [this](std::string_view l) { log.emplace_back(l); }};
    // Clears the recorded lines first, so the result belongs to these payloads alone. Held
    // buttons, the target display and the log carry over from earlier runs.
    QStringList run(std::initializer_list<QByteArray> payloads) {
        backend.posted.clear();
        for (const auto& p : payloads) injector.apply(p);
        return backend.posted;
    }
};

TEST_F(InjectorFixture, DragsFollowTheButtonsHeld) {
    EXPECT_EQ(run({bytes({1})}), QStringList{"move 100,100 d0,0 kind0 b0"});
    // The fake cursor stays at 100,100 whatever is posted, so each move starts there again: 100 +
    // 10 = 110. The left button is still down when the next run begins.
    EXPECT_EQ(run({bytes({2, 0, 1}), bytes({1, 10, 0})}),
              (QStringList{"button 0 down at 100,100", "move 110,100 d10,0 kind1 b0"}));
    // Left and right: a left drag carrying button number 1.
    EXPECT_EQ(run({bytes({2, 1, 1}), bytes({1, 1, 0})}),
              (QStringList{"button 1 down at 100,100", "move 101,100 d1,0 kind1 b1"}));
    // Left and right must be released first, because a held left button decides the kind of drag;
    // with button 2 alone the kind is 3.
    EXPECT_EQ(run({bytes({2, 0, 0}), bytes({2, 1, 0}), bytes({2, 2, 1}), bytes({1})}),
              (QStringList{"button 0 up at 100,100", "button 1 up at 100,100",
                           "button 2 down at 100,100", "move 100,100 d0,0 kind3 b2"}));
    // One bit per button: 1 << 2 is 4.
    EXPECT_EQ(injector.buttonsDown(), 4u);
    // An out-of-range button passes the gate and changes nothing.
    EXPECT_TRUE(run({bytes({2, 3, 1})}).isEmpty());
    EXPECT_EQ(injector.buttonsDown(), 4u);
}

TEST_F(InjectorFixture, MovesStayInsideTheDisplaysAndDeltasAreKept) {
    // 5750 + 100 and 1070 + 100 run past the last pixel and are held at 5759,1079, yet the delta
    // stays 100,100, so the full motion still gets through at a screen edge.
    backend.where = QPoint(5750, 1070);
    EXPECT_EQ(run({bytes({1, 100, 0, 100, 0})}), QStringList{"move 5759,1079 d100,100 kind0 b0"});
    backend.where = QPoint(5, 5);
    EXPECT_EQ(run({bytes({1, 0xF6, 0xFF, 0xF6, 0xFF})}), QStringList{"move 0,0 d-10,-10 kind0 b0"});
    // With no known cursor position the move counts from 0,0.
    backend.where.reset();
    EXPECT_EQ(run({bytes({1, 3, 0, 4, 0})}), QStringList{"move 3,4 d3,4 kind0 b0"});
    // Without displays there is nothing to clamp to, so the sum goes out as it is: -50 + 1 = -49.
    backend.screens.clear();
    backend.where = QPoint(-50, 99999);
    EXPECT_EQ(run({bytes({1, 1, 0})}), QStringList{"move -49,99999 d1,0 kind0 b0"});
}

TEST_F(InjectorFixture, KeysTextScrollAndRecenter) {
    // The payload carries dx before dy, while the backend takes dy first, hence "scroll 5 0". Key
    // 9 doesn't decode and posts nothing.
    EXPECT_EQ(run({bytes({3, 0, 0, 5, 0}), bytes({4, 13, 0}), bytes({4, 9, 0})}),
              (QStringList{"scroll 5 0", "key 13"}));
    EXPECT_EQ(run({QByteArray("\x05"
                              "hi\nyou")}),
              (QStringList{"type hi", "key 1", "type you"}));
    // The centre of the first screen is 1920 / 2, 1080 / 2. The delta is zero because this is a
    // jump and not a motion.
    EXPECT_EQ(run({bytes({6})}), QStringList{"move 960,540 d0,0 kind0 b0"});
    // The second screen starts at x 1920 and is 3840 wide, so its centre is 1920 + 1920 = 3840.
    injector.setTargetDisplay(2u);
    EXPECT_EQ(run({bytes({6})}), QStringList{"move 3840,540 d0,0 kind0 b0"});
    injector.setTargetDisplay(7u);  // gone: nothing to centre on
    EXPECT_TRUE(run({bytes({6})}).isEmpty());
}

TEST_F(InjectorFixture, TrustGateLogsEachChangeOnce) {
    backend.isTrusted = false;
    // Three payloads are dropped, but the log gets one line, for the change of state.
    EXPECT_TRUE(run({bytes({1}), bytes({2, 0, 1}), bytes({4, 1, 0})}).isEmpty());
    EXPECT_EQ(injector.buttonsDown(), 0u) << "a dropped press is not remembered";
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], RemoteInputInjector::untrustedLine);
    backend.isTrusted = true;
    EXPECT_EQ(run({bytes({4, 1, 0}), bytes({4, 2, 0})}).size(), 2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], RemoteInputInjector::trustedLine);
    // Undecodable payloads never reach the gate.
    backend.isTrusted = false;
    // The backend is untrusted again, yet no line is added: {2, 0} is too short and 9 is no
    // operation, so both end at decoding.
    run({bytes({2, 0}), bytes({9})});
    EXPECT_EQ(log.size(), 2u);
}

}  // namespace
}  // namespace ovistra
