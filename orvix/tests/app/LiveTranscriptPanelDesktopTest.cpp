// The live transcript panel in the running application, read as assistive technology reads it: a realtime
// dictation's words as the provider (a scripted socket on loopback) confirms and corrects them, following the end,
// "Jump to latest" after a wheel scroll up, and the transcribing indicator in the pill and the strip from the stop
// until the save; and a speaker-labelled preview whose tabs come with its first speaker. Runs in a desktop session
// of its own (see the test "LiveTranscriptPanelDesktopTest.InAPrivateDesktop").
#include "AtSpiTestClient.h"
#include "VisibleQuickItems.h"
#include "X11TestKeys.h"
#include "app/DictationEndToEndFixture.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "modes/TranscriptionMode.h"
#include "settings/SettingsKeys.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <utility>

using namespace orvix;
using orvix::test::EndToEndFixture;
using orvix::test::LoopbackWebSocketServer;
using orvix::test::waitUntil;

namespace {

QByteArray livePanelEvent(const QJsonObject& event)
{
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

QByteArray livePanelDelta(const char* itemId, const QString& delta)
{
    return livePanelEvent({{"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", itemId},
        {"content_index", 0}, {"delta", delta}});
}

QByteArray livePanelCompleted(const char* itemId, const QString& transcript)
{
    return livePanelEvent({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", itemId},
        {"content_index", 0}, {"transcript", transcript}});
}

QByteArray livePanelCommitted(const char* itemId, const QJsonValue& previousItemId)
{
    return livePanelEvent(
        {{"type", "input_audio_buffer.committed"}, {"item_id", itemId}, {"previous_item_id", previousItemId}});
}

QQuickItem* livePanelItem(QWindow* window, const QString& name)
{
    auto* quick = qobject_cast<QQuickWindow*>(window);
    return quick ? test::quickItemNamed(quick->contentItem(), name) : nullptr;
}

// The preview window on screen: a hosted one, or the manager's own panel.
QWindow* livePanelShownPreview(OrvixApp& app)
{
    for (const char* name : {"dictationPreviewCompact", "dictationPreview"}) {
        if (QWindow* window = app.windows().findWindow(QString::fromLatin1(name)); window && window->isVisible())
            return window;
    }
    QWindow* own = app.previewDisplay()->window();
    return own && own->isVisible() ? own : nullptr;
}

// The object of that role and name on screen now: the bus lists the hidden preview window's objects too.
std::optional<test::AccessibleNode> livePanelShown(
    test::AtSpiTestClient& client, const QString& role, const QString& name)
{
    for (const test::AccessibleNode& node : client.matching(role, name)) {
        if (node.hasState(QStringLiteral("showing")))
            return node;
    }
    return std::nullopt;
}

bool livePanelShowing(test::AtSpiTestClient& client, const QString& role, const QString& name)
{
    return livePanelShown(client, role, name).has_value();
}

// The words the live transcript on screen holds for a screen reader.
QString livePanelSpokenText(test::AtSpiTestClient& client)
{
    const std::optional<test::AccessibleNode> node
        = livePanelShown(client, QString(), QStringLiteral("Live transcript"));
    if (!node)
        return QString();
    return node->text.isEmpty() ? node->description : node->text;
}

// Clicks the middle of an item with the real pointer.
bool livePanelClick(QQuickItem* item)
{
    const QPoint at = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    return x11MovePointer(at.x(), at.y()) && x11SetButtonDown(1, true) && x11SetButtonDown(1, false);
}

bool livePanelAtEnd(QQuickItem* scroll)
{
    const double contentY = scroll->property("contentY").toDouble() - scroll->property("originY").toDouble();
    const double contentHeight = scroll->property("contentHeight").toDouble();
    return contentY + scroll->height() >= contentHeight - 1;
}

// A long second turn, so that the transcript runs past the compact window's end.
QString livePanelLongTurn()
{
    QStringList sentences;
    for (int i = 1; i <= 12; ++i)
        sentences.append(QStringLiteral("Item %1 on the agenda is reviewed by the whole team before lunch.").arg(i));
    return sentences.join(u' ');
}

} // namespace

TEST(LiveTranscriptPanelDesktopTest, ARealtimeDictationCorrectsInPlaceFollowsTheEndAndShowsTheIndicatorUntilTheSave)
{
    if (!test::inPrivateDictationDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (LiveTranscriptPanelDesktopTest.InAPrivateDesktop)";
    test::enableAssistiveAccess();
    EndToEndFixture f;
    ASSERT_TRUE(f.pulse.ready());
    const QString dictation = test::spokenRecording(f.dir, QStringLiteral("we meet on thursday at noon"));
    ASSERT_FALSE(dictation.isEmpty());
    f.makeApp();
    // Started as at a launch: the pill and the hosted preview windows.
    f.app->start();
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    ModelConfig realtime;
    realtime.modelId = QStringLiteral("whisper-1");
    realtime.providerId = QStringLiteral("openai");
    realtime.accessTypeRaw = QStringLiteral("direct");
    auto mode = TranscriptionMode::make(
        {.name = QStringLiteral("Realtime"), .sttModelConfig = realtime, .enableStreaming = true});
    f.storeFile.mainContext().insert(mode);
    f.storeFile.mainContext().save();
    f.orchestrator().setActiveTranscriptionMode(mode, true);

    DictationPreviewWindowManager* preview = f.app->previewDisplay();
    QString lastConfirmed;
    QObject::connect(preview, &DictationPreviewWindowManager::previewChanged, f.app.get(), [&] {
        if (!preview->confirmedPreviewText().isEmpty())
            lastConfirmed = preview->confirmedPreviewText();
    });

    // The provider: a first turn's words as soon as audio comes; the rest as the test says.
    std::shared_ptr<LoopbackWebSocketServer::Connection> connection;
    bool firstWordsSent = false;
    bool committed = false;
    const auto start = [&] {
        f.openLink(QStringLiteral("orvix://dictation/start"));
        connection = f.realtime.waitForConnection();
        if (!connection)
            return false;
        QObject::connect(connection->socket.data(), &QWebSocket::textMessageReceived, f.app.get(), [&] {
            int appends = 0;
            for (const QByteArray& text : connection->texts()) {
                const QString type = QJsonDocument::fromJson(text).object().value("type").toString();
                appends += type == u"input_audio_buffer.append" ? 1 : 0;
                committed = committed || type == u"input_audio_buffer.commit";
            }
            if (!firstWordsSent && appends >= 5) {
                firstWordsSent = true;
                for (const QByteArray& event : {livePanelCommitted("item_a", QJsonValue::Null),
                         livePanelDelta("item_a", "We meet on"), livePanelDelta("item_a", " Tuesday at noon")})
                    LoopbackWebSocketServer::sendText(*connection, event);
            }
        });
        return true;
    };

    const QString longTurn = livePanelLongTurn();
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    QWindow* window = nullptr;
    QQuickItem* scroll = nullptr;
    bool transcribingSeenInStrip = false;
    bool transcribingSeenInPill = false;
    // Everything the user does while still recording, then the stop.
    const auto stop = [&] {
        // The first words, pending, as the provider streams them.
        EXPECT_TRUE(waitUntil([&] { return livePanelSpokenText(client).contains("We meet on Tuesday at noon"); }))
            << livePanelSpokenText(client).toStdString() << "\n"
            << client.tree().toStdString();
        window = livePanelShownPreview(*f.app);
        if (!window) {
            ADD_FAILURE() << "no preview window";
            return false;
        }
        scroll = livePanelItem(window, "streamingTranscriptScroll");
        if (!scroll) {
            ADD_FAILURE() << "no transcript scroll area";
            return false;
        }
        // The turn completes with one word corrected, and a long second turn streams after it: the correction
        // takes its word's place, the words around it stay, and the end stays in view as the text grows.
        for (const QByteArray& event : {livePanelCompleted("item_a", "We meet on Thursday at noon."),
                 livePanelCommitted("item_b", "item_a"), livePanelDelta("item_b", longTurn)})
            LoopbackWebSocketServer::sendText(*connection, event);
        EXPECT_TRUE(waitUntil([&] {
            const QString text = livePanelSpokenText(client);
            return text.startsWith("We meet on Thursday at noon.") && text.contains(longTurn);
        })) << livePanelSpokenText(client).toStdString();
        EXPECT_FALSE(livePanelSpokenText(client).contains("Tuesday"));
        EXPECT_GT(scroll->property("contentHeight").toDouble(), scroll->height() + 60) << "the text runs past the end";
        EXPECT_TRUE(waitUntil([&] { return livePanelAtEnd(scroll); })) << "the end is in view";
        EXPECT_FALSE(livePanelShowing(client, "push button", "Jump to latest"));

        // A wheel scroll up over the transcript: "Jump to latest" shows, and a click on it returns to the end.
        const QPoint over = scroll->mapToGlobal(QPointF(scroll->width() / 2, scroll->height() / 2)).toPoint();
        EXPECT_TRUE(x11MovePointer(over.x(), over.y()));
        for (int step = 0; step < 15; ++step)
            EXPECT_TRUE(x11SetButtonDown(4, true) && x11SetButtonDown(4, false));
        EXPECT_TRUE(waitUntil([&] { return livePanelShowing(client, "push button", "Jump to latest"); }))
            << "at " << scroll->property("contentY").toDouble() << " of "
            << scroll->property("contentHeight").toDouble() << "\n"
            << client.tree().toStdString();
        EXPECT_FALSE(livePanelAtEnd(scroll));
        // New words while scrolled away (once the wheel's scroll has come to rest) leave the position alone.
        EXPECT_TRUE(waitUntil([&] { return !scroll->property("moving").toBool(); }));
        const double scrolledTo = scroll->property("contentY").toDouble();
        LoopbackWebSocketServer::sendText(*connection, livePanelDelta("item_b", " More words come."));
        EXPECT_TRUE(waitUntil([&] { return livePanelSpokenText(client).endsWith("More words come."); }));
        EXPECT_EQ(scroll->property("contentY").toDouble(), scrolledTo);
        // The pictures: scrolled away, with the button.
        if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
            for (const char* scheme : {"light", "dark"}) {
                QSignalSpy drawn(qobject_cast<QQuickWindow*>(window), &QQuickWindow::frameSwapped);
                f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
                test::waitForSignal(drawn);
                QTest::qWait(300); // a picture only: the button's entrance settles
                qobject_cast<QQuickWindow*>(window)->grabWindow().save(
                    QDir(folder).filePath(QStringLiteral("live-transcript-%1.png").arg(QLatin1String(scheme))));
            }
            f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
        }

        // The real pointer on the button of the window on screen (the hidden window has one too).
        QQuickItem* jumpButton = livePanelItem(window, "streamingTranscriptJumpToLatest");
        EXPECT_TRUE(jumpButton && livePanelClick(jumpButton));
        EXPECT_TRUE(waitUntil([&] { return livePanelAtEnd(scroll); }));
        EXPECT_TRUE(waitUntil([&] {
            QQuickItem* button = livePanelItem(window, "streamingTranscriptJumpToLatest");
            return button && !button->isVisible();
        }));
        // The stop: the provider answers the final commit only once the indicator has been seen in the strip
        // and the pill, which show it from the stop until the transcript is saved.
        f.openLink(QStringLiteral("orvix://dictation/stop"));
        EXPECT_TRUE(waitUntil([&] { return f.orchestrator().state() != DictationState::recording; }));
        EXPECT_EQ(f.orchestrator().state(), DictationState::transcribing);
        QQuickItem* stripIndicator = livePanelItem(window, "dictationPreviewStripProgress");
        transcribingSeenInStrip = client.find(QString(), QStringLiteral("Transcribing")).has_value() && stripIndicator
            && stripIndicator->isVisible();
        for (QWindow* top : QGuiApplication::topLevelWindows()) {
            QQuickItem* indicator = livePanelItem(top, "miniRecorderTranscribing");
            transcribingSeenInPill = transcribingSeenInPill || (indicator && indicator->isVisible());
        }
        EXPECT_TRUE(waitUntil([&] { return committed; }));
        for (const QByteArray& event : {livePanelCompleted("item_b", longTurn + " More words come.")})
            LoopbackWebSocketServer::sendText(*connection, event);
        return true;
    };
    const std::shared_ptr<Transcript> transcript = f.dictate(dictation, start, stop);
    ASSERT_TRUE(transcript);
    EXPECT_TRUE(transcribingSeenInStrip) << "the strip's indicator";
    EXPECT_TRUE(transcribingSeenInPill) << "the pill's indicator";
    // Saved: the last text the provider confirmed.
    EXPECT_EQ(transcript->finalText(), "We meet on Thursday at noon. " + longTurn + " More words come.");
    EXPECT_EQ(transcript->finalText(), lastConfirmed);
    f.expectSaved(transcript);
    // After the save, no indicator is left in the pill.
    for (QWindow* top : QGuiApplication::topLevelWindows()) {
        if (QQuickItem* indicator = livePanelItem(top, "miniRecorderTranscribing")) {
            EXPECT_TRUE(waitUntil([&] { return !indicator->isVisible(); }));
        }
    }
}

TEST(LiveTranscriptPanelDesktopTest, TheTabsComeWithTheFirstSpeakerAndSwitchByMouseAndKeys)
{
    if (!test::inPrivateDictationDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (LiveTranscriptPanelDesktopTest.InAPrivateDesktop)";
    test::enableAssistiveAccess();
    EndToEndFixture f;
    f.makeApp();
    f.app->start();
    DictationPreviewWindowManager& preview = *f.app->previewDisplay();
    test::AtSpiTestClient client(QCoreApplication::applicationPid());

    // A meeting's recording that labels speakers, before its first speaker: the transcript alone.
    f.orchestrator().setState(DictationState::recording);
    preview.beginSession(false);
    preview.displayTranscriptSnapshot({QStringLiteral("Good morning"), QStringLiteral("every"), false, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return livePanelSpokenText(client).contains("Good morning"); }))
        << client.tree().toStdString();
    EXPECT_FALSE(livePanelShowing(client, QString(), QStringLiteral("AI Chat")));

    // The first speaker segment: the tabs show, on the transcript, with the speaker's words.
    QList<DictationStreamingSpeakerSegment> segments;
    for (const auto& [speaker, words] :
        {std::pair{"Speaker 1", "Good morning everyone."}, std::pair{"Speaker 2", "Morning! Shall we start?"}}) {
        DictationStreamingSpeakerSegment segment;
        segment.id = QUuid::createUuid();
        segment.speakerName = QString::fromLatin1(speaker);
        segment.text = QString::fromLatin1(words);
        segments.append(segment);
    }
    preview.displayTranscriptSnapshot(
        {QStringLiteral("Good morning everyone. Morning! Shall we start?"), QStringLiteral("Yes"), false, segments});
    ASSERT_TRUE(waitUntil([&] { return preview.usesSpeakerLabeledLayout(); }));
    QWindow* window = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        window = f.app->windows().findWindow("dictationPreview");
        return window && window->isVisible() && window->isExposed();
    }));
    ASSERT_TRUE(waitUntil([&] { return livePanelShowing(client, QString(), QStringLiteral("AI Chat")); }))
        << client.tree().toStdString();
    EXPECT_EQ(preview.selectedTabName(), "transcript");
    EXPECT_TRUE(waitUntil([&] { return livePanelSpokenText(client).contains("Shall we start?"); }));
    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        for (const char* scheme : {"light", "dark"}) {
            QSignalSpy drawn(qobject_cast<QQuickWindow*>(window), &QQuickWindow::frameSwapped);
            f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            test::waitForSignal(drawn);
            QTest::qWait(300); // a picture only
            qobject_cast<QQuickWindow*>(window)->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("live-transcript-tabs-%1.png").arg(QLatin1String(scheme))));
        }
        f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    }

    // By mouse: the AI Chat segment; the chat's empty state and its composer show.
    QQuickItem* chatSegment = livePanelItem(window, "glassCapsuleSegment_aiChat");
    ASSERT_NE(chatSegment, nullptr);
    ASSERT_TRUE(livePanelClick(chatSegment));
    ASSERT_TRUE(waitUntil([&] { return preview.selectedTabName() == "aiChat"; }));
    EXPECT_TRUE(
        waitUntil([&] { return livePanelShowing(client, QString(), QStringLiteral("Ask About This Conversation")); }));
    QQuickItem* chatLayer = livePanelItem(window, "streamingTranscriptChatLayer");
    QQuickItem* transcriptLayer = livePanelItem(window, "streamingTranscriptTranscriptLayer");
    ASSERT_TRUE(chatLayer && transcriptLayer);
    EXPECT_TRUE(waitUntil([&] { return chatLayer->isVisible() && !transcriptLayer->isVisible(); }));

    // By keys: Tab moves the focus along the window's controls to the Transcript segment, Space presses it.
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    auto* quick = qobject_cast<QQuickWindow*>(window);
    QQuickItem* transcriptSegment = livePanelItem(window, "glassCapsuleSegment_transcript");
    ASSERT_NE(transcriptSegment, nullptr);
    for (int presses = 0; presses < 12 && !transcriptSegment->hasActiveFocus(); ++presses) {
        QQuickItem* before = quick->activeFocusItem();
        ASSERT_TRUE(x11SetKeyDown(QStringLiteral("Tab"), true) && x11SetKeyDown(QStringLiteral("Tab"), false));
        waitUntil([&] { return quick->activeFocusItem() != before; });
    }
    ASSERT_TRUE(transcriptSegment->hasActiveFocus()) << "Tab never reached the segment";
    ASSERT_TRUE(x11SetKeyDown(QStringLiteral("space"), true) && x11SetKeyDown(QStringLiteral("space"), false));
    ASSERT_TRUE(waitUntil([&] { return preview.selectedTabName() == "transcript"; }));
    EXPECT_TRUE(waitUntil([&] { return transcriptLayer->isVisible() && !chatLayer->isVisible(); }));
    preview.endSession();
    f.orchestrator().setState(DictationState::idle);
}
