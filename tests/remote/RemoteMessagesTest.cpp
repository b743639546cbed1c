/*
 * Pins the remote protocol's message bodies in both directions. Builders are compared with
 * expected JSON after parsing, and parsers are fed good, partial and broken input. The parsers
 * draw a line between a document that can't be used, which gives no result at all, and a single
 * bad field. In the report and stat messages a bad field falls back to unset or zero, whereas a
 * proof hello is refused when its mode, nonce or MAC is malformed. Times travel as eight raw bytes
 * and not as JSON.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "remote/RemoteMessages.h"
#include "remote/RemoteProto.h"

namespace ovistra {
namespace {

// Qt writes keys sorted, so documents are compared parsed, never as bytes.
QJsonObject parsed(const QByteArray& json) {
    // A raw newline can come only from indented output, since JSON escapes newlines inside
    // strings.
    EXPECT_FALSE(json.contains('\n')) << "compact form";
    return QJsonDocument::fromJson(json).object();
}
QJsonObject object(const char* json) {
    // Text that is not a JSON object comes back as an empty object, so a typo in an expected
    // document shows up as a mismatch with any message that has fields.
    return QJsonDocument::fromJson(json).object();
}

TEST(RemoteMessages, HostMessages) {
    // Chosen so that its base64 form contains a "/": the URL-safe alphabet would write "_" there
    // and fail the comparison. Sixteen bytes leave one over after five groups of three, hence the
    // two "=" at the end.
    const QByteArray nonce = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    EXPECT_EQ(
        parsed(RemoteMessages::challenge("HOST-1", nonce, true)),
        object(R"({"v":1,"host":"HOST-1","nonce":"ABEiM0RVZneImaq7zN3u/w==","pairing":true})"));
    EXPECT_EQ(parsed(RemoteMessages::auxChallenge("HOST-1", nonce)),
              object(R"({"v":1,"host":"HOST-1","aux":true,"nonce":"ABEiM0RVZneImaq7zN3u/w=="})"));
    EXPECT_EQ(parsed(RemoteMessages::welcome(false)), object(R"({"ok":true,"paired":false})"));
    EXPECT_EQ(parsed(RemoteMessages::auxWelcome()), object(R"({"ok":true,"aux":true})"));
    EXPECT_EQ(parsed(RemoteMessages::paired("1b4e28ba-2fa1-11d2-883f-0016d3cca427",
                                            QByteArray(32, '\0'), "HOST-1", "desk")),
              object(R"({"device_id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427",
                         "device_key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","host":"HOST-1","name":"desk"})"));
    // Without a reason the key is left out altogether, not written as null.
    EXPECT_EQ(parsed(RemoteMessages::streamStop(std::nullopt)), QJsonObject{});
    EXPECT_EQ(parsed(RemoteMessages::streamStop(QString("stopped"))),
              object(R"({"reason":"stopped"})"));
    EXPECT_EQ(parsed(RemoteMessages::status(RemoteStatus::busy)), object(R"({"code":"E_BUSY"})"));
    // The lowest byte, 08, goes first.
    EXPECT_EQ(RemoteMessages::time(0x0102030405060708ull).toHex(), "0807060504030201");
}

TEST(RemoteMessages, StreamStartWritesWholeNumbersAndTheFormat) {
    // The "sbs" value isn't passed in; the builder derives it. 2880x1080 gives "half" here, and
    // 3000x1080 gives "full" at the end of the test.
    const RemoteMessages::StreamStart half{2880, 1080, 60, 40'000'000,
                                           QByteArray::fromHex("0000000127")};
    const QByteArray json = RemoteMessages::streamStart(half);
    // Looks at the raw text because parsing would hide the difference: 4e+07 and 40000000 are the
    // same number once read, but only one is written as whole digits.
    EXPECT_TRUE(json.contains("\"bitrate\":40000000")) << json.constData();
    EXPECT_TRUE(json.contains("\"width\":2880")) << json.constData();
    EXPECT_EQ(parsed(json),
              object(R"({"codec":"video/avc","width":2880,"height":1080,"fps":60,"bitrate":40000000,
        "sbs":"half","av_base_ms":150,"csd":"AAAAASc=","audio":{"codec":"audio/mp4a-latm","rate":48000,"ch":2}})"));
    EXPECT_EQ(parsed(RemoteMessages::streamStart({3000, 1080, 60, 1, {}}))["sbs"], "full");
}

TEST(RemoteMessages, ProofHello) {
    // "/w==" is the single byte ff and "AAEC" is 00 01 02, so the fields below show that the
    // base64 has been decoded.
    auto ok = RemoteMessages::parseProofHello(
        R"({"device_id":"d1","mac":"AAEC","nonce":"/w==","mode":"auth"})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->mode, "auth");
    EXPECT_EQ(ok->clientNonce.toHex(), "ff");
    EXPECT_EQ(ok->mac.toHex(), "000102");
    EXPECT_EQ(ok->deviceID, "d1");
    // A device_id of the wrong type counts as absent and doesn't refuse the message; a phone that
    // is pairing has no id to give.
    auto noId =
        RemoteMessages::parseProofHello(R"({"mode":"pair","nonce":"","mac":"AAEC","device_id":7})");
    ASSERT_TRUE(noId);
    EXPECT_FALSE(noId->deviceID);
    EXPECT_TRUE(noId->clientNonce.isEmpty());

    // Each of these has one thing wrong, among them a missing or non-string mode, the URL-safe
    // base64 alphabet ("-_8"), short padding ("AA="), a null MAC and a non-ASCII character. Base64
    // is read strictly, so damaged input is refused and not decoded in part.
    for (const char* bad : {"", "[]", "not json", R"({"nonce":"AA==","mac":"AA=="})",
                            R"({"mode":1,"nonce":"AA==","mac":"AA=="})",
                            R"({"mode":"pair","nonce":"AA==","mac":"-_8"})",
                            R"({"mode":"pair","nonce":"AA=","mac":"AA=="})",
                            R"({"mode":"pair","nonce":"AA==","mac":null})",
                            R"({"mode":"pair","nonce":"AAé=","mac":"AA=="})"}) {
        EXPECT_FALSE(RemoteMessages::parseProofHello(bad)) << bad;
    }
}

TEST(RemoteMessages, ReportHello) {
    // The number 8 is accepted as a model and shown as text, and the control character becomes
    // U+FFFD. Of the two external displays the 3840 one is taken, and the builtin one is passed
    // over.
    auto r =
        RemoteMessages::parseReportHello(R"({"device":{"manufacturer":"Pixel\u0007Co","model":8,
        "os_release":"14","inst":"inst-1"},"displays":[{"kind":"external","w":1920,"h":1080,"refresh":60},
        {"kind":"builtin","w":1,"h":1},{"kind":"external","w":3840,"h":1080,"refresh":59.94}]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->description(), QString::fromUtf8("Pixel\uFFFDCo 8 · Android 14"));
    EXPECT_EQ(r->inst, "inst-1");
    ASSERT_TRUE(r->glasses);
    EXPECT_EQ(*r->glasses, (RemoteMessages::Glasses{3840, 1080, 59.94}));

    // An empty object is a valid report: missing names show as "?", and the optional parts stay
    // unset.
    auto empty = RemoteMessages::parseReportHello("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->description(), QString::fromUtf8("? ? · Android ?"));
    EXPECT_FALSE(empty->glasses);
    EXPECT_FALSE(empty->inst);
    EXPECT_FALSE(RemoteMessages::parseReportHello("[1]"));

    struct Case {
        const char* json;
        std::optional<RemoteMessages::Glasses> glasses;
    };
    // Numbers that don't fit become 0: a string, a fraction such as 1080.5 or a width of 1e30. The
    // refresh rate is a double, so 1e300 is kept. One element that is not an object voids the
    // whole display list, and "EXTERNAL" doesn't match because the kind is case-sensitive.
    const Case cases[] = {
        {R"({"displays":[{"kind":"external","w":"1920","h":1080.5,"refresh":"x"}]})",
         RemoteMessages::Glasses{0, 0, 0}},
        {R"({"displays":[{"kind":"external","w":1920,"h":1080,"refresh":1e300}]})",
         RemoteMessages::Glasses{1920, 1080, 1e300}},
        {R"({"displays":[{"kind":"external","w":1e30,"h":1080}]})",
         RemoteMessages::Glasses{0, 1080, 0}},
        {R"({"displays":[{"kind":"external","w":1920,"h":1080}, 5]})", std::nullopt},
        {R"({"displays":{"kind":"external"}})", std::nullopt},
        {R"({"device":"x","displays":[{"kind":"EXTERNAL","w":1,"h":1}]})", std::nullopt},
    };
    for (const Case& c : cases) {
        auto hello = RemoteMessages::parseReportHello(c.json);
        // Bad displays never cost the hello itself; only the glasses go missing.
        ASSERT_TRUE(hello) << c.json;
        EXPECT_EQ(hello->glasses, c.glasses) << c.json;
    }

    // Long phone-supplied names are cut to 64 code points (never inside a surrogate pair).
    const QString longName = QString(70, QChar('m'));
    // The cap applies twice. The model alone is cut from 70 to 64, then the joined text, an emoji,
    // a space and those 64 letters before the Android part, is cut to 64 again. The emoji takes
    // two UTF-16 units, so the joined text is counted after toUcs4().
    auto capped = RemoteMessages::parseReportHello(
        QJsonDocument(
            QJsonObject{{"device", QJsonObject{{"model", longName},
                                               {"manufacturer", QString::fromUtf8("😀")}}}})
            .toJson());
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->model->size(), 64);
    EXPECT_EQ(capped->description().toUcs4().size(), 64);
    EXPECT_TRUE(capped->description().startsWith(QString::fromUtf8("😀 m")));
}

TEST(RemoteMessages, StatAndPong) {
    // The echoed time is above 4294967295, so it would not survive a 32-bit field.
    auto s = RemoteMessages::parseStat(
        R"({"echo_us":123456789012,"decode_ms":4.5,"dropped":3,"fps":60})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->echoMicros, 123456789012u);
    EXPECT_EQ(s->decodeMs, 4.5);
    EXPECT_EQ(s->dropped, 3);
    EXPECT_EQ(s->fps, 60);
    auto wrong =
        RemoteMessages::parseStat(R"({"echo_us":-1,"decode_ms":"4","dropped":2.5,"fps":true})");
    ASSERT_TRUE(wrong);
    // True if even one field was set, so the single check covers all four.
    EXPECT_FALSE(wrong->echoMicros || wrong->decodeMs || wrong->dropped || wrong->fps);
    EXPECT_FALSE(RemoteMessages::parseStat("7"));

    // The first eight bytes are the time and the two after them are ignored; seven bytes are too
    // few.
    EXPECT_EQ(RemoteMessages::parsePong(QByteArray::fromHex("0807060504030201ffff")),
              0x0102030405060708ull);
    EXPECT_FALSE(RemoteMessages::parsePong(QByteArray::fromHex("08070605040302")));
}

}  // namespace
}  // namespace ovistra
