#include "GithubComAudioTranscriptionBackendInternalModelsWord.h"

#include <QHashFunctions>

namespace orvix {

namespace {
// An optional contributes a presence marker before its value, so absent and
// empty hash apart.
size_t hashOptional(const std::optional<QString>& value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : ::qHash(false, seed);
}
} // namespace

size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsWord& w, size_t seed) noexcept
{
    seed = qHashMulti(seed, w.confidence, w.end);
    seed = hashOptional(w.punctuatedText, seed);
    seed = hashOptional(w.speaker, seed);
    return qHashMulti(seed, w.start, w.text);
}

} // namespace orvix
