#include "LlamaGeneration.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>

namespace orvix {

namespace {

// How many leading bytes form whole UTF-8 characters; the bytes of a character still being written are held
// back. Bytes that can never form one are let through (and shown replaced).
qsizetype llamaWholeCharacters(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, size); ++back) {
        const quint8 byte = quint8(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back && byte <= 0xF4 ? size - back : size;
    }
    return size;
}

// One position's logits: `size` floats.
int llamaGreedy(const float* logits, int size)
{
    return int(std::max_element(logits, logits + size) - logits);
}

// The likeliest token among the allowed ones; the stop token when none is allowed (a mask never leaves none).
int llamaGreedyAllowed(const float* logits, int vocabulary, const GuidedJsonMask& mask, int fallback)
{
    int best = -1;
    const std::vector<quint64>& words = mask.words();
    const int size = std::min(vocabulary, mask.size());
    for (size_t word = 0; word < words.size(); ++word) {
        for (quint64 bits = words[word]; bits != 0; bits &= bits - 1) {
            const int id = int(word * 64) + __builtin_ctzll(bits);
            if (id < size && (best < 0 || logits[id] > logits[best]))
                best = id;
        }
    }
    return best < 0 ? fallback : best;
}

int llamaSample(const float* logits, int size, const LlamaGenerationOptions& options, std::mt19937_64& generator)
{
    const float largest = *std::max_element(logits, logits + size);
    std::vector<double> weights(size_t(size), 0.0);
    for (int i = 0; i < size; ++i)
        weights[size_t(i)] = std::exp((double(logits[i]) - largest) / options.temperature);
    std::vector<int> order(weights.size());
    std::iota(order.begin(), order.end(), 0);
    double kept = std::accumulate(weights.begin(), weights.end(), 0.0);
    size_t candidates = order.size();
    if (options.topP < 1) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return weights[a] > weights[b]; });
        const double wanted = std::max(options.topP, 0.0) * kept;
        double sum = 0;
        candidates = 0;
        while (candidates < order.size() && (candidates == 0 || sum < wanted))
            sum += weights[size_t(order[candidates++])];
        kept = sum;
    }
    // 53 random bits as a double in [0, 1): the same on every system, where the standard distributions are not.
    const double target = double(generator() >> 11) * 0x1.0p-53 * kept;
    double sum = 0;
    for (size_t i = 0; i < candidates; ++i) {
        sum += weights[size_t(order[i])];
        if (target < sum)
            return order[i];
    }
    return order[candidates - 1];
}

// Reads `tokens` after the state's positions a part at a time, asking whether to stop between parts; the logits
// of the last token once all are read, nothing when it stopped. What the model would refuse is refused before
// the first part, so a prompt that cannot be read leaves the state as it was.
std::optional<QList<float>> llamaReadInParts(
    const LlamaModel& model, LlamaModel::State& state, const QList<int>& tokens, const LlamaGenerationOptions& options)
{
    const int vocabulary = model.config().vocabularySize;
    if (std::any_of(tokens.cbegin(), tokens.cend(), [vocabulary](int id) { return id < 0 || id >= vocabulary; })
        || qint64(state.length()) + tokens.size() > model.config().maximumPositions)
        return model.forward(state, tokens); // throws the model's own message
    const qsizetype part = std::max(1, options.promptPart);
    QList<float> logits;
    for (qsizetype first = 0; first < tokens.size(); first += part) {
        if (first > 0) {
            if (options.onPromptPart)
                options.onPromptPart(int(first));
            if (options.isCancelled && options.isCancelled())
                return std::nullopt;
        }
        logits = model.forward(state, tokens.mid(first, part));
    }
    return logits;
}

