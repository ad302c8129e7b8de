// What version 4's records do differently from version 5's and the current
// ones; what they share runs through the shared operations and is tested there
// and in the typed suites.

#include "DefaultSettings.h"
#include "TestSupport.h"
#include "providers/AIModel.h"
#include "schema/AppSchema4.h"
#include "schema/RecordClock.h"
#include "schema/v4/AudioRecording.h"
#include "schema/v4/Speaker.h"
#include "schema/v4/SpeakerSegment.h"
#include "schema/v4/ToolDefinition.h"
#include "schema/v4/Transcript.h"
#include "schema/v4/TranscriptionMode.h"
#include "schema/v5/AudioRecording.h"
#include "schema/v5/Speaker.h"
#include "schema/v5/SpeakerSegment.h"
#include "schema/v5/ToolDefinition.h"
#include "schema/v5/Transcript.h"
#include "schema/v5/TranscriptionMode.h"
#include "store/ModelContainer.h"

#include <gtest/gtest.h>

#include <typeindex>

using namespace orvix;
using namespace orvix::store;

namespace {

namespace r4 = orvix::AppSchema4;

// The names come back in the order the entity declares its properties, and the tests below compare
// whole lists. A property that moved therefore fails them just as one that was added or dropped
// would.
QStringList v4PropertyNames(const EntityDescription& entity)
{
    QStringList names;
    for (const auto& p : entity.properties)
        names.append(p.name);
    return names;
}

// A name the entity lacks and a property without a value type both yield the type of void. A
// misspelled or removed property thus shows up as a failed comparison with the expected type and
// not as a null dereference.
std::type_index v4ValueType(const EntityDescription& entity, const char* property)
{
    const auto* p = entity.property(QString::fromLatin1(property));
    return p && p->valueType ? std::type_index(*p->valueType) : std::type_index(typeid(void));
}

// The two numbers after the text are 0 and 1 for each word, so in these tests words differ by
// text, speaker and confidence alone. An empty speaker stands for a word nobody was matched to,
// and an empty confidence for one that came without a score.
WordData v4Word(const char* text, std::optional<qint64> speaker, std::optional<double> confidence = 0.5)
{
    return WordData{QString::fromUtf8(text), 0, 1, confidence, speaker};
}

} // namespace

// Reads the entity descriptions of versions 4 and 5 side by side, then the presets built on them.
// No container is opened, so this pins the declared shape of the records and not what a store does
// with them.
TEST(SchemaVersion4Records, WhatVersionFourAloneSets)
{
    // Tools: sixteen properties, no icon.
    EXPECT_EQ(v4PropertyNames(r4::ToolDefinition::entity()),
        (QStringList{"id", "name", "prompt", "toolType", "modelConfig", "isEnabled", "order", "configuration",
            "createdAt", "modifiedAt", "scope", "isWritingToolEligible", "isStarred", "lastUsedAt", "shortcutName",
            "transcriptionMode"}));
    // The icon is taken out of a copy of version 5's list and the rest is compared in order. This
    // ties the two versions together: a property added to one of them alone fails here even if the
    // literal list above was updated.
    QStringList withoutIcon = v4PropertyNames(AppSchema5::ToolDefinition::entity());
    withoutIcon.removeOne("icon");
    EXPECT_EQ(v4PropertyNames(r4::ToolDefinition::entity()), withoutIcon) << "otherwise as version 5";

    // Transcripts: the same 48 properties, the source required with dictation as its default.
    EXPECT_EQ(v4PropertyNames(r4::Transcript::entity()), v4PropertyNames(AppSchema5::Transcript::entity()));
    EXPECT_EQ(r4::Transcript::entity().properties.size(), 48);
    // The two rows differ in the value type alone: version 4 holds the plain source, version 5 an
    // optional one. Both must still declare a default, which the loop checks through the same
    // property lookup.
    const struct {
        const EntityDescription& entity;
        std::type_index source;
    } sources[] = {{r4::Transcript::entity(), typeid(TranscriptionSourceType)},
        {AppSchema5::Transcript::entity(), typeid(std::optional<TranscriptionSourceType>)}};
    for (const auto& row : sources) {
        SCOPED_TRACE(row.entity.name.toStdString());
        EXPECT_EQ(v4ValueType(row.entity, "transcriptionSource"), row.source);
        EXPECT_TRUE(row.entity.property(u"transcriptionSource")->hasDeclaredDefault);
    }
    // A record built without make() already reads as a dictation, so the value comes from the
    // record's own default and not from the arguments of a factory.
    EXPECT_EQ(std::make_shared<r4::Transcript>()->transcriptionSource(),
        TranscriptionSourceType(TranscriptionSourceType::dictation));

    // Presets: the Email tool on the built-in model, the writing tools without icons.
    EXPECT_EQ(r4::ToolDefinition::emailFormatting()->modelConfig(), AIModel::defaultLLMModel().config());
    EXPECT_EQ(AppSchema5::ToolDefinition::emailFormatting()->modelConfig(), std::nullopt);
    // The two loops look at different things: for version 4 that the property is absent from the
    // entity, for version 5 that each preset really carries a value in it.
    for (const auto& tool : r4::ToolDefinition::defaultWritingTools())
        EXPECT_EQ(v4PropertyNames(tool->entity()).contains("icon"), false);
    for (const auto& tool : AppSchema5::ToolDefinition::defaultWritingTools())
        EXPECT_NE(tool->icon(), std::nullopt);
}

