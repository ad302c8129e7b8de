// A meeting's page in the real main window, opened from the Meetings screen's row and driven as a user drives it:
// its notes written again for another meeting type by a custom OpenAI-compatible model that a loopback server
// answers, its scratch notes typed into the web editor with the keyboard, its speaker subtitles and recording
// exported through the menu and the save question, and its recording transcribed again by a speech model that the
// same server plays. The controls are found and pressed over the accessibility bus, clicked and typed into through
// XTest. Runs in a desktop session of its own (see "MeetingPageDesktopTest.InAPrivateDesktop"), where no other
// test's window lies over the one clicked or takes the keyboard. With ORVIX_SCREENSHOT_DIR set, it also saves
// the page and its notes settings, light and dark.
#include "AtSpiTestClient.h"
#include "AudioPlayer.h"
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "MarkdownEditorsWebView/MarkdownEditorsWebViewBridge.h"
#include "MarkdownEditorsWebView/MarkdownEditorsWebViewController.h"
#include "TestSupport.h"
#include "TestUserFolders.h"
#include "VisibleQuickItems.h"
#include "X11TestKeys.h"
#include "meetings/MeetingPageModel.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "providers/CustomAIModel.h"
#include "routing/LLMRoutingService.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::LoopbackHttpServer;
using orvix::test::waitUntil;

