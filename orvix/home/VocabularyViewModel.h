#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orvix {

class RecordSaver;
class TextReplacement;
class VocabularyWord;
namespace store {
class ModelContext;
}

// The rules of the Vocabulary screen's lists, apart so that they are tested as tables.
struct VocabularyRules {
    // A list longer than this collapses to its first `collapsedCount` entries under "Show All N Items".
    static constexpr int maxVisibleItems = 5;
    static constexpr int collapsedCount = 3;
    static constexpr int maximumWordLength = 100;
    static constexpr int maximumReplacementLength = 500;

    static int visibleCount(int total, bool expanded);
    static QString activeCountText(int active, int total);
    static QString showAllText(int total);
    // Why a typed word cannot be stored (empty: it can): blank, a stored word in another letter case, too long.
    static QString wordProblem(const QString& typed, const QStringList& storedWords);
    // Why a typed pair cannot be stored: a blank side, equal sides, a source already replaced (in any letter
    // case; `storedSources` are the stored records' normalised sources), a side too long.
    static QString replacementProblem(const QString& source, const QString& target, const QStringList& storedSources);
    // The same for an edit of one side of a stored pair: blank or equal to the other side cancels the edit (empty
    // problem, false), too long is refused with a reason.
    static QString editedSideProblem(const QString& text, int maximumLength);
};

// The Vocabulary screen: the user's vocabulary words and text replacements, which recognition and the
// dictation's text use. Each change is saved at once through the screens' save function: when the store refuses
// it is undone there and reported, and the form keeps what the user typed. The lists follow every save of the
// main context, whoever made it.
class VocabularyViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    // Words: [{key, word, isEnabled}] in display order, collapsed unless expanded. A key is the record's stored
    // key as text: JavaScript's numbers hold no 64-bit integer whole.
    Q_PROPERTY(QVariantList displayedWords READ displayedWords NOTIFY wordsChanged)
    Q_PROPERTY(int wordCount READ wordCount NOTIFY wordsChanged)
    Q_PROPERTY(QString wordsBadge READ wordsBadge NOTIFY wordsChanged)
    Q_PROPERTY(bool wordsCollapsible READ wordsCollapsible NOTIFY wordsChanged)
    Q_PROPERTY(bool wordsExpanded READ wordsExpanded WRITE setWordsExpanded NOTIFY wordsChanged)
    Q_PROPERTY(QString newWord READ newWord WRITE setNewWord NOTIFY newWordChanged)
    Q_PROPERTY(bool canAddWord READ canAddWord NOTIFY newWordChanged)
    Q_PROPERTY(QString newWordProblem READ newWordProblem NOTIFY newWordChanged)
    // Replacements: [{key, source, target, isEnabled}] in display order.
    Q_PROPERTY(QVariantList displayedReplacements READ displayedReplacements NOTIFY replacementsChanged)
    Q_PROPERTY(int replacementCount READ replacementCount NOTIFY replacementsChanged)
    Q_PROPERTY(QString replacementsBadge READ replacementsBadge NOTIFY replacementsChanged)
    Q_PROPERTY(bool replacementsCollapsible READ replacementsCollapsible NOTIFY replacementsChanged)
    Q_PROPERTY(
        bool replacementsExpanded READ replacementsExpanded WRITE setReplacementsExpanded NOTIFY replacementsChanged)
    Q_PROPERTY(QString newSource READ newSource WRITE setNewSource NOTIFY newReplacementChanged)
    Q_PROPERTY(QString newTarget READ newTarget WRITE setNewTarget NOTIFY newReplacementChanged)
    Q_PROPERTY(bool canAddReplacement READ canAddReplacement NOTIFY newReplacementChanged)
    Q_PROPERTY(QString newReplacementProblem READ newReplacementProblem NOTIFY newReplacementChanged)
public:
    VocabularyViewModel(store::ModelContext& context, RecordSaver& saver, QObject* parent = nullptr);

    // Reads the lists afresh; every save of the context does it too.
    Q_INVOKABLE void reload();

    Q_INVOKABLE bool addWord();
    // A committed edit: blank cancels (true, nothing changes), too long is refused (false, `editProblem`).
    Q_INVOKABLE bool commitWordEdit(const QString& key, const QString& text);
    Q_INVOKABLE void setWordEnabled(const QString& key, bool enabled);
    Q_INVOKABLE void deleteWord(const QString& key);

    Q_INVOKABLE bool addReplacement();
    // `side` is "source" or "target": blank or equal to the other side cancels, too long is refused.
    Q_INVOKABLE bool commitReplacementEdit(const QString& key, const QString& side, const QString& text);
    Q_INVOKABLE void setReplacementEnabled(const QString& key, bool enabled);
    Q_INVOKABLE void deleteReplacement(const QString& key);
    // The reason the last edit was refused.
    Q_INVOKABLE QString editProblem() const { return m_editProblem; }

    QVariantList displayedWords() const;
    int wordCount() const { return m_words.size(); }
    int activeWordCount() const;
    QString wordsBadge() const;
    bool wordsCollapsible() const { return m_words.size() > VocabularyRules::maxVisibleItems; }
    bool wordsExpanded() const { return m_wordsExpanded; }
    void setWordsExpanded(bool expanded);
    QString newWord() const { return m_newWord; }
    void setNewWord(const QString& text);
    bool canAddWord() const;
    QString newWordProblem() const;

    QVariantList displayedReplacements() const;
    int replacementCount() const { return m_replacements.size(); }
    int activeReplacementCount() const;
    QString replacementsBadge() const;
    bool replacementsCollapsible() const { return m_replacements.size() > VocabularyRules::maxVisibleItems; }
    bool replacementsExpanded() const { return m_replacementsExpanded; }
    void setReplacementsExpanded(bool expanded);
    QString newSource() const { return m_newSource; }
    void setNewSource(const QString& text);
    QString newTarget() const { return m_newTarget; }
    void setNewTarget(const QString& text);
    bool canAddReplacement() const;
    QString newReplacementProblem() const;

signals:
    void wordsChanged();
    void newWordChanged();
    void replacementsChanged();
    void newReplacementChanged();
    // A word or a pair was stored: the form's first field takes the keys again.
    void wordAdded();
    void replacementAdded();

private:
    std::shared_ptr<VocabularyWord> word(const QString& key) const;
    std::shared_ptr<TextReplacement> replacement(const QString& key) const;
    QStringList storedWords() const;
    QStringList storedSources() const;

    store::ModelContext& m_context;
    RecordSaver& m_saver;
    QList<std::shared_ptr<VocabularyWord>> m_words;
    QList<std::shared_ptr<TextReplacement>> m_replacements;
    bool m_wordsExpanded = false;
    bool m_replacementsExpanded = false;
    QString m_newWord;
    // A blank word was offered: "Enter a word" shows until the text changes.
    bool m_blankWordOffered = false;
    QString m_newSource;
    QString m_newTarget;
    bool m_blankReplacementOffered = false;
    QString m_editProblem;
};

} // namespace orvix
