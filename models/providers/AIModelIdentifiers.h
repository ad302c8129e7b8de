/*
 * Holds model ids as compile-time views over string literals, so they live for the whole run and
 * can be used without allocating. Each id is a maker prefix, a slash and a model name, and they
 * are meant for comparison as whole strings.
 */
#pragma once

#include "providers/AIProvider.h"

#include <QLatin1StringView>

// Well-known model identifiers. The defaults repeat the values of the default
// models (AIModel::defaultLLMModel, AIModel::defaultSTTModel).

namespace orvix::AIModelIdentifiers {

// The id, display name and provider go together: changing one means changing the other two, as
// AIModel::defaultLLMModel combines them into one model.
inline constexpr QLatin1StringView defaultLLMModel{"cerebras/gpt-oss-120b"};
inline constexpr QLatin1StringView defaultLLMModelDisplayName{"GPT OSS 120B"};
inline constexpr AIProvider defaultLLMProvider = AIProvider::cerebras;
// The same text appears again in the Transcription group below. The two constants are independent,
// so a new default here leaves the other one as it is.
inline constexpr QLatin1StringView defaultSTTModel{"openai/gpt-4o-mini-transcribe"};
inline constexpr QLatin1StringView defaultSTTModelDisplayName{"GPT-4o Mini Transcribe"};
inline constexpr AIProvider defaultSTTProvider = AIProvider::openai;

namespace Transcription {
// This id is also the beginning of the realtime id below, so a prefix test would match both.
inline constexpr QLatin1StringView elevenLabsScribe{"elevenlabs/scribe_v2"};
inline constexpr QLatin1StringView elevenLabsScribeRealtime{"elevenlabs/scribe_v2_realtime"};
inline constexpr QLatin1StringView openAIGPT4oMiniTranscribe{"openai/gpt-4o-mini-transcribe"};
inline constexpr QLatin1StringView openAIWhisper{"openai/whisper-1"};
inline constexpr QLatin1StringView deepgramNova2{"deepgram/nova-2"};
inline constexpr QLatin1StringView deepgramNova3{"deepgram/nova-3"};
inline constexpr QLatin1StringView deepgramNovaMedical{"deepgram/nova-medical"};
} // namespace Transcription

namespace LLM {
// Stored values: the ids under which settings, modes and transcripts name the on-device language model.
inline constexpr QLatin1StringView onDeviceGeneral{"apple-intelligence/general"};
inline constexpr QLatin1StringView onDeviceContentTagging{"apple-intelligence/content-tagging"};
inline constexpr QLatin1StringView gpt5{"openai/gpt-5"};
// Also a prefix of the turbo and 4o ids that follow, so only a full comparison singles it out.
inline constexpr QLatin1StringView gpt4{"openai/gpt-4"};
inline constexpr QLatin1StringView gpt4Turbo{"openai/gpt-4-turbo"};
inline constexpr QLatin1StringView gpt4o{"openai/gpt-4o"};
inline constexpr QLatin1StringView gpt35Turbo{"openai/gpt-3.5-turbo"};
inline constexpr QLatin1StringView claude3Opus{"anthropic/claude-3-opus-20240229"};
inline constexpr QLatin1StringView claude3Sonnet{"anthropic/claude-3-sonnet-20240229"};
inline constexpr QLatin1StringView claude3Haiku{"anthropic/claude-3-haiku-20240307"};
inline constexpr QLatin1StringView claude35Sonnet{"anthropic/claude-3-5-sonnet-20241022"};
inline constexpr QLatin1StringView claude35Haiku{"anthropic/claude-3-5-haiku-20241022"};
// Unlike the Claude ids above, this one has no dated suffix.
inline constexpr QLatin1StringView claudeOpus4{"anthropic/claude-opus-4"};
inline constexpr QLatin1StringView geminiPro{"google/gemini-pro"};
inline constexpr QLatin1StringView gemini15Pro{"google/gemini-1.5-pro"};
inline constexpr QLatin1StringView gemini15Flash{"google/gemini-1.5-flash"};
inline constexpr QLatin1StringView gemini25Flash{"google/gemini-2.5-flash"};
} // namespace LLM

} // namespace orvix::AIModelIdentifiers
