/*
 * Drives OpenAI audio transcription against a loopback HTTP server and checks both directions: the
 * multipart body that goes out and the result or error that comes back. A test sets a canned reply
 * with answer(), awaits the service's call, then compares the outcome with what the server
 * recorded. The fixture's server, keys and reports are shared by the steps of a test, so a reply
 * must be set before the call it belongs to, and recorded requests pile up from one step to the
 * next. Prompt cutting, upload limits and the model list are covered as well.
 */
#include "providers/OpenAIService.h"

#include "OpenAITestSupport.h"
#include "languagemodels/DirectProviderError.h"

#include "CodingTestSupport.h"
#include "providers/TranscriptionModelCapabilities.h"

using namespace orvix;
using test::LoopbackHttpServer;
using test::openAIErrorOf;
using test::OpenAIServiceFixture;

namespace {

// The text ends with CRLF and carries no closing delimiter, so fields can be joined with + in the
// order they are expected on the wire. The value is copied as it stands, without escaping.
QByteArray openAIField(const char* name, const QByteArray& value)
{
    return "--TESTBOUNDARY\r\nContent-Disposition: form-data; name=\"" + QByteArray(name) + "\"\r\n\r\n" + value
        + "\r\n";
}

// Like openAIField, but with a file name and a content type. The part is named "file" whatever
// fileName says, and the audio bytes follow the blank line unencoded.
QByteArray openAIFilePart(const char* fileName, const char* contentType, const QByteArray& audio)
{
    return "--TESTBOUNDARY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + QByteArray(fileName)
        + "\"\r\nContent-Type: " + contentType + "\r\n\r\n" + audio + "\r\n";
}

// The labels are uneven on purpose for the speaker checks: speaker_1 and Speaker_1 differ only in
// case and count as one person, SPEAKER-0 is a second one, and the blank label on "Um" names
// nobody. The spaces around " Hi. " show that segment text is trimmed.
const char* const openAIDiarizedAnswer = R"({"text": "Hi. Hello. Bye.", "duration": 3.0, "segments": [
    {"start": 0.0, "end": 1.0, "text": " Hi. ", "speaker": "speaker_1"},
    {"start": 1.0, "end": 2.0, "text": "Hello.", "speaker": "SPEAKER-0"},
    {"start": 2.0, "end": 2.5, "text": "Um", "speaker": " "},
    {"start": 2.5, "end": 3.0, "text": "Bye.", "speaker": "Speaker_1"}]})";

} // namespace

