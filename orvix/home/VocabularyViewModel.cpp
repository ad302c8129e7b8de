#include "home/VocabularyViewModel.h"

#include "library/RecordSaver.h"
#include "logging/AppLogger.h"
#include "store/ModelContext.h"
#include "writing/TextReplacement.h"
#include "writing/VocabularyWord.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <algorithm>

namespace orvix {

namespace {

const Logger& vocabularyLog()
{
    static const Logger logger(QStringLiteral("VocabularyView"));
    return logger;
}

QString vocabularyText(const char* text)
{
    return QCoreApplication::translate("VocabularyView", text);
}

template <class Record>
std::shared_ptr<Record> vocabularyRecord(const QList<std::shared_ptr<Record>>& records, const QString& text)
{
    bool ok = false;
    const qint64 key = text.toLongLong(&ok);
    if (!ok)
        return nullptr;
    for (const auto& record : records)
        if (record->persistentModelID().primaryKey == key)
            return record;
    return nullptr;
}

} // namespace

int VocabularyRules::visibleCount(int total, bool expanded)
{
    return total > maxVisibleItems && !expanded ? collapsedCount : total;
}

QString VocabularyRules::activeCountText(int active, int total)
{
    return QCoreApplication::translate("VocabularyView", "%1 of %2 active").arg(active).arg(total);
}

QString VocabularyRules::showAllText(int total)
{
    return QCoreApplication::translate("VocabularyView", "Show All %1 Items").arg(total);
}

QString VocabularyRules::wordProblem(const QString& typed, const QStringList& storedWords)
{
    const QString word = typed.trimmed();
    if (word.isEmpty())
        return vocabularyText("Enter a word");
    if (word.size() > maximumWordLength)
        return vocabularyText("A word can have at most 100 characters");
    const QString lowered = word.toLower();
    for (const QString& stored : storedWords)
        if (stored.toLower() == lowered)
            return vocabularyText("Already in your vocabulary");
    return {};
}

QString VocabularyRules::replacementProblem(
    const QString& source, const QString& target, const QStringList& storedSources)
{
    const QString from = source.trimmed();
    const QString to = target.trimmed();
    if (from.isEmpty() || to.isEmpty())
        return vocabularyText("Enter the text to replace and its replacement");
    if (from.size() > maximumReplacementLength || to.size() > maximumReplacementLength)
        return vocabularyText("A replacement can have at most 500 characters");
    if (from == to)
        return vocabularyText("The replacement must differ from the text it replaces");
    if (storedSources.contains(from.toLower()))
        return vocabularyText("This text already has a replacement");
    return {};
}

QString VocabularyRules::editedSideProblem(const QString& text, int maximumLength)
{
    if (text.trimmed().size() > maximumLength)
        return maximumLength == maximumWordLength ? vocabularyText("A word can have at most 100 characters")
                                                  : vocabularyText("A replacement can have at most 500 characters");
    return {};
}

VocabularyViewModel::VocabularyViewModel(store::ModelContext& context, RecordSaver& saver, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_saver(saver)
{
    connect(&m_context, &store::ModelContext::didSave, this, [this] { reload(); });
    reload();
}

void VocabularyViewModel::reload()
{
    m_words = m_context.fetch(store::FetchDescriptor<VocabularyWord>{});
    std::stable_sort(m_words.begin(), m_words.end(), [](const auto& a, const auto& b) { return *a < *b; });
    m_replacements = m_context.fetch(store::FetchDescriptor<TextReplacement>{});
    std::stable_sort(
        m_replacements.begin(), m_replacements.end(), [](const auto& a, const auto& b) { return *a < *b; });
    emit wordsChanged();
    emit newWordChanged();
    emit replacementsChanged();
    emit newReplacementChanged();
}

QStringList VocabularyViewModel::storedWords() const
{
    QStringList words;
    for (const auto& word : m_words)
        words << word->word();
    return words;
}

QStringList VocabularyViewModel::storedSources() const
{
    QStringList sources;
    for (const auto& replacement : m_replacements)
        sources << replacement->normalizedSourceText();
    return sources;
}

std::shared_ptr<VocabularyWord> VocabularyViewModel::word(const QString& key) const
{
    return vocabularyRecord(m_words, key);
}

std::shared_ptr<TextReplacement> VocabularyViewModel::replacement(const QString& key) const
{
    return vocabularyRecord(m_replacements, key);
}

// Words.

QVariantList VocabularyViewModel::displayedWords() const
{
    QVariantList list;
    const int count = VocabularyRules::visibleCount(m_words.size(), m_wordsExpanded);
    for (int i = 0; i < count; ++i) {
        const auto& word = m_words.at(i);
        list.append(QVariantMap{{QStringLiteral("key"), QString::number(word->persistentModelID().primaryKey)},
            {QStringLiteral("word"), word->word()}, {QStringLiteral("isEnabled"), word->isEnabled()}});
    }
    return list;
}

int VocabularyViewModel::activeWordCount() const
{
    return int(std::count_if(m_words.begin(), m_words.end(), [](const auto& w) { return w->isEnabled(); }));
}

QString VocabularyViewModel::wordsBadge() const
{
    return m_words.isEmpty() ? QString() : VocabularyRules::activeCountText(activeWordCount(), m_words.size());
}

void VocabularyViewModel::setWordsExpanded(bool expanded)
{
    if (m_wordsExpanded == expanded)
        return;
    m_wordsExpanded = expanded;
    emit wordsChanged();
}

void VocabularyViewModel::setNewWord(const QString& text)
{
    if (m_newWord == text)
        return;
    m_newWord = text;
    m_blankWordOffered = false;
    emit newWordChanged();
}

bool VocabularyViewModel::canAddWord() const
{
    return VocabularyRules::wordProblem(m_newWord, storedWords()).isEmpty();
}

QString VocabularyViewModel::newWordProblem() const
{
    // A blank field says nothing until the user offers it.
    if (m_newWord.trimmed().isEmpty() && !m_blankWordOffered)
        return {};
    return VocabularyRules::wordProblem(m_newWord, storedWords());
}

bool VocabularyViewModel::addWord()
{
    if (!canAddWord()) {
        if (m_newWord.trimmed().isEmpty()) {
            m_blankWordOffered = true;
            emit newWordChanged();
        }
        return false;
    }
    const QString text = m_newWord.trimmed();
    const auto record = VocabularyWord::make(text, true);
    m_context.insert(record);
    if (!m_saver.save(record))
        return false;
    vocabularyLog().info(QStringLiteral("Added new vocabulary word: ") + text);
    m_newWord.clear();
    emit newWordChanged();
    emit wordAdded();
    return true;
}

bool VocabularyViewModel::commitWordEdit(const QString& key, const QString& text)
{
    m_editProblem.clear();
    const auto record = word(key);
    const QString trimmed = text.trimmed();
    if (!record || trimmed.isEmpty())
        return true;
    m_editProblem = VocabularyRules::editedSideProblem(trimmed, VocabularyRules::maximumWordLength);
    if (!m_editProblem.isEmpty())
        return false;
    record->setWord(trimmed);
    record->markAsModified();
    if (!m_saver.save(record))
        return false;
    vocabularyLog().info(QStringLiteral("Updated vocabulary word to: ") + trimmed);
    return true;
}

void VocabularyViewModel::setWordEnabled(const QString& key, bool enabled)
{
    const auto record = word(key);
    if (!record || record->isEnabled() == enabled)
        return;
    record->setIsEnabled(enabled);
    record->markAsModified();
    if (!m_saver.save(record))
        emit wordsChanged(); // the switch shows the stored value again
}

void VocabularyViewModel::deleteWord(const QString& key)
{
    const auto record = word(key);
    if (!record)
        return;
    const QString text = record->word();
    m_context.remove(record);
    if (m_saver.save(record))
        vocabularyLog().info(QStringLiteral("Deleted vocabulary word: ") + text);
    else
        emit wordsChanged();
}

// Text replacements.

QVariantList VocabularyViewModel::displayedReplacements() const
{
    QVariantList list;
    const int count = VocabularyRules::visibleCount(m_replacements.size(), m_replacementsExpanded);
    for (int i = 0; i < count; ++i) {
        const auto& replacement = m_replacements.at(i);
        list.append(QVariantMap{{QStringLiteral("key"), QString::number(replacement->persistentModelID().primaryKey)},
            {QStringLiteral("source"), replacement->sourceText()},
            {QStringLiteral("target"), replacement->targetText()},
            {QStringLiteral("isEnabled"), replacement->isEnabled()}});
    }
    return list;
}

int VocabularyViewModel::activeReplacementCount() const
{
    return int(
        std::count_if(m_replacements.begin(), m_replacements.end(), [](const auto& r) { return r->isEnabled(); }));
}

QString VocabularyViewModel::replacementsBadge() const
{
    return m_replacements.isEmpty() ? QString()
                                    : VocabularyRules::activeCountText(activeReplacementCount(), m_replacements.size());
}

void VocabularyViewModel::setReplacementsExpanded(bool expanded)
{
    if (m_replacementsExpanded == expanded)
        return;
    m_replacementsExpanded = expanded;
    emit replacementsChanged();
}

void VocabularyViewModel::setNewSource(const QString& text)
{
    if (m_newSource == text)
        return;
    m_newSource = text;
    m_blankReplacementOffered = false;
    emit newReplacementChanged();
}

void VocabularyViewModel::setNewTarget(const QString& text)
{
    if (m_newTarget == text)
        return;
    m_newTarget = text;
    m_blankReplacementOffered = false;
    emit newReplacementChanged();
}

bool VocabularyViewModel::canAddReplacement() const
{
    return VocabularyRules::replacementProblem(m_newSource, m_newTarget, storedSources()).isEmpty();
}

QString VocabularyViewModel::newReplacementProblem() const
{
    const bool blank = m_newSource.trimmed().isEmpty() || m_newTarget.trimmed().isEmpty();
    if (blank && !m_blankReplacementOffered)
        return {};
    return VocabularyRules::replacementProblem(m_newSource, m_newTarget, storedSources());
}

bool VocabularyViewModel::addReplacement()
{
    if (!canAddReplacement()) {
        if (m_newSource.trimmed().isEmpty() || m_newTarget.trimmed().isEmpty()) {
            m_blankReplacementOffered = true;
            emit newReplacementChanged();
        }
        return false;
    }
    qint64 nextOrder = 0;
    for (const auto& replacement : std::as_const(m_replacements))
        nextOrder = std::max(nextOrder, replacement->displayOrder() + 1);
    const auto record = TextReplacement::make(m_newSource, m_newTarget, true, nextOrder);
    m_context.insert(record);
    if (!m_saver.save(record))
        return false;
    vocabularyLog().info(QStringLiteral("Added new text replacement: ") + record->sourceText() + QStringLiteral(" → ")
        + record->targetText());
    m_newSource.clear();
    m_newTarget.clear();
    emit newReplacementChanged();
    emit replacementAdded();
    return true;
}

bool VocabularyViewModel::commitReplacementEdit(const QString& key, const QString& side, const QString& text)
{
    m_editProblem.clear();
    const auto record = replacement(key);
    const QString trimmed = text.trimmed();
    const bool isSource = side == QLatin1String("source");
    // A pair never gets equal sides: that edit is dropped like a blank one.
    if (!record || trimmed.isEmpty() || trimmed == (isSource ? record->targetText() : record->sourceText()))
        return true;
    m_editProblem = VocabularyRules::editedSideProblem(trimmed, VocabularyRules::maximumReplacementLength);
    if (!m_editProblem.isEmpty())
        return false;
    if (isSource)
        record->setSourceText(trimmed);
    else
        record->setTargetText(trimmed);
    record->markAsModified();
    if (!m_saver.save(record))
        return false;
    vocabularyLog().info(
        (isSource ? QStringLiteral("Updated source text to: ") : QStringLiteral("Updated target text to: ")) + trimmed);
    return true;
}

void VocabularyViewModel::setReplacementEnabled(const QString& key, bool enabled)
{
    const auto record = replacement(key);
    if (!record || record->isEnabled() == enabled)
        return;
    record->setIsEnabled(enabled);
    record->markAsModified();
    if (!m_saver.save(record))
        emit replacementsChanged();
}

void VocabularyViewModel::deleteReplacement(const QString& key)
{
    const auto record = replacement(key);
    if (!record)
        return;
    const QString summary = record->displaySummary();
    m_context.remove(record);
    if (m_saver.save(record))
        vocabularyLog().info(QStringLiteral("Deleted text replacement: ") + summary);
    else
        emit replacementsChanged();
}

} // namespace orvix
