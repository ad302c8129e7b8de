/*
 * Supplies the assistant's system prompt and the texts that show its progress while tools run.
 * Each tool call is turned into a title and an optional detail taken from its arguments; these
 * become progress items, and the update functions wrap the items in a headline for each stage. The
 * functions keep no state: the caller holds the items, changes their statuses and passes them in
 * again.
 */
#include "assistant/AssistantChatProgressTexts.h"

#include <QLocale>

namespace orvix::AssistantChatProgressTexts {

QString systemPrompt(const AssistantChatScope& scope)
{
    // One instruction per line; the scope's label is lower-cased because it stands in the middle
    // of a sentence.
    const QStringList lines{
        QStringLiteral("You are Orvix's assistant for the user's ") + scope.scopeLabel().toLower()
            + QStringLiteral(" workspace."),
        QStringLiteral("Use the available tools to retrieve user data before answering when you need new or missing "
                       "information."),
        QStringLiteral("If prior tool results in the conversation already contain the answer, reuse them instead of "
                       "calling another tool."),
        QStringLiteral("For requests about recent items, chronology, dates, counts, or 'last five', call the list "
                       "tool first."),
        QStringLiteral("Use the search tool for factual questions about what was discussed or mentioned."),
        QStringLiteral(
            "Use the detail tool only when you need notes, transcript text, or speakers for specific item IDs."),
        QStringLiteral("Base the answer only on the tool results returned in this conversation."),
        QStringLiteral("Do not fabricate meetings, transcripts, notes, speakers, or dates."),
        QStringLiteral("Keep the final answer concise and readable. Mention the meeting or transcript titles that "
                       "support the answer."),
    };
    return lines.join(u'\n');
}

namespace {

QString shortDate(const QDateTime& date)
{
    // The day is the one in the user's local time zone, so it can differ from the UTC day. Month
    // names follow the default locale, while the order of month, day and year is fixed.
    const QLocale locale;
    return locale.toString(date.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}

// Arguments that can't be decoded give nothing, so a malformed call still gets a general progress
// text. Exceptions other than DecodingError pass through.
template <class Request>
std::optional<Request> decoded(const DirectToolCall& call)
{
    try {
        return decodeToolArguments<Request>(call.argumentsJSON);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Undecodable arguments give the fallback title without a detail. Otherwise the number comes from
// resolvedLimit() but the plural from the requested limit: a missing limit counts as plural. With
// a limit of 5 that resolves to 5, the title is "Checking your 5 most recent meetings".
template <class Request>
ToolActivity listActivity(const DirectToolCall& call, const QString& noun, const QString& fallback)
{
    const auto request = decoded<Request>(call);
    if (!request)
        return {fallback, std::nullopt};
    const bool plural = !request->limit || *request->limit > 1;
    return {QStringLiteral("Checking your %1 %2").arg(request->resolvedLimit()).arg(noun)
            + (plural ? QStringLiteral("s") : QString()),
        argumentSummary(request->resolvedSort(), request->limit, request->dateFrom, request->dateTo)};
}

// An empty id list gives no detail, which avoids a line about 0 items. A count of 1 gives "Pulling
// details from 1 meeting", and 2 gives "Pulling details from 2 meetings".
std::optional<QString> pullingDetails(qsizetype count, const QString& noun)
{
    if (count == 0)
        return std::nullopt;
    return QStringLiteral("Pulling details from %1 %2%3")
        .arg(count)
        .arg(noun, count == 1 ? QString() : QStringLiteral("s"));
}

QString lookingFor(const QString& query)
{
    return QStringLiteral("Looking for \u201C") + query + QStringLiteral("\u201D");
}

} // namespace

QString argumentSummary(AssistantChatItemSortOrder sort, const std::optional<qint64>& limit,
    const std::optional<QDateTime>& dateFrom, const std::optional<QDateTime>& dateTo)
{
    // Dates are described only when no limit was given. A call with both a limit and a start date
    // is described by its sort order instead. The last return in this block is reached only with
    // an end date alone, so dateTo is set there.
    if (!limit && (dateFrom || dateTo)) {
        if (dateFrom && dateTo)
            return QStringLiteral("From ") + shortDate(*dateFrom) + QStringLiteral(" to ") + shortDate(*dateTo);
        if (dateFrom)
            return QStringLiteral("From ") + shortDate(*dateFrom);
        return QStringLiteral("Up to ") + shortDate(*dateTo);
    }
    return sort == AssistantChatItemSortOrder::oldestFirst ? QStringLiteral("Sorted by oldest first")
                                                           : QStringLiteral("Sorted by newest first");
}

// Names are matched exactly, including case, and an unknown tool gets the general text at the end.
// For the detail and search tools the title does not depend on the arguments: if they can't be
// decoded, only the detail is missing. A new tool needs a branch here to get its own wording.
ToolActivity toolActivity(const DirectToolCall& call)
{
    const QString& name = call.name;
    if (name == u"listMeetings")
        return listActivity<AssistantChatListMeetingsRequest>(
            call, QStringLiteral("most recent meeting"), QStringLiteral("Checking your recent meetings"));
    if (name == u"listTranscripts")
        return listActivity<AssistantChatListTranscriptsRequest>(
            call, QStringLiteral("recent transcript"), QStringLiteral("Checking your recent transcripts"));
    if (name == u"getMeetingDetails") {
        const auto request = decoded<AssistantChatGetMeetingDetailsRequest>(call);
        return {QStringLiteral("Reading meeting notes and transcript summaries"),
            request ? pullingDetails(request->meetingIds.size(), QStringLiteral("meeting")) : std::nullopt};
    }
    if (name == u"getTranscriptDetails") {
        const auto request = decoded<AssistantChatGetTranscriptDetailsRequest>(call);
        return {QStringLiteral("Reading transcript details"),
            request ? pullingDetails(request->transcriptIds.size(), QStringLiteral("transcript")) : std::nullopt};
    }
    if (name == u"searchMeetingContent") {
        const auto request = decoded<AssistantChatSearchMeetingContentRequest>(call);
        return {QStringLiteral("Searching your meetings"),
            request ? std::optional(lookingFor(request->query)) : std::nullopt};
    }
    if (name == u"searchTranscriptContent") {
        const auto request = decoded<AssistantChatSearchTranscriptContentRequest>(call);
        return {QStringLiteral("Searching your transcripts"),
            request ? std::optional(lookingFor(request->query)) : std::nullopt};
    }
    return {QStringLiteral("Checking your data"), std::nullopt};
}

// Keeps the order of the calls and uses each call's id for its item. The first item starts as
// running and the others as pending, since the list is still empty only when the first one is
// built. No calls give an empty list.
QList<AssistantChatToolProgressItem> initialProgressItems(const QList<DirectToolCall>& calls)
{
    QList<AssistantChatToolProgressItem> items;
    for (const DirectToolCall& call : calls) {
        const ToolActivity activity = toolActivity(call);
        items.append({call.id, activity.title, activity.detail,
            items.isEmpty() ? AssistantChatToolProgressStatus::running : AssistantChatToolProgressStatus::pending});
    }
    return items;
}

AssistantChatToolProgressUpdate startUpdate()
{
    return {QStringLiteral("Thinking through your question"), QStringLiteral("Working out what to look up first."),
        true, {}};
}

AssistantChatToolProgressUpdate inProgressUpdate(const QList<AssistantChatToolProgressItem>& items)
{
    if (items.isEmpty())
        return {QStringLiteral("Checking your data"), std::nullopt, true, items};
    // Shows the first running item, or the first item when none is running. With statuses
    // completed, running, pending, the headline comes from the second. The pointer refers into the
    // caller's list, which is not changed here.
    const AssistantChatToolProgressItem* shown = &items.first();
    for (const AssistantChatToolProgressItem& item : items) {
        if (item.status == AssistantChatToolProgressStatus::running) {
            shown = &item;
            break;
        }
    }
    return {shown->title, shown->detail, true, items};
}

AssistantChatToolProgressUpdate puttingTogetherUpdate(const QList<AssistantChatToolProgressItem>& items)
{
    return {QStringLiteral("Putting the answer together"),
        QStringLiteral("Drafting a concise response from what was found."), true, items};
}

// The items are passed on with the statuses the caller gave them; nothing is marked as failed
// here.
AssistantChatToolProgressUpdate failureUpdate(const QList<AssistantChatToolProgressItem>& items)
{
    return {QStringLiteral("Ran into a problem while checking your data"),
        QStringLiteral("The assistant could not finish one of the lookup steps."), false, items};
}

AssistantChatToolProgressUpdate completedProgressUpdate(const QList<AssistantChatToolProgressItem>& items)
{
    QString title = QStringLiteral("Checked your data");
    // A single item lends its own title, put in the past tense: "Searching your meetings" becomes
    // "Searched your meetings". The replacements are case-sensitive and depend on the verbs used
    // in toolActivity(), so a title with a new verb would stay in the present tense. With no items
    // or several, the general title is used.
    if (items.size() == 1) {
        title = items.first().title;
        title.replace(QStringLiteral("Checking"), QStringLiteral("Checked"))
            .replace(QStringLiteral("Searching"), QStringLiteral("Searched"))
            .replace(QStringLiteral("Reading"), QStringLiteral("Read"));
    }
    // A copy, so the caller's list keeps its statuses. Pending and running items become completed,
    // while failed ones stay failed, so a partly failed lookup remains visible in the final list.
    QList<AssistantChatToolProgressItem> finished = items;
    for (AssistantChatToolProgressItem& item : finished) {
        if (item.status != AssistantChatToolProgressStatus::failed)
            item.status = AssistantChatToolProgressStatus::completed;
    }
    return {title, QStringLiteral("Built this answer from the data checked in this chat."), false, finished};
}

} // namespace orvix::AssistantChatProgressTexts