// llamaGenerate with the prompt's first `computed` positions in the state already (a session's turns that began
// as an earlier conversation's did): only the rest is read, and drafts copy from the whole prompt.
LlamaGenerationResult llamaGenerateAfter(const LlamaModel& model, LlamaModel::State& state, const QList<int>& prompt,
    qsizetype computed, const LlamaGenerationOptions& options)
{
    LlamaGenerationResult result;
    if (prompt.size() <= computed)
        throw LlamaModelError(QStringLiteral("There is no prompt to reply to."));
    if (!(options.temperature >= 0) || !std::isfinite(options.temperature) || !(options.topP > 0))
        throw LlamaModelError(QStringLiteral("The sampling temperature must be 0 or more and top-p above 0."));
    std::mt19937_64 generator(options.seed);
    std::optional<QList<float>> read = llamaReadInParts(model, state, prompt.mid(computed), options);
    if (!read) {
        result.stop = LlamaGenerationResult::Stop::cancelled;
        return result;
    }
    // The logits of `rows` positions, the first computed after `base` positions: a pick from row r leaves
    // base + r + 1 positions computed, those of plain decoding at the same token. Row r + 1 follows the draft's
    // token r; it stands only while every pick before it was its drafted token.
    QList<float> logits = std::move(*read);
    const int vocabulary = model.config().vocabularySize;
    int rows = 1;
    int row = 0;
    int base = state.length() - 1;
    QList<int> draft;
    // Drafts grow while they are taken whole and shrink to what was taken: a rejected position costs a pass's
    // share of compute for nothing.
    int draftLength = std::min(4, options.draftTokens);
    // The draft source first: the prompt's and the reply's runs are later, and the latest match is taken.
    std::vector<int> history(options.draftSource.cbegin(), options.draftSource.cend());
    if (!history.empty())
        history.push_back(-1);
    history.insert(history.end(), prompt.cbegin(), prompt.cend());
    LlamaCopyDrafts drafts(
        std::move(history), [&model](int id) { return model.tokenizer().tokenBytes(id); }, model.stopTokens(),
        options.draftsFollowTheCopy);
    const int context = model.config().maximumPositions;
    QByteArray pending;
    QByteArray bytes;
    const auto emit_ = [&](qsizetype length) {
        if (length <= 0)
            return;
        const QString delta = QString::fromUtf8(pending.left(length));
        pending.remove(0, length);
        if (options.onText)
            options.onText(delta);
    };
    const auto pickFrom = [&](const float* current) {
        if (options.allowedTokens) {
            const GuidedJsonMask& mask = options.allowedTokens(options.maximumTokens - int(result.tokens.size()));
            return llamaGreedyAllowed(current, vocabulary, mask, model.stopTokens().value(0));
        }
        return options.temperature > 0 ? llamaSample(current, vocabulary, options, generator)
                                       : llamaGreedy(current, vocabulary);
    };
    while (true) {
        const int token = pickFrom(logits.constData() + qsizetype(row) * vocabulary);
        // The positions computed before the picked token, as decoding one token at a time leaves them.
        const int computed = base + row + 1;
        if (options.onToken)
            options.onToken(token);
        if (model.stopTokens().contains(token)) {
            result.stop = LlamaGenerationResult::Stop::stopToken;
            break;
        }
        result.tokens.append(token);
        drafts.picked(token);
        const QByteArray piece = model.tokenizer().tokenBytes(token);
        bytes.append(piece);
        pending.append(piece);
        emit_(llamaWholeCharacters(pending));
        if (result.tokens.size() >= options.maximumTokens) {
            result.stop = LlamaGenerationResult::Stop::tokenLimit;
            break;
        }
        if (computed >= context) {
            result.stop = LlamaGenerationResult::Stop::contextFull;
            break;
        }
        if (options.isCancelled && options.isCancelled()) {
            result.stop = LlamaGenerationResult::Stop::cancelled;
            break;
        }
        if (row + 1 < rows && token == draft[row]) {
            ++row; // the next position's logits are computed already
            continue;
        }
        if (rows > 1)
            draftLength = row + 1 == rows ? std::min(options.draftTokens, draftLength + 2) : std::max(2, row + 1);
        state.truncate(computed);
        // Every drafted token gets a pick after it, and all of them must fit in the context.
        const int room = std::min(options.maximumTokens - int(result.tokens.size()) - 1, context - computed - 1);
        draft = drafts.draft(std::min(draftLength, room));
        // The pick after this token is made under the mask asked for now: a draft it forbids is not computed.
        if (!draft.isEmpty() && options.allowedTokens
            && !options.allowedTokens(options.maximumTokens - int(result.tokens.size())).allows(draft.first()))
            draft.clear();
        logits = model.forward(state, QList<int>{token} + draft, !draft.isEmpty());
        ++result.decodingPasses;
        base = computed;
        rows = int(draft.size()) + 1;
        row = 0;
    }
    // Positions computed past the last pick (drafts it did not take) are forgotten.
    state.truncate(base + row + 1);
    // A character the reply stopped inside (at the token limit, say) is left out rather than shown broken.
    result.text = QString::fromUtf8(bytes.chopped(pending.size()));
    return result;
}

} // namespace

