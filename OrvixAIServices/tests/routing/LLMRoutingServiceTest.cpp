/*
 * Drives the LLM router through its direct, on-device and server routes and checks what is sent,
 * what comes back and what gets logged. The tests read the fixture's recorders: provider.messages
 * and provider.received for direct calls, chatBodies() for bodies that reached the loopback
 * backend, reports for logged failures and tokenChecks for token validation. These recorders grow
 * during a test, so expectations use either counts from before the call or the last entry, and an
 * unchanged count shows that nothing was sent. Further tests cover the structured model chooser,
 * the model list cache, the mapping to the backend's chat records, streaming and the table of
 * custom endpoints.
 */
#include "LLMRoutingTestSupport.h"

#include "ErrorResponse.h"
#include "languagemodels/BackendChatMapping.h"
#include "languagemodels/LLMError.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "providers/AIModelIdentifiers.h"
#include "providers/CustomAIModel.h"
#include "schema/AppSchema6.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"

#include <QSignalSpy>

using namespace orvix;
using test::LLMRoutingFixture;
using test::LoopbackHttpServer;

namespace {

// Tests that need a variant copy one of these and change the copy's accessTypeRaw or providerId,
// so the shared constants keep their values from test to test.
const ModelConfig routingDirectGPT("gpt-5", "openai", ModelAccessType::direct);
const ModelConfig routingServerConfig("openrouter/slow", "openrouter", ModelAccessType::serverMediated);

// E cannot be deduced from an exception_ptr, so callers name the error type they expect.
template <class E>
E routingErrorOf(std::exception_ptr error)
{
    return test::llmErrorAs<E>(error);
}

// Gives a catalogue entry in its wire form for serveModels, so the list passes through the HTTP
// request and decoding. Tests that need no request use test::routingServerModel, which gives a
// finished AIModel.
QJsonObject routingServerModelInfo(const QString& id, qint64 contextWindow, bool structured)
{
    return QJsonObject{{"id", id}, {"provider", "openrouter"}, {"access_type", "server_mediated"},
        {"context_window", contextWindow}, {"supports_structured_outputs", structured}};
}

} // namespace

// MARK: - Dispatch