// The body is compared byte for byte, so the order of the fields matters as much as their values.
// That works because the boundary is the fixed TESTBOUNDARY; a random one would make the expected
// body impossible to write down.
TEST_F(OpenAIServiceFixture, AGeneratedWavIsUploadedAsTheGoldenMultipartBody)
{
    const QByteArray wav = test::generatedWav(1600);
    // Each case pairs options with the exact parts they produce. Without an audio format the file
    // is "audio" with a generic type, while " M4A " is trimmed and lower-cased to audio.m4a with
    // audio/mp4. A temperature of 0.0 is still sent. Language "auto" sends no language field.
    // Asking for diarization replaces the chosen model, wins over timestamps, adds
    // chunking_strategy and drops the prompt.
    const struct {
        const char* name;
        DirectTranscriptionOptions options;
        QByteArray answer;
        // Holds the parts without the closing delimiter, which is added once where the bodies are
        // compared.
        QByteArray body;
        // The two spaces must survive in the result text, yet they must not add an empty word to
        // the count below: "Hello  world" is 2 words.
        const char* text = "Hello  world";
        qint64 wordCount = 2;
    } cases[] = {
        {"plain json", {}, R"({"text": "Hello  world"})",
            openAIFilePart("audio", "application/octet-stream", wav) + openAIField("model", "whisper-1")
                + openAIField("response_format", "json")},
        {"verbose json",
            {.language = QStringLiteral("En"),
                .enableTimestamps = true,
                .audioFormat = QStringLiteral(" M4A "),
                .temperature = 0.0,
                .prompt = QStringLiteral("  Orvix, Qt  ")},
            R"({"text": "Hello  world", "language": "english", "duration": 1.0, "segments": [
                {"id": 0, "seek": 0, "start": 0.0, "end": 1.0, "text": "Hello world",
                 "words": [{"text": "Hello", "start": 0.0, "end": 0.5}, {"text": "world", "start": 0.5, "end": 1.0}]}]})",
            openAIFilePart("audio.m4a", "audio/mp4", wav) + openAIField("model", "whisper-1")
                + openAIField("language", "En") + openAIField("response_format", "verbose_json")
                + openAIField("temperature", "0.0") + openAIField("prompt", "Orvix, Qt")},
        {"diarized json",
            {.language = QStringLiteral("auto"),
                .enableDiarization = true,
                .enableTimestamps = true,
                .model = QStringLiteral("gpt-4o-mini-transcribe"),
                .audioFormat = QStringLiteral("wav"),
                .temperature = 0.2,
                .prompt = QStringLiteral("dropped")},
            openAIDiarizedAnswer,
            openAIFilePart("audio.wav", "audio/wav", wav) + openAIField("model", "gpt-4o-transcribe-diarize")
                + openAIField("response_format", "diarized_json") + openAIField("chunking_strategy", "auto")
                + openAIField("temperature", "0.2"),
            "Hi. Hello. Bye.", 3},
    };
    OpenAIService openAI = service();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer({.status = 200, .body = c.answer});
        const DirectTranscriptionResult result = test::awaitWithin(openAI.transcribe(wav, c.options));
        EXPECT_EQ(result.text, QString::fromUtf8(c.text));
        // None of the canned answers states a confidence, so 0.95 is a constant supplied by the
        // service.
        EXPECT_EQ(result.confidence, 0.95);
        EXPECT_EQ(result.wordCount, c.wordCount);
        // The server keeps the requests of the earlier cases too, so the newest one belongs to
        // this case.
        const LoopbackHttpServer::Request& sent = server.requests().last();
        EXPECT_EQ(sent.target, "/v1/audio/transcriptions");
        EXPECT_EQ(sent.headers.value("authorization"), "Bearer sk-test");
        EXPECT_EQ(sent.headers.value("content-type"), "multipart/form-data; boundary=TESTBOUNDARY");
        EXPECT_EQ(sent.body, c.body + "--TESTBOUNDARY--\r\n");
    }
}

