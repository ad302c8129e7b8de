/*
 * Runs the transcription service against an HTTP backend on loopback and checks what it uploads,
 * how it reads the answers and how it recovers from refusals. The service asks for its session,
 * its recovery, its structured model and its pauses through closures over the fixture's fields, so
 * a test steers it by setting fields and reads back what was recorded there. A file below the size
 * limit is answered in one synchronous request; a file at the limit becomes a job that is polled
 * until it ends. Pauses move the fixture's clock instead of waiting, which lets a job time out
 * without the test taking that long.
 */
#include "transcription/TranscriptionServiceFixture.h"

#include "AwaitWithin.h"
#include "OrvixAPIClientAPI.h"
#include "account/SessionTokenError.h"
#include "routing/LLMRoutingService.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Speaker.h"
#include "writing/VocabularyWord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::test;

namespace {

using PostProcessingKind = TranscriptPostProcessingConfiguration::Kind;

// The transcription service with a backend on loopback, a session that is valid unless a test says
// otherwise, a recovery that repairs a 401 when allowed, and pauses that move the fixture's clock.
struct ServerFixture : TranscriptionServiceFixture {
    LoopbackHttpServer backend;
    QNetworkAccessManager backendSession;
    // Built from the session above it, so the order of these members matters: members are
    // initialised in the order they are declared.
    OrvixAPIClientAPI backendClient{backendSession};
    bool tokenValid = true;
    // What the session layer last reported; null stands for nothing known, and the service then
    // falls back to its general retry text.
    std::exception_ptr tokenError;
    bool recoverySucceeds = true;
    // One entry per attempt, written as the action, a space and the request's id. Failed attempts
    // are listed too, as the entry is made before the outcome is returned.
    QList<QString> recoveries;
    QList<QString> completedRequests;
    // Empty means that no server model can give structured answers, which sends the title and
    // speaker steps to the client.
    std::optional<ModelConfig> structuredModel;
    // One entry each time the service asks for a structured model, in the order asked; -1 stands
    // for a question without a budget.
    QList<qint64> budgets;
    // Collects over every transcription in a test and is not cleared between them, so look at the
    // last entry when a test transcribes more than once.
    QList<TranscriberState> states;

    // The base class is constructed before the backend member exists and so cannot be given its
    // address; the service is made again in the body, once the real one is known.
    ServerFixture() : TranscriptionServiceFixture(QStringLiteral("http://127.0.0.1"))
    {
        // Takes off a lone trailing slash, since the request paths begin with one: a base that
        // ends in port 8080 and a slash keeps only the port, and the path is not doubled to
        // "//api".
        backendClient.setBasePath(backend.url().toString().chopped(backend.url().path() == "/" ? 1 : 0));
        // The token has a recognisable value so that a test can look for it both in the request's
        // header and in the captured log.
        backendClient.setCustomHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer session-secret"));
        makeService(backend.url().toString(), {true, false},
            {.backend = &backendClient,
                .hasValidToken = [this] { return tokenValid; },
                .ensureValidToken = [this]() -> QCoro::Task<bool> { co_return tokenValid; },
                .lastTokenError = [this] { return tokenError; },
                .determineRecoveryAction =
                    [](const APIErrorInfo& info) {
                        // Only a 401 leads to a repair; for any other status the service is told
                        // there is nothing to do and must report the error.
                        return info.statusCode == 401 ? RecoveryAction(RecoveryAction::acquireNewToken)
                                                      : RecoveryAction(RecoveryAction::none);
                    },
                .attemptRecovery = [this](RecoveryAction action, QString requestId) -> QCoro::Task<bool> {
                    recoveries.append(action.rawValue() + QLatin1Char(' ') + requestId);
                    co_return recoverySucceeds;
                },
                .completeRequest = [this](const QString& id) { completedRequests.append(id); },
                .preferredStructuredServerModelConfig
                = [this](ModelConfig, std::optional<qint64> budget) -> QCoro::Task<std::optional<ModelConfig>> {
                    budgets.append(budget.value_or(-1));
                    std::optional<ModelConfig> chosen = structuredModel;
                    co_return chosen;
                },
                .sleep = [this](std::chrono::milliseconds duration) -> QCoro::Task<void> {
                    // Returns at once after moving the clock by the whole pause, so code that
                    // measures its waiting by this clock sees the time as spent.
                    now = now.addMSecs(duration.count());
                    co_return;
                }});
    }

    std::shared_ptr<TranscriptionMode> serverMode(bool identifySpeakers = false)
    {
        return mode(QStringLiteral("server_mediated"), QStringLiteral("gpt-4o-transcribe"), QStringLiteral("openai"),
            identifySpeakers);
    }

