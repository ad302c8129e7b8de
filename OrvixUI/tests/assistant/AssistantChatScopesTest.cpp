// The scope records, the token's looks and the draft composer's rules.
#include "assistant/AssistantChatScopes.h"
#include "assistant/AssistantChatScopeOption.h"
#include "assistant/AssistantChatScopeTokenLook.h"
#include "style/Theme.h"

#include <QSet>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

using ScopeKind = AssistantChatScopeOption::Kind;

// Passes no compact title, so make() puts the title in its place. The icon defaults to the
// calendar symbol for tests that never look at it; the equality test names its icon because it
// compares icons.
AssistantChatScopeOption scopeOption(const QString& id, const QString& title, AssistantChatScopeFamily family,
    ScopeKind kind, AssistantChatScopeIcon icon = AssistantChatScopeIcon::system(QStringLiteral("calendar")))
{
    return AssistantChatScopeOption::make(id, title, std::nullopt, family, std::move(icon), kind);
}

} // namespace

TEST(AssistantChatScopeOptionTest, MissingCompactTitleAndSectionIdentifierTakeTheTitle)
{
    // The compact title is nullopt here, and it is this missing value that makes make() fall back
    // on the title.
    const auto standup = AssistantChatScopeOption::make(QStringLiteral("type:standup"),
        QStringLiteral("Meeting Type: Standup"), std::nullopt, AssistantChatScopeFamily::meetings,
        AssistantChatScopeIcon::system(QStringLiteral("person.2")), ScopeKind::filtered);
    EXPECT_EQ(standup.compactTitle, "Meeting Type: Standup");
    const auto withCompact = AssistantChatScopeOption::make(QStringLiteral("type:standup"),
        QStringLiteral("Meeting Type: Standup"), QStringLiteral("Standup"), AssistantChatScopeFamily::meetings,
        AssistantChatScopeIcon::system(QStringLiteral("person.2")), ScopeKind::filtered);
    EXPECT_EQ(withCompact.compactTitle, "Standup");
    // The two options differ in compactTitle alone, so this fails if comparison leaves that field
    // out.
    EXPECT_NE(standup, withCompact);

    // Neither section gives an identifier, so both take "Meeting types" as theirs. One holds an
    // option and the other none, which keeps identity and equality apart in the checks below.
    const auto first = AssistantChatScopeSection::make(std::nullopt, QStringLiteral("Meeting types"), {standup});
    const auto second = AssistantChatScopeSection::make(std::nullopt, QStringLiteral("Meeting types"), {});
    EXPECT_EQ(first.id, "Meeting types");
    EXPECT_EQ(first.id, second.id) << "two untitled sections of one title are one identity";
    EXPECT_NE(first, second) << "but not equal: their options differ";
    // An identifier that is given wins over the title.
    EXPECT_EQ(
        AssistantChatScopeSection::make(QStringLiteral("types"), QStringLiteral("Meeting types"), {}).id, "types");
}

// Every field takes part in equality and hashing; the icon's kind counts as well as its name.
TEST(AssistantChatScopeOptionTest, EqualityAndHashFollowEveryField)
{
    const auto base = scopeOption(QStringLiteral("all-meetings"), QStringLiteral("All Meetings"),
        AssistantChatScopeFamily::meetings, ScopeKind::all, AssistantChatScopeIcon::system(QStringLiteral("calendar")));
    // The asset bears the same name as the system symbol, "calendar", so only the icon's kind can
    // tell the two apart.
    auto assetIcon = base;
    assetIcon.icon = AssistantChatScopeIcon::asset(QStringLiteral("calendar"));
    auto otherFamily = base;
    otherFamily.family = AssistantChatScopeFamily::transcripts;
    auto otherKind = base;
    otherKind.kind = ScopeKind::filtered;
    auto otherCompact = base;
    otherCompact.compactTitle = QStringLiteral("All");
    // Each variant differs from base in a single field, so an equality operator that forgets one
    // of these fields fails on that variant. The identifier and the title stay the same in all
    // four.
    for (const AssistantChatScopeOption& changed : {assetIcon, otherFamily, otherKind, otherCompact})
        EXPECT_NE(base, changed) << changed.title.toStdString();
    EXPECT_NE(AssistantChatScopeIcon::system(QStringLiteral("calendar")),
        AssistantChatScopeIcon::asset(QStringLiteral("calendar")));

    // Built again from the same arguments instead of copied from base, so it is the equal values
    // that make the two equal.
    const auto copy = scopeOption(QStringLiteral("all-meetings"), QStringLiteral("All Meetings"),
        AssistantChatScopeFamily::meetings, ScopeKind::all, AssistantChatScopeIcon::system(QStringLiteral("calendar")));
    EXPECT_EQ(base, copy);
    // Equal options have to hash alike, or a QSet could keep both. Nothing is asked of the hashes
    // of unequal options, since collisions are allowed.
    EXPECT_EQ(qHash(base), qHash(copy));
    // Six options go in; base and copy fall together and the four variants stay apart, which
    // leaves 5.
    const QSet<AssistantChatScopeOption> set{base, copy, assetIcon, otherFamily, otherKind, otherCompact};
    EXPECT_EQ(set.size(), 5);

    // Section equality reaches into the options: base and copy are separate but equal, so their
    // sections are equal too, while swapping in assetIcon, with the same identifier and title,
    // makes the section differ.
    const auto section = AssistantChatScopeSection::make(QStringLiteral("s"), QStringLiteral("S"), {base});
    const auto sameSection = AssistantChatScopeSection::make(QStringLiteral("s"), QStringLiteral("S"), {copy});
    EXPECT_EQ(section, sameSection);
    EXPECT_EQ(qHash(section), qHash(sameSection));
    EXPECT_NE(section, AssistantChatScopeSection::make(QStringLiteral("s"), QStringLiteral("S"), {assetIcon}));
}

