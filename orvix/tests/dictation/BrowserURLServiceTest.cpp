/*
 * Covers the path from a browser's window list to one address: text records are parsed into
 * snapshots, one snapshot is picked for the focused window, and the service answers asynchronously
 * for the application in front. Parsing and picking are static functions and are tested on plain
 * values. The other tests await currentBrowserURL over fakes that are keyed by process id 40, so a
 * window entered under 40 belongs to the application that front() sets. The last test swaps the
 * fake windows for a class that blocks, to show that a stuck read holds up neither the main thread
 * nor a later caller beyond its deadline.
 */
#include "dictation/BrowserURLService.h"

#include "HeldAnswer.h"
#include "TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// Ends every record, the last one included, with the record separator, and escapes nothing. A
// field that itself holds the field separator therefore comes out as two fields, which the parsing
// test uses on purpose.
QString browserRecords(const QList<QStringList>& records)
{
    QString text;
    for (const QStringList& fields : records)
        text += fields.join(BrowserURLService::fieldSeparator) + BrowserURLService::recordSeparator;
    return text;
}

// A browser in front (pid 40) whose windows the test describes.
struct BrowserURLFixture {
    FakeActiveApplicationMonitor applications;
    FakeDesktopAccessibility accessibility;
    FakeBrowserWindows windows;
    // Declared last so that the fakes it is given exist before it and are destroyed after it.
    BrowserURLService service{applications, accessibility, windows};

    void front(const QString& bundleIdentifier)
    {
        applications.frontmost
            = RunningApplication{.processIdentifier = 40, .bundleIdentifier = bundleIdentifier, .name = std::nullopt};
    }
};

} // namespace

TEST(BrowserURLService, ParsesWindowRecordsAndDropsTheMalformed)
{
    // Five records and one stray separator go in, three snapshots come out. The second record is
    // dropped because its address is blank, the third because the \x1f inside its title makes five
    // fields out of four, and the extra separator at the end adds no snapshot. The title literal
    // is split after \x1f since B is a hex digit and would otherwise be read as part of the
    // escape.
    const QString text
        = browserRecords(
              {{"12", "Standup - Meet", "Meet", " https://meet.google.com/abc \n"}, {"", "Docs", "Doc", "   "},
                  {"7",
                      "A\x1f"
                      "B",
                      "Tab", "https://five.fields"},
                  {"not a number", "Mail", "Inbox", "https://mail.example"}, {"-3", "", "", "https://blank.titles"}})
        + BrowserURLService::recordSeparator;
    const QList<BrowserURLService::BrowserWindowSnapshot> snapshots = BrowserURLService::parseSnapshots(text);
    ASSERT_EQ(snapshots.size(), 3);
    // The address went in with a space before it and a space and line break after it, and comes
    // out trimmed.
    EXPECT_EQ(snapshots[0],
        (BrowserURLService::BrowserWindowSnapshot{12, QStringLiteral("Standup - Meet"), QStringLiteral("Meet"),
            QStringLiteral("https://meet.google.com/abc")}));
    EXPECT_FALSE(snapshots[1].windowID) << "an id that is not a number is left out, the record kept";
    EXPECT_EQ(snapshots[1].url, QStringLiteral("https://mail.example"));
    // Negative ids are kept, and empty titles do not cost a record its place: only a blank address
    // or a wrong number of fields does so here.
    EXPECT_EQ(snapshots[2].windowID, -3);
}

