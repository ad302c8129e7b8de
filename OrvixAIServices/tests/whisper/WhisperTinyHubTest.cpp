// The runtime on the publisher's whisper-tiny, downloaded once from the hub into the test model cache:
// token for token what the publisher's own implementation decodes, the word error on the LibriVox
// utterances, nothing over silence or noise, and a long recording read in timed windows.

#include "AwaitWithin.h"
#include "HubTestModels.h"
#include "TestSupport.h"
#include "WhisperSpeechSamples.h"
#include "local/OnDeviceTranscriptionService.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "whisper/WhisperSpeechModels.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <future>

using namespace orvix;

namespace {

QString whisperTinyFolder()
{
    static const QString folder = test::hubTestModelFolder(QStringLiteral("openai/whisper-tiny"),
        {"config.json", "generation_config.json", "tokenizer.json", "vocab.json", "merges.txt", "added_tokens.json",
            "model.safetensors"});
    return folder;
}

std::shared_ptr<const WhisperModel> whisperTiny(bool halfPrecisionDecoder = true)
{
    static std::shared_ptr<const WhisperModel> half, full;
    std::shared_ptr<const WhisperModel>& model = halfPrecisionDecoder ? half : full;
    // The application's form (8-bit decoder matrices and logits), or every weight as the file has it.
    if (!model)
        model = WhisperModel::load(whisperTinyFolder(),
            {.halfPrecisionDecoder = halfPrecisionDecoder,
                .int8Logits = halfPrecisionDecoder,
                .int8Decoder = halfPrecisionDecoder});
    return model;
}

const QList<test::WhisperUtterance>& tinyUtterances()
{
    static const QList<test::WhisperUtterance> utterances = test::whisperLibriVoxUtterances();
    return utterances;
}

WhisperDecodingOptions tinyEnglish()
{
    WhisperDecodingOptions options;
    options.language = QStringLiteral("en");
    return options;
}

} // namespace

