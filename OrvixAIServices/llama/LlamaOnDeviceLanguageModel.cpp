#include "LlamaOnDeviceLanguageModel.h"
#include "LlamaModel.h"

#include "GuidedRewrite.h"
#include "ThreadPriority.h"
#include "common/BackgroundWork.h"
#include "local/ByteLevelBpe.h"
#include "local/ModelFolderFile.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "whisper/WhisperMath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <malloc.h>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace orvix {

namespace {

using LlamaInstallationState = LlamaOnDeviceInstallation::State;

// What one request asks the worker for.
struct LlamaOnDeviceRequest {
    LlamaOnDeviceInstallation installation;
    std::optional<QString> instructions;
    QList<LlamaChatTurn> turns;
    std::optional<OnDeviceGenerationSchema> schema;
    // Receives each growing snapshot of the reply when streaming.
    std::function<void(const QString&)> onSnapshot;
    CancellationToken cancellation = CancellationToken::none();
    // Short enough to be waited for (a dictation's cleanup, a title): it goes before longer ones.
    bool isShort = false;
    // The session's limit, when below the model's.
    std::optional<int> maximumReplyTokens;
    // A plain reply guided to rewrite this source's words (GuidedRewrite.h).
    std::optional<OnDeviceRewriteGuide> rewriteGuide;
};

// What tells a checkpoint from another put in the same folder later (a model imported over the one in use, a
// download that replaced it): the folder and each of its files' name, inode, length and time of change. Cheap
// enough to ask at every look at availability: a handful of stat calls.
QString llamaCheckpointKey(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    QString key = folder;
    const QDir directory(folder);
    for (const QString& name : directory.entryList(QDir::Files, QDir::Name)) {
        struct stat status = {};
        if (::stat(QFile::encodeName(directory.filePath(name)).constData(), &status) != 0)
            continue;
        key += QStringLiteral("\n%1 %2 %3 %4.%5")
                   .arg(name)
                   .arg(quint64(status.st_ino))
                   .arg(qint64(status.st_size))
                   .arg(qint64(status.st_mtim.tv_sec))
                   .arg(qint64(status.st_mtim.tv_nsec));
    }
    return key;
}

// The bytes one position's keys and values take in every layer, as the cache holds them.
qint64 llamaCachePositionBytes(const LlamaConfig& shape, LlamaLoadOptions::KeyValues form)
{
    const qint64 element = form == LlamaLoadOptions::KeyValues::f16 ? qint64(sizeof(quint16)) : qint64(sizeof(float));
    return 2 * qint64(shape.layers) * shape.keyValueHeads * shape.headDimension * element;
}

struct LlamaOnDeviceReply {
    QString text;
    QJsonObject value;
};

// The shape of a generated value described to the model, since a small model writes better content when it
// knows what each property is for (the mask alone already keeps the shape).
QString llamaOnDeviceSchemaText(const OnDeviceGenerationSchema& schema, int depth)
{
    QStringList lines;
    const QString indent(depth * 2, u' ');
    for (const OnDeviceGenerationSchema::Property& property : schema.properties) {
        QString line = indent + QStringLiteral("- \"%1\" (%2)").arg(property.name, property.type);
        if (!property.description.isEmpty())
            line += QStringLiteral(": ") + property.description;
        lines << line;
        if (property.type == u"array" && property.items && depth < GuidedJsonGrammar::maxDepth) {
            lines << indent + QStringLiteral("  each item an object with:");
            lines << llamaOnDeviceSchemaText(*property.items, depth + 2);
        }
    }
    return lines.join(u'\n');
}

// How the tools reach the model: each is called before the reply and its output given as a tool turn, named
// and described, ahead of the user's prompt.
LlamaChatTurn llamaOnDeviceToolTurn(const OnDeviceModelTool& tool)
{
    QString header = tool.name;
    if (!tool.description.isEmpty())
        header += QStringLiteral(" (") + tool.description + u')';
    return {QStringLiteral("tool"), header + QStringLiteral(" returned:\n") + (tool.call ? tool.call() : QString())};
}

} // namespace

struct LlamaOnDeviceLanguageModel::Core {
    explicit Core(Options options) : options(std::move(options)) { }

    const Options options;
    std::atomic<bool> shuttingDown = false;
    std::atomic<int> pendingRequests = 0;

    // Guards what any thread reads: the queue, the loaded checkpoint, the counters, the small files' caches.
    mutable QMutex lock;
    std::unique_ptr<SerialQueue> queue;
    // The loaded checkpoint's folder, and its key (llamaCheckpointKey): a folder whose files changed since is
    // another checkpoint.
    QString loadedFolder;
    QString loadedKey;
    int loads = 0;
    int prefills = 0;
    QList<GenerationRecord> generations;
    qint64 generationCount = 0;
    std::function<void()> onUse;
    // Both by the checkpoint's key, read again when its files change.
    mutable QString configKey;
    mutable std::optional<LlamaConfig> config;
    // The checkpoint's tokenizer, read once for the token counters and the weights alike, under a lock of its own:
    // a large vocabulary takes a second to read, which nothing but a counter should wait on.
    mutable QMutex tokenizerLock;
    mutable QString tokenizerKey;
    mutable std::shared_ptr<const LlamaTokenizer> tokenizer;

