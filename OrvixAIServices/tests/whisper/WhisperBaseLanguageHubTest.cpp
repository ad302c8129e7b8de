// The language a dictation is written in on the publisher's multilingual whisper-base from the test model cache,
// as an English desktop with no languages named asks for it: espeak-ng's Spanish that base heard as Spanish, but not
// surely, and read likelier under a language it heard far less (Italian, Japanese).

#include "HubTestModels.h"
#include "SpeechFixtures.h"
#include "TestSupport.h"
#include "WhisperSpeechSamples.h"
#include "whisper/WhisperSpeechModels.h"

#include <gtest/gtest.h>

using namespace orvix;

// Spanish speech the first step put first at 0.76 and 0.74, with Japanese and Italian among the next: written in
// Spanish (with the notice of a language outside the user's), whole and fed as recorded. Weighed by their readings
// alone, Japanese and Italian won, and a third language is neither what was said nor one the user speaks.
TEST(WhisperBaseLanguageHubTest, SpeechHeardUnsurelyIsWrittenInTheLanguageHeardRatherThanAThird)
{
    const std::shared_ptr<const WhisperModel> model
        = WhisperModel::load(test::hubTestModelFolder(QStringLiteral("openai/whisper-base"), test::whisperTinyFiles()));
    const std::shared_ptr<WhisperSpeechModels> base
        = std::make_shared<WhisperSpeechModels>(model, whisperApplicationOptions(model->rules()));
    const OnDeviceRecognitionOptions englishDesktop{{}, std::nullopt, {"en-us", "en"}};
    test::TempDir dir;
    const struct {
        QString sentence;
        int wordsPerMinute;
        QString word; // one the Spanish text has
    } cases[] = {
        {"El médico dijo que tengo que descansar una semana.", 160, "tengo"},
        {"Hemos terminado el proyecto dos días antes de lo previsto.", 170, "proyecto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.sentence));
        const QString path = dir.filePath(QString::number(c.wordsPerMinute) + QStringLiteral(".wav"));
        ASSERT_TRUE(test::writeSpokenRecording(path, c.sentence, QStringLiteral("es"), c.wordsPerMinute))
            << "espeak-ng or sox failed";
        const QList<float> samples = readAudioFileAs16kMono(path);
        const std::unique_ptr<WhisperIncrementalRecognition> fed = base->beginWhisperRecognition(englishDesktop);
        for (qsizetype at = 0; at < samples.size(); at += 320)
            fed->append(samples.constData() + at, std::min<qsizetype>(320, samples.size() - at));
        for (const OnDeviceRecognition& recognition : {base->recognize(samples, englishDesktop), fed->finish()}) {
            EXPECT_EQ(recognition.language, QStringLiteral("es")) << qPrintable(recognition.text);
            EXPECT_EQ(recognition.unsureOutsideLanguage, QStringLiteral("es"));
            EXPECT_TRUE(recognition.text.contains(c.word)) << qPrintable(recognition.text);
        }
    }
}