LlamaCopyDrafts::LlamaCopyDrafts(
    std::vector<int> history, std::function<QByteArray(int)> tokenBytes, QList<int> stops, bool followsCopy)
    : m_history(std::move(history))
    , m_tokenBytes(std::move(tokenBytes))
    , m_stops(std::move(stops))
    , m_followsCopy(followsCopy)
{
}

void LlamaCopyDrafts::picked(int token)
{
    if (m_next >= 0 && m_history[size_t(m_next)] == token) {
        m_last = ++m_next;
    } else {
        if (m_next >= 0)
            m_last = m_next;
        m_next = -1;
    }
    m_history.push_back(token);
}

bool LlamaCopyDrafts::copiesFrom(int at) const
{
    return at >= 0 && at < int(m_history.size()) && m_history[size_t(at)] >= 0
        && !m_stops.contains(m_history[size_t(at)]);
}

QByteArray LlamaCopyDrafts::word(int id) const
{
    const QByteArray bytes = m_tokenBytes(id);
    const QByteArray trimmed = bytes.trimmed().toLower();
    return trimmed.isEmpty() ? bytes : trimmed;
}

int LlamaCopyDrafts::start() const
{
    if (m_followsCopy && m_next >= 0)
        return m_next;
    const int size = int(m_history.size());
    // The latest place where the reply's last three tokens (else two, else one unless following the copy) occur
    // and are followed.
    for (int n = std::min(3, size - 1); n >= (m_followsCopy ? 2 : 1); --n) {
        const int* tail = m_history.data() + size - n;
        for (int at = size - 1; at - n >= 0; --at)
            if (copiesFrom(at) && std::equal(tail, tail + n, m_history.data() + at - n))
                return at;
    }
    if (!m_followsCopy || size < 2)
        return -1;
    const int token = m_history.back();
    if (m_last >= 0) {
        // Near where the copy stopped: a token left out (a filler, a word said twice), or the same word with
        // another capital or space before it.
        const int end = std::min(size - 1, m_last + nearby);
        for (int at = m_last; at < end; ++at)
            if (m_history[size_t(at)] == token && copiesFrom(at + 1))
                return at + 1;
        const QByteArray picked = word(token);
        for (int at = m_last; at < end; ++at)
            if (m_history[size_t(at)] >= 0 && copiesFrom(at + 1) && word(m_history[size_t(at)]) == picked)
                return at + 1;
        // Else a token put in (a comma, a colon): the copy goes on where it stopped.
        if (copiesFrom(m_last) && m_last < size - 1)
            return m_last;
    }
    for (int at = size - 2; at >= 0; --at)
        if (m_history[size_t(at)] == token && copiesFrom(at + 1))
            return at + 1;
    const QByteArray picked = word(token);
    for (int at = size - 2; at >= 0; --at)
        if (m_history[size_t(at)] >= 0 && copiesFrom(at + 1) && word(m_history[size_t(at)]) == picked)
            return at + 1;
    return -1;
}

