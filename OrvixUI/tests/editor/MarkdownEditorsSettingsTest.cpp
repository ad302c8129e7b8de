/*
 * Holds three enums to the strings they are stored as: one template walks an enum's full case list
 * beside the expected strings, in order and both ways, then checks that near misses convert to
 * nothing.
 */
#include "editor/MarkdownEditorsSettings.h"
#include "assistant/AssistantChatToolRecords.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

template <class Enum>
void expectRawValues(const QStringList& raw, const QStringList& rejected)
{
    const QList<Enum> all = Enum::allCases();
    // Both lists are indexed together below, so their sizes must agree first. A failure leaves
    // only this helper, and the checks of the other enums still run.
    ASSERT_EQ(all.size(), raw.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rawValue(), raw[i]);
        EXPECT_EQ(Enum::fromRawValue(raw[i]), all[i]) << raw[i].toStdString();
    }
    for (const QString& text : rejected)
        EXPECT_FALSE(Enum::fromRawValue(text)) << '"' << text.toStdString() << '"';
}

} // namespace

// The raw values other components store and compare: the case names exactly, matched whole and by case.
TEST(MarkdownEditorsSettingsTest, RawValuesAreTheCaseNamesMatchedExactly)
{
    expectRawValues<MarkdownEditorsMode>({"debug", "transcript"}, {"Transcript", "transcript ", " debug", "", "DEBUG"});
    expectRawValues<MarkdownEditorsNativeScrollerVisibility>(
        {"automatic", "hidden", "visible", "panelAutoHidingOverlay"},
        {"panelautohidingoverlay", "Visible", "auto", ""});
    expectRawValues<AssistantChatToolProgressStatus>(
        {"pending", "running", "completed", "failed"}, {"complete", "Completed", "fail", ""});
}