    // Requests not started yet, in the order they came. The queue holds a turn for each; a turn runs the first
    // short one waiting, else the first one.
    struct Waiting {
        bool isShort = false;
        QString folder;
        std::function<void()> job;
    };
    std::deque<Waiting> waiting;

    // The worker's own: the model, its guided vocabulary and the computed instructions, most recent first, and
    // whether a short request runs inside a longer one's pause.
    std::shared_ptr<const LlamaModel> model;
    std::shared_ptr<const GuidedJsonVocabulary> vocabulary;
    std::list<std::pair<std::pair<QString, QDate>, LlamaSession>> prefilled; // by the instructions and the date
    // For each kept set of instructions, the tokens of the last request that read them and the positions past them
    // it shared with the one before it: a mode's message opens with the same lines before each dictation, which
    // the next dictation then starts from whatever ran in between. Counted with the kept instructions.
    struct Opening {
        std::pair<QString, QDate> key;
        QList<int> lastTokens;
        std::optional<LlamaSession> shared;
    };
    std::list<Opening> openings;
    // The last request's conversation and computed positions, for the next request to start from
    // (Options::reuseLastRequest).
    std::optional<LlamaSession> lastRequest;
    bool inPause = false;

    bool enqueue(std::function<void()> work)
    {
        const QMutexLocker locker(&lock);
        if (!queue)
            return false;
        queue->async(std::move(work));
        return true;
    }

    bool enqueueRequest(Waiting request, std::function<void()> turn)
    {
        const QMutexLocker locker(&lock);
        if (!queue)
            return false;
        waiting.push_back(std::move(request));
        queue->async(std::move(turn));
        return true;
    }

    // The first short request waiting (for `folder` alone when given), else with `shortOnly` false the first.
    std::function<void()> takeWaiting(bool shortOnly, const QString& folder = {})
    {
        const QMutexLocker locker(&lock);
        auto found = std::find_if(waiting.begin(), waiting.end(),
            [&folder](const Waiting& entry) { return entry.isShort && (folder.isEmpty() || entry.folder == folder); });
        if (found == waiting.end() && !shortOnly)
            found = waiting.begin();
        if (found == waiting.end())
            return nullptr;
        std::function<void()> job = std::move(found->job);
        waiting.erase(found);
        return job;
    }

    void runNextWaiting()
    {
        if (const std::function<void()> job = takeWaiting(false))
            job();
    }

    // At a pause of a longer request: the short ones waiting for the loaded model run now, and the longer one
    // goes on after them from where it was (its cache stays, so both caches are held meanwhile).
    void runShortWaiting()
    {
        if (inPause)
            return;
        QString folder;
        {
            const QMutexLocker locker(&lock);
            folder = loadedFolder;
        }
        if (folder.isEmpty())
            return;
        inPause = true;
        while (const std::function<void()> job = takeWaiting(true, folder))
            job();
        inPause = false;
    }

    void noteUse()
    {
        std::function<void()> callback;
        {
            const QMutexLocker locker(&lock);
            callback = onUse;
        }
        if (callback)
            callback();
    }

    // The checkpoint's shape from its config.json, read once per key (and outside the lock, which the GUI's
    // availability takes); none when it cannot be read.
    std::optional<LlamaConfig> configOf(const QString& folder, const QString& key) const
    {
        {
            const QMutexLocker locker(&lock);
            if (key == configKey)
                return config;
        }
        std::optional<LlamaConfig> read;
        try {
            const std::optional<QByteArray> bytes
                = readModelFolderFile(QDir(folder).filePath(QStringLiteral("config.json")), 1 << 20);
            if (bytes)
                read = LlamaConfig::fromConfig(*bytes);
        } catch (const Error&) {
        }
        const QMutexLocker locker(&lock);
        configKey = key;
        config = read;
        return read;
    }

    // None when the checkpoint's tokenizer cannot be read.
    std::shared_ptr<const LlamaTokenizer> tokenizerOf(const QString& folder, const QString& key) const
    {
        const QMutexLocker locker(&tokenizerLock);
        if (key != tokenizerKey) {
            tokenizerKey = key;
            tokenizer.reset();
            try {
                tokenizer = std::make_shared<const LlamaTokenizer>(LlamaTokenizer::load(folder));
            } catch (const Error&) {
            }
        }
        return tokenizer;
    }

    int contextOf(const QString& folder) const
    {
        const std::optional<LlamaConfig> shape = configOf(folder, llamaCheckpointKey(folder));
        return shape ? std::min(shape->maximumPositions, options.contextLimit) : options.contextLimit;
    }

