/*
 * Answers the assistant's list, details and search requests from the transcript store, admitting
 * just what the chat's scope allows. List and details calls run whole inside a closure on the
 * background context: fetch active transcripts, filter by scope, copy the fields into response
 * items. Search takes two steps instead, resolving the scope to a search scope and ids on the
 * background context and then awaiting the content search. The scope rules live in
 * AssistantChatScopeResolution, so the different routes share the same admission tests.
 */
#include "assistant/StoreAssistantChatWorkspaceDataSource.h"

#include "MarkdownPlainTextExtractor.h"
#include "UnicodeText.h"
#include "modes/TranscriptionMode.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>

namespace orvix {

// Passes the query, scope and ids on and gives the service's hits back unchanged; it adds no limit
// or filter of its own.
QCoro::Task<QList<TranscriptHybridSearchResult>> HybridAssistantChatContentSearch::search(
    QString query, TranscriptFTSScope scope, std::optional<QList<QUuid>> transcriptIds)
{
    QCoro::Task<QList<TranscriptHybridSearchResult>> searching
        = m_service.search(std::move(query), scope, std::move(transcriptIds));
    co_return co_await std::move(searching);
}

namespace AssistantChatScopeResolution {

namespace {

using Transcripts = QList<std::shared_ptr<Transcript>>;

Transcripts activeTranscripts(store::ModelContext& context)
{
    return context.fetch(store::FetchDescriptor<Transcript>{Transcript::isActiveKey == true});
}

// The active transcripts of those ids only: a details call names a few, and reading every transcript's text to
// find them would take most of the call.
Transcripts activeTranscriptsWithIds(store::ModelContext& context, const QList<QUuid>& ids)
{
    // Starts empty and grows by one comparison per id: for a, b and c it ends as (id == a || id ==
    // b) || id == c.
    std::optional<store::Predicate<Transcript>> named;
    for (const QUuid& id : ids) {
        store::Predicate<Transcript> one = Transcript::idKey == id;
        named = named ? (std::move(*named) || std::move(one)) : std::move(one);
    }
    // With no ids there is no predicate to dereference, and the answer is an empty list without a
    // fetch.
    if (!named)
        return {};
    // The active test is joined to the finished chain of ids as a whole, so an inactive transcript
    // is left out whichever id it matches.
    return context.fetch(store::FetchDescriptor<Transcript>{Transcript::isActiveKey == true && std::move(*named)});
}

// The first transcript of an id wins, and the order of the input is kept.
Transcripts uniqueByID(const Transcripts& transcripts)
{
    QSet<QUuid> seen;
    Transcripts unique;
    for (const auto& transcript : transcripts) {
        if (seen.contains(transcript->id()))
            continue;
        seen.insert(transcript->id());
        unique.append(transcript);
    }
    return unique;
}

// Whether the scope admits an active transcript as one of its meetings.
bool admitsMeeting(const Transcript& transcript, const AssistantChatScope& scope)
{
    if (!transcript.isMeeting())
        return false;
    const std::optional<QString> meetingType = scope.meetingTypeID();
    if (!meetingType)
        return true;
    const std::optional<QString> own = transcript.meetingTypeID();
    // "general" also takes in meetings that carry no type; another type needs an exact match. With
    // the scope "general", a meeting without type and one typed "general" pass, and one typed
    // "standup" does not. With the scope "standup", a meeting without type fails, since an empty
    // optional never equals a filled one.
    return *meetingType == u"general" ? (!own || *own == *meetingType) : own == meetingType;
}

// Whether the scope admits an active transcript.
bool admitsTranscript(const Transcript& transcript, const AssistantChatScope& scope)
{
    if (scope.workspaceFamily == AssistantChatWorkspaceFamily::meetings)
        return admitsMeeting(transcript, scope);
    const std::optional<QUuid> mode = scope.transcriptionModeID();
    // A transcript scope without a mode admits every active transcript, meetings included, as
    // isMeeting is not asked on this path.
    if (!mode)
        return true;
    const auto own = transcript.transcriptionMode();
    // Once the scope names a mode, a transcript without one is refused.
    return own && own->id() == *mode;
}

// The meetings among active transcripts that the scope admits, each id once.
Transcripts scopedMeetingsAmong(const Transcripts& active, const AssistantChatScope& scope)
{
    Transcripts meetings;
    for (const auto& transcript : active) {
        if (admitsMeeting(*transcript, scope))
            meetings.append(transcript);
    }
    return uniqueByID(meetings);
}

// The active transcripts that the scope admits, each id once.
Transcripts scopedTranscriptsAmong(const Transcripts& active, const AssistantChatScope& scope)
{
    Transcripts admitted;
    for (const auto& transcript : active) {
        if (admitsTranscript(*transcript, scope))
            admitted.append(transcript);
    }
    return uniqueByID(admitted);
}

} // namespace

// Reads all active transcripts and filters them in memory, so the cost grows with the store and
// not with the result. The list and details calls go through narrower fetches instead.
QList<std::shared_ptr<Transcript>> fetchScopedMeetings(store::ModelContext& context, const AssistantChatScope& scope)
{
    return scopedMeetingsAmong(activeTranscripts(context), scope);
}

QList<std::shared_ptr<Transcript>> fetchScopedTranscripts(store::ModelContext& context, const AssistantChatScope& scope)
{
    return scopedTranscriptsAmong(activeTranscripts(context), scope);
}

// Gives the search its two limits. A transcript scope is expressed by the search scope alone, so
// its id list is nullopt, meaning no limit by id. A meeting scope has no such search scope and is
// spelled out as ids. If it admits no meeting, the list is empty but present, which is not the
// same as nullopt.
ResolvedAssistantSearchScope resolveSearchScope(store::ModelContext& context, const AssistantChatScope& scope)
{
    if (scope.workspaceFamily == AssistantChatWorkspaceFamily::transcripts) {
        if (const std::optional<QUuid> mode = scope.transcriptionModeID())
            return {TranscriptFTSScope::mode(*mode), std::nullopt};
        return {TranscriptFTSScope::all(), std::nullopt};
    }
    QList<QUuid> ids;
    for (const auto& meeting : fetchScopedMeetings(context, scope))
        ids.append(meeting->id());
    return {TranscriptFTSScope::all(), ids};
}

// Intersects two optional lists, where nullopt sets no limit. The scope's order is kept: scope [a,
// b, c] with request [c, a, x] gives [a, c], so an id outside the scope is dropped. Lists with
// nothing in common give an empty list and not nullopt, which would lift the limit.
std::optional<QList<QUuid>> restrictTranscriptIds(
    const std::optional<QList<QUuid>>& scopeIds, const std::optional<QList<QUuid>>& requestedIds)
{
    if (!scopeIds)
        return requestedIds;
    if (!requestedIds)
        return scopeIds;
    const QSet<QUuid> requested(requestedIds->cbegin(), requestedIds->cend());
    QList<QUuid> kept;
    for (const QUuid& id : *scopeIds) {
        if (requested.contains(id))
            kept.append(id);
    }
    return kept;
}

// Both ends are inclusive, and a missing end leaves that side open; with neither given, any date
// passes.
bool isWithinDateRange(
    const QDateTime& createdAt, const std::optional<QDateTime>& from, const std::optional<QDateTime>& to)
{
    return (!from || createdAt >= *from) && (!to || createdAt <= *to);
}

} // namespace AssistantChatScopeResolution

namespace {

using namespace AssistantChatScopeResolution;
using Transcripts = QList<std::shared_ptr<Transcript>>;

// Folds absent, empty and whitespace-only text into nullopt, so callers can fall through to their
// next choice with one test. " Standup " comes back as "Standup".
std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = unicode::trimmed(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The first `count` user-perceived characters.
QString leadingCharacters(const QString& text, qsizetype count)
{
    if (text.size() <= count)
        return text; // never more characters than code units
    // Cutting by code units could split a surrogate pair or part a letter from its combining mark,
    // so the text is split into graphemes first.
    return unicode::graphemes(text).mid(0, count).join(QString());
}

// A detail text longer than the limit is cut at a character boundary, with a visible marker.
std::optional<QString> boundedDetailText(const std::optional<QString>& text)
{
    constexpr qsizetype limit = StoreAssistantChatWorkspaceDataSource::maxDetailTextLength;
    // The cheap test on code units comes first and spares short texts the walk over their
    // graphemes.
    if (!text || text->size() <= limit)
        return text;
    const QStringList characters = unicode::graphemes(*text);
    // A text can have more code units than the limit and still no more characters, for instance
    // when it holds many emoji; it is then returned whole.
    if (characters.size() <= limit)
        return text;
    // The marker is added after the cut, so a shortened text holds the limit's characters plus the
    // marker's four.
    return characters.mid(0, limit).join(QString()) + QStringLiteral("\n[\u2026]");
}

// The first `limit` active transcripts within the dates (inclusive) that `admits`, by creation in the order asked
// (ties in the order saved), each id once. The store orders and pages them, and only a page's rows are read whole,
// so a short list over many transcripts reads a page, not every transcript's text; pages grow while the scope
// passes over most of them.
Transcripts listedTranscripts(store::ModelContext& context, const std::optional<QDateTime>& from,
    const std::optional<QDateTime>& to, AssistantChatItemSortOrder order, qint64 limit,
    const std::function<bool(const Transcript&)>& admits)
{
    Transcripts kept;
    // A limit of zero or less returns at once, without reading the store.
    if (limit <= 0)
        return kept;
    store::Predicate<Transcript> wanted = Transcript::isActiveKey == true;
    if (from)
        wanted = std::move(wanted) && (Transcript::createdAtKey >= *from);
    if (to)
        wanted = std::move(wanted) && (Transcript::createdAtKey <= *to);
    const store::SortOrder direction
        = order == AssistantChatItemSortOrder::oldestFirst ? store::SortOrder::forward : store::SortOrder::reverse;
    QSet<QUuid> seen;
    int offset = 0;
    // Four times the limit leaves room for rows the scope refuses, within 100 and 10000: a limit
    // of 20 would give 80 and is raised to 100, a limit of 50 gives 200.
    int page = int(std::clamp<qint64>(limit * 4, 100, 10000));
    while (kept.size() < limit) {
        const Transcripts batch = context.fetch(
            store::FetchDescriptor<Transcript>{wanted, {{Transcript::createdAtKey, direction}}, page, offset});
        for (const auto& transcript : batch) {
            if (kept.size() >= limit)
                break;
            // The set lasts across pages, so an id met on an earlier page is not listed again.
            // Refused transcripts are not remembered, only kept ones.
            if (seen.contains(transcript->id()) || !admits(*transcript))
                continue;
            seen.insert(transcript->id());
            kept.append(transcript);
        }
        // A page shorter than asked means the store has no more rows. If the last rows fill a page
        // exactly, one more fetch comes back empty and ends the loop here.
        if (batch.size() < page)
            break;
        // The offset has to move by the page just read, before the page doubles. Starting at 100,
        // the fetches cover rows 0 to 99, then 100 to 299, then 300 to 699; the other order would
        // skip rows.
        offset += page;
        page = std::min(page * 2, 10000);
    }
    return kept;
}

// The scoped transcripts the ids name, in the order asked (repeats kept), from the first maxDetailIds ids; an id
// of no transcript in the scope is passed over.
Transcripts requestedTranscripts(const Transcripts& scoped, const QList<QUuid>& ids)
{
    // Indexing by id lets the result follow the request's order instead of the fetch's. Ids [b, a,
    // b, x], with x not in the scope, give [b, a, b].
    QHash<QUuid, std::shared_ptr<Transcript>> byId;
    for (const auto& transcript : scoped) {
        // QHash::insert would replace an earlier entry, so the check keeps the first transcript of
        // an id.
        if (!byId.contains(transcript->id()))
            byId.insert(transcript->id(), transcript);
    }
    Transcripts requested;
    for (const QUuid& id : ids.mid(0, StoreAssistantChatWorkspaceDataSource::maxDetailIds)) {
        if (const auto found = byId.constFind(id); found != byId.cend())
            requested.append(*found);
    }
    return requested;
}

// Cuts the two long texts of each detail: finding character boundaries walks the whole text, and a meeting's
// transcript can be hours long.
template <class Item>
void boundDetails(AssistantChatItemsResponse<Item>& response, std::optional<QString> Item::*firstText,
    std::optional<QString> Item::*secondText)
{
    // The member pointers let one template serve both detail types, whose text fields have
    // different names. An absent text stays absent.
    for (Item& item : response.items) {
        item.*firstText = boundedDetailText(item.*firstText);
        item.*secondText = boundedDetailText(item.*secondText);
    }
}

// The fallback applies only when the transcript has no snapshot at all.
QString meetingTypeName(const Transcript& transcript)
{
    return transcript.meetingTypeNameSnapshot().value_or(QStringLiteral("Meeting"));
}

} // namespace

StoreAssistantChatWorkspaceDataSource::StoreAssistantChatWorkspaceDataSource(
    store::BackgroundModelContext& backgroundContext, QList<MeetingTypeDefinition> meetingTypes,
    AssistantChatContentSearch& searchService)
    : m_backgroundContext(backgroundContext)
    , m_meetingTypes(std::move(meetingTypes))
    , m_searchService(searchService)
{
}

// Tries the name, then the start of the final text, then the fallback. Trimming before the line
// breaks become spaces keeps the title from starting with a blank: a blank name with the text
// "\nHello\nworld" gives "Hello world".
QString StoreAssistantChatWorkspaceDataSource::displayTitle(const Transcript& transcript, const QString& fallback)
{
    if (const auto name = trimmedNonEmpty(transcript.name()))
        return *name;
    const QString text = unicode::trimmed(transcript.finalText()).replace(u'\n', u' ');
    if (!text.isEmpty())
        return leadingCharacters(text, 80);
    return fallback;
}

std::optional<QString> StoreAssistantChatWorkspaceDataSource::meetingSummary(const Transcript& transcript)
{
    if (const auto notes = trimmedNonEmpty(transcript.meetingNotesText())) {
        const QString plain = MarkdownPlainTextExtractor::strip(*notes);
        // Notes made of nothing but markup may strip to an empty text; the notes are then shown as
        // they are. Notes are not shortened here, while the transcript text used in their absence
        // is cut to 180 characters.
        return plain.isEmpty() ? *notes : plain;
    }
    const QString text = unicode::trimmed(transcript.text());
    if (!text.isEmpty())
        return leadingCharacters(text, 180);
    return std::nullopt;
}

// Processed text comes before final text, and a blank one counts as missing. With neither, the
// item simply has no summary.
std::optional<QString> StoreAssistantChatWorkspaceDataSource::transcriptSummary(const Transcript& transcript)
{
    if (const auto processed = trimmedNonEmpty(transcript.processedText()))
        return leadingCharacters(*processed, 220);
    if (const auto final = trimmedNonEmpty(transcript.finalText()))
        return leadingCharacters(*final, 220);
    return std::nullopt;
}

// A meeting is labelled by its type and its mode is not looked at. Otherwise a missing mode and a
// mode with a blank name both end in "Transcript".
QString StoreAssistantChatWorkspaceDataSource::displayModeName(const Transcript& transcript)
{
    if (transcript.isMeeting())
        return meetingTypeName(transcript);
    const auto mode = transcript.transcriptionMode();
    if (mode) {
        if (const auto name = trimmedNonEmpty(mode->name()))
            return *name;
    }
    return QStringLiteral("Transcript");
}

QList<QString> StoreAssistantChatWorkspaceDataSource::uniqueSpeakerNames(const Transcript& transcript)
{
    // A to-many relationship reads in no order: the names come in the order spoken.
    QList<std::shared_ptr<SpeakerSegment>> segments = transcript.speakerSegments();
    // orderIndex decides, and startTime only breaks ties between segments of equal index.
    std::stable_sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) {
        return a->orderIndex() != b->orderIndex() ? a->orderIndex() < b->orderIndex() : a->startTime() < b->startTime();
    });
    QList<QString> names;
    QSet<QString> seen;
    for (const auto& segment : std::as_const(segments)) {
        // Names are compared after trimming and with case: "Speaker 1", " Speaker 1 " and "speaker
        // 1" give two names. Segments without a name add nothing.
        const QString name = unicode::trimmed(segment->speakerName());
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        names.append(name);
    }
    return names;
}

