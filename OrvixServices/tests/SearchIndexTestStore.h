/*
 * Opens a file-backed store for the search index's tests and builds the transcripts and modes that
 * go into it. The two make functions only fill objects in memory and never touch a container, so a
 * test has to put the results into the opened store itself.
 */
#pragma once

#include "assistant/ConversationSession.h"
#include "modes/TranscriptionMode.h"
#include "store/ModelContainer.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <memory>

namespace orvix::test {

// A store file holding transcripts and modes, for the search index's tests.
inline std::unique_ptr<store::ModelContainer> openSearchIndexTestStore(const QString& path)
{
    const store::VersionedSchema schema{{1, 0, 0},
        store::Schema::of<AudioRecording, Transcript, TranscriptionMode, ToolDefinition, ConversationSession,
            ConversationMessage, Speaker, SpeakerSegment>()};
    return std::make_unique<store::ModelContainer>(schema, store::ModelConfiguration::file(path));
}

// Text, creation time and name are set on each transcript, the name even when it is nullopt.
inline std::shared_ptr<Transcript> makeSearchTestTranscript(const QString& text, const QDateTime& createdAt,
    std::shared_ptr<TranscriptionMode> mode = nullptr, std::optional<QString> name = std::nullopt)
{
    auto transcript = std::make_shared<Transcript>();
    transcript->setText(text);
    transcript->setCreatedAt(createdAt);
    transcript->setName(name);
    // Without a mode the setter is not called at all, so the transcript keeps its initial state.
    if (mode)
        transcript->setTranscriptionMode(mode);
    return transcript;
}

inline std::shared_ptr<TranscriptionMode> makeSearchTestMode(const QString& name)
{
    auto mode = std::make_shared<TranscriptionMode>();
    mode->setName(name);
    return mode;
}

} // namespace orvix::test
