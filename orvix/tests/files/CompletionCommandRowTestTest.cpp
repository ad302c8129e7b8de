#include "files/CompletionCommandRowTest.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace orvix;
using namespace std::chrono_literals;

TEST(CompletionCommandRowTestTest, TheRowShowsTheServicesTitleAndOutput)
{
    test::TempDir home;
    ModeCompletionCommandService service([](const QString&, const QString&) {},
        {.timeout = 30s, .killGrace = 5s, .shell = QStringLiteral("/bin/sh"), .homeDirectory = home.path()});
    CompletionCommandRowModel row;
    row.setTestFunction(completionCommandRowTest(service));

    struct Case {
        const char* name;
        QString command;
        bool failed;
        QString message;
        std::optional<QString> details;
    };
    const Case cases[] = {
        {"success", QStringLiteral("true"), false, QString(), std::nullopt},
        {"exit status", QStringLiteral("echo broken >&2; exit 3"), true,
            QStringLiteral("Completion command test failed with status 3"), QStringLiteral("broken")},
        {"no output", QStringLiteral("exit 3"), true, QStringLiteral("Completion command test failed with status 3"),
            std::nullopt},
        {"missing program", QStringLiteral("orvix-no-such-program-here"), true,
            QStringLiteral("Completion command test failed with status 127"), QStringLiteral("not found")},
        {"over the argument limit", QStringLiteral("echo ") + QString(140000, QLatin1Char('x')), true,
            QStringLiteral("Completion command test payload was too large"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        row.setCommandTemplate(c.command);
        row.test();
        ASSERT_TRUE(test::waitUntil([&] { return !row.isTesting(); }));
        EXPECT_EQ(row.hasFailure(), c.failed);
        EXPECT_EQ(row.commandTemplate(), c.command); // kept whatever the result
        if (!c.failed)
            continue;
        EXPECT_EQ(row.failureMessage(), c.message);
        EXPECT_EQ(row.failureHasDetails(), c.details.has_value());
        if (c.details) {
            EXPECT_TRUE(row.failureDetails().contains(*c.details)) << row.failureDetails().toStdString();
        }
    }
}