namespace {

bool meetingPageDesktopSkipped()
{
    return !orvix::test::inItsOwnDesktop("ORVIX_MEETING_PAGE_DESKTOP");
}

bool meetingPageDesktopType(const QString& text)
{
    for (const QChar c : text) {
        const QString key = c == QLatin1Char(' ') ? QStringLiteral("space") : QString(c);
        if (!x11SetKeyDown(key, true) || !x11SetKeyDown(key, false))
            return false;
    }
    return true;
}

// The new version's words, as a speech model that tells the speakers apart answers for the recording.
constexpr const char* meetingPageRetranscribedLines[] = {"We ship on Monday.", "Then Monday it is."};

// The model: its list of models, every completion answered with fixed notes (the prompts it was sent are kept), and
// every transcription with two speakers' lines.
LoopbackHttpServer::Response meetingPageModelAnswer(const LoopbackHttpServer::Request& request, QStringList& prompts)
{
    if (request.target.contains("/audio/transcriptions")) {
        QJsonArray segments;
        for (int i = 0; i < 2; ++i)
            segments.append(QJsonObject{{"speaker", i == 0 ? "A" : "B"}, {"text", meetingPageRetranscribedLines[i]},
                {"start", 4.0 * i}, {"end", 4.0 * i + 3.5}});
        const QJsonObject diarized{
            {"text",
                QStringLiteral("%1 %2").arg(QString::fromLatin1(meetingPageRetranscribedLines[0]),
                    QString::fromLatin1(meetingPageRetranscribedLines[1]))},
            {"duration", 8.0}, {"segments", segments}};
        return {.status = 200,
            .body = QJsonDocument(diarized).toJson(QJsonDocument::Compact),
            .headers = {{"Content-Type", "application/json"}}};
    }
    if (request.target.endsWith("/models"))
        return {.status = 200,
            .body = R"({"object":"list","data":[{"id":"llama","object":"model","created":1,"owned_by":"me"}]})",
            .headers = {{"Content-Type", "application/json"}}};
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QString prompt;
    for (const QJsonValue& message : body.value("messages").toArray())
        prompt += message.toObject().value("content").toString() + QLatin1Char('\n');
    prompts.append(prompt);
    const QJsonObject answer{{"role", "assistant"}, {"content", "## Blockers\nNone this week."}};
    const QJsonObject completion{{"id", "c"}, {"object", "chat.completion"}, {"created", 1}, {"model", "llama"},
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", answer}, {"finish_reason", "stop"}}}}};
    return {.status = 200,
        .body = QJsonDocument(completion).toJson(QJsonDocument::Compact),
        .headers = {{"Content-Type", "application/json"}}};
}

// The application with one meeting of two speakers and a recording on this device, and a custom model for the
// notes; its main window shows the meeting's page.
struct MeetingPageDesktop {
    test::TempDir dir;
    LoopbackHttpServer server;
    QStringList prompts;
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;
    std::shared_ptr<Transcript> meeting;
    std::unique_ptr<test::AtSpiTestClient> client;

    MeetingPageDesktop()
    {
        server.setHandler(
            [this](const LoopbackHttpServer::Request& request) { return meetingPageModelAnswer(request, prompts); });
        store::ModelContext& context = fakes.modelContainer.mainContext();
        auto model = std::make_shared<CustomAIModel>();
        model->setName(QStringLiteral("Loopback model"));
        model->setProvider(AIProvider::Configurable::openaiCompatible);
        model->setModelId(QStringLiteral("llama"));
        model->setCustomEndpointBaseURL(server.url().toString() + QStringLiteral("/v1"));
        model->setApiKeyKeychainKey(QStringLiteral("loopback-account"));
        context.insert(model);
        fakes.keychain.put(QStringLiteral("token"), QStringLiteral("loopback-account"),
            LLMRoutingService::customOpenAIKeychainService, true);
        const ModelConfig config(QStringLiteral("llama"), QStringLiteral("openai-compatible"), ModelAccessType::direct,
            model->id().toString(QUuid::WithoutBraces).toUpper());
        fakes.settings.setValue(SettingsKeys::aiChatLLMModelConfig, std::optional<ModelConfig>(config));
        fakes.settings.setValue(SettingsKeys::meetingTypes,
            QList<MeetingTypeDefinition>{MeetingTypePalette::generalMeetingType(),
                {QStringLiteral("standup"), QStringLiteral("Standup"), QStringLiteral("figure.run"), QString(),
                    MeetingTypeTemplate::prompt(QStringLiteral("Standup notes: list the blockers."))}});

        meeting = std::make_shared<Transcript>();
        meeting->setName(QStringLiteral("Budget review"));
        meeting->setText(QStringLiteral("Shall we start? Yes. The budget is done. Great news."));
        meeting->setProcessedText(QStringLiteral("## Overview\nThe budget is done."));
        meeting->setStatus(TranscriptionStatus::completed);
        meeting->setEnableDiarization(true);
        meeting->setCreatedAt(QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9), Qt::UTC));
        meeting->setMeetingScratchNotes(QStringLiteral("Budget?"));
        context.insert(meeting);
        auto ada = Speaker::make(0, QStringLiteral("Ada"));
        auto grace = Speaker::make(1, QStringLiteral("Grace"));
        meeting->setSpeakers({ada, grace});
        const QList<std::pair<std::shared_ptr<Speaker>, QString>> spoken{
            {ada, "Shall we start?"}, {grace, "Yes."}, {grace, "The budget is done."}, {ada, "Great news."}};
        QList<std::shared_ptr<SpeakerSegment>> segments;
        for (qsizetype i = 0; i < spoken.size(); ++i) {
            auto s = SpeakerSegment::make(spoken[i].second, 4.0 * i, 4.0 * i + 3.5, 3, 0.9, i);
            s->setSpeaker(spoken[i].first);
            segments << s;
        }
        meeting->setSpeakerSegments(segments);
        const QString wav = dir.filePath(QStringLiteral("Recording_2025-03-05_14-07-09.wav"));
        QFile file(wav);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray("RIFF") + QByteArray(4092, '\0'));
        file.close();
        fakes.audioFiles->durations.insert(wav, 16.0);
        auto recording = std::make_shared<AudioRecording>();
        recording->setFilename(QStringLiteral("Recording_2025-03-05_14-07-09.wav"));
        recording->setFilePath(wav);
        recording->setDuration(16);
        recording->setAudioFormat(QStringLiteral("wav"));
        recording->setWaveformSamples(QList<float>(120, 0.4f));
        context.insert(recording);
        meeting->setAudioRecording(recording);
        context.save();
    }

    // The meeting's four segments give way to `count` lines, three at a time of each speaker, saved.
    void lengthen(int count)
    {
        store::ModelContext& context = fakes.modelContainer.mainContext();
        for (const auto& s : meeting->speakerSegments())
            context.remove(s);
        const QList<std::shared_ptr<Speaker>> speakers = meeting->sortedSpeakers();
        QList<std::shared_ptr<SpeakerSegment>> segments;
        for (int i = 0; i < count; ++i) {
            auto s = SpeakerSegment::make(meetingPageLine(i), 2.0 * i, 2.0 * i + 1.5, 6, 0.9, i);
            s->setSpeaker(speakers.at((i / 3) % speakers.size()));
            segments << s;
        }
        meeting->setSpeakerSegments(segments);
        context.save();
    }
    static QString meetingPageLine(int i) { return QStringLiteral("Line %1 of the long meeting").arg(i); }

    MeetingPageModel* page()
    {
        QQuickItem* item = window ? test::quickItemNamed(window->contentItem(), "meetingPage") : nullptr;
        return item ? qvariant_cast<MeetingPageModel*>(item->property("page")) : nullptr;
    }

    ::testing::AssertionResult start()
    {
        // The user's OpenAI is the loopback server too, for a transcription asked again.
        app = std::make_unique<OrvixApp>(
            fakes.platform(), OrvixApp::Configuration{.openAIBaseURL = server.url().toString()});
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->start();
        if (!waitUntil([&] { return app->appState()->isMainWindowVisible(); }))
            return ::testing::AssertionFailure() << "the main window never showed";
        // After the start, which reads the stored keys.
        app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
        window = qobject_cast<QQuickWindow*>(app->coordinator().resolveMainWindow());
        if (!window || !waitUntil([&] { return window->isExposed(); }))
            return ::testing::AssertionFailure() << "the main window is not on the screen";
        window->requestActivate();
        client = std::make_unique<test::AtSpiTestClient>(QCoreApplication::applicationPid());
        return openMeeting();
    }

    // The meeting's page as the user opens it: the Meetings entry of the sidebar, then the meeting's row, both
    // clicked with the pointer.
    ::testing::AssertionResult openMeeting()
    {
        if (!client->click("push button", "Meetings"))
            return ::testing::AssertionFailure() << "no Meetings entry: " << client->tree().toStdString();
        if (!waitUntil([&] { return test::quickItemNamed(window->contentItem(), "meetingsView"); }))
            return ::testing::AssertionFailure() << "the meetings screen never showed";
        QString row;
        waitUntil([&] {
            for (const test::AccessibleNode& node : client->matching("list item", QString())) {
                if (node.name.startsWith(QStringLiteral("Budget review, ")))
                    row = node.name;
            }
            return !row.isEmpty();
        });
        if (row.isEmpty() || !client->click("list item", row))
            return ::testing::AssertionFailure() << "no row of the meeting: " << client->tree().toStdString();
        if (!waitUntil([&] { return page() && page()->isFound(); }))
            return ::testing::AssertionFailure() << "the meeting's page never opened";
        if (!client->find("list", "Speaker segments"))
            return ::testing::AssertionFailure() << "no segments: " << client->tree().toStdString();
        return ::testing::AssertionSuccess();
    }

    // Light and dark; at each of `sizes` when given (the name then carries the size), else as the window is.
    void screenshot(const QString& name, const QList<QSize>& sizes = {})
    {
        const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        if (!sizes.isEmpty()) {
            const QSize before = window->size();
            for (const QSize size : sizes) {
                window->resize(size);
                if (!waitUntil(
                        [&] { return window->size() == size && window->contentItem()->size() == QSizeF(size); })) {
                    ADD_FAILURE() << name.toStdString() << ": the window did not take " << size.width() << "x"
                                  << size.height() << "; no picture written";
                    continue;
                }
                screenshot(QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
            }
            window->resize(before);
            return;
        }
        for (const char* scheme : {"light", "dark"}) {
            QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
            app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            window->update();
            test::waitForSignal(drawn);
            QTest::qWait(400); // colour changes fade for a moment: a picture only, nothing asserted on the time
            EXPECT_TRUE(window->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(scheme)))));
        }
        app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    }

    ~MeetingPageDesktop()
    {
        client.reset();
        app.reset();
    }
};