// Runs one transcript through three ways of getting speakers: from timed words, from a lookup by
// number and from a diarized result. The steps build on each other, since the last one has to
// clear away what the earlier ones saved.
TEST(SchemaVersion4Records, TranscriptsListTheSpeakersTheyMakeAndRunWordsTogether)
{
    test::TempDir dir;
    ModelContainer container(AppSchema4::versioned(), ModelConfiguration::file(dir.filePath("v4.store")));
    auto transcript = r4::Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "Hello"}, test::defaultSettings());
    container.mainContext().insert(transcript);
    // Speaker 0 gets one segment of three words. The missing confidence counts as zero and still
    // adds to the divisor: (0.9 + 0 + 0.6) / 3 = 0.5, where skipping it would give 0.75. The word
    // without a speaker ends up in no segment, which leaves two.
    transcript->createSegmentsFromWords({v4Word("Hel", 0, 0.9), v4Word("lo", 0, std::nullopt), v4Word("x", 0, 0.6),
        v4Word(" you", 1), v4Word("lost", std::nullopt)});
    const auto segments = transcript->sortedSpeakerSegments();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0]->text(), "Hellox") << "no separator is added";
    EXPECT_DOUBLE_EQ(segments[0]->avgConfidence(), 0.5);
    EXPECT_EQ(segments[1]->text(), " you");
    EXPECT_EQ(transcript->speakerCount(), 2);

    // A speaker made by the transcript's lookup is listed by it, with the
    // defaults of its number.
    const auto speaker = transcript->findOrCreateSpeaker(3);
    EXPECT_EQ(speaker->displayName(), "Speaker 4");
    EXPECT_EQ(speaker->displayOrder(), 3);
    EXPECT_EQ(speaker->colorHex(), "#AF52DE");
    EXPECT_EQ(speaker->transcript(), transcript);
    EXPECT_TRUE(transcript->speakers().contains(speaker));
    // A second lookup of the same number must hand back the same object. The numbers start at zero
    // while the shown names start at one, hence "Speaker 4" for number 3.
    EXPECT_EQ(transcript->findOrCreateSpeaker(3), speaker);
    // Saving here puts speaker 3 into the store, so the diarized result below has to delete a
    // stored record and not merely drop a pending one.
    container.mainContext().save();

    DiarizedTranscript diarized;
    // Number 2 comes twice and keeps the name it came with first, so "later name" is ignored. The
    // entry without a number makes a segment but no speaker. Four entries thus give four segments
    // and two speakers, Ada and Bo.
    for (auto [number, name] :
        {std::pair<std::optional<qint64>, const char*>{2, "Ada"}, {std::nullopt, "?"}, {2, "later name"}, {5, "Bo"}}) {
        SpeakerSegmentData data;
        data.speakerId = number;
        data.speakerName = QString::fromUtf8(name);
        data.text = QString::fromUtf8(name);
        diarized.segments.append(data);
    }
    transcript->setDiarizedTranscript(diarized);
    QStringList names;
    for (const auto& s : transcript->sortedSpeakers())
        names.append(s->displayName());
    EXPECT_EQ(names, (QStringList{"Ada", "Bo"}));
    EXPECT_EQ(transcript->sortedSpeakerSegments().size(), 4);
    EXPECT_FALSE(transcript->sortedSpeakerSegments()[1]->hasIdentifiedSpeaker());
    container.mainContext().save();
    // Counts in the store and not through the transcript: had the old speakers only been unlinked,
    // the list above would still be right, but speaker 3 would remain and the count would be at
    // least three.
    EXPECT_EQ(container.mainContext().fetchCount<r4::Speaker>(), 2) << "the earlier speakers are deleted";
}