    // The cache the kept instructions may hold together.
    qint64 prefilledBudgetBytes(const LlamaConfig& shape) const
    {
        return llamaCachePositionBytes(shape, options.load.keyValues)
            * std::max(0, options.prefilledInstructionPositions);
    }

    OnDeviceLanguageModelAvailability availabilityOf(const LlamaOnDeviceInstallation& installation) const
    {
        using Reason = OnDeviceLanguageModelUnavailableReason;
        switch (installation.state) {
        case LlamaInstallationState::notInstalled:
            return OnDeviceLanguageModelAvailability::unavailable(Reason::modelNotEnabled);
        case LlamaInstallationState::downloading:
            return OnDeviceLanguageModelAvailability::unavailable(Reason::modelNotReady);
        case LlamaInstallationState::installed:
            break;
        }
        const QString key = llamaCheckpointKey(installation.folder);
        {
            const QMutexLocker locker(&lock);
            // Loaded, its memory is taken already.
            if (!loadedKey.isEmpty() && loadedKey == key)
                return OnDeviceLanguageModelAvailability::available();
        }
        // The weights, a full context's cache and what the kept instructions may hold.
        qint64 needed = installation.weightBytes;
        if (const std::optional<LlamaConfig> shape = configOf(installation.folder, key)) {
            needed += llamaCachePositionBytes(*shape, options.load.keyValues)
                    * std::min(shape->maximumPositions, options.contextLimit)
                + prefilledBudgetBytes(*shape);
        }
        const qint64 free = options.availableMemory ? options.availableMemory() : -1;
        if (free >= 0 && free < needed)
            return OnDeviceLanguageModelAvailability::unavailable(Reason::deviceNotEligible);
        return OnDeviceLanguageModelAvailability::available();
    }

    // On the worker from here on.

    void drop()
    {
        const bool held = bool(model);
        lastRequest.reset();
        openings.clear();
        prefilled.clear();
        vocabulary.reset();
        model.reset();
        // The weights' pages go back to the system now, not when the allocator next trims: a user who deleted the
        // model in use saw the process keep its size. Before it reads as unloaded, which the idle unload and the
        // memory figures go by.
        if (held)
            malloc_trim(0);
        const QMutexLocker locker(&lock);
        loadedFolder.clear();
        loadedKey.clear();
    }

    // The tokenizer of a checkpoint that is no longer installed as it was, which no counter can ask for again.
    void forgetTokenizerUnless(const QString& key)
    {
        std::shared_ptr<const LlamaTokenizer> old;
        const QMutexLocker locker(&tokenizerLock);
        if (tokenizerKey != key) {
            old = std::move(tokenizer);
            tokenizer.reset();
            tokenizerKey.clear();
        }
    }

    void ensureLoaded(const LlamaOnDeviceInstallation& installation)
    {
        const QString key = llamaCheckpointKey(installation.folder);
        if (model) {
            const QMutexLocker locker(&lock);
            if (loadedKey == key)
                return;
        }
        // Another model was chosen, or another checkpoint put in its folder: the old one's memory goes first.
        drop();
        // The counters' tokenizer, or the load's own error when it cannot be read.
        model = LlamaModel::load(installation.folder, options.load, tokenizerOf(installation.folder, key));
        const QMutexLocker locker(&lock);
        loadedFolder = installation.folder;
        loadedKey = key;
        ++loads;
    }

    using InstructionsKey = std::pair<QString, QDate>; // the instructions and the date they give

    InstructionsKey instructionsKey(const std::optional<QString>& instructions) const
    {
        return {instructions.value_or(QString()), options.today ? options.today() : QDate::currentDate()};
    }

    // A session from the computed instructions when they are kept, else one whose instructions are still to be
    // read (by `readAndKeep`, once the request is known to fit).
    LlamaSession instructionsSession(const InstructionsKey& key)
    {
        const auto found = std::find_if(
            prefilled.begin(), prefilled.end(), [&key](const auto& entry) { return entry.first == key; });
        if (found != prefilled.end()) {
            prefilled.splice(prefilled.begin(), prefilled, found);
            return prefilled.front().second;
        }
        return LlamaSession(model, key.first, LlamaSession::Unread(), key.second);
    }

    // Reads the session's instructions (in parts, stopping when `reading` says so) and keeps them computed, within
    // the count and the bytes the options give; the session is unread past where the reading stopped.
    void readAndKeep(LlamaSession& session, const InstructionsKey& key, const LlamaGenerationOptions& reading)
    {
        if (!session.readInstructions(reading))
            return;
        // A session started from the last request holds that request's cache room (a meeting's notes: ten blocks),
        // which the kept copy would hold and be counted for: the budget then dropped every set kept, this one's too,
        // and the next title and notes read their instructions again. The prompt takes new blocks as it grows.
        session.releaseUnusedCache();
        // A request run in this one's pauses may have computed the same instructions meanwhile.
        if (std::none_of(prefilled.begin(), prefilled.end(), [&key](const auto& entry) { return entry.first == key; }))
            prefilled.emplace_front(key, session);
        {
            const QMutexLocker locker(&lock);
            ++prefills;
        }
        const qint64 budget = prefilledBudgetBytes(model->config());
        qint64 held = keptBytes();
        while (!prefilled.empty()
            && (int(prefilled.size()) > std::max(1, options.prefilledInstructions) || held > budget)) {
            held -= prefilled.back().second.cacheBytes();
            held -= forgetOpening(prefilled.back().first);
            prefilled.pop_back();
        }
    }

