/*
 * Checks how a captured application context becomes prompt text, how it is classified and how it
 * survives JSON. Two builders supply the data: a bare context holding little more than the basic
 * application and extraction fields, and a rich one that extends it with window, focus, e-mail,
 * document, chat and tree data. The table-driven tests start from a fresh bare context and change
 * one aspect per row, so a failing row points at one rule. The JSON tests encode and decode the
 * same builders, which means a change to a builder also changes the expected summaries, key lists
 * and timestamps further down.
 */
#include "dictation/ExtractedApplicationContext.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvix;

namespace {

// Builds the smallest context the tests use. The optional fields stay unset, so its summary is the
// application line alone and its JSON holds just the ten keys listed in the round-trip test.
ExtractedApplicationContext minimal(const QString& name = "Mail", const QString& bundleId = "com.apple.mail")
{
    ExtractedApplicationContext c;
    c.applicationBundleId = bundleId;
    c.applicationName = name;
    c.applicationPID = 412;
    // Fixed in UTC so that the ISO 8601 text ends in Z and does not depend on the machine's time
    // zone.
    c.extractionTimestamp = QDateTime(QDate(2025, 3, 4), QTime(10, 20, 30), QTimeZone::utc());
    // One eighth is exact in binary, so the round-trip comparison cannot fail through rounding of
    // this value.
    c.extractionDuration = 0.125;
    c.extractionSuccess = true;
    return c;
}

// Fills the optional parts of the context on top of minimal(). Both the long expected summary and
// the JSON tests depend on these exact values.
ExtractedApplicationContext full()
{
    ExtractedApplicationContext c = minimal();
    c.windowTitle = "Re: Quarterly plan";
    c.windowBounds = QRectF(10, 20, 300, 400);
    c.webDomain = "mail.example.com";
    c.currentURL = "https://mail.example.com/inbox";
    c.visibleText = "Inbox";
    c.focusedElementText = "body";
    c.focusedElementRole = "AXTextArea";
    c.focusedElementType = "editor";
    c.focusedElementIsEditable = true;
    c.focusedElementValue = "Thanks, see you then";
    // The ellipsis is not ASCII, so the JSON text test also covers UTF-8 encoding and decoding.
    c.focusedElementPlaceholder = "Write…";
    c.selectedText = "see you";
    c.clipboardText = "agenda.pdf";
    // The unset optionals matter: the round-trip test looks for the missing type key in this
    // node's JSON.
    UIElementInfo leaf{
        QString("AXButton"), std::nullopt, QString("Send"), std::nullopt, true, true, QRectF(1, 2, 3, 4), {}};
    // One root with two equal leaves. The non-finite number test changes children[1], so the
    // second leaf has to stay.
    c.uiHierarchy = {UIElementInfo{
        QString("AXWindow"), std::nullopt, std::nullopt, std::nullopt, true, true, std::nullopt, {leaf, leaf}}};
    c.focusedElementProperties = {{"AXDescription", "Message body"}, {"AXFocused", "true"}};
    c.emailContext = EmailContext{
        {"Finance team", "Operations"}, {"cc@x"}, {}, QString("Quarterly plan"), QString("thread"), true, false, false};
    c.documentContext = DocumentContext{QString("Plan"), QString("docx"), std::nullopt, 1200, true,
        QDateTime(QDate(2025, 3, 1), QTime(8, 0), QTimeZone::utc())};
    c.messagingContext = MessagingContext{QString("#ops"), {"Ann", "Bo"}, false, true, std::nullopt, false};
    c.extractionErrors = {"web page unavailable"};
    return c;
}

} // namespace

TEST(ExtractedApplicationContext, PromptTextOfTheMailExample)
{
    ExtractedApplicationContext c = minimal();
    c.focusedElementRole = "AXTextArea";
    c.focusedElementIsEditable = true;
    c.focusedElementValue = "Thanks, see you then";
    // The cc and bcc names and the older mail text are set here but do not appear in the expected
    // summary, which takes the kind of mail, the subject and the main recipients.
    c.emailContext = EmailContext{{"Finance team", "Operations"}, {"cc"}, {"bcc"}, QString("Quarterly plan"),
        QString("older mail"), true, false, false};
    EXPECT_EQ(c.contextSummary(),
        "Application: Mail\n"
        "Focused Element: AXTextArea with content: Thanks, see you then\n"
        "Email Context: Replying to email - Subject: Quarterly plan - To: Finance team, "
        "Operations");

    EXPECT_EQ(minimal().contextSummary(), "Application: Mail");
    // Fixes the order of the lines as well as their text: application, window, domain, focused
    // element, selection, clipboard, then the e-mail, document and messaging parts. Parts within a
    // line are joined by " - " and names in a list by a comma and a space.
    EXPECT_EQ(full().contextSummary(),
        "Application: Mail\n"
        "Window: Re: Quarterly plan\n"
        "Domain: mail.example.com\n"
        "Focused Element: AXTextArea with content: Thanks, see you then\n"
        "Selected Text: see you\n"
        "Clipboard Text: agenda.pdf\n"
        "Email Context: Replying to email - Subject: Quarterly plan - To: Finance "
        "team, Operations\n"
        "Document Context: Document: Plan (docx) - 1200 words\n"
        "Messaging Context: Group chat - #ops - Participants: Ann, Bo");
}

