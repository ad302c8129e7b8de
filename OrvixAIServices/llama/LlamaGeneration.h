#pragma once

#include "GuidedJson.h"
#include "LlamaModel.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace orvix {

struct LlamaGenerationOptions {
    // Tokens generated at most (the stop token not counted).
    int maximumTokens = 512;
    // 0 picks the likeliest token each step; above 0 samples from the logits divided by it, among the likeliest
    // tokens whose probabilities add up to topP, with a generator seeded by `seed` (the same seed, prompt and
    // model give the same reply).
    double temperature = 0;
    double topP = 1;
    quint64 seed = 0;
    // Called with each piece of new text, whole UTF-8 characters only, on the generating thread. A character
    // the reply stops inside is left out of the text.
    std::function<void(const QString& delta)> onText = nullptr;
    // Asked between two parts of the prompt and before every step after the first; true stops the reply there
    // (before any reply token when the prompt was not read to its end). Whatever it does meanwhile on the same
    // thread (another request's generation, say) must leave this one's state alone.
    std::function<bool()> isCancelled = nullptr;
    // Prompt tokens read at a time: a long prompt takes seconds to read, and a dropped request stops after the
    // part being read. Parts that are whole multiples of the model's block of 64 give the same bits as the
    // prompt read at once.
    int promptPart = 64;
    // Called with the prompt's tokens read so far after each part but the last, before `isCancelled` is asked.
    std::function<void(int read)> onPromptPart = nullptr;
    // When set, the tokens each step may pick from, given how many more tokens the reply may take before its
    // limit (the stop token not counted); the likeliest allowed one is taken, whatever the temperature. The mask
    // must stay valid until the next call.
    std::function<const GuidedJsonMask&(int tokensLeft)> allowedTokens = nullptr;
    // Called with every token picked, the stop token included, before its text is passed on.
    std::function<void(int token)> onToken = nullptr;
    // At most this many tokens drafted after each one picked, copied from where the last few tokens occur earlier
    // in the prompt or the reply, and checked in one forward pass with it: a rewrite copies most of what it is
    // given, and one pass over several positions reads the weights once for all of them. Each position's logits
    // are those decoding token by token gives, and each pick is made from them as it would be (the mask, the
    // sampler, the callbacks, the stops): the reply is the same tokens as without drafts. 0 drafts nothing.
    int draftTokens = 10;
    // Tokens the drafts may copy from besides the prompt and the reply, never read by the model: an earlier reply
    // to nearly the same prompt (the same part asked again with a note), whose items an answer asked again
    // repeats. Where the prompt or the reply holds the same run, they are copied first.
    QList<int> draftSource = {};
    // For a reply that rewrites a text of the prompt (a guided rewrite): the drafts follow where the reply stands
    // in what it copies (LlamaCopyDrafts), a comma put in or a word left out included. Otherwise they copy from the
    // latest earlier place of the reply's last three tokens (else two, else one), which a reply of a structure of
    // its own (notes, a generated value) repeats better.
    bool draftsFollowTheCopy = false;
};

struct LlamaGenerationResult {
    enum class Stop { stopToken, tokenLimit, cancelled, contextFull };
    QList<int> tokens; // the reply's, without the stop token
    QString text;
    Stop stop = Stop::stopToken;
    // Forward passes after the prompt's: one per token picked without drafts, fewer the more drafts agree.
    int decodingPasses = 0;
};

// The drafts of a reply: the tokens after the latest earlier place of its last three tokens (else two, else one)
// in what it copies from (a draft source, then the prompt, then the reply so far). Following the copy (a
// rewrite's), while the reply's tokens are those there the copy goes on from that place; once one is not, the
// draft starts after the latest place of the last three tokens (else two), or, for one token, near where the copy
// stopped: after that token there (a word left out), after the same word with another capital or space before it,
// or where the copy stopped (a token put in, a comma, say); else after its latest earlier place anywhere, or of
// the same word so written (a rewrite's first word, capitalised). A draft never runs across a negative entry
// (which parts a draft source from the prompt) or a stop token.
class LlamaCopyDrafts {
public:
    // How far past where the copy stopped a token is looked for as the copy's place.
    static constexpr int nearby = 8;

    // `history`: what the drafts copy from, in order; `tokenBytes`, each token's text.
    LlamaCopyDrafts(
        std::vector<int> history, std::function<QByteArray(int)> tokenBytes, QList<int> stops, bool followsCopy);
    // The reply's next token, as picked.
    void picked(int token);
    // At most `wanted` tokens likely to follow the reply so far; none when nothing fits.
    QList<int> draft(int wanted);

private:
    bool copiesFrom(int at) const;
    QByteArray word(int id) const;
    int start() const;