// The texts of the segment rows made and shown under `root`, each with its place down the list's content.
void meetingPageSegmentTexts(QQuickItem* root, QQuickItem* content, QHash<QString, qreal>& places)
{
    if (!root || !root->isVisible())
        return;
    if (root->objectName() == QLatin1String("segmentText"))
        places.insert(root->property("text").toString(), root->mapToItem(content, QPointF()).y());
    for (QQuickItem* child : root->childItems())
        meetingPageSegmentTexts(child, content, places);
}

QPoint meetingPageScreenPoint(QQuickItem* item, QPointF local)
{
    return item->window()->mapToGlobal(item->mapToScene(local).toPoint());
}

// The segment row whose text reads `text`, among those made.
QQuickItem* meetingPageSegmentRow(QQuickItem* root, const QString& text)
{
    if (!root)
        return nullptr;
    if (root->objectName() == QLatin1String("segmentText") && root->property("text").toString() == text)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = meetingPageSegmentRow(child, text))
            return found;
    }
    return nullptr;
}

// The labels of the menu entries shown under `root` (an open menu's entries lie in the window's overlay), each with
// the item that draws it.
void meetingPageMenuLabels(QQuickItem* root, QHash<QString, QQuickItem*>& labels)
{
    if (!root || !root->isVisible())
        return;
    if (root->inherits("QQuickMenuItem")) {
        for (QQuickItem* child : root->findChildren<QQuickItem*>()) {
            if (child->inherits("QQuickText") && child->isVisible())
                labels.insert(child->property("text").toString(), child);
        }
        return;
    }
    for (QQuickItem* child : root->childItems())
        meetingPageMenuLabels(child, labels);
}

} // namespace

