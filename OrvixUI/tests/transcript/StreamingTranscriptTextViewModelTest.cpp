#include "transcript/StreamingTranscriptTextViewModel.h"
#include "TestSupport.h"
#include "panels/TooltipClock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using TextViewModel = StreamingTranscriptTextViewModel;

namespace {

// A model on a fake clock, with the row changes it reports counted.
struct TextViewModelFixture {
    FakeTooltipClock clock;
    TextViewModel model;
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
    QSignalSpy reset{&model, &QAbstractItemModel::modelReset};
    QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};

    TextViewModelFixture(const QString& confirmed, const QString& pending = {})
    {
        model.setClock(&clock);
        model.setConfirmedText(confirmed);
        model.setPendingText(pending);
        model.appear();
        clearCounts();
    }
    void clearCounts()
    {
        inserted.clear();
        removed.clear();
        reset.clear();
        changed.clear();
    }
    // Both texts change within one turn, as a binding sets them; the model reconciles on the next turn.
    void show(const QString& confirmed, const QString& pending = {})
    {
        model.setConfirmedText(confirmed);
        model.setPendingText(pending);
        test::handlePostedEvents();
    }
    QVariant role(int row, int role) const { return model.data(model.index(row), role); }
    // Each row as "<id> <current>[<<outgoing>][ ~]" (~: transitioning).
    QStringList rows() const
    {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row) {
            QString line = role(row, TextViewModel::SlotIdRole).toString() + u' '
                + (role(row, TextViewModel::HasCurrentRole).toBool()
                        ? role(row, TextViewModel::CurrentTextRole).toString()
                        : QStringLiteral("-"));
            if (role(row, TextViewModel::HasOutgoingRole).toBool())
                line += u'<' + role(row, TextViewModel::OutgoingTextRole).toString();
            if (role(row, TextViewModel::TransitioningRole).toBool())
                line += QStringLiteral(" ~");
            out << line;
        }
        return out;
    }
    int rowsIn(const QSignalSpy& spy) const
    {
        int count = 0;
        for (const QList<QVariant>& args : spy)
            count += args.at(2).toInt() - args.at(1).toInt() + 1;
        return count;
    }
};

} // namespace

TEST(StreamingTranscriptTextViewModelTest, ShowsTheFirstTextsSettledAndAppendsWithoutTransitions)
{
    // Pending words follow the confirmed words of their own paragraph.
    TextViewModelFixture f(QStringLiteral("one two\nthree"), QStringLiteral("\nfour"));
    EXPECT_EQ(f.rows(), (QStringList{"10000 one", "10001 two", "10002 three", "10003 four"}));
    EXPECT_EQ(f.model.displayedText(), QStringLiteral("one two\nthree four"));
    EXPECT_EQ(f.role(3, TextViewModel::CurrentIsPendingRole), true);
    EXPECT_EQ(f.role(2, TextViewModel::ParagraphIndexRole), 1);
    EXPECT_EQ(f.clock.pendingCount(), 0);

    // A word appended: one row inserted, the others untouched.
    f.show(QStringLiteral("one two\nthree"), QStringLiteral("\nfour five"));
    EXPECT_EQ(f.rows(), (QStringList{"10000 one", "10001 two", "10002 three", "10003 four", "10004 five"}));
    EXPECT_EQ(f.rowsIn(f.inserted), 1);
    EXPECT_EQ(f.removed.count() + f.reset.count() + f.changed.count(), 0);
    EXPECT_EQ(f.clock.pendingCount(), 0);
}

TEST(StreamingTranscriptTextViewModelTest, CorrectionsAndRemovalsEndOnTheirClock)
{
    TextViewModelFixture f(QStringLiteral("we met at noon"));
    f.show(QStringLiteral("we meet at noon"));
    // The corrected word's new slot takes the old one's row; the other rows stay.
    EXPECT_EQ(f.rows(), (QStringList{"10000 we", "10004 meet<met ~", "10002 at", "10003 noon"}));
    EXPECT_EQ(f.rowsIn(f.removed), 1);
    EXPECT_EQ(f.rowsIn(f.inserted), 1);
    EXPECT_EQ(f.reset.count(), 0);
    EXPECT_EQ(f.role(1, TextViewModel::CurrentRevealProgressRole), 1.0);
    EXPECT_EQ(f.role(1, TextViewModel::OutgoingRevealProgressRole), 0.0);
    EXPECT_EQ(f.model.displayedText(), QStringLiteral("we meet at noon"));
    f.clock.advance(0.259);
    EXPECT_EQ(f.rows()[1], QStringLiteral("10004 meet<met ~"));
    f.clock.advance(0.001);
    EXPECT_EQ(f.rows(), (QStringList{"10000 we", "10004 meet", "10002 at", "10003 noon"}));

    // A removed word fades where it was and its row goes after 0.22 s.
    f.show(QStringLiteral("we meet at"));
    EXPECT_EQ(f.rows(), (QStringList{"10000 we", "10004 meet", "10002 at", "10005 -<noon ~"}));
    EXPECT_EQ(f.model.displayedText(), QStringLiteral("we meet at"));
    f.clearCounts();
    f.clock.advance(0.219);
    EXPECT_EQ(f.model.count(), 4);
    f.clock.advance(0.001);
    EXPECT_EQ(f.rows(), (QStringList{"10000 we", "10004 meet", "10002 at"}));
    EXPECT_EQ(f.rowsIn(f.removed), 1);
    EXPECT_EQ(f.rowsIn(f.inserted), 0);
    EXPECT_EQ(f.clock.pendingCount(), 0);
}

