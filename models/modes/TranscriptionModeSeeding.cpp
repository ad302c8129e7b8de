/*
 * Brings the stored system modes into order and fills the gaps. Deduplication groups them by the
 * descriptor their name resolves to, merges each group into one survivor and returns the survivors
 * by descriptor; seeding starts from that map and inserts only what it lacks. Even a request for a
 * single mode therefore works through the whole store, and the returned map can hold modes that
 * were not requested.
 */
#include "modes/TranscriptionMode.h"

#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Transcript.h"

#include <tuple>

// Keeping the store at one system mode per descriptor.

namespace orvix {

namespace {

// Gives a missing date a value in year 1, so a mode never used ranks below one with a real date of
// use.
QDateTime orDistantPast(const std::optional<QDateTime>& date)
{
    static const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return date.value_or(distantPast);
}

// Survivor order: most recently modified, then most recently used, then
// latest created, then the greater id text.
auto survivorKey(const TranscriptionMode& mode)
{
    // Tuples compare field by field: with equal modifiedAt, a mode used once beats one never used.
    // The id settles a full tie, so the survivor does not depend on fetch order.
    return std::tuple(mode.modifiedAt(), orDistantPast(mode.lastUsed()), mode.createdAt(),
        mode.id().toString(QUuid::WithoutBraces).toUpper());
}

} // namespace

TranscriptionMode::SystemModes TranscriptionMode::deduplicateSystemModes(store::ModelContext& context)
{
    const QList<std::shared_ptr<TranscriptionMode>> modes = context.fetch<TranscriptionMode>();

    QHash<SystemModeDescriptor, QList<std::shared_ptr<TranscriptionMode>>> groups;
    for (const auto& mode : modes) {
        if (!mode->isSystemMode())
            continue;
        if (auto descriptor = systemModeDescriptor(mode->name()))
            groups[*descriptor].append(mode);
    }

    SystemModes result;
    for (const SystemModeDescriptor descriptor : SystemModeDescriptor::allCases()) {
        const auto group = groups.value(descriptor);
        if (group.isEmpty())
            continue;

        std::shared_ptr<TranscriptionMode> survivor = group.first();
        for (const auto& member : group) {
            if (survivorKey(*member) > survivorKey(*survivor))
                survivor = member;
        }

        if (survivor->name() != descriptor.canonicalName())
            survivor->setName(descriptor.canonicalName());
        if (survivor->kind() != TranscriptionModeKind::system)
            survivor->setKind(TranscriptionModeKind::system);
        if (!survivor->isDefault())
            survivor->setIsDefault(true);
        // Only the survivor's own tools are kept, cut to at most one; those of the other members
        // go with them through the cascade rule.
        survivor->replaceToolDefinitions(normalizedToolDefinitions(survivor->toolDefinitions()));

        for (const auto& member : group) {
            if (member->id() == survivor->id())
                continue;
            // Compares with the value updated so far: a survivor never used, with members used on
            // days 3 and 5, ends at day 5.
            if (member->lastUsed() && *member->lastUsed() > orDistantPast(survivor->lastUsed()))
                survivor->setLastUsed(member->lastUsed());
            // Has to come before the removal, so that the transcripts move to the survivor while
            // their old mode still exists.
            for (const auto& transcript : member->transcripts())
                transcript->setTranscriptionMode(survivor);
            context.remove(member);
        }
        result.insert(descriptor, survivor);
    }

    if (context.hasChanges())
        context.save();
    return result;
}

TranscriptionMode::SystemModes TranscriptionMode::ensureSystemModes(
    const QList<SystemModeDescriptor>& descriptors, store::ModelContext& context)
{
    SystemModes result = deduplicateSystemModes(context);
    for (const SystemModeDescriptor descriptor : descriptors) {
        // The map gains each new mode below, so a descriptor listed twice is created once.
        if (result.contains(descriptor))
            continue;
        auto mode = systemMode(descriptor);
        context.insert(mode);
        result.insert(descriptor, mode);
    }
    if (context.hasChanges())
        context.save();
    return result;
}

std::shared_ptr<TranscriptionMode> TranscriptionMode::findOrCreateSystemMode(
    SystemModeDescriptor descriptor, store::ModelContext& context)
{
    const SystemModes modes = ensureSystemModes({descriptor}, context);
    if (auto mode = modes.value(descriptor))
        return mode;
    // Seeding that succeeded always holds the requested descriptor.
    throw store::StoreError(store::StoreError::Kind::invalidModel,
        QStringLiteral("The system mode %1 could not be created").arg(descriptor.rawValue()));
}

} // namespace orvix
