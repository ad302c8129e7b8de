/*
 * Defines the records that pass between the model, the assistant's tools and the agent's caller. A
 * tool's argument text is decoded into a request whose optional fields keep "not given" apart from
 * a given value, and the resolved accessors turn them into usable settings. Results are items
 * wrapped in a response and encoded to JSON text, and each item can also produce the reference
 * under which an answer cites it. Arguments and results share one date coding, so a date read from
 * a result can be sent back as an argument.
 */
#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"
#include "languagemodels/ChatContract.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <tuple>

// The values the assistant's tools exchange with the model: the arguments it writes (read strictly, with
// the defaults and clamps of absent or out-of-range values), the results it reads, the references an answer
// may cite, and what the agent reports to its caller.

namespace orvix {

// The strings in the table are the wire form, so changing one changes what arguments are
// understood, while the enumerators can be renamed freely.
class AssistantChatItemSortOrder {
public:
    enum Value { newestFirst, oldestFirst };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{newestFirst, u"newest_first"}, {oldestFirst, u"oldest_first"}};
    ORVIX_RAW_ENUM(AssistantChatItemSortOrder)
};

namespace assistant_tools {
// A given limit held to 1…20; the fallback when none was given.
inline qint64 clampedLimit(const std::optional<qint64>& limit, qint64 fallback)
{
    // 50 becomes 20, and 0 or -4 becomes 1, so an out-of-range number from the model is corrected
    // without an error. The fallback is returned as it is, so callers have to pass one that is
    // already in range.
    return limit ? std::max<qint64>(std::min<qint64>(*limit, 20), 1) : fallback;
}
} // namespace assistant_tools

// Code that runs the request should read limit, sort and includeSummary through the resolved
// accessors, since the raw fields may be empty. The type and the two dates have no accessor: empty
// there means that the model gave none.
struct AssistantChatListMeetingsRequest {
    std::optional<qint64> limit{};
    std::optional<AssistantChatItemSortOrder> sort{};
    std::optional<QString> meetingTypeId{};
    std::optional<QDateTime> dateFrom{};
    std::optional<QDateTime> dateTo{};
    std::optional<bool> includeSummary{};

    // No limit gives 5, a limit of 12 stays 12, and 100 is cut to 20.
    qint64 resolvedLimit() const { return assistant_tools::clampedLimit(limit, 5); }
    AssistantChatItemSortOrder resolvedSort() const { return sort.value_or(AssistantChatItemSortOrder::newestFirst); }
    bool resolvedIncludeSummary() const { return includeSummary.value_or(true); }

    bool operator==(const AssistantChatListMeetingsRequest&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatListMeetingsRequest;
        // The strings are the JSON keys, paired with their members. A new member has to be listed
        // here to be read or written, although the defaulted comparison picks it up by itself.
        return std::tuple{field("limit", &R::limit), field("sort", &R::sort), field("meetingTypeId", &R::meetingTypeId),
            field("dateFrom", &R::dateFrom), field("dateTo", &R::dateTo), field("includeSummary", &R::includeSummary)};
    }
};

// Has the same defaults as the meetings request but no type filter.
struct AssistantChatListTranscriptsRequest {
    std::optional<qint64> limit{};
    std::optional<AssistantChatItemSortOrder> sort{};
    std::optional<QDateTime> dateFrom{};
    std::optional<QDateTime> dateTo{};
    std::optional<bool> includeSummary{};

    qint64 resolvedLimit() const { return assistant_tools::clampedLimit(limit, 5); }
    AssistantChatItemSortOrder resolvedSort() const { return sort.value_or(AssistantChatItemSortOrder::newestFirst); }
    // Summaries are included unless the model explicitly sends false.
    bool resolvedIncludeSummary() const { return includeSummary.value_or(true); }

    bool operator==(const AssistantChatListTranscriptsRequest&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatListTranscriptsRequest;
        return std::tuple{field("limit", &R::limit), field("sort", &R::sort), field("dateFrom", &R::dateFrom),
            field("dateTo", &R::dateTo), field("includeSummary", &R::includeSummary)};
    }
};

// The ids are a plain list without a fallback, while each flag may be left out.
struct AssistantChatGetMeetingDetailsRequest {
    QList<QUuid> meetingIds;
    std::optional<bool> includeNotes{};
    std::optional<bool> includeTranscript{};
    std::optional<bool> includeSpeakers{};

