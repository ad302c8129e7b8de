#pragma once

#include "Error.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace orvix {

// A Whisper checkpoint or recognition that cannot be used, with the text the user sees.
class WhisperModelError : public Error {
public:
    explicit WhisperModelError(QString message) : m_message(std::move(message)) { }
    QString errorDescription() const override { return m_message; }

private:
    QString m_message;
};

// One of the checkpoint folder's small files (configuration, tokenizer) read whole within `maximumBytes`
// (`local/ModelFolderFile.h`), empty when it is absent and not required. Throws WhisperModelError naming a
// required file that is missing and a file larger than the bound.
QByteArray whisperCheckpointFile(const QString& folder, const QString& name, bool required, qint64 maximumBytes);

// The dimensions of a Whisper checkpoint, from its config.json.
struct WhisperDimensions {
    int modelWidth = 0; // d_model
    int encoderLayers = 0;
    int encoderHeads = 0;
    int encoderFeedForward = 0;
    int decoderLayers = 0;
    int decoderHeads = 0;
    int decoderFeedForward = 0;
    int melBins = 80;
    int sourcePositions = 1500; // encoder positions of a 30 s window
    int targetPositions = 448;
    int vocabularySize = 0;

    // Throws WhisperModelError naming what is missing or out of range.
    static WhisperDimensions fromConfig(const QByteArray& json);
};

// How the checkpoint's publisher decodes it, from generation_config.json (and config.json where the former
// is silent), with the special tokens' ids.
struct WhisperGenerationRules {
    QList<int> suppressTokens;
    QList<int> beginSuppressTokens;
    QHash<QString, int> languageTokens; // "en" → id of <|en|>
    int transcribeToken = -1;
    int translateToken = -1;
    int startOfTranscriptToken = -1;
    int endOfTextToken = -1;
    int noTimestampsToken = -1;
    int timestampBeginToken = -1; // <|0.00|>
    int startOfPreviousToken = -1;
    int noSpeechToken = -1; // <|nospeech|> or <|nocaptions|>; -1 when the checkpoint has neither
    bool multilingual = false;
    int maxInitialTimestampIndex = 50;

    // `specialTokens` maps the tokenizer's added tokens to their ids, for those the configuration leaves out.
    // Throws WhisperModelError, also for a number given as an id or bound that is not a whole one.
    static WhisperGenerationRules fromConfig(
        const QByteArray& generationJson, const QByteArray& configJson, const QHash<QString, int>& specialTokens);

    // The decoder indexes its logits with every id and bound above: each must lie within the vocabulary, the
    // special tokens before the timestamps (every id from <|0.00|> on is read as one), the suppressed ones too,
    // and the first timestamp's bound among the timestamps. Throws WhisperModelError naming the first that does
    // not.
    void check(const WhisperDimensions& dimensions) const;
};

} // namespace orvix
