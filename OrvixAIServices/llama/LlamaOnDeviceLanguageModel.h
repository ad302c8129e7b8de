#pragma once

#include "GuidedJson.h"
#include "LlamaGeneration.h"
#include "MemoryInfo.h"
#include "OnDeviceLanguageModel.h"
#include "providers/LocalLanguageModel.h"
#include "providers/OnDeviceLanguageModelSupport.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The application's on-device language model, run by our Llama runtime: availability from the installed
// checkpoint and the memory free, one model loaded on a worker thread and shared by every session, sessions
// whose instructions are computed once and reused, streaming, guided generation and tool turns.

namespace orvix {

// What the model's installation holds at the moment it is asked.
struct LlamaOnDeviceInstallation {
    enum class State { notInstalled, downloading, installed };
    State state = State::notInstalled;
    // What the model is, for texts and pickers ("SmolLM2 360M").
    QString displayName;
    // The checkpoint's folder (config.json, generation_config.json, tokenizer.json, tokenizer_config.json,
    // model.safetensors), once installed.
    QString folder;
    // The bytes its weights take once loaded.
    qint64 weightBytes = 0;
    bool operator==(const LlamaOnDeviceInstallation&) const = default;
};

class LlamaOnDeviceLanguageModel : public OnDeviceLanguageModel {
public:
    struct Options {
        // Asked on the thread that asks for availability or makes a request; must be safe there.
        std::function<LlamaOnDeviceInstallation()> installation;
        std::function<qint64()> availableMemory = availableMemoryBytes;
        LlamaLoadOptions load = defaultLoadOptions();
        // The most positions a session holds: the checkpoints read 8,192, but the cache of 4,096 is what the
        // memory check and the pickers count on, and prompts past it take seconds to read on these cores.
        int contextLimit = int(OnDeviceLanguageModelSupport::contextWindowTokens);
        // Reply tokens at most, plain or generated; a session's request options may give fewer.
        int maximumReplyTokens = 1024;
        // Sets of instructions kept computed, the least recently used dropped first, and the positions their
        // caches may take together (each set takes whole blocks of 256): the memory check counts these beside the
        // weights and a full context, so kept instructions never take memory it did not see.
        int prefilledInstructions = 8;
        int prefilledInstructionPositions = LocalLanguageModelShape::keptInstructionTokens;
        GuidedJsonLimits guidedLimits = {};
        // Called on the worker thread after each reply token was decoded and passed on, with the reply's count.
        std::function<void(int tokens)> afterToken = nullptr;
        // Tokens of a prompt (or of new instructions) read at a time: a dropped request stops after the part being
        // read, and a short request waiting runs before the next part.
        int promptPart = 64;
        // Tokens drafted from the prompt per pass (LlamaGenerationOptions::draftTokens); 0 decodes one at a time.
        int draftTokens = LlamaGenerationOptions().draftTokens;
        // Whether the last request's computed positions are kept until the next one, which starts from the
        // longest run of tokens the two share from the start when that is longer than its kept instructions (the
        // same instructions and transcript asked again with a note, a reply asked for again): the reply is the
        // same either way. The next request takes them or lets them go before it computes anything, so they hold
        // no memory beside a running request's.
        bool reuseLastRequest = true;
        // Called on the worker thread after each part but the last of a prompt or of new instructions, with the
        // tokens of it read so far.
        std::function<void(int read)> afterPromptPart = nullptr;
        // Requests whose turns (tool outputs and prompt, not the instructions) hold at most this many characters are
        // short: a dictation's cleanup, a title's excerpt, a writing tool's text. They are served before longer
        // ones, and one made while a longer one runs is run at that one's next pause, which then goes on. A
        // request its session marks as background work is never short, whatever its size.
        int shortRequestCharacters = 6000;
        // The worker, and the kernel threads it starts, run at background priority, so that replies written while
        // the window is in use take only what the window leaves. Off, they keep the priority of the process (the
        // hub tests: beside other test processes at the normal priority a reply took ten times as long).
        bool backgroundPriority = true;
        // The local date that a template which gives one (SmolLM3's) writes in the instructions; asked on the
        // worker for each request, so instructions computed on another day are computed again.
        std::function<QDate()> today = [] { return QDate::currentDate(); };
        // Finished requests' records kept, the oldest dropped first (0 keeps every one): the application reads none,
        // the tests and the quality tools read those of the requests they made.
        int keptGenerations = 32;
        // Whether a record keeps the conversation its reply followed and the reply. Off in the application, where
        // it would keep every dictation, tool output and deleted transcript in memory.
        bool recordConversations = false;
    };
    static LlamaLoadOptions defaultLoadOptions();

