/*
 * Defines one version 1.0.0 schema over twelve record types and opens file-backed containers on
 * it, so that tests agree on what a store holds. A context of such a container can then be passed
 * to the counting helper.
 */
#pragma once

// The persistent records in one schema, for tests over real store files.

#include "assistant/ConversationSession.h"
#include "modes/TranscriptionMode.h"
#include "store/ModelContainer.h"
#include "tools/ToolCall.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"
#include "writing/WritingToolInvocation.h"

namespace recordtest {

// The using-directive stays inside the function, so including this header does not open the
// namespace to the test file.
inline orvix::store::VersionedSchema recordSchema()
{
    using namespace orvix;
    return {{1, 0, 0},
        store::Schema::of<AudioRecording, Transcript, TranscriptionMode, ToolDefinition, ConversationSession,
            ConversationMessage, Speaker, SpeakerSegment, ToolCall, TextReplacement, VocabularyWord,
            WritingToolInvocation>()};
}

// Each call builds a new container, which the caller owns.
inline std::unique_ptr<orvix::store::ModelContainer> openStore(const QString& path)
{
    return std::make_unique<orvix::store::ModelContainer>(recordSchema(), orvix::store::ModelConfiguration::file(path));
}

// M appears in no parameter, so callers have to name it, as in countOf<Transcript>(context).
template <class M>
int countOf(orvix::store::ModelContext& context)
{
    return context.fetchCount<M>();
}

} // namespace recordtest
