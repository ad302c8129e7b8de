/*
 * Converts a backend word by position, so the values must follow UnifiedWord's member order.
 */
#include "transcripts/DiarizationSource.h"

namespace orvix {

UnifiedWord unifiedWord(const GithubComAudioTranscriptionBackendInternalModelsWord& word)
{
    return {word.text, word.punctuatedText, word.start, word.end, word.confidence, speakerNumber(word.speaker)};
}

} // namespace orvix