// A long meeting's speaker segments, notch by notch with the real wheel: every row comes into view in order, and
// the last one, edited with the pointer and the keys, is saved while the list stays where it was.
TEST(MeetingPageDesktopTest, ALongMeetingScrollsToEveryRowAndAnEditFarDownLands)
{
    if (meetingPageDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingPageDesktopTest.InAPrivateDesktop)";
    constexpr int lines = 300;
    MeetingPageDesktop f;
    f.lengthen(lines);
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& client = *f.client;
    QQuickItem* list = test::visibleQuickItemNamed(f.window->contentItem(), "speakerSegments");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == lines; }));

    const QPoint over = meetingPageScreenPoint(list, {list->width() / 2, list->height() / 2});
    ASSERT_TRUE(x11MovePointer(over.x(), over.y()));
    QQuickItem* content = qvariant_cast<QQuickItem*>(list->property("contentItem"));
    ASSERT_NE(content, nullptr);
    QHash<QString, qreal> seen;
    const auto note = [&] { meetingPageSegmentTexts(list, content, seen); };
    note();
    for (int notch = 0; notch < 2000 && !list->property("atYEnd").toBool(); ++notch) {
        const qreal before = list->property("contentY").toReal();
        ASSERT_TRUE(x11SetButtonDown(5, true) && x11SetButtonDown(5, false));
        ASSERT_TRUE(waitUntil([&] { return list->property("contentY").toReal() != before; }))
            << "the wheel did not move the list at " << before;
        note();
    }
    ASSERT_TRUE(list->property("atYEnd").toBool());
    for (int i = 0; i < lines; ++i) {
        const QString line = MeetingPageDesktop::meetingPageLine(i);
        ASSERT_TRUE(seen.contains(line)) << line.toStdString() << " never came into view";
        if (i > 0) {
            EXPECT_GT(seen.value(line), seen.value(MeetingPageDesktop::meetingPageLine(i - 1)))
                << line.toStdString() << " is not below the line before it";
        }
    }

    // The last row, edited: the pointer rests on it and clicks that row's own Edit button (one found by its name
    // alone may be the button of a row the pointer rested on before), the text is typed, Save stores it.
    QQuickItem* last = meetingPageSegmentRow(list, MeetingPageDesktop::meetingPageLine(lines - 1));
    ASSERT_NE(last, nullptr);
    QQuickItem* lastRow = last;
    while (lastRow && !lastRow->property("isRowHovered").isValid())
        lastRow = lastRow->parentItem();
    ASSERT_NE(lastRow, nullptr) << "the last line lies in a row";
    QQuickItem* editButton = test::quickItemNamed(lastRow, "segmentEditButton");
    ASSERT_NE(editButton, nullptr) << "the last row has an Edit button";
    // The list at rest first: a pointer moved onto a row that still slides may be taken as over the row before.
    ASSERT_TRUE(waitUntil([&] { return !list->property("moving").toBool(); })) << "the list came to rest";
    const QPoint onLast = meetingPageScreenPoint(last, {last->width() / 4, last->height() / 2});
    ASSERT_TRUE(x11MovePointer(onLast.x(), onLast.y()));
    ASSERT_TRUE(waitUntil([&] { return lastRow->property("isRowHovered").toBool(); })) << "the pointer is on the row";
    ASSERT_TRUE(waitUntil([&] { return editButton->opacity() == 1; })) << "the Edit button shows";
    const QPoint onEdit = meetingPageScreenPoint(editButton, {editButton->width() / 2, editButton->height() / 2});
    ASSERT_TRUE(x11MovePointer(onEdit.x(), onEdit.y()));
    ASSERT_TRUE(x11SetButtonDown(1, true) && x11SetButtonDown(1, false));
    // That row's editor has the keyboard: its text replaced by typing.
    QQuickItem* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = test::visibleQuickItemNamed(lastRow, "segmentEditor");
        return editor && editor->hasActiveFocus();
    })) << client.tree().toStdString();
    ASSERT_TRUE(x11SetKeyDown("Control_L", true) && x11SetKeyDown("a", true) && x11SetKeyDown("a", false)
        && x11SetKeyDown("Control_L", false));
    ASSERT_TRUE(meetingPageDesktopType(QStringLiteral("the last word edited")));
    ASSERT_TRUE(waitUntil([&] { return editor->property("text").toString() == "the last word edited"; }))
        << editor->property("text").toString().toStdString();
    const qreal scrolled = list->property("contentY").toReal();
    ASSERT_TRUE(client.click("push button", "Save")) << client.tree().toStdString();
    std::shared_ptr<SpeakerSegment> stored;
    for (const auto& s : f.meeting->speakerSegments()) {
        if (s->orderIndex() == lines - 1)
            stored = s;
    }
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(waitUntil([&] { return stored->text() == QLatin1String("the last word edited"); }))
        << stored->text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !f.fakes.modelContainer.mainContext().hasChanges(); })) << "saved";
    EXPECT_TRUE(waitUntil([&] { return meetingPageSegmentRow(list, QStringLiteral("the last word edited")); }))
        << "the row shows what was saved";
    EXPECT_EQ(list->property("contentY").toReal(), scrolled) << "the list stays at the edited row";
    EXPECT_EQ(list->property("count").toInt(), lines);
    f.screenshot(QStringLiteral("meeting-page-long"), {QSize(1366, 768), QSize(1920, 1080)});
}