TEST(ExtractedApplicationContext, PromptTextLines)
{
    // One row: a change applied to a fresh minimal() context and the whole summary expected
    // afterwards.
    struct Case {
        const char* what;
        std::function<void(ExtractedApplicationContext&)> change;
        QString expected;
    };
    // The first row shows that presence decides, not content: an empty title still yields a
    // "Window: " line, while an unset one yields none. The next two rows show that a focused
    // element needs both the editable flag and a value before it gets a line.
    const QList<Case> cases = {
        {"empty window title", [](auto& c) { c.windowTitle = QString(""); }, "Application: Mail\nWindow: "},
        {"editable, no value", [](auto& c) { c.focusedElementIsEditable = true; }, "Application: Mail"},
        {"value, not editable", [](auto& c) { c.focusedElementValue = QString("x"); }, "Application: Mail"},
        {"editable without role",
            [](auto& c) {
                // With no role set, the line falls back to the words "text field".
                c.focusedElementIsEditable = true;
                c.focusedElementValue = QString("draft");
            },
            "Application: Mail\nFocused Element: text field with content: draft"},
        {"multi-line selection kept whole", [](auto& c) { c.selectedText = QString("  one\ntwo  "); },
            "Application: Mail\nSelected Text:   one\ntwo  "},
        {"bare e-mail context", [](auto& c) { c.emailContext = EmailContext{}; }, "Application: Mail\nEmail Context: "},
        {"all e-mail flags",
            [](auto& c) {
                // The three flags are ranked, not combined. Composing wins over replying, and
                // replying wins over forwarding, as this row and the next one show.
                c.emailContext = EmailContext{{}, {}, {}, std::nullopt, std::nullopt, true, true, true};
            },
            "Application: Mail\nEmail Context: Composing email"},
        {"reply and forward",
            [](auto& c) {
                c.emailContext = EmailContext{{}, {}, {}, std::nullopt, std::nullopt, true, true, false};
            },
            "Application: Mail\nEmail Context: Replying to email"},
        {"forward with subject only",
            [](auto& c) {
                // With the reply and compose flags off, forwarding is named. The recipient list is
                // empty, so no "To:" part follows the subject.
                c.emailContext = EmailContext{{}, {}, {}, QString("Hi"), std::nullopt, false, true, false};
            },
            "Application: Mail\nEmail Context: Forwarding email - Subject: Hi"},
        {"word count of zero",
            [](auto& c) {
                // Zero is a known count and is printed; an unset count is left out, as in the next
                // row. The separator comes with the count even when no title precedes it, which
                // gives the two spaces after the colon.
                c.documentContext = DocumentContext{std::nullopt, std::nullopt, std::nullopt, 0, false, std::nullopt};
            },
            "Application: Mail\nDocument Context:  - 0 words"},
        {"document with section",
            [](auto& c) {
                c.documentContext = DocumentContext{
                    QString("Notes"), std::nullopt, QString("Intro"), std::nullopt, true, std::nullopt};
            },
            "Application: Mail\nDocument Context: Document: Notes - Section: Intro"},
        {"direct message and group chat",
            [](auto& c) {
                // Direct message takes precedence when the group flag is set as well.
                c.messagingContext = MessagingContext{std::nullopt, {}, true, true, std::nullopt, true};
            },
            "Application: Mail\nMessaging Context: Direct message"},
        {"channel without kind",
            [](auto& c) {
                // Neither kind is set, so the line starts with the separator before the channel
                // name, again leaving two spaces.
                c.messagingContext = MessagingContext{QString("general"), {}, false, false, std::nullopt, false};
            },
            "Application: Mail\nMessaging Context:  - general"},
        {"fields the prompt leaves out",
            [](auto& c) {
                // These five fields are carried in the context and its JSON but add nothing to the
                // summary.
                c.currentURL = QString("https://x");
                c.visibleText = QString("v");
                c.focusedElementText = QString("t");
                c.focusedElementPlaceholder = QString("p");
                c.windowBounds = QRectF(0, 0, 1, 1);
            },
            "Application: Mail"},
    };
    for (const Case& c : cases) {
        // Rebuilt for each row so that one change cannot leak into the next.
        ExtractedApplicationContext context = minimal();
        c.change(context);
        EXPECT_EQ(context.contextSummary(), c.expected) << c.what;
    }
}

