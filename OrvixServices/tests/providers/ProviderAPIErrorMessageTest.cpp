/*
 * Checks how a provider's error text becomes a structured payload, then a sentence for the user,
 * and how keys are hidden on the way. Parsing and user wording take the same optional status and
 * raw text, so one table row drives both. A payload can also be asked whether it is an
 * authentication error and which identifier names it; those rules are tested on payloads built by
 * hand. Key hiding is compared with the log redaction, which must recognise the same shapes
 * although it writes another marker.
 */
#include "providers/ProviderAPIErrorMessage.h"

#include "logging/AppLogger.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// One input with its two expected results. An absent payload or user text means nothing was
// recognised; an empty user text means an error was recognised but its message was blank.
struct ErrorWordingCase {
    const char* what;
    std::optional<qint64> statusCode;
    std::optional<QString> raw;
    std::optional<ProviderAPIErrorPayload> payload;
    std::optional<QString> userText;
};

// Only status and message must be given; the other fields stay absent unless a row names them,
// which keeps "absent" distinct from "empty" in the comparisons.
ProviderAPIErrorPayload errorPayload(std::optional<qint64> status, const char* message,
    std::optional<QString> type = {}, std::optional<QString> code = {}, std::optional<QString> param = {})
{
    return {status, QString::fromUtf8(message), std::move(type), std::move(code), std::move(param)};
}

} // namespace

TEST(ProviderAPIErrorMessage, TurnsEveryDialectIntoAPayloadAndAUserText)
{
    // The body holds a masked key, so the row using it also shows redaction inside parsing: the
    // full stop after the key survives. Its JSON null for "param" must come out as an absent
    // field.
    const QString openAIBody = QStringLiteral(
        R"({"error": {"message": "Incorrect API key provided: sk-abc***xyz.", "type": "invalid_request_error", "param": null, "code": "invalid_api_key"}})");
    // The rows follow the accepted shapes from most to least structured: error object, error text,
    // detail object, err_msg, top-level message, then prose. Values that are not text are turned
    // into it: 429 gives "429" and true gives "1". Unstructured text becomes a message only with a
    // status, given or taken from the wrapper, or with a known phrase. In the row with "} API
    // error 400: corrupted upload {" the closing brace comes first, so no JSON is cut out and the
    // text after the wrapper is used.
    const ErrorWordingCase cases[] = {
        {"no text", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"blank text, even with a status", 500, QStringLiteral(" \n "), std::nullopt, std::nullopt},
        {"an error object inside our own wrapper takes the wrapper's status", std::nullopt,
            QStringLiteral("API error 401: ") + openAIBody,
            errorPayload(401, "Incorrect API key provided: [redacted].", QStringLiteral("invalid_request_error"),
                QStringLiteral("invalid_api_key")),
            QStringLiteral("Invalid API key.")},
        {"a given status wins over the wrapper's", 500,
            QStringLiteral(R"(API error 401: {"error": {"message": "Server melted", "type": "server_error"}})"),
            errorPayload(500, "Server melted", QStringLiteral("server_error")), QStringLiteral("Server melted")},
        {"an error object without a message gives nothing", 400,
            QStringLiteral(R"({"error": {"type": "invalid_request_error"}})"), std::nullopt, std::nullopt},
        {"a numeric code and the detail of an error object", std::nullopt,
            QStringLiteral(R"({"error": {"detail": "Slow down", "status": "RESOURCE_EXHAUSTED", "code": 429}})"),
            errorPayload(std::nullopt, "Slow down", QStringLiteral("RESOURCE_EXHAUSTED"), QStringLiteral("429")),
            QStringLiteral("Slow down")},
        {"an error text with a top-level status", 403,
            QStringLiteral(R"({"error": "Forbidden here", "status": "PERMISSION_DENIED", "param": 7})"),
            errorPayload(403, "Forbidden here", QStringLiteral("PERMISSION_DENIED"), std::nullopt, QStringLiteral("7")),
            QStringLiteral("Forbidden here")},
        {"an error text of white space", 400, QStringLiteral(R"({"error": "   "})"), errorPayload(400, ""),
            QStringLiteral("")},
        {"a detail object", 422, QStringLiteral(R"({"detail": {"message": "Bad audio", "type": "invalid_file"}})"),
            errorPayload(422, "Bad audio", QStringLiteral("invalid_file")), QStringLiteral("Bad audio")},
        {"a detail text is not read: the whole body is the message", 404, QStringLiteral(R"({"detail": "Not here"})"),
            errorPayload(404, R"({"detail": "Not here"})"), QStringLiteral(R"({"detail": "Not here"})")},
        {"a detail text without a status is nothing", std::nullopt, QStringLiteral(R"({"detail": "Not here"})"),
            std::nullopt, std::nullopt},
        {"err_msg with a numeric err_code", std::nullopt,
            QStringLiteral(R"({"err_msg": "invalid credentials supplied", "err_code": 40001})"),
            errorPayload(std::nullopt, "invalid credentials supplied", std::nullopt, QStringLiteral("40001")),
            QStringLiteral("Invalid API key.")},
        {"a top-level message takes no status as type", 400,
            QStringLiteral(R"({"message": "Too long", "status": "x", "type": true})"),
            errorPayload(400, "Too long", QStringLiteral("1")), QStringLiteral("Too long")},
        {"prose without a phrase or status", std::nullopt, QStringLiteral("Something odd happened"), std::nullopt,
            std::nullopt},
        {"prose with a status", 502, QStringLiteral("  Bad gateway  "), errorPayload(502, "Bad gateway"),
            QStringLiteral("Bad gateway")},
        {"prose after our language-model wrapper", std::nullopt,
            QStringLiteral("LLM processing failed:   The model not found in your plan  "),
            errorPayload(std::nullopt, "The model not found in your plan"),
            QStringLiteral("The model not found in your plan")},
        {"a brace only before the other is no JSON", std::nullopt,
            QStringLiteral("} API error 400: corrupted upload {"), errorPayload(400, "corrupted upload {"),
            QStringLiteral("corrupted upload {")},
        {"JSON of another shape falls back to the text", 500, QStringLiteral(R"({"foo": 1})"),
            errorPayload(500, R"({"foo": 1})"), QStringLiteral(R"({"foo": 1})")},
    };
    for (const ErrorWordingCase& c : cases) {
        // Adds the row's label to any failure in the calls below.
        SCOPED_TRACE(c.what);
        // The user text can differ from the payload's message: a recognised authentication error
        // gets one fixed sentence, while the payload keeps the provider's own words.
        EXPECT_EQ(ProviderAPIErrorMessage::parse(c.statusCode, c.raw), c.payload);
        EXPECT_EQ(ProviderAPIErrorMessage::userFacingMessage(c.statusCode, c.raw), c.userText);
        // The forms without a status must act like an absent status. Rows that have a status are
        // left out because their expected results depend on it.
        if (!c.statusCode) {
            EXPECT_EQ(ProviderAPIErrorMessage::parse(c.raw), c.payload);
            EXPECT_EQ(ProviderAPIErrorMessage::userFacingMessage(c.raw), c.userText);
        }
    }
}

