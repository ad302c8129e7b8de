#pragma once

#include "providers/AIModel.h"
#include "providers/ModelConfig.h"

#include <QList>
#include <QString>

namespace orvix {

// What a model picker shows for a job: the entry of the model the job really runs on, else what the picker reads
// in its place and a line saying why and what to do (empty while there is nothing to say). The Advanced page
// works it out for every picker of the application (`AdvancedSettingsModel::languageModelInUse()`).
// Where a picker is, which its notes name the Advanced page's sections after: on that page ("below"), or on
// another screen (by the settings' path).
enum class ModelPickerPlace { advancedPage, elsewhere };

struct ModelInUse {
    int index = -1;
    QString placeholder;
    QString note;

    bool operator==(const ModelInUse&) const = default;

    // The entry of `config`'s own model in `models`; without one the picker asks for a choice. What a picker
    // reads when nothing tells it where its job goes.
    static ModelInUse listed(const QList<AIModel>& models, const ModelConfig& config);
};

} // namespace orvix
