// The pill from the release to the paste, as a user watches it: while the user's speech model takes its time, and
// separately while the language model that rewrites the text does, the pill shows its working bars and they keep
// moving on the screen. Each slow stage is a loopback server that answers only once the test has seen the bars in
// new pictures of the screen (never after a time), and the text is pasted once it answers. On X11 under openbox
// (the test "WorkingPillDesktopTest.InAPrivateDesktop", the pill's own window read from the root window) and on
// sway (the test "WorkingPillDesktopTest.InAPrivateWaylandSession", the pill on the overlay layer read from the
// compositor's output with grim).
#include "LoopbackLanguageModel.h"
#include "TestWindowManager.h"
#include "VisibleQuickItems.h"
#include "WaylandConnection.h"
#include "WaylandKeySynthesizer.h"
#include "WaylandLayerSurfaces.h"
#include "WaylandPasteboard.h"
#include "X11ScreenProvider.h"
#include "app/DictationEndToEndFixture.h"
#include "app/WaylandTestDevices.h"
#include "app/WaylandTestPictures.h"
#include "panels/LayerSurfacePresenter.h"
#include "recorder/MiniRecorderWindowManager.h"
#include "recorder/MiniRecorderWindowModel.h"
#include "recorder/QmlRecorderPanel.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;
using orvix::test::EndToEndFixture;
using orvix::test::waitUntil;

namespace {

bool workingPillOnSway()
{
    return qEnvironmentVariable("ORVIX_IN_WAYLAND_SESSION") == "1";
}

bool inWorkingPillSession()
{
    if (!qEnvironmentVariableIsSet("ORVIX_WORKING_PILL_DESKTOP"))
        return false;
    return workingPillOnSway() || orvix::test::inItsOwnDesktop("ORVIX_WORKING_PILL_DESKTOP");
}

// New pictures of the moving bars a slow stage waits for: several, so that a redraw for another reason (the pill
// settling into its working size) cannot pass for them.
constexpr int workingPillPicturesAwaited = 4;
// A change of one channel this large inside the bars' strip is a bar that rose or fell, not a rounding of the scaler.
constexpr int workingPillBarChange = 40;

// What the user's speech model and language model answer with, each held until the test lets it go.
struct HeldAnswers {
    std::shared_ptr<test::LoopbackHttpServer::PacedBody> recognition;
    std::shared_ptr<test::LoopbackHttpServer::PacedBody> rewrite;
    bool rewriteStreamed = false;

    static QByteArray transcription() { return R"({"text": "please send the report"})"; }
    static QByteArray chatChunk(const QString& content)
    {
        const QJsonObject chunk{{"id", "c"}, {"object", "chat.completion.chunk"}, {"created", 1}, {"model", "llama"},
            {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{{"content", content}}}}}}};
        return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\ndata: [DONE]\n\n";
    }
    void releaseRecognition()
    {
        recognition->send(transcription());
        recognition->finish();
    }
    QByteArray rewriteAnswer() const
    {
        const QString rewritten = QStringLiteral("Please send the report.");
        return rewriteStreamed ? chatChunk(rewritten) : test::loopbackChatCompletion(rewritten);
    }
    void releaseRewrite()
    {
        rewrite->send(rewriteAnswer());
        rewrite->finish();
    }
};

// The application on the desktop of the session: on sway with its panels on the overlay layer and the compositor's
// clipboard and virtual keyboard, the field a native Wayland window; on X11 with the fixture's own.
struct WorkingPillDesktop {
    EndToEndFixture f;
    test::TestWindowManager windowManager;
    std::unique_ptr<WaylandConnection> connection;
    std::unique_ptr<WaylandPasteboard> waylandClipboard;
    std::unique_ptr<WaylandKeySynthesizer> waylandKeys;
    WaylandLayerSurfaces layers;
    test::CompositorKeyboard keyboard;
    QTemporaryDir pictures;
    test::LoopbackHttpServer languageModel;
    HeldAnswers held;
    QString dictation;
    QmlRecorderPanel* panel = nullptr;
    QString failure;

    // The application goes before the compositor's clipboard, keys and layers it was given, and the servers.
    ~WorkingPillDesktop() { f.app.reset(); }