    // Sets a model on the server by default; the access argument is there to make a tool that
    // belongs elsewhere.
    std::shared_ptr<ToolDefinition> tool(
        PostProcessingKind kind, const QString& prompt, const QString& access = "server_mediated")
    {
        ModelConfig model;
        model.modelId = QStringLiteral("llama-3.3-70b");
        model.providerId = QStringLiteral("cerebras");
        model.accessTypeRaw = access;
        auto made = ToolDefinition::make({.name = QStringLiteral("Tool"), .prompt = prompt, .modelConfig = model});
        TranscriptPostProcessingConfiguration configuration;
        configuration.kind = kind;
        made->setTranscriptPostProcessingConfiguration(configuration);
        return made;
    }

    std::shared_ptr<Transcript> transcribe(const std::shared_ptr<AudioRecording>& recording,
        const std::shared_ptr<TranscriptionMode>& mode, std::optional<TranscriptionContext> context = std::nullopt)
    {
        return awaitWithin(service->transcribeAudio(
            recording, mode, std::move(context), [this](const TranscriberState& state) { states.append(state); }));
    }

    // Gives a readable text even when nothing failed, so that a comparison shows what happened;
    // exceptions of another type pass through and fail the test.
    QString failure(const std::shared_ptr<AudioRecording>& recording, const std::shared_ptr<TranscriptionMode>& mode)
    {
        try {
            transcribe(recording, mode);
        } catch (const TranscriptionError& error) {
            return error.errorDescription();
        }
        return QStringLiteral("no failure");
    }

    // Matches the path exactly or followed by a query, so asking for /api/v1/transcribe does not
    // also count requests to /api/v1/transcribe/sync.
    QList<LoopbackHttpServer::Request> requestsTo(const QByteArray& path) const
    {
        QList<LoopbackHttpServer::Request> matching;
        for (const auto& request : backend.requests())
            if (request.target.startsWith(path + "?") || request.target == path)
                matching.append(request);
        return matching;
    }
};

// Global because a Qt message handler is a plain function and cannot carry an object with it; this
// also means that only one capture can be in use at a time.
QStringList serverTranscriptionLog;
// Messages may be logged from other threads, so both the handler and the reader take this lock.
QMutex serverTranscriptionLogLock;

void captureServerTranscriptionLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker locker(&serverTranscriptionLogLock);
    serverTranscriptionLog.append(message);
}

// Every line the application logs while it lives, whatever its level.
class ServerTranscriptionLogCapture {
public:
    // The list is emptied before the handler is installed, when nothing can be appending to it
    // yet, and the application's categories are switched on first so that no level is filtered
    // out.
    ServerTranscriptionLogCapture()
    {
        serverTranscriptionLog.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.*=true"));
        m_previous = qInstallMessageHandler(captureServerTranscriptionLog);
    }
    // The earlier handler must come back, or the messages of later tests would go on being
    // collected here instead of being printed.
    ~ServerTranscriptionLogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    // Takes the lock and returns a joined copy, so the caller can search it while further messages
    // arrive.
    QString text() const
    {
        QMutexLocker locker(&serverTranscriptionLogLock);
        return serverTranscriptionLog.join(u'\n');
    }

private:
    QtMessageHandler m_previous = nullptr;
};

// The form in which tool ids travel to the backend and back: upper case and without braces.
// Comparing with Qt's default form would not match.
QString toolUuid(const std::shared_ptr<ToolDefinition>& tool)
{
    return tool->id().toString(QUuid::WithoutBraces).toUpper();
}

// The value of one plain form field of a multipart body; nothing when the part is absent.
std::optional<QByteArray> formField(const QByteArray& body, const QByteArray& name)
{
    // The blank line directly after the name is part of the search, so only a plain field matches;
    // the audio part, whose name is followed by a filename, is not found this way.
    const QByteArray head = "name=\"" + name + "\"\r\n\r\n";
    const qsizetype at = body.indexOf(head);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + head.size();
    // The value ends where the next boundary begins: for "alpha,beta" followed by a line break and
    // two dashes, exactly "alpha,beta" is returned.
    return body.mid(start, body.indexOf("\r\n--", start) - start);
}

// Both arguments are spliced in as raw JSON, so a caller passes an object or an array and not a
// bare string. The 1234 ms and 40 ms are the durations that the tests expect to find on the
// transcript.
QByteArray syncAnswer(const QByteArray& transcript, const QByteArray& actionResults = "null")
{
    return R"({"transcript": )" + transcript + R"(, "action_results": )" + actionResults
        + R"(, "audio_format": "wav", "audio_size_bytes": 32044, "model": "gpt-4o-transcribe", "processing_time_ms": 9,
        "provider": "openai", "transcription_duration_ms": 1234, "llm_duration_ms": 40})";
}

LoopbackHttpServer::Response backendAnswer(int status, const QByteArray& body)
{
    return LoopbackHttpServer::Response{status, body, {{"Content-Type", "application/json"}}};
}

} // namespace

