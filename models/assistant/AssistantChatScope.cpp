/*
 * Builds assistant chat scopes, reads their filters back, words their labels, and decodes or
 * writes the session metadata that holds them. A scope is plain data, so its filter kind can
 * disagree with its family; the accessors and labels check both and treat a mismatch as no filter.
 * Decoding tries the current form first and turns an older one into a transcripts scope through
 * converted().
 */
#include "assistant/AssistantChatScope.h"

namespace orvix {

namespace {

// Goes through the same coder that transcriptionModeID() decodes with, so an id written here reads
// back. Scopes compare filterId as text, so another spelling of the same UUID would make an
// unequal scope.
QString canonicalText(const QUuid& id)
{
    return Coder<QUuid>::encode(id, {}, {}).toString();
}

} // namespace

AssistantChatScope AssistantChatScope::meetingType(const QString& id, const std::optional<QString>& name)
{
    return {AssistantChatWorkspaceFamily::meetings, AssistantChatScopeFilterKind::meetingType, id, name};
}

AssistantChatScope AssistantChatScope::transcriptionMode(const QUuid& id, const std::optional<QString>& name)
{
    return {AssistantChatWorkspaceFamily::transcripts, AssistantChatScopeFilterKind::transcriptionMode,
        canonicalText(id), name};
}

std::optional<QString> AssistantChatScope::meetingTypeID() const
{
    if (workspaceFamily == AssistantChatWorkspaceFamily::meetings
        && filterKind == AssistantChatScopeFilterKind::meetingType)
        return filterId;
    return std::nullopt;
}

std::optional<QUuid> AssistantChatScope::transcriptionModeID() const
{
    // The last test also guards the dereference below, since a scope can carry a filter kind
    // without an id.
    if (workspaceFamily != AssistantChatWorkspaceFamily::transcripts
        || filterKind != AssistantChatScopeFilterKind::transcriptionMode || !filterId)
        return std::nullopt;
    // A stored filterId can be any text; one that is no UUID reads as no mode instead of throwing
    // at the caller.
    try {
        return Coder<QUuid>::decode(*filterId, {}, {});
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

namespace {

// The filter that applies to the scope's family, or none.
std::optional<AssistantChatScopeFilterKind> effectiveFilter(const AssistantChatScope& scope)
{
    const auto own = scope.workspaceFamily == AssistantChatWorkspaceFamily::meetings
        ? AssistantChatScopeFilterKind::meetingType
        : AssistantChatScopeFilterKind::transcriptionMode;
    // An empty filterKind compares unequal to any value, so an unfiltered scope falls through to
    // none. The id is not looked at: a filter without one still gets a filter label.
    if (scope.filterKind == own)
        return own;
    return std::nullopt;
}

struct Labels {
    QString all;
    QString filter;
};

Labels labelsOf(AssistantChatWorkspaceFamily family)
{
    if (family == AssistantChatWorkspaceFamily::meetings)
        return {QStringLiteral("All Meetings"), QStringLiteral("Meeting Type")};
    return {QStringLiteral("All Transcripts"), QStringLiteral("Mode")};
}

} // namespace

QString AssistantChatScope::scopeLabel() const
{
    const Labels labels = labelsOf(workspaceFamily);
    if (!effectiveFilter(*this))
        return labels.all;
    // A transcripts scope filtered by a mode named "Notes" gives "Mode: Notes", and "Mode" when
    // the name is absent; the compact label gives "Notes" and "Mode".
    return filterName ? labels.filter + QStringLiteral(": ") + *filterName : labels.filter;
}

QString AssistantChatScope::compactScopeLabel() const
{
    if (!effectiveFilter(*this))
        return QStringLiteral("All");
    return filterName.value_or(labelsOf(workspaceFamily).filter);
}

AssistantChatScope LegacyAssistantChatScope::converted() const
{
    if (kind == LegacyAssistantChatScopeKind::mode && modeId)
        return AssistantChatScope::transcriptionMode(*modeId, modeName);
    return AssistantChatScope::allTranscripts();
}

AssistantChatSessionMetadata AssistantChatSessionMetadata::decode(const JsonDecoder& decoder)
{
    std::optional<AssistantChatScope> scope;
    try {
        scope = decoder.decode<AssistantChatScope>("scope");
    } catch (const DecodingError&) {
        // Not the current form: read the older one, whose error is the one reported.
        const auto legacy = Coder<LegacyAssistantChatSessionMetadata>::decode(
            decoder.object(), decoder.options(), decoder.codingPath());
        return {currentVersion, legacy.scope.converted(), false};
    }
    // Runs outside the try, so an error raised here reaches the caller without the older form
    // being tried. A stored version is kept as read, and encode() writes it back.
    return {decoder.decodeOr<qint64>("version", currentVersion), *scope, decoder.decodeOr<bool>("isPinned", false)};
}

void AssistantChatSessionMetadata::encode(JsonEncoder& encoder) const
{
    encoder.encode("version", version);
    encoder.encode("scope", scope);
    encoder.encode("isPinned", isPinned);
}

} // namespace orvix
