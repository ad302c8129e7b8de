#pragma once

#include "RawEnum.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvix {

// The company or engine that serves a model. The raw value is what is stored:
// the providerId of model configurations, the prefix of catalogue model ids
// ("openai/whisper-1") and the provider field of the backend's model records.
class AIProvider {
public:
    enum class Capability { llm, transcription };

    struct Capabilities {
        bool llm;
        bool transcription;
        QList<Capability> list() const;
        bool contains(Capability c) const { return c == Capability::llm ? llm : transcription; }
    };
    static constexpr Capabilities kLLM{true, false};
    static constexpr Capabilities kTranscription{false, true};
    static constexpr Capabilities kBoth{true, true};

    enum Value {
        onDeviceLanguageModel,
        openai,
        openaiCompatible,
        anthropic,
        google,
        openrouter,
        kimi,
        deepseek,
        groq,
        cerebras,
        elevenlabs,
        deepgram,
        orvix,
        onDeviceSpeech,
    };

    struct Row {
        Value value;
        QStringView rawValue;
        QStringView displayName;
        QStringView iconName;
        Capabilities capabilities;
    };
    static constexpr Row table[] = {
        // The raw values are stored values (settings, modes, transcripts): "apple-intelligence" is the on-device
        // language model and "nvidia" every on-device speech model, whatever runs them.
        {onDeviceLanguageModel, u"apple-intelligence", u"On This Computer", u"on-device-model-icon", kLLM},
        {openai, u"openai", u"OpenAI", u"openai-icon", kBoth},
        {openaiCompatible, u"openai-compatible", u"OpenAI Compatible", u"openai-icon", kLLM},
        {anthropic, u"anthropic", u"Anthropic", u"anthropic-icon", kLLM},
        {google, u"google", u"Google", u"google-icon", kLLM},
        {openrouter, u"openrouter", u"OpenRouter", u"openrouter-icon", kLLM},
        {kimi, u"kimi", u"Kimi", u"kimi-icon", kLLM},
        {deepseek, u"deepseek", u"DeepSeek", u"deepseek-icon", kLLM},
        {groq, u"groq", u"Groq", u"groq-icon", kBoth},
        {cerebras, u"cerebras", u"Cerebras", u"cerebras-icon", kLLM},
        {elevenlabs, u"elevenlabs", u"ElevenLabs", u"elevenlabs-icon", kTranscription},
        {deepgram, u"deepgram", u"Deepgram", u"deepgram-icon", kTranscription},
        {orvix, u"orvix", u"Orvix", u"AppIconNoBg", kTranscription},
        {onDeviceSpeech, u"nvidia", u"On This Computer", u"on-device-model-icon", kTranscription},
    };
    ORVIX_RAW_ENUM(AIProvider)

    // The providers for which the user can enter an API key or, for
    // openaiCompatible, define a custom endpoint. Settings list them in this order.
    class Configurable {
    public:
        enum Value { openai, openaiCompatible, anthropic, google, openrouter, deepgram, elevenlabs, groq, cerebras };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {
            {openai, u"openai"},
            {openaiCompatible, u"openai-compatible"},
            {anthropic, u"anthropic"},
            {google, u"google"},
            {openrouter, u"openrouter"},
            {deepgram, u"deepgram"},
            {elevenlabs, u"elevenlabs"},
            {groq, u"groq"},
            {cerebras, u"cerebras"},
        };
        ORVIX_RAW_ENUM(Configurable)

        // Present for every case: each raw value is also a provider's.
        std::optional<AIProvider> toAIProvider() const { return AIProvider::fromRawValue(row().rawValue); }
        // Display name, icon and capabilities are those of the provider of the same raw value.
        QString displayName() const { return toAIProvider()->displayName(); }
        QString iconName() const { return toAIProvider()->iconName(); }
        QList<Capability> capabilities() const { return toAIProvider()->capabilities(); }
    };

    // The speech-to-text providers, a vocabulary of its own: it leaves out
    // "orvix" although that provider transcribes. Use providers(Capability)
    // for every provider with a capability.
    class Transcription {
    public:
        enum Value { openai, deepgram, elevenlabs, onDeviceSpeech, groq };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {
            {openai, u"openai"},
            {deepgram, u"deepgram"},
            {elevenlabs, u"elevenlabs"},
            {onDeviceSpeech, u"nvidia"},
            {groq, u"groq"},
        };
        ORVIX_RAW_ENUM(Transcription)
    };

    // The language-model providers; leaves out "apple-intelligence".
    class LLM {
    public:
        enum Value { openai, openaiCompatible, anthropic, google, openrouter, kimi, deepseek, groq, cerebras };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {
            {openai, u"openai"},
            {openaiCompatible, u"openai-compatible"},
            {anthropic, u"anthropic"},
            {google, u"google"},
            {openrouter, u"openrouter"},
            {kimi, u"kimi"},
            {deepseek, u"deepseek"},
            {groq, u"groq"},
            {cerebras, u"cerebras"},
        };
        ORVIX_RAW_ENUM(LLM)
    };

    QString displayName() const { return row().displayName.toString(); }
    QString iconName() const { return row().iconName.toString(); }
    QList<Capability> capabilities() const { return row().capabilities.list(); }
    bool supports(Capability capability) const { return row().capabilities.contains(capability); }
    // True for the configurable providers that need the user's own key;
    // a custom OpenAI-compatible endpoint carries its own optional credentials.
    bool requiresAPIKey() const;
    std::optional<Configurable> configurable() const { return Configurable::fromRawValue(row().rawValue); }

    // Every provider with the capability, in declaration order.
    static QList<AIProvider> providers(Capability supporting);
};

// The two ways a language-model request can be routed.
enum class APIRoutingMethod { openRouter, direct };

} // namespace orvix
