/*
 * Builds vocabulary records that belong to no store yet, and orders them by their word.
 */
#include "writing/VocabularyWord.h"

#include "UnicodeText.h"

namespace orvix {

std::shared_ptr<VocabularyWord> VocabularyWord::make(const QString& word, bool isEnabled)
{
    auto w = std::make_shared<VocabularyWord>();
    w->setWord(word);
    w->setIsEnabled(isEnabled);
    // The clock is read twice, so a new record's two dates may differ slightly.
    w->setDateCreated(QDateTime::currentDateTimeUtc());
    w->setDateModified(QDateTime::currentDateTimeUtc());
    return w;
}

bool VocabularyWord::operator<(const VocabularyWord& other) const
{
    return unicode::localizedCaseInsensitiveCompare(word(), other.word()) < 0;
}

ORVIX_DEFINE_MODEL(VocabularyWord)

} // namespace orvix
