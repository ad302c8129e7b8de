/*
 * Declares the uploads and realtime calls together with the types their arguments need. The nested
 * enum classes tie each choice to its text, the argument structs hold such choices as optionals,
 * and the builder methods turn the filled ones into query items or form fields. The enum classes
 * come first because an optional member needs its complete type.
 */
#pragma once

#include "APIs/Operation.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse.h"
#include "OrvixAPIClientAPI.h"
#include "RawEnum.h"
#include "RequestBuilder.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace orvix {

// Recorded audio sent to the backend, transcribed at once or as a job, and realtime transcription sessions.
// Each operation has a builder form, which makes the unsent request, and an asynchronous form, which sends it
// and gives the decoded body; both read the client's settings when called.
class TranscriptionAPI {
public:
    // Each upload has its own provider and language types, with the same values.
    class Provider_apiV1TranscribePost {
    public:
        enum Value { deepgram, openai, elevenlabs, fireworks };
        struct Row {
            Value value;
            // A view is enough, because it points at a string literal that lives as long as the
            // program.
            QStringView rawValue;
        };
        // One row for each enumerator, so a new provider needs an entry in both places.
        static constexpr Row table[]
            = {{deepgram, u"deepgram"}, {openai, u"openai"}, {elevenlabs, u"elevenlabs"}, {fireworks, u"fireworks"}};
        // Supplies the rest of the class, including the rawValue() that the query code calls on a
        // chosen value.
        ORVIX_RAW_ENUM(Provider_apiV1TranscribePost)
    };
    class Language_apiV1TranscribePost {
    public:
        enum Value { en, es, fr, de, it, pt, ru, zh, ja, ko };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {{en, u"en"}, {es, u"es"}, {fr, u"fr"}, {de, u"de"}, {it, u"it"}, {pt, u"pt"},
            {ru, u"ru"}, {zh, u"zh"}, {ja, u"ja"}, {ko, u"ko"}};
        ORVIX_RAW_ENUM(Language_apiV1TranscribePost)
    };
    class StreamingMode_apiV1TranscribePost {
    public:
        enum Value { streaming, rest, auto_ };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        // `auto` is a C++ keyword, so the enumerator has an underscore that its text lacks:
        // choosing `auto_` sends "auto".
        static constexpr Row table[] = {{streaming, u"streaming"}, {rest, u"rest"}, {auto_, u"auto"}};
        ORVIX_RAW_ENUM(StreamingMode_apiV1TranscribePost)
    };
    class Provider_apiV1TranscribeSyncPost {
    public:
        enum Value { deepgram, openai, elevenlabs, fireworks };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[]
            = {{deepgram, u"deepgram"}, {openai, u"openai"}, {elevenlabs, u"elevenlabs"}, {fireworks, u"fireworks"}};
        ORVIX_RAW_ENUM(Provider_apiV1TranscribeSyncPost)
    };
    class Language_apiV1TranscribeSyncPost {
    public:
        enum Value { en, es, fr, de, it, pt, ru, zh, ja, ko };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        // Nothing ties this table to the one for the job upload, so a new language has to be added
        // to both to keep them equal.
        static constexpr Row table[] = {{en, u"en"}, {es, u"es"}, {fr, u"fr"}, {de, u"de"}, {it, u"it"}, {pt, u"pt"},
            {ru, u"ru"}, {zh, u"zh"}, {ja, u"ja"}, {ko, u"ko"}};
        ORVIX_RAW_ENUM(Language_apiV1TranscribeSyncPost)
    };

    // The arguments of the job upload; only `audio` is required. `callbackUrl`, `keywords` and `actions` go
    // as form fields, the others as query items.
    struct ApiV1TranscribePostArguments {
        // The one field that is not optional: left out, it is an empty QUrl, which is still put
        // into the form.
        QUrl audio;
        // Each optional starts empty, and empty means not sent. A filled one with a zero value is
        // different: diarization = false or temperature = 0.0 does go into the query.
        std::optional<Provider_apiV1TranscribePost> provider = {};
        std::optional<QString> model = {};
        std::optional<Language_apiV1TranscribePost> language = {};
        std::optional<bool> diarization = {};
        std::optional<bool> timestamps = {};
        std::optional<qint64> speakers = {};
        std::optional<bool> audioEvents = {};
        std::optional<double> temperature = {};
        // This field and the two after it exist only for the job upload, which appends them after
        // the shared query items.
        std::optional<StreamingMode_apiV1TranscribePost> streamingMode = {};
        std::optional<bool> simulation = {};
        std::optional<QString> expectedDuration = {};
        std::optional<QString> callbackUrl = {};
        std::optional<QString> keywords = {};
        std::optional<QString> actions = {};
    };
    // The arguments of the synchronous upload; `keywords` and `actions` go as form fields.
    struct ApiV1TranscribeSyncPostArguments {
        QUrl audio;
        // From here to `temperature` the names must match those of the job upload's struct, since
        // one template reads both.
        std::optional<Provider_apiV1TranscribeSyncPost> provider = {};
        std::optional<QString> model = {};
        std::optional<Language_apiV1TranscribeSyncPost> language = {};
        std::optional<bool> diarization = {};
        std::optional<bool> timestamps = {};
        std::optional<qint64> speakers = {};
        std::optional<bool> audioEvents = {};
        std::optional<double> temperature = {};
        std::optional<QString> keywords = {};
        std::optional<QString> actions = {};
    };

    explicit TranscriptionAPI(OrvixAPIClientAPI& client) : m_client(client) { }

    // `arguments` is read before the task is returned and the coroutine is handed a finished
    // builder, so a temporary may be passed.
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse> apiV1TranscribePost(
        const ApiV1TranscribePostArguments& arguments) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse>
    apiV1TranscribePostWithRequestBuilder(const ApiV1TranscribePostArguments& arguments) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse>
    apiV1TranscribeRealtimeSessionsPost(
        const GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest& request) const;
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse>
    apiV1TranscribeRealtimeSessionsPostWithRequestBuilder(
        const GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest& request) const;
    // A sessionId of "", "." or ".." fails the call before anything is sent.
    QCoro::Task<> apiV1TranscribeRealtimeSessionsSessionIdWsGet(const QString& sessionId) const;
    RequestBuilder<Empty> apiV1TranscribeRealtimeSessionsSessionIdWsGetWithRequestBuilder(
        const QString& sessionId) const;
    QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse> apiV1TranscribeSyncPost(
        const ApiV1TranscribeSyncPostArguments& arguments) const;
    // The argument structs do not convert into each other, so one filled for the job upload cannot
    // be passed here.
    RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse>
    apiV1TranscribeSyncPostWithRequestBuilder(const ApiV1TranscribeSyncPostArguments& arguments) const;

private:
    // Not owned, so the client must outlive this object. Being a reference, it lets the const
    // methods pass the client on as non-const, and it rules out assigning one TranscriptionAPI to
    // another.
    OrvixAPIClientAPI& m_client;
};

} // namespace orvix
