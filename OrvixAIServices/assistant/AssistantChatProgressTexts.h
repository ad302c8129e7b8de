#pragma once

#include "assistant/AssistantChatScope.h"
#include "assistant/AssistantChatToolRecords.h"

#include <QDateTime>

namespace orvix::AssistantChatProgressTexts {

// The system prompt of every request of an answer in that scope.
QString systemPrompt(const AssistantChatScope& scope);

struct ToolActivity {
    QString title;
    std::optional<QString> detail;
    bool operator==(const ToolActivity&) const = default;
};

// The progress line of one call, read from its arguments; arguments that do not decode give the tool's
// plain title and no detail.
ToolActivity toolActivity(const DirectToolCall& call);

// A list call's detail: its date range when it gives dates and no limit, else its order.
QString argumentSummary(AssistantChatItemSortOrder sort, const std::optional<qint64>& limit,
    const std::optional<QDateTime>& dateFrom, const std::optional<QDateTime>& dateTo);

// One item per call, the first running, the others pending.
QList<AssistantChatToolProgressItem> initialProgressItems(const QList<DirectToolCall>& calls);

AssistantChatToolProgressUpdate startUpdate();
AssistantChatToolProgressUpdate inProgressUpdate(const QList<AssistantChatToolProgressItem>& items);
AssistantChatToolProgressUpdate puttingTogetherUpdate(const QList<AssistantChatToolProgressItem>& items);
AssistantChatToolProgressUpdate failureUpdate(const QList<AssistantChatToolProgressItem>& items);
AssistantChatToolProgressUpdate completedProgressUpdate(const QList<AssistantChatToolProgressItem>& items);

} // namespace orvix::AssistantChatProgressTexts
