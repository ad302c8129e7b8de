/*
 * Turns the raw text of a failed request into a structured payload or a short sentence for the
 * user. parse settles the status code, cuts the body out of its wrapper, tries the known JSON
 * shapes in a fixed order and only then considers the body as prose. userFacingMessage runs parse
 * and replaces authentication failures with a fixed sentence. Wherever a payload is built, its
 * message goes through sanitizedMessage first.
 */
#include "providers/ProviderAPIErrorMessage.h"

#include "providers/ProviderKeyShapes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace orvix {

namespace {

// A string as itself, a number (or Boolean, as 1 or 0) as its decimal text; anything else is absent.
std::optional<QString> errorJsonText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Whole numbers print without an exponent: 1000000 gives "1000000", where the 'g' format
        // below would give "1e+06". The bound keeps the cast to qint64 in range and stays under
        // 2^53, up to which a double holds whole numbers exactly. A value such as 2.5 takes the
        // line below.
        if (std::trunc(number) == number && std::abs(number) < 9.0e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    return std::nullopt;
}

// Has to accept no kind of value that errorJsonText turns down: callers dereference that
// function's result right after this check, without testing it.
bool isTextOrNumber(const QJsonValue& value)
{
    return value.isString() || value.isDouble() || value.isBool();
}

// Shapes 1 and 3: an "error" or "detail" object.
std::optional<ProviderAPIErrorPayload> payloadFromErrorObject(
    const QJsonObject& object, std::optional<qint64> statusCode)
{
    std::optional<QString> message = errorJsonText(object.value(QLatin1StringView("message")));
    // "detail" is consulted only when "message" is missing or is neither text, number nor Boolean.
    // A blank message is not replaced by it and yields no payload.
    if (!message)
        message = errorJsonText(object.value(QLatin1StringView("detail")));
    if (!message || message->trimmed().isEmpty())
        return std::nullopt;
    // The same fallback as for the message: {"message":"x","status":"NOT_FOUND"} gives type
    // "NOT_FOUND", but a "type" beside it would win.
    std::optional<QString> type = errorJsonText(object.value(QLatin1StringView("type")));
    if (!type)
        type = errorJsonText(object.value(QLatin1StringView("status")));
    return ProviderAPIErrorPayload{statusCode, ProviderAPIErrorMessage::sanitizedMessage(*message), type,
        errorJsonText(object.value(QLatin1StringView("code"))),
        errorJsonText(object.value(QLatin1StringView("param")))};
}

// The JSON dialects; absent when none applies (then the plain-text fallback decides). `decided` tells a
// shape that applied but gave nothing from no shape at all.
std::optional<ProviderAPIErrorPayload> payloadFromJsonBody(
    const QString& body, std::optional<qint64> statusCode, bool& decided)
{
    decided = false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    // Malformed JSON, or a top-level array, leaves `decided` false, so parse goes on to treat the
    // body as prose.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    // The order of the shapes matters because a body can fit several: with both "error" and
    // "message" present, "error" wins. An "error" that is null or an array fits neither test below
    // and lets the later shapes try.
    const QJsonValue errorValue = root.value(QLatin1StringView("error"));
    if (errorValue.isObject()) {
        // Set before the object is read, so that an error object without a usable message ends in
        // no payload instead of having its raw JSON shown as prose.
        decided = true;
        return payloadFromErrorObject(errorValue.toObject(), statusCode);
    }
    // The error is the text itself and its companions sit beside it: {"error":"bad","code":7}
    // gives message "bad" and code "7".
    if (isTextOrNumber(errorValue)) {
        decided = true;
        std::optional<QString> type = errorJsonText(root.value(QLatin1StringView("type")));
        if (!type)
            type = errorJsonText(root.value(QLatin1StringView("status")));
        return ProviderAPIErrorPayload{statusCode,
            ProviderAPIErrorMessage::sanitizedMessage(*errorJsonText(errorValue)), type,
            errorJsonText(root.value(QLatin1StringView("code"))),
            errorJsonText(root.value(QLatin1StringView("param")))};
    }
    const QJsonValue detail = root.value(QLatin1StringView("detail"));
    if (detail.isObject()) {
        decided = true;
        return payloadFromErrorObject(detail.toObject(), statusCode);
    }
    // This dialect has its own key for the code and supplies neither type nor param.
    const QJsonValue errMsg = root.value(QLatin1StringView("err_msg"));
    if (isTextOrNumber(errMsg)) {
        decided = true;
        return ProviderAPIErrorPayload{statusCode, ProviderAPIErrorMessage::sanitizedMessage(*errorJsonText(errMsg)),
            std::nullopt, errorJsonText(root.value(QLatin1StringView("err_code"))), std::nullopt};
    }
    // Tried last, so a top-level "message" counts only when none of the shapes above applied.
    const QJsonValue message = root.value(QLatin1StringView("message"));
    if (isTextOrNumber(message)) {
        decided = true;
        return ProviderAPIErrorPayload{statusCode, ProviderAPIErrorMessage::sanitizedMessage(*errorJsonText(message)),
            errorJsonText(root.value(QLatin1StringView("type"))), errorJsonText(root.value(QLatin1StringView("code"))),
            errorJsonText(root.value(QLatin1StringView("param")))};
    }
    return std::nullopt;
}

// Prose is taken as an error without a status code only when it says one of these.
constexpr std::array<QLatin1StringView, 8> errorPhrases = {
    QLatin1StringView("api key"),
    QLatin1StringView("invalid credentials"),
    QLatin1StringView("model not found"),
    QLatin1StringView("not accessible"),
    QLatin1StringView("do not have access"),
    QLatin1StringView("invalid file format"),
    QLatin1StringView("unsupported data"),
    QLatin1StringView("corrupted"),
};

// Looked for in the type, code and message alike, so the list mixes identifiers written with
// underscores and phrases found in prose.
constexpr std::array<QLatin1StringView, 5> authenticationPhrases = {
    QLatin1StringView("invalid_api_key"),
    QLatin1StringView("wrong_api_key"),
    QLatin1StringView("invalid_auth"),
    QLatin1StringView("api key"),
    QLatin1StringView("invalid credentials"),
};

// Only the text is lower-cased, so the phrases have to be written in lower case or they never
// match. A phrase counts anywhere in the text, even inside a longer word.
template <size_t N>
bool containsAnyPhrase(const QString& text, const std::array<QLatin1StringView, N>& phrases)
{
    const QString lowered = text.toLower();
    for (const QLatin1StringView phrase : phrases) {
        if (lowered.contains(phrase))
            return true;
    }
    return false;
}

} // namespace

