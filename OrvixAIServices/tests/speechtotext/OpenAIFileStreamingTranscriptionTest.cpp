/*
 * Uploads whole recordings to a loopback server and checks the form that is sent, the text that is
 * returned and the exception type for each way the exchange can fail. The server's answer is set
 * first, then a helper runs the transcription to its end and hands back the text or lets the
 * exception through. Unlike a committed buffer, a file is sent under the model name exactly as
 * given, and its answer is one string instead of a series of events.
 */
#include "speechtotext/OpenAIFileStreamingTranscription.h"
#include "TransportError.h"
#include "languagemodels/DirectProviderError.h"

#include "AwaitWithin.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

class OpenAIFileStreamingFixture : public ::testing::Test {
protected:
    OpenAIFileStreamingTranscription::Configuration configuration() const
    {
        return {.baseURL = server.url(), .timeout = 20s, .boundary = [] { return QByteArray("FILEBOUNDARY"); }};
    }
    void answerWith(const QByteArray& body, int status = 200)
    {
        server.setHandler([body, status](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response{.status = status, .body = body};
        });
    }
    QString transcribeWAV(const QByteArray& wav, const QString& model = QStringLiteral("OpenAI/GPT-4o-Transcribe"),
        std::optional<QString> language = std::nullopt)
    {
        return test::awaitWithin(OpenAIFileStreamingTranscription::transcribeWAVData(
            session, QStringLiteral("sk-file"), model, std::move(language), wav, configuration()));
    }
    // Runs the upload and returns a copy of the exception, so that a test can look at its fields.
    // Another exception type is recorded and thrown on. A successful upload is recorded too, and
    // then throws because there is no E to return; that throw stands outside the try block, so the
    // handlers above do not catch it.
    template <class E>
    E failureOf(const QByteArray& wav)
    {
        try {
            transcribeWAV(wav);
        } catch (const E& error) {
            return error;
        } catch (...) {
            ADD_FAILURE() << "another failure";
            throw;
        }
        ADD_FAILURE() << "no failure";
        throw std::runtime_error("no failure");
    }

    QNetworkAccessManager session;
    LoopbackHttpServer server;
};

TEST_F(OpenAIFileStreamingFixture, UploadsTheAudioAsGivenAndReturnsTheStreamedText)
{
    answerWith("data: {\"type\": \"transcript.text.delta\", \"delta\": \"Hello \"}\n\n"
               "data: {\"type\": \"transcript.text.delta\", \"delta\": \"world\"}\n\ndata: [DONE]\n\n");
    // The audio is plain text on purpose of the check: the bytes must go out as given, without
    // being parsed or wrapped in a second header. The language is trimmed and lowercased, the
    // model is not touched.
    EXPECT_EQ(transcribeWAV("not really a wav", QStringLiteral("OpenAI/GPT-4o-Transcribe"), QStringLiteral(" EN ")),
        QStringLiteral("Hello world"));
    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request& request = server.requests()[0];
    EXPECT_EQ(request.target, "/v1/audio/transcriptions");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer sk-file");
    EXPECT_EQ(request.headers.value("accept"), "text/event-stream");
    EXPECT_EQ(request.body,
        "--FILEBOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\nnot really a wav\r\n"
        "--FILEBOUNDARY\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nOpenAI/GPT-4o-Transcribe\r\n"
        "--FILEBOUNDARY\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n"
        "--FILEBOUNDARY\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\ntext\r\n"
        "--FILEBOUNDARY\r\nContent-Disposition: form-data; name=\"stream\"\r\n\r\ntrue\r\n--FILEBOUNDARY--\r\n");

    // A done event carries the whole text by itself, and its outer spaces are removed.
    answerWith("data: {\"type\": \"transcript.text.done\", \"text\": \" Whole text \"}\n\n");
    EXPECT_EQ(
        test::awaitWithin(OpenAIFileStreamingTranscription::transcribePCM16Mono(session, QStringLiteral("sk-file"),
            QStringLiteral("whisper-1"), QStringLiteral("auto"), QByteArray(32'000, '\x01'), 16000, configuration())),
        QStringLiteral("Whole text"));
    const QByteArray body = server.requests()[1].body;
    const qsizetype wav = body.indexOf("RIFF");
    ASSERT_GE(wav, 0);
    // Raw samples do get a header: 32000 bytes of audio plus 44 make 32044, counted from RIFF to
    // the line end before the next boundary.
    EXPECT_EQ(body.indexOf("\r\n--FILEBOUNDARY", wav) - wav, 32'044);
    EXPECT_EQ(qFromLittleEndian<quint32>(body.constData() + wav + 24), 16000u);
    EXPECT_FALSE(body.contains("name=\"language\""));
}

TEST_F(OpenAIFileStreamingFixture, FailuresReachTheCallerUnchanged)
{
    answerWith(R"({"error": {"message": "Incorrect API key provided"}})", 401);
    DirectProviderError refused = failureOf<DirectProviderError>("wav");
    EXPECT_EQ(refused.statusCode, 401);
    EXPECT_EQ(refused.message, QStringLiteral(R"({"error": {"message": "Incorrect API key provided"}})"));
    // These two bytes are not valid UTF-8, so the body cannot serve as the message and a fixed
    // text takes its place.
    answerWith("\xff\xfe", 500);
    EXPECT_EQ(failureOf<DirectProviderError>("wav").message, QStringLiteral("unknown error"));

    // The HTTP status was 200 and the failure arrives inside the stream, so the error carries 200
    // with the streamed message.
    answerWith("data: {\"type\": \"error\", \"error\": {\"message\": \"bad audio\"}}\n");
    DirectProviderError streamed = failureOf<DirectProviderError>("wav");
    EXPECT_EQ(streamed.statusCode, 200);
    EXPECT_EQ(streamed.message, QStringLiteral("bad audio"));

    answerWith("data: [DONE]\n");
    EXPECT_EQ(failureOf<OpenAIFileStreamingTranscriptionError>("wav").kind,
        OpenAIFileStreamingTranscriptionError::missingTranscriptText);
    server.setHandler(
        [](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{.raw = "junk\r\n\r\n"}; });
    EXPECT_EQ(failureOf<OpenAIFileStreamingTranscriptionError>("wav").kind,
        OpenAIFileStreamingTranscriptionError::invalidResponse);
    // The connection drops after a complete delta. The text received so far must not be returned
    // as if it were the whole transcript.
    server.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{
            .body = "data: {\"type\": \"transcript.text.delta\", \"delta\": \"cut\"}\n", .dropMidBody = true};
    });
    // The result is not needed: failureOf already marks the test as failed when anything but a
    // TransportError comes out.
    failureOf<TransportError>("wav");

    // Written out by hand because failureOf uses the fixture's own configuration, which has a
    // host.
    OpenAIFileStreamingTranscription::Configuration hostless = configuration();
    hostless.baseURL = QUrl(QStringLiteral("https://"));
    try {
        test::awaitWithin(OpenAIFileStreamingTranscription::transcribeWAVData(
            session, QStringLiteral("k"), QStringLiteral("m"), std::nullopt, "wav", hostless));
        ADD_FAILURE() << "no failure";
    } catch (const OpenAIFileStreamingTranscriptionError& error) {
        EXPECT_EQ(error.kind, OpenAIFileStreamingTranscriptionError::invalidURL);
    }
}

} // namespace