// Which route a transcript tool takes, by access type, tool kind, what the model can answer and how much room
// the request needs; a failure is decided before anything is sent.
TEST_F(LLMRoutingFixture, TranscriptToolsTakeTheirRouteByAccessKindCapabilityAndBudget)
{
    using Kind = TranscriptPostProcessingConfiguration::Kind;
    // The route field holds either a route name or a whole failure text, told apart by a
    // lower-case "direct" or "server" at its start. "Server LLM processing failed" would still
    // count as a failure because the comparison is case-sensitive. A new failure text starting
    // with one of the lower-case words would be taken for a route.
    struct Row {
        const char* name;
        ModelConfig config;
        Kind kind;
        bool directStructured;
        QList<AIModel> serverModels;
        const char* route; // "direct_structured", "direct", "server_structured", "server", or the failure
        QString sentModel;
    };
    // Local access alone is not enough for the on-device path: this provider id is not
    // "apple-intelligence", so the title tool ends in the not-implemented error.
    const ModelConfig localOther("gpt-local", "openai-compatible", ModelAccessType::local);
    const QList<AIModel> roomy{test::routingServerModel("openrouter/big", 200000, true),
        test::routingServerModel("openrouter/slow", 64000, false)};
    // The structured model here has a window of 100 tokens, too small for the title request. The
    // row expects the request to keep its response_format all the same and to go to the configured
    // openrouter/slow, although that model is listed without structured outputs.
    const QList<AIModel> cramped{test::routingServerModel("openrouter/tiny", 100, true),
        test::routingServerModel("openrouter/slow", 64000, false)};
    const QList<Row> rows{
        {"direct title, structured model", routingDirectGPT, Kind::generateTitle, true, {}, "direct_structured",
            "gpt-5"},
        {"direct title, plain model", routingDirectGPT, Kind::generateTitle, false, {}, "direct", "gpt-5"},
        {"direct speakers, plain model", routingDirectGPT, Kind::mapSpeakers, false, {},
            "LLM processing failed: Speaker mapping requires a model with structured outputs support.", {}},
        {"local title of another provider", localOther, Kind::generateTitle, false, {},
            "Local LLM processing is not yet implemented", {}},
        {"server title, roomy catalogue", routingServerConfig, Kind::generateTitle, false, roomy, "server_structured",
            "openrouter/big"},
        {"server title, only a cramped structured model", routingServerConfig, Kind::generateTitle, false, cramped,
            "server_structured", "openrouter/slow"},
        {"server speakers, nothing structured", routingServerConfig, Kind::mapSpeakers, false, {},
            "LLM processing failed: Speaker mapping requires a model with structured outputs support.", {}},
        {"server title, nothing structured", routingServerConfig, Kind::generateTitle, false, {}, "server",
            "openrouter/slow"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        provider.models.clear();
        provider.listModel(QStringLiteral("gpt-5"), row.directStructured);
        direct.handleAPIKeyChange(std::nullopt);
        // One router serves all rows and keeps the catalogue it has loaded. The cache is dropped
        // before the next loader is set, or the models of an earlier row could still decide this
        // row's route.
        router.invalidateServerModelCache();
        const QList<AIModel> serverModels = row.serverModels;
        // The lambda owns a copy of the list because the router keeps the loader beyond this
        // statement. A coroutine lambda reads its captures from the closure object and not from
        // the coroutine frame, so that closure has to stay alive until the task has finished.
        router.setServerLLMModelsLoader([serverModels]() -> QCoro::Task<QList<AIModel>> { co_return serverModels; });
        // The recorders are not cleared between rows, so the checks below compare against these
        // starting counts.
        const qsizetype directBefore = provider.messages.size();
        const qsizetype structuredBefore = provider.structuredCalls;
        const qsizetype serverBefore = chatBodies().size();

        auto definition = row.kind == Kind::generateTitle ? ToolDefinition::generateTranscriptTitle(row.config)
                                                          : ToolDefinition::mapTranscriptSpeakers(row.config, 0.75);
        // The constraint is chosen by the same kind as the tool above, so a speaker request is not
        // sent with the title's schema or the other way round.
        const OutputConstraint constraint = row.kind == Kind::generateTitle
            ? TranscriptPostProcessingService::titleOutputConstraint()
            : TranscriptPostProcessingService::speakerAssignmentsOutputConstraint();
        std::optional<LLMProcessingResult> result;
        QString failure;
        try {
            // An error from the router's task is rethrown by the wait, so the wait has to be
            // inside the try. On failure result stays empty and failure holds the text that the
            // row expects.
            result = test::awaitWithin(router.processTranscriptTool(
                "the transcript", definition, TranscriptPostProcessingSnapshot{}, std::nullopt, constraint));
        } catch (...) {
            failure = describeError(std::current_exception());
        }

        const QString route = QString::fromUtf8(row.route);
        if (!route.startsWith("direct") && !route.startsWith("server")) {
            EXPECT_EQ(failure, route);
            EXPECT_EQ(provider.messages.size(), directBefore);
            EXPECT_EQ(chatBodies().size(), serverBefore);
            continue;
        }
        // ASSERT leaves the whole test and not just this row. It has to stand before the first use
        // of result, which would otherwise dereference an empty optional.
        ASSERT_TRUE(result) << failure.toStdString();
        if (route.startsWith("direct")) {
            EXPECT_EQ(result->processingMethod, LLMProcessingResult::ProcessingMethod::direct);
            // A title for a model without structured outputs goes out as an ordinary text call, so
            // the structured counter must not move for "direct" and must move by one for
            // "direct_structured".
            EXPECT_EQ(provider.structuredCalls - structuredBefore, route == "direct_structured" ? 1 : 0);
            EXPECT_EQ(provider.received.last().model, row.sentModel);
        } else {
            ASSERT_EQ(chatBodies().size(), serverBefore + 1);
            const QJsonObject body = chatBodies().last();
            EXPECT_EQ(body["model"].toString(), row.sentModel);
            // On the wire, response_format is what separates a structured request from a plain
            // one; both go out as chat bodies, and the result reports serverMediated for both.
            EXPECT_EQ(body.contains("response_format"), route == "server_structured");
            EXPECT_EQ(result->processingMethod, LLMProcessingResult::ProcessingMethod::serverMediated);
        }
    }
}

TEST_F(LLMRoutingFixture, AnUnknownAccessTypeGoesToTheServerAndStructuredLocalRequestsAreRefused)
{
    for (const QString raw : {"Direct", "server", ""}) {
        ModelConfig config = routingDirectGPT;
        config.accessTypeRaw = raw;
        EXPECT_TRUE(router.shouldProcessOnServer(*tool(config)));
    }
    ModelConfig odd = routingDirectGPT;
    odd.accessTypeRaw = QStringLiteral("Direct");
    // The configuration still names openai and gpt-5, which the direct provider could answer, so
    // the empty provider.messages below shows that the access string alone sends the request to
    // the server.
    const LLMProcessingResult result = test::awaitWithin(router.processText("hello", tool(odd), std::nullopt));
    EXPECT_EQ(result.processingMethod, LLMProcessingResult::ProcessingMethod::serverMediated);
    EXPECT_EQ(result.processedText, "Server answer.");
    EXPECT_TRUE(provider.messages.isEmpty());

    // This is the on-device model itself, and processStructuredText still refuses it. A title tool
    // for the same model does run locally through processTranscriptTool, so the two entry points
    // must not be treated as interchangeable for local models.
    const ModelConfig local(AIModelIdentifiers::LLM::onDeviceGeneral, "apple-intelligence", ModelAccessType::local);
    const auto error = test::llmFailureOf(
        router.processStructuredText("hello", tool(local), std::nullopt, OutputConstraint::jsonObject(), std::nullopt));
    EXPECT_EQ(describeError(error), "LLM processing failed: Structured outputs are not supported for local models");

    // A direct override only picks the route: the tool's own model answers.
    const ModelConfig other("gpt-4o", "openai", ModelAccessType::direct);
    test::awaitWithin(router.processStructuredText(
        "hello", tool(routingDirectGPT), std::nullopt, OutputConstraint::jsonObject(), other));
    EXPECT_EQ(provider.received.last().model, "gpt-5");
}

// MARK: - Direct route

TEST_F(LLMRoutingFixture, TheDirectRouteSendsTheEnvelopeAsOneUserMessageAndTimesTheCall)
{
    int reads = 0;
    // Successive reads of this clock are 2500 ms apart. A duration of 2500 therefore means that
    // the start and end times come from neighbouring reads; one more read between them would give
    // 5000.
    router.setCurrentDateProvider([this, &reads] { return clock.addMSecs(2500 * reads++); });
    const LLMProcessingContext context{.selectedText = "  picked \n", .applicationName = "Editor"};
    const LLMProcessingResult result
        = test::awaitWithin(router.processText("hello there", tool(routingDirectGPT, "  Fix it.\n"), context));

    ASSERT_EQ(provider.messages.size(), 1);
    ASSERT_EQ(provider.messages[0].size(), 1);
    const DirectChatMessage& message = provider.messages[0][0];
    EXPECT_EQ(message.role, ChatRole::user);
    // The instruction is expected trimmed, "Fix it." from "  Fix it.\n", while the context goes in
    // with its blanks. So the router trims the tool's prompt itself and leaves the selected text
    // to makePromptEnvelope.
    EXPECT_EQ(message.content, makePromptEnvelope("Fix it.", "hello there", context));
    EXPECT_EQ(provider.received[0].model, "gpt-5");
    EXPECT_FALSE(provider.received[0].outputConstraint);
    EXPECT_EQ(result.processedText, "Rewritten.");
    // The result carries the full envelope that was sent and not just the tool's instruction.
    EXPECT_EQ(result.prompt, message.content);
    EXPECT_EQ(result.modelId, "gpt-5");
    EXPECT_EQ(result.llmDurationMs, 2500);
}

TEST_F(LLMRoutingFixture, DirectRouteFailuresAreCheckedFirstOrLoggedWithTheirDiagnostics)
{
    // A blank prompt is refused before the provider is even looked up.
    ModelConfig wrongProvider = routingDirectGPT;
    wrongProvider.providerId = QStringLiteral("OpenAI");
    EXPECT_EQ(routingErrorOf<LLMRoutingError>(
                  test::llmFailureOf(router.processText("x", tool(wrongProvider, " \n "), std::nullopt)))
                  .kind,
        LLMRoutingError::Kind::emptyPrompt);
    // With a usable prompt the same configuration gets as far as the provider lookup, where
    // "OpenAI" does not match "openai". Neither refusal is logged, so reports stays empty until
    // the provider itself fails.
    EXPECT_EQ(describeError(test::llmFailureOf(router.processText("x", tool(wrongProvider), std::nullopt))),
        "Invalid LLM provider: OpenAI");
    EXPECT_TRUE(reports.isEmpty());

    provider.failure = std::make_exception_ptr(LLMError::apiError(503, QStringLiteral("busy")));
    // An LLMError from the provider reaches the caller with its type and status intact, and the
    // status also forms the logged error_kind, 503 giving "api_error_503".
    const LLMError error
        = routingErrorOf<LLMError>(test::llmFailureOf(router.processText("x", tool(routingDirectGPT), std::nullopt)));
    EXPECT_EQ(error.statusCode, 503);
    ASSERT_EQ(reports.size(), 1);
    // The map is compared whole, so a key added to or removed from the diagnostics fails here and
    // also at the size check of 11 in the test for backend failures.
    EXPECT_EQ(reports[0].context,
        (QHash<QString, QString>{{"phase", "transcript_post_processing"}, {"tool_scope", "transcription"},
            {"tool_name", "Clean"}, {"tool_kind", "customPrompt"}, {"tool_type", "textEnhancement"},
            {"route", "direct"}, {"structured_output", "false"}, {"provider_id", "openai"}, {"model_id", "gpt-5"},
            {"access_type", "direct"}, {"error_kind", "api_error_503"}}));

    // A failure of any other type is wrapped in the router's processingFailed text, which keeps
    // the original message after the colon. It is logged as well, as the second report.
    provider.failure = std::make_exception_ptr(std::runtime_error("socket closed"));
    const auto wrapped = test::llmFailureOf(router.processStructuredText(
        "x", tool(routingDirectGPT), std::nullopt, OutputConstraint::jsonObject(), std::nullopt));
    EXPECT_EQ(describeError(wrapped), "LLM processing failed: socket closed");
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[1].context["route"], "direct_structured");
    EXPECT_EQ(reports[1].context["structured_output"], "true");
}

