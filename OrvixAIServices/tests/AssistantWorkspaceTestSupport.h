/*
 * Gives assistant tests a workspace to build on, either a bare one that answers each request with
 * an empty response or a real store and search index on disk. The two are independent: a test
 * overrides single tools of the first, or fills the files of the second and queries them through
 * its search members. With the embedding provider used here, no vectors are produced for that
 * index.
 */
#pragma once

#include "assistant/AssistantChatWorkspaceDataSource.h"
#include "assistant/StoreAssistantChatWorkspaceDataSource.h"

#include "TestSupport.h"
#include "schema/AppSchema6.h"
#include "store/BackgroundModelContext.h"
#include "store/ModelContainer.h"

namespace orvix::test {

// A workspace whose every tool finds nothing; subclasses answer the tools they need.
class EmptyAssistantWorkspace : public AssistantChatWorkspaceDataSource {
public:
    // Each tool returns a default-constructed response at once and ignores both request and scope,
    // so an override that cares about scope has to check it itself.
    QCoro::Task<AssistantChatMeetingListResponse> listMeetings(
        AssistantChatListMeetingsRequest, AssistantChatScope) override
    {
        co_return AssistantChatMeetingListResponse{};
    }
    QCoro::Task<AssistantChatMeetingDetailsResponse> getMeetingDetails(
        AssistantChatGetMeetingDetailsRequest, AssistantChatScope) override
    {
        co_return AssistantChatMeetingDetailsResponse{};
    }
    QCoro::Task<AssistantChatSearchResultsResponse> searchMeetingContent(
        AssistantChatSearchMeetingContentRequest, AssistantChatScope) override
    {
        co_return AssistantChatSearchResultsResponse{};
    }
    QCoro::Task<AssistantChatTranscriptListResponse> listTranscripts(
        AssistantChatListTranscriptsRequest, AssistantChatScope) override
    {
        co_return AssistantChatTranscriptListResponse{};
    }
    QCoro::Task<AssistantChatTranscriptDetailsResponse> getTranscriptDetails(
        AssistantChatGetTranscriptDetailsRequest, AssistantChatScope) override
    {
        co_return AssistantChatTranscriptDetailsResponse{};
    }
    QCoro::Task<AssistantChatSearchResultsResponse> searchTranscriptContent(
        AssistantChatSearchTranscriptContentRequest, AssistantChatScope) override
    {
        co_return AssistantChatSearchResultsResponse{};
    }
};

// No embedding model: the index answers by full text only.
class NoSearchEmbeddings : public SearchEmbeddingProvider {
public:
    // The list is empty whatever the number of texts, so a caller cannot pair vectors with its
    // inputs by position.
    QCoro::Task<QList<Vector>> embed(QList<QString>) override { co_return QList<Vector>{}; }
    QCoro::Task<bool> isQueryEmbeddingAvailable() override { co_return false; }
};

// A store file and a search index file in one temporary folder, for the assistant's workspace.
struct AssistantStoreAndIndex {
    // Declared first because the members below build their paths from it; members are destroyed in
    // reverse order, so it also goes last.
    TempDir dir;
    store::ModelContainer container{
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath("assistant.store"))};
    // Where the workspace's lookups read.
    store::BackgroundModelContext background{container};
    SearchDatabase database{dir.filePath("search.sqlite")};
    // Opens the same file as the database above, so both work on one index.
    TranscriptFTSIndexService fts{dir.filePath("search.sqlite")};
    NoSearchEmbeddings embeddings;
    // Built from the three members before it, so their order must stay as it is.
    TranscriptHybridSearchService index{database, fts, embeddings, "none"};
    HybridAssistantChatContentSearch search{index};
};

} // namespace orvix::test
