#pragma once

#include <QList>
#include <QStringList>

#include <memory>

namespace orvix {

class VocabularyWord;
namespace store {
class ModelContext;
}

// The user's enabled vocabulary, which the transcription routes pass to recognisers as keywords. It reads
// the store's main context and writes nothing.
class VocabularyService {
public:
    explicit VocabularyService(store::ModelContext& context);

    // In the store's order; a failed fetch is logged and counts as no vocabulary.
    QList<std::shared_ptr<VocabularyWord>> fetchEnabledWords() const;
    // The words as stored: not trimmed, folded, de-duplicated or limited.
    QStringList enabledKeywords() const;

private:
    store::ModelContext& m_context;
};

} // namespace orvix
