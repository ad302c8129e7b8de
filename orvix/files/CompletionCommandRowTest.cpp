#include "files/CompletionCommandRowTest.h"

namespace orvix {

CompletionCommandRowModel::TestResult completionCommandRowResult(
    const ModeCompletionCommandService::CommandExecutionResult& result)
{
    using Kind = ModeCompletionCommandService::CommandExecutionOutcome::Kind;
    using TestResult = CompletionCommandRowModel::TestResult;
    const auto& outcome = result.outcome;
    if (outcome.kind() == Kind::succeeded)
        return TestResult::success(outcome.testTitle());
    std::optional<QString> details = result.outputSummary(3, 220, true);
    if (!details && outcome.kind() == Kind::launchFailed && !outcome.launchMessage().isEmpty())
        details = outcome.launchMessage();
    return TestResult::failure(outcome.testTitle(), details);
}

CompletionCommandRowModel::TestFunction completionCommandRowTest(ModeCompletionCommandService& service)
{
    return [&service](QString command) -> QCoro::Task<CompletionCommandRowModel::TestResult> {
        QCoro::Task<ModeCompletionCommandService::CommandExecutionResult> running = service.testCommand(command);
        const ModeCompletionCommandService::CommandExecutionResult result = co_await std::move(running);
        co_return completionCommandRowResult(result);
    };
}

} // namespace orvix
