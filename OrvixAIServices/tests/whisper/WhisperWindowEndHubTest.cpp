// Speech of about one window, 28 to 32 s, on the publisher's multilingual whisper-base from the test model cache:
// the words at the end of the window are read, fed as recorded and as a whole recording. French and Spanish are
// espeak-ng's, read fast enough to fill a window; English is the five LibriVox utterances and one again, joined.
// And the last sentence of a paused dictation, read after the sentences before it on base.en, is written once.

#include "HubTestModels.h"
#include "SpeechFixtures.h"
#include "TestSupport.h"
#include "WhisperSpeechSamples.h"
#include "whisper/WhisperIncrementalRecognition.h"
#include "whisper/WhisperSpeechModels.h"
#include "whisper/WhisperWordTimes.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

std::shared_ptr<WhisperSpeechModels> windowEndBase()
{
    // The same files as tiny's.
    static const std::shared_ptr<WhisperSpeechModels> models = WhisperSpeechModels::load(
        test::hubTestModelFolder(QStringLiteral("openai/whisper-base"), test::whisperTinyFiles()));
    return models;
}

const QString windowEndFrench = QStringLiteral(
    "Ce matin, je suis parti tôt de la maison pour aller au marché du quartier, parce que le samedi il y a des "
    "fruits frais et le poisson arrive directement du port. J'ai acheté du pain complet, des tomates, du fromage de "
    "chèvre, des olives noires et un peu de fruits pour toute la semaine. Dans la rue, j'ai croisé ma voisine "
    "Catherine, qui m'a longuement parlé de son voyage au bord de la mer avec ses petits-enfants. Ensuite, j'ai pris "
    "le bus numéro douze jusqu'au bureau, où trois réunions m'attendaient avec l'équipe des ventes. L'après-midi, "
    "j'ai écrit un rapport sur le budget de l'année prochaine et je l'ai envoyé au directeur avant six heures et "
    "demie.");
const QString windowEndSpanish = QStringLiteral(
    "Esta mañana salí temprano de casa para ir al mercado del barrio, porque los sábados hay fruta fresca y el "
    "pescado llega directamente del puerto. Compré pan integral, tomates, queso manchego, aceitunas negras y un poco "
    "de fruta para toda la semana. En la calle me encontré con mi vecina Carmen, que me habló largamente de su viaje "
    "a la costa con sus nietos. Después tomé el autobús número doce hasta la oficina, donde me esperaban tres "
    "reuniones seguidas con el equipo de ventas. Por la tarde escribí un informe sobre el presupuesto del próximo "
    "año y lo envié al director antes de las seis y media.");

struct WindowEndRecording {
    QString name;
    QList<float> samples;
    double speechEnd = 0; // seconds
};

const QList<WindowEndRecording>& windowEndRecordings()
{
    static const QList<WindowEndRecording> recordings = [] {
        QList<WindowEndRecording> made;
        test::TempDir dir;
        const struct {
            const char* name;
            QString text;
            const char* voice;
            int wordsPerMinute;
        } spoken[] = {{"French, 31.2 s", windowEndFrench, "fr", 175}, {"French, 29.5 s", windowEndFrench, "fr", 185},
            {"Spanish, 30.6 s", windowEndSpanish, "es", 200}};
        for (const auto& s : spoken) {
            const QString path = dir.filePath(QStringLiteral("%1.wav").arg(made.size()));
            if (!test::writeSpokenRecording(path, s.text, QString::fromLatin1(s.voice), s.wordsPerMinute))
                return QList<WindowEndRecording>();
            const QList<float> samples = readAudioFileAs16kMono(path);
            made.append({QString::fromLatin1(s.name), samples,
                samples.size() / 16000.0 - test::spokenFixtureLeadingQuietSeconds});
        }
        const QList<test::WhisperUtterance> utterances = test::whisperLibriVoxUtterances();
        if (utterances.size() != 5)
            return QList<WindowEndRecording>();
        QList<float> joined;
        for (const test::WhisperUtterance& utterance : utterances)
            joined.append(utterance.samples);
        joined.append(utterances[2].samples);
        made.append({QStringLiteral("English, 30.0 s"), joined, joined.size() / 16000.0});
        return made;
    }();
    return recordings;
}

} // namespace

