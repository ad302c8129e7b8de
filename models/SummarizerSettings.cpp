/*
 * Hashes a summary length spec by mixing six of its values with the seed.
 */
#include "SummarizerSettings.h"

namespace orvix {

size_t qHash(const SummarizerLengthSpec& s, size_t seed) noexcept
{
    return qHashMulti(seed, s.guidance, s.formatting, s.targetCharacters, s.minCharacters, s.maxCharacters, s.useHeadings);
}

} // namespace orvix
