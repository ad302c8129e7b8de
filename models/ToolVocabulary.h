/*
 * Defines the fixed choices for tools: their kind, the progress of a run and the feature served.
 * Each class pairs its enumerators with raw text in a constexpr table, which ORVIX_RAW_ENUM
 * follows. ToolDefinition stores the kind and the scope.
 */
#pragma once

#include "RawEnum.h"

namespace orvix {

// The kind of a tool.
class ToolTypeCase {
public:
    enum Value { prompt, textEnhancement };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    // A new enumerator needs a row here too, since the enum itself carries no text.
    static constexpr Row table[] = {{prompt, u"prompt"}, {textEnhancement, u"textEnhancement"}};
    ORVIX_RAW_ENUM(ToolTypeCase)
};

// How far one run of a tool has come.
class ToolCallState {
public:
    enum Value { pending, inProgress, completed, failed, cancelled };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    // Completed, failed and cancelled are separate outcomes, each with its own text.
    static constexpr Row table[] = {{pending, u"pending"},
                                    {inProgress, u"inProgress"},
                                    {completed, u"completed"},
                                    {failed, u"failed"},
                                    {cancelled, u"cancelled"}};
    ORVIX_RAW_ENUM(ToolCallState)
};

// The feature a tool serves.
class ToolScope {
public:
    enum Value { transcription, writing };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{transcription, u"transcription"}, {writing, u"writing"}};
    ORVIX_RAW_ENUM(ToolScope)
};

} // namespace orvix
