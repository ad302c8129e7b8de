#pragma once

#include "files/ModeCompletionCommandService.h"
#include "rows/CompletionCommandRowModel.h"

namespace orvix {

// The completion command row's Test: the service's test run with sample texts, its result as the row shows it
// (the service's title, and the first lines of the command's output or the launch error as details). The
// service must outlive the row.
CompletionCommandRowModel::TestFunction completionCommandRowTest(ModeCompletionCommandService& service);

// The row's result for one test run.
CompletionCommandRowModel::TestResult completionCommandRowResult(
    const ModeCompletionCommandService::CommandExecutionResult& result);

} // namespace orvix
