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

} // namespace orvix
