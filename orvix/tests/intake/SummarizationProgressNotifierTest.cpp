/*
 * Checks how the progress notice of a summary turns a stage and a kind of source into a bar
 * position, and how long the notice lives. The notifier shows its notice when constructed, follows
 * the model it shares with the test, and takes the notice down on finish(), after which neither a
 * second finish() nor a model update brings it back.
 */
#include "intake/SummarizationProgressNotifier.h"
#include "notifications/PanelNotificationManager.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(SummarizationProgressNotifierTest, TheBarFollowsTheStageWithinItsSourcesList)
{
    using Step = SummarizationStep;
    using Kind = SummarizationSourceKind;
    // The values fit a stage's place divided by the length of its source's list: 0.6 is 3/5 for
    // audio and 2/3 is the third of three steps counted from zero for a document. For an unknown
    // source 0.125 and 0.625 are 1/8 and 5/8. Completed and failed both fill the bar, so a failure
    // does not leave it part way.
    const struct {
        Step step;
        Kind kind;
        double fraction;
    } cases[] = {
        {Step::transcribingAudio, Kind::audio, 0.6},
        {Step::extractingAudio, Kind::video, 0.5},
        {Step::summarizingTranscript, Kind::document, 2.0 / 3.0},
        // Not in the audio list: the list of a source not known applies.
        {Step::fetchingCaptions, Kind::audio, 0.125},
        {Step::extractingAudio, Kind::unknown, 0.625},
        {Step::completed, Kind::video, 1.0},
        {Step::failed, Kind::document, 1.0},
        {Step::downloadingDependencies, Kind::audio, 0.0},
        {Step::preparing, Kind::unknown, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step.rawValue().toStdString() + " " + c.kind.rawValue().toStdString());
        EXPECT_DOUBLE_EQ(SummarizationProgressNotifier::fraction(c.step, c.kind), c.fraction);
    }
}

TEST(SummarizationProgressNotifierTest, ItShowsOneNoticeDrivesItsBarAndTakesItDownOnce)
{
    PanelNotificationManager notifications{{.configuration = [] { return PanelNotificationConfiguration(); },
        .display =
            [] {
                return std::optional(
                    DisplayInfo{.id = 1, .name = QStringLiteral("test"), .frame = QRectF(0, 0, 1000, 800)});
            }}};
    // Shared, so the test can keep driving the model after handing it to the notifier.
    auto model = std::make_shared<SummarizationProgressModel>(
        QStringLiteral("example.com"), SummarizationStep::preparing, SummarizationSourceKind::unknown);
    int taps = 0;
    SummarizationProgressNotifier notifier(notifications, model, [&] { ++taps; });
    ASSERT_EQ(notifications.activeNotifications().size(), 1);
    // A copy of the notice, so its tap handler can be called directly without a click on a window.
    const PanelNotificationData shown = notifications.activeNotifications().first();
    EXPECT_EQ(shown.title, QStringLiteral("Summarizing"));
    EXPECT_EQ(shown.duration, std::optional<double>(0));
    EXPECT_EQ(shown.progressBarStyle, PanelNotificationProgressBarStyle::summarizer);
    PanelNotificationPanelModel* panel = notifications.panel(notifier.notificationId());
    ASSERT_NE(panel, nullptr);
    EXPECT_DOUBLE_EQ(panel->progress(), 0.0);

    // An empty argument leaves that part of the model as it was. Here only the stage changes and
    // the kind stays unknown, giving 5/8; the next update changes only the kind and keeps the
    // stage, giving 2/5.
    model->update(std::nullopt, SummarizationStep::extractingAudio);
    EXPECT_DOUBLE_EQ(panel->progress(), 0.625);
    // A change of kind alone moves the bar for the same stage.
    model->update(std::nullopt, std::nullopt, SummarizationSourceKind::audio);
    EXPECT_DOUBLE_EQ(panel->progress(), 0.4);
    shown.onTap();
    EXPECT_EQ(taps, 1);

    notifier.finish();
    EXPECT_TRUE(notifications.activeNotifications().isEmpty());
    // Both calls come after the end and must have no effect, even though the model is still alive
    // and reports a new stage.
    notifier.finish();
    model->update(std::nullopt, SummarizationStep::completed);
    EXPECT_TRUE(notifier.isFinished());
    EXPECT_TRUE(notifications.activeNotifications().isEmpty());
}
