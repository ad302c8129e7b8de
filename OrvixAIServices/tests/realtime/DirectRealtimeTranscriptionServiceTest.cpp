/*
 * Checks how the realtime service turns a provider and a model name into a client. Three provider
 * services share one network session and one key source, and the realtime service receives
 * pointers to them. Support is asked through supportsRealtimeTranscription and then makeClient,
 * which must agree: a supported pair gives a client of the provider's own type, an unsupported one
 * a null pointer. No client is started here, so no connection is needed.
 */
#include "realtime/DirectRealtimeTranscriptionService.h"

#include "providers/OpenAIService.h"
#include "realtime/DeepgramDirectRealtimeTranscriptionClient.h"
#include "realtime/ElevenLabsDirectRealtimeTranscriptionClient.h"
#include "realtime/OpenAIDirectRealtimeTranscriptionClient.h"
#include "speechtotext/DeepgramService.h"
#include "speechtotext/ElevenLabsService.h"

#include "FakeProviderKeys.h"
#include "providers/TranscriptionModelCapabilities.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(DirectRealtimeTranscriptionServiceTest, EachStreamingProviderAndModelGetsAFreshClient)
{
    // Locals are destroyed in reverse order, so the realtime service goes before the provider
    // services it points to, and those go before the session and keys.
    QNetworkAccessManager session;
    test::FakeProviderKeys keys;
    OpenAIService openAI(QStringLiteral("http://127.0.0.1:9/v1"), AIProvider::Configurable::openai, keys, session);
    DeepgramService deepgram(session, keys);
    ElevenLabsService elevenLabs(session, keys);
    DirectRealtimeTranscriptionService service({.openai = &openAI, .deepgram = &deepgram, .elevenlabs = &elevenLabs});

    // Asks the capability table directly, with the id normalized first, so that the loop below can
    // take its expected values from the table instead of repeating them.
    const auto streams = [](const char* model, AIProvider::Configurable provider) {
        return TranscriptionModelCapabilities::supportsStreaming(
            TranscriptionModelCapabilities::normalizedModelId(QString::fromUtf8(model)), std::optional(provider));
    };
    // The capability table decides which OpenAI models stream.
    ASSERT_TRUE(streams("whisper-1", AIProvider::Configurable::openai));
    // The leading space, the provider prefix and the capitals must not matter: this name counts as
    // whisper-1.
    EXPECT_TRUE(
        service.supportsRealtimeTranscription(AIProvider::Configurable::openai, QStringLiteral(" OpenAI/Whisper-1")));
    const auto first = service.makeClient(AIProvider::Configurable::openai, QStringLiteral("whisper-1"));
    const auto second = service.makeClient(AIProvider::Configurable::openai, QStringLiteral("whisper-1"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(dynamic_cast<OpenAIDirectRealtimeTranscriptionClient*>(first.get()));
    for (const char* model : {"gpt-4o-transcribe", "gpt-4o-mini-transcribe", "tts-1"}) {
        const bool streaming = streams(model, AIProvider::Configurable::openai);
        EXPECT_EQ(service.supportsRealtimeTranscription(AIProvider::Configurable::openai, QString::fromUtf8(model)),
            streaming);
        EXPECT_EQ(bool(service.makeClient(AIProvider::Configurable::openai, QString::fromUtf8(model))), streaming);
    }

    ASSERT_TRUE(streams("nova-3", AIProvider::Configurable::deepgram));
    EXPECT_TRUE(dynamic_cast<DeepgramDirectRealtimeTranscriptionClient*>(
        service.makeClient(AIProvider::Configurable::deepgram, QStringLiteral("nova-3")).get()));

    EXPECT_TRUE(dynamic_cast<ElevenLabsDirectRealtimeTranscriptionClient*>(
        service.makeClient(AIProvider::Configurable::elevenlabs, QStringLiteral(" ElevenLabs/Scribe_v2_Realtime"))
            .get()));
    // The batch model name lacks the realtime suffix, so it yields null although the provider does
    // stream.
    EXPECT_FALSE(service.makeClient(AIProvider::Configurable::elevenlabs, QStringLiteral("scribe_v2")));

    // whisper-1 streams for OpenAI, as asserted above, so a refusal here is due to the provider
    // and not to the model.
    for (const AIProvider::Configurable provider : {AIProvider::Configurable::groq, AIProvider::Configurable::google,
             AIProvider::Configurable::cerebras, AIProvider::Configurable::anthropic}) {
        EXPECT_FALSE(service.supportsRealtimeTranscription(provider, QStringLiteral("whisper-1")));
        EXPECT_FALSE(service.makeClient(provider, QStringLiteral("whisper-1")));
    }
    // The Groq instance of the OpenAI client never hands out OpenAI's socket.
    OpenAIService groq(QStringLiteral("http://127.0.0.1:9/openai/v1"), AIProvider::Configurable::groq, keys, session);
    EXPECT_FALSE(groq.makeDirectRealtimeClient(QStringLiteral("whisper-1")));
}
