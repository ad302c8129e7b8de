#pragma once

#include "schema/AppSchema1ModelConfig.h"
#include "store/PersistentModel.h"
#include "tools/ToolVocabulary.h"

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

#include <exception>
#include <optional>

namespace orvix {

// The record of one tool run: which tool, its input and output as JSON,
// when it started and ended, the model recorded for it, and how it ended.
// It names its tool only by toolId. Equality is the store's identity.
//
// No operation saves the store, and none checks the current state: each
// mark sets its own state and times.
class ToolCall : public store::Model<ToolCall> {
    ORVIX_MODEL(ToolCall)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, toolId, setToolId)
    ORVIX_ATTRIBUTE(ToolTypeCase, toolType, setToolType, ToolTypeCase::textEnhancement)
    ORVIX_ATTRIBUTE(qint64, version, setVersion, 1)
    ORVIX_ATTRIBUTE(std::optional<QByteArray>, rawInput, setRawInput)
    ORVIX_ATTRIBUTE(std::optional<QByteArray>, rawOutput, setRawOutput)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, startedAt, setStartedAt)
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, completedAt, setCompletedAt)
    ORVIX_ATTRIBUTE(std::optional<double>, duration, setDuration)
    ORVIX_ATTRIBUTE(AgentType, agent, setAgent, AgentType::user)
    ORVIX_ATTRIBUTE(AppSchema1::ModelConfig, modelConfig, setModelConfig, AppSchema1::ModelConfig::defaultLLMModel())
    ORVIX_ATTRIBUTE(std::optional<QString>, errorMessage, setErrorMessage)
    ORVIX_ATTRIBUTE(ToolCallState, state, setState, ToolCallState::pending)

    // A record of a run of `tool` over `input`, in no store: completed at once
    // when an output is given, pending otherwise. Input or output that does
    // not encode is left without bytes.
    template <ToolKind K>
    static std::shared_ptr<ToolCall> make(const Tool<K>& tool, const typename K::Input& input,
        const std::optional<typename K::Output>& output, qint64 version, AgentType agent,
        AppSchema1::ModelConfig modelConfig)
    {
        auto call = std::make_shared<ToolCall>();
        call->setId(QUuid::createUuid());
        call->setToolId(tool.id());
        call->setToolType(K::typeCase);
        call->setVersion(version);
        call->setRawInput(encoded(input));
        call->setRawOutput(output ? encoded(*output) : std::nullopt);
        call->setCreatedAt(QDateTime::currentDateTimeUtc());
        call->setAgent(agent);
        call->setModelConfig(std::move(modelConfig));
        call->setState(output ? ToolCallState::completed : ToolCallState::pending);
        return call;
    }

    void markStarted();
    template <class T>
    void markCompleted(const T& output)
    {
        setCompletedAt(QDateTime::currentDateTimeUtc());
        setRawOutput(encoded(output));
        setState(ToolCallState::completed);
        updateDuration();
    }
    // Keeps only the error's description.
    void markFailed(const std::exception& error);
    void markCancelled();

    // The input or output read back as kind K; nothing when the record is of
    // the other kind, holds no bytes, or they do not decode.
    template <ToolKind K>
    std::optional<typename K::Input> input() const
    {
        return decoded<typename K::Input>(K::typeCase, rawInput());
    }
    template <ToolKind K>
    std::optional<typename K::Output> output() const
    {
        return decoded<typename K::Output>(K::typeCase, rawOutput());
    }

    QString status() const { return state().row().status.toString(); }
    bool isSuccessful() const { return state() == ToolCallState::completed; }
    bool isFinished() const { return state().row().isFinished; }

    bool operator==(const ToolCall& other) const { return persistentModelID() == other.persistentModelID(); }

private:
    template <class T>
    static std::optional<QByteArray> encoded(const T& value)
    {
        try {
            return encodeJson(value);
        } catch (const EncodingError&) {
            return std::nullopt;
        }
    }
    template <class T>
    std::optional<T> decoded(ToolTypeCase kind, const std::optional<QByteArray>& bytes) const
    {
        if (toolType() != kind || !bytes)
            return std::nullopt;
        try {
            return decodeJson<T>(*bytes);
        } catch (const DecodingError&) {
            return std::nullopt;
        }
    }
    void updateDuration();
};

} // namespace orvix
