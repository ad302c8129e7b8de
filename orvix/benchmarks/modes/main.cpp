// The mode screens' model pickers over a large catalogue: 500 voice and 500 AI models. Times the section's
// `loadAvailableModels` (both lists, the models behind the choice), building every entry of the voice picker
// (its keys and rows, as the open list draws them), and a whole editor's model made over a stored mode.
// `orvix_modes_benchmark [runs]` prints the medians over the runs, in milliseconds. Figures for the development
// notes; not a test.
#include "GlobalInputEvents.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "files/ModeCompletionCommandService.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "modes/ModeEditorModel.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

double modesMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

template <class Work>
double modesTime(int runs, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return modesMedian(times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 50;

    test::TempDir root;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    store::ModelContainer container{
        AppSchema6::versioned(), store::ModelConfiguration::file(root.filePath(QStringLiteral("store.sqlite")))};
    store::ModelContext& context = container.mainContext();
    ErrorChannel errors{[](const QString&, const QString&) {}};
    RecordSaver saver{context, errors};
    ToastManager toasts;
    FakeGlobalInputEvents input;
    ManualDelayScheduler scheduler;
    StaticFluidAudioModelManager localModels;
    GlobalShortcutManager shortcuts{
        {.settings = settings, .input = input, .scheduler = scheduler, .modelContext = context}};

    QList<AIModel> stt;
    QList<AIModel> llm;
    for (int i = 0; i < 500; ++i) {
        stt.append(TranscriptionModel{.id = QStringLiteral("speech-%1").arg(i),
            .displayName = QStringLiteral("Speech %1").arg(i),
            .provider = i % 2 ? AIProvider::deepgram : AIProvider::openai,
            .accessType = i % 3 ? ModelAccessType::serverMediated : ModelAccessType::direct,
            .supportsStreaming = i % 2 == 0,
            .supportsDiarization = i % 5 == 0});
        llm.append(LLMModel{.id = QStringLiteral("text-%1").arg(i),
            .displayName = QStringLiteral("Text %1").arg(i),
            .provider = AIProvider::openai,
            .accessType = i % 3 ? ModelAccessType::serverMediated : ModelAccessType::direct});
    }
    auto mode = TranscriptionMode::make({.name = QStringLiteral("Benchmark"), .sttModelConfig = stt[499].config()});
    context.insert(mode);
    context.save();

    const ModeScreenDependencies dependencies{.context = context,
        .saver = saver,
        .settings = settings,
        .shortcuts = shortcuts,
        .toasts = toasts,
        .section = {.models = {.transcriptionModels = [&] { return stt; },
                        .languageModels = [&] { return llm; },
                        .settings = settings,
                        .localModels = localModels,
                        .scheduler = scheduler},
            .toasts = toasts,
            .testCommand = {},
            .loginShell = QStringLiteral("/bin/sh")}};

    ModeEditorModel editor(dependencies, mode);
    ModeModelSelection& selection = *editor.section()->models();
    const double load = modesTime(runs, [&] { selection.loadAvailableModels(); });
    const double entries = modesTime(runs, [&] {
        for (const QString& key : selection.sttItems())
            selection.sttRow(key);
    });
    const double open = modesTime(runs, [&] { ModeEditorModel another(dependencies, mode); });
    std::printf("500 + 500 models, median of %d runs (ms)\n", runs);
    std::printf("loadAvailableModels            %8.3f\n", load);
    std::printf("voice picker's 501 entries     %8.3f\n", entries);
    std::printf("editor model over a stored mode %7.3f\n", open);
    return 0;
}
