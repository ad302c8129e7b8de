/*
 * Defines the choices and small records that settings keep, in a form that can be stored as text.
 * Each enumeration pairs its values with fixed raw texts in a static table, and some add a label
 * for display that is read from the current value's row. The two records give their members text
 * names in codingFields() and compare member by member.
 */
#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <QString>

#include <optional>

// Small value types that settings hold: other applications' audio while
// recording, and where the recorder windows are shown.

namespace orvix {

class PlaybackDuckingMode {
public:
    enum Value { disabled, pause, mute, lowerVolume };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    // Each value has its own row, so a new enumerator needs one here too. The raw text is separate
    // from the enumerator: renaming the enumerator leaves the text alone, while editing the text
    // changes what id() returns.
    static constexpr Row table[] = {
        {disabled, u"disabled"},
        {pause, u"pause"},
        {mute, u"mute"},
        {lowerVolume, u"lowerVolume"},
    };
    ORVIX_RAW_ENUM(PlaybackDuckingMode)
    QString id() const { return rawValue(); }
};

class MiniRecorderVisibility {
public:
    enum Value { alwaysShow, showWhileRecording, alwaysHide };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView displayName;
    };
    // The label can differ from the raw text: showWhileRecording has the id "showWhileRecording"
    // but is shown as "Recording". Only the label is free to be reworded without changing the id.
    static constexpr Row table[] = {
        {alwaysShow, u"alwaysShow", u"Show"},
        {showWhileRecording, u"showWhileRecording", u"Recording"},
        {alwaysHide, u"alwaysHide", u"Hide"},
    };
    ORVIX_RAW_ENUM(MiniRecorderVisibility)
    QString id() const { return rawValue(); }
    QString displayName() const { return row().displayName.toString(); }
};

class MiniRecorderWindowPlacement {
public:
    enum Value { topLeft, topCenter, topRight, bottomLeft, bottomCenter, bottomRight };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView displayName;
    };
    static constexpr Row table[] = {
        {topLeft, u"topLeft", u"Top Left"},
        {topCenter, u"topCenter", u"Top Center"},
        {topRight, u"topRight", u"Top Right"},
        {bottomLeft, u"bottomLeft", u"Bottom Left"},
        {bottomCenter, u"bottomCenter", u"Bottom Center"},
        {bottomRight, u"bottomRight", u"Bottom Right"},
    };
    ORVIX_RAW_ENUM(MiniRecorderWindowPlacement)
    QString id() const { return rawValue(); }
    QString displayName() const { return row().displayName.toString(); }
};

// Where the user last left the mini recorder, in fractions of its display so
// the place survives a change of resolution.
struct MiniRecorderSavedPosition {
    class VerticalAnchor {
    public:
        enum Value { top, bottom };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {{top, u"top"}, {bottom, u"bottom"}};
        ORVIX_RAW_ENUM(VerticalAnchor)
    };

    // No value is distinct from an empty text: the two compare as unequal.
    std::optional<QString> displayIdentifier;
    double normalizedCenterX = 0;
    double normalizedEdgeInset = 0;
    VerticalAnchor verticalAnchor;

    // The fractions are compared exactly, without a tolerance, so positions that differ only by
    // rounding are unequal.
    bool operator==(const MiniRecorderSavedPosition&) const = default;
    static constexpr auto codingFields()
    {
        // A member added to the struct joins the comparison by itself, but has to be listed here
        // by hand.
        return std::tuple{field("displayIdentifier", &MiniRecorderSavedPosition::displayIdentifier),
            field("normalizedCenterX", &MiniRecorderSavedPosition::normalizedCenterX),
            field("normalizedEdgeInset", &MiniRecorderSavedPosition::normalizedEdgeInset),
            field("verticalAnchor", &MiniRecorderSavedPosition::verticalAnchor)};
    }
    // Found by argument-dependent lookup, which lets the record serve as a key in QHash or QSet.
    friend size_t qHash(const MiniRecorderSavedPosition& value, size_t seed = 0) { return qHashRecord(value, seed); }
};

// The last origin of the dictation preview window, in screen coordinates.
struct DictationPreviewWindowPosition {
    // Absolute coordinates, unlike the fractions above: they do not scale with the size of the
    // display.
    double x = 0;
    double y = 0;

    bool operator==(const DictationPreviewWindowPosition&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{
            field("x", &DictationPreviewWindowPosition::x), field("y", &DictationPreviewWindowPosition::y)};
    }
};

} // namespace orvix