// Each lookup reads on the background context's worker with a context of its own; the calling thread goes on
// turning its event loop until the values come back. These forward the worker's task rather than awaiting it,
// so the work captures plain parameters, never a coroutine's locals.

QCoro::Task<AssistantChatMeetingListResponse> StoreAssistantChatWorkspaceDataSource::listMeetings(
    AssistantChatListMeetingsRequest request, AssistantChatScope scope)
{
    return m_backgroundContext.perform<AssistantChatMeetingListResponse>(
        [request = std::move(request), scope = std::move(scope)](store::ModelContext& context) {
            // A blank meetingTypeId counts as no filter, not as a type that nothing matches.
            const std::optional<QString> type = trimmedNonEmpty(request.meetingTypeId);
            const auto admits = [&scope, &type](const Transcript& transcript) {
                // The requested type narrows the scope and cannot widen it: in a scope of type
                // "standup", asking for "review" lists nothing.
                return admitsMeeting(transcript, scope) && (!type || transcript.meetingTypeID() == type);
            };
            AssistantChatMeetingListResponse response;
            for (const auto& meeting : listedTranscripts(context, request.dateFrom, request.dateTo,
                     request.resolvedSort(), request.resolvedLimit(), admits)) {
                // The fields are filled by position, so their order must follow the item's
                // declaration. They are read here, inside the closure, and no transcript object
                // goes back to the caller.
                response.items.append({meeting->id(), displayTitle(*meeting, QStringLiteral("Untitled Meeting")),
                    meeting->createdAt(), meetingTypeName(*meeting),
                    request.resolvedIncludeSummary() ? meetingSummary(*meeting) : std::nullopt,
                    QStringLiteral("meeting_summary")});
            }
            return response;
        });
}