// The audio is the single byte "a" throughout, since the canned answer alone decides the result.
// What the options change here is which answer shape the service expects.
TEST_F(OpenAIServiceFixture, EachAnswerShapeBecomesItsResult)
{
    OpenAIService openAI = service();
    answer({.status = 200, .body = R"({"text": "Hi", "language": "ignored"})"});
    // In the plain shape the language comes from the request, even when it is "auto"; the one in
    // the answer is not read.
    const auto plain = test::awaitWithin(openAI.transcribe("a", {.language = QStringLiteral("auto")}));
    EXPECT_EQ(plain.language, u"auto");
    EXPECT_FALSE(plain.duration);
    EXPECT_FALSE(plain.words);
    EXPECT_EQ(plain.metadata, test::jsonObject(R"({"model": "whisper-1", "provider": "openai"})"));

    // Words are gathered across segments, and the middle segment has none, so a gap must not end
    // the collection. The stated duration of 1.0 disagrees with the last segment's end at 3.0,
    // which shows that it is taken from the answer and not worked out.
    answer({.status = 200, .body = R"({"text": "Hello world", "language": "english", "duration": 1.0, "segments": [
        {"id": 0, "seek": 0, "start": 0.0, "end": 1.0, "text": "x",
         "words": [{"text": "Hello", "start": 0.0, "end": 0.5}]},
        {"id": 1, "seek": 0, "start": 1.0, "end": 2.0, "text": "y"},
        {"id": 2, "seek": 0, "start": 2.0, "end": 3.0, "text": "z",
         "words": [{"text": "world", "start": 2.0, "end": 2.5}]}]})"});
    const auto verbose
        = test::awaitWithin(openAI.transcribe("a", {.language = QStringLiteral("en"), .enableTimestamps = true}));
    // Here the answer's "english" replaces the requested "en", the reverse of the plain shape
    // above.
    EXPECT_EQ(verbose.language, u"english");
    EXPECT_EQ(verbose.duration, 1.0);
    EXPECT_EQ(verbose.words, (QList<DirectTranscriptionWord>{{"Hello", 0.0, 0.5}, {"world", 2.0, 2.5}}));

    // Segments without words give an empty list, whereas an answer without segments, as in the
    // next step, gives no list at all. Callers can tell the two apart.
    answer({.status = 200, .body = R"({"text": "t", "segments": [{"id": 0, "seek": 0, "start": 0, "end": 1,
        "text": "t"}]})"});
    EXPECT_EQ(
        test::awaitWithin(openAI.transcribe("a", {.enableTimestamps = true})).words, QList<DirectTranscriptionWord>());
    answer({.status = 200, .body = R"({"text": "t"})"});
    EXPECT_FALSE(test::awaitWithin(openAI.transcribe("a", {.enableTimestamps = true})).words);

    // Speakers are numbered in order of appearance, whatever their labels say; unlabelled text is left out.
    answer({.status = 200, .body = openAIDiarizedAnswer});
    // Naming the diarizing model is enough to get speaker segments; enableDiarization is not set.
    // The answer has no language, so the requested "de" is reported.
    const auto diarized = test::awaitWithin(openAI.transcribe(
        "a", {.language = QStringLiteral("de"), .model = QStringLiteral("gpt-4o-transcribe-diarize")}));
    EXPECT_EQ(diarized.language, u"de");
    EXPECT_EQ(diarized.duration, 3.0);
    EXPECT_EQ(diarized.speakerSegments,
        (QList<DirectSpeakerSegment>{{"0", QStringLiteral("Speaker 1"), "Hi.", 0.0, 1.0, 0.95},
            {"1", QStringLiteral("Speaker 2"), "Hello.", 1.0, 2.0, 0.95},
            {"0", QStringLiteral("Speaker 1"), "Bye.", 2.5, 3.0, 0.95}}));
    EXPECT_EQ(diarized.metadata, test::jsonObject(R"({"model": "gpt-4o-transcribe-diarize", "provider": "openai"})"));

    // Of four segments the first has no speaker and is left out. The bare label "speaker" is still
    // a label and becomes 0, and "a" and "A" share the next number, so the ids run 0, 1, 1.
    answer({.status = 200, .body = R"({"text": "t", "segments": [{"start": 0, "end": 1, "text": "t"},
        {"start": 0, "end": 1, "text": "t", "speaker": "speaker"}, {"start": 0, "end": 1, "text": "u",
        "speaker": "a"}, {"start": 0, "end": 1, "text": "v", "speaker": "A"}]})"});
    const auto labels
        = test::awaitWithin(openAI.transcribe("a", {.model = QStringLiteral("gpt-4o-transcribe-diarize")}));
    // A fatal check, because the lines below index into the list.
    ASSERT_EQ(labels.speakerSegments->size(), 3);
    EXPECT_EQ(labels.speakerSegments->at(1).speakerId, u"1");
    EXPECT_EQ(labels.speakerSegments->at(2).speakerId, u"1");
    // When no segment has a label the optional stays empty instead of holding an empty list.
    answer({.status = 200, .body = R"({"text": "t", "segments": [{"start": 0, "end": 1, "text": "t"}]})"});
    EXPECT_FALSE(test::awaitWithin(openAI.transcribe("a", {.model = QStringLiteral("gpt-4o-transcribe-diarize")}))
                     .speakerSegments);
}

