#include "constants/ApplicationIdentifiers.h"

#include <gtest/gtest.h>

using namespace orvix;
namespace Apps = orvix::ApplicationIdentifiers;

TEST(ApplicationIdentifiers, Tables)
{
    EXPECT_EQ(Apps::communicationApps().size(), 12);
    EXPECT_EQ(Apps::developmentApps().size(), 24);
    EXPECT_EQ(Apps::officeApps().size(), 17);
    EXPECT_EQ(Apps::creativeApps().size(), 19);
    EXPECT_EQ(Apps::browserApps().size(), 19);
    EXPECT_EQ(Apps::utilityApps().size(), 16);
    EXPECT_EQ(Apps::aiApps().size(), 4);
    EXPECT_EQ(Apps::allApps().size(), 110);
    EXPECT_TRUE(Apps::smartInsertionSupportedApps().contains("com.apple.Notes"));
    EXPECT_EQ(Apps::vibeCodingDefaultApps().size(), 6);
    EXPECT_EQ(Apps::codeDefaultApps().first(), "com.apple.dt.Xcode");
    // Every default-list entry but Notes is a catalogued application.
    for (const QStringList* list : {&Apps::emailDefaultApps(), &Apps::codeDefaultApps(), &Apps::documentDefaultApps(),
             &Apps::vibeCodingDefaultApps(), &Apps::promptEditorDefaultApps()}) {
        for (const QString& id : *list)
            EXPECT_TRUE(Apps::allApps().contains(id)) << id.toStdString();
    }
}

TEST(ApplicationIdentifiers, DisplayName)
{
    struct Case {
        const char* bundleId;
        const char* name;
    };
    const Case cases[] = {
        {"com.google.Chrome", "Chrome (for web AI apps)"},
        {"com.google.Chrome.beta", "Chrome Beta"},
        {"com.apple.Notes", "Notes"},
        {"com.example.myApp", "Myapp"},
        {"com.example.my big app", "My Big App"},
        {"plainname", "Plainname"},
        {"com.example.", ""},
        {"", ""},
        {"com.example.éCLAIR", "Éclair"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Apps::displayName(QString::fromUtf8(c.bundleId)), QString::fromUtf8(c.name)) << c.bundleId;
}

TEST(OrvixBundleIdentifiers, MainApp)
{
    EXPECT_FALSE(OrvixBundleIdentifiers::isMainApp(std::nullopt));
    EXPECT_FALSE(OrvixBundleIdentifiers::isMainApp(QStringLiteral("com.brentavox.orvix.keyboard")));
    EXPECT_TRUE(OrvixBundleIdentifiers::isMainApp(QStringLiteral("com.brentavox.orvix.dev")));
    EXPECT_TRUE(OrvixBundleIdentifiers::isMainApp(QStringLiteral("com.brentavox.orvix")));
    EXPECT_EQ(OrvixBundleIdentifiers::current(), "com.brentavox.orvix");
}
