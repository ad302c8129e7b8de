/*
 * Counts the fewest word substitutions, insertions and deletions between two texts, ignoring case
 * and punctuation other than apostrophes. Two rows of the edit distance table suffice, as each row
 * depends only on the one before.
 */
#include "WordErrorRate.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace orvix::test {

QStringList normalizedWords(const QString& text)
{
    static const QRegularExpression nonWord(QStringLiteral("[^\\w']+"));
    return text.toLower().split(nonWord, Qt::SkipEmptyParts);
}

WordErrors wordErrors(const QString& reference, const QString& hypothesis)
{
    const QStringList ref = normalizedWords(reference);
    const QStringList hyp = normalizedWords(hypothesis);
    std::vector<int> previous(size_t(hyp.size()) + 1);
    std::vector<int> current(size_t(hyp.size()) + 1);
    // Against no reference words, j hypothesis words are j insertions.
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            // "a b c" against "a x c d" ends at 2: one substitution, one insertion.
            const int substitution = previous[size_t(j - 1)] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
            current[size_t(j)] = std::min({substitution, previous[size_t(j)] + 1, current[size_t(j - 1)] + 1});
        }
        std::swap(previous, current);
    }
    return {previous[size_t(hyp.size())], int(ref.size())};
}

} // namespace orvix::test
