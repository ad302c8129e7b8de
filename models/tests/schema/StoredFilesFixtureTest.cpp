/*
 * Writes a settings file, a store and two exported modes from tables of literal values, then opens
 * such files and compares what comes back with the same tables. One test reads the committed
 * folder, another a temporary folder freshly written here, and both go through expectStoredFiles,
 * which works on a copy. Settings come before the store on both sides, because transcripts are
 * made with them and modes resolve their effective models through them. A last test ties the
 * literal texts to enum cases. A changed table row changes writer and checks alike, so the
 * committed files would no longer match it.
 */
#include "Coding.h"
#include "TestSupport.h"
#include "modes/TranscriptionMode.h"
#include "modes/TranscriptionModeDTO.h"
#include "providers/AIProvider.h"
#include "providers/LocalTranscriptionModelId.h"
#include "providers/ModelConfig.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <utility>

#include <gtest/gtest.h>

// The files a user of today's build has: the group's settings file, the store and two mode exports, written once
// into tests/fixtures/stored-files and committed. The committed files must read back exactly as they were
// written, by every later build, whatever its types are called: every stored text below is spelled out here and
// nowhere taken from the code's constants.
//
// The writer runs in every test run into a temporary folder, which the same checks then read; with
// ORVIX_WRITE_STORED_FILES_FIXTURE set to a folder it also copies what it wrote there. Only the build that first
// wrote the fixture did that: the committed files stand for files users have and are never written again.

using namespace orvix;
using namespace orvix::store;
using orvix::test::TempDir;

