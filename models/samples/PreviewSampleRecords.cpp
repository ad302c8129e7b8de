/*
 * Turns the value descriptions of PreviewSamples into linked records: a recording, an optional
 * mode and a transcript that refers to its parent by id. Builder does this work and remembers its
 * results. The named functions and mockTranscriptions() share one process-wide Builder behind a
 * lock, so repeated reads return the same objects, while insertSamples() runs a Builder of its own
 * and gets separate transcripts.
 */
#include "PreviewSampleRecords.h"

#include "PreviewSamples.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"

#include <QHash>

#include <mutex>

namespace orvix::PreviewSampleRecords {

namespace {

// Gives a new object on each call, so a recording meant for several transcripts has to be kept by
// the caller, as sharedRecording() does.
std::shared_ptr<AudioRecording> makeRecording(const PreviewSamples::RecordingSample& sample)
{
    using R = PreviewSamples::RecordingSample;
    return AudioRecording::make({.filename = sample.filename,
        .originalFilename = sample.filename,
        .filePath = sample.filePath,
        .duration = sample.duration,
        .fileSize = R::fileSize,
        .sampleRate = double(R::sampleRate),
        .bitRate = R::bitRate,
        .numberOfChannels = R::numberOfChannels,
        .audioFormat = R::audioFormat.toString()});
}

// Builds samples by name on demand, each at most once; a version's parent is
// built first, as reading its id requires.
class Builder {
public:
    std::shared_ptr<AudioRecording> sharedRecording()
    {
        if (!m_sharedRecording)
            m_sharedRecording = makeRecording(PreviewSamples::multiTranscriptAudioRecording());
        return m_sharedRecording;
    }

