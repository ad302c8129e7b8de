// What version 5's records do differently from the current ones; what they
// share runs through the shared operations and is tested there.

#include "DefaultSettings.h"
#include "TestSupport.h"
#include "schema/AppSchema5.h"
#include "schema/RecordClock.h"
#include "schema/v5/AudioRecording.h"
#include "schema/v5/Speaker.h"
#include "schema/v5/SpeakerSegment.h"
#include "schema/v5/ToolDefinition.h"
#include "schema/v5/Transcript.h"
#include "schema/v5/TranscriptionMode.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::store;

namespace {

namespace r5 = orvix::AppSchema5;

// Words differ by text, speaker and confidence alone, as the two numbers between are fixed.
// Leaving the speaker empty makes a word that belongs to nobody.
WordData v5Word(const char* text, std::optional<qint64> speaker, std::optional<double> confidence = 0.5)
{
    return WordData{QString::fromUtf8(text), 0, 1, confidence, speaker};
}

} // namespace

// Uses a stored transcript, first turning words into segments and then asking for a speaker no
// word mentioned.
TEST(SchemaVersion5Records, SegmentsRunWordsTogetherAndSpeakersLinkThemselves)
{
    test::TempDir dir;
    ModelContainer container(AppSchema5::versioned(), ModelConfiguration::file(dir.filePath("v5.store")));
    auto transcript = r5::Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "Hello"}, test::defaultSettings());
    container.mainContext().insert(transcript);
    // The two words of speaker 0 average (0.8 + 0) / 2 = 0.4, so a missing confidence lowers the
    // result and is not left out. The word without a speaker gets no segment.
    transcript->createSegmentsFromWords(
        {v5Word("Hel", 0, 0.8), v5Word("lo", 0, std::nullopt), v5Word(" you", 1), v5Word("x", std::nullopt)});
    const auto segments = transcript->sortedSpeakerSegments();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0]->text(), "Hello") << "no separator is added";
    EXPECT_DOUBLE_EQ(segments[0]->avgConfidence(), 0.4);
    EXPECT_EQ(segments[1]->text(), " you");
    // Number 4 has not occurred yet, so this call makes the speaker, already linked to the
    // transcript. The second call with the same number has to find that one and not make another.
    const auto speaker = transcript->findOrCreateSpeaker(4);
    EXPECT_EQ(speaker->transcript(), transcript) << "made by createFromBackend";
    EXPECT_EQ(speaker->displayName(), "Speaker 5");
    EXPECT_EQ(speaker->colorHex(), "#FF2D92");
    EXPECT_EQ(transcript->findOrCreateSpeaker(4), speaker);
    container.mainContext().save();
}

TEST(SchemaVersion5Records, SegmentsSortByOrderIndexAlone)
{
    auto transcript = std::make_shared<r5::Transcript>();
    // By start time the order would be late, tie, first. By order index the segment with 0 leads,
    // and the two that share 1 follow in the order they were linked.
    const struct {
        const char* text;
        qint64 order;
        double start;
    } rows[] = {{"late", 1, 0}, {"first", 0, 9}, {"tie", 1, 5}};
    // The local pointer is gone after each round, so linking a segment to the transcript is what
    // keeps it for the grouping below.
    for (const auto& row : rows) {
        auto segment = r5::SpeakerSegment::make(row.text, row.start, row.start + 1, 1, 1, row.order);
        segment->setTranscript(transcript);
    }
    QStringList texts;
    // None of the segments has a speaker, yet they come back as three entries: neighbours without
    // a speaker are not merged into one.
    for (const auto& r : transcript->getTextGroupedBySpeaker()) {
        texts.append(r.text);
        EXPECT_EQ(r.speaker, "Unknown Speaker");
    }
    EXPECT_EQ(texts, (QStringList{"first", "late", "tie"})) << "ties keep their stored order, not start time";
}

TEST(SchemaVersion5Records, CompletionFillsMillisecondsOnceAndToolsDefaultToTheUsersModel)
{
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    RecordClock::Override clock([&] { return now; });
    auto transcript
        = r5::Transcript::make({.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "", .createdAt = now},
            test::defaultSettings());
    now = now.addMSecs(2500);
    transcript->complete("done");
    EXPECT_EQ(transcript->transcriptionDurationMs(), 2500);
    // Measured again, the duration would now be 12500 milliseconds; the first completion's 2500
    // has to stay.
    now = now.addSecs(10);
    transcript->complete("again");
    EXPECT_EQ(transcript->transcriptionDurationMs(), 2500);
    EXPECT_EQ(transcript->transcriptionSource(), TranscriptionSourceType(TranscriptionSourceType::dictation));

    // Fresh settings with no model chosen, so the first question to the tool is answered by the
    // built-in default. Once a choice is stored, the same call must return it.
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    auto tool = r5::ToolDefinition::make({.name = "T", .prompt = "P", .icon = "pencil"});
    EXPECT_EQ(tool->defaultModelConfig(settings).modelId, "cerebras/gpt-oss-120b");
    const ModelConfig chosen("mine", "groq", ModelAccessType::direct);
    settings.setValue(SettingsKeys::defaultLLMModelConfig, std::optional(chosen));
    // The tool's own model differs from the chosen one in its id and its provider, so the result
    // shows which of the two was used.
    tool->setModelConfig(ModelConfig("own", "openai", ModelAccessType::direct));
    EXPECT_EQ(tool->defaultModelConfig(settings), chosen) << "the tool's own model plays no part";

    // The icon travels with the copy, while the id must be a new one.
    auto copy = tool->copy();
    EXPECT_EQ(copy->icon(), "pencil");
    EXPECT_EQ(copy->createdAt(), now);
    EXPECT_NE(copy->id(), tool->id());
}
