/*
 * Checks the catalogue of known applications: the size of each table, the default lists drawn from
 * it, display names, and which identifiers count as terminals. Linux applications are kept in a
 * list of their own and added to the tables by kind, so the tests count them separately from the
 * fixed entries. Terminal detection matters beyond the tables, because smart insertion reads the
 * surrounding text everywhere except in a terminal. The last test covers the application's own
 * identifiers.
 */
#include "constants/ApplicationIdentifiers.h"
#include "constants/LinuxApplicationIdentifiers.h"

#include <gtest/gtest.h>

using namespace orvix;
namespace Apps = orvix::ApplicationIdentifiers;

TEST(ApplicationIdentifiers, Tables)
{
    using Kind = Apps::LinuxApplicationKind;
    // Counts the Linux entries of the given kinds, so adding an application to one of those kinds
    // needs no change to the numbers below, while a change to the fixed entries does.
    const auto linuxCount
        = [](std::initializer_list<Kind> kinds) { return int(Apps::linuxApplicationIdentifiers(kinds).size()); };
    // The design's entries, each table followed by its Linux applications.
    EXPECT_EQ(Apps::communicationApps().size(), 12 + linuxCount({Kind::mail, Kind::chat}));
    EXPECT_EQ(Apps::developmentApps().size(), 24 + linuxCount({Kind::codeEditor, Kind::terminal}));
    EXPECT_EQ(Apps::officeApps().size(),
        17 + linuxCount({Kind::wordProcessor, Kind::spreadsheet, Kind::presentation, Kind::notes}));
    // No Linux kind feeds the creative table, nor the AI one below, so their sizes are plain
    // numbers.
    EXPECT_EQ(Apps::creativeApps().size(), 19);
    EXPECT_EQ(Apps::browserApps().size(), 19 + linuxCount({Kind::browser}));
    EXPECT_EQ(Apps::utilityApps().size(), 16 + linuxCount({Kind::textEditor}));
    EXPECT_EQ(Apps::aiApps().size(), 4);
    // The fixed parts of the seven tables add up to 12 + 24 + 17 + 19 + 19 + 16 + 4 = 111, one
    // more than the 110 here, so this number cannot be had by summing them.
    EXPECT_EQ(Apps::allApps().size(), 110 + Apps::linuxApplications().size());
    EXPECT_EQ(Apps::vibeCodingDefaultApps().size(), 6 + linuxCount({Kind::terminal}));
    // The order of a default list matters here, not just its contents.
    EXPECT_EQ(Apps::codeDefaultApps().first(), "com.apple.dt.Xcode");
    // Every default-list entry is a catalogued application.
    for (const QStringList* list : {&Apps::emailDefaultApps(), &Apps::codeDefaultApps(), &Apps::documentDefaultApps(),
             &Apps::vibeCodingDefaultApps(), &Apps::promptEditorDefaultApps()}) {
        for (const QString& id : *list)
            EXPECT_TRUE(Apps::allApps().contains(id)) << id.toStdString();
    }
}

// A Linux identifier listed twice, or one the design's tables already hold, would make one entry overwrite the
// other's name or kind.
TEST(ApplicationIdentifiers, EachLinuxIdentifierIsListedOnceAndNoneIsTheDesigns)
{
    QSet<QString> seen;
    for (const Apps::LinuxApplication& application : Apps::linuxApplications()) {
        const QString id = application.identifier.toString();
        EXPECT_FALSE(seen.contains(id)) << id.toStdString();
        seen.insert(id);
        EXPECT_FALSE(application.displayName.isEmpty()) << id.toStdString();
    }
    // A Linux identifier equal to one of the fixed entries would share its key, and the total
    // would fall short of 110 plus the distinct Linux ones.
    EXPECT_EQ(Apps::allApps().size(), 110 + seen.size());
}

