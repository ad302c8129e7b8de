/*
 * Resolves a job's configured model to its row in the picker's list by stable identity, falling
 * back to index -1 and a translated prompt when none matches.
 */
#include "settings/ModelInUse.h"

#include <QCoreApplication>

namespace orvix {

ModelInUse ModelInUse::listed(const QList<AIModel>& models, const ModelConfig& config)
{
    if (const std::optional<AIModel> found = config.findModel(models)) {
        const QString identity = found->stableIdentity();
        for (qsizetype i = 0; i < models.size(); ++i) {
            if (models[i].stableIdentity() == identity)
                return {int(i), {}, {}};
        }
    }
    return {-1, QCoreApplication::translate("ModelInUse", "Choose a model"), {}};
}

} // namespace orvix
