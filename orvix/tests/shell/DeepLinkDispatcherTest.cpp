/*
 * Checks how links are turned into dictation commands, mode changes and opened windows. The
 * dispatcher gets its collaborators as callables, so the tests hand it doubles that write down
 * what they were asked to do. Opening links only queues them: the event loop has to turn before a
 * result can be checked. A bad link is dropped by itself and does not stop the ones after it.
 */
#include "shell/DeepLinkDispatcher.h"
#include "TestSupport.h"
#include "shell/DictationCommands.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Writes each command down as a short text. The commands do not change current, so a route sees
// exactly the state that the test has set.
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
        // Makes the function a coroutine, as its Task return type needs, and ends it without
        // waiting for anything.
        co_return;
    }
    void pauseDictation() override { calls << "pause"; }
    void resumeDictation() override { calls << "resume"; }
    void cancelDictation(DictationInitiator i) override
    {
        // Here app is told apart from all other initiators, whereas start and stop single out the
        // keyboard.
        calls << (i == DictationInitiator::app ? "cancel:app" : "cancel:other");
    }
};

// The two ways of finding nothing are kept apart: nullopt means the lookup itself failed, an empty
// list that no mode matched.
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
    // The callables capture this and hand out pointers to the members above, so the fixture must
    // neither move nor go away before its links have run. openSettings and openCreateMode are not
    // given, and the settings link in the route table has to cope with that.
    DeepLinkDispatcher dispatcher{{.dictation = [this] { return &dictation; },
        .modes = [this] { return &modes; },
        .setActiveTranscriptionMode = [this](const DeepLinkMode& m) { activated << m.name; }}};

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
    };
    // By default toString puts braces around the id; the links carry it without them.
    const QString email = emailId.toString(QUuid::WithoutBraces);
    // The state decides whether some links act: pausing while paused and resuming while recording
    // call nothing. Start and stop links act as the keyboard, but cancel acts as the app. The
    // settings and login links leave both lists empty, since they touch neither dictation nor
    // modes.
    const Case cases[] = {
        {"orvix://dictation/start", DictationState::idle, {"start:keyboard"}, {}},
        {"orvix://dictation/start?modeName=Email", DictationState::idle, {"start:keyboard"}, {"Email"}},
        // A name that matches nothing starts with the current mode; the identifier is ignored then.
        {"orvix://dictation/start?modeName=Nope&modeId=" + email, DictationState::idle, {"start:keyboard"}, {}},
        {"orvix://dictation/start?modeId=" + email, DictationState::idle, {"start:keyboard"}, {"Email"}},
        {"orvix://dictation/start?modeId=not-a-uuid", DictationState::idle, {"start:keyboard"}, {}},
        {"orvix://dictation/stop", DictationState::recording, {"stop:keyboard"}, {}},
        {"orvix://dictation/pause", DictationState::recording, {"pause"}, {}},
        {"orvix://dictation/pause", DictationState::paused, {}, {}},
        {"orvix://dictation/resume", DictationState::paused, {"resume"}, {}},
        {"orvix://dictation/resume", DictationState::recording, {}, {}},
        {"orvix://dictation/cancel", DictationState::transcribing, {"cancel:app"}, {}},
        {"orvix://mode/set/Notes", DictationState::idle, {}, {"Notes"}},
        {"orvix://mode/set/Nothing", DictationState::idle, {}, {}},
        {"orvix://settings", DictationState::idle, {}, {}},
        {"orvix://login-callback?token=abc", DictationState::idle, {}, {}},
        // Scheme and route are compared as the link was written.
        {"ORVIX://dictation/stop", DictationState::recording, {}, {}},
        {"orvix://Dictation/stop", DictationState::recording, {}, {}},
        {"Orvix-Dev://dictation/pause", DictationState::recording, {}, {}},
        {"orvix://Mode/set/Notes", DictationState::idle, {}, {}},
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps the calls of one link out of the next one's lists.
        // Modes and state have to be in place before the link is opened.
        DeepLinkFixture f;
        f.modes.modes = {{emailId, "Email"}, {notesId, "Notes"}};
        f.dictation.current = c.state;
        f.open({c.link});
        EXPECT_EQ(f.dictation.calls, c.calls) << qPrintable(c.link);
        EXPECT_EQ(f.activated, c.activated) << qPrintable(c.link);
    }
}

TEST(DeepLinkDispatcherTest, BadLinksAreRejectedAndTheRestStillRun)
{
    DeepLinkFixture f;
    // The first link has a foreign scheme and the second an unknown route, so neither calls
    // anything. The other two run in the order given, and the cancel is passed on even though the
    // state is idle.
    f.open({"https://example.com/dictation/start", "orvix://no-such-route", "orvix://dictation/cancel",
        "orvix://dictation/start"});
    EXPECT_EQ(f.dictation.calls, (QStringList{"cancel:app", "start:keyboard"}));
}

TEST(DeepLinkDispatcherTest, FailedModeLookupStillStarts)
{
    DeepLinkFixture f;
    // Both lookups now return nullopt. The start must not depend on them: dictation begins and no
    // mode is activated.
    f.modes.failing = true;
    f.open({"orvix://dictation/start?modeName=Email"});
    EXPECT_EQ(f.dictation.calls, QStringList{"start:keyboard"});
    EXPECT_TRUE(f.activated.isEmpty());
}

TEST(DeepLinkDispatcherTest, TheSettingsLinkOpensSettingsOnItsSection)
{
    QList<std::optional<QString>> opened;
    // Dictation and modes are null here, so these links have to work without either.
    DeepLinkDispatcher dispatcher{{.dictation = [] { return nullptr; },
        .modes = [] { return nullptr; },
        .setActiveTranscriptionMode = [](const DeepLinkMode&) {},
        .openSettings = [&](const std::optional<QString>& section) { opened << section; }}};
    // Without a query the section arrives as nullopt, and with one as the text written in the
    // link. The third link has an extra path part and opens nothing, which leaves two entries for
    // three links.
    dispatcher.open({"orvix://settings", "orvix://settings?section=Advanced", "orvix://settings/extra"});
    test::handlePostedEvents(2);
    EXPECT_EQ(opened, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("Advanced")}));
}

TEST(DeepLinkDispatcherTest, TheCreateModeLinkOpensTheForm)
{
    int opened = 0;
    DeepLinkDispatcher dispatcher{{.dictation = [] { return nullptr; },
        .modes = [] { return nullptr; },
        .setActiveTranscriptionMode = [](const DeepLinkMode&) {},
        .openCreateMode = [&] { ++opened; }}};
    // A single link needs a single turn of the event loop.
    dispatcher.open({"orvix://create-mode"});
    test::handlePostedEvents(1);
    EXPECT_EQ(opened, 1);
}
