#pragma once

#include "modes/TranscriptionMode.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QList>
#include <QString>

#include <memory>

namespace orvix::store {
class ModelContext;
}

// The sample recordings and transcripts as records, for previews of the views
// that show recordings, transcripts and their versions, and for their tests.
//
// The shared values below are built on their first read, once per process
// (concurrent first reads build them once), and are never inserted into a
// store context. A screen or test that wants the samples in a store loads a
// fresh set into an in-memory container with insertSamples(): never the
// user's store.
namespace orvix::PreviewSampleRecords {

// The nine transcripts of the list previews, in order (without the Markdown sample).
QList<std::shared_ptr<Transcript>> mockTranscriptions();
// The recording the three meeting versions and the Markdown sample point to.
std::shared_ptr<AudioRecording> multiTranscriptAudioRecording();

std::shared_ptr<Transcript> mockFailedTranscription();
std::shared_ptr<Transcript> mockProcessingTranscription();
std::shared_ptr<Transcript> mockLongTranscription();
std::shared_ptr<Transcript> mockTranscriptionTwo();
std::shared_ptr<Transcript> mockTranscriptionThree();
std::shared_ptr<Transcript> mockTranscriptionFour();
std::shared_ptr<Transcript> mockCompletedTranscriptionV1();
std::shared_ptr<Transcript> mockCompletedTranscriptionV2();
std::shared_ptr<Transcript> mockCompletedTranscriptionV3();
std::shared_ptr<Transcript> mockMarkdownTranscription();

// A shared sample by its name; null for a name that is not a sample.
std::shared_ptr<Transcript> transcript(QStringView name);

// The modes the samples use, each call a new object in no context.
std::shared_ptr<TranscriptionMode> sampleMode(QStringView name);

// A new set of all ten sample transcripts (new objects and ids, the same
// values), with their recordings and modes, inserted into the context. The
// context's schema must hold AudioRecording, Transcript and TranscriptionMode
// with their related records. Nothing is saved. Returns the ten transcripts in
// the order of the sample table.
QList<std::shared_ptr<Transcript>> insertSamples(store::ModelContext& context);

} // namespace orvix::PreviewSampleRecords
