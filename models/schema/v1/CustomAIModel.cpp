/*
 * Builds a version 1 custom model by passing each argument through its setter on a
 * default-constructed record, so provider and model type end up stored as raw text.
 */
#include "schema/v1/CustomAIModel.h"

namespace orvix::AppSchema1 {

std::shared_ptr<CustomAIModel> CustomAIModel::make(Arguments a)
{
    auto model = std::make_shared<CustomAIModel>();
    model->setId(a.id);
    model->setName(a.name);
    model->setProvider(a.provider);
    model->setModelId(a.modelId);
    model->setModelType(a.modelType);
    model->setIsActive(a.isActive);
    model->setCreatedAt(a.createdAt);
    model->setMetadata(a.metadata);
    return model;
}

ORVIX_DEFINE_MODEL(CustomAIModel)

} // namespace orvix::AppSchema1