bool ProviderAPIErrorPayload::isAuthenticationError() const
{
    // An absent status compares unequal to 401, so the text fields then decide.
    if (statusCode == 401)
        return true;
    // The message is wrapped in an optional so that all three share one type in the list. Status
    // 403 with code "invalid_api_key" is therefore an authentication error too.
    for (const std::optional<QString>& field : {type, code, std::optional<QString>(message)}) {
        if (field && containsAnyPhrase(*field, authenticationPhrases))
            return true;
    }
    return false;
}

namespace ProviderAPIErrorMessage {

QString sanitizedMessage(const QString& message)
{
    QString result = message.trimmed();
    if (result.isEmpty())
        return result;
    // Replaces each match and leaves the words around it, so the rest of the explanation stays
    // readable.
    result.replace(providerKeyPattern(false), QStringLiteral("[redacted]"));
    return result;
}

std::optional<ProviderAPIErrorPayload> parse(std::optional<qint64> statusCode, const std::optional<QString>& rawMessage)
{
    if (!rawMessage)
        return std::nullopt;
    const QString text = rawMessage->trimmed();
    if (text.isEmpty())
        return std::nullopt;

    // A status given by the caller is never overridden by the text. This search runs on the whole
    // text, before the body is cut out, because the wrapper holding the digits is dropped below.
    if (!statusCode) {
        static const QRegularExpression statusPattern(QStringLiteral("API error\\s+(\\d+)"));
        const QRegularExpressionMatch match = statusPattern.match(text);
        if (match.hasMatch()) {
            bool fits = false;
            // Digits too long for a qint64 leave the status absent; "API error 429: ..." gives
            // 429.
            const qint64 code = match.captured(1).toLongLong(&fits);
            if (fits)
                statusCode = code;
        }
    }

    QString body;
    const qsizetype open = text.indexOf(u'{');
    const qsizetype close = text.lastIndexOf(u'}');
    static const QRegularExpression wrapperPattern(QStringLiteral("API error\\s+\\d+:\\s*"));
    static const QLatin1StringView llmWrapper("LLM processing failed:");
    // Runs from the first opening brace to the last closing one, so nested objects stay whole and
    // text on either side is dropped: API error 400: {"error":{"message":"x"}} (failed) leaves
    // {"error":{"message":"x"}}. The wrappers below are looked for only when there is no such
    // pair.
    if (open >= 0 && close >= open) {
        body = text.mid(open, close - open + 1);
    } else if (const QRegularExpressionMatch wrapped = wrapperPattern.match(text); wrapped.hasMatch()) {
        // "API error 503: Service down" leaves "Service down"; the status was already taken from
        // the text above.
        body = text.mid(wrapped.capturedEnd()).trimmed();
    } else if (const qsizetype at = text.indexOf(llmWrapper); at >= 0) {
        body = text.mid(at + llmWrapper.size()).trimmed();
    } else {
        body = text;
    }

    bool decided = false;
    std::optional<ProviderAPIErrorPayload> payload = payloadFromJsonBody(body, statusCode, decided);
    // Returns even an absent payload: a JSON shape that applied but held no message must not reach
    // the prose fallback.
    if (decided)
        return payload;

    // With a status, whatever the body says is reported. Without one, "The file is corrupted"
    // passes through its phrase, while "Please wait" gives no payload.
    if (!statusCode && !containsAnyPhrase(body, errorPhrases))
        return std::nullopt;
    return ProviderAPIErrorPayload{statusCode, sanitizedMessage(body), std::nullopt, std::nullopt, std::nullopt};
}

std::optional<ProviderAPIErrorPayload> parse(const std::optional<QString>& rawMessage)
{
    return parse(std::nullopt, rawMessage);
}

std::optional<QString> userFacingMessage(std::optional<qint64> statusCode, const std::optional<QString>& rawMessage)
{
    const std::optional<ProviderAPIErrorPayload> payload = parse(statusCode, rawMessage);
    if (!payload)
        return std::nullopt;
    // The provider's own wording is dropped here: a 401 saying "Token expired" still shows the
    // fixed sentence.
    if (payload->isAuthenticationError())
        return QStringLiteral("Invalid API key.");
    return payload->message;
}

std::optional<QString> userFacingMessage(const std::optional<QString>& rawMessage)
{
    return userFacingMessage(std::nullopt, rawMessage);
}

} // namespace ProviderAPIErrorMessage

} // namespace orvix
