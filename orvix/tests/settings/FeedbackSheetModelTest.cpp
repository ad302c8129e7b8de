/*
 * Checks the feedback sheet from typed text to posted request. The model validates the message and
 * address, adds diagnostic lines taken from the settings and the supplied facts, and sends the
 * result through a real TelegramFeedbackService to a loopback HTTP server. The tests follow
 * sendState through idle, sending, sent and failed, and check what each outcome does to the typed
 * text.
 */
#include "settings/FeedbackSheetModel.h"

#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "account/UserProfile.h"
#include "logging/TelegramFeedbackService.h"
#include "settings/SettingsKeys.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// Fixed facts make the composed text comparable word for word. buildVersion is left empty to reach
// the fallback, which prints the version as "1.4.0 (Unknown)".
FeedbackFacts feedbackTestFacts()
{
    return {.device = "desk",
        .operatingSystem = "Debian GNU/Linux 12 (bookworm)",
        .appVersion = "1.4.0",
        .buildVersion = {},
        .bundleId = "com.brentavox.orvix",
        .locale = "en_US",
        .timeZone = "UTC",
        .now = QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9), Qt::UTC)};
}

// The order of the members matters: the service takes its address from the server and uses the
// session, and the model refers to the service and the fakes.
struct FeedbackFixture {
    test::FakePlatform fakes;
    test::LoopbackHttpServer server;
    QNetworkAccessManager session;
    TelegramFeedbackService service;
    FeedbackSheetModel model;

    // An empty base means the fixture's own loopback server; another URL sends the requests
    // elsewhere, and the server then sees none of them.
    explicit FeedbackFixture(QUrl base = {}, QString token = QStringLiteral("bot-token"))
        : service(session, token, QStringLiteral("@orvix_feedback"), base.isEmpty() ? server.url() : base,
            std::chrono::seconds(30))
        , model({.settings = fakes.settings, .service = service, .facts = feedbackTestFacts})
    {
    }
    // Reads the whole profile, changes the address and writes it back, so the userId and deviceId
    // stay as they were.
    void profile(std::optional<QString> email)
    {
        UserProfile p = fakes.settings.value(SettingsKeys::userProfile);
        p.email = std::move(email);
        fakes.settings.setValue(SettingsKeys::userProfile, p);
    }
};

} // namespace

TEST(FeedbackSheetModelTest, ComposedTextIsTheTrimmedBodyAndTheDiagnosticLines)
{
    FeedbackFixture f;
    // Both addresses, this one and the contact address passed below, consist of spaces alone and
    // must come out as N/A, just like missing ones.
    f.profile(QStringLiteral("  "));
    const UserProfile profile = f.fakes.settings.value(SettingsKeys::userProfile);
    const QString text = FeedbackSheetModel::composeFeedbackText(QStringLiteral("\n\n  The pill froze.\nTwice.  \n"),
        QStringLiteral("   "), f.fakes.settings, feedbackTestFacts());
    // Outer whitespace is trimmed from the message but the line break inside it stays. The two ids
    // come from the stored profile, without braces and in upper case.
    const QString expected = QStringLiteral("The pill froze.\nTwice.\n\n---\n"
                                            "contactEmail: N/A\n"
                                            "profileEmail: N/A\n"
                                            "userId: %1\n"
                                            "deviceId: %2\n"
                                            "device: desk\n"
                                            "os: Debian GNU/Linux 12 (bookworm)\n"
                                            "appVersion: 1.4.0 (Unknown)\n"
                                            "bundleId: com.brentavox.orvix\n"
                                            "locale: en_US\n"
                                            "timeZone: UTC\n"
                                            "timestamp: 2025-03-07T14:05:09Z")
                                 .arg(profile.userId.toString(QUuid::WithoutBraces).toUpper(),
                                     profile.deviceId.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(text, expected);
}

TEST(FeedbackSheetModelTest, WhatIsTypedDecidesWhetherItCanBeSent)
{
    FeedbackFixture f;
    f.model.open();
    // The address of 250 letters plus "@b.io" has 255 characters, one over the limit of 254. The
    // 4000-character message is refused with no email problem, because its reason appears in
    // messageProblem instead.
    const struct {
        QString message;
        QString email;
        bool canSend;
        const char* emailProblem;
    } cases[] = {
        {"  \n ", "", false, ""},
        {"Hello", "", true, ""},
        {"Hello", "ada@example.org", true, ""},
        {"Hello", "not an address", false, "Enter an email address or leave this empty."},
        {"Hello", QString(250, 'a') + "@b.io", false, "An email address has at most 254 characters."},
        {QString(4000, 'x'), "", false, ""},
    };
    // One model serves every row, so both fields are set each time to leave nothing over from the
    // row before. The last row's long message stays in place for the check after the loop.
    for (const auto& c : cases) {
        f.model.setMessage(c.message);
        f.model.setEmail(c.email);
        EXPECT_EQ(f.model.canSend(), c.canSend) << c.message.left(10).toStdString() << " " << c.email.toStdString();
        EXPECT_EQ(f.model.emailProblem(), QString::fromUtf8(c.emailProblem));
    }
    EXPECT_TRUE(f.model.messageProblem().startsWith("4,"))
        << "the count is shown: " << f.model.messageProblem().toStdString();
}

TEST(FeedbackSheetModelTest, TheProfilesAddressFillsOnlyAnEmptyField)
{
    FeedbackFixture f;
    f.profile(QStringLiteral("ada@example.org"));
    f.model.open();
    EXPECT_EQ(f.model.email(), "ada@example.org");
    // The second open() finds a typed address in the field and must leave it alone, although the
    // profile still holds another one.
    f.model.setEmail(QStringLiteral("other@example.org"));
    f.model.open();
    EXPECT_EQ(f.model.email(), "other@example.org");
}

TEST(FeedbackSheetModelTest, ASendIsPostedAndTheSheetClosesAfterIt)
{
    FeedbackFixture f;
    // The handler is installed before send(), so the answer is ready when the request arrives.
    f.server.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{.status = 200, .body = R"({"ok":true})"};
    });
    f.model.open();
    f.model.setMessage(QStringLiteral("  Love the pill.  "));
    // Connected before sending, so a close request is recorded however soon it follows the
    // success.
    QSignalSpy closing(&f.model, &FeedbackSheetModel::closeRequested);
    f.model.send();
    EXPECT_EQ(f.model.sendState(), "sending");
    // A message is still in the field, but a running send blocks another one.
    EXPECT_FALSE(f.model.canSend());
    ASSERT_TRUE(waitUntil([&] { return f.model.sendState() == "sent"; }));
    EXPECT_EQ(f.model.statusText(), "Thanks! Your feedback was sent.");
    // Success empties the message, whereas the failure test below expects it to be kept.
    EXPECT_TRUE(f.model.message().isEmpty());
    ASSERT_EQ(f.server.requests().size(), 1);
    const QJsonObject posted = QJsonDocument::fromJson(f.server.requests()[0].body).object();
    EXPECT_EQ(posted.value("chat_id"), "@orvix_feedback");
    EXPECT_TRUE(posted.value("text").toString().startsWith("Love the pill.\n\n---\ncontactEmail: N/A"));
    EXPECT_TRUE(test::waitForSignal(closing));
}

