#include "dictation/KeyboardSimulatorService.h"
#include "KeySynthesizer.h"
#include "Pasteboard.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using Combination = KeySynthesizer::Combination;

namespace {

const Pasteboard::Item imageAndText{{{"image/png", "PNG"}, {"text/plain", "user text"}}};

// The service over a clipboard in memory holding the user's image and text, keys that are recorded, and
// a clock moved by hand. "The target" reads the pasted text with pasteboard.fetchLastWrite().
struct SimulatorFixture {
    FakePasteboard pasteboard;
    FakeKeySynthesizer keys;
    ManualDelayScheduler scheduler;
    std::optional<KeyboardSimulatorService> simulator{std::in_place, pasteboard, keys, nullptr, scheduler};
    KeyboardSimulatorService& service = *simulator;

    SimulatorFixture() { pasteboard.writeItems({imageAndText}); }
    // Runs a paste to its end, whether the paste key was sent; it waits on nothing the fakes do not give at once.
    bool paste(const QString& text, ClipboardPreservation preservation)
    {
        QCoro::Task<bool> task = service.pasteText(text, preservation);
        scheduler.advance(0ms);
        return test::await(std::move(task));
    }
};

} // namespace

// A target whose paste key inserts the primary selection (xterm) finds the text there as well; the primary
// selection is given up with the clipboard's restore, and never taken for any other target.
TEST(KeyboardSimulatorServiceTest, APrimarySelectionPasteHoldsTheTextThereUntilTheRestore)
{
    SimulatorFixture f;
    f.paste("Hello there", ClipboardPreservation::full());
    EXPECT_EQ(f.pasteboard.primaryText, std::nullopt);
    f.pasteboard.fetchLastWrite();
    test::handlePostedEvents();

    f.keys.primaryPaste = true;
    f.paste("Into the terminal", ClipboardPreservation::full());
    EXPECT_EQ(f.pasteboard.primaryText, "Into the terminal");
    EXPECT_EQ(f.pasteboard.plainText(), "Into the terminal");
    f.scheduler.advance(500ms);
    f.pasteboard.fetchLastWrite();
    test::handlePostedEvents();
    EXPECT_EQ(f.pasteboard.items(), QList<Pasteboard::Item>{imageAndText});
    EXPECT_EQ(f.pasteboard.primaryText, std::nullopt);

    // The next dictation restores the last one's clipboard before its own paste: the primary selection goes too.
    f.paste("First", ClipboardPreservation::full());
    f.keys.primaryPaste = false;
    f.paste("Second", ClipboardPreservation::full());
    EXPECT_EQ(f.pasteboard.primaryText, std::nullopt);
}

TEST(KeyboardSimulatorServiceTest, TheUsersClipboardComesBackOnceTheTargetHasTheText)
{
    SimulatorFixture f;
    f.paste("Hello there", ClipboardPreservation::full());
    EXPECT_EQ(f.keys.sent, QList<Combination>{Combination::paste});
    EXPECT_EQ(f.pasteboard.plainText(), "Hello there");
    EXPECT_TRUE(f.service.hasPendingRestore());

    // 500 ms on, the target has not asked for the text yet: the restore waits for it.
    f.scheduler.advance(500ms);
    EXPECT_EQ(f.pasteboard.plainText(), "Hello there");
    f.pasteboard.fetchLastWrite();
    test::handlePostedEvents();
    EXPECT_EQ(f.pasteboard.items(), QList<Pasteboard::Item>{imageAndText});
    EXPECT_FALSE(f.service.hasPendingRestore());

    // A target that never asks: the clipboard is back 2 s later all the same.
    f.paste("Nobody reads this", ClipboardPreservation::full());
    f.scheduler.advance(500ms);
    EXPECT_EQ(f.pasteboard.plainText(), "Nobody reads this");
    f.scheduler.advance(2000ms);
    EXPECT_EQ(f.pasteboard.items(), QList<Pasteboard::Item>{imageAndText});

    // Already read within the 500 ms: back at 500 ms.
    f.paste("Read at once", ClipboardPreservation::full());
    f.pasteboard.fetchLastWrite();
    f.scheduler.advance(500ms);
    EXPECT_EQ(f.pasteboard.items(), QList<Pasteboard::Item>{imageAndText});
}