    // What the kept instructions and their openings hold.
    qint64 keptBytes() const
    {
        qint64 held = 0;
        for (const auto& entry : prefilled)
            held += entry.second.cacheBytes();
        for (const Opening& opening : openings)
            held += opening.shared ? opening.shared->cacheBytes() : 0;
        return held;
    }

    std::list<Opening>::iterator findOpening(const InstructionsKey& key)
    {
        return std::find_if(
            openings.begin(), openings.end(), [&key](const Opening& opening) { return opening.key == key; });
    }

    // Drops the opening of a set of instructions no longer kept; the bytes it held.
    qint64 forgetOpening(const InstructionsKey& key)
    {
        const auto found = findOpening(key);
        if (found == openings.end())
            return 0;
        const qint64 bytes = found->shared ? found->shared->cacheBytes() : 0;
        openings.erase(found);
        return bytes;
    }

    // The opening kept for these instructions, when there is one.
    const LlamaSession* openingOf(const InstructionsKey& key)
    {
        const auto found = findOpening(key);
        return found != openings.end() && found->shared ? &*found->shared : nullptr;
    }

    // After a request whose instructions are kept: where it agrees with the last request of the same instructions
    // past them, by more than a few tokens, those positions are kept as the instructions' opening (a copy of those
    // of the request's alone), within the kept instructions' budget.
    void noteOpening(const InstructionsKey& key, const LlamaSession& finished)
    {
        const auto kept = std::find_if(
            prefilled.begin(), prefilled.end(), [&key](const auto& entry) { return entry.first == key; });
        if (kept == prefilled.end())
            return;
        auto found = findOpening(key);
        if (found == openings.end())
            found = openings.insert(openings.end(), Opening{key, {}, std::nullopt});
        const QList<int>& tokens = finished.tokens();
        const qsizetype limit = std::min(qsizetype(finished.computedLength()), found->lastTokens.size());
        qsizetype common = 0;
        while (common < limit && tokens[common] == found->lastTokens[common])
            ++common;
        found->lastTokens = tokens;
        // A few tokens (a turn's header) are not worth a block of cache; a longer one kept already serves.
        constexpr int leastOpening = 16;
        if (common <= kept->second.computedLength() + leastOpening
            || (found->shared && found->shared->computedLength() >= common))
            return;
        // The cache's blocks of 256 positions, which the copy cut there holds.
        constexpr qint64 block = 256;
        const qint64 bytes
            = (common + block - 1) / block * block * llamaCachePositionBytes(model->config(), options.load.keyValues);
        const qint64 held = keptBytes() - (found->shared ? found->shared->cacheBytes() : 0);
        if (held + bytes > prefilledBudgetBytes(model->config()))
            return;
        found->shared = finished.firstPositions(int(common));
    }

    std::shared_ptr<const GuidedJsonVocabulary> guidedVocabulary()
    {
        if (!vocabulary) {
            const LlamaTokenizer& tokens = model->tokenizer();
            QList<QByteArray> bytes;
            bytes.reserve(model->config().vocabularySize);
            for (int id = 0; id < model->config().vocabularySize; ++id)
                bytes.append(tokens.isAdded(id) ? QByteArray() : tokens.tokenBytes(id));
            vocabulary = std::make_shared<const GuidedJsonVocabulary>(std::move(bytes), tokens.imEnd());
        }
        return vocabulary;
    }