// MARK: - Local route

TEST_F(LLMRoutingFixture, TheLocalRouteAsksTheOnDeviceModelAndEncodesTheTranscriptToolsAnswers)
{
    // Availability is held per use case, so both are switched on before the router is asked.
    onDevice.statuses.insert(OnDeviceLanguageModelUseCase::general, OnDeviceLanguageModelAvailability::available());
    onDevice.statuses.insert(
        OnDeviceLanguageModelUseCase::contentTagging, OnDeviceLanguageModelAvailability::available());
    onDevice.answer = [](const auto&) { return QStringLiteral("\nOn-device answer.\n"); };
    // Plain text is answered by answer, the title tool by generate, which returns a JSON object.
    // The quotes and the slash in the title are there to show that the router encodes that object
    // into text without damaging them.
    onDevice.generate = [](const auto&) { return QJsonObject{{"title", R"(A "quoted/slashed" title)"}}; };
    const ModelConfig local(AIModelIdentifiers::LLM::onDeviceGeneral, "apple-intelligence", ModelAccessType::local);

    const LLMProcessingResult plain = test::awaitWithin(router.processText("hello", tool(local), std::nullopt));
    // The on-device answer is passed on with its line breaks; the router does not trim it.
    EXPECT_EQ(plain.processedText, "\nOn-device answer.\n");
    EXPECT_EQ(plain.processingMethod, LLMProcessingResult::ProcessingMethod::local);
    EXPECT_EQ(plain.prompt, makePromptEnvelope("Fix it.", "hello", std::nullopt));

    const auto title = ToolDefinition::generateTranscriptTitle(local);
    const LLMProcessingResult titled = test::awaitWithin(router.processTranscriptTool("hello", title,
        TranscriptPostProcessingSnapshot{}, std::nullopt, TranscriptPostProcessingService::titleOutputConstraint()));
    // Decoding the text gives back the exact title, so the escaping is right. The parser checked
    // next then removes the inner quotes and keeps the slash, which is the parser's own tidying
    // and not a loss on this route.
    EXPECT_EQ(
        QJsonDocument::fromJson(titled.processedText.toUtf8())["title"].toString(), R"(A "quoted/slashed" title)");
    EXPECT_EQ(
        TranscriptPostProcessingService::parseGeneratedTitleResponse(titled.processedText), "A quoted/slashed title");
    // A transcript tool run locally reports the tool's own prompt, where the plain text request
    // above reports the whole envelope.
    EXPECT_EQ(titled.prompt, title->prompt());

    // Another local provider is refused; the on-device model's own failure is logged and wrapped.
    const ModelConfig otherLocal("m", "openai-compatible", ModelAccessType::local);
    EXPECT_EQ(describeError(test::llmFailureOf(router.processText("x", tool(otherLocal), std::nullopt))),
        "Local LLM processing is not yet implemented");
    onDevice.answer = [](const auto&) -> QString { throw std::runtime_error("guardrail"); };
    EXPECT_EQ(describeError(test::llmFailureOf(router.processText("x", tool(local), std::nullopt))),
        "LLM processing failed: guardrail");
    // Two requests have failed by now, but only the on-device model's own failure was logged; the
    // refused provider left no report.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].context["route"], "local");
    EXPECT_EQ(reports[0].context["access_type"], "local");
}

// MARK: - Server model catalogue

TEST_F(LLMRoutingFixture, TheChooserKeepsAFittingCurrentModelElseTakesTheBestOfItsProvider)
{
    // The two numbers after the provider name are ratings, and the last one on openrouter/limited
    // is an input limit of 8000 tokens. That entry has the best ratings and the smallest room, so
    // it would win if ratings were compared before the budget.
    const QList<AIModel> models{
        test::routingServerModel("openrouter/a", 100000, true, "openrouter", 0.5),
        test::routingServerModel("openrouter/b", 200000, true, "openrouter", 0.9),
        test::routingServerModel("cerebras/c", 900000, true, "cerebras"),
        test::routingServerModel("openrouter/limited", 128000, true, "openrouter", 1.0, 1.0, 8000),
    };
    ModelConfig current("openrouter/a", "openrouter", ModelAccessType::serverMediated, QStringLiteral("custom"));
    EXPECT_EQ(LLMRoutingService::chooseStructuredServerModelConfig(current, models, std::nullopt), current);
    // A need of 150000 tokens rules out the current model with its 100000. Of the openrouter
    // entries only openrouter/b, with 200000, has the room. cerebras/c is larger still but passed
    // over, because a fitting model of the current provider goes first.
    EXPECT_EQ(LLMRoutingService::chooseStructuredServerModelConfig(current, models, 150000)->modelId, "openrouter/b");
    // A direct configuration is never kept; with no candidate of its provider, any provider's best.
    current.accessTypeRaw = QStringLiteral("direct");
    EXPECT_EQ(
        LLMRoutingService::chooseStructuredServerModelConfig(current, models, std::nullopt)->modelId, "openrouter/b");
    const ModelConfig groq("llama", "groq", ModelAccessType::serverMediated);
    // No entry belongs to groq, so the choice widens to all providers and the largest budget wins,
    // 900000 for cerebras/c.
    EXPECT_EQ(LLMRoutingService::chooseStructuredServerModelConfig(groq, models, std::nullopt)->modelId, "cerebras/c");
    // The input limit counts before the context window.
    EXPECT_EQ(LLMRoutingService::chooseStructuredServerModelConfig(groq, {models[3]}, 9000), std::nullopt);
    // An empty catalogue gives no choice rather than the current configuration. The caller has to
    // handle that, as in the dispatch rows without structured models, where the title goes out
    // plain and speaker mapping fails.
    EXPECT_EQ(LLMRoutingService::chooseStructuredServerModelConfig(groq, {}, std::nullopt), std::nullopt);
}

