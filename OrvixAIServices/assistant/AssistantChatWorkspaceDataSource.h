/*
 * Declares the six asynchronous reads behind the chat tools as one abstract interface: list,
 * details and search, once for meetings and once for transcripts. They share one shape, a request
 * and a scope by value and a task of a response, because AssistantChatTools binds them through a
 * single member-pointer type. A method with another shape would not fit that binding.
 */
#pragma once

#include "assistant/AssistantChatScope.h"
#include "assistant/AssistantChatToolRecords.h"

#include <qcoro/qcorotask.h>

namespace orvix {

// Where the assistant's tools read the user's meetings and transcripts, always within the chat's scope.
// Only values leave it.
class AssistantChatWorkspaceDataSource {
public:
    virtual ~AssistantChatWorkspaceDataSource() = default;
    virtual QCoro::Task<AssistantChatMeetingListResponse> listMeetings(
        AssistantChatListMeetingsRequest request, AssistantChatScope scope)
        = 0;
    virtual QCoro::Task<AssistantChatMeetingDetailsResponse> getMeetingDetails(
        AssistantChatGetMeetingDetailsRequest request, AssistantChatScope scope)
        = 0;
    // Both searches answer with the same response type, so their hits are encoded and cited alike.
    virtual QCoro::Task<AssistantChatSearchResultsResponse> searchMeetingContent(
        AssistantChatSearchMeetingContentRequest request, AssistantChatScope scope)
        = 0;
    virtual QCoro::Task<AssistantChatTranscriptListResponse> listTranscripts(
        AssistantChatListTranscriptsRequest request, AssistantChatScope scope)
        = 0;
    virtual QCoro::Task<AssistantChatTranscriptDetailsResponse> getTranscriptDetails(
        AssistantChatGetTranscriptDetailsRequest request, AssistantChatScope scope)
        = 0;
    virtual QCoro::Task<AssistantChatSearchResultsResponse> searchTranscriptContent(
        AssistantChatSearchTranscriptContentRequest request, AssistantChatScope scope)
        = 0;
};

} // namespace orvix
