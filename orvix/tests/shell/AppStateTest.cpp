/*
 * Checks the application's state object: when its setters signal a change, and what its dismiss
 * methods clear and close. Flags and records signal only when the new value differs under the
 * equality of its own type, so what counts as a change varies from one record to the next. Panels
 * are reached through hooks that the caller installs, and the tests use them to note which ids
 * were dismissed.
 */
#include "shell/AppState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

TEST(AppStateTest, FlagsNotifyOnlyOnRealChange)
{
    AppState state;
    QSignalSpy spy(&state, &AppState::presentAccessibilityPermissionAlertChanged);
    // The flag starts as false, so this is no change.
    state.setPresentAccessibilityPermissionAlert(false);
    EXPECT_EQ(spy.count(), 0);
    state.setPresentAccessibilityPermissionAlert(true);
    state.setPresentAccessibilityPermissionAlert(true);
    EXPECT_EQ(spy.count(), 1);
    state.setPresentAccessibilityPermissionAlert(false);
    EXPECT_EQ(spy.count(), 2);
}

TEST(AppStateTest, RecordsCompareByTheirOwnEquality)
{
    AppState state;
    QSignalSpy requests(&state, &AppState::summarizeRequestChanged);
    QSignalSpy fallbacks(&state, &AppState::transcriptionPasteFallbackChanged);
    QSignalSpy results(&state, &AppState::summarizationResultChanged);
    const QUuid id = QUuid::createUuid();

    // A summarise request is the same request when its id matches, whatever its link.
    state.setSummarizeRequest(SummarizeRequest{id, QUrl("https://a.example")});
    // Equality decides whether to notify, not whether to store: the new link replaces the old one
    // without a signal. Code that listens only to the signal would go on using the first link.
    state.setSummarizeRequest(SummarizeRequest{id, QUrl("https://b.example")});
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(state.summarizeRequest()->url, QUrl("https://b.example"));

    // A paste fallback compares both fields.
    state.setTranscriptionPasteFallback(TranscriptionPasteFallback{id, "one"});
    state.setTranscriptionPasteFallback(TranscriptionPasteFallback{id, "two"});
    EXPECT_EQ(fallbacks.count(), 2);

    // A summarisation result is identified by its id, even as another object.
    SummarizationResult first(id), sameId(id), other(QUuid::createUuid());
    // The state keeps a pointer to the object last set, not a copy, so sameId takes the place of
    // first although no signal goes out.
    state.setSummarizationResult(&first);
    state.setSummarizationResult(&sameId);
    EXPECT_EQ(results.count(), 1);
    EXPECT_EQ(state.summarizationResult(), &sameId);
    // Two real changes, to another id and then to null, take the count from 1 to 3.
    state.setSummarizationResult(&other);
    state.setSummarizationResult(nullptr);
    EXPECT_EQ(results.count(), 3);
}

TEST(AppStateTest, SummarizationResultNotifiesOnChangeAndAlwaysForNaN)
{
    SummarizationResult result(QUuid::createUuid());
    QSignalSpy spy(&result, &SummarizationResult::changed);
    result.setTitle("t");
    result.setTitle("t");
    EXPECT_EQ(spy.count(), 1);
    // NaN is not equal even to itself, so the repeated call counts as a change too: one signal for
    // the title and two for the duration make 3.
    result.setDuration(std::nan(""));
    result.setDuration(std::nan(""));
    EXPECT_EQ(spy.count(), 3);
}

TEST(AppStateTest, DismissingSummaryKeepsAnotherResultButClosesThatPanel)
{
    AppState state;
    QList<QUuid> dismissed;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // The hooks report two open panels, a and b, while only a belongs to the current result.
    state.setSummaryPanelHooks({.summaryPanelIds =
                                    [&] {
                                        return QList<QUuid>{a, b};
                                    },
        .dismissSummaryPanel = [&](const QUuid& id) { dismissed.append(id); }});
    SummarizationResult current(a);
    state.setSummarizationResult(&current);

    // The id is not that of the current result, so the result stays, but the panel with that id is
    // closed all the same.
    state.dismissSummarizationResult(b);
    EXPECT_EQ(state.summarizationResult(), &current);
    EXPECT_EQ(dismissed, QList<QUuid>{b});

    // Without an id the result is cleared and every listed panel is dismissed. The id b turns up a
    // second time because the hook returns a fixed list that does not drop closed panels.
    state.dismissSummarizationResult(std::nullopt);
    EXPECT_EQ(state.summarizationResult(), nullptr);
    EXPECT_EQ(dismissed, (QList<QUuid>{b, a, b}));
}

TEST(AppStateTest, DismissingPasteFallbackByIdAndWithout)
{
    AppState state;
    int panelUpdates = 0;
    QList<QUuid> dismissed;
    // The counter grows only when the hook is given an empty fallback, so showing one does not
    // count.
    state.setFallbackPanelHooks({.updateFallbackPanel = [&](const auto& fallback) { panelUpdates += fallback ? 0 : 1; },
        .dismissFallbackPanel = [&](const QUuid& id) { dismissed.append(id); }});
    const QUuid id = QUuid::createUuid(), other = QUuid::createUuid();
    state.setTranscriptionPasteFallback(TranscriptionPasteFallback{id, "text"});

    // Another id closes its own panel but leaves the stored fallback alone; only the matching id
    // below clears it.
    state.dismissTranscriptionPasteFallback(other);
    EXPECT_TRUE(state.transcriptionPasteFallback().has_value());
    state.dismissTranscriptionPasteFallback(id);
    EXPECT_FALSE(state.transcriptionPasteFallback().has_value());
    EXPECT_EQ(dismissed, (QList<QUuid>{other, id}));

    state.dismissTranscriptionPasteFallback(std::nullopt);
    EXPECT_EQ(panelUpdates, 1);
}

TEST(AppStateTest, SuppressionBeginsAndEnds)
{
    AppState state;
    state.beginMainWindowActivationSuppression(false);
    QSignalSpy suppress(&state, &AppState::suppressMainWindowActivationChanged);
    // Suppression is already on when the spy is attached, so this call emits nothing. It still
    // changes the keep-visible choice from false to true.
    state.beginMainWindowActivationSuppression(true);
    EXPECT_EQ(suppress.count(), 0);
    EXPECT_TRUE(state.keepMainWindowVisibleDuringSuppression());
    // Ending clears both values, so the keep-visible choice does not last into the next
    // suppression.
    state.endMainWindowActivationSuppression();
    EXPECT_FALSE(state.suppressMainWindowActivation());
    EXPECT_FALSE(state.keepMainWindowVisibleDuringSuppression());
}

TEST(AppStateTest, WindowActionsDoNothingUntilInstalled)
{
    AppState state;
    state.openMainWindow();
    int opened = 0;
    QSignalSpy spy(&state, &AppState::openMainWindowChanged);
    state.setOpenMainWindow([&] { ++opened; });
    state.setOpenMainWindow([&] { ++opened; });
    EXPECT_EQ(spy.count(), 2); // closures never compare equal
    // The second closure replaced the first, so one call adds one, not two.
    state.openMainWindow();
    EXPECT_EQ(opened, 1);
}