// The identifiers the focused-window monitor gives Linux applications (a GTK application id or KDE desktop file
// as it is, else the window class lower-cased), and what dictation does in each.
TEST(ApplicationIdentifiers, LinuxApplicationsByTheIdentifiersTheDesktopGivesThem)
{
    // The values serve as indexes into the tables array below, so both must keep the same order.
    enum Table { communication, development, office, browser, utility };
    // The flags say which default lists hold the identifier, then whether it is a terminal.
    // Terminals are in both the code and vibe coding lists, while Kate is in code alone. Of the
    // office programs, the writer is a document default but the spreadsheet and presentation ones
    // are not.
    const struct {
        const char* id;
        const char* name;
        Table table;
        bool email, code, document, vibeCoding, terminal;
    } cases[] = {
        {"org.gnome.gedit", "gedit", utility, false, false, true, false, false},
        {"org.gnome.TextEditor", "GNOME Text Editor", utility, false, false, true, false, false},
        {"org.kde.kwrite", "KWrite", utility, false, false, true, false, false},
        {"mousepad", "Mousepad", utility, false, false, true, false, false},
        {"pluma", "Pluma", utility, false, false, true, false, false},
        {"org.kde.kate", "Kate", development, false, true, false, false, false},
        {"libreoffice-writer", "LibreOffice Writer", office, false, false, true, false, false},
        {"libreoffice-calc", "LibreOffice Calc", office, false, false, false, false, false},
        {"libreoffice-impress", "LibreOffice Impress", office, false, false, false, false, false},
        {"thunderbird", "Thunderbird", communication, true, false, false, false, false},
        {"org.gnome.Evolution", "Evolution", communication, true, false, false, false, false},
        {"org.gnome.Geary", "Geary", communication, true, false, false, false, false},
        {"org.kde.kmail2", "KMail", communication, true, false, false, false, false},
        {"element-desktop", "Element", communication, false, false, false, false, false},
        {"org.gnome.Terminal", "GNOME Terminal", development, false, true, false, true, true},
        {"org.kde.konsole", "Konsole", development, false, true, false, true, true},
        {"xterm", "XTerm", development, false, true, false, true, true},
        {"com.gexperts.Tilix", "Tilix", development, false, true, false, true, true},
        {"org.chromium.Chromium", "Chromium", browser, false, false, false, false, false},
    };
    const Apps::AppTable* tables[] = {&Apps::communicationApps(), &Apps::developmentApps(), &Apps::officeApps(),
        &Apps::browserApps(), &Apps::utilityApps()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromUtf8(c.id);
        // Looks in all five tables, so an identifier must be in its own table and missing from the
        // other four.
        for (int table = 0; table < int(std::size(tables)); ++table)
            EXPECT_EQ(tables[table]->contains(id), table == c.table) << "table " << table;
        EXPECT_EQ(Apps::displayName(id), QString::fromUtf8(c.name));
        EXPECT_EQ(Apps::emailDefaultApps().contains(id), c.email);
        EXPECT_EQ(Apps::codeDefaultApps().contains(id), c.code);
        EXPECT_EQ(Apps::documentDefaultApps().contains(id), c.document);
        EXPECT_EQ(Apps::vibeCodingDefaultApps().contains(id), c.vibeCoding);
        EXPECT_EQ(Apps::isTerminal(id), c.terminal);
        EXPECT_EQ(Apps::smartInsertionReadsSurroundingText(id), !c.terminal);
    }
}

// Smart insertion fits the text to what the field holds in any application but a terminal, known or not; a
// terminal is told by its window class in any case, as the paste key needs it.
TEST(ApplicationIdentifiers, SmartInsertionLeavesOnlyTerminalsAlone)
{
    // Unknown identifiers and even an empty one count as ordinary applications, so their
    // surrounding text is read.
    for (const char* id : {"zenity", "org.example.Unknown", "com.apple.TextEdit", "org.mozilla.firefox", ""})
        EXPECT_TRUE(Apps::smartInsertionReadsSurroundingText(QString::fromUtf8(id))) << id;
    // Both catalogued identifiers and bare window classes must be recognised, whatever their case:
    // "XTerm" and "xterm" are the same terminal.
    for (const char* windowClass : {"XTerm", "xterm", "Gnome-terminal", "org.gnome.Terminal", "konsole", "kitty",
             "com.mitchellh.ghostty", "net.kovidgoyal.kitty", "Alacritty", "st-256color", "kgx"}) {
        EXPECT_TRUE(Apps::isTerminal(QString::fromUtf8(windowClass))) << windowClass;
        EXPECT_FALSE(Apps::smartInsertionReadsSurroundingText(QString::fromUtf8(windowClass))) << windowClass;
    }
    // Names that merely resemble a terminal's must not match: "st-256color" is one, "st2" is not,
    // and neither is the bare word "terminal".
    for (const char* windowClass : {"zenity", "gedit", "Terminal app", "terminal", "st2"})
        EXPECT_FALSE(Apps::isTerminal(QString::fromUtf8(windowClass))) << windowClass;
}

TEST(ApplicationIdentifiers, DisplayName)
{
    struct Case {
        const char* bundleId;
        const char* name;
    };
    // A catalogued identifier gives its listed name, as "Chrome Beta" shows, where the fallback
    // would give just "Beta". Otherwise the text after the last dot is taken, each word gets a
    // capital and the rest goes to lower case, so "myApp" becomes "Myapp". Nothing after the last
    // dot gives an empty name, and accented letters are capitalised too.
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
    // Sharing the main identifier as a prefix is not enough: the keyboard's is refused, while the
    // development one below is accepted.
    EXPECT_FALSE(OrvixBundleIdentifiers::isMainApp(QStringLiteral("com.brentavox.orvix.keyboard")));
    EXPECT_TRUE(OrvixBundleIdentifiers::isMainApp(QStringLiteral("com.brentavox.orvix.dev")));
    EXPECT_TRUE(OrvixBundleIdentifiers::isMainApp(QStringLiteral("com.brentavox.orvix")));
    EXPECT_EQ(OrvixBundleIdentifiers::current(), "com.brentavox.orvix");
}