TEST(AssistantChatScopeTokenLookTest, EachStyleInBothSchemes)
{
    using Style = AssistantChatScopeTokenLook::Style;
    // One expected look. primaryTitle and primaryIcon choose between the theme's primary and
    // secondary colours. A capsule row has cornerRadius 0, and a borderAlpha of 0 also means that
    // the border's tint is not compared.
    struct Case {
        Style style;
        ColorScheme scheme;
        double spacing, horizontalPadding, verticalPadding;
        bool capsule;
        double cornerRadius;
        QColor fill;
        double borderAlpha, borderWidth;
        QFont::Weight weight;
        bool primaryTitle, primaryIcon;
        double assetSize;
    };
    // QColor compares its stored components exactly, so the looks must be built from these same
    // fractions; a fill that is merely close fails the comparison of fills below.
    const QColor chipLight = QColor::fromRgbF(0.945f, 0.95f, 0.962f);
    const QColor chipDark = QColor::fromRgbF(0.2f, 0.205f, 0.22f);
    const QColor heroLight = QColor::fromRgbF(0.928f, 0.938f, 0.955f);
    const QColor heroDark = QColor::fromRgbF(0.225f, 0.23f, 0.248f);
    // Within a style only the fill changes between light and dark. The inline rows are the same in
    // both, as their fill is transparent.
    const Case cases[] = {
        {Style::inline_, ColorScheme::Light, 4, 0, 0, true, 0, Qt::transparent, 0, 0, QFont::Medium, false, false, 11},
        {Style::inline_, ColorScheme::Dark, 4, 0, 0, true, 0, Qt::transparent, 0, 0, QFont::Medium, false, false, 11},
        {Style::chip, ColorScheme::Light, 6, 10, 6, true, 0, chipLight, 0.08, 1, QFont::DemiBold, true, false, 13},
        {Style::chip, ColorScheme::Dark, 6, 10, 6, true, 0, chipDark, 0.08, 1, QFont::DemiBold, true, false, 13},
        {Style::hero, ColorScheme::Light, 8, 14, 8, false, 14, heroLight, 0.10, 1, QFont::DemiBold, true, true, 17},
        {Style::hero, ColorScheme::Dark, 8, 14, 8, false, 14, heroDark, 0.10, 1, QFont::DemiBold, true, true, 17},
    };
    for (const Case& c : cases) {
        Theme theme(nullptr);
        // The scheme is set before the look is asked for, and the expected primary and secondary
        // colours are read from this same theme, so both sides speak of one scheme.
        theme.setScheme(c.scheme);
        const auto look = AssistantChatScopeTokenLook::of(c.style, theme);
        SCOPED_TRACE(
            testing::Message() << "style " << int(c.style) << (c.scheme == ColorScheme::Dark ? " dark" : " light"));
        EXPECT_EQ(look.spacing, c.spacing);
        EXPECT_EQ(look.horizontalPadding, c.horizontalPadding);
        EXPECT_EQ(look.verticalPadding, c.verticalPadding);
        EXPECT_EQ(look.capsule, c.capsule);
        EXPECT_EQ(look.cornerRadius, c.cornerRadius);
        EXPECT_EQ(look.fill, c.fill);
        // The alpha goes through QColor's integer storage, so it is compared with a tolerance.
        // 0.005 is wider than an 8-bit step (1/255, about 0.004) and still tells a chip's 0.08
        // from a hero's 0.10.
        EXPECT_NEAR(look.border.alphaF(), c.borderAlpha, 0.005);
        if (c.borderAlpha > 0) {
            // rgb() leaves the alpha out, so this checks the tint alone: the border is the primary
            // colour made faint.
            EXPECT_EQ(look.border.rgb(), theme.primary().rgb());
        }
        EXPECT_EQ(look.borderWidth, c.borderWidth);
        EXPECT_EQ(look.titleFont.weight(), c.weight);
        EXPECT_EQ(look.titleColor, c.primaryTitle ? theme.primary() : theme.secondary());
        EXPECT_EQ(look.iconColor, c.primaryIcon ? theme.primary() : theme.secondary());
        EXPECT_EQ(look.iconWeight, "semibold");
        EXPECT_EQ(look.iconPixelSize, look.titleFont.pixelSize()) << "the symbol takes its title's text style";
        EXPECT_EQ(look.assetSize, c.assetSize);
    }
    Theme theme(nullptr);
    // The table fixes the title's weight but not its size. Here the sizes of the inline and hero
    // titles are tied to the theme's caption2 and headline fonts.
    EXPECT_EQ(
        AssistantChatScopeTokenLook::of(Style::inline_, theme).titleFont.pixelSize(), theme.caption2Font().pixelSize());
    EXPECT_EQ(
        AssistantChatScopeTokenLook::of(Style::hero, theme).titleFont.pixelSize(), theme.headlineFont().pixelSize());
}

