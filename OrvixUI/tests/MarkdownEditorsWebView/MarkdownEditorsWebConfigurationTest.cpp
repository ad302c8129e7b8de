/*
 * Checks the settings value handed to the Markdown editor page: how its factories fill defaults,
 * how it turns into JSON, when two values are equal and how its enumerations are read from text.
 * One base configuration serves the JSON and equality tests, which copy it, change a field and
 * look at the result. The JSON is mostly parsed back before it is compared, so those checks
 * concern its content and not the layout of the text.
 */
#include "MarkdownEditorsWebView/MarkdownEditorsWebConfiguration.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvix;

namespace {

// The base that the tests vary. Its optional heading, kind and session fields are empty, so
// filling one is a visible change. Designated initializers have to follow the order in which the
// fields are declared.
MarkdownEditorsWebConfiguration notesConfiguration()
{
    return MarkdownEditorsWebConfiguration::transcript({
        .markdown = QStringLiteral("# Notes"),
        .colorScheme = ColorScheme::Light,
        .preferredEditor = MarkdownEditorsPreferredEditor::toastui,
        .isReadOnly = false,
        .pageZoom = 1.25,
        .topContentInset = 12,
        .nativeScrollerTopInset = std::nullopt,
        .contentPadding = MarkdownEditorsContentPadding::compact,
        .headingTypography = std::nullopt,
        .macOSToolbarMode = MarkdownEditorsToolbarMode::hidden,
        .nativeScrollerVisibility = MarkdownEditorsNativeScrollerVisibility::panelAutoHidingOverlay,
        .transcriptKind = std::nullopt,
        .sessionId = std::nullopt,
        .revision = 4,
        .onMarkdownChange = {},
    });
}

// A parse error is recorded together with the text that caused it. The function still returns an
// object, an empty one in that case, so the caller's key checks run on.
QJsonObject configurationObject(const MarkdownEditorsWebConfiguration& configuration)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(configuration.jsonString().toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << configuration.jsonString().toStdString();
    return document.object();
}

} // namespace

TEST(MarkdownEditorsWebConfigurationTest, TheFactoriesFillWhatTheHostLeavesOut)
{
    const MarkdownEditorsWebConfiguration notes = notesConfiguration();
    EXPECT_EQ(notes.mode, MarkdownEditorsMode::transcript);
    EXPECT_FALSE(notes.showTabs);
    // Without a scroller inset of its own, the scroller starts where the content does.
    EXPECT_EQ(notes.nativeScrollerTopInset, 12);
    // The same content inset of 12 as in the base, this time with a scroller inset of 40, which
    // must win over it.
    MarkdownEditorsWebConfiguration::TranscriptArguments withInset{.markdown = {},
        .colorScheme = ColorScheme::Dark,
        .preferredEditor = MarkdownEditorsPreferredEditor::milkdown,
        .isReadOnly = true,
        .pageZoom = 1,
        .topContentInset = 12,
        .nativeScrollerTopInset = 40,
        .contentPadding = MarkdownEditorsContentPadding::regular,
        .headingTypography = MarkdownEditorsHeadingTypography::compactNotes(),
        .macOSToolbarMode = MarkdownEditorsToolbarMode::full,
        .nativeScrollerVisibility = MarkdownEditorsNativeScrollerVisibility::visible,
        .transcriptKind = MarkdownEditorsTranscriptKind::aiEnhanced,
        .sessionId = QStringLiteral("s"),
        .revision = 0,
        .onMarkdownChange = {}};
    EXPECT_EQ(MarkdownEditorsWebConfiguration::transcript(withInset).nativeScrollerTopInset, 40);

    const MarkdownEditorsWebConfiguration debug = MarkdownEditorsWebConfiguration::debug(ColorScheme::Dark);
    EXPECT_EQ(debug.mode, MarkdownEditorsMode::debug);
    EXPECT_EQ(debug.preferredEditor, MarkdownEditorsPreferredEditor::milkdown);
    EXPECT_TRUE(debug.showTabs);
    EXPECT_EQ(debug.macOSToolbarMode, MarkdownEditorsToolbarMode::full);
    EXPECT_EQ(debug.colorScheme, ColorScheme::Dark);
    EXPECT_FALSE(debug.onMarkdownChange);

    const MarkdownEditorsHeadingTypography& compact = MarkdownEditorsHeadingTypography::compactNotes();
    EXPECT_EQ(compact.h1, (MarkdownEditorsHeadingStyle{24, 30, 650, 10}));
    EXPECT_EQ(compact.h6, (MarkdownEditorsHeadingStyle{13, 17, 600, 3}));
}

