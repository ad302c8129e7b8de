// Providers' answers as any server (or anything posing as one) may send them: the first byte picks the answer
// and its options, the rest is the body. Every answer is decoded and turned into what the application uses; a
// body that does not fit fails with the system's own error, never a crash.

#include "FuzzSupport.h"
#include "languagemodels/ServerChatStream.h"
#include "providers/AnthropicResponse.h"
#include "providers/AnthropicService.h"
#include "providers/CerebrasLLMService.h"
#include "providers/GeminiResponse.h"
#include "providers/GoogleService.h"
#include "providers/OpenAIWireRecords.h"
#include "providers/OpenRouterService.h"
#include "providers/ProviderAPIErrorMessage.h"
#include "speechtotext/DeepgramResponse.h"
#include "speechtotext/DeepgramService.h"
#include "speechtotext/ElevenLabsResponse.h"

using namespace orvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    fuzz::FuzzInput input(data, size);
    const quint8 selector = input.byte();
    const QByteArray body = input.rest();
    DirectTranscriptionOptions transcription;
    transcription.enableDiarization = selector & 0x80;
    transcription.enableTimestamps = selector & 0x40;
    ChatCompletionOptions chat;
    chat.model = QStringLiteral("model");
    try {
        switch ((selector & 0x3f) % 16) {
        case 0:
            (void)makeTranscriptionResult(decodeJson<DeepgramResponse>(body), transcription);
            break;
        case 1:
            (void)makeTranscriptionResult(decodeJson<ElevenLabsTranscriptionResponse>(body), transcription);
            break;
        case 2: {
            const auto answer = decodeJson<AnthropicChatResponse>(body);
            (void)answer.structuredResult(chat);
            (void)answer.chatResult(chat);
            break;
        }
        case 3:
            (void)decodeJson<OpenAIChatResponse>(body);
            break;
        case 4:
            (void)decodeJson<OpenAIVerboseTranscriptionResponse>(body);
            break;
        case 5:
            (void)decodeJson<OpenAIDiarizedTranscriptionResponse>(body);
            break;
        case 6:
            (void)decodeJson<OpenAITranscriptionResponse>(body);
            break;
        case 7:
            (void)decodeJson<GeminiChatResponse>(body);
            break;
        case 8:
            (void)decodeJson<AnthropicService::ModelsResponse>(body);
            break;
        case 9:
            (void)decodeJson<DeepgramService::ModelsResponse>(body);
            break;
        case 10:
            (void)decodeJson<CerebrasLLMService::PublicModelsResponse>(body);
            break;
        case 11:
            (void)decodeJson<OpenAIModelsResponse>(body);
            break;
        case 12:
            (void)decodeJson<GoogleService::ModelsResponse>(body);
            break;
        case 13:
            (void)decodeJson<OpenRouterService::ModelsResponse>(body);
            break;
        case 14:
            (void)ServerChatStream::apiError(400 + (selector & 0x3f), body);
            break;
        case 15:
            (void)ProviderAPIErrorMessage::userFacingMessage(std::nullopt, QString::fromUtf8(body));
            break;
        }
    } catch (const Error&) {
    }
    return 0;
}