    std::vector<int> m_history; // what is copied from, then the reply's tokens
    std::function<QByteArray(int)> m_tokenBytes;
    QList<int> m_stops;
    bool m_followsCopy = false;
    int m_next = -1; // where the copy in progress reads next, or -1
    int m_last = -1; // where the last copy stopped, or -1 before any
};

// Runs `prompt` after the state's positions and generates the reply from there; the state then holds the prompt
// and every reply token but the last one sampled (only the parts of the prompt read, when it was cancelled while
// reading). Throws LlamaModelError, before anything is computed, when the prompt does not fit in the model's
// context or holds an id outside its vocabulary.
LlamaGenerationResult llamaGenerate(
    const LlamaModel& model, LlamaModel::State& state, const QList<int>& prompt, const LlamaGenerationOptions& options);

// A conversation with fixed instructions: the instructions (the checkpoint's default system line when empty) go
// through the model once, when the session is made; each reply continues from the positions already computed.
// A copy carries the computed positions with it, so instructions computed once start any number of
// conversations. `today` is the date a template that gives one (SmolLM3's) writes in the instructions. Not for
// several threads at once.
class LlamaSession {
public:
    explicit LlamaSession(
        std::shared_ptr<const LlamaModel> model, const QString& instructions = {}, QDate today = QDate::currentDate());
    // The instructions' positions are left to `readInstructions` (or the first reply).
    struct Unread { };
    LlamaSession(std::shared_ptr<const LlamaModel> model, const QString& instructions, Unread,
        QDate today = QDate::currentDate());

    // Reads the positions not computed yet (the instructions of an unread session) in parts of
    // `options.promptPart`, asking `options.isCancelled` between them; false when it stopped before the end.
    bool readInstructions(const LlamaGenerationOptions& options);

    // Takes the positions an earlier conversation of the same model computed where its tokens and this one's with
    // `turns` next agree from the start, when they reach past what this one has computed (its instructions,
    // computed or not): those positions are then not computed again, and the reply to `turns` is the same. The
    // last of the turns' positions is always left to compute, for the reply's first logits. False, leaving both
    // as they were, when the earlier one agrees no further.
    bool continueFrom(LlamaSession&& earlier, const QList<LlamaChatTurn>& turns);

    // The user's prompt as the next turn, and the reply to it. Throws LlamaModelError.
    LlamaGenerationResult respond(const QString& prompt, const LlamaGenerationOptions& options = {});
    // The turns (tool results, then the user's prompt, say) as the next ones, and the reply to them.
    LlamaGenerationResult respond(const QList<LlamaChatTurn>& turns, const LlamaGenerationOptions& options = {});
    // The positions the conversation takes once the turns and the reply's opening follow it, before any reply
    // token: what must fit in the context before anything of them is computed.
    int lengthWith(const QList<LlamaChatTurn>& turns) const;

    const QList<LlamaChatTurn>& transcript() const { return m_transcript; }
    // Positions the model has computed for this conversation, and whether that is all of them so far.
    int computedLength() const { return m_state.length(); }
    bool isComputed() const { return m_state.length() >= m_tokens.size(); }
    // The bytes its computed positions' keys and values hold.
    qint64 cacheBytes() const { return m_state.cacheBytes(); }
    // The conversation's tokens so far: the instructions, the turns answered and their replies.
    const QList<int>& tokens() const { return m_tokens; }
    // The last reply's tokens (empty before the first).
    const QList<int>& lastReply() const { return m_lastReply; }
    // A copy holding only the first `length` computed positions and their blocks (the rest never copied), as a
    // start for later conversations to take (continueFrom compares its tokens no further than its positions). Not
    // to be answered from.
    LlamaSession firstPositions(int length) const { return LlamaSession(*this, m_state.firstPositions(length)); }
    // Lets go of the cache's room past its computed positions (LlamaModel::State::releaseUnusedBlocks): after
    // continueFrom it holds the earlier conversation's room.
    void releaseUnusedCache() { m_state.releaseUnusedBlocks(); }

private:
    // `other` with `state` in place of its positions.
    LlamaSession(const LlamaSession& other, LlamaModel::State state)
        : m_model(other.m_model)
        , m_state(std::move(state))
        , m_transcript(other.m_transcript)
        , m_tokens(other.m_tokens)
        , m_replyOpen(other.m_replyOpen)
    {
    }
    QList<int> nextTokens(const QList<LlamaChatTurn>& turns) const;

    std::shared_ptr<const LlamaModel> m_model;
    LlamaModel::State m_state;
    QList<LlamaChatTurn> m_transcript;
    // The conversation's tokens; those past m_state's length are still to be computed. After continueFrom the
    // state may hold positions of the next turns too, which are not among them until they are answered.
    QList<int> m_tokens;
    QList<int> m_lastReply;
    bool m_replyOpen = false;
};

} // namespace orvix