    LlamaOnDeviceReply run(LlamaOnDeviceRequest request)
    {
        if (shuttingDown)
            throw CancellationError();
        const OnDeviceLanguageModelAvailability status = availabilityOf(request.installation);
        if (!status.isAvailable)
            throw OnDeviceLanguageModelError::unavailable(status);
        // Dropped while it waited: nothing of it is read.
        if (request.cancellation.isCancelled())
            throw CancellationError();
        // Dropped while its text is tokenized: let go inside a long pasted word too.
        const ByteLevelBpe::CancellationScope tokenizing(
            [this, &request] { return shuttingDown || request.cancellation.isCancelled(); });
        ensureLoaded(request.installation);
        noteUse();

        // Shared with the cancel handler, which runs on the consumer's thread.
        const auto decoded = std::make_shared<std::atomic<int>>(0);
        const auto decodedAtCancel = std::make_shared<std::atomic<int>>(-1);
        // Asked at every pause, between two parts of what is read and between two reply tokens.
        LlamaGenerationOptions generation{.promptPart = options.promptPart, .draftTokens = options.draftTokens};
        generation.isCancelled = [this, &request, decoded] {
            // Once the token's text has gone out, before the check that may stop the reply.
            if (decoded->load() > 0 && options.afterToken)
                options.afterToken(decoded->load());
            if (!request.isShort)
                runShortWaiting();
            return shuttingDown || request.cancellation.isCancelled();
        };
        generation.onPromptPart = [this](int read) {
            if (options.afterPromptPart)
                options.afterPromptPart(read);
        };

        const InstructionsKey instructions = instructionsKey(request.instructions);
        LlamaSession session = instructionsSession(instructions);
        // Everything before the reply must fit, with room for the shortest reply, before any of it (the
        // instructions included) is computed.
        const int context = std::min(model->config().maximumPositions, options.contextLimit);
        const int promptLength = session.lengthWith(request.turns);
        const int room = context - promptLength;
        const int replyLimit = std::min(
            options.maximumReplyTokens, std::max(1, request.maximumReplyTokens.value_or(options.maximumReplyTokens)));
        const int replyTokens = std::min(replyLimit, room);
        std::optional<GuidedJsonDecoder> decoder;
        if (request.schema) {
            auto grammar = std::make_shared<const GuidedJsonGrammar>(*request.schema, options.guidedLimits);
            const int shortest = grammar->completionLength(grammar->initialState());
            // A limit that no value of the shape fits is the caller's, whatever the room.
            if (replyLimit < shortest)
                throw GuidedJsonError(
                    QStringLiteral("A reply of at most %1 tokens cannot hold the shortest value of this shape (%2).")
                        .arg(replyLimit)
                        .arg(shortest));
            if (replyTokens < shortest)
                throw OnDeviceContextWindowExceededError();
            decoder.emplace(grammar, guidedVocabulary());
        } else if (replyTokens < 1) {
            throw OnDeviceContextWindowExceededError();
        }
        std::optional<GuidedRewriteDecoder> rewrite;
        if (!request.schema && request.rewriteGuide) {
            rewrite.emplace(std::make_shared<const GuidedRewriteGrammar>(
                                request.rewriteGuide->source, request.rewriteGuide->extraWords),
                guidedVocabulary());
            if (replyTokens < rewrite->leastTokens())
                throw OnDeviceContextWindowExceededError();
            generation.draftsFollowTheCopy = true;
        }

        // It fits. Where the last request's positions reach further, they are this one's start; either way they
        // are let go before anything is computed.
        if (std::optional<LlamaSession> earlier = std::exchange(lastRequest, std::nullopt)) {
            const QList<int> earlierReply = earlier->lastReply();
            const qsizetype instructionsLength = session.tokens().size();
            // Most of this one's turns the same as the last one's (a part asked again with a note, a reply asked
            // for again): its answer repeats much of that reply, which the drafts copy from too.
            if (session.continueFrom(std::move(*earlier), request.turns)
                && 2 * (session.computedLength() - instructionsLength)
                    > session.lengthWith(request.turns) - instructionsLength)
                generation.draftSource = earlierReply;
        }
        // Or from the opening the instructions' last requests shared, where that reaches further.
        if (options.reuseLastRequest)
            if (const LlamaSession* opening = openingOf(instructions);
                opening && opening->computedLength() > session.computedLength())
                session.continueFrom(LlamaSession(*opening), request.turns);
        const int reusedLength = session.computedLength();
        QElapsedTimer clock;
        clock.start();
        qint64 firstToken = -1;
        // Instructions not computed yet are read now.
        if (!session.isComputed())
            readAndKeep(session, instructions, generation);

        QString snapshot;
        generation.maximumTokens = replyTokens;
        generation.onToken = [&](int token) {
            if (firstToken < 0)
                firstToken = clock.nsecsElapsed();
            if (!model->stopTokens().contains(token))
                ++*decoded;
            if (decoder)
                decoder->accept(token);
            if (rewrite)
                rewrite->accept(token);
        };
        if (decoder)
            generation.allowedTokens
                = [&decoder](int tokensLeft) -> const GuidedJsonMask& { return decoder->allowedTokens(tokensLeft); };
        if (rewrite)
            generation.allowedTokens
                = [&rewrite](int tokensLeft) -> const GuidedJsonMask& { return rewrite->allowedTokens(tokensLeft); };
        generation.onText = [&](const QString& delta) {
            snapshot += delta;
            if (request.onSnapshot)
                request.onSnapshot(snapshot);
        };
        const CancellationToken::HandlerId handler
            = request.cancellation.onCancel([decoded, decodedAtCancel] { decodedAtCancel->store(decoded->load()); });
        LlamaGenerationResult result;
        QList<LlamaChatTurn> conversation = session.transcript();
        try {
            // Stopped while its instructions were read: the prompt is not started.
            if (!session.isComputed()) {
                result.stop = LlamaGenerationResult::Stop::cancelled;
                conversation.append(request.turns);
            } else {
                result = session.respond(request.turns, generation);
                conversation = session.transcript();
                conversation.removeLast(); // the reply
            }
        } catch (...) {
            request.cancellation.removeCancelHandler(handler);
            throw;
        }
        request.cancellation.removeCancelHandler(handler);
        if (!options.recordConversations)
            conversation.clear();
        GenerationRecord record{.conversation = std::move(conversation),
            .reply = options.recordConversations ? result.text : QString(),
            .promptLength = promptLength,
            .reusedLength = reusedLength,
            .computedLength = session.computedLength(),
            .tokens = int(result.tokens.size()),
            .decodingPasses = result.decodingPasses,
            .promptSeconds = double(firstToken < 0 ? clock.nsecsElapsed() : firstToken) / 1e9,
            .replySeconds = firstToken < 0 ? 0.0 : double(clock.nsecsElapsed() - firstToken) / 1e9,
            .stop = result.stop};
        if (decodedAtCancel->load() >= 0)
            record.tokensAfterCancel = record.tokens - decodedAtCancel->load();
        // A request run in this one's pause has put its own there meanwhile: this one is the last.
        if (options.reuseLastRequest) {
            if (result.stop != LlamaGenerationResult::Stop::cancelled)
                noteOpening(instructions, session);
            lastRequest = std::move(session);
        }
        {
            const QMutexLocker locker(&lock);
            generations.append(std::move(record));
            ++generationCount;
            if (options.keptGenerations > 0 && generations.size() > options.keptGenerations)
                generations.remove(0, generations.size() - options.keptGenerations);
        }
        if (result.stop == LlamaGenerationResult::Stop::cancelled)
            throw CancellationError();
        // The budget ends a generated value complete within its tokens, with or without room for the stop token.
        if (decoder && decoder->isComplete())
            return {.text = result.text, .value = decoder->value()};
        // A guided rewrite ends whole at its limit: after a word, with its questions.
        if (rewrite)
            return {.text = result.text, .value = {}};
        // A reply cut by the end of the context, not by the reply limit, did not fit.
        if (result.stop == LlamaGenerationResult::Stop::tokenLimit && replyTokens < replyLimit)
            throw OnDeviceContextWindowExceededError();
        if (decoder)
            throw GuidedJsonError(QStringLiteral("The generated value ended incomplete."));
        return {.text = result.text, .value = {}};
    }
};