    bool resolvedIncludeNotes() const { return includeNotes.value_or(true); }
    // Off unless asked for, so a meeting is normally answered from its notes. The transcripts
    // request has the opposite default for the same flag.
    bool resolvedIncludeTranscript() const { return includeTranscript.value_or(false); }
    bool resolvedIncludeSpeakers() const { return includeSpeakers.value_or(false); }

    bool operator==(const AssistantChatGetMeetingDetailsRequest&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatGetMeetingDetailsRequest;
        return std::tuple{field("meetingIds", &R::meetingIds), field("includeNotes", &R::includeNotes),
            field("includeTranscript", &R::includeTranscript), field("includeSpeakers", &R::includeSpeakers)};
    }
};

// Speaker names are the one part that has to be requested; both texts are delivered by default.
struct AssistantChatGetTranscriptDetailsRequest {
    QList<QUuid> transcriptIds;
    std::optional<bool> includeProcessedText{};
    std::optional<bool> includeTranscript{};
    std::optional<bool> includeSpeakers{};

    bool resolvedIncludeProcessedText() const { return includeProcessedText.value_or(true); }
    // On by default, unlike for meetings, so the processed text and the transcript normally come
    // together.
    bool resolvedIncludeTranscript() const { return includeTranscript.value_or(true); }
    bool resolvedIncludeSpeakers() const { return includeSpeakers.value_or(false); }

    bool operator==(const AssistantChatGetTranscriptDetailsRequest&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatGetTranscriptDetailsRequest;
        return std::tuple{field("transcriptIds", &R::transcriptIds),
            field("includeProcessedText", &R::includeProcessedText), field("includeTranscript", &R::includeTranscript),
            field("includeSpeakers", &R::includeSpeakers)};
    }
};

struct AssistantChatSearchMeetingContentRequest {
    QString query;
    // Absent and empty are different values here: an absent list means that the model named no
    // meetings, an empty one that it sent a list without entries.
    std::optional<QList<QUuid>> meetingIds{};
    std::optional<qint64> limit{};

    // Searches fall back to 8 hits, where the list requests fall back to 5; the bounds of 1 and 20
    // are the same.
    qint64 resolvedLimit() const { return assistant_tools::clampedLimit(limit, 8); }

    bool operator==(const AssistantChatSearchMeetingContentRequest&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatSearchMeetingContentRequest;
        return std::tuple{field("query", &R::query), field("meetingIds", &R::meetingIds), field("limit", &R::limit)};
    }
};

// Mirrors the meeting search, with its ids under the key "transcriptIds".
struct AssistantChatSearchTranscriptContentRequest {
    QString query;
    std::optional<QList<QUuid>> transcriptIds{};
    std::optional<qint64> limit{};

    qint64 resolvedLimit() const { return assistant_tools::clampedLimit(limit, 8); }

    bool operator==(const AssistantChatSearchTranscriptContentRequest&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatSearchTranscriptContentRequest;
        return std::tuple{
            field("query", &R::query), field("transcriptIds", &R::transcriptIds), field("limit", &R::limit)};
    }
};

// One citable text of one transcript.
struct AssistantChatSourceReference {
    QUuid transcriptId;
    QString transcriptTitle;
    // For references made from meetings this holds the meeting type's name, or "Meeting" when the
    // type is unknown.
    QString modeName;
    QDateTime createdAt;
    QString sourceVariant;
    // Depending on the item it came from, this is a summary, notes, a processed text, a whole
    // transcript or a search hit's excerpt. It can be empty, and nothing in these records limits
    // its length.
    QString excerpt;

    // The stored citations pass this as the limit when they deduplicate the references of an
    // answer.
    static constexpr int defaultDisplayLimit = 10;
    // The transcript id's upper-case text, "-" and the variant.
    QString id() const;

    // Compares all fields, whereas id() covers just the transcript and the variant: two excerpts
    // of the same text share an id but are not equal.
    bool operator==(const AssistantChatSourceReference&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatSourceReference;
        return std::tuple{field("transcriptId", &R::transcriptId), field("transcriptTitle", &R::transcriptTitle),
            field("modeName", &R::modeName), field("createdAt", &R::createdAt),
            field("sourceVariant", &R::sourceVariant), field("excerpt", &R::excerpt)};
    }
    friend size_t qHash(const AssistantChatSourceReference& r, size_t seed = 0) { return qHashRecord(r, seed); }
};

// Type name and summary may be missing. The item keeps them empty for the model, and only
// sourceReference() replaces them, with "Meeting" and an empty excerpt.
struct AssistantChatMeetingListItem {
    QUuid transcriptId;
    QString title;
    QDateTime createdAt;
    std::optional<QString> meetingTypeName{};
    std::optional<QString> summary{};
    QString sourceVariant;

