/*
 * Checks that a deep-link action reaches an opener as one URL, and that XdgUrlOpener runs xdg-open
 * with the encoded link as its single argument but refuses an invalid URL. The xdg-open test
 * changes the process's PATH and umask, so scope guards restore both even when an assertion
 * returns early.
 */
#include "UrlOpener.h"

#include "FileCreationMask.h"
#include "TestSupport.h"
#include "XdgUrlOpener.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvix;

TEST(UrlOpener, OpensTheLinkOfAnAction)
{
    FakeUrlOpener opener;
    open(DeepLinkAction::settings(QStringLiteral("audio")), opener);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first().toString(), orvixURLScheme() + "://settings?section=audio");
}

TEST(XdgUrlOpener, HandsTheWholeLinkToXdgOpenWithTheUsersOwnMask)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A stand-in xdg-open first on the search path notes its mask and its one argument.
    const QString report = folder.filePath(QStringLiteral("opened"));
    QFile script(folder.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The report is renamed into place once complete, so the wait for its existence cannot end on
    // a half-written file.
    script.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$(umask)\" \"$#\" \"$1\" > '%1.part' && mv '%1.part' '%1'\n")
            .arg(report)
            .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Prepended, not replaced: the script still finds mv through the old PATH.
    qputenv("PATH", QFile::encodeName(folder.path()) + ':' + path);
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

    // As in the application: its own files private, the user's mask remembered.
    const mode_t before = ::umask(022);
    restrictFileCreationMask();
    const auto restoreMask = qScopeGuard([&] { ::umask(before); });

    const QUrl url(QStringLiteral("https://example.org/a b?q=it's;x=$(id)&r=\"1\""));
    ASSERT_TRUE(XdgUrlOpener().openUrl(url));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(report); }));
    QFile opened(report);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(opened.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A mask of 022 is formatted as 0022, as the shell's umask prints it; the count 1 shows the
    // link was not split.
    EXPECT_EQ(lines,
        (QStringList{QStringLiteral("%1").arg(startingFileCreationMask(), 4, 8, QLatin1Char('0')), QStringLiteral("1"),
            url.toString(QUrl::FullyEncoded)}));
}

TEST(XdgUrlOpener, RefusesAnInvalidLink)
{
    // The space in the host and the port above 65535 each make this QUrl invalid.
    EXPECT_FALSE(XdgUrlOpener().openUrl(QUrl(QStringLiteral("http://exa mple.org:99999"))));
}