namespace {

using LlamaOnDeviceCore = LlamaOnDeviceLanguageModel::Core;

// `whenOver`, when given, hears the reply's end (its error, or none) on the worker before the future finishes. It
// stands in for a continuation of the future: Qt 6.4 runs a continuation attached while another thread finishes the
// future twice, the second time on a moved-from promise.
QFuture<BackgroundOutcome<LlamaOnDeviceReply>> startLlamaOnDeviceRequest(const std::shared_ptr<LlamaOnDeviceCore>& core,
    LlamaOnDeviceRequest request, std::function<void(std::exception_ptr)> whenOver = {})
{
    auto promise = std::make_shared<QPromise<BackgroundOutcome<LlamaOnDeviceReply>>>();
    QFuture<BackgroundOutcome<LlamaOnDeviceReply>> future = promise->future();
    promise->start();
    ++core->pendingRequests;
    const bool isShort = request.isShort;
    const QString folder = request.installation.folder;
    const auto job = [core, promise, whenOver, request = std::move(request)]() mutable {
        BackgroundOutcome<LlamaOnDeviceReply> outcome;
        try {
            outcome.value.emplace(core->run(std::move(request)));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        --core->pendingRequests;
        core->noteUse();
        if (whenOver)
            whenOver(outcome.error);
        promise->addResult(std::move(outcome));
        promise->finish();
    };
    if (!core->enqueueRequest({.isShort = isShort, .folder = folder, .job = job}, [core] { core->runNextWaiting(); })) {
        --core->pendingRequests;
        BackgroundOutcome<LlamaOnDeviceReply> outcome;
        outcome.error = std::make_exception_ptr(CancellationError());
        if (whenOver)
            whenOver(outcome.error);
        promise->addResult(std::move(outcome));
        promise->finish();
    }
    return future;
}

QCoro::Task<QString> awaitLlamaOnDeviceText(QFuture<BackgroundOutcome<LlamaOnDeviceReply>> running)
{
    BackgroundOutcome<LlamaOnDeviceReply> outcome = co_await running;
    const QString text = outcome.take().text;
    co_return text;
}

QCoro::Task<QJsonObject> awaitLlamaOnDeviceValue(QFuture<BackgroundOutcome<LlamaOnDeviceReply>> running)
{
    BackgroundOutcome<LlamaOnDeviceReply> outcome = co_await running;
    const QJsonObject value = outcome.take().value;
    co_return value;
}

template <class T>
QCoro::Task<T> failedLlamaOnDeviceTask(std::exception_ptr failure)
{
    std::rethrow_exception(failure);
    co_return T();
}

class LlamaOnDeviceSession : public OnDeviceLanguageModelSession {
public:
    LlamaOnDeviceSession(
        std::shared_ptr<LlamaOnDeviceCore> core, QList<OnDeviceModelTool> tools, std::optional<QString> instructions)
        : m_core(std::move(core))
        , m_tools(std::move(tools))
        , m_instructions(std::move(instructions))
    {
    }

    QCoro::Task<QString> respond(QString prompt) override
    {
        try {
            return awaitLlamaOnDeviceText(startLlamaOnDeviceRequest(m_core, request(prompt, std::nullopt)));
        } catch (...) {
            return failedLlamaOnDeviceTask<QString>(std::current_exception());
        }
    }

    AsyncStream<QString> streamResponse(QString prompt) override
    {
        auto [stream, continuation] = AsyncStream<QString>::makeStream();
        try {
            LlamaOnDeviceRequest asked = request(prompt, std::nullopt);
            asked.cancellation = continuation.token();
            asked.onSnapshot = [continuation = continuation](const QString& snapshot) { continuation.yield(snapshot); };
            // The reply's end ends the stream from the worker, as soon as the reply is over.
            startLlamaOnDeviceRequest(m_core, std::move(asked),
                [continuation = continuation](std::exception_ptr error) { continuation.finish(error); });
        } catch (...) {
            continuation.finish(std::current_exception());
        }
        return std::move(stream);
    }

    QCoro::Task<QJsonObject> respondGenerating(QString prompt, OnDeviceGenerationSchema schema) override
    {
        try {
            return awaitLlamaOnDeviceValue(startLlamaOnDeviceRequest(m_core, request(prompt, std::move(schema))));
        } catch (...) {
            return failedLlamaOnDeviceTask<QJsonObject>(std::current_exception());
        }
    }

private:
    LlamaOnDeviceRequest request(const QString& prompt, std::optional<OnDeviceGenerationSchema> schema) const
    {
        if (m_core->shuttingDown)
            throw CancellationError();
        LlamaOnDeviceRequest asked;
        asked.installation
            = m_core->options.installation ? m_core->options.installation() : LlamaOnDeviceInstallation{};
        const OnDeviceLanguageModelAvailability status = m_core->availabilityOf(asked.installation);
        if (!status.isAvailable)
            throw OnDeviceLanguageModelError::unavailable(status);
        asked.instructions = m_instructions;
        // The tools are the caller's and run on its thread, before the request leaves it.
        for (const OnDeviceModelTool& tool : m_tools)
            asked.turns.append(llamaOnDeviceToolTurn(tool));
        QString content = prompt;
        if (schema) {
            content += QStringLiteral("\n\nAnswer with a JSON object with these properties, in this order:\n")
                + llamaOnDeviceSchemaText(*schema, 0);
        }
        asked.turns.append({QStringLiteral("user"), content});
        asked.schema = std::move(schema);
        qsizetype characters = 0;
        for (const LlamaChatTurn& turn : asked.turns)
            characters += turn.content.size();
        // Background work (a part of a meeting's notes) is never short: its input may be under the bound, but its
        // reply runs for a minute, and a title or a dictation asked meanwhile must not wait behind it.
        asked.isShort = !requestOptions().isBackground && characters <= m_core->options.shortRequestCharacters;
        asked.maximumReplyTokens = requestOptions().maximumReplyTokens;
        asked.rewriteGuide = requestOptions().rewriteGuide;
        return asked;
    }

    std::shared_ptr<LlamaOnDeviceCore> m_core;
    QList<OnDeviceModelTool> m_tools;
    std::optional<QString> m_instructions;
};

} // namespace

LlamaLoadOptions LlamaOnDeviceLanguageModel::defaultLoadOptions()
{
    // Every core this process may run on, at most four: decoding is bound by memory bandwidth well before that,
    // and on a larger machine the rest of the desktop keeps cores to run on. Half the cores left a two-core
    // computer reading and writing on one, twice as slow as it can be, while the recogniser had finished.
    return {.weights = LlamaLoadOptions::Weights::int8, .threads = std::clamp(whispermath::availableCores(), 1, 4)};
}

LlamaOnDeviceLanguageModel::LlamaOnDeviceLanguageModel(Options options)
    : m_core(std::make_shared<Core>(std::move(options)))
{
    m_core->queue = std::make_unique<SerialQueue>(QStringLiteral("com.brentavox.orvix.llama"));
    // The replies are written while the window is in use: on two cores the model's threads at its priority took
    // half of each from its GUI and render threads, and frames doubled. At background priority (its kernel
    // threads inherit it) the model takes what the window leaves, which is everything when it rests.
    if (m_core->options.backgroundPriority)
        m_core->queue->async([] { runCurrentThreadInBackground(); });
}

LlamaOnDeviceLanguageModel::~LlamaOnDeviceLanguageModel()
{
    m_core->shuttingDown = true;
    std::unique_ptr<SerialQueue> queue;
    {
        const QMutexLocker locker(&m_core->lock);
        queue = std::move(m_core->queue);
    }
    // Runs what was queued (each ends at once with CancellationError) and joins the worker.
    queue.reset();
}

OnDeviceLanguageModelAvailability LlamaOnDeviceLanguageModel::availability(OnDeviceLanguageModelUseCase) const
{
    const LlamaOnDeviceInstallation installation
        = m_core->options.installation ? m_core->options.installation() : LlamaOnDeviceInstallation{};
    return m_core->availabilityOf(installation);
}

OnDeviceLanguageModelSupport::Status LlamaOnDeviceLanguageModel::supportStatus(OnDeviceLanguageModelUseCase) const
{
    const LlamaOnDeviceInstallation installation
        = m_core->options.installation ? m_core->options.installation() : LlamaOnDeviceInstallation{};
    return {m_core->availabilityOf(installation), installation.displayName};
}

std::unique_ptr<OnDeviceLanguageModelSession> LlamaOnDeviceLanguageModel::makeSession(
    OnDeviceLanguageModelUseCase, QList<OnDeviceModelTool> tools, std::optional<QString> instructions)
{
    return std::make_unique<LlamaOnDeviceSession>(m_core, std::move(tools), std::move(instructions));
}

int LlamaOnDeviceLanguageModel::contextTokens() const
{
    const LlamaOnDeviceInstallation installation
        = m_core->options.installation ? m_core->options.installation() : LlamaOnDeviceInstallation{};
    if (installation.state != LlamaInstallationState::installed)
        return m_core->options.contextLimit;
    return m_core->contextOf(installation.folder);
}

int LlamaOnDeviceLanguageModel::countTokens(const QString& text) const
{
    if (text.isEmpty())
        return 0;
    return sharedTokenCounter()(text);
}

std::function<int(const QString&)> LlamaOnDeviceLanguageModel::sharedTokenCounter() const
{
    const LlamaOnDeviceInstallation installation
        = m_core->options.installation ? m_core->options.installation() : LlamaOnDeviceInstallation{};
    const bool installed = installation.state == LlamaInstallationState::installed;
    const QString key = installed ? llamaCheckpointKey(installation.folder) : QString();
    return [core = m_core, installed, folder = installation.folder, key](const QString& text) {
        if (text.isEmpty())
            return 0;
        if (installed)
            if (const std::shared_ptr<const LlamaTokenizer> tokenizer = core->tokenizerOf(folder, key))
                return int(tokenizer->encode(text).size());
        return int(text.toUtf8().size());
    };
}

bool LlamaOnDeviceLanguageModel::isLoaded() const
{
    const QMutexLocker locker(&m_core->lock);
    return !m_core->loadedKey.isEmpty();
}

bool LlamaOnDeviceLanguageModel::isInUse() const
{
    return m_core->pendingRequests > 0;
}

void LlamaOnDeviceLanguageModel::unload()
{
    m_core->enqueue([core = m_core] {
        // A request that came while this waited wants the weights.
        if (core->pendingRequests == 0)
            core->drop();
    });
}

void LlamaOnDeviceLanguageModel::installationChanged()
{
    const LlamaOnDeviceInstallation installation
        = m_core->options.installation ? m_core->options.installation() : LlamaOnDeviceInstallation{};
    const QString folder = installation.state == LlamaInstallationState::installed ? installation.folder : QString();
    m_core->enqueue([core = m_core, folder] {
        // The files as they are when the worker comes to it: a request that ran meanwhile loaded those already.
        const QString key = llamaCheckpointKey(folder);
        bool stale = false;
        {
            const QMutexLocker locker(&core->lock);
            stale = !core->loadedKey.isEmpty() && core->loadedKey != key;
        }
        if (stale)
            core->drop();
        core->forgetTokenizerUnless(key);
    });
}

void LlamaOnDeviceLanguageModel::setOnUse(std::function<void()> onUse)
{
    const QMutexLocker locker(&m_core->lock);
    m_core->onUse = std::move(onUse);
}

int LlamaOnDeviceLanguageModel::loadCount() const
{
    const QMutexLocker locker(&m_core->lock);
    return m_core->loads;
}

int LlamaOnDeviceLanguageModel::prefillCount() const
{
    const QMutexLocker locker(&m_core->lock);
    return m_core->prefills;
}

QList<LlamaOnDeviceLanguageModel::GenerationRecord> LlamaOnDeviceLanguageModel::generations() const
{
    const QMutexLocker locker(&m_core->lock);
    return m_core->generations;
}

qint64 LlamaOnDeviceLanguageModel::generationCount() const
{
    const QMutexLocker locker(&m_core->lock);
    return m_core->generationCount;
}

} // namespace orvix