TEST_F(LLMRoutingFixture, TheChooserOrdersUnknownBudgetsStablyByRatingsAndName)
{
    // Budgets: 8000 (16000 - 8000), 0 (4000 - 8000), unknown; ties go to the ratings, then the name.
    const QList<AIModel> models{
        test::routingServerModel("x/unknown", std::nullopt, true, "openrouter", 0.2),
        test::routingServerModel("x/zero", 4000, true, "openrouter", 0.1, std::nullopt, std::nullopt, 8000),
        test::routingServerModel("x/beta", 16000, true, "openrouter", 0.5, 0.5, std::nullopt, 8000, "beta"),
        test::routingServerModel("x/Alpha", 16000, true, "openrouter", 0.5, 0.5, std::nullopt, 8000, "Alpha"),
        test::routingServerModel("x/fast", 16000, true, "openrouter", 0.5, 0.9, std::nullopt, 8000),
    };
    const ModelConfig current("none", "openrouter", ModelAccessType::serverMediated);
    // x/fast, x/beta and x/Alpha tie on the budget of 8000 and on the first rating of 0.5, so the
    // second rating decides, 0.9 against 0.5.
    EXPECT_EQ(LLMRoutingService::chooseStructuredServerModelConfig(current, models, std::nullopt)->modelId, "x/fast");
    // An unknown budget ranks level with a budget of 0, so the ratings decide between these two:
    // 0.2 for x/unknown against 0.1 for x/zero.
    EXPECT_EQ(LLMRoutingService::chooseStructuredServerModelConfig(current, models.mid(0, 2), std::nullopt)->modelId,
        "x/unknown");
    // Budget and ratings are equal here and beta comes first in the list, so x/Alpha wins by its
    // name and not by its position.
    EXPECT_EQ(LLMRoutingService::chooseStructuredServerModelConfig(current, models.mid(2, 2), std::nullopt)->modelId,
        "x/Alpha");
    // Without a budget of its own a model passes only a budget of 0 or less.
    EXPECT_EQ(LLMRoutingService::chooseStructuredServerModelConfig(current, {models[0]}, 0)->modelId, "x/unknown");
    EXPECT_EQ(LLMRoutingService::chooseStructuredServerModelConfig(current, {models[0]}, 1), std::nullopt);
    // A larger list with many unknown and zero budgets sorts without fault and keeps list order among equals.
    QList<AIModel> many;
    // Even entries have a budget of 0, from 10 - 10, and odd ones have none. The standard sorting
    // algorithms need a comparison that is a strict weak ordering; if unknown and zero were ranked
    // differently depending on the pair, that rule would be broken, and a long mixed list is where
    // it would show.
    for (int i = 0; i < 200; ++i)
        many.append(test::routingServerModel(QStringLiteral("y/%1").arg(i), i % 2 ? std::optional<qint64>() : 10, true,
            "openrouter", std::nullopt, std::nullopt, std::nullopt, i % 2 ? std::nullopt : std::optional<qint64>(10)));
    EXPECT_EQ(LLMRoutingService::chooseStructuredServerModelConfig(current, many, std::nullopt)->modelId, "y/0");
}

TEST_F(LLMRoutingFixture, TheRoughTokenEstimateTakesTheLargerOfWordsAndCharacters)
{
    EXPECT_EQ(LLMRoutingService::roughTokenEstimate(" \n "), 0);
    EXPECT_EQ(LLMRoutingService::roughTokenEstimate("  one two three  "), 5); // 13 characters
    // Forty letters form a single word, so the characters decide and give 10, a quarter of their
    // number. At that rate the 13 characters above would give at most 4, so the 5 expected there
    // comes from the words.
    EXPECT_EQ(LLMRoutingService::roughTokenEstimate(QString(40, 'a')), 10);
}

TEST_F(LLMRoutingFixture, OnlyTheOnDeviceModelsTitleAndSpeakerToolsRunAsLocalTranscriptTools)
{
    const ModelConfig local(AIModelIdentifiers::LLM::onDeviceGeneral, "apple-intelligence", ModelAccessType::local);
    const ModelConfig otherLocal("m", "openai-compatible", ModelAccessType::local);
    EXPECT_TRUE(router.shouldProcessTranscriptToolLocally(*ToolDefinition::generateTranscriptTitle(local)));
    EXPECT_TRUE(router.shouldProcessTranscriptToolLocally(*ToolDefinition::mapTranscriptSpeakers(local, 0.75)));
    // Each refusal breaks a condition that the two accepted calls meet: this one has a custom
    // prompt tool in place of a title or speaker tool, the next a different local provider, and
    // the last a direct model.
    EXPECT_FALSE(router.shouldProcessTranscriptToolLocally(*tool(local)));
    EXPECT_FALSE(router.shouldProcessTranscriptToolLocally(*ToolDefinition::generateTranscriptTitle(otherLocal)));
    EXPECT_FALSE(router.shouldProcessTranscriptToolLocally(*ToolDefinition::generateTranscriptTitle(routingDirectGPT)));
}

TEST_F(LLMRoutingFixture, TheDiarizedSegmentsFillOnlyAContextThatHasNone)
{
    // With no context at all, a new one is made that holds nothing but the segments.
    EXPECT_EQ(LLMRoutingService::withDiarizedSegmentsTextFallback(std::nullopt, "[speaker_0] hi"),
        (LLMProcessingContext{.diarizedSegmentsText = "[speaker_0] hi"}));
    // The existing text is kept as it stands, blanks included, so the fallback neither replaces
    // nor trims it.
    const LLMProcessingContext own{.selectedText = "picked", .diarizedSegmentsText = " own "};
    EXPECT_EQ(LLMRoutingService::withDiarizedSegmentsTextFallback(own, "fallback"), own);
    // An empty string counts as having no segments, the same as an unset field, and the other
    // fields of the context are carried over unchanged.
    const LLMProcessingContext blank{.selectedText = "picked", .diarizedSegmentsText = ""};
    EXPECT_EQ(LLMRoutingService::withDiarizedSegmentsTextFallback(blank, "fallback"),
        (LLMProcessingContext{.selectedText = "picked", .diarizedSegmentsText = "fallback"}));
}

