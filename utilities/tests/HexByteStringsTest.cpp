/*
 * Checks that hexByteStrings gives one two-digit string per byte, in order, and an empty list for
 * empty input.
 */
#include "HexByteStrings.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace orvix;

TEST(HexByteStringsTest, GivesTwoLowerCaseDigitsPerByteInOrder)
{
    // The explicit length keeps the leading zero byte; 00 and 0f check the zero padding.
    const QByteArray bytes("\x00\x0f\x10\xa5\xff", 5);
    EXPECT_EQ(hexByteStrings(bytes), QStringList({"00", "0f", "10", "a5", "ff"}));
    EXPECT_TRUE(hexByteStrings(QByteArray()).isEmpty());
}

TEST(HexByteStringsTest, JoinedDigestIsTheKnownSha256Text)
{
    const QByteArray digest = QCryptographicHash::hash("abc", QCryptographicHash::Sha256);
    const QStringList strings = hexByteStrings(digest);
    EXPECT_EQ(strings.size(), 32);
    EXPECT_EQ(strings.join(QString()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
