/*
 * Turns what the server sends back after a transcription into transcript data. Action results are
 * first matched to the tools that were requested and condensed into one resolution, which holds
 * the text, title, speaker assignments and the tool and model behind them. Title and speaker
 * assignments are then applied to a transcript in a separate step. Speaker data comes from the
 * server's diarized segments when there are some, or else is rebuilt from speaker labels on single
 * words.
 */
#include "transcription/TranscriptionService.h"

#include "routing/TranscriptPostProcessingService.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QMap>

namespace orvix {

namespace {

using PostProcessingKind = TranscriptPostProcessingConfiguration::Kind;

// Missing, empty and whitespace-only text are all treated alike, so a non-blank optional can be
// dereferenced.
bool isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// The index of the one server tool of `kind`, when exactly one has it.
std::optional<qsizetype> uniqueToolOfKind(const TranscriptionService::ToolList& tools, PostProcessingKind kind)
{
    std::optional<qsizetype> found;
    for (qsizetype i = 0; i < tools.size(); ++i) {
        if (tools[i]->transcriptPostProcessingKind() != kind)
            continue;
        // A second tool of the same kind makes the kind ambiguous. With the kinds title, prompt,
        // prompt, asking for title gives index 0 and asking for prompt gives none.
        if (found)
            return std::nullopt;
        found = i;
    }
    return found;
}

// A result's tool: by identifier (a miss ends the search), else by a unique kind, else by position.
std::optional<qsizetype> resolveToolIndex(
    const ActionResultData& result, qsizetype position, const TranscriptionService::ToolList& tools)
{
    if (result.toolId) {
        for (qsizetype i = 0; i < tools.size(); ++i) {
            // The tool's id is written in upper case without braces, and the sent id is compared
            // exactly as it came.
            if (tools[i]->id().toString(QUuid::WithoutBraces).toUpper() == *result.toolId)
                return i;
        }
        return std::nullopt;
    }
    // An unknown kind, or one shared by several tools, does not end the search; the result's place
    // in the list decides then.
    if (result.toolKind) {
        if (const std::optional<PostProcessingKind> kind = PostProcessingKind::fromRawValue(*result.toolKind)) {
            if (const std::optional<qsizetype> index = uniqueToolOfKind(tools, *kind))
                return index;
        }
    }
    // The server may send more results than there are tools, so a position past the end gives no
    // tool.
    if (position < tools.size())
        return position;
    return std::nullopt;
}

// A result's model: like its tool, except that a missed identifier or kind goes on to the later rules.
std::optional<ModelConfig> resolveModelConfig(const ActionResultData& result, qsizetype position,
    const TranscriptionService::ToolList& tools, const QList<ModelConfig>& configs)
{
    // The configs run parallel to the tools: the index found in one list is used in the other. The
    // list may be shorter, so each index is checked. With three tools and two configs, a match on
    // the third tool falls through to the later rules.
    if (result.toolId) {
        for (qsizetype i = 0; i < tools.size(); ++i) {
            if (tools[i]->id().toString(QUuid::WithoutBraces).toUpper() == *result.toolId && i < configs.size())
                return configs[i];
        }
    }
    if (result.toolKind) {
        if (const std::optional<PostProcessingKind> kind = PostProcessingKind::fromRawValue(*result.toolKind)) {
            const std::optional<qsizetype> index = uniqueToolOfKind(tools, *kind);
            if (index && *index < configs.size())
                return configs[*index];
        }
    }
    if (position < configs.size())
        return configs[position];
    return std::nullopt;
}

} // namespace

// Copies the generated API type into the service's own, so the matching code here does not depend
// on the generated class.
ActionResultData ActionResultData::from(const GithubComAudioTranscriptionBackendInternalModelsActionResult& result)
{
    return ActionResultData{.model = result.model,
        .prompt = result.prompt,
        .content = result.content,
        .success = result.success,
        .toolId = result.toolId,
        .toolKind = result.toolKind};
}

// Walks the results once and remembers the last fitting one for each purpose, then fills the
// resolution from those. Failed results are skipped but still count for position, so later results
// keep their matching tool. Missing or empty results give an empty resolution.
ServerActionResolution TranscriptionService::resolveServerActionResults(
    const std::optional<QList<ActionResultData>>& results, const ToolList& toolDefinitions,
    const QList<ModelConfig>& modelConfigs)
{
    ServerActionResolution resolution;
    if (!results || results->isEmpty())
        return resolution;
    // True for an empty tool list as well, so with no tools at all a successful result without a
    // kind is still accepted as text.
    const bool allCustomPrompts
        = std::all_of(toolDefinitions.begin(), toolDefinitions.end(), [](const std::shared_ptr<ToolDefinition>& tool) {
              return tool->transcriptPostProcessingKind() == PostProcessingKind::customPrompt;
          });

    // The position is kept beside the tool because the result is read again later, and because the
    // model lookup may fall back to it. The tool may be null for text.
    struct Match {
        qsizetype position;
        std::shared_ptr<ToolDefinition> tool;
    };
    std::optional<Match> text;
    std::optional<Match> title;
    std::optional<Match> speakers;
    std::optional<Match> metadata;
    for (qsizetype position = 0; position < results->size(); ++position) {
        const ActionResultData& result = results->at(position);
        if (!result.success)
            continue;
        const std::optional<qsizetype> index = resolveToolIndex(result, position, toolDefinitions);
        const std::shared_ptr<ToolDefinition> tool = index ? toolDefinitions[*index] : nullptr;
        const PostProcessingKind toolKind
            = tool ? tool->transcriptPostProcessingKind() : PostProcessingKind(PostProcessingKind::customPrompt);
        const bool hasContent = !isBlank(result.content);

        // Whether content may become the transcript's text is decided by the first thing known:
        // the kind the server sent, then the matched tool's kind, then whether every requested
        // tool is a custom prompt. A sent kind that cannot be parsed counts as not sent.
        bool kindAllowsText = false;
        const std::optional<PostProcessingKind> sentKind
            = result.toolKind ? PostProcessingKind::fromRawValue(*result.toolKind) : std::nullopt;
        if (sentKind)
            kindAllowsText = *sentKind == PostProcessingKind::customPrompt;
        else if (tool)
            kindAllowsText = toolKind == PostProcessingKind::customPrompt;
        else
            kindAllowsText = allCustomPrompts;

        // Later matches overwrite earlier ones: with two successful custom prompts at positions 0
        // and 2, the text comes from position 2. This one needs no tool, unlike the three below.
        if (hasContent && kindAllowsText)
            text = Match{position, tool};
        if (tool && hasContent && toolKind == PostProcessingKind::generateTitle)
            title = Match{position, tool};
        if (tool && hasContent && toolKind == PostProcessingKind::mapSpeakers)
            speakers = Match{position, tool};
        // Content is not required here, so a title or speaker tool that succeeded with an empty
        // answer is still recorded as the source of the metadata.
        if (tool && toolKind != PostProcessingKind::customPrompt)
            metadata = Match{position, tool};
    }

    if (text) {
        const ActionResultData& result = results->at(text->position);
        resolution.processedText = result.content;
        resolution.prompt = result.prompt;
        resolution.writingToolDefinition = text->tool;
        resolution.writingModelConfig = resolveModelConfig(result, text->position, toolDefinitions, modelConfigs);
    }
    if (title) {
        // The content can be dereferenced because a title match is recorded just for non-blank
        // content.
        const QString content = results->at(title->position).content->trimmed();
        // A response that does not parse as a title answer is cleaned up and used as the title
        // itself.
        resolution.generatedTitle = TranscriptPostProcessingService::parseGeneratedTitleResponse(content).value_or(
            TranscriptPostProcessingService::sanitizeGeneratedTitle(content));
    }
    if (speakers) {
        resolution.speakerAssignmentsRawResponse = results->at(speakers->position).content;
        resolution.speakerAssignmentsConfidenceThreshold
            = speakers->tool->transcriptPostProcessingConfiguration().speakerMappingConfidenceThreshold;
    }
    if (metadata) {
        resolution.metadataToolDefinition = metadata->tool;
        resolution.metadataModelConfig
            = resolveModelConfig(results->at(metadata->position), metadata->position, toolDefinitions, modelConfigs);
    }
    // Tool and model fall back separately: a metadata tool without a known model keeps its own
    // definition but takes the writing model. With custom prompts alone, both come from the text
    // result.
    if (!resolution.metadataToolDefinition)
        resolution.metadataToolDefinition = resolution.writingToolDefinition;
    if (!resolution.metadataModelConfig)
        resolution.metadataModelConfig = resolution.writingModelConfig;
    // The text result's model is preferred even when a metadata result came later in the list.
    if (text)
        resolution.fallbackModelId = results->at(text->position).model;
    else if (metadata)
        resolution.fallbackModelId = results->at(metadata->position).model;
    return resolution;
}

void TranscriptionService::applyServerActionMetadata(
    const ServerActionResolution& resolution, Transcript& transcript) const
{
    // A blank title leaves the transcript's present name alone.
    if (!isBlank(resolution.generatedTitle))
        transcript.setName(resolution.generatedTitle->trimmed());
    // The threshold comes from the speaker tool's configuration; 0.75 applies when the resolution
    // has none.
    if (!isBlank(resolution.speakerAssignmentsRawResponse))
        TranscriptPostProcessingService::applySpeakerAssignmentsResponse(*resolution.speakerAssignmentsRawResponse,
            transcript, resolution.speakerAssignmentsConfidenceThreshold.value_or(0.75));
}

// Stores the words whenever they are sent, even with diarization off. Speaker data is touched just
// with diarization on, first from the server's segments and otherwise from word labels.
void TranscriptionService::applyServerDiarizationData(bool enableDiarization, Transcript& transcript,
    const std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsWord>>& words,
    const std::optional<GithubComAudioTranscriptionBackendInternalModelsDiarizedTranscript>& diarizedTranscript) const
{
    if (words) {
        QList<TranscriptionWord> converted;
        converted.reserve(words->size());
        for (const GithubComAudioTranscriptionBackendInternalModelsWord& word : *words)
            converted.append(TranscriptionWord{.text = word.text,
                .startTime = word.start,
                .endTime = word.end,
                .confidence = word.confidence,
                .speakerId = word.speaker});
        transcript.setWords(converted);
        m_logger.info(QStringLiteral("Stored %1 words with timing and confidence data").arg(converted.size()));
    }
    if (!enableDiarization)
        return;
    // Cleared before either source is tried, so speakers from an earlier run do not remain when
    // the server sends no speaker data this time.
    transcript.setSpeakers({});
    transcript.setSpeakerSegments({});
    transcript.setDiarizedTranscriptValue(std::nullopt);

    if (diarizedTranscript && !diarizedTranscript->segments.isEmpty()) {
        DiarizedTranscript stored{.segments = {},
            .speakerCount = diarizedTranscript->speakerCount,
            .totalDuration = diarizedTranscript->totalDuration,
            .totalWords = diarizedTranscript->totalWords};
        for (const GithubComAudioTranscriptionBackendInternalModelsSpeakerSegment& segment :
            diarizedTranscript->segments) {
            SpeakerSegmentData data;
            // A segment without a speaker id keeps an empty one, and its text is stored all the
            // same.
            data.speakerId = segment.speakerId ? transcriptSpeakerNumber(*segment.speakerId) : std::nullopt;
            data.speakerName = segment.speakerName;
            data.text = segment.text;
            data.startTime = segment.startTime;
            data.endTime = segment.endTime;
            data.startFormatted = segment.startFormatted;
            data.endFormatted = segment.endFormatted;
            data.wordCount = segment.wordCount;
            data.avgConfidence = segment.avgConfidence;
            stored.segments.append(data);
        }
        transcript.setDiarizedTranscriptValue(stored);
        transcript.setDiarizedTranscript(stored);
        m_logger.info(QStringLiteral("Stored diarized transcript with %1 segments").arg(stored.segments.size()));
        return;
    }
    // Without a single labelled word there is nothing to group, and the speaker lists stay empty
    // as cleared above.
    if (!words || std::none_of(words->begin(), words->end(), [](const auto& word) { return word.speaker.has_value(); }))
        return;

    m_logger.info(QStringLiteral("Processing speaker segments from %1 words with speaker data").arg(words->size()));
    QMap<QString, std::shared_ptr<Speaker>> speakers;
    QList<std::shared_ptr<SpeakerSegment>> created;
    // Consecutive words with the same label are collected here, and a change of label closes the
    // run as one segment. Labels for speakers 0, 0, 1, 0 give three segments but two speakers.
    QList<GithubComAudioTranscriptionBackendInternalModelsWord> run;
    std::optional<QString> runLabel;
    auto closeRun = [&] {
        // Words without a label form runs too, since two empty labels compare equal, but such a
        // run is dropped here. It still separates the labelled runs on either side.
        if (run.isEmpty() || !runLabel)
            return;
        const qint64 number = transcriptSpeakerNumber(*runLabel).value_or(0);
        const QString key = QString::number(number);
        // A speaker who talks again later is found by number and reused, so there is one Speaker
        // for all of that person's segments.
        std::shared_ptr<Speaker> speaker = speakers.value(key);
        if (!speaker) {
            // Numbers count from 0 while the shown names count from 1, so number 0 becomes
            // "Speaker 1".
            speaker = Speaker::make(number, QStringLiteral("Speaker %1").arg(number + 1));
            speaker->setIsPrimary(false);
            speaker->setIsActive(true);
            speakers.insert(key, speaker);
        }
        QStringList texts;
        double confidence = 0;
        for (const auto& word : run) {
            texts.append(word.text);
            confidence += word.confidence;
        }
        // The segment spans from the first word's start to the last word's end, with the mean
        // confidence: 0.9 and 0.7 give 0.8. The run is not empty here, so the division is defined.
        // The number of segments made so far serves as its index, counting from 0.
        std::shared_ptr<SpeakerSegment> segment = SpeakerSegment::make(texts.join(QLatin1Char(' ')), run.first().start,
            run.last().end, run.size(), confidence / run.size(), created.size());
        segment->setSpeaker(speaker);
        created.append(segment);
    };
    for (const GithubComAudioTranscriptionBackendInternalModelsWord& word : *words) {
        if (!run.isEmpty() && word.speaker == runLabel) {
            run.append(word);
            continue;
        }
        // On the first word the run is still empty, so this call does nothing.
        closeRun();
        run = {word};
        runLabel = word.speaker;
    }
    // The loop closes a run when the next one begins, so the last run has to be closed here or its
    // segment would be lost.
    closeRun();
    transcript.setSpeakers(speakers.values());
    transcript.setSpeakerSegments(created);
    // Done last, when the transcript has its speakers and each segment is linked to its speaker.
    for (const std::shared_ptr<Speaker>& speaker : transcript.speakers())
        speaker->updateStatistics();
    m_logger.info(QStringLiteral("Created %1 speakers and %2 segments from word-level data")
                      .arg(speakers.size())
                      .arg(created.size()));
}

} // namespace orvix
