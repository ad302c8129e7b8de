#pragma once

#include "assistant/AssistantChatWorkspaceDataSource.h"
#include "meetings/MeetingTypeDefinition.h"
#include "search/TranscriptHybridSearchService.h"
#include "store/BackgroundModelContext.h"
#include "store/ModelContext.h"

#include <QList>

#include <memory>

namespace orvix {

class Transcript;

// The content search the assistant's search tools run: the hybrid transcript search in the application.
class AssistantChatContentSearch {
public:
    virtual ~AssistantChatContentSearch() = default;
    virtual QCoro::Task<QList<TranscriptHybridSearchResult>> search(
        QString query, TranscriptFTSScope scope, std::optional<QList<QUuid>> transcriptIds)
        = 0;
};

class HybridAssistantChatContentSearch : public AssistantChatContentSearch {
public:
    explicit HybridAssistantChatContentSearch(TranscriptHybridSearchService& service) : m_service(service) { }
    QCoro::Task<QList<TranscriptHybridSearchResult>> search(
        QString query, TranscriptFTSScope scope, std::optional<QList<QUuid>> transcriptIds) override;

private:
    TranscriptHybridSearchService& m_service;
};

// How a chat scope admits stored transcripts and restricts the search index.
namespace AssistantChatScopeResolution {
struct ResolvedAssistantSearchScope {
    TranscriptFTSScope scope;
    std::optional<QList<QUuid>> transcriptIds;
};
QList<std::shared_ptr<Transcript>> fetchScopedMeetings(store::ModelContext& context, const AssistantChatScope& scope);
QList<std::shared_ptr<Transcript>> fetchScopedTranscripts(
    store::ModelContext& context, const AssistantChatScope& scope);
ResolvedAssistantSearchScope resolveSearchScope(store::ModelContext& context, const AssistantChatScope& scope);
// The scope's restriction narrowed by the requested ids; never wider than either.
std::optional<QList<QUuid>> restrictTranscriptIds(
    const std::optional<QList<QUuid>>& scopeIds, const std::optional<QList<QUuid>>& requestedIds);
bool isWithinDateRange(
    const QDateTime& createdAt, const std::optional<QDateTime>& from, const std::optional<QDateTime>& to);
} // namespace AssistantChatScopeResolution

// The assistant's tools over the object store and the search index. Every read of the store runs on the store's
// background context, so the thread that asks (the main thread) never waits on a lookup; only values come back.
// It reads what is saved: a record changed on the main context is seen once saved. The detail tools take at most
// maxDetailIds ids and cut each text longer than maxDetailTextLength characters, so one answer's results stay
// within the model's context.
class StoreAssistantChatWorkspaceDataSource : public AssistantChatWorkspaceDataSource {
public:
    static constexpr qsizetype maxDetailIds = 20;
    static constexpr qsizetype maxDetailTextLength = 40000;

    StoreAssistantChatWorkspaceDataSource(store::BackgroundModelContext& backgroundContext,
        QList<MeetingTypeDefinition> meetingTypes, AssistantChatContentSearch& searchService);

    QCoro::Task<AssistantChatMeetingListResponse> listMeetings(
        AssistantChatListMeetingsRequest request, AssistantChatScope scope) override;
    QCoro::Task<AssistantChatMeetingDetailsResponse> getMeetingDetails(
        AssistantChatGetMeetingDetailsRequest request, AssistantChatScope scope) override;
    QCoro::Task<AssistantChatSearchResultsResponse> searchMeetingContent(
        AssistantChatSearchMeetingContentRequest request, AssistantChatScope scope) override;
    QCoro::Task<AssistantChatTranscriptListResponse> listTranscripts(
        AssistantChatListTranscriptsRequest request, AssistantChatScope scope) override;
    QCoro::Task<AssistantChatTranscriptDetailsResponse> getTranscriptDetails(
        AssistantChatGetTranscriptDetailsRequest request, AssistantChatScope scope) override;
    QCoro::Task<AssistantChatSearchResultsResponse> searchTranscriptContent(
        AssistantChatSearchTranscriptContentRequest request, AssistantChatScope scope) override;

    // The texts the items carry.
    static QString displayTitle(const Transcript& transcript, const QString& fallback);
    static std::optional<QString> meetingSummary(const Transcript& transcript);
    static std::optional<QString> transcriptSummary(const Transcript& transcript);
    static QString displayModeName(const Transcript& transcript);
    static QList<QString> uniqueSpeakerNames(const Transcript& transcript);

private:
    QCoro::Task<AssistantChatSearchResultsResponse> search(
        QString query, std::optional<QList<QUuid>> requestedIds, qint64 limit, AssistantChatScope scope);
    QCoro::Task<AssistantChatScopeResolution::ResolvedAssistantSearchScope> resolveSearchScope(
        AssistantChatScope scope);

    store::BackgroundModelContext& m_backgroundContext;
    QList<MeetingTypeDefinition> m_meetingTypes;
    AssistantChatContentSearch& m_searchService;
};

} // namespace orvix
