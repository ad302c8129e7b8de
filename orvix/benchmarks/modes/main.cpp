// The mode screens' model pickers over a large catalogue: 500 voice and 500 AI models. Times the section's
// `loadAvailableModels` (both lists, the models behind the choice), building every entry of the voice picker
// (its keys and rows, as the open list draws them), and a whole editor's model made over a stored mode.
// Then, in the running application with 500 language models in the catalogue from a loopback backend (run it in
// `scripts/desktop-session`): the create form's and the editor's first frames from the request to the first frame
// swapped once the page is there, the AI model drop-down's first frame from the key that opens it (Space on its
// focused button; synthetic clicks here never reached the button's tap handler) to its panel's first frame, and
// one keystroke in 10,000 characters of instructions to the first frame swapped after it. The first of those
// runs compiles the QML; the medians are of the later ones.
// `orvix_modes_benchmark [runs] [frame runs]` prints the medians over the runs, in milliseconds. Figures for the
// development notes; not a test.
#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "GlobalInputEvents.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "WebEngineEnvironment.h"
#include "dictation/DelayScheduler.h"
#include "files/ModeCompletionCommandService.h"
#include "home/HomeViewModel.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "modes/ModeEditorModel.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "providers/AIProviderService.h"
#include "providers/APIKeyManager.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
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

QQuickItem* modesItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = modesItem(child, name))
            return found;
    }
    return nullptr;
}

// Every frame any of the application's Qt Quick windows swaps, on one clock (from the render threads): a window
// is watched from the moment its surface is made, before its first frame.
class ModesFrameWatch : public QObject {
public:
    explicit ModesFrameWatch(QElapsedTimer& clock) : m_clock(clock)
    {
        qApp->installEventFilter(this);
        for (QWindow* window : QGuiApplication::topLevelWindows())
            watch(qobject_cast<QQuickWindow*>(window));
    }
    qint64 firstSwapAfter(const QQuickWindow* window, qint64 from)
    {
        QMutexLocker locked(&m_lock);
        for (const auto& [swapped, at] : m_swaps)
            if (swapped == window && at >= from)
                return at;
        return -1;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::PlatformSurface || event->type() == QEvent::Show)
            watch(qobject_cast<QQuickWindow*>(object));
        return false;
    }

private:
    void watch(QQuickWindow* window)
    {
        if (!window || m_watched.contains(window))
            return;
        m_watched.append(window);
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [this, window] {
                QMutexLocker locked(&m_lock);
                m_swaps.emplace_back(window, m_clock.nsecsElapsed());
            },
            Qt::DirectConnection);
    }

    QElapsedTimer& m_clock;
    QMutex m_lock;
    QList<QQuickWindow*> m_watched;
    std::vector<std::pair<const QQuickWindow*, qint64>> m_swaps;
};

// From `from` to the first frame `window` swapped once `ready` holds, in ms; -1 when it never came.
double modesFrameAfter(
    QQuickWindow* window, ModesFrameWatch& watch, QElapsedTimer& clock, qint64 from, const std::function<bool()>& ready)
{
    qint64 readyAt = -1;
    const bool drawn = test::waitUntil([&] {
        if (readyAt < 0 && ready()) {
            readyAt = clock.nsecsElapsed();
            window->update();
        }
        return readyAt >= 0 && watch.firstSwapAfter(window, readyAt) >= 0;
    });
    return drawn ? (watch.firstSwapAfter(window, readyAt) - from) / 1e6 : -1;
}

// The backend's two catalogue lists: `count` language models, and one provider with a few voice models.
QByteArray modesCatalogueLLMs(int count)
{
    QJsonArray data;
    for (int i = 0; i < count; ++i) {
        data.append(QJsonObject{{"id", QStringLiteral("openai/gpt-4.1-bench-%1").arg(i)}, {"provider", "openai"},
            {"display_name", QStringLiteral("GPT-4.1 Bench %1").arg(i)}, {"access_type", "server_mediated"},
            {"context_window", 128000}});
    }
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}

