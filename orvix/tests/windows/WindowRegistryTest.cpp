/*
 * Checks that WindowRegistry creates a declared window on first use, then shows and hides that
 * same window. The registry gets a callback listing the existing windows and a factory for an
 * identifier, while the test keeps ownership of the windows.
 */
#include "windows/WindowRegistry.h"

#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;

TEST(WindowRegistryTest, OpensOnceFocusesAfterwardsAndHidesWithoutClosing)
{
    // Owns the windows and is declared before the registry, whose callbacks refer to it.
    std::vector<std::unique_ptr<QWindow>> windows;
    WindowRegistry registry([&] {
        QList<QWindow*> list;
        for (auto& w : windows)
            list.append(w.get());
        return list;
    });
    int created = 0;
    // The factory sets no object name, so the lookup below works only if the registry ties the
    // identifier to the window it gets back.
    registry.registerWindow("dictationPreview", [&] {
        ++created;
        windows.push_back(std::make_unique<QWindow>());
        return windows.back().get();
    });

    registry.openOrFocusWindow("dictationPreview");
    QWindow* window = registry.findWindow("dictationPreview");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());

    registry.closeOrHideWindow("dictationPreview");
    EXPECT_FALSE(window->isVisible());
    registry.openOrFocusWindow("dictationPreview");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(created, 1);

    // An identifier nothing declares opens nothing.
    registry.openOrFocusWindow("confetti");
    registry.closeOrHideWindow("confetti");
    EXPECT_EQ(windows.size(), 1u);
}

TEST(WindowRegistryTest, OnlyTheFirstWindowWithAnIdentifierIsAffected)
{
    QWindow first, second;
    first.setObjectName("main");
    second.setObjectName("main");
    first.show();
    second.show();
    // The order of this list decides which of the two equally named windows counts as the first.
    WindowRegistry registry([&] { return QList<QWindow*>{&first, &second}; });
    registry.closeOrHideWindow("main");
    EXPECT_FALSE(first.isVisible());
    EXPECT_TRUE(second.isVisible());
}
