/*
 * Checks three decisions that do not depend on each other: whether a paste may go to the focused
 * field and the reason if not, the default for the mouse button on a first run, and the order
 * number a new writing tool gets. Each test builds its own fake desktop, settings or store, calls
 * one function and compares the result.
 */
#include "permissions/PastePreflight.h"
#include "DesktopAccessibility.h"
#include "assistant/ConversationSession.h"
#include "modes/TranscriptionMode.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContainer.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include "TestSupport.h"
#include "tools/ToolDefinition.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace orvix;

TEST(PastePreflightTest, TheFirstFailingQuestionGivesTheReasonWhenTheFieldCanBeRead)
{
    using Focus = DesktopAccessibility::FocusedElement;
    struct Case {
        const char* name;
        bool trusted;
        std::optional<qint64> pid;
        std::optional<Focus> focus;
        PasteTargetReadiness expected;
    };
    // The rows follow the order of the questions: each refusing row passes those before it and
    // fails at its own. Focus{std::nullopt} is a focused element whose settability is unknown,
    // refused like a read-only one, while a bare std::nullopt means that no element has the focus.
    const Case cases[] = {
        {"accessibility off: the paste is trusted", false, 42, Focus{false}, {true, std::nullopt}},
        {"nothing in front", true, std::nullopt, Focus{true}, {false, "No frontmost application found"}},
        {"no focus", true, 42, std::nullopt, {false, "No focused UI element found"}},
        {"read-only focus", true, 42, Focus{false}, {false, "Current focus does not support text input"}},
        {"settability unknown", true, 42, Focus{std::nullopt}, {false, "Current focus does not support text input"}},
        {"editable field", true, 42, Focus{true}, {true, std::nullopt}},
    };
    for (const Case& c : cases) {
        // A new fake for each row starts its query counters at zero, which the check below relies
        // on.
        FakeDesktopAccessibility accessibility;
        accessibility.trusted = c.trusted;
        accessibility.frontmostPid = c.pid;
        accessibility.focus = c.focus;
        EXPECT_EQ(checkPasteTargetReadiness(accessibility), c.expected) << c.name;
        if (!c.trusted) {
            EXPECT_EQ(accessibility.frontmostQueries + accessibility.focusQueries, 0) << "the field is not read";
        }
    }
}

TEST(PastePreflightTest, MouseShortcutDefaultAppliesOncePerStore)
{
    namespace K = SettingsKeys;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);

    applyMouseShortcutFirstRunDefault(settings);
    EXPECT_EQ(settings.value(K::mouseRecordingButtonNumber), std::nullopt) << "the middle button pastes here";
    EXPECT_TRUE(settings.value(K::hasInitializedMouseShortcutDefaults));

    // A button already stored stays.
    InMemoryUserDefaults other;
    // Has defaults of its own but shares the cloud store with the first settings. The button is
    // stored before the call, so the default meets a choice already made.
    Settings otherSettings(other, cloud);
    otherSettings.setValue(K::mouseRecordingButtonNumber, std::optional<qint64>(4));
    applyMouseShortcutFirstRunDefault(otherSettings);
    EXPECT_EQ(otherSettings.value(K::mouseRecordingButtonNumber), 4);
    EXPECT_TRUE(otherSettings.value(K::hasInitializedMouseShortcutDefaults));
}

TEST(PastePreflightTest, NextWritingToolOrderCountsWritingToolsOnly)
{
    test::TempDir dir;
    // The store file lies in the temporary directory. That is declared first and so removed last,
    // after the container is gone.
    store::ModelContainer container({{1, 0, 0},
                                        store::Schema::of<AudioRecording, Transcript, TranscriptionMode, ToolDefinition,
                                            ConversationSession, ConversationMessage, Speaker, SpeakerSegment>()},
        store::ModelConfiguration::file(QDir(dir.path()).filePath("tools.store")));
    auto& context = container.mainContext();
    // Without a writing tool the numbering starts at 1.
    EXPECT_EQ(nextWritingToolOrder(context), 1);

    auto add = [&](ToolScope scope, qint64 order) {
        auto tool = std::make_shared<ToolDefinition>();
        tool->setScope(scope);
        tool->setOrder(order);
        context.insert(tool);
    };
    add(ToolScope::transcription, 20);
    EXPECT_EQ(nextWritingToolOrder(context), 1) << "transcription tools do not count";
    add(ToolScope::writing, -5);
    add(ToolScope::writing, -2);
    // The result is the highest order plus one: of -5 and -2 that is -1. A maximum that started
    // from 0 would give 1 here.
    EXPECT_EQ(nextWritingToolOrder(context), -1) << "no lower bound";
    add(ToolScope::writing, 0);
    add(ToolScope::writing, 7);
    add(ToolScope::writing, 3);
    context.save();
    // The highest is 7, so 8 comes next, although 3 was inserted last and the transcription tool
    // has 20. The earlier results were read before save(), so unsaved tools count too.
    EXPECT_EQ(nextWritingToolOrder(context), 8);
}
