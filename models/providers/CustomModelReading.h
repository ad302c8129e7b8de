#pragma once

// How a hand-added model's stored texts read as the provider and model-type
// vocabulary. Every schema version's custom-model record stores the same
// `providerRaw`, `modelTypeRaw`, `modelId` and `isActive`, so each forwards its
// read-outs here: `customModels::provider(*this)`.

#include "providers/AIModelType.h"
#include "providers/AIProvider.h"

#include <QString>

namespace orvix::customModels {

// "grok" and "cerebrus" (any letter case) read as their providers, older
// spellings; any other text that is not exactly a raw value reads as OpenAI.
AIProvider::Configurable providerOf(const QString& providerRaw);
// Exactly "transcription" is a speech model; anything else a language model.
AIModelType modelTypeOf(const QString& modelTypeRaw);
// The provider's case name (not its raw value), "/", and the model id.
QString fullIdentifierOf(AIProvider::Configurable provider, const QString& modelId);

template <class Record>
AIProvider::Configurable provider(const Record& record)
{
    return providerOf(record.providerRaw());
}

template <class Record>
AIModelType modelType(const Record& record)
{
    return modelTypeOf(record.modelTypeRaw());
}

template <class Record>
AIProvider aiProvider(const Record& record)
{
    return provider(record).toAIProvider().value_or(AIProvider::openai);
}

template <class Record>
QString providerDisplayName(const Record& record)
{
    return provider(record).displayName();
}

template <class Record>
QString fullIdentifier(const Record& record)
{
    return fullIdentifierOf(provider(record), record.modelId());
}

// Exact, case-sensitive comparison with the provider's raw value (aliases
// resolved) and the model id.
template <class Record>
bool matches(const Record& record, const QString& providerRaw, const QString& modelId)
{
    return provider(record).rawValue() == providerRaw && record.modelId() == modelId;
}

// One read, one observed write.
template <class Record>
void toggleActive(Record& record)
{
    record.setIsActive(!record.isActive());
}

} // namespace orvix::customModels
