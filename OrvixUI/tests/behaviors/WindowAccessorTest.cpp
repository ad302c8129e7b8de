/*
 * Drives a WindowAccessor by hand: it is put into and taken out of real windows, and a recorder
 * notes which callback was told of which window. Changes are only queued, so each check first lets
 * the posted events run, and the number of turns between changes is part of what is tested. The
 * windows need not be shown, since the content item alone links the accessor to its window.
 */
#include "behaviors/WindowAccessor.h"
#include "TestSupport.h"

#include <QPointer>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;

namespace {

// Counts the reports of one accessor, by the callback that made each.
struct WindowAccessorReports {
    // The windows are bare pointers, so an entry can outlive its window: compare such a pointer,
    // do not follow it.
    QList<QPair<QString, QQuickWindow*>> calls;
    WindowAccessor::Callback named(const QString& name)
    {
        // The callback holds this recorder by address, so the tests declare the recorder before
        // the accessor, which is then destroyed first.
        return [this, name](QQuickWindow* window) { calls.append({name, window}); };
    }
};

} // namespace

TEST(WindowAccessorTest, ReportsEachDistinctWindowOnceOnALaterTurnWithTheNewestCallback)
{
    QQuickWindow first;
    QQuickWindow second;
    WindowAccessorReports reports;
    WindowAccessor accessor;
    accessor.update(reports.named("made"));
    accessor.update(reports.named("older"));
    accessor.update(reports.named("newest"));
    accessor.setParentItem(first.contentItem());
    EXPECT_TRUE(reports.calls.isEmpty()) << "never inside the change itself";
    EXPECT_TRUE(accessor.hasPendingCallback());
    test::handlePostedEvents();
    ASSERT_EQ(reports.calls.size(), 1) << "the changes before the turn make one check";
    EXPECT_EQ(reports.calls.first(), qMakePair(QStringLiteral("newest"), &first));

    // Out of the window and back into the same one: nothing new to tell.
    accessor.setParentItem(nullptr);
    test::handlePostedEvents();
    accessor.setParentItem(first.contentItem());
    test::handlePostedEvents();
    // A new callback alone causes no report for a window already told, yet it is kept: the second
    // window's report carries "again".
    accessor.update(reports.named("again"));
    test::handlePostedEvents();
    EXPECT_EQ(reports.calls.size(), 1);

    // Another window is told, to the callback in place then.
    accessor.setParentItem(second.contentItem());
    test::handlePostedEvents();
    ASSERT_EQ(reports.calls.size(), 2);
    EXPECT_EQ(reports.calls.last(), qMakePair(QStringLiteral("again"), &second));
    EXPECT_EQ(accessor.observedWindow(), &second);
}

TEST(WindowAccessorTest, AnAccessorGoneBeforeItsTurnAndAWindowGoneSinceItsReport)
{
    WindowAccessorReports reports;
    {
        QQuickWindow window;
        auto accessor = std::make_unique<WindowAccessor>();
        accessor->update(reports.named("gone"));
        accessor->setParentItem(window.contentItem());
        // Destroyed with its check still queued and the window still alive, so the silence comes
        // from the accessor's end and not the window's.
        accessor.reset();
        test::handlePostedEvents();
    }
    EXPECT_TRUE(reports.calls.isEmpty()) << "a destroyed accessor reports nothing";

    WindowAccessor accessor;
    accessor.update(reports.named("kept"));
    {
        QQuickWindow window;
        accessor.setParentItem(window.contentItem());
        test::handlePostedEvents();
        accessor.setParentItem(nullptr);
    }
    test::handlePostedEvents();
    EXPECT_EQ(accessor.observedWindow(), nullptr) << "the window it reported is gone";
    // This window may get the address of the destroyed one, so remembering a bare address could
    // make it look already told. The count of 2 is one report for each window, with none for
    // leaving.
    QQuickWindow next;
    accessor.setParentItem(next.contentItem());
    test::handlePostedEvents();
    ASSERT_EQ(reports.calls.size(), 2);
    EXPECT_EQ(reports.calls.last().second, &next);
}