TEST(KeyboardSimulatorServiceTest, WhatTheUserDidMeanwhileStays)
{
    {
        SCOPED_TRACE("a copy by the user within the 500 ms");
        SimulatorFixture f;
        f.paste("Dictated", ClipboardPreservation::full());
        f.pasteboard.fetchLastWrite();
        f.pasteboard.copyByUser("copied meanwhile");
        f.scheduler.advance(3000ms);
        EXPECT_EQ(f.pasteboard.plainText(), "copied meanwhile");
        EXPECT_FALSE(f.service.hasPendingRestore());
    }
    {
        SCOPED_TRACE("the same text written again still counts as ours");
        SimulatorFixture f;
        f.paste("Dictated", ClipboardPreservation::full());
        f.pasteboard.copyByUser(" Dictated\n");
        f.pasteboard.fetchLastWrite();
        f.scheduler.advance(500ms);
        EXPECT_EQ(f.pasteboard.items(), QList<Pasteboard::Item>{imageAndText});
    }
    {
        SCOPED_TRACE("a dictation started before the restore restores first");
        SimulatorFixture f;
        f.paste("Dictated", ClipboardPreservation::full());
        f.service.restorePendingClipboardIfNeeded();
        EXPECT_EQ(f.pasteboard.items(), QList<Pasteboard::Item>{imageAndText});
        const qint64 count = f.pasteboard.changeCount();
        f.scheduler.advance(3000ms);
        EXPECT_EQ(f.pasteboard.changeCount(), count) << "the timer finds nothing to do";
    }
}

TEST(KeyboardSimulatorServiceTest, PreservationKinds)
{
    {
        SCOPED_TRACE("none keeps the text");
        SimulatorFixture f;
        f.paste("Stays", ClipboardPreservation::none());
        EXPECT_FALSE(f.service.hasPendingRestore());
        f.scheduler.advance(3000ms);
        EXPECT_EQ(f.pasteboard.plainText(), "Stays");
    }
    {
        SCOPED_TRACE("an unchanged snapshot taken earlier is the one given back");
        SimulatorFixture f;
        ClipboardSnapshot earlier = f.service.captureClipboardSnapshot();
        earlier.items = {Pasteboard::Item{{{"text/plain", "as it was"}}}};
        EXPECT_TRUE(f.service.resolveClipboardSnapshot(ClipboardPreservation::validatedSnapshot(earlier)).quick);
        f.paste("Dictated", ClipboardPreservation::validatedSnapshot(earlier));
        f.pasteboard.fetchLastWrite();
        f.scheduler.advance(500ms);
        EXPECT_EQ(f.pasteboard.plainText(), "as it was");
    }
    {
        SCOPED_TRACE("a snapshot the user has since changed is taken again");
        SimulatorFixture f;
        const ClipboardSnapshot earlier = f.service.captureClipboardSnapshot();
        f.pasteboard.copyByUser("newer copy");
        const auto resolved = f.service.resolveClipboardSnapshot(ClipboardPreservation::validatedSnapshot(earlier));
        EXPECT_FALSE(resolved.quick);
        EXPECT_EQ(resolved.snapshot->items.first().representations.first().data, "newer copy");
    }
    {
        SCOPED_TRACE("an empty clipboard comes back empty; blank text is never restored over");
        SimulatorFixture f;
        f.pasteboard.writeItems({});
        f.paste("Dictated", ClipboardPreservation::full());
        f.pasteboard.fetchLastWrite();
        f.scheduler.advance(500ms);
        EXPECT_TRUE(f.pasteboard.items().isEmpty());
        f.paste(" \n", ClipboardPreservation::full());
        EXPECT_FALSE(f.service.hasPendingRestore());
    }
}

TEST(KeyboardSimulatorServiceTest, AClipboardWhoseContentIsNotKnownIsNotGivenBackOlderOrEmpty)
{
    // Another application's newest copy could not be read: what the fake still holds is older than it.
    for (const ClipboardPreservation& preservation :
        {ClipboardPreservation::full(), ClipboardPreservation::validatedSnapshot({{imageAndText}, 1})}) {
        SCOPED_TRACE(preservation.description().toStdString());
        SimulatorFixture f;
        f.pasteboard.contentKnown = false;
        EXPECT_TRUE(f.paste("Dictated", preservation));
        EXPECT_EQ(f.keys.sent, QList<Combination>{Combination::paste});
        f.pasteboard.fetchLastWrite();
        f.scheduler.advance(3000ms);
        test::handlePostedEvents();
        EXPECT_EQ(f.pasteboard.plainText(), "Dictated") << "an older clipboard was given back";
        EXPECT_FALSE(f.service.hasPendingRestore());
    }
}