    // `heldRecognition`: the speech model's answer is held, the rewrite's given at once; else the other way round.
    bool start(bool heldRecognition)
    {
        if (!f.pulse.ready())
            return fail("the sound server did not start");
        if (workingPillOnSway()) {
            connection = std::make_unique<WaylandConnection>();
            waylandClipboard = std::make_unique<WaylandPasteboard>(*connection);
            waylandKeys = std::make_unique<WaylandKeySynthesizer>(*connection, &f.keys);
            if (!waylandClipboard->isAvailable() || !waylandKeys->isAvailable() || !layers.isAvailable())
                return fail("the compositor offers no data control, virtual keyboard or layer shell");
            f.clipboard = waylandClipboard.get();
            f.pasteKeys = waylandKeys.get();
        } else if (!windowManager.start(qEnvironmentVariable("DISPLAY"))) {
            return fail("openbox did not start");
        }
        dictation = test::spokenRecording(f.dir, QStringLiteral("please send the report by friday"));
        if (dictation.isEmpty())
            return fail("the words could not be spoken");

        held.recognition = std::make_shared<test::LoopbackHttpServer::PacedBody>();
        held.rewrite = std::make_shared<test::LoopbackHttpServer::PacedBody>();
        f.provider.setHandler([this, heldRecognition](const test::LoopbackHttpServer::Request&) {
            test::LoopbackHttpServer::Response response{
                200, HeldAnswers::transcription(), {{"Content-Type", "application/json"}}};
            if (heldRecognition)
                response.pacedBody = held.recognition;
            return response;
        });
        languageModel.setHandler([this, heldRecognition](const test::LoopbackHttpServer::Request& request) {
            held.rewriteStreamed = QJsonDocument::fromJson(request.body).object().value("stream").toBool();
            test::LoopbackHttpServer::Response response{.status = 200,
                .body = held.rewriteAnswer(),
                .headers = {{"Content-Type", held.rewriteStreamed ? "text/event-stream" : "application/json"}}};
            if (!heldRecognition)
                response.pacedBody = held.rewrite;
            return response;
        });
        // The rewrite goes to the user's own model on loopback, through the application's routing.
        const std::shared_ptr<CustomAIModel> model
            = test::installLoopbackLanguageModel(f.fakes, f.storeFile.mainContext(), languageModel.url());

        Platform platform = f.desktopPlatform();
        platform.screens = std::make_shared<X11ScreenProvider>();
        if (workingPillOnSway())
            platform.layerSurfaces = layers;
        f.app = std::make_unique<OrvixApp>(platform, f.providerConfiguration());
        f.app->permissions()->checkAllPermissions();
        f.app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        f.app->appState()->beginMainWindowActivationSuppression(false);
        f.app->start();
        f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
        auto mode = TranscriptionMode::make(
            {.name = QStringLiteral("Polished"), .sttModelConfig = EndToEndFixture::openAIWhisper()});
        mode->setToolDefinitions({ToolDefinition::make({.name = QStringLiteral("Polish"),
            .prompt = QStringLiteral("Polish the text."),
            .modelConfig = test::loopbackLanguageModelConfig(*model)})});
        f.activateMode(mode);

        panel = dynamic_cast<QmlRecorderPanel*>(f.app->miniRecorder()->panel());
        if (!panel)
            return fail("the pill is not a QML panel");
        if (workingPillOnSway()) {
            if (const QString why = test::startNativeFieldWithTheKeyboard(keyboard, f.target); !why.isEmpty()) {
                failure = why;
                return false;
            }
        } else if (!f.target.start()) {
            return fail("the text field did not start");
        }
        return true;
    }
    bool fail(const char* why)
    {
        failure = QString::fromLatin1(why);
        return false;
    }