TEST(BrowserURLService, PicksThePageWhoseTitleMatchesTheFocusedWindowAndRefusesToGuess)
{
    using Snapshot = BrowserURLService::BrowserWindowSnapshot;
    const QList<Snapshot> two{
        {1, QStringLiteral("Weekly  Réunion — Google Chrome"), QStringLiteral("Weekly Réunion"),
            QStringLiteral("https://meet.google.com/one")},
        {2, QStringLiteral("Inbox – Mail"), QStringLiteral("Inbox – Mail"), QStringLiteral("https://mail.example")},
    };
    const struct {
        const char* focused;
        std::optional<QString> url;
    } cases[] = {
        {"weekly reunion", QStringLiteral("https://meet.google.com/one")}, // case, accents, runs of spaces
        {"  WEEKLY   RÉUNION  ", QStringLiteral("https://meet.google.com/one")},
        {"Inbox - Mail", std::nullopt}, // a hyphen against an en dash
        {"Inbox", QStringLiteral("https://mail.example")}, // the snapshot's title contains it
        {"In", std::nullopt}, // under 3 characters never matches
        {"Calendar", std::nullopt},
    };
    for (const auto& c : cases) {
        // Only the title is filled in, so neither an id nor a document address can decide the
        // match. The literals hold accented letters in UTF-8, hence fromUtf8.
        const BrowserURLService::FocusedBrowserWindow focused{std::nullopt, QString::fromUtf8(c.focused), std::nullopt};
        EXPECT_EQ(BrowserURLService::selectSnapshotURL(two, focused), c.url) << c.focused;
    }
    EXPECT_FALSE(BrowserURLService::selectSnapshotURL(two, std::nullopt)) << "two windows and no focus";
    // A single window needs no focus to be picked, while two windows without one would mean
    // guessing.
    EXPECT_EQ(BrowserURLService::selectSnapshotURL({two[1]}, std::nullopt), QStringLiteral("https://mail.example"));
    EXPECT_FALSE(BrowserURLService::selectSnapshotURL({}, std::nullopt));
    // The titles are identical, yet two characters are under the minimum of three, so there is no
    // match. This also shows that a lone snapshot is not handed out once a focused window is known
    // and fails to match it.
    const QList<Snapshot> tiny{{std::nullopt, QStringLiteral("ab"), QStringLiteral("ab"), QStringLiteral("https://x")}};
    EXPECT_FALSE(BrowserURLService::selectSnapshotURL(
        tiny, BrowserURLService::FocusedBrowserWindow{std::nullopt, QStringLiteral("ab"), std::nullopt}));
}

TEST(BrowserURLService, AnswersPerBrowserFromTheFocusedWindowItsDocumentOrItsPages)
{
    {
        // Accessibility names the focused window's document: that is the answer, no page is read.
        BrowserURLFixture f;
        f.front(QStringLiteral("com.google.Chrome"));
        // Needed for the focused entry below to be used; the next block leaves it unset and
        // expects its own focused entry to be passed over.
        f.accessibility.trusted = true;
        f.windows.focused.insert(
            40, {std::nullopt, QStringLiteral("Standup"), QStringLiteral("https://meet.google.com/x")});
        EXPECT_EQ(test::await(f.service.currentBrowserURL()), QStringLiteral("https://meet.google.com/x"));
        EXPECT_EQ(f.windows.snapshotReads, 0);
    }
    {
        // Without accessibility the window system's title picks among the pages.
        BrowserURLFixture f;
        f.front(QStringLiteral("com.microsoft.edgemac"));
        f.windows.focused.insert(40, {std::nullopt, QStringLiteral("ignored"), QStringLiteral("https://ignored")});
        // Id 99 belongs to neither page, so the title has to decide. It holds the second page's
        // title in full, and the browser's suffix must not prevent the match.
        f.windows.front.insert(40, {99, QStringLiteral("Design review - Zoom - Microsoft Edge"), std::nullopt});
        f.windows.snapshots.insert(40,
            browserRecords({{"1", "News", "News", "https://news.example"},
                {"2", "Design review - Zoom", "Design review - Zoom", "https://zoom.us/j/1"}}));
        EXPECT_EQ(test::await(f.service.currentBrowserURL()), QStringLiteral("https://zoom.us/j/1"));
    }
    {
        BrowserURLFixture f;
        f.front(QStringLiteral("org.mozilla.firefox"));
        // For this browser the answer is a title and not an address: the part before the em dash
        // and the browser's name.
        f.windows.front.insert(40, {5, QStringLiteral("Team sync \u2014 Mozilla Firefox"), std::nullopt});
        EXPECT_EQ(test::await(f.service.currentBrowserURL()), QStringLiteral("Team sync"))
            << "Firefox gives the page's title";
        // Inserting under 40 again replaces the earlier window, so the same service must read
        // afresh and not repeat its last answer.
        f.windows.front.insert(40, {5, QStringLiteral("Team sync - Mozilla Firefox"), std::nullopt});
        EXPECT_FALSE(test::await(f.service.currentBrowserURL())) << "no em dash, no title";
    }
    // The first identifier differs from the supported one only in the case of one letter, so the
    // comparison is case sensitive. Each gets a single page, which would be the answer if the
    // browser were recognised.
    for (const char* unsupported : {"com.google.chrome", "org.gnome.Epiphany"}) {
        BrowserURLFixture f;
        f.front(QString::fromUtf8(unsupported));
        f.windows.snapshots.insert(40, browserRecords({{"1", "Only", "Only", "https://only.example"}}));
        EXPECT_FALSE(test::await(f.service.currentBrowserURL())) << unsupported;
    }
    {
        BrowserURLFixture f;
        EXPECT_FALSE(test::await(f.service.currentBrowserURL())) << "nothing in front";
        f.front(QStringLiteral("com.brave.Browser"));
        EXPECT_FALSE(test::await(f.service.currentBrowserURL())) << "no pages";
    }
}

