/*
 * Pins when a dictated text gets a space in front because it follows a recent paste. The joiner
 * holds one record of window, text and time, which pasted replaces and forget clears; joined
 * compares a new text with that record and returns it either unchanged or with the space added.
 * Times are passed in by the caller, so no test waits.
 */
#include "dictation/ConsecutivePasteJoiner.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

const QDateTime joinerEpoch(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

} // namespace

TEST(ConsecutivePasteJoinerTest, ADictationAfterOrvixsOwnPasteIntoTheSameWindowGetsASpace)
{
    const struct {
        const char* name;
        const char* previous;
        const char* text;
        // True asks about window 7, which received the paste, and false about window 8.
        bool sameWindow;
        // Time from the paste to the new dictation. The limit is inclusive, as 180 s joins and 181
        // s does not, and a negative pause does not join.
        std::chrono::seconds elapsed;
        const char* expected;
    } cases[] = {
        {"right after, same window", "the oldest those", "had he married", true, 5s, " had he married"},
        {"after a sentence", "It rained.", "We stayed in.", true, 30s, " We stayed in."},
        {"at the limit", "young man", "he might", true, 180s, " he might"},
        {"past the limit", "young man", "he might", true, 181s, "he might"},
        {"another window", "young man", "he might", false, 5s, "he might"},
        {"a clock set back", "young man", "he might", true, -60s, "he might"},
        {"starts with a comma", "young man", ", he said", true, 5s, ", he said"},
        {"starts with a full stop", "young man", ".", true, 5s, "."},
        {"starts with a closing bracket", "(young man", ") he said", true, 5s, ") he said"},
        {"starts with a space", "young man", " he might", true, 5s, " he might"},
        {"starts on a new line", "young man", "\nhe might", true, 5s, "\nhe might"},
        {"previous ended with a space", "young man ", "he might", true, 5s, "he might"},
        {"previous ended with a line break", "Dear Bob,\n", "thanks", true, 5s, "thanks"},
        {"previous ended with an opening quote", "he said \"", "stay", true, 5s, "stay"},
        {"an empty dictation", "young man", "", true, 5s, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new joiner for each row, so that no paste is carried over from the row before.
        ConsecutivePasteJoiner joiner;
        joiner.pasted(7, QString::fromUtf8(c.previous), joinerEpoch);
        const QDateTime now = joinerEpoch.addSecs(c.elapsed.count());
        EXPECT_EQ(joiner.joined(QString::fromUtf8(c.text), c.sameWindow ? 7 : 8, now).toStdString(), c.expected);
    }
}

TEST(ConsecutivePasteJoinerTest, OnlyTheLastPasteIntoAKnownWindowCounts)
{
    ConsecutivePasteJoiner joiner;
    EXPECT_EQ(joiner.joined("first", 7, joinerEpoch), "first") << "nothing pasted before";

    joiner.pasted(7, "first", joinerEpoch);
    EXPECT_EQ(joiner.joined("second", std::nullopt, joinerEpoch.addSecs(1)), "second") << "the window is not known";

    // A paste into another window replaces the first: going back to the first window is not a dictation in a row.
    joiner.pasted(8, "elsewhere", joinerEpoch.addSecs(2));
    EXPECT_EQ(joiner.joined("second", 7, joinerEpoch.addSecs(3)), "second");
    // Asking changes nothing: the question about window 7 just before leaves the record for window
    // 8 in place.
    EXPECT_EQ(joiner.joined("second", 8, joinerEpoch.addSecs(3)), " second");

    // Each paste moves the start of the pause: three minutes after the latest, not after the first.
    joiner.pasted(8, "again", joinerEpoch.addSecs(150));
    // 300 - 150 is 150 s, inside the limit of 180 s. Counted from the paste at 2 s it would be 298
    // s and get no space.
    EXPECT_EQ(joiner.joined("third", 8, joinerEpoch.addSecs(300)), " third");

    // A paste into a window the desktop did not name, or one that may have failed, leaves nothing to join to.
    joiner.pasted(std::nullopt, "unknown", joinerEpoch.addSecs(301));
    // Window 8 had its last paste 152 s ago and would still join, so the paste into the unknown
    // window must have replaced that record.
    EXPECT_EQ(joiner.joined("fourth", 8, joinerEpoch.addSecs(302)), "fourth");
    joiner.pasted(8, "again", joinerEpoch.addSecs(303));
    joiner.forget();
    EXPECT_EQ(joiner.joined("fifth", 8, joinerEpoch.addSecs(304)), "fifth");
}