// The arrow beside Copy lists every form of a meeting's text. Each entry's whole label is on the screen at a small
// laptop's window and a large one: inside the window, inside the menu's box (which clips what is wider), not elided.
TEST(MeetingPageDesktopTest, TheCopyMenuShowsWholeLabelsInsideTheWindow)
{
    if (meetingPageDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingPageDesktopTest.InAPrivateDesktop)";
    MeetingPageDesktop f;
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& client = *f.client;
    const QStringList forms{QStringLiteral("Copy Original"), QStringLiteral("Copy Speaker Transcript"),
        QStringLiteral("Copy Speaker Transcript (VTT)"), QStringLiteral("Copy Speaker Transcript (SRT)")};
    for (const QSize size : {QSize(1100, 700), QSize(1366, 768), QSize(1920, 1080)}) {
        const std::string where = QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString();
        f.window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return f.window->contentItem()->size() == QSizeF(size); })) << where;
        ASSERT_TRUE(client.act("push button", "Copy Options")) << where << client.tree().toStdString();
        QHash<QString, QQuickItem*> labels;
        ASSERT_TRUE(waitUntil([&] {
            labels.clear();
            meetingPageMenuLabels(f.window->contentItem(), labels);
            return labels.contains(forms.last()) && labels.value(forms.last())->width() > 0;
        })) << where
            << ": the menu never opened";
        QTest::qWait(300); // the menu's opening animation: its place is read once it is still
        const QRectF inside(0, 0, size.width(), size.height());
        for (const QString& form : forms) {
            QQuickItem* label = labels.value(form);
            ASSERT_NE(label, nullptr) << where << ": no entry " << form.toStdString();
            const QRectF shown = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
            EXPECT_TRUE(inside.contains(shown)) << where << ": " << form.toStdString() << " past the window's edge";
            EXPECT_FALSE(label->property("truncated").toBool()) << where << ": " << form.toStdString() << " elided";
            EXPECT_GE(label->width() + 0.5, label->implicitWidth()) << where << ": " << form.toStdString();
            QQuickItem* box = label->parentItem();
            while (box && !box->clip())
                box = box->parentItem();
            ASSERT_NE(box, nullptr) << where;
            EXPECT_TRUE(box->mapRectToScene(QRectF(0, 0, box->width(), box->height())).contains(shown))
                << where << ": " << form.toStdString() << " cut at the menu's edge";
        }
        f.screenshot(QStringLiteral("meeting-copy-menu-%1x%2").arg(size.width()).arg(size.height()));
        ASSERT_TRUE(x11SetKeyDown("Escape", true) && x11SetKeyDown("Escape", false));
        ASSERT_TRUE(waitUntil([&] {
            labels.clear();
            meetingPageMenuLabels(f.window->contentItem(), labels);
            return labels.isEmpty();
        })) << where
            << ": the menu stayed open";
    }
}