QCoro::Task<AssistantChatTranscriptListResponse> StoreAssistantChatWorkspaceDataSource::listTranscripts(
    AssistantChatListTranscriptsRequest request, AssistantChatScope scope)
{
    return m_backgroundContext.perform<AssistantChatTranscriptListResponse>(
        [request = std::move(request), scope = std::move(scope)](store::ModelContext& context) {
            AssistantChatTranscriptListResponse response;
            // No further filter is needed: besides dates, limit and order, the scope alone decides
            // what is listed.
            const auto admits = [&scope](const Transcript& transcript) { return admitsTranscript(transcript, scope); };
            for (const auto& transcript : listedTranscripts(context, request.dateFrom, request.dateTo,
                     request.resolvedSort(), request.resolvedLimit(), admits)) {
                response.items.append(
                    {transcript->id(), displayTitle(*transcript, QStringLiteral("Untitled Transcript")),
                        transcript->createdAt(), displayModeName(*transcript),
                        request.resolvedIncludeSummary() ? transcriptSummary(*transcript) : std::nullopt,
                        QStringLiteral("transcript_summary")});
            }
            return response;
        });
}

QCoro::Task<AssistantChatMeetingDetailsResponse> StoreAssistantChatWorkspaceDataSource::getMeetingDetails(
    AssistantChatGetMeetingDetailsRequest request, AssistantChatScope scope)
{
    return m_backgroundContext.perform<AssistantChatMeetingDetailsResponse>(
        [request = std::move(request), scope = std::move(scope)](store::ModelContext& context) {
            AssistantChatMeetingDetailsResponse response;
            // The cap on ids is applied here to keep the predicate small, and again in
            // requestedTranscripts, which gets the full request. Both take the same leading ids,
            // so nothing looked up below was left out of the fetch.
            const Transcripts named = activeTranscriptsWithIds(context, request.meetingIds.mid(0, maxDetailIds));
            // Scope is checked after the fetch, so an id that names an active transcript outside
            // it is dropped without an error, just like an unknown id.
            for (const auto& found : requestedTranscripts(scopedMeetingsAmong(named, scope), request.meetingIds)) {
                const Transcript& meeting = *found;
                // One flag decides two fields: whether the notes are included and whether the item
                // is labelled as notes or as transcript.
                const bool notes = request.resolvedIncludeNotes();
                response.items.append({meeting.id(), displayTitle(meeting, QStringLiteral("Untitled Meeting")),
                    meeting.createdAt(), meetingTypeName(meeting), notes ? meeting.meetingNotesText() : std::nullopt,
                    request.resolvedIncludeTranscript() ? std::optional(meeting.finalText()) : std::nullopt,
                    request.resolvedIncludeSpeakers() ? uniqueSpeakerNames(meeting) : QList<QString>{},
                    notes ? QStringLiteral("meeting_notes") : QStringLiteral("meeting_transcript")});
            }
            // Runs inside the closure, before the response is handed back, so the walk over long
            // texts does not hold up the calling thread.
            boundDetails(
                response, &AssistantChatMeetingDetail::notesMarkdown, &AssistantChatMeetingDetail::transcriptText);
            return response;
        });
}

