/*
 * Packs assistant messages into single stored strings and unpacks them again. The writers take
 * visible text, break any marker found in it, and append a marker with a base64 JSON payload; the
 * readers search for the first marker, take what precedes it as text and everything after it as
 * payload. Tool-call sections are tried before source sections, and a payload that fails to decode
 * yields an empty optional that each reader covers with its own fallback. The neutralising must
 * come before the section is appended, or the writer would break its own marker.
 */
#include "assistant/AssistantChatStoredMessages.h"

#include "Error.h"
#include "assistant/AssistantChatCitations.h"

#include <QRegularExpression>

#include <cmath>

namespace orvix {

namespace {

// The payload's base64 text after the marker, decoded and read as T; nothing when either step fails.
template <class T>
std::optional<T> storedMessagesPayload(QStringView encoded)
{
    const std::optional<QByteArray> json = AssistantChatStoredMessages::decodeStrictBase64(encoded);
    if (!json)
        return std::nullopt;
    // Only Error is turned into an empty result; an exception of another type still leaves the
    // function and reaches the reader's caller.
    try {
        return decodeJson<T>(*json);
    } catch (const Error&) {
        return std::nullopt;
    }
}

template <class T>
std::optional<QString> storedMessagesSection(QStringView marker, const T& payload)
{
    try {
        // Base64 output is plain ASCII, so going through Latin-1 loses nothing.
        return marker.toString() + QString::fromLatin1(encodeJson(payload).toBase64());
    } catch (const Error&) {
        return std::nullopt;
    }
}

struct StoredToolCallsSplit {
    QString text;
    QList<DirectToolCall> toolCalls;
};

// The visible text and calls of a tool-call turn, when its marker is there and its payload decodes.
std::optional<StoredToolCallsSplit> storedToolCallsSplit(const QString& content)
{
    // With "Hi", the 26-character marker and a payload, the marker is found at 2: the text is the
    // first 2 characters and the payload starts at 28. The payload runs to the end of the content,
    // so even one trailing newline makes the strict decoder refuse it and the content is then not
    // treated as a tool-call turn.
    const qsizetype at = content.indexOf(AssistantChatMarkers::toolCalls);
    if (at < 0)
        return std::nullopt;
    const auto payload = storedMessagesPayload<AssistantChatToolCallsPayload>(
        QStringView(content).mid(at + AssistantChatMarkers::toolCalls.size()));
    if (!payload)
        return std::nullopt;
    return StoredToolCallsSplit{content.left(at), payload->toolCalls};
}

// Compares ASCII ranges, since QChar's own letter and digit tests also accept characters of other
// scripts. "=" is left out because the caller counts padding itself.
bool isBase64AlphabetCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' || u == '/';
}

} // namespace

QString AssistantChatCitation::id() const
{
    return transcriptId.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-') + QString::number(sourceId);
}

namespace AssistantChatStoredMessages {

// Accepts "QQ==" (one byte) and "QUI=" (two bytes); refuses "QUI" for its length of 3, "QQ=A" for
// a character after a pad, and "Q===" for three pads. Empty text passes the checks and gives empty
// bytes, leaving the refusal to the JSON step.
std::optional<QByteArray> decodeStrictBase64(QStringView text)
{
    // Qt's decoder, even when it aborts on errors, takes text without its padding; the checks come first.
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('=')) {
            ++padding;
            continue;
        }
        // Once a pad has been seen, only further pads may follow, which keeps "=" at the end.
        if (padding > 0 || !isBase64AlphabetCharacter(c))
            return std::nullopt;
    }
    if (padding > 2)
        return std::nullopt;
    // The loop has let through ASCII only, so toLatin1 cannot replace a character here.
    const QByteArray::FromBase64Result result
        = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

AssistantChatDecodedContent decodeStoredAssistantContent(const QString& content)
{
    // A tool-call turn gives its text without citations, and the sources marker is not looked for.
    if (const std::optional<StoredToolCallsSplit> split = storedToolCallsSplit(content))
        return {split->text, {}};
    const qsizetype at = content.indexOf(AssistantChatMarkers::sources);
    if (at < 0)
        return {content, {}};
    const auto payload = storedMessagesPayload<AssistantChatCitationsPayload>(
        QStringView(content).mid(at + AssistantChatMarkers::sources.size()));
    // The text is cut at the marker even when the payload is unreadable, so the encoded section is
    // not displayed; only the citations are lost.
    return {content.left(at), payload ? payload->citations : QList<AssistantChatCitation>{}};
}

// User text is passed on as it is, so a marker typed by a user stays ordinary text. System
// messages are shown in the assistant role, because the displayed roles are just user and
// assistant.
std::optional<AssistantChatMessage> chatMessage(const ConversationMessage& message)
{
    const QString& content = message.content();
    switch (message.role().value()) {
    case ConversationMessageRole::tool:
        return std::nullopt;
    case ConversationMessageRole::user:
        return AssistantChatMessage{message.id(), AssistantChatMessage::Role::user, content, false, {}};
    case ConversationMessageRole::assistant:
        if (const std::optional<StoredToolCallsSplit> split = storedToolCallsSplit(content)) {
            // A turn holding nothing but calls, or calls and whitespace, would appear as an empty
            // bubble.
            if (split->text.trimmed().isEmpty())
                return std::nullopt;
        }
        break;
    case ConversationMessageRole::system:
        break;
    }
    AssistantChatDecodedContent decoded = decodeStoredAssistantContent(content);
    return AssistantChatMessage{message.id(), AssistantChatMessage::Role::assistant, std::move(decoded.text), false,
        std::move(decoded.citations)};
}

