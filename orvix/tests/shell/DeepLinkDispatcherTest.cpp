#include "shell/DeepLinkDispatcher.h"
#include "TestSupport.h"
#include "shell/DictationCommands.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

class RecordingDictation : public DictationCommands {
public:
    DictationState current = DictationState::idle;
    QStringList calls;
    DictationState state() const override { return current; }
    void startDictation(DictationInitiator i) override
    {
        calls << (i == DictationInitiator::iOSKeyboard ? "start:keyboard" : "start:app");
    }
    QCoro::Task<void> stopDictation(DictationInitiator i) override
    {
        calls << (i == DictationInitiator::iOSKeyboard ? "stop:keyboard" : "stop:app");
        co_return;
    }
    void pauseDictation() override { calls << "pause"; }
    void resumeDictation() override { calls << "resume"; }
    void cancelDictation(DictationInitiator i) override
    {
        calls << (i == DictationInitiator::app ? "cancel:app" : "cancel:other");
    }
};

class Modes : public DeepLinkModeSource {
public:
    QList<DeepLinkMode> modes;
    bool failing = false;
    std::optional<QList<DeepLinkMode>> allModes() override
    {
        if (failing)
            return std::nullopt;
        return modes;
    }
    std::optional<QList<DeepLinkMode>> modesWithId(const QUuid& id) override
    {
        if (failing)
            return std::nullopt;
        QList<DeepLinkMode> found;
        for (const DeepLinkMode& m : modes)
            if (m.id == id)
                found << m;
        return found;
    }
};

struct DeepLinkFixture {
    RecordingDictation dictation;
    Modes modes;
    QStringList activated;
    int hides = 0;
    DeepLinkDispatcher dispatcher{{.dictation = [this] { return &dictation; },
        .modes = [this] { return &modes; },
        .setActiveTranscriptionMode = [this](const DeepLinkMode& m) { activated << m.name; },
        .hideMainWindow = [this] { ++hides; }}};

    // Each link runs in a turn of the event loop of its own, a stop in one more after it.
    void open(const QStringList& links)
    {
        dispatcher.open(links);
        test::handlePostedEvents(2);
    }
};

const QUuid emailId = QUuid::createUuid();
const QUuid notesId = QUuid::createUuid();

} // namespace

TEST(DeepLinkDispatcherTest, EveryRouteReachesTheRightAction)
{
    struct Case {
        QString link;
        DictationState state;
        QStringList calls;
        QStringList activated;
        int hides;
    };
    const QString email = emailId.toString(QUuid::WithoutBraces);
    const Case cases[] = {
        {"orvix://dictation/start", DictationState::idle, {"start:keyboard"}, {}, 1},
        {"orvix://dictation/start?modeName=Email", DictationState::idle, {"start:keyboard"}, {"Email"}, 1},
        // A name that matches nothing starts with the current mode; the identifier is ignored then.
        {"orvix://dictation/start?modeName=Nope&modeId=" + email, DictationState::idle, {"start:keyboard"}, {}, 1},
        {"orvix://dictation/start?modeId=" + email, DictationState::idle, {"start:keyboard"}, {"Email"}, 1},
        {"orvix://dictation/start?modeId=not-a-uuid", DictationState::idle, {"start:keyboard"}, {}, 1},
        {"orvix://dictation/stop", DictationState::recording, {"stop:keyboard"}, {}, 1},
        {"orvix://dictation/pause", DictationState::recording, {"pause"}, {}, 1},
        {"orvix://dictation/pause", DictationState::paused, {}, {}, 1},
        {"orvix://dictation/resume", DictationState::paused, {"resume"}, {}, 1},
        {"orvix://dictation/resume", DictationState::recording, {}, {}, 1},
        {"orvix://dictation/cancel", DictationState::transcribing, {"cancel:app"}, {}, 1},
        {"orvix://mode/set/Notes", DictationState::idle, {}, {"Notes"}, 1},
        {"orvix://mode/set/Nothing", DictationState::idle, {}, {}, 1},
        {"orvix://settings", DictationState::idle, {}, {}, 0},
        {"orvix://login-callback?token=abc", DictationState::idle, {}, {}, 0},
        // Scheme and route are compared as the link was written.
        {"ORVIX://dictation/stop", DictationState::recording, {}, {}, 0},
        {"orvix://Dictation/stop", DictationState::recording, {}, {}, 0},
        {"Orvix-Dev://dictation/pause", DictationState::recording, {}, {}, 0},
        {"orvix://Mode/set/Notes", DictationState::idle, {}, {}, 0},
    };
    for (const Case& c : cases) {
        DeepLinkFixture f;
        f.modes.modes = {{emailId, "Email"}, {notesId, "Notes"}};
        f.dictation.current = c.state;
        f.open({c.link});
        EXPECT_EQ(f.dictation.calls, c.calls) << qPrintable(c.link);
        EXPECT_EQ(f.activated, c.activated) << qPrintable(c.link);
        EXPECT_EQ(f.hides, c.hides) << qPrintable(c.link);
    }
}

TEST(DeepLinkDispatcherTest, BadLinksAreRejectedAndTheRestStillRun)
{
    DeepLinkFixture f;
    f.open({"https://example.com/dictation/start", "orvix://no-such-route", "orvix://dictation/cancel",
        "orvix://dictation/start"});
    EXPECT_EQ(f.dictation.calls, (QStringList{"cancel:app", "start:keyboard"}));
    EXPECT_EQ(f.hides, 2);
}

TEST(DeepLinkDispatcherTest, FailedModeLookupStillStarts)
{
    DeepLinkFixture f;
    f.modes.failing = true;
    f.open({"orvix://dictation/start?modeName=Email"});
    EXPECT_EQ(f.dictation.calls, QStringList{"start:keyboard"});
    EXPECT_TRUE(f.activated.isEmpty());
}

TEST(DeepLinkDispatcherTest, TheSettingsLinkOpensSettingsOnItsSection)
{
    QList<std::optional<QString>> opened;
    int hides = 0;
    DeepLinkDispatcher dispatcher{{.dictation = [] { return nullptr; },
        .modes = [] { return nullptr; },
        .setActiveTranscriptionMode = [](const DeepLinkMode&) {},
        .hideMainWindow = [&] { ++hides; },
        .openSettings = [&](const std::optional<QString>& section) { opened << section; }}};
    dispatcher.open({"orvix://settings", "orvix://settings?section=Advanced", "orvix://settings/extra"});
    test::handlePostedEvents(2);
    EXPECT_EQ(opened, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("Advanced")}));
    EXPECT_EQ(hides, 0) << "the window stays in front";
}

TEST(DeepLinkDispatcherTest, TheCreateModeLinkOpensTheFormAndKeepsTheWindow)
{
    int opened = 0;
    int hides = 0;
    DeepLinkDispatcher dispatcher{{.dictation = [] { return nullptr; },
        .modes = [] { return nullptr; },
        .setActiveTranscriptionMode = [](const DeepLinkMode&) {},
        .hideMainWindow = [&] { ++hides; },
        .openCreateMode = [&] { ++opened; }}};
    dispatcher.open({"orvix://create-mode"});
    test::handlePostedEvents(1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(hides, 0);
}
