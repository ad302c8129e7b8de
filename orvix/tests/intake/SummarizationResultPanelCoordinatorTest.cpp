/*
 * Checks where result panels are placed and how they are opened, moved and dismissed. A pure
 * function computes the origin from the setting, the visible screen area and the panel size; the
 * coordinator keeps a panel per result id and applies that origin on opening and again when the
 * setting changes. A dismissal can start from the window, the application state or the
 * coordinator, and must clear panel and result once whichever way it comes.
 */
#include "intake/SummarizationResultPanelCoordinator.h"
#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(SummarizationResultPanelCoordinatorTest, PanelsGoIntoTheColumnTheSettingNamesCentredVertically)
{
    using Position = SummarizerWindowPosition;
    const QSizeF size = SummarizationResultPanelCoordinator::defaultPanelSize;
    // The origins follow from a panel of 520 by 660 and a side margin of 40. On the first screen,
    // right gives 1440 - 40 - 520 = 880, centre gives (1440 - 520) / 2 = 460, and the height gives
    // 25 + (875 - 660) / 2 = 132.5. The screen's own origin has to be added: at -1920, left gives
    // -1880.
    const struct {
        Position position;
        QRectF visible;
        QPointF origin;
    } cases[] = {
        {Position::right, QRectF(0, 25, 1440, 875), QPointF(880, 132.5)},
        {Position::left, QRectF(0, 25, 1440, 875), QPointF(40, 132.5)},
        {Position::center, QRectF(0, 25, 1440, 875), QPointF(460, 132.5)},
        // A second screen to the left of the first.
        {Position::left, QRectF(-1920, 0, 1920, 1080), QPointF(-1880, 210)},
        {Position::right, QRectF(-1920, 0, 1920, 1080), QPointF(-560, 210)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position.rawValue().toStdString());
        EXPECT_EQ(SummarizationResultPanelCoordinator::panelOrigin(c.position, c.visible, size), c.origin);
    }
}

namespace {

// Builds real floating panels but counts them and reports a fixed screen of 1400 by 1000, so
// positions do not depend on the machine's display.
struct PanelCoordinatorFixture {
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    AppState appState;
    int made = 0;
    SummarizationResultPanelCoordinator panels{appState, settings,
        {.makePanel =
                [this](SummarizationResult*, const FloatingPanelConfiguration& configuration, const QRectF& frame,
                    FloatingPanelPresentedBinding binding) {
                    ++made;
                    return new FloatingPanel(configuration, frame, std::move(binding));
                },
            .presentationScreenFrame = [] { return std::optional<QRectF>(QRectF(0, 0, 1400, 1000)); },
            .screenFrameOf = [](const FloatingPanel&) { return std::optional<QRectF>(QRectF(0, 0, 1400, 1000)); }}};

    SummarizationResult* result() { return new SummarizationResult(QUuid::createUuid()); }
};

} // namespace

TEST(SummarizationResultPanelCoordinatorTest, OnePanelPerResultMovedWithTheSettingAndDismissedEveryWayOnce)
{
    PanelCoordinatorFixture f;
    SummarizationResult* first = f.result();
    f.appState.setSummarizationResult(first);
    f.panels.present(first, false);
    // Presenting the same result again must reuse its panel, so the count stays at 1.
    f.panels.present(first, true);
    EXPECT_EQ(f.made, 1);
    FloatingPanel* panel = f.panels.panel(first->id());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // With the setting untouched the panel is centred: (1400 - 520) / 2 = 440 and (1000 - 660) / 2
    // = 170.
    EXPECT_EQ(panel->position(), QPoint(440, 170));

    f.settings.setValue(
        SettingsKeys::summarizerWindowPosition, SummarizerWindowPosition(SummarizerWindowPosition::left));
    // The open panel moves within the setValue() call, with no pass of the event loop in between.
    EXPECT_EQ(panel->position(), QPoint(40, 170));

    // A second result: a second panel at the same column; closing its window clears only that result.
    SummarizationResult* second = f.result();
    f.panels.present(second, false);
    EXPECT_EQ(f.panels.panelIds().size(), 2);
    f.panels.panel(second->id())->closePanel();
    EXPECT_EQ(f.panels.panelIds(), QList<QUuid>{first->id()});
    // The application state still names the first result, because the closed window belonged to
    // another id.
    EXPECT_EQ(f.appState.summarizationResult(), first);

    // The panel's close control goes through the application state, whose dismissal closes the window, which
    // comes back to a dismissal already under way.
    const QUuid firstId = first->id();
    f.appState.dismissSummarizationResult(firstId);
    EXPECT_TRUE(f.panels.panelIds().isEmpty());
    EXPECT_EQ(f.appState.summarizationResult(), nullptr);
    // A repeated dismissal of an id without a panel must be harmless.
    f.panels.dismissResult(firstId, false);
    // Runs what the closing windows posted while the fixture is still alive.
    test::handlePostedEvents();
}