// Speaker labels raise the estimate, as 90 seconds show with 179 against 341 tokens. It is not
// simply proportional: one second gives 3, while 90 seconds give far less than 90 times that. A
// length of zero or below gives 0, whether speakers are wanted or not.
TEST(ServerTranscriptionTest, TheTranscriptTokenEstimateFollowsTheAudioAndTheSpeakerLabels)
{
    const struct {
        double seconds;
        bool speakers;
        qint64 tokens;
    } cases[] = {{90, false, 179}, {90, true, 341}, {1, false, 3}, {1, true, 5}, {0, true, 0}, {-3, false, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptionService::estimatedTranscriptTokens(c.seconds, c.speakers), c.tokens)
            << c.seconds << " s, speakers " << c.speakers;
}

// The text and the code are chosen separately. An expired token shows the general retry text but
// keeps its code; an error from the server brings its own text and code; a missing device id
// brings its own text and no code; with nothing known the retry text stands alone.
TEST(ServerTranscriptionTest, AFailedAuthenticationSaysWhatTheSessionLayerKnows)
{
    ServerFixture f;
    const QString retry = QStringLiteral("Could not refresh authentication automatically. Please try again.");
    const struct {
        std::exception_ptr last;
        QString text;
        std::optional<QString> code;
    } cases[] = {
        {nullptr, retry, std::nullopt},
        {std::make_exception_ptr(SessionTokenError::tokenExpired()), retry, QStringLiteral("token_expired")},
        {std::make_exception_ptr(
             SessionTokenError::serverError(403, "Device revoked", QStringLiteral("device_revoked"))),
            QStringLiteral("Device revoked"), QStringLiteral("device_revoked")},
        {std::make_exception_ptr(SessionTokenError::noDeviceID()), SessionTokenError::noDeviceID().errorDescription(),
            std::nullopt},
    };
    for (const auto& c : cases) {
        const TranscriptionError error = f.service->authenticationFailureError(c.last);
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::apiError);
        EXPECT_EQ(error.text(), c.text);
        EXPECT_EQ(error.code(), c.code);
    }

    // Without a session nothing is sent, and the transcript is failed with that text.
    f.tokenValid = false;
    // Together with the invalid token this makes the service stop before the upload, which the
    // empty request list below confirms.
    f.tokenError = std::make_exception_ptr(SessionTokenError::tokenExpired());
    const std::shared_ptr<AudioRecording> recording = f.secondOfAudio();
    EXPECT_EQ(f.failure(recording, f.serverMode()), retry);
    EXPECT_TRUE(f.backend.requests().isEmpty());
    ASSERT_TRUE(recording->activeTranscription());
    EXPECT_EQ(recording->activeTranscription()->errorMessage(), retry);
    // The caller's exception, the saved transcript and the last state all carry the same text.
    EXPECT_EQ(f.states.last(), TranscriberState::error(retry));
}