    // The pill's bars strip, where the scene lays it out, and the pill's frame on the screen (its window's
    // geometry, which places the layer surface on sway).
    QQuickItem* bars() const
    {
        QQuickWindow* scene = panel->layerSurface() ? panel->layerSurface()->stage() : panel->window();
        return scene ? test::quickItemNamed(scene->contentItem(), QStringLiteral("transcribingLoadingCanvas"))
                     : nullptr;
    }
    QRect barsOnScreen() const
    {
        QQuickItem* strip = bars();
        if (!strip)
            return {};
        return strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height()))
            .translated(panel->window()->position())
            .toAlignedRect();
    }
    // What the screen shows over `area` now: the X server's root window, or the compositor's output.
    QImage screenOver(const QRect& area)
    {
        if (!workingPillOnSway())
            return QGuiApplication::primaryScreen()
                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .toImage()
                .convertToFormat(QImage::Format_ARGB32);
        const QString path = pictures.filePath(QStringLiteral("bars.png"));
        QFile::remove(path);
        const QString region
            = QStringLiteral("%1,%2 %3x%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
        if (QProcess::execute(QStringLiteral("grim"), {QStringLiteral("-g"), region, path}) != 0)
            return {};
        return QImage(path).convertToFormat(QImage::Format_ARGB32);
    }

    // Waits, the stage held, until the pill is in its working state (`working` holds, the bars shown and the pill
    // at rest) and the screen has then shown the bars in `workingPillPicturesAwaited` new pictures; false, with why
    // in `failure`, when it does not within the hang guard.
    bool barsKeepMovingWhile(const std::function<bool()>& working, const char* stage)
    {
        MiniRecorderWindowManager& pill = *f.app->miniRecorder();
        const bool atRest = waitUntil([&] {
            QQuickItem* strip = bars();
            return working() && strip && strip->isVisible() && panel->isVisible() && !pill.isAnimating()
                && !panel->isMoving();
        });
        if (!atRest) {
            failure = QStringLiteral("the pill never showed its working bars while %1").arg(QLatin1String(stage));
            return false;
        }
        const QRect area = barsOnScreen();
        QImage last = screenOver(area);
        int changes = 0;
        const bool moved = waitUntil([&] {
            const QImage now = screenOver(area);
            if (now.isNull() || last.isNull() || now.size() != last.size())
                return false;
            if (test::largestPictureChange(now, last, now.rect()) >= workingPillBarChange) {
                ++changes;
                last = now;
            }
            return changes >= workingPillPicturesAwaited;
        });
        if (!moved)
            failure = QStringLiteral("while %1 the bars at %2,%3 %4x%5 changed on the screen %6 times of %7")
                          .arg(QLatin1String(stage))
                          .arg(area.x())
                          .arg(area.y())
                          .arg(area.width())
                          .arg(area.height())
                          .arg(changes)
                          .arg(workingPillPicturesAwaited);
        return moved;
    }

    // A dictation by the links whose stop waits in `slowStage` before it returns.
    std::shared_ptr<Transcript> dictateHolding(const std::function<bool()>& slowStage)
    {
        return f.dictate(
            dictation, [this] { return f.openLink("orvix://dictation/start"); },
            [this, slowStage] { return f.openLink("orvix://dictation/stop") && slowStage(); });
    }
};

// One dictation whose slow stage (the recognition when `heldRecognition`, else the rewrite) is held until the
// screen has shown the pill's bars moving while `working` holds, then let go: the rewritten text is pasted.
void expectTheBarsToMoveWhileAStageIsHeld(bool heldRecognition, const char* stage)
{
    WorkingPillDesktop desktop;
    ASSERT_TRUE(desktop.start(heldRecognition)) << desktop.failure.toStdString();
    MiniRecorderWindowModel& model = *desktop.f.app->miniRecorderModel();
    const auto working = [&] {
        if (heldRecognition)
            return model.isTranscribing() && !model.isPostProcessing() && desktop.held.recognition->isConnected();
        return model.isPostProcessing() && desktop.held.rewrite->isConnected();
    };

    const std::shared_ptr<Transcript> transcript = desktop.dictateHolding([&] {
        const bool moved = desktop.barsKeepMovingWhile(working, stage);
        // Let go either way, so that the dictation ends and the failure is said.
        if (heldRecognition)
            desktop.held.releaseRecognition();
        else
            desktop.held.releaseRewrite();
        EXPECT_TRUE(moved) << desktop.failure.toStdString();
        return true;
    });
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->finalText(), "Please send the report.");
    EXPECT_TRUE(desktop.f.target.waitForText("fixturePlease send the report.")) << desktop.f.target.text.toStdString();
}

} // namespace

TEST(WorkingPillDesktopTest, ThePillsBarsKeepMovingOnTheScreenWhileTheSpeechModelIsSlow)
{
    if (!inWorkingPillSession())
        GTEST_SKIP() << "runs in a session of its own (WorkingPillDesktopTest.InAPrivateDesktop, "
                        "WorkingPillDesktopTest.InAPrivateWaylandSession)";
    expectTheBarsToMoveWhileAStageIsHeld(true, "the speech was recognised");
}

TEST(WorkingPillDesktopTest, ThePillsBarsKeepMovingOnTheScreenWhileTheRewriteIsSlow)
{
    if (!inWorkingPillSession())
        GTEST_SKIP() << "runs in a session of its own (WorkingPillDesktopTest.InAPrivateDesktop, "
                        "WorkingPillDesktopTest.InAPrivateWaylandSession)";
    expectTheBarsToMoveWhileAStageIsHeld(false, "the text was rewritten");
}
