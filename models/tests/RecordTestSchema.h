#pragma once

// The persistent records in one schema, for tests over real store files.

#include "AudioRecording.h"
#include "ConversationSession.h"
#include "Speaker.h"
#include "SpeakerSegment.h"
#include "TextReplacement.h"
#include "Transcript.h"
#include "ToolCall.h"
#include "ToolDefinition.h"
#include "TranscriptionMode.h"
#include "VocabularyWord.h"
#include "WritingToolInvocation.h"
#include "store/ModelContainer.h"

namespace recordtest {

inline orvix::store::VersionedSchema recordSchema()
{
    using namespace orvix;
    return {{1, 0, 0},
            store::Schema::of<AudioRecording, Transcript, TranscriptionMode, ToolDefinition, ConversationSession,
                              ConversationMessage, Speaker, SpeakerSegment, ToolCall, TextReplacement,
                              VocabularyWord, WritingToolInvocation>()};
}

inline std::unique_ptr<orvix::store::ModelContainer> openStore(const QString& path)
{
    return std::make_unique<orvix::store::ModelContainer>(recordSchema(),
                                                          orvix::store::ModelConfiguration::file(path));
}

template <class M>
int countOf(orvix::store::ModelContext& context)
{
    return context.fetchCount<M>();
}

} // namespace recordtest
