/*
 * Fetches the enabled vocabulary words from the store anew on each call and derives the plain
 * keyword list from that same fetch, so both share its filter and its empty result on failure.
 */
#include "transcription/VocabularyService.h"

#include "Error.h"
#include "logging/AppLogger.h"
#include "store/ModelContext.h"
#include "writing/VocabularyWord.h"

namespace orvix {

namespace {

const Logger& vocabularyLog()
{
    static const Logger log(QStringLiteral("VocabularyService"));
    return log;
}

} // namespace

VocabularyService::VocabularyService(store::ModelContext& context) : m_context(context)
{
    vocabularyLog().info(QStringLiteral("VocabularyService initialized"));
}

QList<std::shared_ptr<VocabularyWord>> VocabularyService::fetchEnabledWords() const
{
    try {
        store::FetchDescriptor<VocabularyWord> descriptor;
        // The comparison builds a predicate for the store to filter by, so disabled words are not
        // in the fetched list.
        descriptor.predicate = VocabularyWord::isEnabledKey == true;
        QList<std::shared_ptr<VocabularyWord>> words = m_context.fetch(descriptor);
        vocabularyLog().debug(QStringLiteral("Fetched %1 enabled vocabulary words").arg(words.size()));
        return words;
    } catch (const Error& error) {
        // Only Error is turned into an empty list; an exception of another type passes on to the
        // caller.
        vocabularyLog().error(QStringLiteral("Failed to fetch vocabulary words: ") + error.errorDescription());
        return {};
    }
}

QStringList VocabularyService::enabledKeywords() const
{
    QStringList keywords;
    for (const std::shared_ptr<VocabularyWord>& word : fetchEnabledWords())
        keywords.append(word->word());
    return keywords;
}

} // namespace orvix
