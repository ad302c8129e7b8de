#include "LayoutMetrics.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(LayoutMetricsTest, ObservationReRunsOnceAfterChangesOnTheNextTurn)
{
    QObject context;
    QProperty<int> a(1), b(10);
    QList<int> seen;
    withObservationTracking([&] { return a.value() + b.value(); }, [&](int sum) { seen.append(sum); }, &context);
    EXPECT_EQ(seen, QList<int>{11});

    a = 2;
    b = 20; // two changes before the event loop turns: one re-run
    EXPECT_EQ(seen, QList<int>{11});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (QList<int>{11, 22}));

    a = 3; // still tracked after a re-run
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen.last(), 23);
}

TEST(LayoutMetricsTest, ExpressionReadingNoPropertyRunsOnce)
{
    QObject context;
    int plain = 1;
    int runs = 0;
    withObservationTracking([&] { return plain; }, [&](int) { ++runs; }, &context);
    plain = 2;
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}