// Follows one upload from the mode's tools to the stored transcript, then repeats it without a
// structured server model. The mode holds one prompt tool and adds two steps for speakers and
// title, so three actions are expected in the first request and one in the second.
TEST(ServerTranscriptionTest, ASynchronousUploadSendsTheVocabularyAndTheServerToolsAndAppliesTheirResults)
{
    ServerFixture f;
    for (const char* word : {"alpha", "beta"})
        f.context.insert(VocabularyWord::make(QString::fromLatin1(word), true));
    ModelConfig structured;
    structured.modelId = QStringLiteral("gpt-oss-120b");
    structured.providerId = QStringLiteral("cerebras");
    structured.accessTypeRaw = QStringLiteral("server_mediated");
    // Differs from the prompt tool's model, so the actions show which steps were moved to the
    // structured model and which kept their own.
    f.structuredModel = structured;
    // With speakers the mode adds its speaker and title steps, on the prompt tool's server model.
    const std::shared_ptr<TranscriptionMode> mode = f.serverMode(true);
    // The blanks around the prompt are there to be trimmed: the action must carry "Polish it."
    // alone.
    mode->setToolDefinitions({f.tool(PostProcessingKind::customPrompt, QStringLiteral("  Polish it.  "))});
    // The answers come in another order than the actions: matched by the tools' ids.
    f.backend.setHandler([&](const LoopbackHttpServer::Request& request) {
        const QJsonArray sent = QJsonDocument::fromJson(formField(request.body, "actions").value_or("")).array();
        QJsonArray results;
        // Walks from the last action to the first, so matching by position would give the title's
        // answer to the prompt tool, and only the ids put each one right.
        for (qsizetype i = sent.size() - 1; i >= 0; --i) {
            const QJsonObject action = sent[i].toObject();
            const QString kind = action.value("tool_kind").toString();
            // Each kind gets content of its own shape, which lets the checks below tell whose
            // answer ended up in the name and whose in the processed text.
            const QString content = kind == "generateTitle" ? QStringLiteral(R"({"title": "Weekly sync"})")
                : kind == "mapSpeakers"                     ? QStringLiteral("[]")
                                                            : QStringLiteral("Hello, server.");
            results.append(QJsonObject{{"success", true}, {"content", content}, {"model", action.value("model")},
                {"prompt", action.value("prompt")}, {"processed_at", "x"}, {"tool_id", action.value("tool_id")}});
        }
        return backendAnswer(200,
            syncAnswer(R"({"text": "hello server", "words": [{"text": "hello", "start": 0, "end": 0.4,
            "confidence": 0.9}]})",
                QJsonDocument(results).toJson(QJsonDocument::Compact)));
    });
    // The two empty values lie between the selected text and the application, and the action is
    // expected to omit preceding_text and following_text altogether, not to send them blank.
    const TranscriptionContext context = TranscriptionContext::make(QStringLiteral("picked"), std::nullopt,
        std::nullopt, QStringLiteral("org.gnome.Gedit"), QStringLiteral("Text Editor"), QStringLiteral("copied"));

    const std::shared_ptr<AudioRecording> recording = f.secondOfAudio();
    std::shared_ptr<Transcript> transcript;
    {
        // Lives only for this block, so the log holds the lines of this one transcription and the
        // earlier handler is back before the checks that follow.
        const ServerTranscriptionLogCapture log;
        transcript = f.transcribe(recording, mode, context);
        // Comes before the search for the token, because that search would also succeed on a log
        // that had captured nothing.
        EXPECT_TRUE(log.text().contains("Tool routing: 3 server-mediated, 0 client-side")) << "the log was captured";
        EXPECT_FALSE(log.text().contains("session-secret")) << "the session token is never logged";
    }

    ASSERT_EQ(f.backend.requests().size(), 1);
    const LoopbackHttpServer::Request& request = f.backend.requests()[0];
    EXPECT_EQ(request.method, "POST");
    const QUrl target(QString::fromUtf8(request.target));
    EXPECT_EQ(target.path(), "/api/v1/transcribe/sync");
    const QUrlQuery query(target);
    EXPECT_EQ(query.queryItemValue("provider"), "openai");
    // The mode names gpt-4o-transcribe; asking for speakers turns it into the diarizing variant,
    // along with the diarization and timestamps parameters.
    EXPECT_EQ(query.queryItemValue("model"), "gpt-4o-transcribe-diarize");
    EXPECT_EQ(query.queryItemValue("language"), "en");
    EXPECT_EQ(query.queryItemValue("diarization"), "true");
    EXPECT_EQ(query.queryItemValue("timestamps"), "true");
    EXPECT_FALSE(query.hasQueryItem("speakers"));
    EXPECT_FALSE(query.hasQueryItem("temperature"));
    EXPECT_TRUE(request.body.contains("name=\"audio\"; filename=\"a.wav\""));
    const std::optional<QByteArray> keywords = formField(request.body, "keywords");
    ASSERT_TRUE(keywords);
    // The order in which the vocabulary is read is not fixed, so either order of the two words is
    // accepted.
    EXPECT_TRUE(*keywords == "alpha,beta" || *keywords == "beta,alpha") << keywords->constData();
    const QJsonArray actions = QJsonDocument::fromJson(formField(request.body, "actions").value_or("")).array();
    ASSERT_EQ(actions.size(), 3);
    const QJsonObject first = actions[0].toObject();
    EXPECT_EQ(first.value("prompt").toString(), "Polish it.");
    EXPECT_EQ(first.value("model").toString(), "llama-3.3-70b");
    EXPECT_EQ(first.value("tool_kind").toString(), "customPrompt");
    EXPECT_EQ(first.value("tool_id").toString(), toolUuid(mode->toolDefinitions().first()));
    EXPECT_EQ(first.value("selected_text").toString(), "picked");
    EXPECT_EQ(first.value("clipboard_text").toString(), "copied");
    EXPECT_EQ(first.value("application_name").toString(), "Text Editor");
    // Only the structured steps ask for a JSON schema; the prompt tool returns free text and must
    // not be bound to one.
    EXPECT_FALSE(first.contains("response_format"));
    EXPECT_FALSE(first.contains("preceding_text"));
    EXPECT_FALSE(first.contains("following_text"));
    QStringList structuredKinds;
    // Starts at 1 because the prompt tool is the first action and was checked above; the rest must
    // be the structured steps.
    for (qsizetype i = 1; i < actions.size(); ++i) {
        const QJsonObject action = actions[i].toObject();
        structuredKinds.append(action.value("tool_kind").toString());
        EXPECT_EQ(action.value("model").toString(), "gpt-oss-120b") << QJsonDocument(action).toJson().constData();
        EXPECT_EQ(action.value("response_format").toObject().value("type").toString(), "json_schema");
        // Converting the id to upper case changes nothing, which means it was already sent in the
        // form used for matching.
        EXPECT_EQ(action.value("tool_id").toString().toUpper(), action.value("tool_id").toString());
    }
    EXPECT_EQ(structuredKinds, (QStringList{"mapSpeakers", "generateTitle"}));
    // The recording's stored length with speaker labels + the prompt's estimate + each step's allowance.
    const TranscriptionService::ToolList steps = mode->postProcessingToolDefinitions(f.settings);
    ASSERT_EQ(steps.size(), 3);
    const qint64 estimate = TranscriptionService::estimatedTranscriptTokens(recording->duration(), true);
    // The allowances are 768 for the speaker step and 384 for the title. For a stored length of
    // one second with speakers the estimate is 5, so the first budget would be 5 plus its prompt's
    // estimate plus 768. The list also fixes the order in which the steps ask.
    EXPECT_EQ(f.budgets,
        (QList<qint64>{estimate + LLMRoutingService::roughTokenEstimate(steps[1]->prompt()) + 768,
            estimate + LLMRoutingService::roughTokenEstimate(steps[2]->prompt()) + 384}));
    EXPECT_EQ(request.headers.value("authorization"), "Bearer session-secret");

    EXPECT_TRUE(transcript->isCompleted());
    EXPECT_EQ(transcript->text(), "hello server");
    EXPECT_EQ(transcript->processedText(), "Hello, server.");
    EXPECT_EQ(transcript->name(), "Weekly sync");
    EXPECT_EQ(transcript->transcriptionDurationMs(), 1234);
    EXPECT_EQ(transcript->llmDurationMs(), 40);
    ASSERT_TRUE(transcript->words());
    EXPECT_EQ(transcript->words()->size(), 1);
    EXPECT_TRUE(transcript->speakers().isEmpty()) << "no speaker in the answer";
    EXPECT_TRUE(f.postProcessingModel.calls().isEmpty()) << "every tool ran on the server";
    // Each upload reports its end exactly once, so nothing keeps a repair count for a request that
    // is over.
    EXPECT_EQ(f.completedRequests.size(), 1);
    EXPECT_EQ(f.states.last(), TranscriberState::ready());

    // Without a structured server model the title and speaker steps run on the client.
    f.structuredModel.reset();
    // Needed for the second upload only: the two steps now run here, and the scripted model has to
    // answer them.
    f.postProcessingModel.answering = [](const test::ScriptedPostProcessingLLM::Call& call) {
        return LLMProcessingResult{QStringLiteral("[]"), 5, call.toolDefinition->prompt(), QStringLiteral("local"),
            LLMProcessingResult::ProcessingMethod::direct};
    };
    // The same mode and context as before, so the missing structured model is the only thing that
    // changes which steps are sent.
    f.transcribe(f.secondOfAudio("b.wav"), mode, context);
    EXPECT_EQ(
        QJsonDocument::fromJson(formField(f.backend.requests()[1].body, "actions").value_or("")).array().size(), 1);
    ASSERT_FALSE(f.postProcessingModel.calls().isEmpty());
    EXPECT_EQ(f.postProcessingModel.calls().last()->toolDefinition->transcriptPostProcessingKind(),
        PostProcessingKind::generateTitle)
        << "the deferred title step ran here";
}

