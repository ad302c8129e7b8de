// What version 3's records do differently from version 4's; what they share
// runs through the shared operations and is tested there and in the typed
// suites.

#include "DefaultSettings.h"
#include "TestSupport.h"
#include "providers/AIModel.h"
#include "schema/AppSchema3.h"
#include "schema/RecordClock.h"
#include "schema/v3/AudioRecording.h"
#include "schema/v3/Speaker.h"
#include "schema/v3/SpeakerSegment.h"
#include "schema/v3/ToolDefinition.h"
#include "schema/v3/Transcript.h"
#include "schema/v3/TranscriptionMode.h"
#include "schema/v4/AudioRecording.h"
#include "schema/v4/Speaker.h"
#include "schema/v4/SpeakerSegment.h"
#include "schema/v4/ToolDefinition.h"
#include "schema/v4/Transcript.h"
#include "schema/v4/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvix;
using namespace orvix::store;

namespace {

namespace r3 = orvix::AppSchema3;

// Names come back in the order the entity declares its properties, so the list comparisons below
// fail on a changed order as well as on a missing or extra name.
QStringList v3PropertyNames(const EntityDescription& entity)
{
    QStringList names;
    for (const auto& p : entity.properties)
        names.append(p.name);
    return names;
}

} // namespace

// Version 3's transcript list is derived from version 4's entity, while the tool list is spelled
// out in full. A change to version 4's transcripts therefore shows up here too.
TEST(SchemaVersion3Records, PropertiesAreVersionFoursWithoutWhatItAddedAndWithTheSeconds)
{
    // Tools: eleven properties, none of version 4's five.
    EXPECT_EQ(v3PropertyNames(r3::ToolDefinition::entity()),
        (QStringList{"id", "name", "prompt", "toolType", "modelConfig", "isEnabled", "order", "configuration",
            "createdAt", "modifiedAt", "transcriptionMode"}));

    // Transcripts: 33 properties; the seconds stand before the milliseconds,
    // and version 4's name, context, source and embedding fields are absent.
    QStringList expected = v3PropertyNames(AppSchema4::Transcript::entity());
    // removeOne returns false when the name is not in the list, so this also proves that version 4
    // really has each of the sixteen.
    for (const char* added :
        {"name", "submittedText", "submittedAt", "llmModelId", "llmProviderId", "sourceAppBundleId", "sourceAppName",
            "sourceWindowTitle", "sourceWebDomain", "contextClipboardText", "transcriptionSource", "metadataJson",
            "embeddingModelId", "embeddingTextVersion", "embeddingState", "embeddingId"})
        EXPECT_TRUE(expected.removeOne(added)) << added;
    // The index is looked up before the insertion, so the seconds take the place of the
    // milliseconds and push them one further on.
    expected.insert(expected.indexOf("transcriptionDurationMs"), "transcriptionDuration");
    EXPECT_EQ(v3PropertyNames(r3::Transcript::entity()), expected);
    // The fixed number catches what the comparison above cannot: a property gained by both
    // versions alike. Version 4's 48 less the 16 removed, plus the seconds, make 33.
    EXPECT_EQ(expected.size(), 33);

    // Modes, recordings, speakers and segments: as version 4 has them.
    EXPECT_EQ(
        v3PropertyNames(r3::TranscriptionMode::entity()), v3PropertyNames(AppSchema4::TranscriptionMode::entity()));
    EXPECT_EQ(v3PropertyNames(r3::AudioRecording::entity()), v3PropertyNames(AppSchema4::AudioRecording::entity()));
    EXPECT_EQ(v3PropertyNames(r3::Speaker::entity()), v3PropertyNames(AppSchema4::Speaker::entity()));
    EXPECT_EQ(v3PropertyNames(r3::SpeakerSegment::entity()), v3PropertyNames(AppSchema4::SpeakerSegment::entity()));
}

// The duration runs from createdAt to the moment of the call, both read from the test's clock. The
// second call therefore gives 90 + 10 = 100 seconds, not the 10 since the first completion.
TEST(SchemaVersion3Records, WhatVersionThreeAloneSets)
{
    QDateTime now = QDateTime(QDate(2025, 2, 1), QTime(10, 0), Qt::UTC);
    // The lambda holds now by reference, so assigning to now moves the time the records see.
    // Declared after now, the override is also destroyed before it.
    RecordClock::Override clock([&] { return now; });

    // Completing writes the seconds on every call and leaves the milliseconds.
    auto transcript
        = r3::Transcript::make({.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "", .createdAt = now},
            test::defaultSettings());
    // The make call names neither a provider nor a model and passes no mode, so both values must
    // come from the settings handed to it.
    EXPECT_EQ(transcript->provider(), "openai");
    EXPECT_EQ(transcript->model(), "openai/gpt-4o-mini-transcribe");
    // 5 differs both from the default 0 and from the 90,000 that 90 seconds would give, so a reset
    // and a conversion would each be noticed.
    transcript->setTranscriptionDurationMs(5);
    now = now.addSecs(90);
    transcript->complete("done");
    EXPECT_EQ(transcript->transcriptionDuration(), 90);
    EXPECT_EQ(transcript->transcriptionDurationMs(), 5) << "the milliseconds are not written";
    EXPECT_EQ(transcript->completedAt(), now);
    now = now.addSecs(10);
    transcript->complete("again");
    EXPECT_EQ(transcript->transcriptionDuration(), 100) << "a second call overwrites the seconds";
    // The search below depends on this new text: "AGA" is found in "again" when case is ignored,
    // but not in "done".
    EXPECT_EQ(transcript->text(), "again");
    // Search as the other versions settle it: an empty query matches nothing.
    EXPECT_TRUE(transcript->matchesSearchQuery("AGA"));
    EXPECT_FALSE(transcript->matchesSearchQuery(""));

    // The prompts are the long ones, and descriptions come from the current
    // record's table by exact name.
    EXPECT_EQ(r3::ToolDefinition::fixGrammar()->prompt(),
        "Correct grammar, spelling, and punctuation errors in this text while keeping the original meaning and voice. "
        "Return only the corrected text. No preamble, no introduction, no explanation.");
    // A name the table lacks gives nullopt rather than an empty text.
    EXPECT_EQ(r3::TranscriptionMode::voiceMode()->description(), std::nullopt);
    EXPECT_EQ(r3::TranscriptionMode::notesMode()->description(),
        "Capture thoughts quickly with light cleanup and readable structure");
}