QByteArray modesCatalogueProviders()
{
    QJsonArray models;
    for (const char* id : {"nova-3", "nova-2", "base"}) {
        models.append(QJsonObject{{"id", id}, {"display_name", QString::fromLatin1(id).toUpper()},
            {"cost_tier", "standard"}, {"is_default", false}, {"supports_diarization", true},
            {"supports_streaming", true}, {"languages", QJsonArray{"en"}}});
    }
    const QJsonObject provider{{"id", "deepgram"}, {"models", models}, {"display_name", "deepgram"},
        {"status", "healthy"},
        {"capabilities",
            QJsonObject{{"max_file_size_mb", 100}, {"supported_formats", QJsonArray{"wav"}},
                {"supported_languages", QJsonArray{"en"}}, {"supports_diarization", true},
                {"supports_language_detection", true}, {"supports_streaming", true}, {"supports_timestamps", true}}},
        {"health",
            QJsonObject{{"consecutive_failures", 0}, {"error_rate", 0}, {"last_checked", "2026-12-17T09:39:58Z"},
                {"response_time_ms", 300}, {"status", "healthy"}}},
        {"pricing", QJsonObject{{"bulk_discounts", false}, {"currency", "USD"}, {"price_per_minute", 0.004}}}};
    return QJsonDocument(QJsonObject{{"providers", QJsonArray{provider}}, {"default_provider", "deepgram"},
                             {"fallback_enabled", true}, {"provider_count", 1}, {"routing_strategy", "simple"}})
        .toJson(QJsonDocument::Compact);
}