// The page reads every key, absent values as null; the native-only fields never travel.
TEST(MarkdownEditorsWebConfigurationTest, TheJsonHoldsTheFourteenKeysAndNullsForWhatIsAbsent)
{
    const QJsonObject object = configurationObject(notesConfiguration());
    QStringList keys = object.keys();
    keys.sort();
    // Some keys differ from the field names: preferredEditor travels as editor and isReadOnly as
    // readOnly. Page zoom, scroller inset, scroller visibility and the callback have no key.
    EXPECT_EQ(keys,
        (QStringList{"colorScheme", "contentPadding", "editor", "headingTypography", "macOSToolbarMode", "markdown",
            "mode", "platform", "readOnly", "revision", "sessionId", "showTabs", "topContentInset", "transcriptKind"}));
    EXPECT_EQ(object["mode"], "transcript");
    EXPECT_EQ(object["editor"], "toastui");
    EXPECT_EQ(object["contentPadding"], "compact");
    EXPECT_EQ(object["macOSToolbarMode"], "hidden");
    EXPECT_EQ(object["colorScheme"], "light");
    EXPECT_EQ(object["platform"], "macos");
    EXPECT_EQ(object["topContentInset"].toDouble(), 12);
    EXPECT_EQ(object["revision"].toInteger(), 4);
    // A missing key would give an undefined value, for which isNull is false, so these checks show
    // that the key is there and holds null.
    EXPECT_TRUE(object["headingTypography"].isNull());
    EXPECT_TRUE(object["transcriptKind"].isNull());
    EXPECT_TRUE(object["sessionId"].isNull());

    // The fields are set directly on a copy, not through the factory, so jsonString must read them
    // as they are when it is called.
    MarkdownEditorsWebConfiguration full = notesConfiguration();
    full.colorScheme = ColorScheme::Dark;
    full.headingTypography = MarkdownEditorsHeadingTypography::compactNotes();
    full.transcriptKind = MarkdownEditorsTranscriptKind::aiEnhanced;
    full.sessionId = QStringLiteral("meeting-1");
    const QJsonObject filled = configurationObject(full);
    EXPECT_EQ(filled["colorScheme"], "dark");
    EXPECT_EQ(filled["transcriptKind"], "aiEnhanced");
    EXPECT_EQ(filled["sessionId"], "meeting-1");
    const QJsonObject h2 = filled["headingTypography"].toObject()["h2"].toObject();
    EXPECT_EQ(h2["fontSize"].toDouble(), 20);
    EXPECT_EQ(h2["lineHeight"].toDouble(), 26);
    EXPECT_EQ(h2["fontWeight"].toInteger(), 640);
    EXPECT_EQ(h2["topMargin"].toDouble(), 8);
    EXPECT_EQ(filled["headingTypography"].toObject().keys(), (QStringList{"h1", "h2", "h3", "h4", "h5", "h6"}));
}

// The text travels inside a script: whatever it holds comes back whole, and the JSON stays one expression.
TEST(MarkdownEditorsWebConfigurationTest, TextThatNeedsEscapingComesBackWhole)
{
    // The second text holds a backslash followed by the letter n, the third real line breaks and a
    // tab; the two must not be mixed up on the way back. The last one is the null string, which
    // QString counts as equal to an empty one.
    const QStringList texts{QStringLiteral("say \"hi\""), QStringLiteral("C:\\path\\n"),
        QStringLiteral("line one\nline two\r\n\tend"), QStringLiteral("</script><script>alert(1)</script>"),
        QStringLiteral("\u2028\u2029 and \u00e9\U0001F600"), QString()};
    for (const QString& text : texts) {
        MarkdownEditorsWebConfiguration configuration = notesConfiguration();
        configuration.markdown = text;
        const QString json = configuration.jsonString();
        // A raw line break in the output would cut a JavaScript string literal in two, so it has
        // to appear as an escape, and the JSON itself must be written on one line.
        EXPECT_FALSE(json.contains(QLatin1Char('\n'))) << json.toStdString();
        EXPECT_EQ(configurationObject(configuration)["markdown"].toString(), text) << text.toStdString();
    }
}

TEST(MarkdownEditorsWebConfigurationTest, AConfigurationThatCannotBeWrittenIsAnEmptyObject)
{
    // JSON has no form for NaN or infinity. One such number replaces the whole output with {}, so
    // the reader gets valid JSON without any keys, not a configuration with one bad value.
    MarkdownEditorsWebConfiguration configuration = notesConfiguration();
    configuration.topContentInset = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(configuration.jsonString(), "{}");
    // Started afresh so that the NaN does not carry over. The infinity sits inside one heading,
    // which shows that nested numbers are checked too.
    configuration = notesConfiguration();
    MarkdownEditorsHeadingTypography headings = MarkdownEditorsHeadingTypography::compactNotes();
    headings.h4.lineHeight = std::numeric_limits<double>::infinity();
    configuration.headingTypography = headings;
    EXPECT_EQ(configuration.jsonString(), "{}");
}

