/*
 * Builds editor configurations, compares them and writes the page's share of them as JSON.
 * transcript() and debug() start from the struct's defaults and overwrite what their use needs;
 * jsonString() then turns the result into one object, or into "{}" when a number in it has no JSON
 * form. Comparison covers more than the JSON does, since page zoom and the scroller's settings
 * count as changes although the page is not sent them. The functions share no mutable state, so
 * they can be called in any order.
 */
#include "MarkdownEditorsWebView/MarkdownEditorsWebConfiguration.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace orvix {

namespace {

QJsonObject editorHeadingJson(const MarkdownEditorsHeadingStyle& style)
{
    return QJsonObject{{QStringLiteral("fontSize"), style.fontSize}, {QStringLiteral("lineHeight"), style.lineHeight},
        {QStringLiteral("fontWeight"), style.fontWeight}, {QStringLiteral("topMargin"), style.topMargin}};
}

// False for NaN and both infinities; zero and negative numbers pass.
bool editorNumberWritable(double value)
{
    return std::isfinite(value);
}

} // namespace

const MarkdownEditorsHeadingTypography& MarkdownEditorsHeadingTypography::compactNotes()
{
    // The values follow the field order of the heading style: font size, line height, weight, top
    // margin. So h1 is 24 high on a 30 line, with weight 650 and 10 above it.
    static const MarkdownEditorsHeadingTypography table{
        .h1 = {24, 30, 650, 10},
        .h2 = {20, 26, 640, 8},
        .h3 = {17, 23, 630, 6},
        .h4 = {15, 20, 620, 5},
        .h5 = {14, 18, 610, 4},
        .h6 = {13, 17, 600, 3},
    };
    return table;
}

// A new field has to be added here by hand. Left out, a change to that field alone would compare
// as equal and could be taken for no change.
bool MarkdownEditorsWebConfiguration::operator==(const MarkdownEditorsWebConfiguration& other) const
{
    // Numbers compare numerically (the defaulted == of the heading styles does so too).
    return mode == other.mode && preferredEditor == other.preferredEditor && markdown == other.markdown
        && showTabs == other.showTabs && isReadOnly == other.isReadOnly && pageZoom == other.pageZoom
        && topContentInset == other.topContentInset && nativeScrollerTopInset == other.nativeScrollerTopInset
        && contentPadding == other.contentPadding && headingTypography == other.headingTypography
        && macOSToolbarMode == other.macOSToolbarMode && nativeScrollerVisibility == other.nativeScrollerVisibility
        && colorScheme == other.colorScheme && transcriptKind == other.transcriptKind && sessionId == other.sessionId
        && revision == other.revision;
}

// The arguments come by value, so the text, the session and the callback can be moved out of them
// instead of copied.
MarkdownEditorsWebConfiguration MarkdownEditorsWebConfiguration::transcript(TranscriptArguments arguments)
{
    MarkdownEditorsWebConfiguration configuration;
    configuration.mode = MarkdownEditorsMode::transcript;
    configuration.preferredEditor = arguments.preferredEditor;
    configuration.markdown = std::move(arguments.markdown);
    configuration.showTabs = false;
    configuration.isReadOnly = arguments.isReadOnly;
    configuration.pageZoom = arguments.pageZoom;
    configuration.topContentInset = arguments.topContentInset;
    // Only a missing value falls back. With a content inset of 12, no scroller inset gives 12,
    // while an explicit 0 stays 0.
    configuration.nativeScrollerTopInset = arguments.nativeScrollerTopInset.value_or(arguments.topContentInset);
    configuration.contentPadding = arguments.contentPadding;
    configuration.headingTypography = arguments.headingTypography;
    configuration.macOSToolbarMode = arguments.macOSToolbarMode;
    configuration.nativeScrollerVisibility = arguments.nativeScrollerVisibility;
    configuration.colorScheme = arguments.colorScheme;
    configuration.transcriptKind = arguments.transcriptKind;
    configuration.sessionId = std::move(arguments.sessionId);
    configuration.revision = arguments.revision;
    configuration.onMarkdownChange = std::move(arguments.onMarkdownChange);
    return configuration;
}

MarkdownEditorsWebConfiguration MarkdownEditorsWebConfiguration::debug(ColorScheme colorScheme)
{
    MarkdownEditorsWebConfiguration configuration;
    configuration.mode = MarkdownEditorsMode::debug;
    configuration.preferredEditor = MarkdownEditorsPreferredEditor::milkdown;
    // The fields not set here keep their defaults: empty text, full toolbar, editable, no session
    // and no callback.
    configuration.showTabs = true;
    configuration.colorScheme = colorScheme;
    return configuration;
}

QString MarkdownEditorsWebConfiguration::jsonString() const
{
    // JSON has no infinities or NaN: such a configuration cannot be written, and the page gets "{}".
    if (!editorNumberWritable(topContentInset))
        return QStringLiteral("{}");
    // Stays null when no typography is set, so the key is still present in the object.
    QJsonValue headings = QJsonValue::Null;
    if (headingTypography) {
        const MarkdownEditorsHeadingTypography& t = *headingTypography;
        // One bad number in any level gives up the whole object, not just that heading. The weight
        // is an integer and needs no check.
        for (const MarkdownEditorsHeadingStyle* style : {&t.h1, &t.h2, &t.h3, &t.h4, &t.h5, &t.h6}) {
            if (!editorNumberWritable(style->fontSize) || !editorNumberWritable(style->lineHeight)
                || !editorNumberWritable(style->topMargin))
                return QStringLiteral("{}");
        }
        headings = QJsonObject{{QStringLiteral("h1"), editorHeadingJson(t.h1)},
            {QStringLiteral("h2"), editorHeadingJson(t.h2)}, {QStringLiteral("h3"), editorHeadingJson(t.h3)},
            {QStringLiteral("h4"), editorHeadingJson(t.h4)}, {QStringLiteral("h5"), editorHeadingJson(t.h5)},
            {QStringLiteral("h6"), editorHeadingJson(t.h6)}};
    }
    // Some keys differ from the field names: preferredEditor goes out as "editor", isReadOnly as
    // "readOnly". Page zoom and the scroller's inset are not in the object, which is why they are
    // not checked above. The optional fields are wrapped in QJsonValue on both sides because the
    // two branches of a conditional need a common type.
    const QJsonObject object{
        {QStringLiteral("mode"), mode.rawValue()},
        {QStringLiteral("editor"), preferredEditor.rawValue()},
        {QStringLiteral("showTabs"), showTabs},
        {QStringLiteral("readOnly"), isReadOnly},
        {QStringLiteral("markdown"), markdown},
        {QStringLiteral("topContentInset"), topContentInset},
        {QStringLiteral("contentPadding"), contentPadding.rawValue()},
        {QStringLiteral("headingTypography"), headings},
        {QStringLiteral("macOSToolbarMode"), macOSToolbarMode.rawValue()},
        {QStringLiteral("colorScheme"),
            colorScheme == ColorScheme::Dark ? QStringLiteral("dark") : QStringLiteral("light")},
        // The page's own platform key; this host is the desktop build, which the page styles alike.
        {QStringLiteral("platform"), QStringLiteral("macos")},
        {QStringLiteral("transcriptKind"),
            transcriptKind ? QJsonValue(transcriptKind->rawValue()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("sessionId"), sessionId ? QJsonValue(*sessionId) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("revision"), revision},
    };
    // toJson() yields UTF-8 bytes, so they are decoded as such to keep non-ASCII text whole.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace orvix
