/*
 * Drives the completion command row without running a command, waiting for a clock or touching the
 * real clipboard. The fixture plugs its own test function, scheduler and clipboard writer into the
 * row. A test calls test() on the row, which parks a coroutine on a promise; answer() then fulfils
 * the promise and lets the row take the result. Time moves only through advance(), which runs the
 * work that has fallen due. An answer therefore needs a started test before it, and each test
 * builds its own fixture.
 */
#include "rows/CompletionCommandRowModel.h"

#include "TestSupport.h"

#include <qcoro/qcorofuture.h>

#include <QFuture>
#include <QPromise>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

using namespace orvix;
using TestResult = CompletionCommandRowModel::TestResult;

namespace {

// A test function whose results the test hands over one at a time (each call waits for its gate to be renamed),
// and a timer the test fires by hand.
struct CompletionRowFixture {
    CompletionCommandRowModel row;
    QStringList tested;
    QStringList clipboard;
    // Keyed by the due time on the fixture's clock; a multimap, because two pieces of work may
    // fall due at the same moment.
    std::multimap<double, std::function<void()>> timers;
    double now = 0;
    // The answer of the call that waits, through a future (awaiting a signal that carries Qt's private tag
    // would bind a reference to null inside QCoro).
    std::shared_ptr<QPromise<TestResult>> gate;

    // The three callbacks keep a plain pointer to the fixture, so it has to stay at one address
    // for as long as the row may call them.
    CompletionRowFixture()
    {
        // Runs up to the co_await as soon as it is called, so the command is recorded and the gate
        // is in place when the row's test() returns.
        row.setTestFunction([this](QString command) -> QCoro::Task<TestResult> {
            tested << command;
            gate = std::make_shared<QPromise<TestResult>>();
            gate->start();
            QFuture<TestResult> opened = gate->future();
            co_return co_await std::move(opened);
        });
        row.setScheduler([this](int ms, std::function<void()> work) { timers.emplace(now + ms, std::move(work)); });
        row.setClipboardWriter([this](const QString& text) { clipboard << text; });
    }
    void answer(const TestResult& result)
    {
        // Emptying the gate first makes a second answer without a new test fail at the assertion,
        // and leaves room for a gate that a new test may open while events are handled.
        const std::shared_ptr<QPromise<TestResult>> waiting = std::exchange(gate, nullptr);
        ASSERT_TRUE(waiting) << "no test is waiting for its answer";
        waiting->addResult(result);
        waiting->finish();
        // The waiting coroutine resumes through the event queue; without this the checks after
        // answer() would still see the row testing.
        test::handlePostedEvents();
    }
    void advance(double ms)
    {
        now += ms;
        while (!timers.empty() && timers.begin()->first <= now) {
            // The work is moved out and its entry erased before the call, because it may schedule
            // more work and change the map. The loop then looks at the front again, so work added
            // with a due time already reached runs in the same advance.
            auto work = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            work();
        }
    }
};

} // namespace

