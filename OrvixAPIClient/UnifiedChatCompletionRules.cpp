#include "UnifiedChatCompletionRules.h"

namespace orvix {

namespace {
const QString unifiedRulesCerebrasId = QStringLiteral("cerebras");
const QString unifiedRulesCerebrasPrefix = QStringLiteral("cerebras/");
} // namespace

std::optional<QString> unifiedRequestContextText(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString unifiedRequestProvider(const QString& providerId)
{
    return providerId == unifiedRulesCerebrasId ? QStringLiteral("Cerebras") : QStringLiteral("OpenRouter");
}

QString unifiedRequestModel(const QString& providerId, const QString& modelId)
{
    // Lower-casing only the prefix keeps the cut at the same nine characters whatever the rest holds.
    if (providerId == unifiedRulesCerebrasId && modelId.left(9).toLower() == unifiedRulesCerebrasPrefix)
        return modelId.mid(unifiedRulesCerebrasPrefix.size());
    return modelId;
}

} // namespace orvix
