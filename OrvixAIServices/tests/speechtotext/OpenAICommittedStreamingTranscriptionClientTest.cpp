/*
 * Commits audio through the client to a loopback HTTP server and checks both the upload that
 * arrives and the events that come back. The fixture flattens events to short strings, so a run
 * can be compared as one list in which order, item numbers and previous-item links all show. Audio
 * is appended first; a commit sends what was appended as one WAV, and the streamed answer becomes
 * that item's transcripts. The last test needs no server and checks the model, language and header
 * rules directly.
 */
#include "speechtotext/OpenAICommittedStreamingTranscriptionClient.h"

#include "Coding.h"

#include "AwaitWithin.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;
namespace commitEvent = DirectRealtimeTranscriptionEvent;

namespace {

// Text and speaker go into the JSON unescaped, so they must hold no quotes or backslashes. The
// blank line ends the event, so results can be joined into one body.
QByteArray committedSegmentLine(const char* text, const char* speaker)
{
    return QStringLiteral("data: {\"type\": \"transcript.text.segment\", \"text\": \"%1\", \"speaker\": \"%2\", "
                          "\"start\": 0, \"end\": 1}\n\n")
        .arg(QString::fromUtf8(text), QString::fromUtf8(speaker))
        .toUtf8();
}

// An absent previous item is written as "-". Kinds without a branch become "other", so an
// unexpected event still changes the list and fails the comparison.
QString describeCommitEvent(const commitEvent::Event& event)
{
    const auto link = [](const std::optional<QString>& previous) { return previous.value_or(QStringLiteral("-")); };
    if (const auto* t = std::get_if<commitEvent::Transcript>(&event)) {
        return QStringLiteral("transcript %1 after %2: %3%4")
            .arg(t->itemID, link(t->previousItemID), t->text, t->isFinal ? QStringLiteral(" (final)") : QString());
    }
    if (const auto* c = std::get_if<commitEvent::Committed>(&event))
        return QStringLiteral("committed %1 after %2").arg(c->itemID.value_or(QString()), link(c->previousItemID));
    if (const auto* c = std::get_if<commitEvent::ItemCreated>(&event))
        return QStringLiteral("created %1 after %2").arg(c->itemID, link(c->previousItemID));
    if (const auto* e = std::get_if<commitEvent::Error>(&event))
        return QStringLiteral("error: ") + e->message;
    return QStringLiteral("other");
}

class OpenAICommittedFixture : public ::testing::Test {
protected:
    void startClient(const QString& model = QStringLiteral("gpt-4o-transcribe"),
        std::optional<QString> language = std::nullopt, int sampleRate = 16000)
    {
        test::awaitWithin(client.start(QStringLiteral("sk-test"), model, std::move(language), sampleRate, false,
            [this](commitEvent::Event event) -> QCoro::Task<> {
                events.append(describeCommitEvent(event));
                co_return;
            }));
    }
    // Waits for both tasks, so a commit's stream has been read to its end before the caller goes
    // on. Overlapping commits have to hold their tasks themselves.
    void commit(const QByteArray& audio, int sampleRate = 16000)
    {
        test::awaitWithin(client.appendAudioChunk(audio, sampleRate));
        test::awaitWithin(client.commitAudioBuffer());
    }
    void answerWith(const QByteArray& body, int status = 200)
    {
        server.setHandler([body, status](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response{
                .status = status, .body = body, .headers = {{"Content-Type", "text/event-stream"}}};
        });
    }
    // The form fields of an upload in order, "name=value".
    static QStringList formFields(const QByteArray& body)
    {
        // Latin-1 maps one byte to one character, so binary audio cannot upset the positions. The
        // split also yields the empty piece before the first boundary and the closing dashes; they
        // have no name and are skipped, as is the file part.
        QStringList fields;
        for (const QString& part : QString::fromLatin1(body).split(QStringLiteral("--TESTBOUNDARY"))) {
            const qsizetype name = part.indexOf(QStringLiteral("name=\""));
            if (name < 0 || part.contains(QStringLiteral("filename=")))
                continue;
            // The 6 is the length of name=" and the 4 that of the blank line before the value. The
            // last line end belongs to the next boundary and is cut off.
            const qsizetype end = part.indexOf(u'"', name + 6);
            const qsizetype value = part.indexOf(QStringLiteral("\r\n\r\n"));
            fields.append(part.mid(name + 6, end - name - 6) + u'='
                + part.mid(value + 4, part.lastIndexOf(QStringLiteral("\r\n")) - value - 4));
        }
        return fields;
    }
    // The offset counts from the RIFF mark, not from the start of the form: 24 holds the sample
    // rate, 28 the bytes per second. The body must contain a WAV header.
    static quint32 wavField(const QByteArray& body, qsizetype offset)
    {
        const qsizetype wav = body.indexOf("RIFF");
        return qFromLittleEndian<quint32>(body.constData() + wav + offset);
    }