// Two layers can repair a session, each once. With 401 and 401 the inner repair sends the upload a
// second time, the outer one a third, which succeeds: three sends and two repairs. When repairs
// fail, both layers still try but nothing is sent again, hence one send and two attempts. A 500
// asks for no repair at all.
TEST(ServerTranscriptionTest, ARefusedSessionIsRepairedAndTheUploadSentAgain)
{
    const struct {
        const char* name;
        QList<int> statuses; // the backend's answers in turn; 200 after the last
        bool recoverySucceeds;
        int sends;
        int recoveries;
        QString outcome;
    } cases[] = {
        {"one refusal", {401}, true, 2, 1, "hello server"},
        {"refused until the outer repair", {401, 401}, true, 3, 2, "hello server"},
        {"refused every time", {401, 401, 401}, true, 3, 2,
            "Authentication required. Please restart the app and try again."},
        {"the repair fails", {401}, false, 1, 2, "Authentication required. Please restart the app and try again."},
        {"a server error is not retried", {500}, true, 1, 0, "Server error. Please try again later."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerFixture f;
        f.recoverySucceeds = c.recoverySucceeds;
        int sent = 0;
        f.backend.setHandler([&](const LoopbackHttpServer::Request&) {
            // Past the end of the list the answer is 200, so a case lists only its refusals and
            // any further upload succeeds.
            const int status = sent < c.statuses.size() ? c.statuses[sent] : 200;
            ++sent;
            if (status != 200)
                return backendAnswer(status, R"({"error": "session expired"})");
            return backendAnswer(200, syncAnswer(R"({"text": "hello server"})"));
        });
        const std::shared_ptr<AudioRecording> recording = f.secondOfAudio();
        QString outcome;
        try {
            outcome = f.transcribe(recording, f.serverMode())->text();
        } catch (const TranscriptionError& error) {
            outcome = error.errorDescription();
            // The exception alone is not enough: the recording must also be left with a transcript
            // marked as failed.
            EXPECT_TRUE(recording->activeTranscription()->isFailed());
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(sent, c.sends);
        EXPECT_EQ(f.recoveries.size(), c.recoveries);
        for (const QString& recovery : f.recoveries)
            EXPECT_TRUE(recovery.startsWith("acquireNewToken ")) << recovery.toStdString();
    }
}

// A transcript is dated by its recording, made an hour ago here; an answer that says nothing of how long the
// transcription took is counted from the request, not from the recording's start.
TEST(ServerTranscriptionTest, ATranscriptIsDatedByItsRecordingAndAnUntimedAnswerCountsFromTheRequest)
{
    ServerFixture f;
    f.backend.setHandler([](const LoopbackHttpServer::Request&) {
        QByteArray untimed = syncAnswer(R"({"text": "hello server"})");
        // The text taken out has to match the wording in syncAnswer exactly, with its comma and
        // blank; otherwise the answer keeps its 1234 ms and is not untimed.
        untimed.replace(R"("transcription_duration_ms": 1234, )", "");
        return backendAnswer(200, untimed);
    });
    const std::shared_ptr<AudioRecording> recording = f.secondOfAudio();
    recording->setDateCreated(f.now.addSecs(-3600));
    const std::shared_ptr<Transcript> transcript = f.transcribe(recording, f.serverMode());
    ASSERT_TRUE(transcript->isCompleted());
    EXPECT_EQ(transcript->createdAt(), recording->dateCreated());
    EXPECT_GT(transcript->transcriptionDurationMs(), 0);
    // Counting from the recording's start would give at least 3,600,000 ms, as it was made an hour
    // earlier, so any value below that was counted from the request.
    EXPECT_LT(transcript->transcriptionDurationMs(), 3600 * 1000);
}

// The two files differ by a single byte, so the test fixes on which side the limit itself falls: a
// file of exactly that size is already sent as a job.
TEST(ServerTranscriptionTest, TheSizeOfTheFileChoosesTheSynchronousUploadOrAJob)
{
    ServerFixture f;
    // The longer path is tested first, since it also begins with /api/v1/transcribe and would
    // otherwise be answered as a job.
    f.backend.setHandler([&](const LoopbackHttpServer::Request& request) {
        if (request.target.startsWith("/api/v1/transcribe/sync"))
            return backendAnswer(200, syncAnswer(R"({"text": "small"})"));
        if (request.target.startsWith("/api/v1/transcribe"))
            return backendAnswer(200, R"({"job_id": "job-1", "created_at": "", "latency_ms": 1, "status": "queued",
                "status_url": "", "websocket_url": ""})");
        return backendAnswer(200, R"({"job_id": "job-1", "status": "completed", "progress": 100, "created_at": "",
            "updated_at": "", "transcript": {"text": "large"}})");
    });
    // 16-bit mono: 44 header bytes and two a sample; a trailing byte makes an odd size.
    QByteArray below = generatedWav((TranscriptionService::synchronousUploadLimit - 46) / 2);
    // The 10,485,737 samples make 20,971,474 bytes, 20,971,518 with the header; this byte brings
    // the file to 20,971,519, one below the limit.
    below.append('\0');
    ASSERT_EQ(below.size(), 20971519);
    // One sample more than above, 10,485,738, gives 20,971,476 bytes and with the header exactly
    // 20,971,520.
    const QByteArray at = generatedWav((TranscriptionService::synchronousUploadLimit - 44) / 2);
    ASSERT_EQ(at.size(), 20971520);
    EXPECT_EQ(f.transcribe(f.recording(below, "below.wav"), f.serverMode())->text(), "small");
    EXPECT_EQ(f.requestsTo("/api/v1/transcribe/sync").size(), 1);
    const std::shared_ptr<Transcript> large = f.transcribe(f.recording(at, "at.wav"), f.serverMode());
    EXPECT_EQ(large->text(), "large");
    // The job's id is kept on the transcript, so a finished transcript can still be traced to the
    // job that made it.
    EXPECT_EQ(large->jobId(), "job-1");
    ASSERT_EQ(f.requestsTo("/api/v1/transcribe").size(), 1);
    const QUrlQuery query(QUrl(QString::fromUtf8(f.requestsTo("/api/v1/transcribe")[0].target)));
    EXPECT_EQ(query.queryItemValue("streaming_mode"), "rest");
    EXPECT_FALSE(query.hasQueryItem("expected_duration"));
    EXPECT_FALSE(formField(f.requestsTo("/api/v1/transcribe")[0].body, "actions")) << "no server tools";
}

