/*
 * Moves a list model from one list of tools to another and checks both the rows it ends with and
 * the signals it sends on the way. Lists are written as short words: rowsOf turns the letters into
 * rows, show puts them in the model, and lettersOf reads them back through the roles. Spies count
 * the removals, insertions, data changes and resets, and a last test reads single roles from one
 * row.
 */
#include "writing/WritingToolRows.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Rows named by one letter each; the letter's case stands for a star, so "a" and "A" are one tool.
QList<WritingToolRows::Row> rowsOf(const QString& letters)
{
    QList<WritingToolRows::Row> rows;
    for (const QChar letter : letters) {
        const QChar lower = letter.toLower();
        // The id is derived from the lower-case letter, so every call gives the same tool the same
        // id. With random ids the lists before and after would have no tool in common, and the
        // rows could not be compared with a second rowsOf call.
        rows.append({QUuid::createUuidV5(QUuid(), QString(lower)), QString(lower), QStringLiteral("Rewrite"),
            letter.isUpper()});
    }
    return rows;
}

QString lettersOf(const WritingToolRows& model)
{
    QString letters;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex index = model.index(i);
        const QString name = model.data(index, WritingToolRows::nameRole).toString();
        letters += model.data(index, WritingToolRows::isStarredRole).toBool() ? name.toUpper() : name;
    }
    return letters;
}

} // namespace

// A search keeps the cards that still match (only the rows that go or come are signalled, so a list view keeps
// the others and its place); a change of order replaces the rows whole. The model tester checks every signal.
TEST(WritingToolRowsTest, ANewListComesInByItsDifferences)
{
    struct Case {
        const char* label;
        QString before;
        QString after;
        bool reset;
        int removed;
        int inserted;
        int changed;
    };
    // The numbers count signals, not rows. Narrowing "abcdefgh" to "adeh" takes out the runs "bc"
    // and "fg", so two removals are expected for four rows. From "abcd" to "bxcy", "a" and "d" go
    // one by one and "x" and "y" come one by one.
    const Case cases[] = {
        {"the same list", "abcdef", "abcdef", false, 0, 0, 0},
        {"narrowed to runs", "abcdefgh", "adeh", false, 2, 0, 0},
        {"narrowed to nothing", "abc", "", false, 1, 0, 0},
        {"widened again", "adeh", "abcdefgh", false, 0, 2, 0},
        {"from nothing", "", "abc", false, 0, 1, 0},
        {"some go, some come", "abcd", "bxcy", false, 2, 2, 0},
        {"a star in place", "abc", "aBc", false, 0, 0, 1},
        {"a tool moved up", "abc", "cab", true, 0, 0, 0},
        {"one tool twice", "ab", "abb", true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        WritingToolRows model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.show(rowsOf(c.before));
        // The spies are made after the first show, so they count only the second.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.show(rowsOf(c.after));
        EXPECT_EQ(lettersOf(model), c.after) << c.label;
        EXPECT_EQ(model.rows(), rowsOf(c.after)) << c.label;
        EXPECT_EQ(resets.size(), c.reset ? 1 : 0) << c.label;
        EXPECT_EQ(removed.size(), c.removed) << c.label;
        EXPECT_EQ(inserted.size(), c.inserted) << c.label;
        EXPECT_EQ(changed.size(), c.changed) << c.label;
    }
}

TEST(WritingToolRowsTest, TheRolesAreWhatTheCardsRead)
{
    WritingToolRows model;
    model.show(rowsOf(QStringLiteral("B")));
    const QModelIndex row = model.index(0);
    EXPECT_EQ(model.data(row, WritingToolRows::toolIdRole).toString(),
        QUuid::createUuidV5(QUuid(), QStringLiteral("b")).toString(QUuid::WithoutBraces));
    EXPECT_EQ(model.data(row, WritingToolRows::promptRole).toString(), QStringLiteral("Rewrite"));
    EXPECT_TRUE(model.data(row, WritingToolRows::isStarredRole).toBool());
    const QHash<int, QByteArray> roles = model.roleNames();
    EXPECT_EQ(roles.value(WritingToolRows::toolIdRole), "toolId");
    EXPECT_EQ(roles.value(WritingToolRows::isStarredRole), "isStarred");
    // The model holds one row, so row 1 is past its end and has to give an invalid value.
    EXPECT_FALSE(model.data(model.index(1), WritingToolRows::nameRole).isValid());
}
