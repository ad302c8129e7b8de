#include "speechtotext/DirectTranscription.h"
#include "TransportError.h"
#include "languagemodels/DirectProviderError.h"
#include "providers/AIModel.h"
#include "realtime/DirectRealtimeTranscription.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(DirectTranscriptionResult, CountsWordsBetweenSpacesOnlyWhenNoCountIsGiven)
{
    const struct {
        const char* text;
        std::optional<qint64> given;
        qint64 count;
    } cases[] = {
        {" two   words ", std::nullopt, 2},
        {"", std::nullopt, 0},
        {"two\nwords", std::nullopt, 1},
        {"tab\tseparated words", std::nullopt, 2},
        {"anything", 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DirectTranscriptionResult result = DirectTranscriptionResult::make(QString::fromUtf8(c.text),
            std::nullopt, std::nullopt, c.given, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(result.wordCount, c.count);
    }
}

TEST(DirectTranscriptionModel, DerivesItsDescriptionFromTheProviderAndId)
{
    const TranscriptionCapabilities capabilities{{QStringLiteral("wav")}, 1000, true, false, true, true, {}, false};
    const DirectTranscriptionModel deepgram = DirectTranscriptionModel::make(QStringLiteral("nova-2"),
        QStringLiteral("Nova 2"), QStringLiteral("deepgram"), {QStringLiteral("en")}, capabilities);
    EXPECT_EQ(deepgram.uniqueId, QStringLiteral("nova-2"));
    EXPECT_EQ(deepgram.provider, AIProvider::deepgram);
    EXPECT_EQ(deepgram.displayProvider(), AIProvider::deepgram);
    EXPECT_EQ(deepgram.accessType, ModelAccessType::direct);
    EXPECT_EQ(deepgram.description, QStringLiteral("Most accurate general-purpose model."));
    EXPECT_TRUE(deepgram.supportsStreaming);
    EXPECT_FALSE(deepgram.supportsDiarization);
    EXPECT_EQ(deepgram.intelligenceRating, std::nullopt);
    static_assert(TranscriptionModelProviding<DirectTranscriptionModel>);
    EXPECT_EQ(AIModel::from(deepgram).id(), QStringLiteral("nova-2"));

    const DirectTranscriptionModel unknown = DirectTranscriptionModel::make(QStringLiteral("nova-2"),
        QStringLiteral("N"), QStringLiteral("someone-else"), {}, capabilities, QStringLiteral("unique"));
    EXPECT_EQ(unknown.uniqueId, QStringLiteral("unique"));
    EXPECT_EQ(unknown.provider, AIProvider::openai);
    EXPECT_EQ(unknown.description, std::nullopt) << "described as OpenAI's nova-2, of which nothing is known";

    const DirectTranscriptionModel onDevice = DirectTranscriptionModel::make(
        QStringLiteral("nova-2"), QStringLiteral("N"), QStringLiteral("apple-intelligence"), {}, capabilities);
    EXPECT_EQ(onDevice.provider, AIProvider::onDeviceLanguageModel);
    EXPECT_EQ(onDevice.description, std::nullopt);
    EXPECT_EQ(onDevice.accuracyRating, std::nullopt);
}

TEST(DirectTranscriptionError, WordsEveryFailureForTheUser)
{
    using E = DirectTranscriptionError;
    const struct {
        E error;
        const char* text;
    } cases[] = {
        {E::networkError(
             std::make_exception_ptr(TransportError(QNetworkReply::TimeoutError, QStringLiteral("timed out")))),
            "Network error: timed out"},
        {E::apiError(401, std::nullopt), "API error 401: Unknown error"},
        {E::apiError(500, QStringLiteral("boom")), "API error 500: boom"},
        {E::configurationError(QStringLiteral("no model")), "Configuration error: no model"},
        {E::unsupportedFeature(TranscriptionFeature::realTime), "Feature not supported: realTime"},
        {E(E::Kind::missingAPIKey), "API key not found or invalid"},
        {E(E::Kind::invalidAudioFormat), "Audio format not supported"},
        {E(E::Kind::fileTooLarge), "Audio file exceeds maximum size limit"},
        {E(E::Kind::processingTimeout), "Transcription processing timed out"},
        {E(E::Kind::invalidResponse), "Invalid response from transcription service"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.text));
    EXPECT_EQ(DirectProviderError(DirectProviderError::Kind::invalidResponse).errorDescription(),
        QStringLiteral("Invalid response from service"));
    EXPECT_EQ(DirectProviderError::transcriptionFailed(QStringLiteral("x")).errorDescription(),
        QStringLiteral("Transcription failed: x"));
}

TEST(DirectTranscriptionErrorDiagnostics, DescribesTheTransportFailureInsideANetworkError)
{
    const TransportError timeout(QNetworkReply::TimeoutError, QStringLiteral("The request timed out"),
        QUrl(QStringLiteral("https://user:secret@api.deepgram.com/v1/listen?model=nova-2&token=abc#frag")));
    const auto wrapped
        = std::make_exception_ptr(DirectTranscriptionError::networkError(std::make_exception_ptr(timeout)));

    const QHash<QString, QString> context = DirectTranscriptionErrorDiagnostics::context(wrapped);
    EXPECT_EQ(context.value(QStringLiteral("error_type")), QStringLiteral("TransportError"));
    EXPECT_EQ(context.value(QStringLiteral("ns_error_domain")), QStringLiteral("QNetworkReply::NetworkError"));
    EXPECT_EQ(context.value(QStringLiteral("ns_error_code")), QString::number(QNetworkReply::TimeoutError));
    EXPECT_EQ(context.value(QStringLiteral("url_error_code")), QString::number(QNetworkReply::TimeoutError));
    EXPECT_EQ(context.value(QStringLiteral("url_error_code_name")), QStringLiteral("TimeoutError"));
    EXPECT_EQ(context.value(QStringLiteral("failing_url_string")), QStringLiteral("https://api.deepgram.com/v1/listen"))
        << "no user info, query or fragment";
    EXPECT_EQ(context.value(QStringLiteral("localized_description")), QStringLiteral("The request timed out"));
    EXPECT_FALSE(context.contains(QStringLiteral("underlying_ns_error_domain")));

    const QHash<QString, QString> tooLarge = DirectTranscriptionErrorDiagnostics::context(
        std::make_exception_ptr(DirectTranscriptionError(DirectTranscriptionError::Kind::fileTooLarge)));
    EXPECT_EQ(QSet<QString>(tooLarge.keyBegin(), tooLarge.keyEnd()),
        (QSet<QString>{QStringLiteral("error_type"), QStringLiteral("ns_error_domain"), QStringLiteral("ns_error_code"),
            QStringLiteral("localized_description")}));
    EXPECT_EQ(tooLarge.value(QStringLiteral("error_type")), QStringLiteral("DirectTranscriptionError"));

    const QHash<QString, QString> listing = DirectTranscriptionErrorDiagnostics::context(
        std::make_exception_ptr(DirectProviderError::networkError(std::make_exception_ptr(timeout))));
    EXPECT_EQ(listing.value(QStringLiteral("error_type")), QStringLiteral("DirectProviderError"));
    EXPECT_EQ(
        listing.value(QStringLiteral("underlying_localized_description")), QStringLiteral("The request timed out"));
    EXPECT_EQ(
        listing.value(QStringLiteral("underlying_ns_error_domain")), QStringLiteral("QNetworkReply::NetworkError"));
    EXPECT_EQ(DirectTranscriptionErrorDiagnostics::reportableError(nullptr), nullptr);
}

TEST(DirectRealtimeTranscriptionEvent, ReadsLinksIgnorableErrorsAndClosedSockets)
{
    using namespace DirectRealtimeTranscriptionEvent;
    EXPECT_EQ(previousItemLink(QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(previousItemLink(std::nullopt), std::nullopt);
    EXPECT_EQ(previousItemLink(QStringLiteral("item-1")), QStringLiteral("item-1"));

    EXPECT_TRUE(isIgnorableError(QStringLiteral("Error: INPUT_AUDIO_BUFFER_COMMIT_EMPTY")));
    EXPECT_TRUE(isIgnorableError(QStringLiteral("Error committing input audio buffer: Buffer too small")));
    EXPECT_FALSE(isIgnorableError(QStringLiteral("buffer too small")));

    EXPECT_EQ(
        socketClosedFailureText({1006, std::nullopt}), QStringLiteral("Realtime websocket closed (closeCode=1006)"));
    EXPECT_EQ(socketClosedFailureText({1000, QString()}), QStringLiteral("Realtime websocket closed (closeCode=1000)"));
    EXPECT_EQ(socketClosedFailureText({4001, QStringLiteral("bad key")}),
        QStringLiteral("Realtime websocket closed (closeCode=4001, reason=bad key)"));
}
