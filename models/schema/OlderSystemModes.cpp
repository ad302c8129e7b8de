/*
 * Turns one constant array of name and description pairs into two process-wide lookups: a hash
 * from mode name to description and the set of its names. Each is built on its first call and
 * handed out by const reference, so callers share a single instance. The set is taken from the
 * hash's keys, so the array is the one place to edit and the two cannot drift apart.
 */
#include "schema/OlderSystemModes.h"

namespace orvix::records {

namespace {

struct OlderDescriptionRow {
    QLatin1StringView name;
    QLatin1StringView description;
};
// The description lookup compares names exactly, so the "Email Writing" row does not describe the
// built-in mode named "Email". Notes and Meeting have no row either and get no description.
constexpr OlderDescriptionRow kOlderModeDescriptions[] = {
    {QLatin1StringView("Voice"), QLatin1StringView("General purpose transcription with standard formatting")},
    {QLatin1StringView("Email Writing"),
        QLatin1StringView("Optimized for professional email composition with proper formatting and punctuation")},
    {QLatin1StringView("Code Documentation"),
        QLatin1StringView("Optimized for coding and technical documentation with programming terminology")},
    {QLatin1StringView("Social Media"),
        QLatin1StringView("Casual transcription for social media posts with informal language")},
    {QLatin1StringView("Document Writing"),
        QLatin1StringView("Professional document composition with formal language and structure")},
    {QLatin1StringView("Vibe Coding"),
        QLatin1StringView("Optimized for prompt-based coding sessions with Cursor, Claude Code, etc.")},
    {QLatin1StringView("Prompt Improver"),
        QLatin1StringView("Enhanced writing for AI interactions and prompt engineering")},
};

} // namespace

const QHash<QString, QString>& olderModeDescriptions()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> built;
        for (const auto& row : kOlderModeDescriptions)
            built.insert(QString(row.name), QString(row.description));
        return built;
    }();
    return table;
}

const QSet<QString>& olderModeNames()
{
    static const QSet<QString> names = [] {
        const QList<QString> keys = olderModeDescriptions().keys();
        return QSet<QString>(keys.begin(), keys.end());
    }();
    return names;
}

} // namespace orvix::records