TEST(AssistantChatDraftComposerRulesTest, TheLabelNamesAWholeFamilyAndShowsAFilterAsItIs)
{
    struct Case {
        AssistantChatScopeFamily family;
        ScopeKind kind;
        const char* shown;
    };
    // The option's own title is "Meeting Type: Standup" in every row. For a whole family a phrase
    // chosen by the family replaces it; for a filter it stays.
    const Case cases[] = {
        {AssistantChatScopeFamily::meetings, ScopeKind::all, "your meetings"},
        {AssistantChatScopeFamily::transcripts, ScopeKind::all, "your transcripts"},
        {AssistantChatScopeFamily::meetings, ScopeKind::filtered, "Meeting Type: Standup"},
        {AssistantChatScopeFamily::transcripts, ScopeKind::filtered, "Meeting Type: Standup"},
    };
    for (const Case& c : cases) {
        auto selected = AssistantChatScopeOption::make(QStringLiteral("x"), QStringLiteral("Meeting Type: Standup"),
            QStringLiteral("Standup"), c.family, AssistantChatScopeIcon::asset(QStringLiteral("logo")), c.kind);
        const auto shown = AssistantChatScopes::displayedScopeOption(selected);
        EXPECT_EQ(shown.title, c.shown);
        // With the shown title copied into the original, comparing the whole options proves that
        // the identifier, compact title, family, icon and kind came through unchanged.
        selected.title = shown.title;
        EXPECT_EQ(shown, selected) << "only the title changes";
    }
}