    AssistantChatSourceReference sourceReference() const;
    bool operator==(const AssistantChatMeetingListItem&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatMeetingListItem;
        return std::tuple{field("transcriptId", &R::transcriptId), field("title", &R::title),
            field("createdAt", &R::createdAt), field("meetingTypeName", &R::meetingTypeName),
            field("summary", &R::summary), field("sourceVariant", &R::sourceVariant)};
    }
    friend size_t qHash(const AssistantChatMeetingListItem& r, size_t seed = 0) { return qHashRecord(r, seed); }
};

// The mode name is always held as a string, so it goes into the reference without a substitute.
struct AssistantChatTranscriptListItem {
    QUuid transcriptId;
    QString title;
    QDateTime createdAt;
    QString modeName;
    std::optional<QString> summary{};
    QString sourceVariant;

    AssistantChatSourceReference sourceReference() const;
    bool operator==(const AssistantChatTranscriptListItem&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatTranscriptListItem;
        return std::tuple{field("transcriptId", &R::transcriptId), field("title", &R::title),
            field("createdAt", &R::createdAt), field("modeName", &R::modeName), field("summary", &R::summary),
            field("sourceVariant", &R::sourceVariant)};
    }
    friend size_t qHash(const AssistantChatTranscriptListItem& r, size_t seed = 0) { return qHashRecord(r, seed); }
};

// Notes and transcript are separately optional, so an item can carry either, both or neither; the
// reference takes its excerpt from the notes first.
struct AssistantChatMeetingDetail {
    QUuid transcriptId;
    QString title;
    QDateTime createdAt;
    std::optional<QString> meetingTypeName{};
    std::optional<QString> notesMarkdown{};
    std::optional<QString> transcriptText{};
    // A plain list cannot tell "not requested" from "no speakers known"; both come out empty.
    QList<QString> speakerNames;
    QString sourceVariant;

    AssistantChatSourceReference sourceReference() const;
    bool operator==(const AssistantChatMeetingDetail&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatMeetingDetail;
        return std::tuple{field("transcriptId", &R::transcriptId), field("title", &R::title),
            field("createdAt", &R::createdAt), field("meetingTypeName", &R::meetingTypeName),
            field("notesMarkdown", &R::notesMarkdown), field("transcriptText", &R::transcriptText),
            field("speakerNames", &R::speakerNames), field("sourceVariant", &R::sourceVariant)};
    }
    friend size_t qHash(const AssistantChatMeetingDetail& r, size_t seed = 0) { return qHashRecord(r, seed); }
};

struct AssistantChatTranscriptDetail {
    QUuid transcriptId;
    QString title;
    QDateTime createdAt;
    QString modeName;
    // Preferred over the transcript as the excerpt. An empty string here still counts as present
    // and hides the transcript text from the reference.
    std::optional<QString> processedText{};
    std::optional<QString> transcriptText{};
    QList<QString> speakerNames;
    QString sourceVariant;

    AssistantChatSourceReference sourceReference() const;
    bool operator==(const AssistantChatTranscriptDetail&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatTranscriptDetail;
        return std::tuple{field("transcriptId", &R::transcriptId), field("title", &R::title),
            field("createdAt", &R::createdAt), field("modeName", &R::modeName),
            field("processedText", &R::processedText), field("transcriptText", &R::transcriptText),
            field("speakerNames", &R::speakerNames), field("sourceVariant", &R::sourceVariant)};
    }
    friend size_t qHash(const AssistantChatTranscriptDetail& r, size_t seed = 0) { return qHashRecord(r, seed); }
};

// The excerpt is not optional, and it becomes the reference's excerpt unchanged, so one transcript
// can yield several references that share an id and differ in the passage.
struct AssistantChatSearchResult {
    QUuid transcriptId;
    QString title;
    QDateTime createdAt;
    QString modeName;
    QString excerpt;
    QString sourceVariant;

    AssistantChatSourceReference sourceReference() const;
    bool operator==(const AssistantChatSearchResult&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatSearchResult;
        return std::tuple{field("transcriptId", &R::transcriptId), field("title", &R::title),
            field("createdAt", &R::createdAt), field("modeName", &R::modeName), field("excerpt", &R::excerpt),
            field("sourceVariant", &R::sourceVariant)};
    }
    friend size_t qHash(const AssistantChatSearchResult& r, size_t seed = 0) { return qHashRecord(r, seed); }
};