TEST(SchemaVersion4Records, TranscriptsKeepTheirFirstDurationTheirSourceAndTheirEmbeddingText)
{
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    // The override reads the local variable by reference, so moving it on moves the clock the
    // records see. It is declared after that variable and is therefore destroyed before it.
    RecordClock::Override clock([&] { return now; });
    auto mode = r4::TranscriptionMode::make({.name = "Meeting", .identifySpeakers = true});
    auto transcript = r4::Transcript::make({.audioRecording = nullptr,
                                               .transcriptionMode = mode,
                                               .text = "",
                                               .enableDiarization = false,
                                               .createdAt = now},
        test::defaultSettings());
    EXPECT_FALSE(transcript->enableDiarization()) << "the argument wins";
    EXPECT_TRUE(transcript->includeTimestamps()) << "from the mode";
    EXPECT_EQ(transcript->sttProviderId(), "openai");
    now = now.addMSecs(2500);
    // The duration is the time from creation to completion, here 2.5 seconds. Ten seconds later a
    // fresh calculation would give 12500, so the unchanged 2500 shows that a duration already set
    // is left alone.
    transcript->complete("done");
    EXPECT_EQ(transcript->transcriptionDurationMs(), 2500);
    now = now.addSecs(10);
    transcript->complete("again");
    EXPECT_EQ(transcript->sttDurationMs(), 2500) << "a re-completion keeps the first duration";

    const struct {
        std::optional<QString> submitted, processed, prompt;
        const char* expected;
    } embeddings[] = {
        {QString(), QString("processed"), std::nullopt, ""},
        {std::nullopt, QString("B"), QString("P"), "TASK: P\nTEXT:\nB"},
        {std::nullopt, std::nullopt, QString(""), "again"},
        {QString("sent"), QString("B"), QString("P"), "TASK: P\nTEXT:\nsent"},
    };
    // Submitted text comes before processed text, and the transcript's own text, "again" since the
    // second completion, is used when both are absent. A null string inside a filled optional
    // still counts as submitted, so the first row does not fall back to "processed". With the
    // prompt "P" the chosen text is wrapped in the TASK and TEXT lines.
    for (const auto& row : embeddings) {
        SCOPED_TRACE(row.expected);
        transcript->setSubmittedText(row.submitted);
        transcript->setProcessedText(row.processed);
        transcript->setPrompt(row.prompt);
        EXPECT_EQ(transcript->embedDoc(), row.expected);
    }

    // A file transcript keeps its source through the store.
    test::TempDir dir;
    const QString path = dir.filePath("v4.store");
    {
        ModelContainer container(AppSchema4::versioned(), ModelConfiguration::file(path));
        // The source is set away from its default of dictation, since a value lost on the way to
        // disk would otherwise read back as the right one. The mode is not inserted by hand; it
        // reaches the store through its link to the transcript.
        transcript->setTranscriptionSource(TranscriptionSourceType::file);
        container.mainContext().insert(transcript);
        container.mainContext().save();
    }
    // The first container has gone out of scope by now, so what is fetched here comes from the
    // file and not from records still in memory.
    ModelContainer reopened(AppSchema4::versioned(), ModelConfiguration::file(path));
    const auto stored = reopened.mainContext().fetch<r4::Transcript>();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]->transcriptionSource(), TranscriptionSourceType(TranscriptionSourceType::file));
    EXPECT_EQ(stored[0]->transcriptionMode()->name(), "Meeting");
}

TEST(SchemaVersion4Records, ToolCopiesKeepEveryValueButIdentityTimesAndMode)
{
    QDateTime now = QDateTime(QDate(2026, 5, 2), QTime(9, 0), Qt::UTC);
    RecordClock::Override clock([&] { return now; });
    auto tool = r4::ToolDefinition::make({.name = "Tidy",
        .prompt = "Tidy this.",
        .toolType = ToolTypeCase::prompt,
        .modelConfig = ModelConfig("own", "groq", ModelAccessType::direct),
        .isEnabled = false,
        .order = 4,
        .scope = ToolScope::writing,
        .isWritingToolEligible = false});
    tool->setConfiguration(std::optional<QByteArray>(R"({"kind":"x"})"));
    tool->setIsStarred(true);
    tool->setLastUsedAt(now.addDays(-1));
    tool->setShortcutName("tidy");
    tool->setTranscriptionMode(r4::TranscriptionMode::make({.name = "Mode"}));
    // The clock moves a minute after the source was made. Otherwise a copy that took over the
    // source's times would pass the two checks for fresh ones below.
    now = now.addSecs(60);

    const auto copy = tool->copy();
    EXPECT_NE(copy->id(), tool->id());
    EXPECT_EQ(copy->createdAt(), now);
    EXPECT_EQ(copy->modifiedAt(), now);
    EXPECT_EQ(copy->transcriptionMode(), nullptr);
    EXPECT_NE(tool->transcriptionMode(), nullptr) << "the source keeps its mode";
    // Version 4's tool has sixteen properties; without the id, the two record times and the mode,
    // twelve are left, and the tuple lists those twelve. The last use is among them, so that time
    // does travel with the copy. A property added to the tool has to be added here by hand to be
    // covered.
    const auto values = [](const r4::ToolDefinition& t) {
        return std::tuple(t.name(), t.prompt(), t.toolType(), t.modelConfig(), t.isEnabled(), t.order(), t.scope(),
            t.isWritingToolEligible(), t.configuration(), t.isStarred(), t.lastUsedAt(), t.shortcutName());
    };
    EXPECT_EQ(values(*copy), values(*tool));
}