TEST(CompletionCommandRowModelTest, TemplateGivesHeaderPreviewAndButtons)
{
    struct Case {
        const char* name;
        QString text;
        bool hasCommand;
        QString preview;
        QString action;
    };
    // The preview trims each line, drops the blank ones and joins the rest with three spaces, so
    // five lines of which two are blank become "first   second   third".
    const Case cases[] = {
        {"empty", QString(), false, QString(), QStringLiteral("Add")},
        {"blanks and newlines", QStringLiteral("  \n\t\n "), false, QString(), QStringLiteral("Add")},
        {"one line", QStringLiteral("  say done  "), true, QStringLiteral("say done"), QStringLiteral("Edit")},
        {"several lines, some blank", QStringLiteral("\n first \n\n   \n\tsecond\n third  \n"), true,
            QStringLiteral("first   second   third"), QStringLiteral("Edit")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompletionRowFixture f;
        f.row.setCommandTemplate(c.text);
        EXPECT_EQ(f.row.hasCommand(), c.hasCommand);
        EXPECT_EQ(f.row.commandPreview(), c.preview);
        EXPECT_EQ(f.row.headerActionTitle(), c.action);
        EXPECT_EQ(f.row.testEnabled(), c.hasCommand);
        EXPECT_EQ(f.row.hasCommand(), c.hasCommand); // Clear follows the same rule
        EXPECT_EQ(f.row.showsPreview(), c.hasCommand);
        // An expanded row hides the preview even when there is a command.
        f.row.setExpanded(true);
        EXPECT_FALSE(f.row.showsPreview());
    }
    // A bare row without the fixture, since the fixture would have given it a test function.
    CompletionCommandRowModel row;
    row.setShell(QStringLiteral("/usr/bin/fish"));
    EXPECT_EQ(
        row.description(), QStringLiteral("Runs after each transcription with your login shell (/usr/bin/fish -lc)."));
    EXPECT_FALSE(row.hasTestFunction());
}

TEST(CompletionCommandRowModelTest, TestShowsFailuresUntilSuccessEditOrClear)
{
    CompletionRowFixture f;
    // Listens before the template is set, so the counts below also show that setCommandTemplate()
    // does not report an edit, while edit() and clear() do.
    QSignalSpy edited(&f.row, &CompletionCommandRowModel::commandTemplateEdited);
    f.row.setCommandTemplate(QStringLiteral(" exit 3 "));
    f.row.test();
    EXPECT_TRUE(f.row.isTesting());
    EXPECT_FALSE(f.row.testEnabled());
    f.row.test(); // a second press while testing starts nothing
    // The command is passed on with its blanks; only the preview is trimmed.
    EXPECT_EQ(f.tested, QStringList{QStringLiteral(" exit 3 ")});

    f.answer(TestResult::failure(QStringLiteral("Exited with status 3"), QStringLiteral("boom")));
    EXPECT_FALSE(f.row.isTesting());
    EXPECT_TRUE(f.row.hasFailure());
    EXPECT_EQ(f.row.failureMessage(), QStringLiteral("Exited with status 3"));
    EXPECT_TRUE(f.row.failureHasDetails());
    EXPECT_EQ(f.row.failureDetails(), QStringLiteral("boom"));
    EXPECT_EQ(f.row.commandTemplate(), QStringLiteral(" exit 3 ")); // the template is kept

    // A collapse keeps the failure for the next expansion.
    f.row.setExpanded(true);
    f.row.setExpanded(false);
    EXPECT_TRUE(f.row.hasFailure());

    // Absent details and empty details are told apart.
    f.row.test();
    EXPECT_FALSE(f.row.hasFailure()); // a new test clears the old failure at its start
    f.answer(TestResult::failure(QStringLiteral("No details"), std::nullopt));
    EXPECT_FALSE(f.row.failureHasDetails());
    f.row.test();
    f.answer(TestResult::failure(QStringLiteral("Empty details"), QString()));
    EXPECT_TRUE(f.row.failureHasDetails());
    EXPECT_EQ(f.row.failureDetails(), QString());

    f.row.test();
    f.answer(TestResult::success(QStringLiteral("fine")));
    EXPECT_FALSE(f.row.hasFailure());

    f.row.test();
    f.answer(TestResult::failure(QStringLiteral("again"), std::nullopt));
    f.row.edit(QStringLiteral(" exit 4 "));
    EXPECT_FALSE(f.row.hasFailure());
    EXPECT_EQ(edited.count(), 1);

    f.row.test();
    f.answer(TestResult::failure(QStringLiteral("again"), std::nullopt));
    f.row.clear();
    EXPECT_FALSE(f.row.hasFailure());
    EXPECT_EQ(f.row.commandTemplate(), QString());
    EXPECT_EQ(f.row.headerActionTitle(), QStringLiteral("Add"));
    EXPECT_EQ(edited.count(), 2);
    // Clearing is reported as an edit to an empty template, so a listener needs no separate case
    // for it.
    EXPECT_EQ(edited.last().first().toString(), QString());
}

TEST(CompletionCommandRowModelTest, AResultAfterAnEditIsStillApplied)
{
    CompletionRowFixture f;
    f.row.setCommandTemplate(QStringLiteral("false"));
    f.row.test();
    f.row.edit(QStringLiteral("true"));
    f.row.setExpanded(false);
    EXPECT_TRUE(f.row.isTesting()); // neither the edit nor the collapse cancels it
    f.answer(TestResult::failure(QStringLiteral("Exited with status 1"), std::nullopt));
    EXPECT_TRUE(f.row.hasFailure());
    // The test ran the text as it was when test() was called, so the failure now shown belongs to
    // "false" although the template reads "true".
    EXPECT_EQ(f.tested, QStringList{QStringLiteral("false")});
    // One added blank is enough of an edit to clear the failure.
    f.row.edit(QStringLiteral("true "));
    EXPECT_FALSE(f.row.hasFailure());
}

TEST(CompletionCommandRowModelTest, BlankTemplateStartsNoTest)
{
    CompletionRowFixture f;
    f.row.setCommandTemplate(QStringLiteral("   "));
    // Calls the row directly, so the row itself must refuse a blank template and not leave that to
    // a disabled button.
    f.row.test();
    EXPECT_FALSE(f.row.isTesting());
    EXPECT_TRUE(f.tested.isEmpty());
}

TEST(CompletionCommandRowModelTest, CheckMarkLastsFromTheLatestCopy)
{
    CompletionRowFixture f;
    const QString output = QStringLiteral("$ORVIX_TRANSCRIPT_OUTPUT");
    const QString original = QStringLiteral("$ORVIX_ORIGINAL_TRANSCRIPT_OUTPUT");
    f.row.copyVariable(output);
    EXPECT_EQ(f.row.copiedVariableName(), output);
    // The first reset is due at 1500 and the second copy, made at 1000, sets another for 2500. The
    // clock then stops at 1600, 2499 and 2500, and only the last stop clears the mark.
    f.advance(1000);
    f.row.copyVariable(output); // again within 1.5 s
    f.advance(600); // the first copy's reset is due and does nothing
    EXPECT_EQ(f.row.copiedVariableName(), output);
    f.advance(899);
    EXPECT_EQ(f.row.copiedVariableName(), output);
    f.advance(1);
    EXPECT_EQ(f.row.copiedVariableName(), QString());

    f.row.copyVariable(output);
    f.row.copyVariable(original); // the check mark moves at once
    EXPECT_EQ(f.row.copiedVariableName(), original);
    // A repeated copy writes to the clipboard again, even while its check mark is still showing.
    EXPECT_EQ(f.clipboard, (QStringList{output, output, output, original}));
}