// The backend plays one job over five polls, each answer testing another reading of the status.
// The published states are compared as a whole list, so an extra, missing or repeated one fails
// the test.
TEST(ServerTranscriptionTest, AJobIsPolledUntilItEndsAndItsProgressIsPublished)
{
    ServerFixture f;
    int polls = 0;
    f.backend.setHandler([&](const LoopbackHttpServer::Request& request) {
        if (request.target.startsWith("/api/v1/transcribe"))
            return backendAnswer(200, R"({"job_id": "job-7", "created_at": "", "latency_ms": 1, "status": "queued",
                "status_url": "", "websocket_url": ""})");
        ++polls;
        switch (polls) {
        case 1:
            // A job can be unknown for a moment after it was accepted, so an early 404 is not a
            // failure and polling goes on.
            return backendAnswer(404, R"({"error": "job not found"})");
        case 2:
            return backendAnswer(
                200, R"({"job_id": "job-7", "status": "queued", "progress": 0, "created_at": "", "updated_at": ""})");
        case 3:
            return backendAnswer(200,
                R"({"job_id": "job-7", "status": "transcribing", "progress": 35, "created_at": "", "updated_at": ""})");
        case 4:
            // Enhancing is shown as post-processing without a number, although the answer says 0:
            // a bar falling back from 35 to 0 would be wrong.
            return backendAnswer(200,
                R"({"job_id": "job-7", "status": "enhancing", "progress": 0, "created_at": "", "updated_at": ""})");
        default:
            // The duration the backend names is the one stored, 4321 ms, and not the time the
            // polling took.
            return backendAnswer(200, R"({"job_id": "job-7", "status": "completed", "progress": 100,
                "created_at": "2026-03-01T09:00:00Z", "updated_at": "2026-03-01T09:00:05.5Z",
                "transcription_duration_ms": 4321, "transcript": {"text": "a long meeting", "duration_seconds": 42}})");
        }
    });
    // A file of exactly the limit's size, the smallest that is sent as a job.
    const QByteArray at = generatedWav((TranscriptionService::synchronousUploadLimit - 44) / 2);
    const std::shared_ptr<AudioRecording> recording = f.recording(at, "long.wav");
    const std::shared_ptr<Transcript> transcript = f.transcribe(recording, f.serverMode());

    EXPECT_EQ(polls, 5);
    EXPECT_EQ(f.requestsTo("/api/v1/jobs/job-7").size(), 5);
    EXPECT_EQ(transcript->text(), "a long meeting");
    EXPECT_EQ(transcript->transcriptionDurationMs(), 4321);
    const auto status = [&](std::optional<qint64> progress) {
        return TranscriberStatus{
            .progress = progress, .filePath = recording->filePath(), .isRetranscription = false, .version = 1};
    };
    // The first two polls add just one state with progress 0 between them, and completion
    // publishes 100 before the service becomes ready.
    const QList<TranscriberState> expected{TranscriberState::transcribing(status(0)),
        TranscriberState::transcribing(status(35)), TranscriberState::postProcessing(status(std::nullopt)),
        TranscriberState::transcribing(status(100)), TranscriberState::ready()};
    EXPECT_EQ(f.states, expected);
    EXPECT_TRUE(f.service->activeJobs().isEmpty());

    // The conversion reads whole-second dates only.
    GithubComAudioTranscriptionBackendInternalModelsJobResponse record;
    record.jobId = "j";
    record.progress = 3;
    record.createdAt = "2026-03-01T09:00:00Z";
    record.updatedAt = "2026-03-01T09:00:00.250Z";
    record.status = GithubComAudioTranscriptionBackendInternalModelsJobStatus::StatusFailed;
    const TranscriptionAPIJob job = TranscriptionService::makeTranscriptionAPIJob(record, f.now.addDays(1));
    EXPECT_EQ(job.createdAt, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(job.updatedAt, f.now.addDays(1));
    EXPECT_EQ(job.status, "failed");
    EXPECT_FALSE(job.transcript);
    EXPECT_FALSE(job.completedAt);
}

