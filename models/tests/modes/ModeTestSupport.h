/*
 * Builds tools, model configs and configuration JSON for tests, and gives them a fixture whose
 * store can be closed and opened again within one test. Records go in through context() and a
 * save, and reopen() then shows what reached the file.
 */
#pragma once

// Modes and tools over a real store file, with settings in memory.

#include "RecordTestSchema.h"
#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <gtest/gtest.h>

namespace modetest {

using namespace orvix;

inline std::shared_ptr<ToolDefinition> tool(QString name, QString prompt = QStringLiteral("Tidy this."),
    qint64 order = 0, std::optional<QByteArray> configuration = {}, std::optional<ModelConfig> modelConfig = {})
{
    auto t = std::make_shared<ToolDefinition>();
    t->setName(std::move(name));
    t->setPrompt(std::move(prompt));
    t->setOrder(order);
    t->setConfiguration(std::move(configuration));
    t->setModelConfig(std::move(modelConfig));
    return t;
}

inline QByteArray configurationOfKind(const char* kind, const char* command = nullptr)
{
    // Both arguments are pasted in without JSON escaping, so they must hold no quotes or
    // backslashes. Kind "mapSpeakers" with no command gives {"kind":"mapSpeakers"}.
    QByteArray json = QByteArray(R"({"kind":")") + kind + '"';
    if (command)
        json += QByteArray(R"(,"completionCommandShellTemplate":")") + command + '"';
    return json + '}';
}

inline ModelConfig config(const char* modelId, const char* provider, ModelAccessType access)
{
    return ModelConfig(QString::fromLatin1(modelId), QString::fromLatin1(provider), access);
}

// A store file in a fresh folder that can be closed and opened again.
struct StoreFixture : ::testing::Test {
    // The order of these members matters: the path needs the folder, the container needs the path,
    // and destruction in reverse closes the store before the folder object goes.
    test::TempDir dir;
    QString path = dir.filePath("modes.store");
    std::unique_ptr<store::ModelContainer> container = recordtest::openStore(path);
    store::ModelContext& context() { return container->mainContext(); }
    store::ModelContext& reopen()
    {
        // The old container is released before the same path is opened again, so context
        // references taken earlier are no longer valid.
        container.reset();
        container = recordtest::openStore(path);
        return context();
    }
    QList<std::shared_ptr<TranscriptionMode>> modes() { return context().fetch<TranscriptionMode>(); }
    int toolCount() { return context().fetchCount<ToolDefinition>(); }
    static std::shared_ptr<TranscriptionMode> modeWithId(store::ModelContext& in, const QUuid& id)
    {
        const auto found = in.fetch(store::FetchDescriptor<TranscriptionMode>{TranscriptionMode::idKey == id, {}, {}});
        return found.isEmpty() ? nullptr : found.first();
    }

    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
};

} // namespace modetest