TEST(ProviderAPIErrorMessage, RedactsEveryProviderKeyShapeInMessagesAndLogs)
{
    struct Shape {
        const char* text;
        const char* sanitized;
    };
    // A bare prefix or a short tail is no key: "sk-" and "gsk_abc" stay. In "csk-" the leading c
    // must go too, although "sk-" alone would match from the second letter. Punctuation after a
    // key is kept.
    const Shape shapes[] = {
        {"key sk-proj-AbC_12-*x rejected", "key [redacted] rejected"},
        {"key sk- rejected", "key sk- rejected"},
        {"groq gsk_ABCDEFGHIJKLMNOPQRSTUVWX1", "groq [redacted]"},
        {"labs sk_0123456789abcdef0123456789", "labs [redacted]"},
        {"cerebras csk-abcdefghij0123456789xyz.", "cerebras [redacted]."},
        {"google AIzaSyA1234567890abcdefghij", "google [redacted]"},
        {"short gsk_abc stays", "short gsk_abc stays"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.text);
        EXPECT_EQ(ProviderAPIErrorMessage::sanitizedMessage(QString::fromUtf8(shape.text)),
            QString::fromUtf8(shape.sanitized));
        // Whether a row hides something is read from its expected text, so it needs no flag of its
        // own.
        const bool hidden = QString::fromUtf8(shape.sanitized).contains(QStringLiteral("[redacted]"));
        // Messages use square brackets and logs use angle brackets, so only the presence of the
        // marker is compared, not the whole text. A key shape added to one redaction but not the
        // other fails here once it has a row.
        EXPECT_EQ(redactSecrets(QString::fromUtf8(shape.text)).contains(QStringLiteral("<redacted>")), hidden)
            << "the log redaction hides the same shapes";
    }
}

TEST(ProviderAPIErrorPayload, TellsAuthenticationErrorsAndItsTypeIdentifier)
{
    // Status 401 is enough whatever the message says. With another status the type or the message
    // must carry a known phrase, in any case and with underscores or spaces as shown below.
    EXPECT_TRUE(errorPayload(401, "whatever").isAuthenticationError());
    EXPECT_TRUE(errorPayload(400, "x", QStringLiteral("WRONG_API_KEY")).isAuthenticationError());
    EXPECT_TRUE(errorPayload(400, "Check your API Key").isAuthenticationError());
    EXPECT_FALSE(errorPayload(400, "x", {}, {}, QStringLiteral("invalid_api_key")).isAuthenticationError())
        << "param is not examined";
    // The code wins over the type when both are present; the type is used only when there is no
    // code.
    EXPECT_EQ(
        errorPayload(400, "x", QStringLiteral("t"), QStringLiteral("c")).errorTypeIdentifier(), QStringLiteral("c"));
    EXPECT_EQ(errorPayload(400, "x", QStringLiteral("t")).errorTypeIdentifier(), QStringLiteral("t"));
}