TEST_F(LLMRoutingFixture, TheServerModelListIsCachedForItsTimeToLiveAndRefetchedAfterARefresh)
{
    serveModels({routingServerModelInfo("openrouter/big", 128000, true)});
    EXPECT_EQ(test::awaitWithin(router.loadServerLLMModels()).size(), 1);
    // The list lives for 21600 seconds, and the limit itself is already too old: at an age of
    // 21599 the cache still answers, and one second later the list is fetched again.
    clock = clock.addSecs(21599);
    test::awaitWithin(router.loadServerLLMModels());
    EXPECT_EQ(modelListRequests(), 1);
    clock = clock.addSecs(1);
    test::awaitWithin(router.loadServerLLMModels());
    EXPECT_EQ(modelListRequests(), 2);
    router.invalidateServerModelCache();
    test::awaitWithin(router.loadServerLLMModels());
    EXPECT_EQ(modelListRequests(), 3);

    // An empty list is kept; a failed load is logged, answers nothing and is tried again.
    serveModels({});
    // The list fetched just before is still fresh, so without this call the new empty catalogue
    // would not be requested.
    router.invalidateServerModelCache();
    EXPECT_TRUE(test::awaitWithin(router.loadServerLLMModels()).isEmpty());
    // isEmpty() on the cache tells whether a list has been stored, not whether that list has
    // models in it. A catalogue without models therefore leaves the cache filled, while the failed
    // load below leaves it empty and open to another attempt.
    EXPECT_FALSE(router.serverModelCache().isEmpty());
    router.invalidateServerModelCache();
    modelsBody = "not json";
    EXPECT_TRUE(test::awaitWithin(router.loadServerLLMModels()).isEmpty());
    EXPECT_TRUE(router.serverModelCache().isEmpty());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].message.startsWith("Failed to load server LLM models: "));
}

// MARK: - Server route

TEST_F(LLMRoutingFixture, TheServerRouteSendsTheEnvelopeModelProviderAndTrimmedContext)
{
    const LLMProcessingContext context{.selectedText = " \n ",
        .focusedInputAreaText = "  field ",
        .preceedingText = "before",
        .clipboardText = "clip\n",
        .applicationName = "Editor",
        .diarizedSegmentsText = "[speaker_0] hi"};
    // For the provider id "cerebras" the router drops the leading "Cerebras/" before sending and
    // leaves the case of the rest alone, so the body says "GPT-OSS". The result still reports the
    // full id from the configuration.
    const ModelConfig cerebras("Cerebras/GPT-OSS", "cerebras", ModelAccessType::serverMediated);
    const LLMProcessingResult result = test::awaitWithin(router.processText("hello", tool(cerebras), context));

    ASSERT_EQ(chatBodies().size(), 1);
    const QJsonObject body = chatBodies()[0];
    EXPECT_EQ(body["model"].toString(), "GPT-OSS");
    EXPECT_EQ(body["provider"].toString(), "Cerebras");
    // The default of true makes a missing key fail, so stream has to be present in the body and
    // false.
    EXPECT_EQ(body["stream"].toBool(true), false);
    // A field that is blank after trimming is left out instead of being sent as an empty string.
    EXPECT_FALSE(body.contains("selected_text"));
    EXPECT_EQ(body["focused_input_area_text"].toString(), "field");
    EXPECT_EQ(body["preceding_text"].toString(), "before");
    EXPECT_EQ(body["clipboard_text"].toString(), "clip");
    EXPECT_EQ(body["application_name"].toString(), "Editor");
    // The diarized segments get no field of their own in the body, although the context holds
    // them.
    EXPECT_FALSE(body.contains("diarized_segments_text"));
    EXPECT_FALSE(body.contains("response_format"));
    const QJsonArray messages = body["messages"].toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0]["role"].toString(), "user");
    // The envelope is built from the context as given, whereas the separate fields above are sent
    // trimmed.
    EXPECT_EQ(messages[0]["content"].toString(), makePromptEnvelope("Fix it.", "hello", context));
    EXPECT_EQ(backendServer.requests().last().headers.value("authorization"), "Bearer session-token");
    EXPECT_EQ(tokenChecks, 1);
    EXPECT_EQ(result.processedText, "Server answer.");
    EXPECT_EQ(result.modelId, "Cerebras/GPT-OSS");

    // Another provider id, even a capitalised "Cerebras", goes to OpenRouter with the model id as given.
    const ModelConfig capital("cerebras/x", "Cerebras", ModelAccessType::serverMediated);
    test::awaitWithin(router.processText("hello", tool(capital), std::nullopt));
    EXPECT_EQ(chatBodies().last()["model"].toString(), "cerebras/x");
    EXPECT_EQ(chatBodies().last()["provider"].toString(), "OpenRouter");
}

TEST_F(LLMRoutingFixture, StructuredServerRequestsCarryTheResponseFormatOfTheirConstraint)
{
    const StructuredOutputSpec spec{"shape", R"({"type":"object","additionalProperties":false,"maxItems":3})", true};
    test::awaitWithin(router.processStructuredText(
        "hello", tool(routingServerConfig), std::nullopt, OutputConstraint::jsonSchema(spec), routingServerConfig));
    test::awaitWithin(router.processStructuredText(
        "hello", tool(routingServerConfig), std::nullopt, OutputConstraint::jsonObject(), routingServerConfig));
    // A text constraint asks for no particular format, so even this structured entry point sends a
    // body without response_format.
    test::awaitWithin(router.processStructuredText(
        "hello", tool(routingServerConfig), std::nullopt, OutputConstraint::text(), routingServerConfig));
    ASSERT_EQ(chatBodies().size(), 3);
    const QJsonObject schema = chatBodies()[0]["response_format"].toObject();
    EXPECT_EQ(schema["type"].toString(), "json_schema");
    EXPECT_EQ(schema["json_schema"]["name"].toString(), "shape");
    EXPECT_EQ(schema["json_schema"]["strict"].toBool(), true);
    // The schema's numbers and booleans keep their kinds on the wire.
    const QByteArray sent = backendServer.requests()[0].body;
    EXPECT_TRUE(sent.contains(R"("maxItems":3)") || sent.contains(R"("maxItems": 3)")) << sent.toStdString();
    EXPECT_TRUE(sent.contains(R"("additionalProperties":false)") || sent.contains(R"("additionalProperties": false)"));
    EXPECT_EQ(chatBodies()[1]["response_format"].toObject(), (QJsonObject{{"type", "json_object"}}));
    EXPECT_FALSE(chatBodies()[2].contains("response_format"));

    // "[1]" is valid JSON but not an object, so the request fails with a configuration error that
    // tells the caller what is wrong with the schema.
    const StructuredOutputSpec array{"shape", "[1]", true};
    EXPECT_EQ(describeError(test::llmFailureOf(router.processStructuredText("hello", tool(routingServerConfig),
                  std::nullopt, OutputConstraint::jsonSchema(array), routingServerConfig))),
        "Configuration error: Structured output schema must be a JSON object");
}