TEST(KeyboardSimulatorServiceTest, KeysWaitForTheModifiersAndNeedOnlySyntheticKeys)
{
    SimulatorFixture f;
    // The shortcut's modifier is still down twice, then up: the paste waits in between.
    f.keys.heldAnswers = {true, true, false};
    QCoro::Task<bool> task = f.service.pasteText("Waited", ClipboardPreservation::none());
    EXPECT_TRUE(f.keys.sent.isEmpty());
    f.scheduler.advance(10ms);
    EXPECT_TRUE(f.keys.sent.isEmpty());
    f.scheduler.advance(10ms);
    test::await(std::move(task));
    EXPECT_EQ(f.keys.sent, QList<Combination>{Combination::paste});

    // Held for good: the paste goes after 300 ms all the same.
    f.keys.sent.clear();
    f.keys.heldAnswers = QList<bool>(100, true);
    QCoro::Task<bool> held = f.service.pasteText("Held", ClipboardPreservation::none());
    f.scheduler.advance(290ms);
    EXPECT_TRUE(f.keys.sent.isEmpty());
    f.scheduler.advance(10ms);
    test::await(std::move(held));
    EXPECT_EQ(f.keys.sent, QList<Combination>{Combination::paste});

    // Without synthetic keys (no XTest), or with a keyboard map that has no key for the paste, the text still
    // goes on the clipboard and its restore is armed, but the paste reports that no key went.
    f.keys.heldAnswers.clear();
    for (const bool available : {false, true}) {
        SCOPED_TRACE(available ? "no key in the keyboard map" : "no synthetic keys");
        f.keys.sent.clear();
        f.keys.available = available;
        f.keys.keysInKeymap = false;
        EXPECT_FALSE(f.paste("Not sent", ClipboardPreservation::full()));
        EXPECT_TRUE(f.keys.sent.isEmpty());
        EXPECT_EQ(f.pasteboard.plainText(), "Not sent");
        EXPECT_TRUE(f.service.hasPendingRestore());
    }
    f.keys.available = false;
    QCoro::Task<> submit = f.service.simulateSubmit();
    test::await(std::move(submit));
    EXPECT_TRUE(f.keys.sent.isEmpty());

    f.keys.available = true;
    f.keys.keysInKeymap = true;
    QCoro::Task<> trustedSubmit = f.service.simulateSubmit();
    f.scheduler.advance(119ms);
    EXPECT_TRUE(f.keys.sent.isEmpty());
    f.scheduler.advance(1ms);
    test::await(std::move(trustedSubmit));
    EXPECT_EQ(f.keys.sent, QList<Combination>{Combination::submit});
}

QCoro::Task<> markSimulatorWaitDone(QCoro::Task<bool> task, bool& done, bool& fetched);

// Where no clipboard of ours reaches other applications, the text is typed instead: after the modifiers are up,
// the user's clipboard untouched, no paste key, and nothing awaited from a target that fetches nothing.
TEST(KeyboardSimulatorServiceTest, KeysThatTypeTextTypeItWithoutTheClipboard)
{
    SimulatorFixture f;
    f.keys.typing = true;
    f.keys.heldAnswers = {true, false};
    const qint64 count = f.pasteboard.changeCount();
    QCoro::Task<bool> task = f.service.pasteText("Grüße, Жора", ClipboardPreservation::full());
    EXPECT_TRUE(f.keys.typed.isEmpty());
    f.scheduler.advance(10ms);
    EXPECT_TRUE(test::await(std::move(task)));
    EXPECT_EQ(f.keys.typed, QStringList{QString::fromUtf8("Grüße, Жора")});
    EXPECT_TRUE(f.keys.sent.isEmpty());
    EXPECT_EQ(f.pasteboard.changeCount(), count);
    EXPECT_EQ(f.pasteboard.items(), QList<Pasteboard::Item>{imageAndText});
    EXPECT_FALSE(f.service.hasPendingRestore());
    // What checks the field after the paste waits until the desktop has taken the last typed key, longer than
    // a clipboard's fetch, and no longer than its own limit.
    f.keys.pending = true;
    bool ended = false;
    bool taken = false;
    QCoro::Task<> waiting = markSimulatorWaitDone(f.service.waitUntilPasteFetched(), ended, taken);
    f.scheduler.advance(1000ms);
    EXPECT_FALSE(ended);
    f.keys.pending = false;
    f.scheduler.advance(10ms);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(taken);
    test::await(std::move(waiting));
    f.keys.pending = true;
    EXPECT_TRUE(f.paste("Stuck", ClipboardPreservation::full()));
    ended = false;
    QCoro::Task<> stuck = markSimulatorWaitDone(f.service.waitUntilPasteFetched(), ended, taken);
    f.scheduler.advance(KeyboardSimulatorService::typedKeysLimit);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(taken) << "keys the desktop never took";
    test::await(std::move(stuck));
    f.keys.pending = false;

    // Keys the desktop does not let through (a refused consent): nothing typed, and the caller falls back.
    f.keys.typed.clear();
    f.keys.available = false;
    EXPECT_FALSE(f.paste("Not typed", ClipboardPreservation::full()));
    EXPECT_TRUE(f.keys.typed.isEmpty());
    EXPECT_EQ(f.pasteboard.items(), QList<Pasteboard::Item>{imageAndText});
}

