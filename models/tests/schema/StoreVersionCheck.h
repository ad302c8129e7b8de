#pragma once

// The store test that every schema version goes through: fill a file at the
// version through its own classes, snapshot it through its metadata, migrate
// it with the application's plan, snapshot it again through the current
// metadata, compare, and reopen.
//
//     ModelContainer old(AppSchemaK::versioned(), ModelConfiguration::file(path));
//     … insert records, every property off its default (fillOffDefault), every relationship linked …
//     const StoreSnapshot before = snapshotStore(old.mainContext());
//     QStringList stages;
//     ModelContainer current(AppSchema6::versioned(), loggingStages(AppSchemaMigrationPlan::plan(), stages), …);
//     EXPECT_EQ(unexpectedDifferences(before, snapshotStore(current.mainContext()), allowed), QStringList());

#include "providers/CustomAIModel.h"
#include "store/ModelContext.h"
#include "store/Predicate.h"
#include "store/Schema.h"
#include "tools/ToolCall.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"
#include "writing/WritingToolInvocation.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>

namespace orvix::test {

// One record as its version's metadata sees it: the stored form of each
// attribute, and the ids of the records each relationship holds. A record's
// id is its `id` property's stored text, or "#" and its primary key.
struct StoredRecord {
    QString entity;
    QString id;
    QMap<QString, store::SqlValue> values;
    QMap<QString, QSet<QString>> related;
};
// Every record of every entity of the context's schema, keyed "Entity id".
using StoreSnapshot = QMap<QString, StoredRecord>;
StoreSnapshot snapshotStore(store::ModelContext& context);

// What a migration may change; properties are named "Entity.property".
struct AllowedDifferences {
    // Present in both versions; a step may give it another value.
    QSet<QString> rewritten = {};
    // Dropped by the newer version, its value kept in another property
    // (compared after `convert` when given, or with what `fromRecord` makes of
    // the whole record before, for a carry that depends on other values).
    struct Carried {
        QString from;
        QString to;
        std::function<store::SqlValue(const store::SqlValue&)> convert = {};
        std::function<store::SqlValue(const StoredRecord&)> fromRecord = {};
    };
    QList<Carried> carried = {};
    // New in the newer version, with any value.
    QSet<QString> added = {};
};
// One line for each difference the table does not allow ("Transcript 1F…:
// status changed"): a record lost or gained, a property dropped, added or
// changed. Texts that hold JSON objects or arrays compare as JSON values.
QStringList unexpectedDifferences(
    const StoreSnapshot& before, const StoreSnapshot& after, const AllowedDifferences& allowed);

// The plan with each stage adding "from→to" to `log` when it runs (after the
// mapping), and "from→to before" when a step of its runs before the mapping.
store::MigrationPlan loggingStages(store::MigrationPlan plan, QStringList& log);

// Gives every attribute of a record not yet in a context a value other than
// the one it has, through its own stored form: numbers and dates move,
// flags flip, texts and data grow, ids are new, lists of texts get one. What cannot be changed that
// way (raw values, JSON documents) takes its stored form from `chosen`, by
// property name. Returns the properties still at their value; a test
// asserts that none is.
QStringList fillOffDefault(store::PersistentModel& record, const QHash<QString, store::SqlValue>& chosen = {});

// A new record of the class filled by fillOffDefault; what stays at its value
// is added to `unfilled` as "Entity.property".
template <class Record>
std::shared_ptr<Record> filledRecord(QStringList& unfilled, const QHash<QString, store::SqlValue>& chosen = {})
{
    auto record = std::make_shared<Record>();
    for (const QString& property : fillOffDefault(*record, chosen))
        unfilled.append(Record::entity().name + u'.' + property);
    return record;
}

// The record of the class with that `id` in the context; none when there is none.
template <class Record>
std::shared_ptr<Record> storedRecord(store::ModelContext& context, const QUuid& id)
{
    const auto found = context.fetch(store::FetchDescriptor<Record>{Record::idKey == id, {}, {}});
    return found.isEmpty() ? nullptr : found.first();
}

// Inserts the seven built-in modes of an older version, as it seeded them,
// and returns its "Voice" mode.
template <class Mode>
std::shared_ptr<Mode> insertOlderBuiltInModes(store::ModelContext& context)
{
    std::shared_ptr<Mode> voice;
    for (auto make : {&Mode::voiceMode, &Mode::notesMode, &Mode::emailMode, &Mode::documentMode, &Mode::vibeCodingMode,
             &Mode::promptImproverMode, &Mode::meetingNotesMode}) {
        auto mode = make();
        if (mode->name() == QStringLiteral("Voice"))
            voice = mode;
        context.insert(mode);
    }
    return voice;
}

inline store::SqlValue storedText(const char* text)
{
    return store::SqlValue::fromText(QString::fromUtf8(text));
}

// One filled record of each class an older version has of its own, linked as
// the store links them: the transcript to the recording and the mode, the tool
// to the mode, the speaker and the segment to the transcript and to each other.
template <class Recording, class Mode, class Tool, class Transcript, class Speaker, class Segment>
struct FilledOlderRecords {
    std::shared_ptr<Recording> recording;
    std::shared_ptr<Mode> mode;
    std::shared_ptr<Tool> tool;
    std::shared_ptr<Transcript> transcript;
};

// Inserts those records (the tool a prompt tool for writing, the transcript a
// completed one from a file with diarization and words) and a filled record of
// every class the version reuses (its custom model class among them); what
// stays at its value is added to `unfilled`. The mode and the tool hold
// `modelConfig`, by default a current configuration with a custom model id.
template <class Recording, class Mode, class Tool, class Transcript, class Speaker, class Segment,
    class CustomModel = CustomAIModel>
FilledOlderRecords<Recording, Mode, Tool, Transcript, Speaker, Segment> insertFilledOlderRecords(
    store::ModelContext& context, QStringList& unfilled, bool withWritingToolInvocations,
    const store::SqlValue& modelConfig
    = storedText(R"({"modelId": "m", "providerId": "groq", "customModelId": "c", "accessTypeRaw": "direct"})"))
{
    FilledOlderRecords<Recording, Mode, Tool, Transcript, Speaker, Segment> filled{
        .recording = filledRecord<Recording>(unfilled),
        .mode = filledRecord<Mode>(unfilled, {{"sttModelConfig", modelConfig}}),
        .tool = filledRecord<Tool>(unfilled,
            {{"toolType", storedText("prompt")}, {"modelConfig", modelConfig}, {"scope", storedText("writing")}}),
        .transcript = filledRecord<Transcript>(unfilled,
            {{"status", storedText("completed")}, {"transcriptionSource", storedText("file")},
                {"diarizedTranscript", storedText(R"({"segments": [], "speaker_count": 2})")},
                {"words", storedText(R"([{"text": "hi", "startTime": 0, "endTime": 1}])")}})};
    auto speaker = filledRecord<Speaker>(unfilled);
    auto segment = filledRecord<Segment>(unfilled);
    filled.transcript->setAudioRecording(filled.recording);
    filled.transcript->setTranscriptionMode(filled.mode);
    filled.tool->setTranscriptionMode(filled.mode);
    speaker->setTranscript(filled.transcript);
    segment->setTranscript(filled.transcript);
    segment->setSpeaker(speaker);
    context.insert(filled.recording);
    context.insert(filledRecord<CustomModel>(unfilled));
    context.insert(filledRecord<TextReplacement>(unfilled));
    context.insert(filledRecord<ToolCall>(unfilled,
        {{"toolType", storedText("prompt")}, {"state", storedText("failed")},
            {"modelConfig", storedText(R"({"modelId": "m", "providerId": "p", "accessTypeRaw": "local"})")}}));
    context.insert(filledRecord<VocabularyWord>(unfilled));
    if (withWritingToolInvocations) {
        context.insert(filledRecord<WritingToolInvocation>(
            unfilled, {{"toolType", storedText("prompt")}, {"state", storedText("cancelled")}}));
    }
    return filled;
}

} // namespace orvix::test
