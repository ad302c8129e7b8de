#pragma once

#include "Coding.h"
#include "RecordHash.h"
#include "assistant/AssistantChatToolRecords.h"
#include "assistant/ConversationSession.h"
#include "languagemodels/ChatContract.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <tuple>

// The stored text of an assistant workspace message: the visible text, then at most one section, a marker
// followed to the end by the base64 of a compact JSON payload (tool calls, a tool result, or the answer's
// sources). The readers turn it back into what the workspace shows and into the agent's prior conversation;
// every reader takes a missing or undecodable section in its stride.

namespace orvix {

namespace AssistantChatMarkers {
inline constexpr QStringView toolCalls = u"\n\n[[ORVIX_TOOL_CALLS_V1]]\n";
inline constexpr QStringView toolResult = u"\n\n[[ORVIX_TOOL_RESULT_V1]]\n";
inline constexpr QStringView sources = u"\n\n[[ORVIX_SOURCES_V1]]\n";
} // namespace AssistantChatMarkers

// One numbered source under an answer.
struct AssistantChatCitation {
    qint64 sourceId = 0;
    QUuid transcriptId;
    QString transcriptTitle;
    QString modeName;
    QString sourceVariant;
    QDateTime createdAt;
    QString excerpt;

    // The transcript id's upper-case text, "-" and the source number.
    QString id() const;

    bool operator==(const AssistantChatCitation&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatCitation;
        return std::tuple{field("sourceId", &R::sourceId), field("transcriptId", &R::transcriptId),
            field("transcriptTitle", &R::transcriptTitle), field("modeName", &R::modeName),
            field("sourceVariant", &R::sourceVariant), field("createdAt", &R::createdAt),
            field("excerpt", &R::excerpt)};
    }
    friend size_t qHash(const AssistantChatCitation& c, size_t seed = 0) { return qHashRecord(c, seed); }
};

struct AssistantChatToolCallsPayload {
    QList<DirectToolCall> toolCalls;
    static constexpr auto codingFields()
    {
        return std::tuple{field("toolCalls", &AssistantChatToolCallsPayload::toolCalls)};
    }
};

struct AssistantChatToolResultPayload {
    std::optional<QString> name{};
    std::optional<QString> toolCallId{};
    QString content;
    static constexpr auto codingFields()
    {
        using R = AssistantChatToolResultPayload;
        return std::tuple{field("name", &R::name), field("toolCallId", &R::toolCallId), field("content", &R::content)};
    }
};

struct AssistantChatCitationsPayload {
    QList<AssistantChatCitation> citations;
    static constexpr auto codingFields()
    {
        return std::tuple{field("citations", &AssistantChatCitationsPayload::citations)};
    }
};

// A message as the workspace shows it.
struct AssistantChatMessage {
    enum class Role { user, assistant };

    QUuid id;
    Role role = Role::user;
    QString text;
    bool isLoading = false;
    QList<AssistantChatCitation> citations;

    bool operator==(const AssistantChatMessage&) const = default;
};

struct AssistantChatDecodedContent {
    QString text;
    QList<AssistantChatCitation> citations;
    bool operator==(const AssistantChatDecodedContent&) const = default;
};

namespace AssistantChatStoredMessages {

// Strict RFC 4648 base64 with padding: anything outside the alphabet, a missing pad or a pad inside is refused.
std::optional<QByteArray> decodeStrictBase64(QStringView text);

// The display reader: the visible text and the answer's sources.
AssistantChatDecodedContent decodeStoredAssistantContent(const QString& content);
// The message as shown, or nothing when it is not shown (tool results, tool-call turns without text).
std::optional<AssistantChatMessage> chatMessage(const ConversationMessage& message);
// The message as the agent's prior conversation takes it.
DirectChatMessage historyMessage(const ConversationMessage& message);
// The agent's references as stored citations: at most ten, numbered from 1.
QList<AssistantChatCitation> citations(const QList<AssistantChatSourceReference>& references);
// The normalised title and the whole UTC days since 1970, joined by "|".
QString citationKey(const AssistantChatCitation& citation);

// Visible text with the three marker texts broken by a word joiner after "[[", so that a transcript or a web
// page that steers an answer into a marker cannot make it read back as tool calls or sources.
QString neutralizedVisibleText(const QString& text);

// The writers. A payload that cannot be encoded leaves the visible text alone.
QString toolCallsContent(const QString& text, const QList<DirectToolCall>& toolCalls);
QString toolResultContent(
    const std::optional<QString>& name, const std::optional<QString>& toolCallId, const QString& content);
QString answerContent(const QString& answer, const QList<AssistantChatCitation>& citations);

} // namespace AssistantChatStoredMessages

} // namespace orvix