    QNetworkAccessManager session;
    LoopbackHttpServer server;
    // Stands after the session and the server because members are initialized in declaration order
    // and the server's URL is read here. The fixed boundary makes the body predictable to the
    // byte.
    OpenAICommittedStreamingTranscriptionClient client{
        session, {.baseURL = server.url(), .timeout = 20s, .boundary = [] { return QByteArray("TESTBOUNDARY"); }}};
    QStringList events;
};

TEST_F(OpenAICommittedFixture, ACommitUploadsTheBufferAsOneWavAndItsStreamBecomesTheItem)
{
    answerWith(committedSegmentLine("Hello.", "spk_a") + committedSegmentLine("Hi.", "spk_b") + "data: [DONE]\n\n");
    // A starting rate of 0 leaves the rate to the chunks: 16000 for the first commit, 24000 for
    // the second. The prefix, capitals and white space in model and language must be gone from the
    // form.
    startClient(QStringLiteral("openai/GPT-4o-Mini-Transcribe"), QStringLiteral(" EN\n"), 0);
    commit(QByteArray(1600, '\x01'));
    commit(QByteArray(1600, '\x02'), 24000);

    ASSERT_EQ(server.requests().size(), 2);
    const LoopbackHttpServer::Request& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/audio/transcriptions");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer sk-test");
    EXPECT_EQ(request.headers.value("accept"), "text/event-stream");
    EXPECT_EQ(request.headers.value("content-type"), "multipart/form-data; boundary=TESTBOUNDARY");
    // The numbers are little-endian: 64060000 is 1636, the 1600 audio bytes plus the 36 header
    // bytes after the size field, and 40060000 is 1600. Between them stand a 16-byte format block
    // with PCM, one channel, 16000 Hz, 32000 bytes per second, 2 bytes per frame and 16 bits.
    QByteArray wav = "RIFF" + QByteArray::fromHex("64060000") + "WAVEfmt " + QByteArray::fromHex("10000000010001")
        + QByteArray::fromHex("00803e0000007d000002001000") + "data" + QByteArray::fromHex("40060000")
        + QByteArray(1600, '\x01');
    ASSERT_EQ(wav.size(), 1644);
    const QByteArray expectedBody = "--TESTBOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; "
                                    "filename=\"audio.wav\"\r\nContent-Type: audio/wav\r\n\r\n"
        + wav
        + "\r\n--TESTBOUNDARY\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\ngpt-4o-transcribe-diarize\r\n"
          "--TESTBOUNDARY\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n"
          "--TESTBOUNDARY\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\ndiarized_json\r\n"
          "--TESTBOUNDARY\r\nContent-Disposition: form-data; name=\"stream\"\r\n\r\ntrue\r\n"
          "--TESTBOUNDARY\r\nContent-Disposition: form-data; name=\"chunking_strategy\"\r\n\r\nauto\r\n"
          "--TESTBOUNDARY--\r\n";
    EXPECT_EQ(request.body, expectedBody);
    // The last positive rate before a commit is the rate of its whole buffer.
    EXPECT_EQ(wavField(server.requests()[1].body, 24), 24000u);
    EXPECT_EQ(wavField(server.requests()[1].body, 28), 48000u);

    // Transcripts are cumulative: the second carries both segments and the final one repeats it.
    // Item 2 names item 1 because that commit had already succeeded when item 2 began.
    EXPECT_EQ(events,
        QStringList({"committed openai-commit-1 after -", "created openai-commit-1 after -",
            "transcript openai-commit-1 after -: Hello.", "transcript openai-commit-1 after -: Hello. Hi.",
            "transcript openai-commit-1 after -: Hello. Hi. (final)", "committed openai-commit-2 after openai-commit-1",
            "created openai-commit-2 after openai-commit-1", "transcript openai-commit-2 after openai-commit-1: Hello.",
            "transcript openai-commit-2 after openai-commit-1: Hello. Hi.",
            "transcript openai-commit-2 after openai-commit-1: Hello. Hi. (final)"}));
}