namespace {

// A browser whose accessibility tree never answers until the test lets it; its window list names one page.
class HungBrowserWindows final : public BrowserWindows {
public:
    test::HeldAnswer held;

    std::optional<Window> focusedAccessibleWindow(qint64) override
    {
        held.wait();
        return Window{std::nullopt, QStringLiteral("Standup"), QStringLiteral("https://meet.google.com/abc")};
    }
    // With nothing from these two lookups, the held answer above is the only source of an address.
    std::optional<Window> frontWindowFromWindowList(qint64) override { return std::nullopt; }
    std::optional<QString> windowSnapshots(qint64) override { return std::nullopt; }
};

} // namespace

TEST(BrowserURLService, ABrowserThatNeverAnswersCostsOnlyTheDeadline)
{
    FakeActiveApplicationMonitor applications;
    applications.frontmost = RunningApplication{
        .processIdentifier = 40, .bundleIdentifier = QStringLiteral("com.google.Chrome"), .name = std::nullopt};
    FakeDesktopAccessibility accessibility;
    accessibility.trusted = true;
    HungBrowserWindows windows;
    auto service = std::make_unique<BrowserURLService>(applications, accessibility, windows);
    // The first read begins under the long deadline, so it is still waiting when the browser is
    // released. The short deadline set later applies to reads asked for after it and does not cut
    // this one off.
    service->setReadDeadline(test::hangGuard);
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(1);

    // A read stuck in the browser: the main thread turns on meanwhile.
    QCoro::Task<std::optional<QString>> stuck = service->currentBrowserURL();
    ASSERT_TRUE(waitUntil([&] { return windows.held.asked == 1; }));
    // Sampled once the read is known to be held, so any higher count proves that the event loop
    // ran while the read was stuck.
    const int ticksWhileStuck = ticks;
    ASSERT_TRUE(waitUntil([&] { return ticks > ticksWhileStuck; }));
    EXPECT_FALSE(windows.held.askedOnMainThread);

    // One asked for behind it gives no address once its deadline has passed.
    service->setReadDeadline(std::chrono::milliseconds(100));
    EXPECT_EQ(test::await(service->currentBrowserURL()), std::nullopt);

    // Once the browser answers, the first read ends with its page; the one given up on is never started.
    windows.held.release(2);
    EXPECT_EQ(test::await(std::move(stuck)), QStringLiteral("https://meet.google.com/abc"));
    // The count is read after the service is gone, when it can start nothing more. A second read
    // that had been started would have made it 2.
    service.reset();
    EXPECT_EQ(windows.held.asked, 1);
}