TEST(ExtractedApplicationContext, ApplicationKinds)
{
    // The four flags are expected independently of one another, since one context can be of
    // several kinds.
    struct Case {
        QString bundleId;
        std::optional<QString> domain;
        bool browser, email, document, messaging;
    };
    // A bundle identifier or a web domain can set a kind. Chrome showing mail.google.com is both a
    // browser and an e-mail app, while an unlisted browser on outlook.live.com counts as e-mail
    // but not as a browser. Domains are compared with their case too, so MAIL.GOOGLE.COM matches
    // nothing.
    const QList<Case> cases = {
        {"com.apple.Safari", std::nullopt, true, false, false, false},
        {"com.apple.safari", std::nullopt, false, false, false, false}, // case matters
        {"com.google.Chrome", QString("mail.google.com"), true, true, false, false},
        {"com.mozilla.firefox", QString("docs.google.com"), true, false, true, false},
        {"com.microsoft.edgemac", QString("app.slack.com"), true, false, false, true},
        {"com.apple.mail", std::nullopt, false, true, false, false},
        {"com.microsoft.word", std::nullopt, false, false, true, false},
        {"com.tinyspeck.slackmacgui", std::nullopt, false, false, false, true},
        {"org.example.browser", QString("outlook.live.com"), false, true, false, false},
        {"org.example.browser", QString("MAIL.GOOGLE.COM"), false, false, false, false},
        {"org.example.browser", QString("discord.com"), false, false, false, true},
        {"org.example.browser", QString("teams.microsoft.com"), false, false, false, true},
        {"org.example.browser", QString("mail.yahoo.com"), false, true, false, false},
        {"org.example.browser", std::nullopt, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The name is the same "X" throughout, so the differences between rows come from the
        // identifier and the domain.
        ExtractedApplicationContext context = minimal("X", c.bundleId);
        context.webDomain = c.domain;
        const std::string label = c.bundleId.toStdString() + " " + c.domain.value_or("-").toStdString();
        EXPECT_EQ(context.isBrowser(), c.browser) << label;
        EXPECT_EQ(context.isEmailApp(), c.email) << label;
        EXPECT_EQ(context.isDocumentApp(), c.document) << label;
        EXPECT_EQ(context.isMessagingApp(), c.messaging) << label;
    }
}

TEST(ExtractedApplicationContext, JsonRoundTripAndRectangleForms)
{
    for (const ExtractedApplicationContext& c : {minimal(), full()}) {
        for (DateCodingStrategy dates : {DateCodingStrategy::deferredToDate, DateCodingStrategy::iso8601}) {
            // Encoding and decoding must share the same options, because the date strategy decides
            // how the timestamps are written and read.
            const CodingOptions options{dates};
            EXPECT_EQ(decodeJson<ExtractedApplicationContext>(encodeJson(c, options), options), c);
        }
    }

    const QJsonObject json = toJson(full()).toObject();
    // Two rectangle forms exist side by side: window bounds are a pair of pairs, origin then size,
    // whereas a tree node's bounds are four numbers in one flat array.
    EXPECT_EQ(json.value("windowBounds").toArray(), (QJsonArray{QJsonArray{10, 20}, QJsonArray{300, 400}}));
    const QJsonObject leaf = json["uiHierarchy"][0]["children"][0].toObject();
    EXPECT_EQ(leaf.value("bounds").toArray(), (QJsonArray{1, 2, 3, 4}));
    EXPECT_FALSE(leaf.contains("type")); // absent optionals are left out
    EXPECT_EQ(leaf.value("children").toArray(), QJsonArray{}); // empty lists are written

    const QJsonObject bare = toJson(minimal()).toObject();
    // QJsonObject returns its keys sorted, so this list must stay alphabetical. The empty error
    // list, property map and hierarchy are written; unset optionals are not.
    EXPECT_EQ(bare.keys(),
        (QStringList{"applicationBundleId", "applicationName", "applicationPID", "extractionDuration",
            "extractionErrors", "extractionSuccess", "extractionTimestamp", "focusedElementIsEditable",
            "focusedElementProperties", "uiHierarchy"}));
}

TEST(ExtractedApplicationContext, JsonDecodingRules)
{
    // A valid object that every case below copies and then spoils in one place, so a failure can
    // be traced to that key.
    const QJsonObject base = toJson(minimal()).toObject();
    auto decode = [](const QJsonObject& o) { return fromJson<ExtractedApplicationContext>(o); };

    // A tree node whose bounds are not four numbers has no bounds; the rest reads.
    QJsonObject withNode = base;
    // The unknown key is ignored, and the optional keys missing from this node do not stop it from
    // reading.
    withNode["uiHierarchy"] = QJsonArray{QJsonObject{{"role", "AXGroup"}, {"isEnabled", true}, {"isVisible", false},
        {"bounds", QJsonArray{1, 2, 3}}, {"children", QJsonArray{}}, {"unknown", 1}}};
    const auto decoded = decode(withNode);
    ASSERT_EQ(decoded.uiHierarchy.size(), 1);
    EXPECT_EQ(decoded.uiHierarchy[0].bounds, std::nullopt);
    EXPECT_EQ(decoded.uiHierarchy[0].role, "AXGroup");
    EXPECT_FALSE(decoded.uiHierarchy[0].isVisible);

    struct Case {
        const char* what;
        QString key;
        QJsonValue value; // undefined removes the key
    };
    // Lists, maps and flags are required even when empty or false, so leaving one out is an error
    // and not a default. Malformed window bounds also throw, unlike the malformed node bounds
    // above: four flat numbers are refused here because this field expects two pairs.
    const QList<Case> failures = {
        {"missing bundle id", "applicationBundleId", QJsonValue::Undefined},
        {"missing pid", "applicationPID", QJsonValue::Undefined},
        {"missing property map", "focusedElementProperties", QJsonValue::Undefined},
        {"missing errors", "extractionErrors", QJsonValue::Undefined},
        {"bad timestamp", "extractionTimestamp", "yesterday"},
        {"flat window bounds", "windowBounds", QJsonArray{1, 2, 3, 4}},
        {"window bounds of text", "windowBounds", QJsonArray{QJsonArray{"1", 2}, QJsonArray{3, 4}}},
        {"node without children", "uiHierarchy", QJsonArray{QJsonObject{{"isEnabled", true}, {"isVisible", true}}}},
        {"e-mail without flags", "emailContext",
            QJsonObject{{"recipients", QJsonArray{}}, {"ccRecipients", QJsonArray{}}, {"bccRecipients", QJsonArray{}}}},
        {"chat without participants", "messagingContext",
            QJsonObject{{"isDirectMessage", true}, {"isGroupChat", false}, {"isTyping", false}}},
    };
    for (const Case& c : failures) {
        // Works on a copy, so base stays valid for the next case.
        QJsonObject o = base;
        if (c.value.isUndefined())
            o.remove(c.key);
        else
            o[c.key] = c.value;
        EXPECT_THROW(decode(o), DecodingError) << c.what;
    }
}

TEST(ExtractedApplicationContext, JsonText)
{
    // The text form writes dates as ISO 8601, so reading it back below needs the same strategy
    // passed explicitly.
    const std::optional<QString> text = full().toJSONString();
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->contains("\"extractionTimestamp\": \"2025-03-04T10:20:30Z\"")) << text->toStdString();
    EXPECT_TRUE(text->contains('\n')); // indented
    EXPECT_EQ(decodeJson<ExtractedApplicationContext>(text->toUtf8(), {DateCodingStrategy::iso8601}), full());

    // JSON has no way to write NaN or infinity, so one such number anywhere makes the whole
    // conversion return no text.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ExtractedApplicationContext badDuration = minimal();
    badDuration.extractionDuration = inf;
    ExtractedApplicationContext badWindow = minimal();
    badWindow.windowBounds = QRectF(0, nan, 1, 1);
    ExtractedApplicationContext badNode = full();
    // Placed two levels deep to show that the failure is noticed inside nested nodes, not just at
    // the top.
    badNode.uiHierarchy[0].children[1].bounds = QRectF(0, 0, inf, 1);
    for (const auto& c : {badDuration, badWindow, badNode})
        EXPECT_EQ(c.toJSONString(), std::nullopt);
}