// Keeps what chatMessage drops: tool results return with their name and call id, and tool-call
// turns with their calls, so that results can be matched to calls again. An answer's sources
// section is removed, leaving the model the visible text.
DirectChatMessage historyMessage(const ConversationMessage& message)
{
    const QString& content = message.content();
    switch (message.role().value()) {
    case ConversationMessageRole::system:
        return {ChatRole::system, content};
    case ConversationMessageRole::user:
        return {ChatRole::user, content};
    case ConversationMessageRole::assistant:
        if (std::optional<StoredToolCallsSplit> split = storedToolCallsSplit(content))
            return {
                ChatRole::assistant, std::move(split->text), std::nullopt, std::nullopt, std::move(split->toolCalls)};
        return {ChatRole::assistant, decodeStoredAssistantContent(content).text};
    case ConversationMessageRole::tool: {
        const qsizetype at = content.indexOf(AssistantChatMarkers::toolResult);
        if (at >= 0) {
            if (auto payload = storedMessagesPayload<AssistantChatToolResultPayload>(
                    QStringView(content).mid(at + AssistantChatMarkers::toolResult.size())))
                return {ChatRole::tool, payload->content, payload->name, payload->toolCallId};
        }
        // Without a readable section the whole content becomes the result, with neither name nor
        // call id.
        return {ChatRole::tool, content};
    }
    }
    // Reached only for a role value outside the four cases; such a message counts as the user's.
    return {ChatRole::user, content};
}

QList<AssistantChatCitation> citations(const QList<AssistantChatSourceReference>& references)
{
    QList<AssistantChatCitation> result;
    const QList<AssistantChatSourceReference> kept
        = deduplicatedForAssistantDisplay(references, AssistantChatSourceReference::defaultDisplayLimit);
    // Numbering follows the deduplication, so the source numbers run from 1 without gaps.
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const AssistantChatSourceReference& r = kept[i];
        result.append(
            {qint64(i + 1), r.transcriptId, r.transcriptTitle, r.modeName, r.sourceVariant, r.createdAt, r.excerpt});
    }
    return result;
}

// "  Weekly   Sync " created 36 hours after the epoch gives "weekly sync|1": 129600 s / 86400 =
// 1.5, cut to 1. Cutting goes towards zero, so times less than a day before 1970 also give day 0.
QString citationKey(const AssistantChatCitation& citation)
{
    static const QRegularExpression whitespaceRun(QStringLiteral("\\s+"));
    QString title = citation.transcriptTitle.trimmed();
    title.replace(whitespaceRun, QStringLiteral(" "));
    const double seconds = double(citation.createdAt.toMSecsSinceEpoch()) / 1000.0;
    const qint64 days = qint64(std::trunc(seconds / 86400.0));
    return title.toLower() + QLatin1Char('|') + QString::number(days);
}

QString neutralizedVisibleText(const QString& text)
{
    if (!text.contains(QLatin1String("[[ORVIX_")))
        return text;
    QString result = text;
    for (const QStringView marker :
        {AssistantChatMarkers::toolCalls, AssistantChatMarkers::toolResult, AssistantChatMarkers::sources}) {
        // Drops the two leading newlines and the closing one, so the bracketed text is broken even
        // where the newlines around it differ. Each reader searches for the full marker, which
        // contains this text, and so no longer matches.
        const QString bare = marker.mid(2, marker.size() - 3).toString(); // "[[ORVIX_…]]"
        QString broken = bare;
        broken.insert(2, QChar(0x2060));
        result.replace(bare, broken);
    }
    return result;
}

QString toolCallsContent(const QString& text, const QList<DirectToolCall>& toolCalls)
{
    const QString visible = neutralizedVisibleText(text);
    return visible
        + storedMessagesSection(AssistantChatMarkers::toolCalls, AssistantChatToolCallsPayload{toolCalls})
              .value_or(QString());
}

// The content travels inside the payload, with no visible text before the marker, so it needs no
// neutralising. If encoding fails, the bare content is stored, which historyMessage returns as a
// result without name or id.
QString toolResultContent(
    const std::optional<QString>& name, const std::optional<QString>& toolCallId, const QString& content)
{
    const std::optional<QString> section = storedMessagesSection(
        AssistantChatMarkers::toolResult, AssistantChatToolResultPayload{name, toolCallId, content});
    return section ? *section : content;
}

QString answerContent(const QString& answer, const QList<AssistantChatCitation>& citations)
{
    const QString visible = neutralizedVisibleText(answer);
    // No section is written for an empty list; decodeStoredAssistantContent returns an empty list
    // for such text anyway.
    if (citations.isEmpty())
        return visible;
    return visible
        + storedMessagesSection(AssistantChatMarkers::sources, AssistantChatCitationsPayload{citations})
              .value_or(QString());
}

} // namespace AssistantChatStoredMessages

} // namespace orvix
