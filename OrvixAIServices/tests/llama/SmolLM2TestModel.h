#pragma once

// HuggingFaceTB/SmolLM2-135M-Instruct from the test model cache, and the reference its publisher's library
// computed for it (tests/fixtures/llama/smollm2-135m-chat-reference.json: float32 weights, greedy, the chat
// template's own rendering, and encodings of texts with the tokenizer alone).

#include "HubTestModels.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace orvix::test {

inline QString smolLm2Folder()
{
    static const QString folder = hubTestModelFolder(QStringLiteral("HuggingFaceTB/SmolLM2-135M-Instruct"),
        {"config.json", "generation_config.json", "tokenizer.json", "tokenizer_config.json", "model.safetensors"});
    return folder;
}

inline QJsonObject smolLm2Reference()
{
    QFile fixture(qEnvironmentVariable("ORVIX_SOURCE_DIR")
        + QStringLiteral("/OrvixAIServices/tests/fixtures/llama/smollm2-135m-chat-reference.json"));
    if (!fixture.open(QIODevice::ReadOnly))
        throw std::runtime_error("the SmolLM2 reference fixture is missing");
    return QJsonDocument::fromJson(fixture.readAll()).object();
}

inline QList<int> smolLm2Ids(const QJsonValue& array)
{
    QList<int> ids;
    for (const QJsonValue& id : array.toArray())
        ids.append(id.toInt());
    return ids;
}

} // namespace orvix::test
