#include "local/OnDeviceTranscriptionService.h"
#include "local/PocketSphinxToolkit.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "whisper/WhisperSpeechModels.h"

#include "AwaitWithin.h"
#include "HubTestModels.h"
#include "SpokenTurns.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using namespace orvix;

// A recorded conversation recognised on the device by a Whisper model with the speakers told apart, as a
// meeting or an imported file is: its words carry times, so the speaker separation can give each word its
// speaker, and the speakers' segments hold the words they said.
TEST(WhisperDiarizedRecordingTest, AConversationGetsTimedWordsAndItsSpeakers)
{
    test::TempDir dir;
    const std::optional<test::SpokenTurns> spoken
        = test::speakTurns(dir, test::threeTestVoices(), test::tenTestTurns());
    ASSERT_TRUE(spoken) << "espeak-ng or sox failed";
    const QString recording = dir.filePath("turns.wav");
    ASSERT_TRUE(QFileInfo::exists(recording));

    test::TempDir models;
    ASSERT_TRUE(test::installWhisperTiny(models.path()));
    PocketSphinxToolkit toolkit(PocketSphinxToolkit::defaultPackageModelDirectory(), whisperToolkitEngine());
    OnDeviceTranscriptionService service(
        toolkit, std::make_shared<LocalTranscriptTextProcessor>(), [path = models.path()] { return path; },
        OnDeviceTranscriptionService::Hardware{true, true});

    const DirectTranscriptionResult result = test::awaitWithin(
        service.transcribe(recording, LocalTranscriptionModelId::whisperTiny, true), test::recognitionHangGuard);
    QStringList said;
    for (const auto& [voice, text] : test::tenTestTurns())
        said.append(text);
    EXPECT_LT(TranscriptAccuracy::wordErrorRate(result.text, said.join(u' ')), 0.2) << result.text.toStdString();

    ASSERT_TRUE(result.words);
    const double length = double(spoken->samples.size()) / 16000;
    double previous = 0;
    QSet<QString> speakers;
    for (const DirectTranscriptionWord& word : *result.words) {
        EXPECT_GE(word.startTime, previous - 1e-6) << word.text.toStdString();
        EXPECT_LE(word.endTime, length + 0.01);
        previous = word.startTime;
        if (word.speakerId)
            speakers.insert(*word.speakerId);
    }
    EXPECT_GE(speakers.size(), 2) << "the words carry the speakers the separation found";
    ASSERT_TRUE(result.speakerSegments);
    EXPECT_GE(result.speakerSegments->size(), 3);
    for (const DirectSpeakerSegment& segment : *result.speakerSegments)
        EXPECT_FALSE(segment.text.trimmed().isEmpty());
}