// The limit for Whisper models is 896 characters as a reader sees them. Each accented e takes two
// UTF-16 units, so the cut prompt has 1792 units; counting units instead would leave 448
// characters, and an odd limit could part a letter from its accent.
TEST_F(OpenAIServiceFixture, WhisperPromptsAreCutAtUserPerceivedCharacters)
{
    OpenAIService openAI = service();
    const QString accented = QStringLiteral("e\u0301"); // one character of two code points
    const QString longPrompt = accented.repeated(1000);
    const std::optional<QString> cut = openAI.preparedTranscriptionPrompt(longPrompt, QStringLiteral("whisper-1"));
    EXPECT_EQ(cut, accented.repeated(896));
    // A prompt of exactly 896 characters comes back whole, so the limit itself is still allowed.
    EXPECT_EQ(openAI.preparedTranscriptionPrompt(accented.repeated(896), QStringLiteral("openai/Whisper-Large")),
        accented.repeated(896));
    // Other transcription models have no such cut: 5000 characters stay 5000.
    EXPECT_EQ(
        openAI.preparedTranscriptionPrompt(QString(5000, u'x'), QStringLiteral("gpt-4o-transcribe"))->size(), 5000);
    // A blank prompt, an absent one and one for the diarizing model each give no prompt, so the
    // field can be left out of the body.
    EXPECT_FALSE(openAI.preparedTranscriptionPrompt(QStringLiteral("   "), QStringLiteral("whisper-1")));
    EXPECT_FALSE(openAI.preparedTranscriptionPrompt(std::nullopt, QStringLiteral("whisper-1")));
    EXPECT_FALSE(openAI.preparedTranscriptionPrompt(QStringLiteral("x"), QStringLiteral("gpt-4o-transcribe-diarize")));
}

TEST_F(OpenAIServiceFixture, TranscriptionFailuresAndLimits)
{
    using Kind = DirectTranscriptionError::Kind;
    // The reported column separates replies the server really gave from failures to get a usable
    // one. An error status or a reply that is not HTTP raises no report; a body that cannot be
    // decoded, a dropped connection and a time-out are network errors and raise one. Status 204
    // counts as an API error although it lies in the 2xx range.
    const struct {
        const char* name;
        LoopbackHttpServer::Response response;
        Kind kind;
        bool reported;
    } cases[] = {
        {"400 with a JSON body", {.status = 400, .body = R"({"error": {"message": "bad"}})"}, Kind::apiError, false},
        {"204", {.status = 204}, Kind::apiError, false},
        {"not HTTP", {.raw = "garbage\r\n\r\n"}, Kind::invalidResponse, false},
        {"not the answer's shape", {.status = 200, .body = "{\"words\": []}"}, Kind::networkError, true},
        {"dropped mid-body", {.status = 200, .body = QByteArray(4000, ' '), .dropMidBody = true}, Kind::networkError,
            true},
        {"time-out", {.hang = true}, Kind::networkError, true},
    };
    // Used just for the case that hangs, so the test waits 200 ms there while slow machines cannot
    // time out the other cases.
    OpenAIService hasty = service(AIProvider::Configurable::openai, std::chrono::milliseconds(200));
    // The largest upload takes its time on a loaded machine or under a sanitizer: the patient service's
    // time-out and the wait below only guard against a hang.
    const std::chrono::milliseconds uploadGuard = std::chrono::minutes(3);
    OpenAIService patient = service(AIProvider::Configurable::openai, uploadGuard);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports from the previous case would otherwise spoil the count checked below.
        reports.clear();
        answer(c.response);
        const auto error = openAIErrorOf<DirectTranscriptionError>(
            failureOf((c.response.hang ? hasty : patient)
                          .transcribe("audio",
                              {.model = QStringLiteral("gpt-4o-transcribe"), .audioFormat = QStringLiteral("wav")})));
        EXPECT_EQ(error.kind, c.kind);
        // The error carries the raw body as its message, not the "bad" inside it. For 204 that is
        // an empty text.
        if (c.kind == Kind::apiError) {
            EXPECT_EQ(error.statusCode, c.response.status);
            EXPECT_EQ(error.message, QString::fromUtf8(c.response.body));
        }
        ASSERT_EQ(reports.size(), c.reported ? 1 : 0);
        if (c.reported) {
            // The prefix is 29 characters long; what follows depends on the failure and is not
            // pinned.
            EXPECT_EQ(reports[0].message.left(29), u"OpenAI transcription failed: ");
            EXPECT_EQ(reports[0].context.value(QStringLiteral("provider")), u"openai");
            EXPECT_EQ(reports[0].context.value(QStringLiteral("model")), u"gpt-4o-transcribe");
            EXPECT_EQ(reports[0].context.value(QStringLiteral("audio_format")), u"wav");
            // Five is the length of "audio", written as text like the other context values.
            EXPECT_EQ(reports[0].context.value(QStringLiteral("audio_size_bytes")), u"5");
            EXPECT_EQ(reports[0].context.value(QString::fromLatin1(AppLogger::suppressSentryContextKey)), u"true");
        }
    }

    // Taken before the oversized upload, so an unchanged count proves that the file was refused
    // before any request went out.
    const qsizetype sent = server.requests().size();
    EXPECT_EQ(openAIErrorOf<DirectTranscriptionError>(
                  failureOf(patient.transcribe(QByteArray(OpenAIService::maxAudioBytes + 1, 'a'), {})))
                  .kind,
        Kind::fileTooLarge);
    EXPECT_EQ(server.requests().size(), sent);
    answer({.status = 200, .body = R"({"text": "ok"})"});
    // Exactly maxAudioBytes is accepted; one byte more, as above, is not.
    EXPECT_EQ(
        test::awaitWithin(patient.transcribe(QByteArray(OpenAIService::maxAudioBytes, 'a'), {}), uploadGuard).text,
        u"ok");
    // With the key gone and the file too large at once, the missing key is what gets reported,
    // which fixes the order of the two checks.
    keys.keys.clear();
    EXPECT_EQ(openAIErrorOf<DirectTranscriptionError>(
                  failureOf(patient.transcribe(QByteArray(OpenAIService::maxAudioBytes + 1, 'a'), {})))
                  .kind,
        Kind::missingAPIKey);
}