TEST_F(LLMRoutingFixture, BackendFailuresBecomeTheUsersMessageAndAreLoggedWithDiagnostics)
{
    backendServer.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{401, R"({"error": {"message": "bad token", "type": "invalid_api_key"}})"};
    });
    const LLMError error = routingErrorOf<LLMError>(
        test::llmFailureOf(router.processText("hello", tool(routingServerConfig), std::nullopt)));
    EXPECT_EQ(error.statusCode, 401);
    // For this 401 the user reads a fixed sentence; the backend's own "bad token" does not get
    // through.
    EXPECT_EQ(error.message, "Invalid API key.");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].context.size(), 11);
    EXPECT_EQ(reports[0].context["route"], "server");
    EXPECT_EQ(reports[0].context["structured_output"], "false");
    EXPECT_EQ(reports[0].context["error_kind"], "api_error_401");

    // Answers without a usable choice are the route's own errors, not logged.
    for (const auto& [answer, text] : {std::pair{QByteArray(R"({"id":"x","created":1,"choices":[]})"),
                                           QString("Server LLM processing failed: No choices in response")},
             std::pair{QByteArray(R"({"id":"x","created":1,"choices":[{"index":0}]})"),
                 QString("Server LLM processing failed: Empty response from server")}}) {
        // The init-capture gives the handler its own copy of the bytes, as the handler stays with
        // the server after this iteration. It also avoids capturing a structured binding directly,
        // which C++ allows only from C++20 on.
        backendServer.setHandler([answer = answer](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response{200, answer};
        });
        EXPECT_EQ(
            describeError(test::llmFailureOf(router.processText("hello", tool(routingServerConfig), std::nullopt))),
            text);
    }
    // The count is still the one report from the 401, although two more requests have failed
    // since.
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(LLMRoutingFixture, WithoutABackendNothingIsSentAndTheTextIsKept)
{
    backend.setBasePath(QString());
    const auto error = test::llmFailureOf(router.processText("hello", tool(routingServerConfig), std::nullopt));
    // The thrown error carries the "LLM processing failed: " prefix, while userFacingErrorMessage
    // gives the bare sentence for the same error.
    EXPECT_EQ(describeError(error), "LLM processing failed: " + LLMRoutingService::noBackendMessage);
    EXPECT_EQ(TranscriptPostProcessingService::userFacingErrorMessage(error, routingServerConfig),
        LLMRoutingService::noBackendMessage);
    EXPECT_THROW(test::awaitWithin(router.processTranscriptTool("hello",
                     ToolDefinition::generateTranscriptTitle(routingServerConfig), TranscriptPostProcessingSnapshot{},
                     std::nullopt, TranscriptPostProcessingService::titleOutputConstraint())),
        LLMRoutingError);
    // The missing backend is reported while the stream is being opened, so the caller gets an
    // exception here and no stream to read.
    EXPECT_THROW(
        test::awaitWithin(router.processTextStream("hello", tool(routingServerConfig), std::nullopt)), LLMRoutingError);
    EXPECT_TRUE(backendServer.requests().isEmpty());
    // The backend is checked ahead of the token, so a request with nowhere to go does not trigger
    // a token check either.
    EXPECT_EQ(tokenChecks, 0);
    EXPECT_TRUE(reports.isEmpty());
}

// MARK: - Backend chat mapping

TEST_F(LLMRoutingFixture, ChatMessagesToolsAndToolCallsMapToTheBackendsRecords)
{
    const QList<DirectChatMessage> messages{{ChatRole::system, "be brief"},
        {ChatRole::assistant, "", std::nullopt, std::nullopt,
            QList<DirectToolCall>{{"call-1", "search", R"({"q":1})", QStringLiteral("sig")}}},
        {ChatRole::assistant, "none", std::nullopt, std::nullopt, QList<DirectToolCall>{}},
        {ChatRole::function, "result", QStringLiteral("search"), QStringLiteral("call-1")}};
    const auto backendMessages = makeBackendChatMessages(messages);
    ASSERT_EQ(backendMessages.size(), 4);
    // The function role is sent as tool, and the call id goes with it so that the result can be
    // matched to the call that asked for it.
    EXPECT_EQ(backendMessages[3].role, GithubComAudioTranscriptionBackendInternalModelsMessage::Role::tool);
    EXPECT_EQ(backendMessages[3].toolCallId, "call-1");
    ASSERT_TRUE(backendMessages[1].toolCalls);
    EXPECT_EQ(backendMessages[1].toolCalls->at(0).function->arguments, R"({"q":1})");
    EXPECT_EQ(backendMessages[1].toolCalls->at(0).type, "function");
    // An empty list of tool calls stays an empty list, while a message that had none keeps the
    // field unset. The mapping must not merge the two cases.
    EXPECT_EQ(backendMessages[2].toolCalls, QList<GithubComAudioTranscriptionBackendInternalModelsToolCall>{});
    EXPECT_FALSE(backendMessages[0].toolCalls);

    EXPECT_EQ(makeBackendToolChoice(ChatToolChoice::tool("search")),
        QJsonValue(QJsonObject{{"type", "function"}, {"function", QJsonObject{{"name", "search"}}}}));
    EXPECT_EQ(makeBackendToolChoice(ChatToolChoice::required()), QJsonValue("required"));
    // For the request's tools it is the other way round: an empty list maps to no value at all.
    EXPECT_FALSE(makeBackendTools(QList<DirectChatTool>{}));
    // The two bad schemas fail differently. "[]" parses but is not an object, which is an
    // LLMError, while "{" does not parse, which is a DecodingError.
    EXPECT_THROW(makeBackendTools(QList<DirectChatTool>{{"t", std::nullopt, {"t", "[]", true}}}), LLMError);
    EXPECT_THROW(makeBackendTools(QList<DirectChatTool>{{"t", std::nullopt, {"t", "{", true}}}), DecodingError);

    using BackendCall = GithubComAudioTranscriptionBackendInternalModelsToolCall;
    using BackendFunction = GithubComAudioTranscriptionBackendInternalModelsFunctionCall;
    // The second call has no arguments, so it cannot become a direct tool call and is dropped
    // without failing the first.
    const QList<BackendCall> calls{{BackendFunction{.arguments = "{}", .name = "a"}, QStringLiteral("1"), std::nullopt},
        {BackendFunction{.arguments = std::nullopt, .name = "b"}, QStringLiteral("2"), std::nullopt}};
    const auto direct = makeDirectToolCalls(calls);
    ASSERT_TRUE(direct);
    ASSERT_EQ(direct->size(), 1);
    EXPECT_EQ(direct->at(0).name, "a");
    // An empty list means that calls arrived and none could be used; no value, as checked next,
    // means that there were no calls to begin with.
    EXPECT_EQ(makeDirectToolCalls(QList<BackendCall>{calls[1]}), QList<DirectToolCall>{});
    EXPECT_FALSE(makeDirectToolCalls(QList<BackendCall>{}));
}