TEST(FeedbackSheetModelTest, FailuresKeepWhatWasTypedAndClearOnTheNextEdit)
{
    // Listening lets the system pick a free port; closing it again leaves a local address where
    // nothing answers, so the connection is refused without a wait for the timeout.
    QTcpServer closedPort;
    ASSERT_TRUE(closedPort.listen(QHostAddress::LocalHost));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1").arg(closedPort.serverPort()));
    closedPort.close();

    const struct {
        // An empty status means the wording is not compared, since it depends on the network
        // error; the text must still not be empty.
        const char* name;
        QUrl base;
        const char* status;
    } cases[] = {
        {"500", {}, "The feedback service failed with status code 500."},
        {"refused", refused, ""},
    };
    for (const auto& c : cases) {
        // A new fixture for each row starts from an idle model. The 500 handler is used only by
        // the first row, whose empty base points to the loopback server.
        FeedbackFixture f(c.base);
        f.server.setHandler([](const test::LoopbackHttpServer::Request&) {
            return test::LoopbackHttpServer::Response{.status = 500, .body = "{}"};
        });
        f.model.open();
        f.model.setMessage(QStringLiteral("It broke"));
        f.model.setEmail(QStringLiteral("ada@example.org"));
        f.model.send();
        ASSERT_TRUE(waitUntil([&] { return f.model.sendState() == "failed"; })) << c.name;
        if (*c.status) {
            EXPECT_EQ(f.model.statusText(), QString::fromUtf8(c.status)) << c.name;
        }
        EXPECT_FALSE(f.model.statusText().isEmpty()) << c.name;
        EXPECT_EQ(f.model.message(), "It broke");
        EXPECT_EQ(f.model.email(), "ada@example.org");
        EXPECT_TRUE(f.model.canSend()) << "sending again needs no edit";
        // A single trailing space counts as an edit, which is enough to take the state from failed
        // back to idle.
        f.model.setEmail(QStringLiteral("ada@example.org "));
        EXPECT_EQ(f.model.sendState(), "idle") << c.name;
    }
}

TEST(FeedbackSheetModelTest, UnconfiguredItSaysSoAndNeverSends)
{
    // The empty base keeps the service pointed at the loopback server, so a request that did go
    // out would show up in requests().
    FeedbackFixture f({}, QString());
    f.model.open();
    f.model.setMessage(QStringLiteral("Hello"));
    EXPECT_FALSE(f.model.isConfigured());
    EXPECT_FALSE(f.model.canSend());
    f.model.send();
    // Runs the queued events first, so a send that starts late would be noticed by the two checks
    // below.
    test::handlePostedEvents();
    EXPECT_EQ(f.model.sendState(), "idle");
    EXPECT_TRUE(f.server.requests().isEmpty());
}
