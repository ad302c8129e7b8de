#pragma once

#include "local/LocalLanguageModelManager.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include "LoopbackWhisperHub.h"
#include "TestSupport.h"
#include "llama/TinyLlamaCheckpoint.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace orvix::test {

// Settings in memory, an empty models folder and a hub on loopback that serves a tiny checkpoint in the default
// language model's repository: what the tests of the model's offers set up before their language model manager.
struct DefaultLanguageModelHub {
    const LocalLanguageModelId model{LocalLanguageModelId::defaultModel};
    TempDir modelsFolder;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    LoopbackWhisperHub hub{model.hubRepository(), [] {
                               TempDir written;
                               return TinyLlamaCheckpoint().files(written.path());
                           }()};

    std::function<QString()> modelsFolderPath() const
    {
        return [this] { return modelsFolder.path(); };
    }
    HuggingFaceSource source() const { return {.hubBase = hub.url(), .requireHttps = false}; }
    // Notes each announcement as "title: message" in `into`.
    static std::function<void(const QString&, const QString&)> notingIn(QStringList& into)
    {
        return
            [&into](const QString& title, const QString& message) { into << title + QStringLiteral(": ") + message; };
    }
};

} // namespace orvix::test
