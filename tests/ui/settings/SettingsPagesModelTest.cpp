/*
 * Checks the rules behind the problem report and the update check without a window or a network.
 * For a report they decide when it may be sent, how the fields are trimmed and which line an
 * answer leads to. For an update they compare a manifest with a version passed in and give either
 * an offer or a status line. Errors and manifests are built by hand, which covers the failures a
 * server would have to produce.
 */
#include <gtest/gtest.h>

#include "ui/settings/SettingsPagesModel.h"

namespace ovistra::settings {
namespace {

TEST(ReportRules, SendNeedsAMessageAnAtAndNoReportOnItsWay) {
    // The last field is the expected answer, while the three before it are the inputs of canSend.
    struct Case {
        const char* email;
        const char* message;
        bool sending;
        bool can;
    };
    const Case cases[] = {
        {"me@example.com", "It flickers", false, true},
        {"@", "x", false, true},                   // nothing else about the address is checked
        {"  me@example.com\t", "x", false, true},  // blanks around the address are fine
        {"me.example.com", "It flickers", false, false},  // no "@"
        {"", "It flickers", false, false},
        {"me@example.com", "", false, false},
        {"me@example.com", " \n\t \n", false, false},    // only white space and line breaks
        {"me@example.com", "It flickers", true, false},  // one report at a time
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canSend(QString::fromUtf8(c.email), QString::fromUtf8(c.message), c.sending),
                  c.can)
            << c.email << " / " << c.message;
    }
    // The two fields are trimmed differently. The address loses spaces and tabs at its ends but
    // keeps a line break, whereas the message loses line breaks as well.
    EXPECT_EQ(sentEmail(" \tme@example.com \t"), "me@example.com");
    EXPECT_EQ(sentEmail("me@example.com\n"), "me@example.com\n");  // line breaks are not blanks
    // Only the ends are trimmed: the two spaces before "after a minute" stay, so indented text in
    // a report keeps its shape.
    EXPECT_EQ(sentMessage("\n\n  It flickers\n  after a minute \n\n"),
              "It flickers\n  after a minute");
}

TEST(ReportRules, OutcomesAndTheirLinesInBothLanguages) {
    auto error = [](const char* code, int status) {
        BackendError e;
        e.code = code;
        e.status = status;
        return e;
    };
    struct Case {
        std::optional<BackendError> error;
        ReportOutcome outcome;
        const char* en;
        bool isError;
    };
    // No error means sent, and RATE_LIMITED has a line of its own. The other codes here share one
    // line, whether the server refused the report, broke down or was never reached.
    const Case cases[] = {
        {std::nullopt, ReportOutcome::sent,
         "Your report was sent. Our team will look into the issue for you as soon as possible.",
         false},
        {error("RATE_LIMITED", 429), ReportOutcome::rateLimited,
         "Too many reports in a row — please try again later.", true},
        {error("OFFLINE", 0), ReportOutcome::failed,
         "Couldn't send the report — check your internet connection or try again later.", true},
        {error("INTERNAL", 503), ReportOutcome::failed,
         "Couldn't send the report — check your internet connection or try again later.", true},
        {error("VALIDATION_FAILED", 400), ReportOutcome::failed,
         "Couldn't send the report — check your internet connection or try again later.", true},
    };
    for (const Case& c : cases) {
        const ReportOutcome o = reportOutcome(c.error);
        EXPECT_EQ(o, c.outcome);
        const ReportResult en = reportResult(o, AppLanguage::en);
        const ReportResult th = reportResult(o, AppLanguage::th);
        EXPECT_EQ(en.text, QString::fromUtf8(c.en));
        EXPECT_EQ(en.isError, c.isError);
        EXPECT_EQ(th.isError, c.isError);
        EXPECT_NE(th.text, en.text);
    }
    EXPECT_EQ(reportSentLine(true), "support report sent (log attached: true)");
    EXPECT_EQ(reportSentLine(false), "support report sent (log attached: false)");
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // line begins with that text.
    EXPECT_EQ(reportFailedLine(error("OFFLINE", 0)).rfind("support report send failed: ", 0), 0u);
}

TEST(AboutUpdateCheck, OfferOrStatusLine) {
    auto manifest = [](std::optional<QString> linuxVersion) {
        AppVersionsResponse m;
        m.mac = "9.9.9";  // other platforms' entries are not looked at
        m.win = "9.9.9";
        m.linux_ = std::move(linuxVersion);
        return m;
    };
    // In each row exactly one of offer and en is set: a newer version gives an offer without a
    // status line, anything else a line without an offer.
    struct Case {
        const char* what;
        std::optional<AppVersionsResponse> manifest;
        std::optional<const char*> offer;
        std::optional<const char*> en;
    };
    // The running version is 1.3.0 in each case, so 1.4.0 is offered while 1.3.0 and 1.2.9 are
    // not. A manifest that lacks a Linux entry is told apart from having no manifest at all.
    const Case cases[] = {
        {"newer", manifest(QString("1.4.0")), "1.4.0", std::nullopt},
        {"same", manifest(QString("1.3.0")), std::nullopt, "You're on the latest version"},
        {"older", manifest(QString("1.2.9")), std::nullopt, "You're on the latest version"},
        {"no Linux entry", manifest(std::nullopt), std::nullopt, "No version for Linux is offered"},
        {"request failed", std::nullopt, std::nullopt, "Couldn't check — try again"},
    };
    for (const Case& c : cases) {
        const UpdateCheckResult r = updateCheckResult(c.manifest, u"1.3.0", AppLanguage::en);
        EXPECT_EQ(r.offer.has_value(), c.offer.has_value()) << c.what;
        if (r.offer && c.offer) {
            EXPECT_EQ(r.offer->version, *c.offer);
        }
        EXPECT_EQ(r.status.has_value(), c.en.has_value()) << c.what;
        if (r.status && c.en) {
            EXPECT_EQ(*r.status, QString::fromUtf8(*c.en)) << c.what;
            // The Thai line is asked for only where there is an English one, and it must exist and
            // differ.
            const auto th = updateCheckResult(c.manifest, u"1.3.0", AppLanguage::th).status;
            ASSERT_TRUE(th);
            EXPECT_NE(*th, *r.status);
        }
    }
    EXPECT_EQ(checkUpdateTitle(false, AppLanguage::en), "Check for Update");
    EXPECT_EQ(checkUpdateTitle(true, AppLanguage::en), "Checking…");
}

}  // namespace
}  // namespace ovistra::settings
