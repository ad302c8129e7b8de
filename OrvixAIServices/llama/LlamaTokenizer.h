#pragma once

#include "local/ByteLevelBpe.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

namespace orvix {

// One turn of a conversation: "system", "user", "assistant" or "tool" (a tool's output), and its text.
struct LlamaChatTurn {
    QString role;
    QString content;
    bool operator==(const LlamaChatTurn&) const = default;
};

// The tokenizer of a Llama-style checkpoint: byte-level BPE from tokenizer.json (GPT-2's split into words, digits
// one by one when the file says so), its added tokens, and the ChatML conversation its tokenizer_config.json
// describes. Text a user wrote is never read as a control token: "<|im_end|>" typed in a prompt stays text.
class LlamaTokenizer {
public:
    // From the folder's tokenizer.json and tokenizer_config.json; throws LlamaModelError.
    static LlamaTokenizer load(const QString& folder);
    static LlamaTokenizer fromJson(const QByteArray& tokenizerJson, const QByteArray& tokenizerConfigJson);

    QList<int> encode(const QString& text) const;
    // Text in which the added tokens' texts stand for those tokens (as a template renders them).
    QList<int> encodeWithAddedTokens(const QString& text) const;
    // The UTF-8 bytes of one token; nothing for an added token or an id outside the vocabulary.
    QByteArray tokenBytes(int id) const;
    // The text of the tokens, added ones left out; bytes that do not form UTF-8 are replaced.
    QString decode(const QList<int>& ids) const;

    // The conversation as the checkpoint's chat template renders it: the default system line first when the
    // turns open with none, each turn as <|im_start|>role\n…<|im_end|>\n, and <|im_start|>assistant\n after
    // them when a reply is to follow. Throws LlamaModelError for a role other than system, user, assistant or tool.
    QList<int> encodeChat(const QList<LlamaChatTurn>& turns, bool addGenerationPrompt) const;
    // Just one turn as above, with no default system line.
    QList<int> encodeTurn(const LlamaChatTurn& turn) const;
    QList<int> generationPrompt() const;

    const QString& defaultSystemLine() const { return m_defaultSystem; }
    int imStart() const { return m_imStart; }
    int imEnd() const { return m_imEnd; }
    // Added tokens by their text.
    const QHash<QString, int>& addedTokens() const { return m_added; }
    bool isAdded(int id) const { return m_addedIds.contains(id); }
    // One more than the highest id.
    int size() const { return m_size; }

private:
    QList<int> encodeSegment(const QString& text) const;

    ByteLevelBpe m_bpe;
    QVector<QByteArray> m_bytes; // by id
    QHash<QString, int> m_added;
    QSet<int> m_addedIds;
    QList<QString> m_addedByLength; // longest first, for splitting
    bool m_individualDigits = false;
    QString m_defaultSystem;
    int m_imStart = -1;
    int m_imEnd = -1;
    int m_size = 0;
};

} // namespace orvix
