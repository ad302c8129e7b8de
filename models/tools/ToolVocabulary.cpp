/*
 * Words a tool failure as text: only a failed execution appends the message it was made with, the
 * other cases read the same each time.
 */
#include "tools/ToolVocabulary.h"

namespace orvix {

QString ToolError::errorDescription() const
{
    switch (m_case) {
    case Case::executionFailed:
        return QStringLiteral("Tool execution failed: ") + m_message;
    case Case::invalidInputType:
        return QStringLiteral("Invalid input type for tool");
    case Case::invalidOutputType:
        return QStringLiteral("Invalid output type for tool");
    case Case::llmServiceUnavailable:
        return QStringLiteral("LLM service is not available");
    }
    // Reached only by a value outside the enumeration, since each case returns above.
    return {};
}

} // namespace orvix