QCoro::Task<AssistantChatTranscriptDetailsResponse> StoreAssistantChatWorkspaceDataSource::getTranscriptDetails(
    AssistantChatGetTranscriptDetailsRequest request, AssistantChatScope scope)
{
    return m_backgroundContext.perform<AssistantChatTranscriptDetailsResponse>(
        [request = std::move(request), scope = std::move(scope)](store::ModelContext& context) {
            AssistantChatTranscriptDetailsResponse response;
            const Transcripts named = activeTranscriptsWithIds(context, request.transcriptIds.mid(0, maxDetailIds));
            for (const auto& found :
                requestedTranscripts(scopedTranscriptsAmong(named, scope), request.transcriptIds)) {
                const Transcript& transcript = *found;
                // The transcript field takes text() here, beside the separate processed text,
                // whereas a meeting's takes finalText().
                response.items.append({transcript.id(), displayTitle(transcript, QStringLiteral("Untitled Transcript")),
                    transcript.createdAt(), displayModeName(transcript),
                    request.resolvedIncludeProcessedText() ? transcript.processedText() : std::nullopt,
                    request.resolvedIncludeTranscript() ? std::optional(transcript.text()) : std::nullopt,
                    request.resolvedIncludeSpeakers() ? uniqueSpeakerNames(transcript) : QList<QString>{},
                    transcript.processedText() ? QStringLiteral("processed_text") : QStringLiteral("transcript_text")});
            }
            boundDetails(response, &AssistantChatTranscriptDetail::processedText,
                &AssistantChatTranscriptDetail::transcriptText);
            return response;
        });
}