TEST(MeetingPageDesktopTest, RegenerateNotesWithAnotherType)
{
    if (meetingPageDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingPageDesktopTest.InAPrivateDesktop)";
    MeetingPageDesktop f;
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& client = *f.client;
    f.screenshot(QStringLiteral("meeting-page"));

    // The notes tab carries the notes' settings; the other type is picked there and stored.
    ASSERT_TRUE(client.click("page tab", "Meeting Notes")) << client.tree().toStdString();
    ASSERT_TRUE(client.act("push button", "Meeting Note Settings")) << client.tree().toStdString();
    ASSERT_TRUE(client.find("dialog", "Meeting Note Settings")) << client.tree().toStdString();
    ASSERT_TRUE(client.click("combo box", "Meeting Type"));
    ASSERT_TRUE(client.click("menu item", "Standup")) << client.tree().toStdString();
    f.screenshot(QStringLiteral("meeting-notes-settings"));
    ASSERT_TRUE(client.act("push button", "Save")) << client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return f.meeting->meetingTypeID() == QStringLiteral("standup"); }));
    EXPECT_EQ(f.meeting->meetingTypeNameSnapshot(), "Standup");
    EXPECT_EQ(f.meeting->meetingScratchNotes(), "Budget?");
    EXPECT_FALSE(f.fakes.modelContainer.mainContext().hasChanges());
    EXPECT_TRUE(waitUntil([&] { return client.matching("dialog", "Meeting Note Settings").isEmpty(); }));

    // Regenerated by the loopback model with the new type's prompt and the scratch notes.
    ASSERT_TRUE(client.act("push button", "Regenerate Notes"));
    ASSERT_TRUE(waitUntil([&] {
        return f.meeting->meetingNotesText() == QStringLiteral("## Blockers\nNone this week.");
    })) << f.prompts.join("\n---\n").toStdString();
    ASSERT_EQ(f.prompts.size(), 1);
    EXPECT_TRUE(f.prompts[0].contains(QStringLiteral("Standup notes: list the blockers.")))
        << f.prompts[0].toStdString();
    EXPECT_TRUE(f.prompts[0].contains(QStringLiteral("Budget?")));
    EXPECT_TRUE(f.prompts[0].contains(QStringLiteral("Shall we start?")));
    EXPECT_TRUE(waitUntil([&] { return f.app->toasts()->message() == QLatin1String("Meeting notes regenerated"); }));
    EXPECT_TRUE(waitUntil([&] { return !f.page()->isRegeneratingMeetingNotes(); }));
    EXPECT_FALSE(f.fakes.modelContainer.mainContext().hasChanges());
}

