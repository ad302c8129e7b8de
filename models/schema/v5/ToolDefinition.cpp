#include "schema/v5/ToolDefinition.h"

#include "schema/v5/RecordTraits.h"
#include "schema/v5/TranscriptionMode.h"

namespace orvix::AppSchema5 {

std::shared_ptr<ToolDefinition> ToolDefinition::make(Arguments a)
{
    auto tool = std::make_shared<ToolDefinition>();
    tool->setId(QUuid::createUuid());
    tool->setName(a.name);
    tool->setPrompt(a.prompt);
    tool->setIcon(a.icon);
    tool->setToolType(a.toolType);
    tool->setModelConfig(a.modelConfig);
    tool->setIsEnabled(a.isEnabled);
    tool->setOrder(a.order);
    tool->setScope(a.scope);
    tool->setIsWritingToolEligible(a.isWritingToolEligible);
    tool->setCreatedAt(RecordClock::now());
    tool->setModifiedAt(RecordClock::now());
    return tool;
}

void ToolDefinition::markAsModified()
{
    records::markAsModified(*this);
}

std::shared_ptr<ToolDefinition> ToolDefinition::copy() const
{
    return records::copyTool(*this);
}

ModelConfig ToolDefinition::defaultModelConfig(Settings& settings) const
{
    return RecordTraits::defaultToolModelConfig(settings);
}

ORVIX_DEFINE_MODEL(ToolDefinition)

} // namespace orvix::AppSchema5
