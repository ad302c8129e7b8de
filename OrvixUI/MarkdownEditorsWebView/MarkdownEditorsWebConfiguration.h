#pragma once

#include "editor/MarkdownEditorsSettings.h"
#include "style/ColorScheme.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace orvix {

// One heading level's look on the editor page.
struct MarkdownEditorsHeadingStyle {
    double fontSize = 0;
    double lineHeight = 0;
    qint64 fontWeight = 0;
    double topMargin = 0;
    bool operator==(const MarkdownEditorsHeadingStyle&) const = default;
};

// The six heading levels' looks.
struct MarkdownEditorsHeadingTypography {
    MarkdownEditorsHeadingStyle h1, h2, h3, h4, h5, h6;
    bool operator==(const MarkdownEditorsHeadingTypography&) const = default;
    // The smaller headings of notes beside a live transcript.
    static const MarkdownEditorsHeadingTypography& compactNotes();
};

// An accepted edit from the page: its kind, the whole document, the page's revision and the session it belongs to.
using MarkdownEditorsMarkdownChange = std::function<void(
    MarkdownEditorsTranscriptKind kind, const QString& markdown, qint64 revision, const QString& sessionId)>;

// What one embedded editor shows and how. Part of it goes to the page as JSON (jsonString()); page zoom, the
// scroller's settings and the change callback stay with the host. Equality leaves the callback out: it decides
// whether an update reaches the page at all.
struct MarkdownEditorsWebConfiguration {
    MarkdownEditorsMode mode = MarkdownEditorsMode::debug;
    MarkdownEditorsPreferredEditor preferredEditor = MarkdownEditorsPreferredEditor::milkdown;
    QString markdown;
    bool showTabs = false;
    bool isReadOnly = false;
    double pageZoom = 1;
    double topContentInset = 0;
    // Points; the overlay indicator's top too. Never sent to the page.
    double nativeScrollerTopInset = 0;
    MarkdownEditorsContentPadding contentPadding = MarkdownEditorsContentPadding::regular;
    std::optional<MarkdownEditorsHeadingTypography> headingTypography;
    MarkdownEditorsToolbarMode macOSToolbarMode = MarkdownEditorsToolbarMode::full;
    MarkdownEditorsNativeScrollerVisibility nativeScrollerVisibility
        = MarkdownEditorsNativeScrollerVisibility::automatic;
    ColorScheme colorScheme = ColorScheme::Light;
    std::optional<MarkdownEditorsTranscriptKind> transcriptKind;
    std::optional<QString> sessionId;
    qint64 revision = 0;
    MarkdownEditorsMarkdownChange onMarkdownChange;

    // Every field but the callback.
    bool operator==(const MarkdownEditorsWebConfiguration& other) const;

    struct TranscriptArguments {
        QString markdown;
        ColorScheme colorScheme;
        MarkdownEditorsPreferredEditor preferredEditor;
        bool isReadOnly;
        double pageZoom;
        double topContentInset;
        // The content inset when left out.
        std::optional<double> nativeScrollerTopInset;
        MarkdownEditorsContentPadding contentPadding;
        std::optional<MarkdownEditorsHeadingTypography> headingTypography;
        MarkdownEditorsToolbarMode macOSToolbarMode;
        MarkdownEditorsNativeScrollerVisibility nativeScrollerVisibility;
        std::optional<MarkdownEditorsTranscriptKind> transcriptKind;
        std::optional<QString> sessionId;
        qint64 revision;
        MarkdownEditorsMarkdownChange onMarkdownChange;
    };
    // An editor of a transcript or notes, as every host builds it: without tabs.
    static MarkdownEditorsWebConfiguration transcript(TranscriptArguments arguments);
    // The page's own test bench: an empty document with every tab and the full toolbar.
    static MarkdownEditorsWebConfiguration debug(ColorScheme colorScheme);

    // The page's configuration object as compact JSON (14 keys; absent values as null); "{}" if it cannot be
    // written. Valid JSON is a valid script expression, so it is embedded in scripts as it is.
    QString jsonString() const;
};

} // namespace orvix