// The last sentence of the release benchmark's paused dictation (28.3 s, the LibriVox utterances with pauses), as
// a recognition fed as recorded decodes it after its last pause: prompted with the text before it, base.en opens it
// with a timestamp at 1 s and never closes it. That timestamp had been taken for the text's end, and the sentence
// read again from there: "…amiable himself. He might even have been made amiable himself." About 1.5 s under the
// sanitizers, most of it base.en's load, once its 290 MB are in the test model cache.
TEST(WhisperWindowEndHubTest, ASentenceOpenedWithATimestampItNeverClosesIsWrittenOnce)
{
    const QList<test::WhisperUtterance> utterances = test::whisperLibriVoxUtterances();
    ASSERT_EQ(utterances.size(), 5);
    static const QStringList files{QStringLiteral("config.json"), QStringLiteral("generation_config.json"),
        QStringLiteral("tokenizer.json"), QStringLiteral("model.safetensors")};
    const std::shared_ptr<const WhisperModel> model
        = WhisperModel::load(test::hubTestModelFolder(QStringLiteral("openai/whisper-base.en"), files));
    WhisperDecodingOptions options = whisperApplicationOptions(model->rules());
    options.timestamps = true;
    options.singleWindow = true;
    options.prompt = whisperPrompt(*model, {},
        QStringLiteral("And Mr. John Dashwood had then leisure to consider how much there might be prudently in his "
                       "power to do for them. He was not an ill-disposed young man. Unless to be rather cold-hearted "
                       "and rather selfish is to be ill-disposed, had he married a more amiable woman he might have "
                       "been made still more respectable than he was."));
    const QList<float>& last = utterances[4].samples;
    // The pause's last 0.85 s, and the sentence as the key's release cuts it, 0.2 or 0.4 s before the file ends.
    for (const qsizetype cut : {3200, 6400}) {
        QList<float> samples(13600, 0.0f);
        samples.append(last.first(last.size() - cut));
        const WhisperTranscript transcript = WhisperTranscriber(model).transcribe(samples, options);
        EXPECT_EQ(transcript.text, QStringLiteral("He might even have been made amiable himself.")) << cut;
    }
}

// A window whose text closes before its speech does is read on from there, and the end of speech cut off by a
// commit without a pause keeps its words (base had left the 29.5 s French recording's last four words out).
TEST(WhisperWindowEndHubTest, TheLastWordsOfSpeechFillingAWindowAreRead)
{
    ASSERT_EQ(windowEndRecordings().size(), 4);
    const std::shared_ptr<WhisperSpeechModels> models = windowEndBase();
    // No drafts while the speech goes on: they change the time the release takes, never its words.
    WhisperIncrementalRecognition::Pacing pacing;
    pacing.hypothesisSeconds = 0;
    // Detected among the user's languages, as the application asks.
    const OnDeviceRecognitionOptions languages{{}, {}, {"en", "fr", "es"}};
    for (const WindowEndRecording& recording : windowEndRecordings()) {
        const auto recognition = models->beginWhisperRecognition(languages, pacing);
        constexpr qsizetype piece = 320;
        for (qsizetype at = 0; at < recording.samples.size(); at += piece)
            recognition->append(recording.samples.constData() + at, std::min(piece, recording.samples.size() - at));
        const OnDeviceRecognition fed = recognition->finish();
        // Timed as long audio is, the whole recording's.
        WhisperDecodingOptions options = models->decodingOptions(languages);
        options.timestamps = true;
        const WhisperTranscript whole
            = WhisperTranscriber(std::shared_ptr<const WhisperModel>(models, &models->model()))
                  .transcribe(recording.samples, options);
        const struct {
            const char* how;
            QList<LocalStreamingTokenTiming> words;
            QString text;
        } readings[] = {{"fed as recorded", fed.tokenTimings.value_or(QList<LocalStreamingTokenTiming>()), fed.text},
            {"whole", whisperWordTimings(whole, recording.samples.constData(), recording.samples.size(), 1.0f),
                whole.text}};
        for (const auto& reading : readings) {
            // The speech's last 2.5 s hold some six words at these rates; a lost sentence leaves them none.
            qsizetype last = 0;
            for (const LocalStreamingTokenTiming& word : reading.words)
                last += word.startTime >= recording.speechEnd - 2.5 ? 1 : 0;
            EXPECT_GE(last, 3) << qPrintable(recording.name) << ", " << reading.how << ": "
                               << qPrintable(reading.text.right(160));
        }
    }
}