namespace {

// openShared is given just the folder, so this must be the name it uses by itself; copying the
// files fails when it is not.
const QString storedFilesSettingsName = QStringLiteral("group.com.brentavox.orvix.json");
const QString storedFilesStoreName = QStringLiteral("orvix.store");
const QString storedFilesOnDeviceExportName = QStringLiteral("mode-on-device.json");
const QString storedFilesCloudExportName = QStringLiteral("mode-cloud.json");

// The custom model id is left unset and keeps its default, which expectSameConfig compares as
// well.
ModelConfig storedConfig(const char* modelId, const char* providerId, const char* accessType)
{
    ModelConfig config;
    config.modelId = QString::fromLatin1(modelId);
    config.providerId = QString::fromLatin1(providerId);
    config.accessTypeRaw = QString::fromLatin1(accessType);
    return config;
}

// The model choices, as the stored texts they are.
const ModelConfig storedOnDeviceLLM = storedConfig("apple-intelligence/general", "apple-intelligence", "local");
const ModelConfig storedContentTagging
    = storedConfig("apple-intelligence/content-tagging", "apple-intelligence", "local");
// The provider text is what marks these as on-device speech models; the prefix of the model id
// does not name the provider. The last test ties that text to AIProvider::onDeviceSpeech.
const ModelConfig storedWhisperBaseEnglish = storedConfig("openai/whisper-base.en", "nvidia", "local");
const ModelConfig storedWhisperSmall = storedConfig("openai/whisper-small", "nvidia", "local");
const ModelConfig storedWhisperTiny = storedConfig("openai/whisper-tiny", "nvidia", "local");
// A model this system no longer offers, as older settings and imported modes still name it.
const ModelConfig storedParakeet = storedConfig("FluidInference/parakeet-tdt-0.6b-v3-coreml", "nvidia", "local");
// Together with the local ones above, this and the next entry cover the three stored access texts
// used here: local, server_mediated and direct.
const ModelConfig storedCloudSTT = storedConfig("openai/gpt-4o-mini-transcribe", "openai", "server_mediated");
const ModelConfig storedCloudLLM = storedConfig("anthropic/claude-3-5-haiku-20241022", "anthropic", "direct");
const ModelConfig storedChatLLM = storedConfig("cerebras/gpt-oss-120b", "cerebras", "server_mediated");

// The one stored record of the id; none when there is none or more than one.
template <class T>
std::shared_ptr<T> storedRecord(ModelContext& context, const char* id)
{
    // The callers' null checks therefore also catch a record stored twice under one id.
    const QList<std::shared_ptr<T>> found
        = context.fetch(FetchDescriptor<T>{T::idKey == QUuid(QString::fromLatin1(id))});
    return found.size() == 1 ? found.first() : nullptr;
}

QDateTime storedFilesTime(int minute)
{
    // A fixed start in UTC makes the written times the same on each run and in each time zone. One
    // minute is 60'000 ms, so minute 5 lies 300'000 ms after the start; the product is taken in 64
    // bits.
    return QDateTime::fromMSecsSinceEpoch(1'767'100'000'000 + qint64(minute) * 60'000, Qt::UTC);
}

// One row drives both sides: writeStoredStore builds a mode from it and expectStoredModes compares
// the mode with it. Names and prompts are read as UTF-8, ids are plain ASCII.
struct StoredMode {
    const char* id;
    const char* name;
    // None means that the mode names no speech model and takes the one from the settings.
    std::optional<ModelConfig> sttModelConfig;
    bool identifySpeakers;
    std::optional<QString> language;
    // The mode's one prompt tool; none when the name is empty.
    const char* toolName;
    // This and the configuration below are not used when the tool name is empty.
    const char* toolPrompt;
    std::optional<ModelConfig> toolModelConfig;
};

const QList<StoredMode>& storedModes()
{
    // The position of a row matters: rows 0 and 1 are the exported modes, row 4 is the one without
    // a speech model, and the row number sets the minute of its times. The list is built on the
    // first call, when the configuration constants above already exist.
    static const QList<StoredMode> modes{
        {"{5b0c1d2e-0001-4a00-8000-000000000001}", "On-device cleanup", storedWhisperBaseEnglish, false, "en",
            "Tidy on this computer", "Remove filler words and fix punctuation.", storedOnDeviceLLM},
        {"{5b0c1d2e-0002-4a00-8000-000000000002}", "Cloud email", storedCloudSTT, false, std::nullopt, "Email reply",
            "Write this as a short, friendly email.", storedCloudLLM},
        {"{5b0c1d2e-0003-4a00-8000-000000000003}", "Team meeting", storedWhisperSmall, true, "de", "Meeting summary",
            "Summarise the decisions and who owns each next step.", storedOnDeviceLLM},
        {"{5b0c1d2e-0004-4a00-8000-000000000004}", "Older on-device", storedParakeet, false, std::nullopt, "", "",
            std::nullopt},
        {"{5b0c1d2e-0005-4a00-8000-000000000005}", "Default model", std::nullopt, false, std::nullopt, "", "",
            std::nullopt},
    };
    return modes;
}

// A writing tool of no mode, on the on-device model's tagging use.
const char* const storedTaggingToolId = "{5b0c1d2e-0006-4a00-8000-000000000006}";

// speaker has to repeat a name from the transcript's speakers; the writer finds the Speaker record
// by that text.
struct StoredSpeakerSegment {
    const char* text;
    double start;
    double end;
    const char* speaker;
};

// source decides whether a recording is written, and a non-empty speakers list decides whether
// speakers and segments are. Segments listed without speakers would be skipped by the writer.
struct StoredTranscript {
    const char* id;
    const char* modeId; // empty: no mode
    TranscriptionSourceType::Value source;
    const char* text;
    std::optional<QString> processedText;
    const char* language;
    const char* provider;
    const char* model;
    std::optional<QString> llmProviderId;
    std::optional<QString> llmModelId;
    QStringList speakers; // in display order
    QList<StoredSpeakerSegment> segments; // in order
};

const QList<StoredTranscript>& storedTranscripts()
{
    // Three shapes: a dictation with processed text, a two-speaker meeting with segments, and a
    // file without mode, processed text or language model. The umlauts in the second row are why
    // text goes through fromUtf8 and not fromLatin1, which would turn each into two characters.
    static const QList<StoredTranscript> transcripts{
        {"{7c1d2e3f-0001-4b00-8000-000000000001}", "{5b0c1d2e-0001-4a00-8000-000000000001}",
            TranscriptionSourceType::dictation, "um so send the draft to Ana tomorrow",
            QStringLiteral("Send the draft to Ana tomorrow."), "en", "nvidia", "openai/whisper-base.en",
            QStringLiteral("apple-intelligence"), QStringLiteral("apple-intelligence/general"), {}, {}},
        {"{7c1d2e3f-0002-4b00-8000-000000000002}", "{5b0c1d2e-0003-4a00-8000-000000000003}",
            TranscriptionSourceType::dictation,
            "Wir starten am Montag. Ich übernehme die Tests. Dann bin ich für die Doku zuständig.",
            QStringLiteral("Start Monday; Jonas owns the tests, Mia the documentation."), "de", "nvidia",
            "openai/whisper-small", QStringLiteral("apple-intelligence"), QStringLiteral("apple-intelligence/general"),
            {"Mia", "Jonas"},
            {{"Wir starten am Montag.", 0.0, 2.4, "Mia"}, {"Ich übernehme die Tests.", 2.6, 4.9, "Jonas"},
                {"Dann bin ich für die Doku zuständig.", 5.1, 7.8, "Mia"}}},
        {"{7c1d2e3f-0003-4b00-8000-000000000003}", "", TranscriptionSourceType::file,
            "Bonjour et bienvenue dans cet entretien.", std::nullopt, "fr", "openai", "openai/gpt-4o-mini-transcribe",
            std::nullopt, std::nullopt, {}, {}},
    };
    return transcripts;
}

// The settings keys that carry model choices, with the texts stored under them.
void writeStoredSettings(Settings& settings)
{
    settings.setValue(SettingsKeys::selectedLLMProvider, QStringLiteral("apple-intelligence"));
    settings.setValue(SettingsKeys::selectedLLMModel, QStringLiteral("apple-intelligence/general"));
    settings.setValue(SettingsKeys::selectedTranscriptionProvider, QStringLiteral("nvidia"));
    settings.setValue(SettingsKeys::selectedTranscriptionModel, QStringLiteral("openai/whisper-base.en"));
    settings.setValue(SettingsKeys::defaultLLMModelConfig, std::optional(storedOnDeviceLLM));
    // expectStoredModes depends on this choice: the mode without a speech model has to resolve to
    // it.
    settings.setValue(SettingsKeys::defaultSTTModelConfig, std::optional(storedWhisperBaseEnglish));
    settings.setValue(SettingsKeys::aiChatLLMModelConfig, std::optional(storedChatLLM));
    settings.setValue(SettingsKeys::summarizerLLMModelConfig, std::optional(storedOnDeviceLLM));
    settings.setValue(SettingsKeys::summarizerSTTModelConfig, std::optional(storedWhisperTiny));
    settings.setValue(
        SettingsKeys::localEmbeddingModelId, QStringLiteral("sentence-transformers/multi-qa-MiniLM-L6-cos-v1"));
}

void writeStoredStore(const QString& path, Settings& settings)
{
    ModelContainer container(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), ModelConfiguration::file(path));
    ModelContext& context = container.mainContext();
    QHash<QString, std::shared_ptr<TranscriptionMode>> modes;
    // Counts up once per mode and once per transcript. The five modes take 0 to 4; the tagging
    // tool and the first transcript both get 5.
    int minute = 0;
    for (const StoredMode& stored : storedModes()) {
        TranscriptionMode::ToolList tools;
        // An empty C string starts with its terminating zero, so this is false for a mode without
        // a tool.
        if (*stored.toolName) {
            auto tool = ToolDefinition::make({.name = QString::fromUtf8(stored.toolName),
                .prompt = QString::fromUtf8(stored.toolPrompt),
                .modelConfig = stored.toolModelConfig});
            // Set by hand so that the stored times do not depend on the moment of writing.
            tool->setCreatedAt(storedFilesTime(minute));
            tool->setModifiedAt(storedFilesTime(minute));
            tools.append(tool);
        }
        // The tools go in with the mode and are not inserted on their own. Their ids are not
        // fixed, so the checks reach them through the mode.
        auto mode = TranscriptionMode::make({.name = QString::fromUtf8(stored.name),
            .toolDefinitions = tools,
            .identifySpeakers = stored.identifySpeakers,
            .sttModelConfig = stored.sttModelConfig,
            .language = stored.language});
        // The checks look the record up by this id, so it replaces the one the new object came
        // with.
        mode->setId(QUuid(QString::fromLatin1(stored.id)));
        mode->setCreatedAt(storedFilesTime(minute));
        mode->setModifiedAt(storedFilesTime(minute));
        ++minute;
        context.insert(mode);
        modes.insert(QString::fromLatin1(stored.id), mode);
    }
    auto tagging = ToolDefinition::make({.name = QStringLiteral("Tag this"),
        .prompt = QStringLiteral("Give three short labels for this text."),
        .modelConfig = storedContentTagging,
        .scope = ToolScope::writing});
    tagging->setId(QUuid(QString::fromLatin1(storedTaggingToolId)));
    tagging->setCreatedAt(storedFilesTime(minute));
    tagging->setModifiedAt(storedFilesTime(minute));
    // No mode brings this tool into the context, so it is inserted itself.
    context.insert(tagging);

    for (const StoredTranscript& stored : storedTranscripts()) {
        // An empty modeId finds no entry, and value() then returns a null pointer: the transcript
        // has no mode.
        const std::shared_ptr<TranscriptionMode> mode = modes.value(QString::fromLatin1(stored.modeId));
        std::shared_ptr<AudioRecording> recording;
        // Dictations get no recording; expectStoredTranscripts requires one exactly when the
        // source is a file.
        if (stored.source == TranscriptionSourceType::file) {
            recording = std::make_shared<AudioRecording>();
            recording->setFilename(QStringLiteral("interview.m4a"));
            recording->setOriginalFilename(QStringLiteral("interview.m4a"));
            recording->setDuration(3.5);
            recording->setDateCreated(storedFilesTime(minute));
            recording->setDateModified(storedFilesTime(minute));
        }
        auto transcript = Transcript::make({.audioRecording = recording,
                                               .transcriptionMode = mode,
                                               .text = QString::fromUtf8(stored.text),
                                               .processedText = stored.processedText,
                                               .language = QString::fromLatin1(stored.language),
                                               .sttProviderId = QString::fromLatin1(stored.provider),
                                               .sttModelId = QString::fromLatin1(stored.model),
                                               .status = TranscriptionStatus::completed,
                                               .createdAt = storedFilesTime(minute)},
            settings);
        transcript->setId(QUuid(QString::fromLatin1(stored.id)));
        transcript->setCompletedAt(storedFilesTime(minute + 1));
        // The source and the language model are not among the values handed to make, so they are
        // set afterwards.
        transcript->setTranscriptionSource(TranscriptionSourceType(stored.source));
        transcript->setLlmProviderId(stored.llmProviderId);
        transcript->setLlmModelId(stored.llmModelId);
        if (!stored.speakers.isEmpty()) {
            transcript->setNumberOfSpeakers(stored.speakers.size());
            QHash<QString, std::shared_ptr<Speaker>> speakers;
            for (int i = 0; i < stored.speakers.size(); ++i) {
                // The first number counts from 1, the later one from 0: Mia gets 1 and 0, Jonas 2
                // and 1. Just the first speaker gets true for the last argument.
                auto speaker = Speaker::make(i + 1, stored.speakers[i], std::nullopt, i, i == 0);
                speaker->setFirstDetected(storedFilesTime(minute));
                speaker->setLastActive(storedFilesTime(minute));
                speaker->setTranscript(transcript);
                speakers.insert(stored.speakers[i], speaker);
            }
            for (int i = 0; i < stored.segments.size(); ++i) {
                const StoredSpeakerSegment& s = stored.segments[i];
                const QString text = QString::fromUtf8(s.text);
                // Splitting at spaces counts the words: "Wir starten am Montag." yields 4. The
                // index i lets the segments be read back in table order.
                auto segment = SpeakerSegment::make(text, s.start, s.end, text.split(u' ').size(), 0.9, i);
                segment->setCreatedAt(storedFilesTime(minute));
                segment->setSpeaker(speakers.value(QString::fromUtf8(s.speaker)));
                segment->setTranscript(transcript);
            }
        }
        ++minute;
        // Inserted after its speakers and segments are linked to it; they have no insert of their
        // own and come in with the transcript.
        context.insert(transcript);
    }
    context.save();
}

// What the application writes into the folder it is given; the store and the settings where it keeps them, the
// mode exports as the export writes them.
void writeStoredFiles(const QString& folder)
{
    {
        // The inner block closes the settings and the store before the store is opened again below
        // and before the caller copies anything. A warning while opening the settings counts as a
        // failure.
        std::unique_ptr<UserDefaults> defaults
            = UserDefaults::openShared(folder, [](const QString& warning) { ADD_FAILURE() << qPrintable(warning); });
        UbiquitousKeyValueStore cloudStore;
        // Built on the two stores above, which are declared first and so are destroyed after it.
        Settings settings(*defaults, cloudStore);
        writeStoredSettings(settings);
        writeStoredStore(QDir(folder).filePath(storedFilesStoreName), settings);
    }
    // Opened anew so that the exports come from records read back from the file, not from the
    // objects that were just made.
    ModelContainer container(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        ModelConfiguration::file(QDir(folder).filePath(storedFilesStoreName)));
    for (const auto& [id, name] : {std::pair{storedModes()[0].id, storedFilesOnDeviceExportName},
             std::pair{storedModes()[1].id, storedFilesCloudExportName}}) {
        const std::shared_ptr<TranscriptionMode> mode = storedRecord<TranscriptionMode>(container.mainContext(), id);
        // A fatal assertion leaves this function but not the test that called it, which goes on to
        // its own checks.
        ASSERT_NE(mode, nullptr);
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodeJson(mode->toDTO()));
    }
}