TEST(WhisperTinyHubTest, GreedyTokensAreThePublishersOnTheLibriVoxUtterances)
{
    QFile fixture(qEnvironmentVariable("ORVIX_SOURCE_DIR")
        + QStringLiteral("/OrvixAIServices/tests/fixtures/whisper-tiny-reference.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QJsonArray clips = QJsonDocument::fromJson(fixture.readAll()).object().value("clips").toArray();
    ASSERT_EQ(clips.size(), 5);
    ASSERT_EQ(tinyUtterances().size(), 5);
    // The publisher's decoding: the full 30 s window, greedy, no fallback.
    WhisperDecodingOptions options = tinyEnglish();
    options.temperatures = {0.0};
    for (bool half : {true, false}) {
        const WhisperTranscriber transcriber(whisperTiny(half));
        for (const QJsonValue& clip : clips) {
            const QString file = clip.toObject().value("file").toString();
            QList<int> expected;
            for (const QJsonValue& token : clip.toObject().value("tokens").toArray())
                expected.append(token.toInt());
            const auto utterance = std::find_if(tinyUtterances().begin(), tinyUtterances().end(),
                [&](const test::WhisperUtterance& u) { return u.file == file; });
            ASSERT_NE(utterance, tinyUtterances().end()) << qPrintable(file);
            const WhisperWindowDecoding decoded = transcriber.decodeWindow(
                utterance->samples.constData(), utterance->samples.size(), 3000, false, options, 0);
            EXPECT_EQ(decoded.tokens, expected)
                << qPrintable(file) << (half ? " (8-bit decoder matrices and logits)" : "");
        }
    }
}

TEST(WhisperTinyHubTest, RecognisesTheLibriVoxUtterancesWithinTheBoundFromSeveralThreads)
{
    WhisperSpeechModels models(whisperTiny(), tinyEnglish());
    QStringList hypotheses, references;
    for (const test::WhisperUtterance& utterance : tinyUtterances()) {
        // Two recognitions of the same audio at once give what one alone gives.
        std::future<OnDeviceRecognition> other
            = std::async(std::launch::async, [&] { return models.recognize(utterance.samples); });
        const OnDeviceRecognition recognition = models.recognize(utterance.samples);
        EXPECT_EQ(other.get().text, recognition.text);
        EXPECT_NEAR(recognition.duration, utterance.samples.size() / 16000.0, 1e-9);
        EXPECT_GT(recognition.confidence, 0.5f);
        hypotheses.append(recognition.text);
        references.append(utterance.reference);
    }
    const double rate = TranscriptAccuracy::wordErrorRate(hypotheses.join(u' '), references.join(u' '));
    EXPECT_LE(rate, 0.10) << qPrintable(hypotheses.join(u'\n'));
    // Cased and punctuated, unlike the references.
    EXPECT_TRUE(hypotheses.join(u' ').contains(QStringLiteral("Mr. John Dashwood")))
        << qPrintable(hypotheses.join(u'\n'));
}

TEST(WhisperTinyHubTest, TheLanguageIsFoundAmongThoseAllowedAndTheSpeechTranscribed)
{
    const WhisperTranscriber transcriber(whisperTiny());
    const test::WhisperUtterance& utterance = tinyUtterances().first();
    WhisperDecodingOptions options;
    for (const QStringList& allowed : {QStringList{}, QStringList{"de", "en", "fr"}, QStringList{"de", "fr"}}) {
        options.allowedLanguages = allowed;
        const WhisperTranscript transcript = transcriber.transcribe(utterance.samples, options);
        // Clear English is English, whatever the preference: decoding it as German or French would translate it.
        EXPECT_EQ(transcript.language, QStringLiteral("en")) << qPrintable(allowed.join(u','));
        EXPECT_LE(TranscriptAccuracy::wordErrorRate(transcript.text, utterance.reference), 0.1)
            << qPrintable(transcript.text);
    }
}

// Speech in a language outside those preferred, as an English desktop prefers English alone: what the model
// hears clearly is written in its own language, never translated into English; English stays English even where
// the first step heard another language first (espeak-ng's English sentence below, which whisper-tiny's first step
// gives 45 % Hungarian).
TEST(WhisperTinyHubTest, SpeechHeardClearlyOutsideThePreferredLanguagesIsWrittenInItsOwnLanguage)
{
    const std::shared_ptr<WhisperSpeechModels> models
        = std::make_shared<WhisperSpeechModels>(whisperTiny(), WhisperDecodingOptions{});
    const OnDeviceRecognitionOptions englishDesktop{{}, std::nullopt, {"en-us", "en"}};
    test::TempDir dir;
    const struct {
        QString voice;
        QString sentence;
        QStringList expectedWords; // as whisper-tiny writes them in the language spoken
        QStringList translatedWords; // as it writes them decoding the speech as English
    } cases[] = {
        {"de", "Die Besprechung beginnt um zehn Uhr morgens.", {"Die", "beginnt", "Uhr"}, {"begins", "o'clock"}},
        {"fr", "Il fait beau aujourd'hui.", {"Il", "fait", "beau"}, {"favor"}},
        {"en-us", "our team finished the project last week", {"team", "finished", "project", "week"}, {}},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.voice + QStringLiteral(".wav"));
        ASSERT_TRUE(test::writeSpokenRecording(path, c.sentence, c.voice)) << "espeak-ng or sox failed";
        const QList<float> samples = readAudioFileAs16kMono(path);
        const std::unique_ptr<WhisperIncrementalRecognition> fed = models->beginWhisperRecognition(englishDesktop);
        fed->append(samples.constData(), samples.size());
        for (const QString& text : {models->recognize(samples, englishDesktop).text, fed->finish().text}) {
            for (const QString& word : c.expectedWords)
                EXPECT_TRUE(text.contains(word)) << qPrintable(c.voice) << ": " << qPrintable(text);
            for (const QString& word : c.translatedWords)
                EXPECT_FALSE(text.contains(word)) << qPrintable(c.voice) << ": " << qPrintable(text);
        }
    }
}

// Speech whose language the first step places outside an English desktop's preference without confidence is read
// under both, and the likelier reading decides: it is written in its own language, or in another one outside
// English, which the recognition names for the user to be told. It is never written as English, which carries no
// such word and would be pasted as it stands, and decoding foreign speech under English translates it (espeak-ng's "Me
// gustaría una taza de café." came out as "Especially then experiences sea changes."). English speech the first step
// placed elsewhere, or put first only unsurely, stays English, with nothing to say.
TEST(WhisperTinyHubTest, SpeechTheFirstStepIsUnsureOfIsNeverPastedAsEnglishWithoutAWord)
{
    const std::shared_ptr<WhisperSpeechModels> models
        = std::make_shared<WhisperSpeechModels>(whisperTiny(), whisperApplicationOptions(whisperTiny()->rules()));
    const OnDeviceRecognitionOptions englishDesktop{{}, std::nullopt, {"en-us", "en"}};
    test::TempDir dir;
    const struct {
        QString voice;
        QString sentence;
        QString spoken; // the language, as whisper-tiny's first step is unsure of it
        QStringList expectedWords; // when it is written in that language
    } cases[] = {
        // Not "promener": tiny writes "pomner" for this voice on the AVX2 path's multiply-adds, and "promener" on
        // the others; the words asked for say the text is French, not how well tiny spells.
        {"fr", "Nous allons nous promener dans le parc.", "fr", {"allons", "parc"}},
        {"es", "La reunión empieza a las diez de la mañana.", "es", {"reunión", "mañana"}},
        {"es", "Me gustaría una taza de café.", "es", {}},
        {"en-gb", "can you call me back this afternoon", "en", {"call", "back", "afternoon"}},
        // English first, but under 0.6 (0.59 and 0.47): read again under English, and likely enough.
        {"en-us", "the train was late again this morning", "en", {"train", "late", "morning"}},
        {"en-gb", "the meeting starts at ten in the morning", "en", {"morning"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.sentence));
        const QString path = dir.filePath(c.voice + QString::number(c.sentence.size()) + QStringLiteral(".wav"));
        ASSERT_TRUE(test::writeSpokenRecording(path, c.sentence, c.voice)) << "espeak-ng or sox failed";
        const QList<float> samples = readAudioFileAs16kMono(path);
        const std::unique_ptr<WhisperIncrementalRecognition> fed = models->beginWhisperRecognition(englishDesktop);
        fed->append(samples.constData(), samples.size());
        for (const OnDeviceRecognition& recognition : {models->recognize(samples, englishDesktop), fed->finish()}) {
            const QString language = recognition.language.value_or(QStringLiteral("none"));
            const QString unsure = recognition.unsureOutsideLanguage.value_or(QString());
            if (c.spoken == u"en") {
                EXPECT_EQ(language, QStringLiteral("en")) << qPrintable(recognition.text);
                EXPECT_EQ(unsure, QString()) << qPrintable(recognition.text);
            } else {
                EXPECT_FALSE(language == u"en" && unsure.isEmpty())
                    << "pasted as English without a word: " << qPrintable(recognition.text);
                if (language != c.spoken) {
                    EXPECT_FALSE(unsure.isEmpty()) << qPrintable(language) << ": " << qPrintable(recognition.text);
                }
                if (!c.expectedWords.isEmpty()) {
                    EXPECT_EQ(language, c.spoken) << qPrintable(recognition.text);
                }
            }
            if (language == c.spoken) {
                for (const QString& word : c.expectedWords)
                    EXPECT_TRUE(recognition.text.contains(word)) << qPrintable(recognition.text);
            }
        }
    }
}

// The language a recognition says its text is in, which the transcript records: the one the request fixed, or the
// one the model heard when it detects; none when it heard nothing. The same whether the recording is recognised
// whole or fed as it arrives.
TEST(WhisperTinyHubTest, ARecognitionSaysTheLanguageItUsedOrHeard)
{
    test::TempDir dir;
    const QString frenchPath = dir.filePath(QStringLiteral("french.wav"));
    ASSERT_TRUE(test::writeSpokenRecording(
        frenchPath, QStringLiteral("Bonjour, je m'appelle Marie et j'habite à Paris."), QStringLiteral("fr")))
        << "espeak-ng or sox failed";
    const QList<float> french = readAudioFileAs16kMono(frenchPath);
    const QList<float> english = tinyUtterances().first().samples;
    const QList<float> silence(16000 * 3, 0.0f);
    WhisperSpeechModels models(whisperTiny(), whisperApplicationOptions(whisperTiny()->rules()));
    const struct {
        const char* name;
        const QList<float>& samples;
        OnDeviceRecognitionOptions options;
        std::optional<QString> language;
        bool detected;
    } cases[] = {
        {"French, detected among every language", french, {}, QStringLiteral("fr"), true},
        {"French, detected among French and English", french, {.detectableLanguages = {"fr", "en"}},
            QStringLiteral("fr"), true},
        {"English, detected", english, {}, QStringLiteral("en"), true},
        {"French, fixed", french, {.language = QStringLiteral("fr")}, QStringLiteral("fr"), false},
        {"silence, detected", silence, {}, std::nullopt, false},
        {"silence, fixed", silence, {.language = QStringLiteral("fr")}, QStringLiteral("fr"), false},
    };
    const auto named = [](const std::optional<QString>& language) {
        return language.value_or(QStringLiteral("none")).toStdString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OnDeviceRecognition whole = models.recognize(c.samples, c.options);
        EXPECT_EQ(named(whole.language), named(c.language)) << qPrintable(whole.text);
        EXPECT_EQ(whole.languageDetected, c.detected);
        const std::unique_ptr<OnDeviceIncrementalRecognition> fed = models.beginRecognition(c.options);
        for (qsizetype at = 0; at < c.samples.size(); at += 1600)
            fed->append(c.samples.constData() + at, std::min<qsizetype>(1600, c.samples.size() - at));
        const OnDeviceRecognition finished = fed->finish();
        EXPECT_EQ(named(finished.language), named(c.language)) << qPrintable(finished.text);
        EXPECT_EQ(finished.languageDetected, c.detected);
    }
}

TEST(WhisperTinyHubTest, SilenceAndNoiseGiveNoText)
{
    const WhisperTranscriber transcriber(whisperTiny());
    const auto noise
        = [](float level, qsizetype count, bool brown) { return test::whisperTestNoise(level, count, brown, 11); };
    QList<float> hum(16000 * 4);
    for (qsizetype i = 0; i < hum.size(); ++i)
        hum[i] = 0.05f * float(std::sin(2 * M_PI * 50 * double(i) / 16000));
    const struct {
        const char* name;
        QList<float> samples;
    } cases[] = {{"digital silence", QList<float>(16000 * 5, 0.0f)}, {"a faint hiss", noise(0.003f, 16000 * 5, false)},
        {"white noise", noise(0.1f, 16000 * 5, false)}, {"rumble", noise(0.05f, 16000 * 8, true)}, {"mains hum", hum},
        {"a long silence", QList<float>(16000 * 40, 0.0f)}};
    for (const auto& c : cases) {
        const WhisperTranscript transcript = transcriber.transcribe(c.samples, tinyEnglish());
        EXPECT_EQ(transcript.text, QString()) << c.name;
    }
}

TEST(WhisperTinyHubTest, ALongRecordingIsReadInTimedSegments)
{
    // The five utterances three times over, a second of quiet after each: about 100 s.
    QList<float> recording;
    QStringList references;
    for (int round = 0; round < 3; ++round) {
        for (const test::WhisperUtterance& utterance : tinyUtterances()) {
            recording.append(utterance.samples);
            recording.append(QList<float>(16000, 0.0f));
            references.append(utterance.reference);
        }
    }
    const double duration = recording.size() / 16000.0;
    const WhisperTranscript transcript = WhisperTranscriber(whisperTiny()).transcribe(recording, tinyEnglish());
    ASSERT_GE(transcript.segments.size(), 5);
    double previousEnd = 0;
    for (const WhisperSegment& segment : transcript.segments) {
        EXPECT_GE(segment.start, previousEnd - 1e-9) << qPrintable(segment.text);
        EXPECT_GT(segment.end, segment.start) << qPrintable(segment.text);
        EXPECT_LE(segment.end, duration + 1e-9);
        previousEnd = segment.end;
    }
    EXPECT_GT(transcript.segments.last().end, duration - 6);
    const double rate = TranscriptAccuracy::wordErrorRate(transcript.text, references.join(u' '));
    EXPECT_LE(rate, 0.12) << qPrintable(transcript.text);
}

// Sentences with a long pause between them: the words' times keep to each sentence's sound, whatever span the
// segments are given (tiny ends the first sentence's segment well into the pause or the next sentence).
TEST(WhisperTinyHubTest, NoWordIsTimedInAPauseBetweenSentences)
{
    WhisperSpeechModels models(whisperTiny(), tinyEnglish());
    const struct {
        int first, second;
        double pause;
    } cases[] = {{1, 2, 3.0}, {4, 0, 14.0}};
    for (const auto& c : cases) {
        const QList<float>& first = tinyUtterances().at(c.first).samples;
        const QList<float>& second = tinyUtterances().at(c.second).samples;
        QList<float> recording = first;
        recording.append(test::whisperTestNoise(0.0005f, qsizetype(c.pause * 16000), false, 3));
        const double secondStart = double(recording.size()) / 16000;
        recording.append(second);
        recording.append(QList<float>(16000, 0.0f));
        const double firstEnd = double(first.size()) / 16000;
        const double secondEnd = secondStart + double(second.size()) / 16000;
        const OnDeviceRecognition recognition = models.recognize(recording);
        ASSERT_TRUE(recognition.tokenTimings) << qPrintable(recognition.text);
        int before = 0, after = 0;
        for (const LocalStreamingTokenTiming& word : *recognition.tokenTimings) {
            const bool inFirst = word.endTime <= firstEnd + 1e-9;
            const bool inSecond = word.startTime >= secondStart - 1e-9 && word.endTime <= secondEnd + 1e-9;
            EXPECT_TRUE(inFirst || inSecond)
                << c.pause << " s pause: " << qPrintable(word.token) << " at " << word.startTime << "-" << word.endTime;
            before += inFirst;
            after += inSecond;
        }
        EXPECT_GT(before, 5) << qPrintable(recognition.text);
        EXPECT_GT(after, 5) << qPrintable(recognition.text);
    }
}

// The application's toolkit takes a downloaded checkpoint folder for its catalogue's id and recognises with the
// Whisper runtime: text with its capitals and punctuation, where the built-in engine gives neither.
TEST(WhisperTinyHubTest, TheApplicationsToolkitRecognisesWithADownloadedCheckpoint)
{
    PocketSphinxToolkit toolkit(PocketSphinxToolkit::defaultPackageModelDirectory(), whisperToolkitEngine());
    const LocalTranscriptionModelId model = LocalTranscriptionModelId::whisperTiny;
    ASSERT_TRUE(toolkit.canRun(model)) << qPrintable(toolkit.unavailableReason(model));
    ASSERT_TRUE(toolkit.hasModelFiles(model, whisperTinyFolder()));
    const std::shared_ptr<OnDeviceSpeechModels> models = toolkit.loadModels(model, whisperTinyFolder());
    ASSERT_TRUE(models);
    const test::WhisperUtterance& utterance = tinyUtterances().first();
    const OnDeviceRecognition recognition = models->recognize(utterance.samples);
    EXPECT_LE(TranscriptAccuracy::wordErrorRate(recognition.text, utterance.reference), 0.1)
        << qPrintable(recognition.text);
    ASSERT_FALSE(recognition.text.trimmed().isEmpty());
    EXPECT_TRUE(recognition.text.trimmed().front().isUpper()) << qPrintable(recognition.text);
    EXPECT_TRUE(recognition.text.trimmed().back().isPunct()) << qPrintable(recognition.text);
}

// The launch's warm-up of the on-device service readies a Whisper model as it loads it: before, it recognised a second
// of silence, which the transcriber skips without encoding anything, so the first dictation ran every product's path
// for the first time (and grew the encoder's buffers window by window) while it was spoken. What the warm-up leaves
// behind changes no later recognition's text.
TEST(WhisperTinyHubTest, TheServicesWarmUpReadiesAWhisperModelAtItsLoadAndChangesNoText)
{
    struct KeepingToolkit : PocketSphinxToolkit {
        using PocketSphinxToolkit::PocketSphinxToolkit;
        std::shared_ptr<OnDeviceSpeechModels> loaded;
        std::shared_ptr<OnDeviceSpeechModels> loadModels(
            LocalTranscriptionModelId modelId, const QString& folder) override
        {
            loaded = PocketSphinxToolkit::loadModels(modelId, folder);
            return loaded;
        }
    };
    KeepingToolkit toolkit(PocketSphinxToolkit::defaultPackageModelDirectory(), whisperToolkitEngine());
    const LocalTranscriptionModelId tiny = LocalTranscriptionModelId::whisperTiny;
    test::TempDir models;
    ASSERT_TRUE(QFile::link(whisperTinyFolder(), models.filePath(OnDeviceTranscriptionService::modelFolderName(tiny))));
    OnDeviceTranscriptionService service(
        toolkit, std::make_shared<LocalTranscriptTextProcessor>(), [dir = models.path()] { return dir; }, {true, true});
    test::awaitWithin(service.prewarm(tiny));
    const auto warmed = std::dynamic_pointer_cast<WhisperSpeechModels>(toolkit.loaded);
    ASSERT_TRUE(warmed);
    EXPECT_TRUE(warmed->warmedUp());
    EXPECT_EQ(service.loadedModels(), QList<LocalTranscriptionModelId>{tiny});

    const std::shared_ptr<OnDeviceSpeechModels> cold = toolkit.loadModels(tiny, whisperTinyFolder());
    for (const test::WhisperUtterance& utterance : tinyUtterances().mid(0, 2))
        EXPECT_EQ(warmed->recognize(utterance.samples).text, cold->recognize(utterance.samples).text);
}
