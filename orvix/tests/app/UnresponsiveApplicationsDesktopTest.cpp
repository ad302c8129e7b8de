// Another application that has stopped answering while it has the keyboard focus, the clipboard and the
// primary selection: a dictation into it goes on without what that application would have told, and the main
// thread (the pill, the tray) never waits for it. Runs in a desktop session of its own (see the test
// "UnresponsiveApplicationsDesktopTest.InAPrivateDesktop").
#include "UnresponsiveApplication.h"
#include "app/DictationEndToEndFixture.h"
#include "settings/SettingsKeys.h"

#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace orvix;
using orvix::test::EndToEndFixture;
using orvix::test::inPrivateDictationDesktop;
using orvix::test::waitUntil;

namespace {

// The desktop's accessibility, noting every question asked of it on the main thread.
class MainThreadNotingAccessibility final : public DesktopAccessibility {
public:
    explicit MainThreadNotingAccessibility(DesktopAccessibility& real) : m_real(real) { }
    std::atomic<int> mainThreadReads = 0;
    std::atomic<int> reads = 0;

    bool isProcessTrusted() override { return m_real.isProcessTrusted(); }
    std::optional<qint64> frontmostApplicationPid() override { return m_real.frontmostApplicationPid(); }
    std::optional<FocusedElement> focusedElement(qint64 pid) override
    {
        note();
        return m_real.focusedElement(pid);
    }
    std::shared_ptr<Element> focusedAccessible() override
    {
        note();
        return m_real.focusedAccessible();
    }

private:
    void note()
    {
        ++reads;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++mainThreadReads;
    }
    DesktopAccessibility& m_real;
};

} // namespace

TEST(UnresponsiveApplicationsDesktopTest, AnApplicationThatNeverAnswersHoldsUpNeitherTheWindowsNorTheDictation)
{
    if (!inPrivateDictationDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (UnresponsiveApplicationsDesktopTest.InAPrivateDesktop)";
    test::enableAssistiveAccess();
    EndToEndFixture f;
    ASSERT_TRUE(f.pulse.ready());
    const QString dictation = test::spokenRecording(f.dir, QStringLiteral("a note for the team"));
    ASSERT_FALSE(dictation.isEmpty());
    f.provider.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{200, R"({"text": "a note for the team"})"};
    });
    MainThreadNotingAccessibility accessibility(f.accessibility);
    Platform platform = f.platform();
    platform.pasteboard = f.pasteboard;
    platform.keys = f.keys;
    platform.accessibility = accessibility;
    platform.globalInput = f.globalInput;
    platform.settings.get().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    platform.settings.get().setValue(SettingsKeys::useSelectedTextContext, true);
    platform.settings.get().setValue(SettingsKeys::captureFocusedInputContext, true);
    platform.settings.get().setValue(SettingsKeys::useClipboardContextMacOS, true);
    f.app = std::make_unique<OrvixApp>(platform, OrvixApp::Configuration{.openAIBaseURL = f.provider.url().toString()});
    f.app->permissions()->checkAllPermissions();
    f.app->transcription().postProcessingModel.install(&f.processor);
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    f.choosePolishedMode();

    // The main thread's event loop, as the pill's and the tray's: a timer whose every turn the application hears
    // of through the X server.
    test::UnresponsiveApplication hung;
    ASSERT_TRUE(hung.start()) << "the unresponsive application did not start";
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { hung.tick(); });
    ticking.start(5);

    ASSERT_TRUE(f.startNoiseFloor());
    const auto floorEnds = qScopeGuard([&] { f.stopNoiseFloor(); });
    ASSERT_TRUE(f.openLink(QStringLiteral("orvix://dictation/start")));
    ASSERT_TRUE(waitUntil([&] {
        return f.orchestrator().state() == DictationState::recording
            && !f.orchestrator().isRecordingTransitionInFlight();
    }));
    ASSERT_TRUE(f.speak(dictation));
    ASSERT_TRUE(f.openLink(QStringLiteral("orvix://dictation/stop")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return f.orchestrator().state() == DictationState::idle
                && !f.orchestrator().isRecordingTransitionInFlight();
        },
        std::chrono::minutes(2)))
        << "the dictation did not end";
    const std::shared_ptr<Transcript> transcript = f.orchestrator().currentTranscription();
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->finalText(), "A note for the team.");
    f.expectSaved(transcript);

    // The context went without what the application would not tell (it may come after so short a dictation).
    ASSERT_TRUE(waitUntil([&] { return f.app->dictation().contextGatherer.lastContext().has_value(); }));
    EXPECT_EQ(f.app->dictation().contextGatherer.lastContext()->selectedText, std::nullopt);
    EXPECT_EQ(f.app->dictation().contextGatherer.lastContext()->focusedInputText, std::nullopt);

    // The reads went to the application, and none of them from the main thread.
    EXPECT_GT(hung.count("call "), 0) << "no accessibility call reached the application";
    EXPECT_GT(accessibility.reads, 0);
    EXPECT_EQ(accessibility.mainThreadReads, 0);
    // Its clipboard was asked for; while each reader waited (from the request until the reader gave up and
    // dropped its window), the main thread kept turning: the server carried out a turn of it between the two.
    ASSERT_TRUE(waitUntil([&] { return hung.count("requestor gone ") >= 1; })) << "no read gave up";
    for (const auto& [line, at] : hung.lines()) {
        if (!line.startsWith("requestor gone "))
            continue;
        SCOPED_TRACE(line.toStdString());
        const int requested = hung.ticksAt("selection request " + line.mid(15));
        ASSERT_GE(requested, 0);
        EXPECT_GT(at, requested);
    }
}
