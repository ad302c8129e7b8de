/*
 * Builds scope options and sections, filling in a missing compact title or identifier from the
 * title, and gives them equality and hashing. Hashes nest: a section's folds in its options, and
 * an option's folds in its icon. QML receives a section's options as a list of variants, one for
 * each option in order.
 */
#include "assistant/AssistantChatScopeOption.h"

#include <QHashFunctions>

namespace orvix {

size_t qHash(const AssistantChatScopeIcon& icon, size_t seed)
{
    return qHashMulti(seed, int(icon.kind), icon.name);
}

AssistantChatScopeOption AssistantChatScopeOption::make(QString id, QString title, std::optional<QString> compactTitle,
    AssistantChatScopeFamily family, AssistantChatScopeIcon icon, Kind kind)
{
    // Taken before `title` is moved from below; read afterwards, the fallback could come out
    // empty.
    QString compact = compactTitle.value_or(title);
    return {std::move(id), std::move(title), std::move(compact), family, std::move(icon), kind};
}

bool AssistantChatScopeOption::operator==(const AssistantChatScopeOption& other) const
{
    // The same six fields go into the option's hash, so equal options hash alike; a field added
    // here or there must keep that true.
    return id == other.id && title == other.title && compactTitle == other.compactTitle
        && family.value() == other.family.value() && icon == other.icon && kind == other.kind;
}

size_t qHash(const AssistantChatScopeOption& option, size_t seed)
{
    return qHashMulti(
        seed, option.id, option.title, option.compactTitle, int(option.family.value()), option.icon, int(option.kind));
}

AssistantChatScopeSection AssistantChatScopeSection::make(
    std::optional<QString> id, QString title, QList<AssistantChatScopeOption> options)
{
    QString identity = id.value_or(title);
    return {std::move(identity), std::move(title), std::move(options)};
}

QVariantList AssistantChatScopeSection::optionList() const
{
    QVariantList list;
    list.reserve(options.size());
    for (const AssistantChatScopeOption& option : options)
        list.append(QVariant::fromValue(option));
    return list;
}

size_t qHash(const AssistantChatScopeSection& section, size_t seed)
{
    seed = qHashMulti(seed, section.id, section.title, section.options.size());
    // Each option's hash seeds the next, so order counts in the hash as it does in the list's
    // equality.
    for (const AssistantChatScopeOption& option : section.options)
        seed = qHash(option, seed);
    return seed;
}

} // namespace orvix