TEST(StreamingTranscriptTextViewModelTest, AnUpdateMidTransitionSettlesAndCancels)
{
    TextViewModelFixture f(QStringLiteral("one two three"));
    f.show(QStringLiteral("one two"));
    ASSERT_EQ(f.rows(), (QStringList{"10000 one", "10001 two", "10003 -<three ~"}));
    f.clock.advance(0.1);
    // The word fading out comes back at its place: it keeps its slot, settled, and its removal does nothing
    // when its time comes.
    f.clearCounts();
    f.show(QStringLiteral("one two three"));
    EXPECT_EQ(f.rows(), (QStringList{"10000 one", "10001 two", "10003 three"}));
    EXPECT_EQ(f.rowsIn(f.inserted) + f.rowsIn(f.removed) + f.reset.count(), 0);
    EXPECT_EQ(f.clock.pendingCount(), 0);
    f.clock.advance(1);
    EXPECT_EQ(f.rows(), (QStringList{"10000 one", "10001 two", "10003 three"}));

    // A correction corrected again mid-fade: the first correction's slot is gone, and so is its step; the new
    // one cross-fades from the word on display.
    f.show(QStringLiteral("one too three"));
    f.clock.advance(0.1);
    f.show(QStringLiteral("one to three"));
    EXPECT_EQ(f.rows(), (QStringList{"10000 one", "10005 to<too ~", "10003 three"}));
    EXPECT_EQ(f.clock.pendingCount(), 1);
    f.clock.advance(0.26);
    EXPECT_EQ(f.rows(), (QStringList{"10000 one", "10005 to", "10003 three"}));
}

TEST(StreamingTranscriptTextViewModelTest, BothTextsChangingTogetherCrossFadeOnce)
{
    // A pending word turning confirmed changes both texts in one turn: one reconciliation, one cross-fade.
    TextViewModelFixture f(QStringLiteral("one"), QStringLiteral("two"));
    f.show(QStringLiteral("one two"), QString());
    EXPECT_EQ(f.rows(), (QStringList{"10000 one", "10002 two<two ~"}));
    EXPECT_EQ(f.role(1, TextViewModel::CurrentIsPendingRole), false);
    EXPECT_EQ(f.role(1, TextViewModel::OutgoingIsPendingRole), true);
    EXPECT_EQ(f.model.nextGeneratedSlotID(), 10003);

    // Everything cleared: every word fades out, and after 0.22 s nothing is left.
    f.show(QString(), QString());
    EXPECT_EQ(f.rows(), (QStringList{"10003 -<one ~", "10004 -<two ~"}));
    EXPECT_EQ(f.model.displayedText(), QString());
    f.clock.advance(0.22);
    EXPECT_EQ(f.model.count(), 0);
    EXPECT_TRUE(f.model.displayedSlots().isEmpty());
}

TEST(StreamingTranscriptTextViewModelTest, PunctuationOnlyCorrectionsCarryTheirParts)
{
    TextViewModelFixture f(QStringLiteral("we can not"));
    f.show(QStringLiteral("we cannot."));
    ASSERT_EQ(f.rows(), (QStringList{"10000 we", "10003 cannot.<can not ~"}));
    EXPECT_EQ(f.role(1, TextViewModel::IsPunctuationOnlyCorrectionRole), true);
    EXPECT_EQ(f.role(1, TextViewModel::SharedPrefixRole), QStringLiteral("can"));
    EXPECT_EQ(f.role(1, TextViewModel::OutgoingChangedRole), QStringLiteral(" not"));
    EXPECT_EQ(f.role(1, TextViewModel::IncomingChangedRole), QStringLiteral("not."));
    EXPECT_EQ(f.role(1, TextViewModel::SharedSuffixRole), QString());
    f.clock.advance(0.26);
    EXPECT_EQ(f.role(1, TextViewModel::SharedPrefixRole), QString());
}