// Retranscribe on a meeting's page, pressed with the pointer, a mode picked in its sheet and confirmed: the user stays
// under Meetings, on the meeting's page, which now shows the new version's speakers' lines in place of the old ones.
TEST(MeetingPageDesktopTest, RetranscribeKeepsTheUserUnderMeetingsOnTheNewVersion)
{
    if (meetingPageDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingPageDesktopTest.InAPrivateDesktop)";
    MeetingPageDesktop f;
    // A recording that a speech model can be sent, and a mode whose model tells the speakers apart.
    test::writeToneWav(f.meeting->audioRecording()->filePath());
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ModelConfig diarizing;
    diarizing.modelId = QStringLiteral("gpt-4o-transcribe-diarize");
    diarizing.providerId = QStringLiteral("openai");
    diarizing.accessTypeRaw = QStringLiteral("direct");
    auto mode = TranscriptionMode::make(
        {.name = QStringLiteral("Speakers apart"), .identifySpeakers = true, .sttModelConfig = diarizing});
    mode->setToolDefinitions({});
    f.fakes.modelContainer.mainContext().insert(mode);
    f.fakes.modelContainer.mainContext().save();
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& client = *f.client;
    const std::shared_ptr<AudioRecording> recording = f.meeting->audioRecording();
    QStringList shown;
    const auto shownLines = [&] {
        QHash<QString, qreal> places;
        QQuickItem* page = test::quickItemNamed(f.window->contentItem(), "meetingPage");
        meetingPageSegmentTexts(page, page, places);
        shown = places.keys();
        shown.sort();
        return shown;
    };
    ASSERT_TRUE(waitUntil([&] { return shownLines().contains(QStringLiteral("Shall we start?")); }))
        << shown.join(" | ").toStdString();

    ASSERT_TRUE(client.click("push button", "Retranscribe")) << client.tree().toStdString();
    ASSERT_TRUE(client.click("list item", "Speakers apart")) << client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<test::AccessibleNode> row = client.find("list item", "Speakers apart");
        return row && row->hasState(QStringLiteral("selected"));
    })) << "the mode clicked is the sheet's choice";
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = test::quickItemNamed(f.window->contentItem(), "retranscribeConfirm");
        return confirm && confirm->isVisible() && confirm->isEnabled() && confirm->width() > 0;
    }));
    const QPoint at = meetingPageScreenPoint(confirm, QPointF(confirm->width() / 2, confirm->height() / 2));
    ASSERT_TRUE(x11MovePointer(at.x(), at.y()) && x11SetButtonDown(1, true) && x11SetButtonDown(1, false));

    // The new version is made and kept, then shown.
    std::shared_ptr<Transcript> again;
    ASSERT_TRUE(waitUntil([&] {
        again = recording->activeTranscription();
        return again && again != f.meeting && again->isMeeting();
    })) << f.prompts.join("\n---\n").toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return (f.page() && QUuid(f.page()->meetingId()) == again->id())
            || f.app->mainViewModel()->selectedItemRaw() != QLatin1String("meetings");
    }));
    EXPECT_EQ(f.app->mainViewModel()->selectedItemRaw(), QStringLiteral("meetings"))
        << "the user is still under Meetings";
    ASSERT_TRUE(f.page()) << "the meeting's page is gone";
    EXPECT_EQ(QUuid(f.page()->meetingId()), again->id()) << "on the new version";
    EXPECT_TRUE(waitUntil([&] {
        return shownLines() == QStringList{meetingPageRetranscribedLines[1], meetingPageRetranscribedLines[0]};
    })) << shown.join(" | ").toStdString();
    EXPECT_FALSE(f.app->transcriptsLibrary()->hasSelection()) << "nothing opened in the transcripts library";
    // The meeting keeps the name it was given; the new words do not rename it.
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* title = test::quickItemNamed(f.window->contentItem(), "meetingTitle");
        return title && title->property("text").toString() == QStringLiteral("Budget review");
    })) << "the page's title is not the meeting's name";
    f.screenshot(QStringLiteral("meeting-page-retranscribed"), {QSize(1100, 700), QSize(1366, 768), QSize(1920, 1080)});
}