QStringList storedFilesNames()
{
    // Copying and the check for the committed files both go by this list, so a new fixture file
    // has to be added here.
    return {storedFilesSettingsName, storedFilesStoreName, storedFilesOnDeviceExportName, storedFilesCloudExportName};
}

void copyStoredFiles(const QString& from, const QString& to)
{
    for (const QString& name : storedFilesNames()) {
        // QFile::copy does not overwrite, so a file left from an earlier run is removed first; the
        // result is ignored because there may be none.
        QFile::remove(QDir(to).filePath(name));
        ASSERT_TRUE(QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name))) << qPrintable(name);
        // A checkout's files are read-only for the group and others; the settings file is the user's alone.
        QFile::setPermissions(QDir(to).filePath(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

// Texts as standard strings, so that a failure shows them.
std::string storedText(const QString& text)
{
    return text.toStdString();
}
// The quotes keep a stored text that reads (none) apart from a missing one, and an empty text
// shows as a pair of quotes.
std::string storedText(const std::optional<QString>& text)
{
    return text ? "\"" + text->toStdString() + "\"" : std::string("(none)");
}

void expectStoredSettings(Settings& settings)
{
    EXPECT_EQ(storedText(settings.value(SettingsKeys::selectedLLMProvider)), "apple-intelligence");
    EXPECT_EQ(storedText(settings.value(SettingsKeys::selectedLLMModel)), "apple-intelligence/general");
    EXPECT_EQ(storedText(settings.value(SettingsKeys::selectedTranscriptionProvider)), "nvidia");
    EXPECT_EQ(storedText(settings.value(SettingsKeys::selectedTranscriptionModel)), "openai/whisper-base.en");
    EXPECT_EQ(settings.value(SettingsKeys::defaultLLMModelConfig), storedOnDeviceLLM);
    EXPECT_EQ(settings.value(SettingsKeys::defaultSTTModelConfig), storedWhisperBaseEnglish);
    EXPECT_EQ(settings.value(SettingsKeys::aiChatLLMModelConfig), storedChatLLM);
    EXPECT_EQ(settings.value(SettingsKeys::summarizerLLMModelConfig), storedOnDeviceLLM);
    EXPECT_EQ(settings.value(SettingsKeys::summarizerSTTModelConfig), storedWhisperTiny);
    EXPECT_EQ(storedText(settings.value(SettingsKeys::localEmbeddingModelId)),
        "sentence-transformers/multi-qa-MiniLM-L6-cos-v1");
}

// A stored configuration compared text by text: its equality reads an unknown access type as another.
void expectSameConfig(
    const std::optional<ModelConfig>& actual, const std::optional<ModelConfig>& expected, const QString& where)
{
    SCOPED_TRACE(where.toStdString());
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (!expected)
        return;
    EXPECT_EQ(storedText(actual->modelId), storedText(expected->modelId));
    EXPECT_EQ(storedText(actual->providerId), storedText(expected->providerId));
    EXPECT_EQ(storedText(actual->customModelId), storedText(expected->customModelId));
    EXPECT_EQ(storedText(actual->accessTypeRaw), storedText(expected->accessTypeRaw));
}

void expectStoredModes(ModelContext& context, Settings& settings)
{
    // The number has to match too, as the loop looks up just the modes of the table and would miss
    // an extra one, such as a built-in mode added on opening.
    ASSERT_EQ(context.fetchCount<TranscriptionMode>(), storedModes().size());
    for (const StoredMode& stored : storedModes()) {
        SCOPED_TRACE(stored.name);
        const std::shared_ptr<TranscriptionMode> mode = storedRecord<TranscriptionMode>(context, stored.id);
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(storedText(mode->name()), storedText(QString::fromUtf8(stored.name)));
        EXPECT_EQ(mode->kind(), TranscriptionModeKind(TranscriptionModeKind::user));
        EXPECT_EQ(mode->identifySpeakers(), stored.identifySpeakers);
        EXPECT_EQ(storedText(mode->language()), storedText(stored.language));
        expectSameConfig(mode->sttModelConfig(), stored.sttModelConfig, QStringLiteral("speech model"));
        const TranscriptionMode::ToolList tools = mode->toolDefinitions();
        // A mode without a tool in the table must have none in the store; the tool checks below do
        // not apply to it.
        if (!*stored.toolName) {
            EXPECT_TRUE(tools.isEmpty());
            continue;
        }
        ASSERT_EQ(tools.size(), 1);
        EXPECT_EQ(storedText(tools[0]->name()), storedText(QString::fromUtf8(stored.toolName)));
        EXPECT_EQ(storedText(tools[0]->prompt()), storedText(QString::fromUtf8(stored.toolPrompt)));
        expectSameConfig(tools[0]->modelConfig(), stored.toolModelConfig, QStringLiteral("tool model"));
        // The mode's effective model for post-processing must be that of its tool, even where the
        // settings name another default, as with the cloud mode.
        expectSameConfig(mode->effectivePostProcessingModelConfig(settings), stored.toolModelConfig,
            QStringLiteral("effective tool model"));
    }
    // A mode without a speech model of its own takes the settings' on-device one.
    const auto plain = storedRecord<TranscriptionMode>(context, storedModes()[4].id);
    ASSERT_NE(plain, nullptr);
    // writeStoredSettings stores this model both as the selected provider and model and as the
    // default configuration, so the result is the same whichever of them is read.
    expectSameConfig(
        plain->effectiveSTTModelConfig(settings), storedWhisperBaseEnglish, QStringLiteral("effective speech model"));

    const auto tagging = storedRecord<ToolDefinition>(context, storedTaggingToolId);
    ASSERT_NE(tagging, nullptr);
    EXPECT_EQ(tagging->name(), "Tag this");
    EXPECT_EQ(tagging->prompt(), "Give three short labels for this text.");
    EXPECT_EQ(tagging->scope(), ToolScope(ToolScope::writing));
    EXPECT_EQ(tagging->transcriptionMode(), nullptr);
    expectSameConfig(tagging->modelConfig(), storedContentTagging, QStringLiteral("tagging tool"));
}

void expectStoredTranscripts(ModelContext& context)
{
    ASSERT_EQ(context.fetchCount<Transcript>(), storedTranscripts().size());
    for (const StoredTranscript& stored : storedTranscripts()) {
        SCOPED_TRACE(stored.id);
        const std::shared_ptr<Transcript> transcript = storedRecord<Transcript>(context, stored.id);
        ASSERT_NE(transcript, nullptr);
        EXPECT_EQ(storedText(transcript->text()), storedText(QString::fromUtf8(stored.text)));
        EXPECT_EQ(storedText(transcript->processedText()), storedText(stored.processedText));
        EXPECT_EQ(storedText(transcript->language()), storedText(QString::fromLatin1(stored.language)));
        // provider and model read back what make was given as sttProviderId and sttModelId.
        EXPECT_EQ(storedText(transcript->provider()), storedText(QString::fromLatin1(stored.provider)));
        EXPECT_EQ(storedText(transcript->model()), storedText(QString::fromLatin1(stored.model)));
        EXPECT_EQ(storedText(transcript->llmProviderId()), storedText(stored.llmProviderId));
        EXPECT_EQ(storedText(transcript->llmModelId()), storedText(stored.llmModelId));
        EXPECT_EQ(transcript->status(), TranscriptionStatus(TranscriptionStatus::completed));
        EXPECT_EQ(transcript->transcriptionSource(), TranscriptionSourceType(stored.source));
        // QUuid makes a null id from an empty string, which equals the QUuid() used for a
        // transcript without a mode, so one comparison covers both cases.
        const QUuid modeId(QString::fromLatin1(stored.modeId));
        EXPECT_EQ(transcript->transcriptionMode() ? transcript->transcriptionMode()->id() : QUuid(), modeId);
        EXPECT_EQ(transcript->audioRecording() != nullptr, stored.source == TranscriptionSourceType::file);

        QStringList speakers;
        for (const auto& speaker : transcript->sortedSpeakers())
            speakers.append(speaker->displayName());
        // Joined into one text, Mia|Jonas, so that names, number and order are checked at once and
        // a failure shows the whole list.
        EXPECT_EQ(storedText(speakers.join(u'|')), storedText(stored.speakers.join(u'|')));
        const auto segments = transcript->sortedSpeakerSegments();
        // Fatal because the loop indexes both lists by the same i.
        ASSERT_EQ(segments.size(), stored.segments.size());
        for (int i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(storedText(segments[i]->text()), storedText(QString::fromUtf8(stored.segments[i].text)));
            EXPECT_DOUBLE_EQ(segments[i]->startTime(), stored.segments[i].start);
            EXPECT_DOUBLE_EQ(segments[i]->endTime(), stored.segments[i].end);
            ASSERT_NE(segments[i]->speaker(), nullptr);
            EXPECT_EQ(storedText(segments[i]->speaker()->displayName()),
                storedText(QString::fromUtf8(stored.segments[i].speaker)));
        }
        // Segments exist just in the second row, so it alone must count as a meeting.
        EXPECT_EQ(transcript->isMeeting(), !stored.segments.isEmpty());
    }
}

void expectStoredExport(const QString& path, const StoredMode& stored)
{
    SCOPED_TRACE(path.toStdString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto dto = decodeJson<TranscriptionModeDTO>(file.readAll());
    // The version is pinned: a writer that moves to another one fails here through the freshly
    // written files.
    EXPECT_EQ(dto.version, 2);
    EXPECT_EQ(dto.name, QString::fromUtf8(stored.name));
    EXPECT_EQ(dto.language, stored.language);
    expectSameConfig(dto.sttModelConfig, stored.sttModelConfig, QStringLiteral("exported speech model"));
    // Both exported modes have a tool; a row without one could not be passed to this function.
    ASSERT_EQ(dto.toolDefinitions.size(), 1);
    EXPECT_EQ(dto.toolDefinitions[0].name, QString::fromUtf8(stored.toolName));
    EXPECT_EQ(dto.toolDefinitions[0].prompt, QString::fromUtf8(stored.toolPrompt));
    expectSameConfig(dto.toolDefinitions[0].modelConfig, stored.toolModelConfig, QStringLiteral("exported tool"));

    // Imported, it is a new mode with the same models.
    ModelContainer container(AppSchema6::versioned(), ModelConfiguration::inMemory());
    // The import goes into an in-memory store, apart from the copied one, and has to keep the
    // model texts through a second conversion.
    const auto imported = TranscriptionMode::fromDTO(dto, container.mainContext());
    EXPECT_EQ(imported->name(), QString::fromUtf8(stored.name));
    expectSameConfig(imported->sttModelConfig(), stored.sttModelConfig, QStringLiteral("imported speech model"));
    ASSERT_EQ(imported->toolDefinitions().size(), 1);
    expectSameConfig(
        imported->toolDefinitions()[0]->modelConfig(), stored.toolModelConfig, QStringLiteral("imported tool"));
}

// Opens a copy of the files as the application does and checks every value that matters.
void expectStoredFiles(const QString& source)
{
    // Opening the files may write to them, so the checks work on a copy and leave source alone.
    TempDir home;
    copyStoredFiles(source, home.path());
    std::unique_ptr<UserDefaults> defaults
        = UserDefaults::openShared(home.path(), [](const QString& warning) { ADD_FAILURE() << qPrintable(warning); });
    UbiquitousKeyValueStore cloudStore;
    Settings settings(*defaults, cloudStore);
    expectStoredSettings(settings);

    // The plan is passed along so that a store from an older schema version can be brought up to
    // the one named here.
    ModelContainer container(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        ModelConfiguration::file(QDir(home.path()).filePath(storedFilesStoreName)));
    expectStoredModes(container.mainContext(), settings);
    expectStoredTranscripts(container.mainContext());

    // The rows must be the ones writeStoredFiles exported under these names.
    expectStoredExport(QDir(home.path()).filePath(storedFilesOnDeviceExportName), storedModes()[0]);
    expectStoredExport(QDir(home.path()).filePath(storedFilesCloudExportName), storedModes()[1]);
}

QString committedStoredFiles()
{
    // Without the variable this would be a path from the root, which is why the test checks the
    // variable before calling it.
    return qEnvironmentVariable("ORVIX_SOURCE_DIR") + QStringLiteral("/models/tests/fixtures/stored-files");
}

} // namespace

TEST(StoredFilesFixture, CommittedFilesReadBackAsWritten)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("ORVIX_SOURCE_DIR")) << "run through ctest, or set ORVIX_SOURCE_DIR";
    for (const QString& name : storedFilesNames())
        ASSERT_TRUE(QFileInfo::exists(QDir(committedStoredFiles()).filePath(name))) << qPrintable(name);
    expectStoredFiles(committedStoredFiles());
}

