#pragma once

#include "RawEnum.h"

#include <QStringView>

namespace orvix {

// What the Markdown editor page is configured for. The raw values travel to the page in its configuration,
// and the editor's host compares configurations field by field to notice a change.
class MarkdownEditorsMode {
public:
    enum Value { debug, transcript };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{debug, u"debug"}, {transcript, u"transcript"}};
    ORVIX_RAW_ENUM(MarkdownEditorsMode)
};

// How the editor page shows its own scroller.
class MarkdownEditorsNativeScrollerVisibility {
public:
    enum Value { automatic, hidden, visible, panelAutoHidingOverlay };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{automatic, u"automatic"}, {hidden, u"hidden"}, {visible, u"visible"},
        {panelAutoHidingOverlay, u"panelAutoHidingOverlay"}};
    ORVIX_RAW_ENUM(MarkdownEditorsNativeScrollerVisibility)
};

// The editor engine the page is asked to use.
class MarkdownEditorsPreferredEditor {
public:
    enum Value { milkdown, toastui };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{milkdown, u"milkdown"}, {toastui, u"toastui"}};
    ORVIX_RAW_ENUM(MarkdownEditorsPreferredEditor)
};

// Which version of a transcript an editor holds.
class MarkdownEditorsTranscriptKind {
public:
    enum Value { original, aiEnhanced };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{original, u"original"}, {aiEnhanced, u"aiEnhanced"}};
    ORVIX_RAW_ENUM(MarkdownEditorsTranscriptKind)
};

// The room the page leaves around its text.
class MarkdownEditorsContentPadding {
public:
    enum Value { regular, compact };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{regular, u"regular"}, {compact, u"compact"}};
    ORVIX_RAW_ENUM(MarkdownEditorsContentPadding)
};

// How much of the page's formatting toolbar shows. The name is the page's key, kept as it travels.
class MarkdownEditorsToolbarMode {
public:
    enum Value { full, compact, hidden };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{full, u"full"}, {compact, u"compact"}, {hidden, u"hidden"}};
    ORVIX_RAW_ENUM(MarkdownEditorsToolbarMode)
};

} // namespace orvix