TEST(MeetingPageDesktopTest, EditScratchNotes)
{
    if (meetingPageDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingPageDesktopTest.InAPrivateDesktop)";
    MeetingPageDesktop f;
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& client = *f.client;
    ASSERT_TRUE(client.click("page tab", "Scratch Notes")) << client.tree().toStdString();
    QQuickItem* editor = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return editor = test::quickItemNamed(f.window->contentItem(), "scratchNotesEditor"); }));
    auto* bridge = qobject_cast<MarkdownEditorsWebViewBridge*>(editor->property("bridge").value<QObject*>());
    ASSERT_TRUE(waitUntil([&] { return bridge && bridge->controller() && bridge->controller()->hasLoadedPage(); }))
        << "the editor's page never loaded";

    // Focused by a click (the editor's page names its text area), typed into with the keyboard at the end of
    // the notes; each change is saved.
    ASSERT_TRUE(client.click("text", "Notes editor")) << client.tree().toStdString();
    ASSERT_TRUE(x11SetKeyDown("Control_L", true) && x11SetKeyDown("End", true) && x11SetKeyDown("End", false)
        && x11SetKeyDown("Control_L", false));
    ASSERT_TRUE(meetingPageDesktopType(QStringLiteral(" hiring")));
    ASSERT_TRUE(waitUntil([&] {
        return f.meeting->meetingScratchNotes().value_or(QString()).trimmed() == QStringLiteral("Budget? hiring");
    })) << f.meeting->meetingScratchNotes().value_or("<none>").toStdString();
    EXPECT_FALSE(f.fakes.modelContainer.mainContext().hasChanges());
    EXPECT_EQ(f.page()->selectedTabRaw(), "scratchNotes");

    // Deleted elsewhere while its page is open: the page says so and goes back to the list.
    f.fakes.modelContainer.mainContext().remove(f.meeting);
    f.fakes.modelContainer.mainContext().save();
    EXPECT_TRUE(waitUntil([&] { return f.app->toasts()->message() == QLatin1String("This meeting was deleted."); }));
    EXPECT_TRUE(waitUntil([&] { return f.page() == nullptr; }));
    EXPECT_TRUE(client.find("text", "Search meetings")) << "the list is back";
}

TEST(MeetingPageDesktopTest, ExportAMeeting)
{
    if (meetingPageDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingPageDesktopTest.InAPrivateDesktop)";
    MeetingPageDesktop f;
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& client = *f.client;

    // The speaker subtitles, to the file the save question names.
    const QString srt = f.dir.filePath(QStringLiteral("budget.srt"));
    f.fakes.fileDialogs.savePath = srt;
    ASSERT_TRUE(client.act("push button", "Export"));
    ASSERT_TRUE(client.click("menu item", "Speaker Transcript (SRT)")) << client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(srt); }));
    ASSERT_EQ(f.fakes.fileDialogs.saveRequests.size(), 1);
    EXPECT_EQ(f.fakes.fileDialogs.saveRequests[0].suggestedName, "meeting_2025-03-05_140709_speakers.srt");
    QFile subtitles(srt);
    ASSERT_TRUE(subtitles.open(QIODevice::ReadOnly));
    EXPECT_TRUE(subtitles.readAll().startsWith("1\n00:00:00,000 --> 00:00:03,500\nAda: Shall we start?\n"));
    EXPECT_TRUE(waitUntil([&] { return f.app->toasts()->message() == QLatin1String("Transcript exported"); }));

    // The notes, under the meeting's header.
    const QString notes = f.dir.filePath(QStringLiteral("notes.txt"));
    f.fakes.fileDialogs.savePath = notes;
    ASSERT_TRUE(client.act("push button", "Export"));
    ASSERT_TRUE(client.click("menu item", "Meeting Notes"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(notes); }));
    QFile document(notes);
    ASSERT_TRUE(document.open(QIODevice::ReadOnly));
    EXPECT_TRUE(document.readAll().startsWith("Meeting Transcript\n==================\n\nTitle: Budget review\n"));

    // The recording, over a file the save question confirmed replacing.
    const QString audio = f.dir.filePath(QStringLiteral("kept.wav"));
    {
        QFile old(audio);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    f.fakes.fileDialogs.savePath = audio;
    ASSERT_TRUE(client.act("push button", "Export"));
    ASSERT_TRUE(client.click("menu item", "Audio File"));
    ASSERT_TRUE(waitUntil([&] { return f.app->toasts()->message() == QLatin1String("Audio exported"); }));
    QFile copied(audio);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copied.readAll().startsWith("RIFF"));

    // Back to the list.
    ASSERT_TRUE(client.act("push button", "Back"));
    EXPECT_TRUE(waitUntil([&] { return f.page() == nullptr; }));
    EXPECT_TRUE(client.find("text", "Search meetings"));
}