// The pages' frames in the application; returns false when the window did not show.
bool modesFrames(int runs)
{
    // The backend on loopback, whose catalogue the pickers offer.
    test::LoopbackHttpServer server;
    const QByteArray llms = modesCatalogueLLMs(500);
    const QByteArray providers = modesCatalogueProviders();
    server.setHandler([&](const test::LoopbackHttpServer::Request& request) {
        const QByteArray path = request.target.split('?').constFirst();
        if (path == "/api/v1/llm/models")
            return test::LoopbackHttpServer::Response{.status = 200, .body = llms};
        if (path == "/api/v1/providers")
            return test::LoopbackHttpServer::Response{.status = 200, .body = providers};
        return test::LoopbackHttpServer::Response{.status = 404, .body = "{}"};
    });
    qputenv("API_BASE_URL", server.url().toString().toUtf8());
    std::map<std::string, std::vector<double>> figures;
    const auto note = [&](int run, const std::string& name, double value) {
        std::printf("run %d: %s %.1f ms\n", run + 1, name.c_str(), value);
        if (run > 0)
            figures[name].push_back(value);
    };

    test::FakePlatform fakes;
    QString instructions;
    while (instructions.size() < 10000)
        instructions += QStringLiteral("Write every sentence plainly and keep the speaker's own words. ");
    instructions.truncate(10000);
    auto mode = TranscriptionMode::make({.name = QStringLiteral("Long Instructions")});
    mode->setToolDefinitions(
        {ToolDefinition::make({.name = QStringLiteral("Long Instructions"), .prompt = instructions})});
    fakes.modelContainer.mainContext().insert(mode);
    fakes.modelContainer.mainContext().save();
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    QQuickWindow* window = nullptr;
    if (!test::waitUntil([&] {
            window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
            return window && app.appState()->isMainWindowVisible() && window->isExposed();
        }))
        return false;
    test::awaitWithin(app.modelCatalogue().fetchModels(false));
    const int catalogued = int(app.modelCatalogue().getModels({AIProviderService::ModelFilter::LLM{}}).size());
    std::printf("the catalogue's language models: %d\n", catalogued);
    if (catalogued < 500)
        return false;
    QElapsedTimer clock;
    clock.start();
    ModesFrameWatch watch(clock);
    QQuickItem* root = window->contentItem();
    HomeViewModel& home = *app.home();
    const auto leave = [&] {
        home.popRoute();
        test::waitUntil([&] { return home.routes().isEmpty() && !modesItem(root, "modePageScroller"); });
        QTest::qWait(200);
    };
    // Every panel window but the main one that shows this item.
    const auto panelWith = [&](const QString& name) -> QQuickWindow* {
        for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(candidate);
            if (quick && quick != window && quick->isVisible() && modesItem(quick->contentItem(), name))
                return quick;
        }
        return nullptr;
    };

    for (int run = 0; run < runs; ++run) {
        QTest::qWait(200);
        qint64 from = clock.nsecsElapsed();
        home.createMode();
        note(run, "create form first frame", modesFrameAfter(window, watch, clock, from, [&] {
            return modesItem(root, "createModeView") && modesItem(root, "modeInstructionsEditor");
        }));
        leave();

        from = clock.nsecsElapsed();
        home.editMode(mode->id().toString(QUuid::WithoutBraces));
        note(run, "editor first frame", modesFrameAfter(window, watch, clock, from, [&] {
            return modesItem(root, "modeEditorView") && modesItem(root, "modeInstructionsEditor");
        }));

        // The AI model's drop-down in "Other Settings": its button focused (the page scrolls to it), then from
        // Space, which opens it, to its panel's first frame.
        QQuickItem* settings = modesItem(root, "modeSettingsSection");
        if (auto* section = settings ? settings->property("section").value<QObject*>() : nullptr)
            QMetaObject::invokeMethod(section, "expand");
        QQuickItem* scroller = modesItem(root, "modePageScroller");
        QQuickItem* button = nullptr;
        // Laid out once a frame shows the opened section.
        const qint64 expanded = clock.nsecsElapsed();
        window->update();
        test::waitUntil([&] {
            QQuickItem* picker = modesItem(root, "aiModelPicker");
            button = picker ? modesItem(picker, "customPickerButton") : nullptr;
            return button && scroller && watch.firstSwapAfter(window, expanded) >= 0;
        });
        if (button) {
            button->forceActiveFocus();
            test::waitUntil([&] {
                const QRectF place = button->mapRectToItem(scroller, button->boundingRect());
                return place.top() >= 0 && place.bottom() <= scroller->height();
            });
            QTest::qWait(200);
            from = clock.nsecsElapsed();
            QTest::keyClick(window, Qt::Key_Space);
            QQuickWindow* panel = nullptr;
            const bool shown = test::waitUntil([&] {
                panel = panelWith(QStringLiteral("customPickerList"));
                return panel && watch.firstSwapAfter(panel, from) >= 0;
            });
            note(run, "AI model drop-down first frame", shown ? (watch.firstSwapAfter(panel, from) - from) / 1e6 : -1);
            QTest::keyClick(panel ? static_cast<QWindow*>(panel) : window, Qt::Key_Escape);
            test::waitUntil([&] { return !panelWith(QStringLiteral("customPickerList")); });
        }

        // One keystroke at the end of the 10,000 characters: from the key to the frame that shows it.
        QQuickItem* editor = modesItem(root, "modeInstructionsEditor");
        if (editor) {
            editor->forceActiveFocus();
            editor->setProperty("cursorPosition", editor->property("length"));
            QTest::qWait(200);
            from = clock.nsecsElapsed();
            QTest::keyClick(window, Qt::Key_A);
            note(run, "keystroke in 10,000 characters redrawn", modesFrameAfter(window, watch, clock, from, [&] {
                return editor->property("length").toInt() == 10001;
            }));
            QTest::keyClick(window, Qt::Key_Backspace);
        }
        leave();
    }
    std::printf("500 catalogue language models, medians of %d runs after the first (ms)\n", runs - 1);
    for (const auto& [name, values] : figures)
        std::printf("%-40s %8.1f\n", name.c_str(), modesMedian(values));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // As the application does: the browser engine's needs are set before the application object.
    prepareWebEngineEnvironment();
    QApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const int frameRuns = argc > 2 ? std::max(2, atoi(argv[2])) : 6;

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
    StaticOnDeviceSpeechModelManager localModels;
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
    if (!modesFrames(frameRuns)) {
        std::fprintf(stderr, "the main window did not show\n");
        return 1;
    }
    return 0;
}
