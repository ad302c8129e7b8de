#include "UrlOpener.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(UrlOpener, OpensTheLinkOfAnAction)
{
    FakeUrlOpener opener;
    open(DeepLinkAction::settings(QStringLiteral("audio")), opener);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first().toString(), orvixURLScheme() + "://settings?section=audio");
}