TEST(StoredFilesFixture, WriterWritesWhatTheChecksRead)
{
    TempDir written;
    writeStoredFiles(written.path());
    expectStoredFiles(written.path());
    const QString target = qEnvironmentVariable("ORVIX_WRITE_STORED_FILES_FIXTURE");
    // Copies from the same folder the checks have just read; without the variable the files stay
    // in the temporary folder.
    if (!target.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(target));
        copyStoredFiles(written.path(), target);
    }
}

// The stored texts name the cases the code gives them: a renamed case that kept its text still reads them.
TEST(StoredFilesFixture, StoredTextsNameTheirCases)
{
    EXPECT_EQ(AIProvider::fromRawValue(u"apple-intelligence"), AIProvider(AIProvider::onDeviceLanguageModel));
    EXPECT_EQ(AIProvider::fromRawValue(u"nvidia"), AIProvider(AIProvider::onDeviceSpeech));
    EXPECT_EQ(LocalTranscriptionModelId::provider().rawValue(), "nvidia");
    EXPECT_EQ(OnDeviceLanguageModelSupport::modelConfig(OnDeviceLanguageModelUseCase::general), storedOnDeviceLLM);
    EXPECT_EQ(
        OnDeviceLanguageModelSupport::modelConfig(OnDeviceLanguageModelUseCase::contentTagging), storedContentTagging);
    // Several texts may lead to one case. The last two rows are retired names that read as whisper
    // cases, while a stored mode keeps its old text: expectStoredModes compares that text
    // unchanged for the mode named "Older on-device".
    const std::pair<const char*, LocalTranscriptionModelId::Value> speechModels[] = {
        {"openai/whisper-base.en", LocalTranscriptionModelId::whisperBaseEnglish},
        {"openai/whisper-small", LocalTranscriptionModelId::whisperSmall},
        {"openai/whisper-tiny", LocalTranscriptionModelId::whisperTiny},
        {"FluidInference/parakeet-tdt-0.6b-v3-coreml", LocalTranscriptionModelId::whisperBase},
        {"FluidInference/parakeet-tdt-0.6b-v2-coreml", LocalTranscriptionModelId::whisperBaseEnglish},
    };
    for (const auto& [raw, expected] : speechModels)
        EXPECT_EQ(
            LocalTranscriptionModelId::fromRawValue(QString::fromLatin1(raw)), LocalTranscriptionModelId(expected))
            << raw;
}
