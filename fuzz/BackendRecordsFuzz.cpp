// The backend's answers as any server (or anything posing as one) may send them: the first byte picks the wire
// record, the rest is the body. A body that does not decode must fail with the decoder's error.

#include "FuzzSupport.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsAuthResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsErrorResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsHealthResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsJobListResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsJobResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsModelsResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsOpenRouterErrorResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsProvidersResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsTokenResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse.h"
#include "Models/InternalServerTokenResponse.h"

using namespace orvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    fuzz::FuzzInput input(data, size);
    const quint8 selector = input.byte();
    const QByteArray body = input.rest();
    try {
        switch (selector % 19) {
        case 0:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsAuthResponse>(body);
            break;
        case 1:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse>(body);
            break;
        case 2:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse>(body);
            break;
        case 3:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsErrorResponse>(body);
            break;
        case 4:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsHealthResponse>(body);
            break;
        case 5:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsJobListResponse>(body);
            break;
        case 6:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsJobResponse>(body);
            break;
        case 7:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse>(body);
            break;
        case 8:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse>(body);
            break;
        case 9:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse>(body);
            break;
        case 10:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsModelsResponse>(body);
            break;
        case 11:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsOpenRouterErrorResponse>(body);
            break;
        case 12:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsProvidersResponse>(body);
            break;
        case 13:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse>(body);
            break;
        case 14:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse>(body);
            break;
        case 15:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse>(body);
            break;
        case 16:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsTokenResponse>(body);
            break;
        case 17:
            decodeJson<GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse>(body);
            break;
        case 18:
            decodeJson<InternalServerTokenResponse>(body);
            break;
        }
    } catch (const DecodingError&) {
    }
    return 0;
}
