#pragma once

#include <QRegularExpression>

namespace orvix {

// The shapes of the API keys providers issue: a prefix and at least so many key characters (ASCII
// letters, digits, "_", "-", and "*", which masked keys shown back by providers carry). The log
// redaction and the wording of provider errors both hide what matches one of them.
struct ProviderKeyShape {
    const char* prefix;
    int minimumKeyCharacters;
};

inline constexpr ProviderKeyShape providerKeyShapes[] = {
    {"sk-", 1}, // OpenAI's secret keys, whatever follows the prefix
    {"pk-", 16}, {"rk-", 16}, {"gsk_", 20}, // Groq
    {"sk_", 20}, // ElevenLabs
    {"csk-", 20}, // Cerebras
    {"AIza", 20}, // Google
};

// Any key shape, anywhere in a text; with `atWordStart`, only where a word begins.
const QRegularExpression& providerKeyPattern(bool atWordStart);

} // namespace orvix
