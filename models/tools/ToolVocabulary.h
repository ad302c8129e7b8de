#pragma once

#include "Coding.h"
#include "Error.h"
#include "RawEnum.h"
#include "providers/ModelConfig.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <concepts>
#include <optional>

namespace orvix {

// The kind of a tool.
class ToolTypeCase {
public:
    enum Value { prompt, textEnhancement };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{prompt, u"prompt"}, {textEnhancement, u"textEnhancement"}};
    ORVIX_RAW_ENUM(ToolTypeCase)
};

// How far one run of a tool has come, with its label for display.
class ToolCallState {
public:
    enum Value { pending, inProgress, completed, failed, cancelled };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView status;
        bool isFinished;
    };
    static constexpr Row table[] = {{pending, u"pending", u"Pending", false},
        {inProgress, u"inProgress", u"In Progress", false}, {completed, u"completed", u"Completed", true},
        {failed, u"failed", u"Failed", true}, {cancelled, u"cancelled", u"Cancelled", true}};
    ORVIX_RAW_ENUM(ToolCallState)
};

// What a tool's answer is, as the code that runs the tool knows it; never stored or sent. Notes, a meeting's notes
// and a summary condense their input, which a small on-device model answering a long input in parts must be told;
// a meeting's notes (a meeting type's, never the Notes mode's rewrite of a dictation) and the summary of a link or a
// file (the Summarizer mode's, never the Summarize writing tool's) are read on the device as guided values.
enum class ToolTask { text, summary, notes, meetingNotes, sourceSummary };

// One run of a tool with its parts apart: the instruction as the tool holds it, the text it works on and what
// surrounds that text (each context value trimmed, absent when empty). A hosted model is sent the prompt the tool
// builds from them; the on-device model takes the instruction as its system turn and the text as the user's
// message, which a small model otherwise reads as instructions, or answers. Never stored.
struct ToolRunParts {
    QString instruction = {};
    QString text = {};
    std::optional<QString> selectedText = {};
    std::optional<QString> preceedingText = {};
    std::optional<QString> followingText = {};
    std::optional<QString> clipboardText = {};
    bool operator==(const ToolRunParts&) const = default;
};

// A question about one transcript with its parts apart, where the chat about a transcript or a meeting asks it: the
// transcript's text, what the chat reads beside it (a summary, the source's details), the earlier turns and the
// question. A hosted model is sent the prompt the chat builds from them; the on-device model, whose context is small,
// reads only the transcript's parts that matter for the question. Never stored.
struct TranscriptQuestionTurn {
    bool isUser = true;
    QString text = {};
    bool operator==(const TranscriptQuestionTurn&) const = default;
};
struct TranscriptQuestionParts {
    QString transcript = {};
    QString reference = {};
    QList<TranscriptQuestionTurn> history = {};
    QString question = {};
    bool operator==(const TranscriptQuestionParts&) const = default;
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

// Who asked for a tool run.
class AgentType {
public:
    enum Value { user };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{user, u"user"}};
    ORVIX_RAW_ENUM(AgentType)
};

// The input of a text-enhancement tool: the text and what surrounds it.
// "preceedingText" keeps its spelling: stored tool calls carry that key.
struct EnhancedTextInput {
    QString text;
    QString prompt;
    std::optional<QString> preceedingText = {};
    std::optional<QString> followingText = {};
    std::optional<QString> clipboardText = {};
    std::optional<QString> selectedText = {};

    bool operator==(const EnhancedTextInput&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("text", &EnhancedTextInput::text), field("prompt", &EnhancedTextInput::prompt),
            field("preceedingText", &EnhancedTextInput::preceedingText),
            field("followingText", &EnhancedTextInput::followingText),
            field("clipboardText", &EnhancedTextInput::clipboardText),
            field("selectedText", &EnhancedTextInput::selectedText)};
    }
};

// The output of a text-enhancement tool.
struct EnhancedTextResult {
    QString text;

    bool operator==(const EnhancedTextResult&) const = default;
    static constexpr auto codingFields() { return std::tuple{field("text", &EnhancedTextResult::text)}; }
};

// The two kinds of tool, as type parameters: each ties a kind to its input
// and output types.
namespace ToolType {
struct Prompt {
    using Input = QString;
    using Output = QString;
    static constexpr ToolTypeCase::Value typeCase = ToolTypeCase::prompt;
};
struct TextEnhancement {
    using Input = EnhancedTextInput;
    using Output = EnhancedTextResult;
    static constexpr ToolTypeCase::Value typeCase = ToolTypeCase::textEnhancement;
};
} // namespace ToolType

template <class K>
concept ToolKind = requires
{
    typename K::Input;
    typename K::Output;
    {
        K::typeCase
        } -> std::convertible_to<ToolTypeCase>;
};

// The failures of running a tool.
class ToolError : public Error {
public:
    enum class Case { executionFailed, invalidInputType, invalidOutputType, llmServiceUnavailable };

    static ToolError executionFailed(QString message) { return ToolError(Case::executionFailed, std::move(message)); }
    static ToolError invalidInputType() { return ToolError(Case::invalidInputType); }
    static ToolError invalidOutputType() { return ToolError(Case::invalidOutputType); }
    static ToolError llmServiceUnavailable() { return ToolError(Case::llmServiceUnavailable); }

    Case errorCase() const { return m_case; }
    const QString& message() const { return m_message; }
    QString errorDescription() const override;

private:
    explicit ToolError(Case c, QString message = {}) : m_case(c), m_message(std::move(message)) { }
    Case m_case;
    QString m_message;
};

// Something runnable, whatever its kind: an identifier, a name and a model.
// Lists of tools of mixed kinds hold this; `Tool<Kind>` adds the call.
class AnyTool {
public:
    virtual ~AnyTool() = default;
    virtual QString id() const = 0;
    virtual std::optional<QString> name() const = 0;
    virtual ModelConfig modelConfig() const = 0;
    virtual ToolTypeCase typeCase() const = 0;
};

template <ToolKind K>
class Tool : public AnyTool {
public:
    using Kind = K;
    using Input = typename K::Input;
    using Output = typename K::Output;

    ToolTypeCase typeCase() const override { return K::typeCase; }
    virtual QCoro::Task<Output> call(Input input) const = 0;
};

} // namespace orvix