    // What one finished generation did: what it read, its tokens, how many of them were decoded after its consumer went
    // away
    // (-1 when none did), and why it stopped.
    struct GenerationRecord {
        // The conversation the reply followed (instructions, tool turns, prompt), when the options record it, and
        // the positions it took.
        QList<LlamaChatTurn> conversation;
        // The reply's text, under the same option.
        QString reply;
        int promptLength = 0;
        // Positions computed before it began: its kept instructions' or, where it shares more with the last
        // request, the run of that one's positions it starts from.
        int reusedLength = 0;
        // Positions computed when it stopped (those of instructions computed before included): short of
        // promptLength when it was dropped while its prompt was read.
        int computedLength = 0;
        int tokens = 0;
        int tokensAfterCancel = -1;
        // Forward passes after the prompt's (fewer than the tokens when drafts were taken).
        int decodingPasses = 0;
        // On the worker, from the end of what it started from to the first reply token picked (its instructions and
        // prompt read, a short request run in a pause meanwhile included), and from there to the end.
        double promptSeconds = 0;
        double replySeconds = 0;
        LlamaGenerationResult::Stop stop = LlamaGenerationResult::Stop::stopToken;
    };

    explicit LlamaOnDeviceLanguageModel(Options options);
    // Stops the generation running at its next token, ends the queued ones with CancellationError and waits
    // for the worker. Sessions must not outlive the model.
    ~LlamaOnDeviceLanguageModel() override;

    // No model → modelNotEnabled; downloading → modelNotReady; installed but not loaded (or loaded from files that
    // have changed since), with less memory free than its weights, a full context's cache and the kept
    // instructions' need → deviceNotEligible; otherwise available (a request
    // made while it loads waits for the load). The same for both use cases.
    OnDeviceLanguageModelAvailability availability(OnDeviceLanguageModelUseCase useCase) const override;
    // What the application's pickers and failure texts read (OnDeviceLanguageModelSupport's status source).
    OnDeviceLanguageModelSupport::Status supportStatus(OnDeviceLanguageModelUseCase useCase) const;

    // Requests are made and awaited on the caller's thread; tools are called there, before the request goes
    // to the worker. Failures: OnDeviceLanguageModelError while unavailable, OnDeviceContextWindowExceededError,
    // LlamaModelError from the checkpoint, GuidedJsonError for a schema that cannot be generated,
    // CancellationError once the model is going away.
    std::unique_ptr<OnDeviceLanguageModelSession> makeSession(OnDeviceLanguageModelUseCase useCase,
        QList<OnDeviceModelTool> tools, std::optional<QString> instructions) override;
    int contextTokens() const override;
    // By the installed model's tokenizer (read once per checkpoint); with none readable, the text's UTF-8 bytes, which
    // a byte-level tokenizer never exceeds.
    int countTokens(const QString& text) const override;
    // The installation is read here; its tokenizer (shared, immutable) is read on the thread that first counts.
    std::function<int(const QString&)> sharedTokenCounter() const override;

    // The chosen model or its files may have changed (a choice, an import over the model in use, a removal): a
    // loaded checkpoint that is no longer what is installed is dropped with its computed instructions (after the
    // running request), so that its memory goes back at once and the next request loads what is there now.
    void installationChanged();

    // What the idle unload needs: whether weights are loaded, whether a request is queued or running, and
    // dropping the weights and the computed instructions (queued behind running work, and skipped when a
    // request is waiting by then); the next request loads them again.
    bool isLoaded() const;
    bool isInUse() const;
    void unload();
    // Called on the worker thread when a load or a request ends: the idle wait starts again from there.
    void setOnUse(std::function<void()> onUse);

    // Loads so far, and sets of instructions computed so far.
    int loadCount() const;
    int prefillCount() const;
    // The records kept (Options::keptGenerations), oldest first, and how many requests finished in all.
    QList<GenerationRecord> generations() const;
    qint64 generationCount() const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace orvix