TEST(SchemaVersion3Records, DurationTextsComeFromTheSeconds)
{
    auto transcript = std::make_shared<r3::Transcript>();
    // Ten minutes in the other field: a text made from the milliseconds would be the same for each
    // case and fail them all.
    transcript->setTranscriptionDurationMs(600'000);
    // The form is chosen from the unrounded seconds: 59.7 is below 60, so it stays in the seconds
    // form and rounds to "60 seconds". From 60 on the fraction is cut, so 75.9 gives 1:15, and
    // minutes run on past an hour: 3725 = 62 * 60 + 5. NaN compares false with every number, so it
    // needs care to land beside the values under 1.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "< 1 second"},
        {0.99, "< 1 second"},
        {-5, "< 1 second"},
        {std::numeric_limits<double>::quiet_NaN(), "< 1 second"},
        {1, "1 seconds"},
        {59.4, "59 seconds"},
        {59.7, "60 seconds"},
        {60, "1:00"},
        {75.9, "1:15"},
        {3725, "62:05"},
    };
    // One record serves all cases, so the text has to follow the seconds set last.
    for (const auto& c : cases) {
        transcript->setTranscriptionDuration(c.seconds);
        EXPECT_EQ(transcript->formattedTranscriptionDuration(), c.text) << c.seconds;
    }
}

TEST(SchemaVersion3Records, ToolsWithoutAScopeAreMadeCopiedAndFallBackToTheDefaultModel)
{
    QDateTime now = QDateTime(QDate(2025, 2, 2), QTime(9, 0), Qt::UTC);
    RecordClock::Override clock([&] { return now; });
    // Disabled and at order 4, with its own model, the tool has values that a copy built from
    // defaults would be unlikely to match.
    auto tool = r3::ToolDefinition::make({.name = "Tidy",
        .prompt = " Tidy this. ",
        .toolType = ToolTypeCase::prompt,
        .modelConfig = ModelConfig("own", "groq", ModelAccessType::direct),
        .isEnabled = false,
        .order = 4});
    EXPECT_EQ(tool->createdAt(), now);
    EXPECT_EQ(tool->prompt(), " Tidy this. ") << "as given";
    tool->setConfiguration(std::optional<QByteArray>(R"({"kind":"x"})"));
    // The mode is set so that the null expected of the copy stands for a link left behind.
    tool->setTranscriptionMode(r3::TranscriptionMode::make({.name = "Mode"}));
    // A minute passes so that the copy's creation time, 9:01, can be told from the tool's 9:00.
    now = now.addSecs(60);

    const auto copy = tool->copy();
    EXPECT_NE(copy->id(), tool->id());
    EXPECT_EQ(copy->createdAt(), now);
    EXPECT_EQ(copy->transcriptionMode(), nullptr);
    // Gathers the seven values a copy takes over, to be compared at once. The id, creation time
    // and mode are left out because the copy gets its own or none.
    const auto values = [](const r3::ToolDefinition& t) {
        return std::tuple(
            t.name(), t.prompt(), t.toolType(), t.modelConfig(), t.isEnabled(), t.order(), t.configuration());
    };
    EXPECT_EQ(values(*copy), values(*tool));

    // Both stores start empty, so the first lookup finds no chosen model and falls back to the
    // built-in one.
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    EXPECT_EQ(tool->defaultModelConfig(settings), AIModel::defaultLLMModel().config()) << "its own model plays no part";
    // Shares provider and access type with the tool's own configuration; only the model id,
    // "llama" against "own", tells which of the two was returned.
    const ModelConfig chosen("llama", "groq", ModelAccessType::direct);
    settings.setValue(SettingsKeys::defaultLLMModelConfig, std::optional(chosen));
    EXPECT_EQ(tool->defaultModelConfig(settings), chosen);
    // The preset is made without being given the settings object, so the choice stored just above
    // does not reach it.
    EXPECT_EQ(r3::ToolDefinition::emailFormatting()->modelConfig(), AIModel::defaultLLMModel().config())
        << "the Email preset takes the built-in model, not the setting";
}
