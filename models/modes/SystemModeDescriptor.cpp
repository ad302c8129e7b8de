#include "modes/SystemModeDescriptor.h"

#include "UnicodeText.h"

namespace orvix {

QStringList SystemModeDescriptor::acceptedNames() const
{
    QStringList names{canonicalName()};
    if (!row().furtherName.isEmpty())
        names.append(row().furtherName.toString());
    return names;
}

QString SystemModeDescriptor::nameKey(const QString& name)
{
    QString key;
    for (const QString& character : unicode::graphemes(unicode::folded(unicode::trimmed(name)))) {
        if (unicode::isLetter(character) || unicode::isNumber(character))
            key.append(character);
    }
    return key;
}

std::optional<SystemModeDescriptor> SystemModeDescriptor::matching(const QString& name)
{
    const QString key = nameKey(name);
    if (key.isEmpty())
        return std::nullopt;
    for (const SystemModeDescriptor descriptor : allCases()) {
        for (const QString& accepted : descriptor.acceptedNames()) {
            if (nameKey(accepted) == key)
                return descriptor;
        }
    }
    return std::nullopt;
}

} // namespace orvix