// A paste key sent when our text never reached the clipboard pastes whatever the user copied before.
TEST(KeyboardSimulatorServiceTest, NoPasteKeyWhenTheTextDidNotReachTheClipboard)
{
    const struct {
        const char* name;
        bool refused;
        bool pasted;
    } cases[] = {
        {"the desktop refused the write", true, false},
        {"a clipboard manager took the clipboard over with our text", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorFixture f;
        f.pasteboard.refuseWrites = c.refused;
        f.pasteboard.owned = false;
        QCoro::Task<bool> task = f.service.pasteText("Dictated", ClipboardPreservation::full());
        f.scheduler.advance(100ms);
        EXPECT_EQ(test::await(std::move(task)), c.pasted);
        EXPECT_EQ(f.keys.sent.size(), c.pasted ? 1 : 0);
        EXPECT_EQ(f.pasteboard.plainText(), c.refused ? "user text" : "Dictated");
        EXPECT_EQ(f.service.hasPendingRestore(), c.pasted);
    }
}

// Quitting within the restore's wait: the user's clipboard is given back on the way out, unless the user has
// copied something since.
TEST(KeyboardSimulatorServiceTest, AQuitGivesBackAClipboardStillToBeRestored)
{
    for (const bool copiedMeanwhile : {false, true}) {
        SCOPED_TRACE(copiedMeanwhile ? "the user copied meanwhile" : "the pasted text still there");
        SimulatorFixture f;
        EXPECT_TRUE(f.paste("Dictated", ClipboardPreservation::full()));
        if (copiedMeanwhile)
            f.pasteboard.copyByUser("copied meanwhile");
        ASSERT_TRUE(f.service.hasPendingRestore());
        f.simulator.reset();
        if (copiedMeanwhile)
            EXPECT_EQ(f.pasteboard.plainText(), "copied meanwhile");
        else
            EXPECT_EQ(f.pasteboard.items(), QList<Pasteboard::Item>{imageAndText});
        f.scheduler.advance(3000ms);
    }
}

QCoro::Task<> markSimulatorWaitDone(QCoro::Task<bool> task, bool& done, bool& fetched)
{
    fetched = co_await std::move(task);
    done = true;
}

// What asks the target over the accessibility bus after a paste waits until the target has fetched the text
// (on X11 it fetches it from us while handling the key, and a blocking call into it would stall both), until
// the clipboard changed under it, or at most 500 ms; only the last means the target never took the text.
TEST(KeyboardSimulatorServiceTest, TheWaitForTheTargetsFetchEndsWithTheFetchAChangeOrTheLimit)
{
    SimulatorFixture f;
    // Whether the wait still runs 100 ms on and has ended 10 ms after `meanwhile`, and what it said.
    bool fetched = false;
    const auto endsOnlyAfter = [&f, &fetched](const std::function<void()>& meanwhile) {
        bool ended = false;
        QCoro::Task<> marking = markSimulatorWaitDone(f.service.waitUntilPasteFetched(), ended, fetched);
        f.scheduler.advance(100ms);
        const bool early = ended;
        meanwhile();
        f.scheduler.advance(10ms);
        test::await(std::move(marking));
        return !early && ended;
    };
    const std::chrono::milliseconds before = f.scheduler.now();
    EXPECT_TRUE(test::await(f.service.waitUntilPasteFetched())) << "no paste: nothing to wait for";
    EXPECT_EQ(f.scheduler.now(), before);

    f.paste("fetched", ClipboardPreservation::none());
    EXPECT_TRUE(endsOnlyAfter([&f] { f.pasteboard.fetchLastWrite(); }));
    EXPECT_TRUE(fetched);
    f.paste("replaced", ClipboardPreservation::none());
    EXPECT_TRUE(endsOnlyAfter([&f] { f.pasteboard.copyByUser("the user's copy"); }));
    EXPECT_TRUE(fetched) << "a clipboard manager that took the text over";
    f.paste("never read", ClipboardPreservation::none());
    EXPECT_TRUE(endsOnlyAfter([&f] { f.scheduler.advance(390ms); }));
    EXPECT_FALSE(fetched);
    f.paste("read at once", ClipboardPreservation::none());
    f.pasteboard.fetchLastWrite();
    EXPECT_TRUE(test::await(f.service.waitUntilPasteFetched()));
}