// Equality decides whether an update reaches the page: every field but the callback counts.
TEST(MarkdownEditorsWebConfigurationTest, EqualityLeavesOutTheCallbackOnly)
{
    const MarkdownEditorsWebConfiguration base = notesConfiguration();
    MarkdownEditorsWebConfiguration withCallback = base;
    withCallback.onMarkdownChange = [](MarkdownEditorsTranscriptKind, const QString&, qint64, const QString&) {};
    EXPECT_TRUE(base == withCallback);

    // A row must really change the start value it is applied to: the scroller inset goes from 12
    // to 13, the zoom from 1.25 to 1.5. A row that sets what is already there would fail, as both
    // sides would be equal.
    const struct {
        const char* change;
        std::function<void(MarkdownEditorsWebConfiguration&)> apply;
    } differences[] = {
        {"revision", [](auto& c) { c.revision += 1; }},
        {"session absent", [](auto& c) { c.sessionId = std::nullopt; }},
        {"another session", [](auto& c) { c.sessionId = QStringLiteral("b"); }},
        {"heading typography", [](auto& c) { c.headingTypography = MarkdownEditorsHeadingTypography::compactNotes(); }},
        {"one heading number",
            [](auto& c) {
                // Changes one number, the h6 top margin from 3 to 3.5, so headings must be
                // compared down to their single fields.
                MarkdownEditorsHeadingTypography t = MarkdownEditorsHeadingTypography::compactNotes();
                t.h6.topMargin = 3.5;
                c.headingTypography = t;
            }},
        {"transcript kind", [](auto& c) { c.transcriptKind = MarkdownEditorsTranscriptKind::original; }},
        {"markdown", [](auto& c) { c.markdown += QLatin1Char(' '); }},
        {"page zoom", [](auto& c) { c.pageZoom = 1.5; }},
        {"scroller inset", [](auto& c) { c.nativeScrollerTopInset = 13; }},
        {"scroller visibility",
            [](auto& c) { c.nativeScrollerVisibility = MarkdownEditorsNativeScrollerVisibility::hidden; }},
        {"colour scheme", [](auto& c) { c.colorScheme = ColorScheme::Dark; }},
        {"read-only", [](auto& c) { c.isReadOnly = true; }},
    };
    // The base has no session, so clearing it there would change nothing. This start has session
    // a, which the rows clear or change to b.
    MarkdownEditorsWebConfiguration sessionBase = base;
    sessionBase.sessionId = QStringLiteral("a");
    // Starts with headings set; from the plain base, the one-number row would differ already by
    // having headings at all.
    MarkdownEditorsWebConfiguration typographyBase = base;
    typographyBase.headingTypography = MarkdownEditorsHeadingTypography::compactNotes();
    for (const auto& difference : differences) {
        // The start is picked by the row's label: one containing the word session gets the session
        // start, and one exact label gets the headings. Renaming a row can therefore change what
        // it is compared with.
        const MarkdownEditorsWebConfiguration& from = QByteArray(difference.change).contains("session") ? sessionBase
            : QByteArray(difference.change) == "one heading number"                                     ? typographyBase
                                                                                                        : base;
        MarkdownEditorsWebConfiguration changed = from;
        difference.apply(changed);
        EXPECT_FALSE(from == changed) << difference.change;
    }
    MarkdownEditorsWebConfiguration sameTypography = typographyBase;
    sameTypography.headingTypography = MarkdownEditorsHeadingTypography::compactNotes();
    EXPECT_TRUE(typographyBase == sameTypography);
}

TEST(MarkdownEditorsWebConfigurationTest, EnumerationsAreBuiltFromTheirExactRawValuesOnly)
{
    // The result is an optional, empty when the text does not match exactly. Another case, a
    // trailing blank and the empty string are all refused, with no trimming and no default value.
    EXPECT_EQ(MarkdownEditorsTranscriptKind::fromRawValue(u"aiEnhanced"), MarkdownEditorsTranscriptKind::aiEnhanced);
    for (const char16_t* other : {u"aienhanced", u"AIEnhanced", u"aiEnhanced ", u""})
        EXPECT_FALSE(MarkdownEditorsTranscriptKind::fromRawValue(QStringView(other)));
    EXPECT_EQ(MarkdownEditorsPreferredEditor::fromRawValue(u"toastui"), MarkdownEditorsPreferredEditor::toastui);
    EXPECT_EQ(MarkdownEditorsToolbarMode::fromRawValue(u"compact"), MarkdownEditorsToolbarMode::compact);
    EXPECT_EQ(MarkdownEditorsContentPadding::fromRawValue(u"regular"), MarkdownEditorsContentPadding::regular);
    EXPECT_FALSE(MarkdownEditorsContentPadding::fromRawValue(u"Regular"));
}
