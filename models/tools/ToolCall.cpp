#include "tools/ToolCall.h"

#include "Error.h"

namespace orvix {

void ToolCall::markStarted()
{
    setStartedAt(QDateTime::currentDateTimeUtc());
    setState(ToolCallState::inProgress);
}

void ToolCall::markFailed(const std::exception& error)
{
    setCompletedAt(QDateTime::currentDateTimeUtc());
    const auto* described = dynamic_cast<const Error*>(&error);
    setErrorMessage(described ? described->errorDescription() : QString::fromUtf8(error.what()));
    setState(ToolCallState::failed);
    updateDuration();
}

void ToolCall::markCancelled()
{
    setCompletedAt(QDateTime::currentDateTimeUtc());
    setState(ToolCallState::cancelled);
    updateDuration();
}

void ToolCall::updateDuration()
{
    const std::optional<QDateTime> started = startedAt();
    const std::optional<QDateTime> completed = completedAt();
    if (!started || !completed)
        return;
    setDuration(double(started->msecsTo(*completed)) / 1000.0);
}

ORVIX_DEFINE_MODEL(ToolCall)

} // namespace orvix