// Every case is accepted as a job and then goes wrong in its own way. Whatever the cause, the
// exception, the stored transcript and the last state must show the same message.
TEST(ServerTranscriptionTest, AJobThatFailsTimesOutOrIsNamedOddlyFailsTheTranscript)
{
    const struct {
        const char* name;
        QByteArray jobId;
        QByteArray pollAnswer;
        int pollStatus;
        QString message;
    } cases[] = {
        {"stays processing", "job-1",
            R"({"job_id": "job-1", "status": "processing", "progress": 0, "created_at": "", "updated_at": ""})", 200,
            "Transcription timed out"},
        {"failed without transcript", "job-1",
            R"({"job_id": "job-1", "status": "failed", "error": "provider down", "progress": 0, "created_at": "",
            "updated_at": ""})",
            200, "No transcript text in the response"},
        {"not found after the first second", "job-1", R"({"error": "job not found"})", 404, "Resource not found."},
        {"an id that names another path", "../users/me", "{}", 200, "The server returned an invalid job ID."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerFixture f;
        // Counts only in the not-found case, where the first poll has to be told from the later
        // ones.
        int polls = 0;
        f.backend.setHandler([&](const LoopbackHttpServer::Request& request) {
            if (request.target.startsWith("/api/v1/transcribe"))
                return backendAnswer(200, R"({"job_id": ")" + c.jobId + R"(", "created_at": "", "latency_ms": 1,
                    "status": "queued", "status_url": "", "websocket_url": ""})");
            // A not-found answer only once the first second has passed.
            if (c.pollStatus == 404 && polls++ == 0) {
                // Moves the clock past the first second before answering, so that this 404 no
                // longer falls in the time when an unknown job is tolerated.
                f.now = f.now.addMSecs(1500);
            }
            return backendAnswer(c.pollStatus, c.pollAnswer);
        });
        const QByteArray at = generatedWav((TranscriptionService::synchronousUploadLimit - 44) / 2);
        const std::shared_ptr<AudioRecording> recording = f.recording(at, "long.wav");
        EXPECT_EQ(f.failure(recording, f.serverMode()), c.message);
        const std::shared_ptr<Transcript> transcript = recording->activeTranscription();
        EXPECT_TRUE(transcript->isFailed());
        EXPECT_EQ(transcript->errorMessage(), c.message);
        EXPECT_EQ(f.states.last(), TranscriberState::error(c.message));
        // For the odd id this proves that it was refused before it became part of a request path;
        // the "{}" prepared as its poll answer is never asked for.
        for (const auto& request : f.backend.requests())
            EXPECT_FALSE(request.target.contains("users")) << request.target.constData();
    }
}