// The reply mixes in a speech model and a chat model, which must go, and Whisper-Large, which goes
// too because the match respects case. The kept ids come back in alphabetical order, unlike the
// reply's own order.
TEST_F(OpenAIServiceFixture, TranscriptionModelsAreTheListsWhisperAndTranscribeModels)
{
    answer({.status = 200, .body = R"({"object": "list", "data": [
        {"id": "whisper-1", "object": "model", "created": 1, "owned_by": "o"},
        {"id": "tts-1", "object": "model", "created": 1, "owned_by": "o"},
        {"id": "gpt-4o-transcribe", "object": "model", "created": 1, "owned_by": "o"},
        {"id": "Whisper-Large", "object": "model", "created": 1, "owned_by": "o"},
        {"id": "gpt-4o", "object": "model", "created": 1, "owned_by": "o"},
        {"id": "gpt-4o-mini-transcribe", "object": "model", "created": 1, "owned_by": "o"}]})"});
    OpenAIService openAI = service();
    const QList<DirectTranscriptionModel> models = test::awaitWithin(openAI.availableModels());
    QStringList ids;
    for (const DirectTranscriptionModel& model : models)
        ids.append(model.id);
    EXPECT_EQ(ids, (QStringList{"gpt-4o-mini-transcribe", "gpt-4o-transcribe", "whisper-1"}));
    // Relies on the order just checked, which puts whisper-1 last and gpt-4o-mini-transcribe
    // first.
    const DirectTranscriptionModel& whisper = models.last();
    EXPECT_EQ(whisper.displayName, u"Whisper");
    EXPECT_EQ(whisper.uniqueId, u"whisper-1");
    EXPECT_EQ(whisper.providerString, u"openai");
    // The model's own language list and the one in its capabilities are separate, with 12 and 17
    // entries, so a change to one does not show in the other.
    EXPECT_EQ(whisper.supportedLanguages.size(), 12);
    EXPECT_EQ(whisper.capabilities.supportedLanguages.size(), 17);
    // 25 * 1024 * 1024 bytes.
    EXPECT_EQ(whisper.capabilities.maxFileSize, 26214400);
    // The expected value is looked up instead of written out, so this checks that the model passes
    // on the capability table's answer, whatever that is.
    EXPECT_EQ(models.first().capabilities.supportsStreaming,
        TranscriptionModelCapabilities::supportsStreaming(
            QStringLiteral("gpt-4o-mini-transcribe"), std::optional(AIProvider::Configurable::openai)));

    // These answers are for the service as a whole and need neither a model nor a request.
    EXPECT_TRUE(openAI.supportsFeature(TranscriptionFeature(TranscriptionFeature::diarization)));
    EXPECT_FALSE(openAI.supportsFeature(TranscriptionFeature(TranscriptionFeature::streaming)));
    EXPECT_FALSE(openAI.capabilities().supportsStreaming);
}