TEST(AssistantChatDraftComposerRulesTest, MenuRowsFollowTheSectionsAndCheckTheSelectedIdentifier)
{
    const auto all = scopeOption(
        QStringLiteral("all"), QStringLiteral("All Meetings"), AssistantChatScopeFamily::meetings, ScopeKind::all);
    const auto standup = scopeOption(
        QStringLiteral("standup"), QStringLiteral("Standup"), AssistantChatScopeFamily::meetings, ScopeKind::filtered);
    const auto transcripts = scopeOption(QStringLiteral("transcripts"), QStringLiteral("All Transcripts"),
        AssistantChatScopeFamily::transcripts, ScopeKind::all);
    // The last section has no options, to show that its heading is listed all the same.
    const QList<AssistantChatScopeSection> sections{
        AssistantChatScopeSection::make(std::nullopt, QStringLiteral("Meetings"), {all, standup}),
        AssistantChatScopeSection::make(std::nullopt, QStringLiteral("Transcripts"), {transcripts}),
        AssistantChatScopeSection::make(std::nullopt, QStringLiteral("Empty"), {}),
    };
    // Selected by identifier: a selection whose other fields differ still checks its row.
    auto selected = standup;
    // Only this copy is renamed; the section keeps "Standup". A match by title or by whole option
    // would therefore check no row.
    selected.title = QStringLiteral("Renamed standup");
    const QVariantList rows = AssistantChatScopes::menuRows(sections, selected.id);
    QStringList seen;
    QStringList checked;
    for (const QVariant& value : rows) {
        const QVariantMap row = value.toMap();
        // Headings get a "# " prefix so that one list shows both order and kind: three headings
        // and three options give six entries.
        seen << (row["isHeading"].toBool() ? "# " : "") + row["title"].toString();
        if (row["isSelected"].toBool())
            checked << row["title"].toString();
        // An option's row also carries the option itself, which must be the one whose title the
        // row shows.
        if (!row["isHeading"].toBool()) {
            EXPECT_EQ(row["option"].value<AssistantChatScopeOption>().title, row["title"].toString());
        }
    }
    EXPECT_EQ(
        seen, QStringList({"# Meetings", "All Meetings", "Standup", "# Transcripts", "All Transcripts", "# Empty"}));
    EXPECT_EQ(checked, QStringList({"Standup"}));
    EXPECT_TRUE(AssistantChatScopes::menuRows(QList<AssistantChatScopeSection>(), selected.id).isEmpty());

    // The same through QML's values.
    const QVariantList fromQml
        = AssistantChatScopes::menuRows(QVariantList{QVariant::fromValue(sections[0])}, QVariant::fromValue(selected));
    // One section of two options gives a heading and two rows, with Standup at index 2. The size
    // is asserted because the next line indexes the list. This overload is handed the selected
    // option, not its identifier.
    ASSERT_EQ(fromQml.size(), 3);
    EXPECT_TRUE(fromQml[2].toMap()["isSelected"].toBool());
}

TEST(AssistantChatDraftComposerRulesTest, HoverFillHeadlineStackingAndIcons)
{
    // The first argument is the hover and the second the dark scheme. Without hover the fill is
    // fully transparent in either scheme.
    EXPECT_EQ(AssistantChatScopes::scopeLabelFill(false, false).alpha(), 0);
    EXPECT_EQ(AssistantChatScopes::scopeLabelFill(false, true).alpha(), 0);
    const QColor light = AssistantChatScopes::scopeLabelFill(true, false);
    // Tint and strength are checked apart, since rgb() ignores the alpha: the light scheme's
    // primary at 0.07, then white at 0.08 for dark.
    EXPECT_EQ(light.rgb(), SchemeColors::primary(ColorScheme::Light).rgb());
    EXPECT_NEAR(light.alphaF(), 0.07, 0.005);
    const QColor dark = AssistantChatScopes::scopeLabelFill(true, true);
    EXPECT_EQ(dark.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(dark.alphaF(), 0.08, 0.005);

    // Side by side while headline, gap (8) and menu fit.
    EXPECT_FALSE(AssistantChatScopes::headlineStacks(500, 300, 192));
    // 300 + 8 + 192 is exactly 500, which still counts as fitting; at 499 the row is one short and
    // stacks.
    EXPECT_TRUE(AssistantChatScopes::headlineStacks(499, 300, 192));

    const QVariant symbol = QVariant::fromValue(AssistantChatScopeIcon::system(QStringLiteral("calendar")));
    // A symbol's colour and weight travel in the URL, the colour as hex digits without the "#":
    // red becomes ff0000.
    EXPECT_EQ(AssistantChatScopes::iconSource(symbol, Qt::red, QStringLiteral("semibold")),
        "image://symbol/calendar?color=ff0000&weight=semibold");
    // An asset becomes the path of an SVG resource, and the colour passed with it leaves no trace
    // in the URL.
    EXPECT_EQ(AssistantChatScopes::iconSource(
                  QVariant::fromValue(AssistantChatScopeIcon::asset(QStringLiteral("openai-icon"))), Qt::red, {}),
        "qrc:/OrvixUI/logos/openai-icon.svg");
    EXPECT_EQ(AssistantChatScopes::iconSource(
                  QVariant::fromValue(AssistantChatScopeIcon::asset(QStringLiteral("no-such-image"))), Qt::red, {}),
        "")
        << "an image the kit lacks draws nothing";
}
