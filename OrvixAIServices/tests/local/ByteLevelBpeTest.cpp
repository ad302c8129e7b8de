// The byte-level BPE's merging against the plain algorithm it stands for (each step the pair of lowest rank,
// leftmost among equals), over words short enough to be remembered and long enough not to be, and a cancellation
// asked for inside one long word. The publishers' ids over SmolLM2's and SmolLM3's files: LlamaTokenizerTest.cpp
// and SmolLM3TokenizerHubTest.cpp.

#include "local/ByteLevelBpe.h"

#include "Cancellation.h"

#include <gtest/gtest.h>

#include <random>

using namespace orvix;

namespace {

struct SmallBpe {
    QHash<QString, int> vocabulary;
    QList<std::pair<QString, QString>> merges;
    QHash<QString, qsizetype> ranks; // by "left\nright"
};

// Every byte's piece, then merges of random pieces over five letters, each making a new piece.
SmallBpe smallBpe(std::mt19937& random)
{
    SmallBpe bpe;
    for (int b = 0; b < 256; ++b)
        bpe.vocabulary.insert(ByteLevelBpe::bytesPiece(QByteArray(1, char(b))), b);
    QStringList pieces;
    for (const char letter : QByteArrayView("abcde"))
        pieces << ByteLevelBpe::bytesPiece(QByteArray(1, letter));
    while (bpe.merges.size() < 160) {
        const QString left = pieces[int(random() % pieces.size())];
        const QString right = pieces[int(random() % pieces.size())];
        if (bpe.vocabulary.contains(left + right) || (left + right).size() > 12)
            continue;
        bpe.vocabulary.insert(left + right, int(bpe.vocabulary.size()));
        bpe.ranks.insert(left + u'\n' + right, bpe.merges.size());
        bpe.merges.append({left, right});
        pieces << left + right;
    }
    return bpe;
}

// The merging as written: every pair scanned at every step.
QList<int> plainMerge(const SmallBpe& bpe, QByteArrayView bytes)
{
    QStringList symbols;
    for (const char byte : bytes)
        symbols << ByteLevelBpe::bytesPiece(QByteArray(1, byte));
    while (true) {
        qsizetype best = -1;
        qsizetype bestRank = bpe.merges.size();
        for (qsizetype i = 0; i + 1 < symbols.size(); ++i) {
            const qsizetype rank = bpe.ranks.value(symbols[i] + u'\n' + symbols[i + 1], -1);
            if (rank >= 0 && rank < bestRank) {
                best = i;
                bestRank = rank;
            }
        }
        if (best < 0)
            break;
        symbols[best] += symbols[best + 1];
        symbols.removeAt(best + 1);
    }
    QList<int> ids;
    for (const QString& symbol : symbols)
        ids << bpe.vocabulary.value(symbol);
    return ids;
}

} // namespace

TEST(ByteLevelBpeTest, WordsMergeAsThePlainAlgorithmMergesThemWhetherRememberedOrNot)
{
    std::mt19937 random(7);
    const SmallBpe small = smallBpe(random);
    const ByteLevelBpe bpe = ByteLevelBpe::fromPieces(small.vocabulary, small.merges, 1 << 20);
    // Short words come again (from what was remembered), long ones are merged each time; enough words to fill
    // what is remembered and start it again.
    std::vector<QByteArray> words;
    for (int i = 0; i < 400; ++i) {
        const int length = 1 + int(random() % (i % 4 == 0 ? 160 : 20));
        QByteArray word;
        for (int j = 0; j < length; ++j)
            word.append("abcde"[random() % 5]);
        words.push_back(word);
    }
    for (int round = 0; round < 2; ++round) {
        for (const QByteArray& word : words) {
            SCOPED_TRACE(word.toStdString());
            EXPECT_EQ(bpe.encodeWord(word), plainMerge(small, word));
        }
    }
    for (int i = 0; i < ByteLevelBpe::cachedWords + 10; ++i) {
        const QByteArray word = QByteArray::number(i, 5).replace('0', 'a').replace('1', 'b').replace('2', 'c');
        ASSERT_EQ(bpe.encodeWord(word), plainMerge(small, word)) << word.toStdString();
    }
    // A byte without a piece is left out, the rest merged around it.
    SmallBpe lacking = small;
    lacking.vocabulary.remove(ByteLevelBpe::bytesPiece("x"));
    const ByteLevelBpe holed = ByteLevelBpe::fromPieces(lacking.vocabulary, lacking.merges, 1 << 20);
    EXPECT_EQ(holed.encodeWord("abxab"), plainMerge(small, "ab") + plainMerge(small, "ab"));
}

// A pasted run without a space is one word: a request dropped while it merges is let go inside it.
TEST(ByteLevelBpeTest, ACancellationIsHonouredInsideOneLongWord)
{
    const QString a = ByteLevelBpe::bytesPiece("a");
    QHash<QString, int> vocabulary{{a, 0}, {a + a, 1}, {a + a + a + a, 2}};
    const ByteLevelBpe bpe = ByteLevelBpe::fromPieces(vocabulary, {{a, a}, {a + a, a + a}}, 3);
    const QByteArray run(65536, 'a');
    int asked = 0;
    {
        const ByteLevelBpe::CancellationScope going([&asked] {
            ++asked;
            return false;
        });
        EXPECT_EQ(bpe.encodeWord(run), QList<int>(16384, 2));
    }
    // 49,152 merges: asked inside the word, at most once in so many merges.
    EXPECT_GT(asked, 0);
    EXPECT_LE(asked, 49152 / ByteLevelBpe::mergesBetweenCancellationChecks);

    asked = 0;
    {
        const ByteLevelBpe::CancellationScope dropped([&asked] { return ++asked > 1; });
        EXPECT_THROW(bpe.encodeWord(run), CancellationError);
        // A short request run in the dropped one's pause has its own scope, which the outer one does not stop.
        const ByteLevelBpe::CancellationScope shortRequest([] { return false; });
        EXPECT_EQ(bpe.encodeWord(run).size(), 16384);
    }
    EXPECT_EQ(asked, 2);
    // Outside every scope, nothing is asked.
    EXPECT_EQ(bpe.encodeWord(run).size(), 16384);
}

// A long text of short words: each merges at once, or is remembered, so only the words between them let a dropped
// request go.
TEST(ByteLevelBpeTest, ACancellationIsHonouredBetweenTheWordsOfALongText)
{
    const QString a = ByteLevelBpe::bytesPiece("a");
    const ByteLevelBpe bpe = ByteLevelBpe::fromPieces({{a, 0}, {a + a, 1}}, {{a, a}}, 2);
    const int words = 20 * ByteLevelBpe::wordsBetweenCancellationChecks;
    const auto appendText = [&](QList<int>& ids) {
        for (int word = 0; word < words; ++word)
            bpe.appendWord("aa", ids);
    };
    int asked = 0;
    QList<int> ids;
    {
        const ByteLevelBpe::CancellationScope going([&asked] {
            ++asked;
            return false;
        });
        appendText(ids);
    }
    EXPECT_EQ(ids, QList<int>(words, 1));
    EXPECT_EQ(asked, 20);

    asked = 0;
    ids.clear();
    {
        const ByteLevelBpe::CancellationScope dropped([&asked] { return ++asked > 2; });
        EXPECT_THROW(appendText(ids), CancellationError);
    }
    EXPECT_EQ(asked, 3);
    EXPECT_LT(ids.size(), 3 * ByteLevelBpe::wordsBetweenCancellationChecks);
}
