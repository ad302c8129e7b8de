#pragma once

#include "local/ByteLevelBpe.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

#include <optional>

namespace orvix {

// One turn of a conversation: "system", "user", "assistant" or "tool" (a tool's output), and its text.
struct LlamaChatTurn {
    QString role;
    QString content;
    bool operator==(const LlamaChatTurn&) const = default;
};

// The tokenizer of a Llama-style checkpoint: byte-level BPE from tokenizer.json (GPT-2's split into words, digits
// one by one when the file says so, or SmolLM3's split with its runs of up to three digits), its added tokens, and
// the conversation its chat template renders (SmolLM2's ChatML one or SmolLM3's, with reasoning off). Text a user
// wrote is never read as a control token: "<|im_end|>" typed in a prompt stays text.
class LlamaTokenizer {
public:
    // How text is split into words before the merges: GPT-2's split, the same after every digit is made a word of
    // its own (SmolLM2's), or SmolLM3's.
    enum class WordSplit { gpt2, gpt2Digits, smolLm3 };
    // The template the checkpoint's files carry; nothing else is rendered.
    enum class ChatTemplate {
        // <|im_start|>role\n…<|im_end|>\n per turn, a default system line when the conversation opens with none.
        chatMl,
        // A system header (metadata with the date, the reasoning mode, the instructions), tool turns as user
        // turns, an empty thinking block opening every reply.
        smolLm3,
    };

    // From the folder's tokenizer.json and tokenizer_config.json, and chat_template.jinja when the folder has one
    // (it takes the place of the configuration's template); throws LlamaModelError.
    static LlamaTokenizer load(const QString& folder);
    // How many times this process has read a tokenizer from a folder: a large vocabulary takes a second to read,
    // so a model's is read once and shared.
    static int loadCount();
    static LlamaTokenizer fromJson(const QByteArray& tokenizerJson, const QByteArray& tokenizerConfigJson,
        const std::optional<QByteArray>& chatTemplateFile = std::nullopt);

    QList<int> encode(const QString& text) const;
    // Text in which the added tokens' texts stand for those tokens (as a template renders them).
    QList<int> encodeWithAddedTokens(const QString& text) const;
    // The UTF-8 bytes of one token; nothing for an added token or an id outside the vocabulary.
    QByteArray tokenBytes(int id) const;
    // The text of the tokens, added ones left out; bytes that do not form UTF-8 are replaced.
    QString decode(const QList<int>& ids) const;

    // The conversation as the checkpoint's chat template renders it, with a reply to follow when
    // `addGenerationPrompt`; `today` is the date SmolLM3's header gives. Each turn's text is encoded as text: the
    // template tokenizes the rendered string whole, so a turn that typed a control token would end itself there.
    // Throws LlamaModelError for a role other than system, user, assistant or tool.
    QList<int> encodeChat(
        const QList<LlamaChatTurn>& turns, bool addGenerationPrompt, QDate today = QDate::currentDate()) const;
    // The same conversation as text, control tokens written out (what the template's text would be).
    QString renderChat(
        const QList<LlamaChatTurn>& turns, bool addGenerationPrompt, QDate today = QDate::currentDate()) const;
    // The opening of a conversation whose first turn is a system one with these instructions (none when empty,
    // so the template's default line): what a session computes once.
    QList<int> encodeInstructions(const QString& instructions, QDate today = QDate::currentDate()) const;
    // One turn after the opening, as the template renders it there (SmolLM3's renders a system turn there as
    // nothing, a tool's output as a user turn).
    QList<int> encodeTurn(const LlamaChatTurn& turn) const;
    // The opening of the reply (SmolLM3's with its empty thinking block: reasoning is off).
    QList<int> generationPrompt() const;

    WordSplit wordSplit() const { return m_split; }
    ChatTemplate chatTemplate() const { return m_template; }
    // The system line the template gives a conversation that opens with none.
    const QString& defaultSystemLine() const { return m_defaultSystem; }
    int imStart() const { return m_imStart; }
    int imEnd() const { return m_imEnd; }
    // Added tokens by their text.
    const QHash<QString, int>& addedTokens() const { return m_added; }
    bool isAdded(int id) const { return m_addedIds.contains(id); }
    // One more than the highest id.
    int size() const { return m_size; }

private:
    class Rendering;

    void appendSegment(const QString& text, QList<int>& ids) const;
    QList<int> encodeSegment(const QString& text) const;
    void renderInstructions(Rendering& rendering, const std::optional<QString>& system, QDate today) const;
    void renderTurn(Rendering& rendering, const LlamaChatTurn& turn) const;
    void renderGenerationPrompt(Rendering& rendering) const;
    void renderChatInto(
        Rendering& rendering, const QList<LlamaChatTurn>& turns, bool addGenerationPrompt, QDate today) const;

    ByteLevelBpe m_bpe;
    QVector<QByteArray> m_bytes; // by id
    QHash<QString, int> m_added;
    QSet<int> m_addedIds;
    QList<QString> m_addedByLength; // longest first, for splitting
    WordSplit m_split = WordSplit::gpt2;
    ChatTemplate m_template = ChatTemplate::chatMl;
    QString m_defaultSystem;
    int m_imStart = -1;
    int m_imEnd = -1;
    int m_think = -1;
    int m_thinkEnd = -1;
    int m_size = 0;
};

} // namespace orvix