QList<int> LlamaCopyDrafts::draft(int wanted)
{
    QList<int> draft;
    const int from = start();
    for (int at = from; draft.size() < wanted && copiesFrom(at); ++at)
        draft.append(m_history[size_t(at)]);
    m_next = draft.isEmpty() ? -1 : from;
    return draft;
}

LlamaGenerationResult llamaGenerate(
    const LlamaModel& model, LlamaModel::State& state, const QList<int>& prompt, const LlamaGenerationOptions& options)
{
    return llamaGenerateAfter(model, state, prompt, 0, options);
}

LlamaSession::LlamaSession(std::shared_ptr<const LlamaModel> model, const QString& instructions, QDate today)
    : LlamaSession(std::move(model), instructions, Unread(), today)
{
    // The instructions are the same for every reply: computed here once.
    m_model->forward(m_state, m_tokens);
}

LlamaSession::LlamaSession(std::shared_ptr<const LlamaModel> model, const QString& instructions, Unread, QDate today)
    : m_model(std::move(model))
{
    const LlamaTokenizer& tokenizer = m_model->tokenizer();
    m_transcript.append(
        {QStringLiteral("system"), instructions.isEmpty() ? tokenizer.defaultSystemLine() : instructions});
    m_tokens = tokenizer.encodeInstructions(instructions, today);
}

bool LlamaSession::readInstructions(const LlamaGenerationOptions& options)
{
    return llamaReadInParts(*m_model, m_state, m_tokens.mid(m_state.length()), options).has_value();
}

LlamaGenerationResult LlamaSession::respond(const QString& prompt, const LlamaGenerationOptions& options)
{
    return respond(QList<LlamaChatTurn>{{QStringLiteral("user"), prompt}}, options);
}

QList<int> LlamaSession::nextTokens(const QList<LlamaChatTurn>& turns) const
{
    const LlamaTokenizer& tokenizer = m_model->tokenizer();
    QList<int> next;
    if (m_replyOpen) {
        next.append(tokenizer.imEnd());
        next.append(tokenizer.encode(QStringLiteral("\n")));
    }
    for (const LlamaChatTurn& turn : turns)
        next.append(tokenizer.encodeTurn(turn));
    next.append(tokenizer.generationPrompt());
    return next;
}

int LlamaSession::lengthWith(const QList<LlamaChatTurn>& turns) const
{
    return int(m_tokens.size() + nextTokens(turns).size());
}

bool LlamaSession::continueFrom(LlamaSession&& earlier, const QList<LlamaChatTurn>& turns)
{
    if (earlier.m_model != m_model)
        return false;
    QList<int> whole = m_tokens;
    whole.append(nextTokens(turns));
    // The earlier state's positions are its first tokens (a reply's last token is never computed).
    const qsizetype limit = std::min({qsizetype(earlier.m_state.length()), earlier.m_tokens.size(), whole.size() - 1});
    qsizetype common = 0;
    while (common < limit && whole[common] == earlier.m_tokens[common])
        ++common;
    if (common <= m_state.length())
        return false;
    m_state = std::move(earlier.m_state);
    m_state.truncate(int(common));
    return true;
}

LlamaGenerationResult LlamaSession::respond(const QList<LlamaChatTurn>& turns, const LlamaGenerationOptions& options)
{
    const QList<int> next = nextTokens(turns);
    // The prompt is what follows the earlier tokens computed (all of them but an unread session's), whether or not
    // the state holds some of it already (continueFrom): drafts copy from the same tokens either way.
    const qsizetype start = std::min(qsizetype(m_state.length()), m_tokens.size());
    QList<int> prompt = m_tokens.mid(start);
    prompt.append(next);
    LlamaGenerationResult result = llamaGenerateAfter(*m_model, m_state, prompt, m_state.length() - start, options);
    m_tokens.append(next);
    m_tokens.append(result.tokens);
    m_lastReply = result.tokens;
    m_replyOpen = true;
    m_transcript.append(turns);
    m_transcript.append({QStringLiteral("assistant"), result.text});
    return result;
}

} // namespace orvix