    // Asks the cache, then the sample table; an unknown name gives null and is not remembered. A
    // parent is fetched by recursion: mockCompletedTranscriptionV3 asks for V2, which asks for V1,
    // so the transcripts are made in the order V1, V2, V3.
    std::shared_ptr<Transcript> transcript(QStringView name)
    {
        // QHash::value() returns a null pointer for an absent key, so one lookup tells built from
        // unbuilt.
        if (auto found = m_built.value(name.toString()))
            return found;
        const auto sample = PreviewSamples::transcriptSample(name);
        if (!sample)
            return nullptr;
        // A sample that does not share gets its own recording even where the values are equal: the
        // three samples of 420 seconds have three recordings.
        auto recording = sample->sharesRecording ? sharedRecording() : makeRecording(sample->recording);
        auto mode = sample->modeName ? sampleMode(*sample->modeName) : nullptr;
        std::optional<QUuid> parentId;
        // The result is dereferenced unchecked, so a parent name must be in the sample table.
        // Parent links must not form a loop either, since a sample enters m_built only once its
        // parent is done.
        if (sample->parentName)
            parentId = transcript(*sample->parentName)->id();
        // The age counts back from the moment of building: 900 puts the creation 15 minutes
        // earlier. Shared samples keep that date and so grow older while the process runs. A
        // status text that is not a known raw value becomes pending.
        auto t = Transcript::make(
            {.audioRecording = std::move(recording),
                .transcriptionMode = std::move(mode),
                .text = sample->text,
                .processedText = sample->processedText,
                .language = PreviewSamples::TranscriptSample::language.toString(),
                .status = TranscriptionStatus::fromRawValue(sample->status).value_or(TranscriptionStatus::pending),
                .isActive = sample->isActive,
                .version = sample->version,
                .parentTranscriptionId = parentId,
                .createdAt = QDateTime::currentDateTimeUtc().addSecs(-sample->age)},
            m_settings);
        m_built.insert(sample->name, t);
        return t;
    }

private:
    // Samples show the built-in default models, whatever the user chose.
    InMemoryUserDefaults m_defaults;
    UbiquitousKeyValueStore m_cloudStore;
    // Must stay declared after the two stores, because members are initialised in declaration
    // order and this one is constructed from them.
    Settings m_settings{m_defaults, m_cloudStore};
    std::shared_ptr<AudioRecording> m_sharedRecording;
    QHash<QString, std::shared_ptr<Transcript>> m_built;
};

// The process's one set of shared samples. Building a version builds its
// parents under the same lock, hence a recursive one.
struct SharedSamples {
    std::recursive_mutex mutex;
    // Use it only with the mutex held. The lock covers building and lookup, not later changes to
    // the records handed out.
    Builder builder;
};
SharedSamples& shared()
{
    // A function-local static is constructed on the first call, once even with concurrent callers,
    // so nothing is set up until a sample is wanted.
    static SharedSamples samples;
    return samples;
}

std::shared_ptr<Transcript> sharedTranscript(QStringView name)
{
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    return s.builder.transcript(name);
}

} // namespace

// The name must match exactly, including case: "Email" finds a mode, "email" gives null.
std::shared_ptr<TranscriptionMode> sampleMode(QStringView name)
{
    struct ModeValues {
        QStringView name;
        QStringView icon;
        // A function pointer, so that the table can be constexpr and a tool is requested only for
        // the mode that matched; null means the mode's tool list is not set here.
        std::shared_ptr<ToolDefinition> (*tool)();
    };
    // The system modes the samples show, with their one tool; only what the
    // previews read is set.
    static constexpr ModeValues modes[]
        = {{u"Dictation", u"waveform", nullptr}, {u"Email", u"envelope", &ToolDefinition::emailFormatting},
            {u"Document Writing", u"doc.text", &ToolDefinition::makeProfessional}};
    for (const auto& values : modes) {
        if (values.name != name)
            continue;
        auto mode = std::make_shared<TranscriptionMode>();
        mode->setName(values.name.toString());
        mode->setIcon(values.icon.toString());
        mode->setKindRaw(QStringLiteral("system"));
        mode->setIsDefault(true);
        mode->setAutoPasteTranscribedText(true);
        mode->setAutoSubmitAfterPaste(false);
        mode->setCaptureApplicationContext(true);
        mode->setIdentifySpeakers(false);
        if (values.tool)
            mode->setToolDefinitions({values.tool()});
        return mode;
    }
    return nullptr;
}

QList<std::shared_ptr<Transcript>> mockTranscriptions()
{
    QList<std::shared_ptr<Transcript>> list;
    // The lock is taken anew for each name. The order comes from the name list, even where a
    // parent had to be built earlier.
    for (const QString& name : PreviewSamples::mockTranscriptionNames())
        list.append(sharedTranscript(name));
    return list;
}

std::shared_ptr<AudioRecording> multiTranscriptAudioRecording()
{
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    return s.builder.sharedRecording();
}

std::shared_ptr<Transcript> transcript(QStringView name)
{
    return sharedTranscript(name);
}

// Each named sample is the shared transcript of that name.
#define ORVIX_NAMED_SAMPLE(name)                        \
    std::shared_ptr<Transcript> name()                  \
    {                                                   \
        return sharedTranscript(QStringLiteral(#name)); \
    }
// The function's name is also the lookup key, so it must equal a name in the sample table; a
// misspelt one would still compile and return null.
ORVIX_NAMED_SAMPLE(mockFailedTranscription)
ORVIX_NAMED_SAMPLE(mockProcessingTranscription)
ORVIX_NAMED_SAMPLE(mockLongTranscription)
ORVIX_NAMED_SAMPLE(mockTranscriptionTwo)
ORVIX_NAMED_SAMPLE(mockTranscriptionThree)
ORVIX_NAMED_SAMPLE(mockTranscriptionFour)
ORVIX_NAMED_SAMPLE(mockCompletedTranscriptionV1)
ORVIX_NAMED_SAMPLE(mockCompletedTranscriptionV2)
ORVIX_NAMED_SAMPLE(mockCompletedTranscriptionV3)
ORVIX_NAMED_SAMPLE(mockMarkdownTranscription)
#undef ORVIX_NAMED_SAMPLE

QList<std::shared_ptr<Transcript>> insertSamples(store::ModelContext& context)
{
    // One Builder for the whole set keeps it consistent: parent ids point to transcripts of this
    // set, and the meeting versions share one recording.
    Builder fresh;
    QList<std::shared_ptr<Transcript>> list;
    for (const auto& sample : PreviewSamples::transcriptSamples()) {
        auto t = fresh.transcript(sample.name);
        context.insert(t);
        list.append(t);
    }
    return list;
}

} // namespace orvix::PreviewSampleRecords
