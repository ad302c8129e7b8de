#pragma once

#include "assistant/AssistantChatToolRecords.h"
#include "assistant/AssistantChatWorkspaceDataSource.h"
#include "languagemodels/ChatContract.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace orvix {

// What one tool call gives: the tool message's JSON and one reference per item it returned.
struct ToolExecutionResult {
    QString contentJSON;
    QList<AssistantChatSourceReference> citations;
};

struct RegisteredTool {
    DirectChatTool definition;
    // Runs one call from its arguments' JSON text; bound to the data source and the scope.
    std::function<QCoro::Task<ToolExecutionResult>(QString argumentsJSON)> execute;
};

// The three tools of a scope, in the order list, details, search.
class AssistantChatToolRegistry {
public:
    void add(RegisteredTool tool) { m_tools.push_back(std::move(tool)); }
    // The tool of that exact name, or none.
    const RegisteredTool* find(const QString& name) const;
    QList<DirectChatTool> definitions() const;
    qsizetype size() const { return qsizetype(m_tools.size()); }

private:
    std::vector<RegisteredTool> m_tools;
};

namespace AssistantChatTools {

// The parameter schemas, exactly as the model sees them.
QString listMeetingsSchema();
QString getMeetingDetailsSchema();
QString searchMeetingContentSchema();
QString listTranscriptsSchema();
QString getTranscriptDetailsSchema();
QString searchTranscriptContentSchema();

// The scope's family of tools, bound to the data source, which must outlive the registry.
AssistantChatToolRegistry registeredTools(
    const AssistantChatScope& scope, AssistantChatWorkspaceDataSource& dataSource);

// Runs one call: a tool of the registry, or the "Unknown tool" object for any other name (no error).
// Arguments that do not decode, a failing data source and a result that does not encode throw.
QCoro::Task<ToolExecutionResult> executeToolCall(
    DirectToolCall call, const AssistantChatToolRegistry& tools, AssistantChatScope scope);

// The JSON answered to a call of a tool that the scope does not offer.
QString unknownToolJSON(const QString& toolName, const AssistantChatScope& scope);

} // namespace AssistantChatTools

} // namespace orvix