TEST_F(LLMRoutingFixture, ServerAPIErrorDetailsReadOnlyTheBackendsFailures)
{
    const auto response = [](int code, std::optional<QByteArray> body, std::exception_ptr underlying = nullptr) {
        return std::make_exception_ptr(ErrorResponse(code, std::move(body), std::nullopt, underlying));
    };
    EXPECT_EQ(serverAPIErrorDetails(response(401, QByteArray(R"({"error":{"message":"nope","type":"auth"}})"))),
        (std::pair<int, QString>{401, "Invalid API key."}));
    // A body that is not JSON is used as the message itself, with the blanks around it removed.
    EXPECT_EQ(serverAPIErrorDetails(response(500, QByteArray("  upstream down \n"))),
        (std::pair<int, QString>{500, "upstream down"}));
    // A failure with an empty body gives no details at all, not a pair with a blank message.
    EXPECT_EQ(serverAPIErrorDetails(response(500, QByteArray())), std::nullopt);
    EXPECT_EQ(serverAPIErrorDetails(std::make_exception_ptr(std::runtime_error("other"))), std::nullopt);
}

// MARK: - Routed chat completions

TEST_F(LLMRoutingFixture, ServerChatCompletionsSendTheConversationAndReadToolCalls)
{
    backendServer.setHandler([](const LoopbackHttpServer::Request&) {
        // The second call lacks arguments on purpose, so that the result shows just call-9 coming
        // through.
        const QJsonArray calls{QJsonObject{{"id", "call-9"}, {"type", "function"},
                                   {"function", QJsonObject{{"name", "search"}, {"arguments", R"({"q":"x"})"}}}},
            QJsonObject{{"id", "call-10"}, {"type", "function"}, {"function", QJsonObject{{"name", "broken"}}}}};
        return LoopbackHttpServer::Response{200, test::routingBackendAnswer("", calls)};
    });
    // The options name a model of their own, but the body must carry the one from the
    // configuration, openrouter/slow.
    ChatCompletionOptions options{.model = "ignored", .temperature = 0.2, .stop = QStringList{"END"}};
    options.responseFormat = ResponseFormat::json;
    options.tools
        = QList<DirectChatTool>{{"search", QStringLiteral("Finds"), {"search", R"({"type":"object"})", true}}};
    options.toolChoice = ChatToolChoice::auto_();
    const ChatCompletionResult result = test::awaitWithin(router.chatCompletion(
        {{ChatRole::user, "find x"}}, routingServerConfig, LLMProcessingContext{.selectedText = "  "}, options));

    ASSERT_EQ(chatBodies().size(), 1);
    const QJsonObject body = chatBodies()[0];
    EXPECT_EQ(body["model"].toString(), "openrouter/slow");
    EXPECT_EQ(body["temperature"].toDouble(), 0.2);
    EXPECT_EQ(body["stop"].toArray(), QJsonArray{"END"});
    EXPECT_EQ(body["tool_choice"].toString(), "auto");
    EXPECT_EQ(body["tools"][0]["function"]["name"].toString(), "search");
    EXPECT_EQ(body["response_format"]["type"].toString(), "json_object");
    EXPECT_FALSE(body.contains("selected_text"));
    // The answer consists of tool calls, so its empty content is returned as it is and does not
    // count as a failure.
    EXPECT_EQ(result.content, "");
    ASSERT_TRUE(result.toolCalls);
    ASSERT_EQ(result.toolCalls->size(), 1);
    EXPECT_EQ(result.toolCalls->at(0).id, "call-9");
    EXPECT_EQ(result.usage->totalTokens, 12);
    EXPECT_EQ(result.model, "served-model");
    EXPECT_EQ(result.metadata, (QJsonObject{{"provider", "openrouter"}}));
    EXPECT_EQ(result.finishReason, FinishReason::stop);
}

TEST_F(LLMRoutingFixture, ChatStreamsRefuseLocalModelsAndAnswerToolRequestsInOnePiece)
{
    const ModelConfig local(AIModelIdentifiers::LLM::onDeviceGeneral, "apple-intelligence", ModelAccessType::local);
    // This call does not throw for a refused model. The error arrives when the stream is read,
    // after no deltas, so callers have to check the end of the stream. processTextStream differs:
    // it throws while opening.
    auto refused = router.chatCompletionStream({{ChatRole::user, "hi"}}, local, std::nullopt, {.model = "m"});
    const test::ReadDeltas none = test::readAllDeltas(refused);
    EXPECT_TRUE(none.deltas.isEmpty());
    EXPECT_EQ(describeError(none.error), "LLM processing failed: Local routed chat completion is not implemented.");

    ModelConfig unknown = routingDirectGPT;
    unknown.providerId = QStringLiteral("kimi");
    auto invalid = router.chatCompletionStream({{ChatRole::user, "hi"}}, unknown, std::nullopt, {.model = "m"});
    EXPECT_EQ(describeError(test::readAllDeltas(invalid).error), "Invalid LLM provider: kimi");

    ChatCompletionOptions options{.model = "m"};
    options.tools = QList<DirectChatTool>{{"search", std::nullopt, {"search", R"({"type":"object"})", true}}};
    auto whole = router.chatCompletionStream({{ChatRole::user, "hi"}}, routingDirectGPT, std::nullopt, options);
    const test::ReadDeltas one = test::readAllDeltas(whole);
    EXPECT_FALSE(one.error);
    ASSERT_EQ(one.deltas.size(), 1);
    EXPECT_EQ(one.deltas[0].content, "Rewritten.");
    // The request with tools goes to the provider as an ordinary completion, and its full answer
    // is handed on as a single delta. A direct text stream from the same provider, as in the next
    // test, gives two.
    EXPECT_FALSE(provider.received.last().stream);
}