// Sends commits one after another into different failures and then a good answer. A failed item
// uses up its number but is not named as a predecessor.
TEST_F(OpenAICommittedFixture, FailedCommitsReportAnErrorAndLeaveTheChainAtTheLastSuccess)
{
    test::awaitWithin(client.appendAudioChunk(QByteArray("early"), 16000)); // before start: ignored
    test::awaitWithin(client.commitAudioBuffer());
    EXPECT_TRUE(events.isEmpty());

    startClient(QStringLiteral("whisper-1"), QStringLiteral(" Auto "));
    // With nothing buffered only the error is reported. No item number is used up: the fifth
    // commit with audio below is still openai-commit-5.
    test::awaitWithin(client.commitAudioBuffer());
    EXPECT_EQ(events, QStringList{"error: input_audio_buffer_commit_empty"});
    events.clear();

    answerWith(R"({"error": {"message": "Incorrect API key"}})", 401);
    test::awaitWithin(client.appendAudioChunk(QByteArray(), 48000)); // an empty chunk changes no rate
    // Neither this rate of 0 nor the empty chunk's 48000 counts, so the upload keeps the 16000
    // given at the start.
    commit(QByteArray(320, '\x03'), 0);
    EXPECT_EQ(formFields(server.requests().last().body),
        QStringList({"model=whisper-1", "response_format=diarized_json", "stream=true", "chunking_strategy=auto"}));
    EXPECT_EQ(wavField(server.requests().last().body, 24), 16000u);

    answerWith(committedSegmentLine("Fine.", "A")
        + R"(data: {"type": "error", "message": "server hiccup"})"
          "\n");
    commit(QByteArray(320, '\x04'));
    answerWith("data: {not json\n");
    commit(QByteArray(320, '\x05'));
    server.setHandler(
        [](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{.raw = "junk\r\n\r\n"}; });
    commit(QByteArray(320, '\x06'));
    // No [DONE] follows here; the end of the body alone has to bring the final transcript.
    answerWith(committedSegmentLine("Back.", "A"));
    commit(QByteArray(320, '\x07'));

    const QString failed = QStringLiteral("error: OpenAI committed streaming transcription failed: ");
    // The five commits give 3, 4, 3, 3 and 4 events; the second has one more than the other
    // failures because a good segment came before its error. With committed and created leading
    // each group, the errors stand at 2, 6, 9 and 12.
    ASSERT_EQ(events.size(), 17) << events.join(u'\n').toStdString();
    EXPECT_EQ(events[2], failed + R"(API error 401: {"error": {"message": "Incorrect API key"}})");
    EXPECT_EQ(events[6], failed + QStringLiteral("API error 200: server hiccup"));
    EXPECT_EQ(events[9], failed + DecodingError(DecodingError::Kind::dataCorrupted, {}, {}).errorDescription());
    EXPECT_EQ(events[12], failed + QStringLiteral("The operation couldn't be completed. (invalid response)"));
    EXPECT_EQ(events[13], QStringLiteral("committed openai-commit-5 after -"));
    EXPECT_EQ(events[16], QStringLiteral("transcript openai-commit-5 after -: Back. (final)"));

    // After a stop nothing is buffered, committed or reported.
    test::awaitWithin(client.stop());
    const qsizetype sent = server.requests().size();
    commit(QByteArray(320, '\x08'));
    EXPECT_EQ(events.size(), 17);
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(OpenAICommittedFixture, OverlappingCommitsStreamAtOnceAndNameTheSamePreviousItem)
{
    QList<std::shared_ptr<LoopbackHttpServer::PacedBody>> bodies{
        std::make_shared<LoopbackHttpServer::PacedBody>(), std::make_shared<LoopbackHttpServer::PacedBody>()};
    // The number of requests so far picks the body, so a request must already be recorded when the
    // handler runs. The list is captured by reference, which lets the body appended later serve
    // the third request.
    server.setHandler([&](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{.pacedBody = bodies.value(server.requests().size() - 1)};
    });
    startClient();
    test::awaitWithin(client.appendAudioChunk(QByteArray(320, '\x01'), 16000));
    // The task is kept, not awaited: it ends only with its paced body, which is finished much
    // further down.
    QCoro::Task<> first = client.commitAudioBuffer();
    test::awaitWithin(client.appendAudioChunk(QByteArray(640, '\x02'), 16000));
    QCoro::Task<> second = client.commitAudioBuffer();
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 2; }));
    // Each commit took only the audio sent before it.
    EXPECT_EQ(server.requests()[1].body.size() - server.requests()[0].body.size(), 320);

    bodies[1]->send(committedSegmentLine("Second.", "A"));
    // Four committed and created events plus one transcript. Waiting for the count before sending
    // more fixes the order of the two streams' events.
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 5; }));
    bodies[0]->send(committedSegmentLine("First.", "B"));
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 6; }));
    bodies[1]->finish();
    test::awaitWithin(std::move(second));
    bodies[0]->finish();
    test::awaitWithin(std::move(first));
    EXPECT_EQ(events,
        QStringList({"committed openai-commit-1 after -", "created openai-commit-1 after -",
            "committed openai-commit-2 after -", "created openai-commit-2 after -",
            "transcript openai-commit-2 after -: Second.", "transcript openai-commit-1 after -: First.",
            "transcript openai-commit-2 after -: Second. (final)",
            "transcript openai-commit-1 after -: First. (final)"}));

    // A commit still streaming when the client stops reports nothing more.
    bodies.append(std::make_shared<LoopbackHttpServer::PacedBody>());
    events.clear();
    test::awaitWithin(client.appendAudioChunk(QByteArray(320, '\x03'), 16000));
    QCoro::Task<> third = client.commitAudioBuffer();
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 3; }));
    test::awaitWithin(client.stop());
    bodies[2]->send(committedSegmentLine("Unheard.", "A"));
    bodies[2]->finish();
    test::awaitWithin(std::move(third));
    // The link goes to item 1 although item 2 has the higher number, because commit 1 was the last
    // to finish. Text sent after the stop adds no event, yet the commit's task still ends.
    EXPECT_EQ(events,
        QStringList(
            {"committed openai-commit-3 after openai-commit-1", "created openai-commit-3 after openai-commit-1"}));
}

