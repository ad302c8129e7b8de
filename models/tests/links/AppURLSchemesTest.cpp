/*
 * Checks the table that maps app bundle ids to URL schemes and the lookup that maps bundle ids to
 * display names. A few known rows are compared directly, then the scheme table is walked and every
 * key in it must also have a display name.
 */
#include "links/AppURLSchemes.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(AppURLSchemes, Tables)
{
    // The exact size means that adding or dropping a row fails here until this number is changed
    // too.
    EXPECT_EQ(appURLSchemes().size(), 174);
    EXPECT_EQ(appURLSchemes().value("com.apple.mobilephone"), "tel:");
    EXPECT_EQ(appURLSchemes().value("com.apple.Preferences"), "App-Prefs:");
    EXPECT_EQ(appURLSchemes().value("io.readwise.read"), "wiseread://open");
    EXPECT_EQ(appURLSchemes().value("com.google.chat.ios"), "googlechat://");

    // An empty name means the lookup must return nothing. The rows show that ids are compared
    // case-sensitively, since COM.APPLE.MOBILESAFARI finds nothing, and that several ids may share
    // one name.
    struct Case {
        std::optional<QString> bundleId;
        std::optional<QString> name;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"com.apple.mobilesafari", "Safari"},
        {"com.apple.Safari", std::nullopt},
        {"COM.APPLE.MOBILESAFARI", std::nullopt},
        {"com.zoom.videomeetings", "Zoom"},
        {"us.zoom.videomeetings", "Zoom"},
        {"com.google.Dynamite", "Google Chat"},
        {"com.google.chat", "Google Chat"},
        {"com.google.chat.ios", "Google Chat"},
        {"com.atebits.Tweetie2", "X"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(appDisplayName(c.bundleId), c.name) << c.bundleId.value_or("none").toStdString();
    // Both tables share their keys.
    for (auto it = appURLSchemes().begin(); it != appURLSchemes().end(); ++it)
        EXPECT_TRUE(appDisplayName(it.key())) << it.key().toStdString();
}