QCoro::Task<AssistantChatSearchResultsResponse> StoreAssistantChatWorkspaceDataSource::searchMeetingContent(
    AssistantChatSearchMeetingContentRequest request, AssistantChatScope scope)
{
    // Both searches share one path and differ only in the id list they pass. What may be found
    // depends on the scope's family.
    return search(request.query, request.meetingIds, request.resolvedLimit(), std::move(scope));
}

QCoro::Task<AssistantChatSearchResultsResponse> StoreAssistantChatWorkspaceDataSource::searchTranscriptContent(
    AssistantChatSearchTranscriptContentRequest request, AssistantChatScope scope)
{
    return search(request.query, request.transcriptIds, request.resolvedLimit(), std::move(scope));
}

// This member hides the free function of the same name, so the closure has to call that one by its
// qualified name.
QCoro::Task<ResolvedAssistantSearchScope> StoreAssistantChatWorkspaceDataSource::resolveSearchScope(
    AssistantChatScope scope)
{
    return m_backgroundContext.perform<ResolvedAssistantSearchScope>(
        [scope = std::move(scope)](
            store::ModelContext& context) { return AssistantChatScopeResolution::resolveSearchScope(context, scope); });
}

// The parameters are values because this coroutine suspends twice, and requestedIds and limit are
// still needed after the first time.
QCoro::Task<AssistantChatSearchResultsResponse> StoreAssistantChatWorkspaceDataSource::search(
    QString query, std::optional<QList<QUuid>> requestedIds, qint64 limit, AssistantChatScope scope)
{
    QCoro::Task<ResolvedAssistantSearchScope> resolving = resolveSearchScope(std::move(scope));
    const ResolvedAssistantSearchScope resolved = co_await std::move(resolving);
    // The restriction is worked out before the search, so requested ids can only narrow a scope
    // that has an id list. When it has none, they pass as asked and resolved.scope still holds the
    // mode.
    std::optional<QList<QUuid>> restriction = restrictTranscriptIds(resolved.transcriptIds, requestedIds);
    QCoro::Task<QList<TranscriptHybridSearchResult>> searching
        = m_searchService.search(std::move(query), resolved.scope, std::move(restriction));
    const QList<TranscriptHybridSearchResult> hits = co_await std::move(searching);
    AssistantChatSearchResultsResponse response;
    // The search is given no limit, so the cut happens here and keeps the order of the hits: with
    // 12 hits and a limit of 5, the first five become items.
    for (const TranscriptHybridSearchResult& hit : hits.mid(0, limit)) {
        response.items.append(
            {hit.transcriptId, hit.transcriptTitle, hit.createdAt, hit.modeName, hit.excerpt, hit.sourceVariant});
    }
    co_return response;
}

} // namespace orvix