TEST(OpenAITranscriptionRules, ModelsLanguagesAndTheWavHeader)
{
    struct ModelCase {
        QString model;
        QString committed;
        QString realtime;
    };
    // Everything up to the last slash, outer spaces and capitals are dropped. Committed uploads
    // turn the known gpt-4o names into the diarizing model, while realtime removes the diarize
    // ending; gpt-4o-transcribe-2025 is not among the known names and passes through both.
    const QList<ModelCase> models = {
        {"openai/GPT-4o-Mini-Transcribe", "gpt-4o-transcribe-diarize", "gpt-4o-mini-transcribe"},
        {"gpt-4o-transcribe", "gpt-4o-transcribe-diarize", "gpt-4o-transcribe"},
        {"gpt-4o-transcribe-diarize-2025-10-15", "gpt-4o-transcribe-diarize", "gpt-4o-transcribe"},
        {"GPT-4O-MINI-TRANSCRIBE-DIARIZE", "gpt-4o-transcribe-diarize", "gpt-4o-mini-transcribe"},
        {" a/b/Whisper-1 ", "whisper-1", "whisper-1"},
        {"gpt-4o-transcribe-2025", "gpt-4o-transcribe-2025", "gpt-4o-transcribe-2025"},
    };
    for (const ModelCase& c : models) {
        EXPECT_EQ(committedTranscriptionModel(c.model), c.committed) << c.model.toStdString();
        EXPECT_EQ(realtimeTranscriptionModel(c.model), c.realtime) << c.model.toStdString();
    }
    EXPECT_EQ(normalizedTranscriptionLanguage(QStringLiteral("EN\n")), QStringLiteral("en"));
    for (const std::optional<QString>& none :
        {std::optional<QString>(), std::optional(QStringLiteral(" AUTO ")), std::optional(QStringLiteral("   "))})
        EXPECT_EQ(normalizedTranscriptionLanguage(none), std::nullopt);

    const QByteArray wav = makeWAVData(QByteArray(3200, '\x01'), 16000);
    ASSERT_EQ(wav.size(), 3244);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), 3236u);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), 3200u);
    EXPECT_EQ(qFromLittleEndian<quint32>(makeWAVHeader(3, -1).constData() + 24), 16000u);
    // The RIFF size is the data length plus 36 and must fit in 32 bits: 4294967259 + 36 =
    // 4294967295 just fits, one more does not. The function takes only a length, so no audio of
    // that size is needed.
    EXPECT_THROW(makeWAVHeader(4'294'967'260, 16000), OpenAICommittedStreamingTranscriptionClientError);
    EXPECT_NO_THROW(makeWAVHeader(4'294'967'259, 16000));
}

} // namespace
