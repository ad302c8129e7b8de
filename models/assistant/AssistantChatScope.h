#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <tuple>

namespace orvix {

// Which kind of items an assistant chat searches.
class AssistantChatWorkspaceFamily {
public:
    enum Value { meetings, transcripts };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{meetings, u"meetings"}, {transcripts, u"transcripts"}};
    ORVIX_RAW_ENUM(AssistantChatWorkspaceFamily)
};

class AssistantChatScopeFilterKind {
public:
    enum Value { meetingType, transcriptionMode };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{meetingType, u"meetingType"}, {transcriptionMode, u"transcriptionMode"}};
    ORVIX_RAW_ENUM(AssistantChatScopeFilterKind)
};

// What one assistant chat may search: all meetings, the meetings of one
// meeting type, all transcripts, or the transcripts of one transcription mode.
// A filter names a meeting type by its id and a mode by its UUID text; the
// name is kept for labels, so two scopes that differ only in name differ.
struct AssistantChatScope {
    AssistantChatWorkspaceFamily workspaceFamily;
    std::optional<AssistantChatScopeFilterKind> filterKind;
    std::optional<QString> filterId;
    std::optional<QString> filterName;

    bool operator==(const AssistantChatScope&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("workspaceFamily", &AssistantChatScope::workspaceFamily),
            field("filterKind", &AssistantChatScope::filterKind), field("filterId", &AssistantChatScope::filterId),
            field("filterName", &AssistantChatScope::filterName)};
    }
    friend size_t qHash(const AssistantChatScope& scope, size_t seed = 0) { return qHashRecord(scope, seed); }

    static AssistantChatScope allMeetings() { return {AssistantChatWorkspaceFamily::meetings, {}, {}, {}}; }
    static AssistantChatScope allTranscripts() { return {AssistantChatWorkspaceFamily::transcripts, {}, {}, {}}; }
    static AssistantChatScope meetingType(const QString& id, const std::optional<QString>& name);
    // The filter holds the UUID's canonical upper-case text.
    static AssistantChatScope transcriptionMode(const QUuid& id, const std::optional<QString>& name);

    // The meeting type filtered on, when this is a meetings scope with a meeting-type filter.
    std::optional<QString> meetingTypeID() const;
    // The mode filtered on, when this is a transcripts scope with a mode filter whose id is a UUID.
    std::optional<QUuid> transcriptionModeID() const;

    // "Meeting Type: Standup", "All Transcripts", …; a filter kind of the
    // other family counts as no filter.
    QString scopeLabel() const;
    // "Standup", "All", …
    QString compactScopeLabel() const;
};

// The older stored scope, which knew only transcripts and an optional mode.
class LegacyAssistantChatScopeKind {
public:
    enum Value { all, mode };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{all, u"all"}, {mode, u"mode"}};
    ORVIX_RAW_ENUM(LegacyAssistantChatScopeKind)
};

struct LegacyAssistantChatScope {
    LegacyAssistantChatScopeKind kind;
    std::optional<QUuid> modeId;
    std::optional<QString> modeName;

    bool operator==(const LegacyAssistantChatScope&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("kind", &LegacyAssistantChatScope::kind),
            field("modeId", &LegacyAssistantChatScope::modeId), field("modeName", &LegacyAssistantChatScope::modeName)};
    }

    // Always a transcripts scope; filtered by mode only for "mode" with a mode id.
    AssistantChatScope converted() const;
};

struct LegacyAssistantChatSessionMetadata {
    LegacyAssistantChatScope scope;

    static constexpr auto codingFields()
    {
        return std::tuple{field("scope", &LegacyAssistantChatSessionMetadata::scope)};
    }
};

// What a stored assistant chat keeps about itself, as the JSON of its
// conversation's metadata bytes.
//
// Decoding reads the current form, with "version" defaulting to 2 and
// "isPinned" to false, and falls back to the older form whenever the current
// scope does not read; the older form becomes version 2, not pinned. Only the
// current form is written.
struct AssistantChatSessionMetadata {
    static constexpr qint64 currentVersion = 2;

    qint64 version = currentVersion;
    AssistantChatScope scope;
    bool isPinned = false;

    bool operator==(const AssistantChatSessionMetadata&) const = default;
    static AssistantChatSessionMetadata decode(const JsonDecoder& decoder);
    void encode(JsonEncoder& encoder) const;
};

} // namespace orvix