// MARK: - Text streaming

TEST_F(LLMRoutingFixture, TextStreamsComeFromTheServersEventsOrTheDirectProvider)
{
    // The events include a comment line, which starts with a colon, and the closing [DONE] mark.
    // Neither may turn into a delta, so the two data events with text must give exactly two.
    backendServer.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{200,
            "data: {\"id\":\"s\",\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"Hel\"}}]}\n\n"
            ": keep-alive\n"
            "data: {\"id\":\"s\",\"choices\":[{\"delta\":{\"content\":\"lo\"},\"finish_reason\":\"stop\"}]}\n\n"
            "data: [DONE]\n\n"};
    });
    LLMProcessingStream server
        = test::awaitWithin(router.processTextStream("hi", tool(routingServerConfig), std::nullopt));
    // The opened stream comes with its prompt and processing method, so a caller knows both before
    // or after reading; the text itself has to be joined from the deltas.
    const test::ReadDeltas read = test::readAllDeltas(server.stream);
    EXPECT_FALSE(read.error);
    ASSERT_EQ(read.deltas.size(), 2);
    EXPECT_EQ(read.deltas[0].content + read.deltas[1].content, "Hello");
    EXPECT_EQ(server.processingMethod, LLMProcessingResult::ProcessingMethod::serverMediated);
    EXPECT_EQ(server.prompt, makePromptEnvelope("Fix it.", "hi", std::nullopt));
    const auto& request = backendServer.requests().last();
    EXPECT_EQ(request.headers.value("accept"), "text/event-stream");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer session-token");
    EXPECT_TRUE(QJsonDocument::fromJson(request.body).object()["stream"].toBool());
    EXPECT_EQ(tokenChecks, 1);

    LLMProcessingStream direct
        = test::awaitWithin(router.processTextStream("hi", tool(routingDirectGPT), std::nullopt));
    EXPECT_EQ(test::readAllDeltas(direct.stream).deltas.size(), 2);
    EXPECT_TRUE(provider.received.last().stream);
    EXPECT_EQ(direct.processingMethod, LLMProcessingResult::ProcessingMethod::direct);

    // A blank prompt and an unknown provider both fail on opening, so there is no half-started
    // stream for the caller to clean up.
    EXPECT_THROW(test::awaitWithin(router.processTextStream("hi", tool(routingServerConfig, "  "), std::nullopt)),
        LLMRoutingError);
    ModelConfig unknown = routingDirectGPT;
    unknown.providerId = QStringLiteral("kimi");
    EXPECT_THROW(test::awaitWithin(router.processTextStream("hi", tool(unknown), std::nullopt)), LLMRoutingError);
}

// MARK: - Custom endpoints

TEST_F(LLMRoutingFixture, CustomEndpointConfigurationsAreInstalledWhenTheStoredModelsChange)
{
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    store::ModelContainer container(AppSchema6::versioned(), store::ModelConfiguration::inMemory());
    // This is a second router with its own settings, but it shares the fixture's direct service,
    // so what it installs shows up in custom's table. It is declared after the settings and the
    // container and is therefore destroyed before them. The token callback stays empty, as this
    // test sends no server request.
    LLMRoutingService refreshing({.settings = settings,
        .directLLMService = direct,
        .onDeviceLanguageModelService = onDeviceLanguageModel,
        .backend = backend,
        .ensureValidToken = {},
        .keychain = keychain});
    const auto installed = [this] { return custom.customOpenAIConfigs().size(); };

    // Nothing to read from before the application gives its store.
    refreshing.refreshCustomOpenAIConfigs(false);
    EXPECT_FALSE(refreshing.lastCustomOpenAIConfigsHash());

    refreshing.setModelContext(&container.mainContext());
    refreshing.refreshCustomOpenAIConfigs(false);
    // Reading a store without models still gives a hash. No value means that the store has not
    // been read yet, and a hash with nothing installed means that it was read and held no
    // endpoints.
    const std::optional<size_t> empty = refreshing.lastCustomOpenAIConfigsHash();
    ASSERT_TRUE(empty);
    EXPECT_EQ(installed(), 0);

    auto model = std::make_shared<CustomAIModel>();
    model->setName(QStringLiteral("Local Llama"));
    model->setProvider(AIProvider::Configurable::openaiCompatible);
    model->setModelId(QStringLiteral("llama"));
    model->setCustomEndpointBaseURL(QStringLiteral("http://127.0.0.1:8080/v1"));
    model->setApiKeyKeychainKey(QStringLiteral("llama-account"));
    container.mainContext().insert(model);
    // The token is stored under the account that the model names, and before the refresh, because
    // the refresh looks it up and puts it into the installed entry as apiKey.
    keychain.put(
        QStringLiteral("token"), QStringLiteral("llama-account"), LLMRoutingService::customOpenAIKeychainService, true);

    // An installed table the user changed by hand is left alone until the stored models change or a refresh is
    // forced.
    QSignalSpy changes(&refreshing, &LLMRoutingService::lastCustomOpenAIConfigsHashChanged);
    refreshing.refreshCustomOpenAIConfigs(false);
    EXPECT_EQ(installed(), 1);
    EXPECT_NE(refreshing.lastCustomOpenAIConfigsHash(), empty);
    // This empties the table without the router's knowledge. Its hash still matches the stored
    // models, so the unforced refresh sees no change and installs nothing, and the forced one puts
    // the entry back.
    direct.clearCustomOpenAIConfigs();
    refreshing.refreshCustomOpenAIConfigs(false);
    EXPECT_EQ(installed(), 0);
    refreshing.refreshCustomOpenAIConfigs(true);
    EXPECT_EQ(installed(), 1);
    // Only the inserted model changed the hash. The forced refresh reinstalled the same models
    // under the same hash, so it gave no second signal.
    EXPECT_EQ(changes.size(), 1);
    // The table is keyed by the model's id in upper case without braces. QUuid writes lower-case
    // digits, so a lookup without toUpper would miss the entry and give an empty default.
    EXPECT_EQ(custom.customOpenAIConfigs().value(model->id().toString(QUuid::WithoutBraces).toUpper()).apiKey, "token");
}