// Puts the list under the key "items", so a tool's result is a JSON object, {"items":[]} when
// nothing was found, and not a bare array.
template <class Item>
struct AssistantChatItemsResponse {
    QList<Item> items;
    static constexpr auto codingFields() { return std::tuple{field("items", &AssistantChatItemsResponse::items)}; }
};
using AssistantChatMeetingListResponse = AssistantChatItemsResponse<AssistantChatMeetingListItem>;
using AssistantChatMeetingDetailsResponse = AssistantChatItemsResponse<AssistantChatMeetingDetail>;
using AssistantChatTranscriptListResponse = AssistantChatItemsResponse<AssistantChatTranscriptListItem>;
using AssistantChatTranscriptDetailsResponse = AssistantChatItemsResponse<AssistantChatTranscriptDetail>;
using AssistantChatSearchResultsResponse = AssistantChatItemsResponse<AssistantChatSearchResult>;

// One message of the agent's exchange with the model that the caller keeps with the conversation.
struct AssistantChatToolHistoryMessage {
    // The agent records two kinds of message: assistant turns that carry calls, and the tool
    // results that answer them.
    ChatRole role;
    QString content;
    std::optional<QString> name{};
    // Set on tool results, where it repeats the id of the call being answered; the agent leaves it
    // empty on assistant turns.
    std::optional<QString> toolCallId{};
    // Set on assistant turns; an absent list and an empty one are different values for both the
    // comparison and the hash.
    std::optional<QList<DirectToolCall>> toolCalls{};

    // Gives the message back in the form a request takes, so recorded turns can be placed among
    // the prior messages of a later question. The last member of DirectChatMessage has no
    // counterpart here and stays empty.
    DirectChatMessage directChatMessage() const { return {role, content, name, toolCallId, toolCalls, std::nullopt}; }
    bool operator==(const AssistantChatToolHistoryMessage&) const = default;
};
// Written out by hand in the source file, because this record has no codingFields for qHashRecord
// to work from. A member added to the struct has to be added there as well.
size_t qHash(const AssistantChatToolHistoryMessage& message, size_t seed = 0);

class AssistantChatToolProgressStatus {
public:
    // In a run, an item goes from pending through running to completed. The agent sets failed when
    // its call throws, after which no further item advances.
    enum Value { pending, running, completed, failed };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[]
        = {{pending, u"pending"}, {running, u"running"}, {completed, u"completed"}, {failed, u"failed"}};
    ORVIX_RAW_ENUM(AssistantChatToolProgressStatus)
};

struct AssistantChatToolProgressItem {
    // Has to equal the id of the tool call it stands for: the agent finds the failed item, and the
    // next one to run, by comparing the two.
    QString id;
    QString title;
    std::optional<QString> detail{};
    AssistantChatToolProgressStatus status;

    bool operator==(const AssistantChatToolProgressItem&) const = default;
    static constexpr auto codingFields()
    {
        using R = AssistantChatToolProgressItem;
        return std::tuple{
            field("id", &R::id), field("title", &R::title), field("detail", &R::detail), field("status", &R::status)};
    }
    friend size_t qHash(const AssistantChatToolProgressItem& r, size_t seed = 0) { return qHashRecord(r, seed); }
};

// A full snapshot, not a change: each update sent during the calls carries the items of the whole
// batch, so a receiver can replace what it showed before.
struct AssistantChatToolProgressUpdate {
    QString title;
    std::optional<QString> subtitle{};
    bool isLoading = false;
    QList<AssistantChatToolProgressItem> items;
    bool operator==(const AssistantChatToolProgressUpdate&) const = default;
};

// The coding of tool arguments and results: dates to the whole second with a zone, and nothing else.
inline constexpr CodingOptions assistantToolCoding{DateCodingStrategy::internetDateTime};

// Decodes a tool's arguments; throws DecodingError.
template <class Request>
Request decodeToolArguments(const QString& argumentsJSON)
{
    // A date such as "2024-05-01T09:00:00Z" is readable under this coding, while a bare
    // "2024-05-01" is not and makes the decoding fail, so the tool sees no half-read request.
    return decodeJson<Request>(argumentsJSON.toUtf8(), assistantToolCoding);
}

// Compact JSON with sorted keys, upper-case UUIDs and "/" escaped as "\/".
QString writeToolResultJSON(const QJsonValue& value);

// Goes through a JSON value and not straight to text, so that writeToolResultJSON can apply the
// same escaping to each kind of response. Encoding errors are not caught here and reach the
// caller.
template <class Response>
QString encodeToolResult(const Response& response)
{
    return writeToolResultJSON(toJson(response, assistantToolCoding));
}

} // namespace orvix