TEST(ServerTranscriptionTest, ActionResultsAreMatchedByIdThenByAUniqueKindThenByPosition)
{
    ServerFixture f;
    const auto polish = f.tool(PostProcessingKind::customPrompt, "Polish.");
    const auto titleA = f.tool(PostProcessingKind::generateTitle, "Title A.");
    const auto titleB = f.tool(PostProcessingKind::generateTitle, "Title B.");
    const auto speakers = f.tool(PostProcessingKind::mapSpeakers, "Speakers.");
    // The tools and the configurations below run in parallel: the same index means the same step,
    // and a result without a usable id or kind is placed by that index.
    const TranscriptionService::ToolList tools{polish, titleA, titleB, speakers};
    QList<ModelConfig> configs;
    for (const char* id : {"m-polish", "m-title-a", "m-title-b", "m-speakers"}) {
        ModelConfig config;
        config.modelId = QString::fromLatin1(id);
        configs.append(config);
    }
    // Id and kind are optional so that each case can leave out what an earlier rule would match
    // and force the next one.
    const auto result = [](std::optional<QString> id, std::optional<QString> kind, QString content, bool ok = true) {
        return ActionResultData{.model = QStringLiteral("served"),
            .prompt = QStringLiteral("p"),
            .content = content,
            .success = ok,
            .toolId = std::move(id),
            .toolKind = std::move(kind)};
    };

    // An unknown id has no tool, but may still be the text; its model then comes by position.
    ServerActionResolution r = TranscriptionService::resolveServerActionResults(
        QList<ActionResultData>{result(QStringLiteral("NOPE"), QStringLiteral("customPrompt"), "first text"),
            result(std::nullopt, QStringLiteral("generateTitle"), "Plain title\nsecond line"),
            result(std::nullopt, std::nullopt, "by position: title B"), result(toolUuid(speakers), std::nullopt, "[]"),
            result(toolUuid(polish), std::nullopt, "   ")},
        tools, configs);
    EXPECT_EQ(r.processedText, "first text") << "blank content is no text result";
    EXPECT_FALSE(r.writingToolDefinition);
    // The unknown id came first, so its model is the one at index 0, even though no tool is named
    // for it.
    EXPECT_EQ(r.writingModelConfig->modelId, "m-polish");
    // Two tools generate titles, so the kind alone decides nothing and the results at index 1 and
    // 2 go to the tools there. "Plain title" from the first is then replaced by the second.
    EXPECT_EQ(r.generatedTitle, "by position: title B") << "the last title result wins";
    EXPECT_EQ(r.speakerAssignmentsRawResponse, "[]");
    EXPECT_FALSE(r.speakerAssignmentsConfidenceThreshold);
    EXPECT_EQ(r.metadataToolDefinition, speakers);
    EXPECT_EQ(r.metadataModelConfig->modelId, "m-speakers");
    // The model named by the results themselves, kept for when no configuration can be found.
    EXPECT_EQ(r.fallbackModelId, "served");

    // A kind that only one tool has finds it; a failed result counts for nothing.
    r = TranscriptionService::resolveServerActionResults(
        QList<ActionResultData>{result(std::nullopt, QStringLiteral("customPrompt"), "text", false),
            result(std::nullopt, QStringLiteral("mapSpeakers"), "{}")},
        tools, configs);
    // The failed result does have content, "text", but it is passed over before its content is
    // looked at.
    EXPECT_FALSE(r.processedText);
    EXPECT_EQ(r.metadataToolDefinition, speakers);
    // This result is second in the list, where position would have given m-title-a; as mapSpeakers
    // belongs to one tool only, its kind wins and leads to the configuration at index 3.
    EXPECT_EQ(r.metadataModelConfig->modelId, "m-speakers");

    // An answer without action results is not an error; it resolves to nothing.
    EXPECT_FALSE(TranscriptionService::resolveServerActionResults(std::nullopt, tools, configs).fallbackModelId);
    // A title that is blank once cleaned leaves the name alone.
    const auto transcript = Transcript::make(
        {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = QStringLiteral("t")}, f.settings);
    transcript->setName(QStringLiteral("Kept"));
    f.service->applyServerActionMetadata(ServerActionResolution{.generatedTitle = QStringLiteral("  ")}, *transcript);
    EXPECT_EQ(transcript->name(), "Kept");
}
