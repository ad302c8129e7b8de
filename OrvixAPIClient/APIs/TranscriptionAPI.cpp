/*
 * Builds and sends the two audio uploads, the creation of a realtime session and the GET on a
 * session's "ws" route. The uploads split their arguments: the audio and a few text fields go into
 * a multipart form, the options into the query. The realtime calls use a JSON body or a path value
 * instead. Nothing is sent until a builder is executed, which the asynchronous methods do at once.
 */
#include "APIs/TranscriptionAPI.h"

namespace orvix {

namespace {

// Works for each of the nested enum classes, since it asks only for rawValue(). An unset choice
// stays nullopt and so is not sent.
template <class E>
std::optional<ParameterValue> rawValueParameter(const std::optional<E>& value)
{
    if (!value)
        return std::nullopt;
    return ParameterValue(ParameterScalar(QString(value->rawValue())));
}

// The scalar is made from the QUrl itself rather than from its text, so the field is not passed on
// as an ordinary string. The URL is not checked here, and the result is never nullopt.
std::optional<ParameterValue> fileParameter(const QUrl& file)
{
    return ParameterValue(ParameterScalar(file));
}

// The query items both uploads share, in the order of their arguments.
template <class Arguments>
QueryParameters transcriptionOptions(const Arguments& arguments)
{
    // The two argument structs are unrelated types, so their fields are read by name, and renaming
    // a shared field in just one of them stops the build. With only provider and speakers set, the
    // list still has eight entries, six of them empty.
    return {
        {QStringLiteral("provider"), {rawValueParameter(arguments.provider), false}},
        {QStringLiteral("model"), {parameter(arguments.model), false}},
        {QStringLiteral("language"), {rawValueParameter(arguments.language), false}},
        {QStringLiteral("diarization"), {parameter(arguments.diarization), false}},
        {QStringLiteral("timestamps"), {parameter(arguments.timestamps), false}},
        {QStringLiteral("speakers"), {parameter(arguments.speakers), false}},
        {QStringLiteral("audio_events"), {parameter(arguments.audioEvents), false}},
        {QStringLiteral("temperature"), {parameter(arguments.temperature), false}},
    };
}

} // namespace

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse>
TranscriptionAPI::apiV1TranscribePost(const ApiV1TranscribePostArguments& arguments) const
{
    return executeForBody(apiV1TranscribePostWithRequestBuilder(arguments));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse>
TranscriptionAPI::apiV1TranscribePostWithRequestBuilder(const ApiV1TranscribePostArguments& arguments) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/transcribe");
    // This call adds the Content-Type header as well as the fields, so no separate header line is
    // needed. `audio` is always filled; the other fields drop out when unset.
    operation.setMultipartForm({
        {QStringLiteral("audio"), fileParameter(arguments.audio)},
        {QStringLiteral("callback_url"), parameter(arguments.callbackUrl)},
        {QStringLiteral("keywords"), parameter(arguments.keywords)},
        {QStringLiteral("actions"), parameter(arguments.actions)},
    });
    // An assignment, so it must come before the appends below; placed after them it would discard
    // their items.
    operation.query = transcriptionOptions(arguments);
    operation.query.append({QStringLiteral("streaming_mode"), {rawValueParameter(arguments.streamingMode), false}});
    operation.query.append({QStringLiteral("simulation"), {parameter(arguments.simulation), false}});
    operation.query.append({QStringLiteral("expected_duration"), {parameter(arguments.expectedDuration), false}});
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsTranscriptionJobResponse>(
        m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse>
TranscriptionAPI::apiV1TranscribeRealtimeSessionsPost(
    const GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest& request) const
{
    return executeForBody(apiV1TranscribeRealtimeSessionsPostWithRequestBuilder(request));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse>
TranscriptionAPI::apiV1TranscribeRealtimeSessionsPostWithRequestBuilder(
    const GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionRequest& request) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/transcribe/realtime/sessions");
    operation.setJsonBody(std::optional(request));
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsRealtimeSessionResponse>(
        m_client, std::move(operation));
}

QCoro::Task<> TranscriptionAPI::apiV1TranscribeRealtimeSessionsSessionIdWsGet(const QString& sessionId) const
{
    // The response is dropped once it arrives, so the caller gets no session data from this task.
    return executeWithoutBody(apiV1TranscribeRealtimeSessionsSessionIdWsGetWithRequestBuilder(sessionId));
}

RequestBuilder<Empty> TranscriptionAPI::apiV1TranscribeRealtimeSessionsSessionIdWsGetWithRequestBuilder(
    const QString& sessionId) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::get;
    operation.path = QStringLiteral("/api/v1/transcribe/realtime/sessions/{sessionId}/ws");
    // An id of "s1" gives "/api/v1/transcribe/realtime/sessions/s1/ws". A slash in the id is
    // escaped, so the "/ws" ending stays its own segment.
    operation.pathParameters.append({QStringLiteral("sessionId"), sessionId});
    return makeRequestBuilder<Empty>(m_client, std::move(operation));
}

QCoro::Task<GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse>
TranscriptionAPI::apiV1TranscribeSyncPost(const ApiV1TranscribeSyncPostArguments& arguments) const
{
    return executeForBody(apiV1TranscribeSyncPostWithRequestBuilder(arguments));
}

RequestBuilder<GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse>
TranscriptionAPI::apiV1TranscribeSyncPostWithRequestBuilder(const ApiV1TranscribeSyncPostArguments& arguments) const
{
    OperationRequest operation;
    operation.method = HTTPMethod::post;
    operation.path = QStringLiteral("/api/v1/transcribe/sync");
    operation.setMultipartForm({
        {QStringLiteral("audio"), fileParameter(arguments.audio)},
        {QStringLiteral("keywords"), parameter(arguments.keywords)},
        {QStringLiteral("actions"), parameter(arguments.actions)},
    });
    // The shared items are the whole query here: this struct has no streaming mode, simulation or
    // expected duration.
    operation.query = transcriptionOptions(arguments);
    return makeRequestBuilder<GithubComAudioTranscriptionBackendInternalModelsSyncTranscriptionResponse>(
        m_client, std::move(operation));
}

} // namespace orvix
