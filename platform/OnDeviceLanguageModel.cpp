/*
 * Plays a language model from memory, answering with what a test has set up and recording what
 * each session was asked. The model's list and the session share one record, so it can still be
 * read after the session is gone. Each request notes its prompt and current options before the
 * reply is produced, so the test's function sees the request it is answering. Sessions refer to
 * the model without owning it, so the model must outlive them.
 */
#include "OnDeviceLanguageModel.h"

namespace orvix {

namespace {

class FakeOnDeviceSession : public OnDeviceLanguageModelSession {
public:
    FakeOnDeviceSession(
        FakeOnDeviceLanguageModel& model, std::shared_ptr<FakeOnDeviceLanguageModel::SessionRecord> record)
        : m_model(model)
        , m_record(std::move(record))
    {
    }

    QCoro::Task<QString> respond(QString prompt) override
    {
        m_record->prompts.append(prompt);
        m_record->requestOptions = requestOptions();
        // The record is already filled in if the test's function throws; the exception then
        // reaches whoever awaits the task.
        co_return m_model.answer ? m_model.answer(*m_record) : QString();
    }

    AsyncStream<QString> streamResponse(QString prompt) override
    {
        m_record->prompts.append(prompt);
        m_record->requestOptions = requestOptions();
        auto [stream, continuation] = AsyncStream<QString>::makeStream();
        FakeOnDeviceLanguageModel& model = m_model;
        model.streamCancelled = false;
        // The handler holds the model rather than the session, since the stream may outlast the
        // session; the model must outlive both.
        continuation.onTermination([&model](AsyncStream<QString>::Termination termination) {
            if (termination == AsyncStream<QString>::Termination::cancelled)
                model.streamCancelled = true;
        });
        for (const QString& snapshot : std::as_const(model.snapshots))
            continuation.yield(snapshot);
        if (!model.keepStreamOpen)
            continuation.finish(model.streamError);
        return std::move(stream);
    }

    QCoro::Task<QJsonObject> respondGenerating(QString prompt, OnDeviceGenerationSchema schema) override
    {
        m_record->prompts.append(prompt);
        m_record->schema = std::move(schema);
        m_record->requestOptions = requestOptions();
        co_return m_model.generate ? m_model.generate(*m_record) : QJsonObject();
    }

private:
    FakeOnDeviceLanguageModel& m_model;
    std::shared_ptr<FakeOnDeviceLanguageModel::SessionRecord> m_record;
};

} // namespace

std::function<int(const QString&)> FakeOnDeviceLanguageModel::sharedTokenCounter() const
{
    return [this](const QString& text) { return countTokens(text); };
}

int FakeOnDeviceLanguageModel::countTokens(const QString& text) const
{
    if (tokenCounter)
        return tokenCounter(text);
    // Adding 3 before the integer division rounds up: 4 units give 1 token, 5 give 2, and empty
    // text gives 0.
    return int((text.size() + 3) / 4);
}

OnDeviceLanguageModelAvailability FakeOnDeviceLanguageModel::availability(OnDeviceLanguageModelUseCase useCase) const
{
    return statuses.value(useCase,
        OnDeviceLanguageModelAvailability::unavailable(OnDeviceLanguageModelUnavailableReason::unsupportedPlatform));
}

std::unique_ptr<OnDeviceLanguageModelSession> FakeOnDeviceLanguageModel::makeSession(
    OnDeviceLanguageModelUseCase useCase, QList<OnDeviceModelTool> tools, std::optional<QString> instructions)
{
    // Prompts and schema start empty; the session's requests fill them in.
    auto record
        = std::make_shared<SessionRecord>(SessionRecord{useCase, std::move(tools), std::move(instructions), {}, {}});
    sessions.append(record);
    return std::make_unique<FakeOnDeviceSession>(*this, record);
}

} // namespace orvix
