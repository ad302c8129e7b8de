// A tool call's arguments as the model writes them: the first byte picks the tool, the rest is the JSON text.
// Arguments that decode must write back and decode to the same request (dates to the whole second with a zone),
// keep their limits in range once resolved, and give the call's progress line like any other arguments.

#include "FuzzSupport.h"
#include "assistant/AssistantChatProgressTexts.h"
#include "assistant/AssistantChatToolRecords.h"

#include <cstdlib>

using namespace orvix;

namespace {

template <class Request>
void requireLimitInRange(const Request& request)
{
    if constexpr (requires { request.resolvedLimit(); }) {
        const qint64 limit = request.resolvedLimit();
        if (limit < 1 || limit > 20)
            std::abort();
    }
}

template <class Request>
void check(const QString& name, const QString& arguments)
{
    DirectToolCall call{QStringLiteral("call"), name, arguments};
    const AssistantChatProgressTexts::ToolActivity activity = AssistantChatProgressTexts::toolActivity(call);
    if (activity.title.isEmpty())
        std::abort();
    Request request;
    try {
        request = decodeToolArguments<Request>(arguments);
    } catch (const DecodingError&) {
        return;
    }
    requireLimitInRange(request);
    const QString written = writeToolResultJSON(toJson(request, assistantToolCoding));
    try {
        if (decodeToolArguments<Request>(written) != request)
            std::abort(); // what was read must survive its own writing
    } catch (const DecodingError&) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    fuzz::FuzzInput input(data, size);
    const quint8 selector = input.byte();
    const QString arguments = QString::fromUtf8(input.rest());
    switch (selector % 6) {
    case 0:
        check<AssistantChatListMeetingsRequest>(QStringLiteral("listMeetings"), arguments);
        break;
    case 1:
        check<AssistantChatListTranscriptsRequest>(QStringLiteral("listTranscripts"), arguments);
        break;
    case 2:
        check<AssistantChatGetMeetingDetailsRequest>(QStringLiteral("getMeetingDetails"), arguments);
        break;
    case 3:
        check<AssistantChatGetTranscriptDetailsRequest>(QStringLiteral("getTranscriptDetails"), arguments);
        break;
    case 4:
        check<AssistantChatSearchMeetingContentRequest>(QStringLiteral("searchMeetingContent"), arguments);
        break;
    default:
        check<AssistantChatSearchTranscriptContentRequest>(QStringLiteral("searchTranscriptContent"), arguments);
        break;
    }
    return 0;
}
