#include "local/ModelFolderFile.h"

#include "TestSupport.h"
#include "TinyEmbeddingModel.h"
#include "local/BertEncoder.h"
#include "local/LocalEmbeddingTokenizer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Writes `bytes` and then grows the file, sparse, to `size` (0: as written).
void writeModelFolderTestFile(const QString& path, const QByteArray& bytes, qint64 size = 0)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    if (size > 0) {
        ASSERT_TRUE(file.resize(size));
    }
}

QString modelFolderFileRefusal(const QString& path, qint64 bound)
{
    try {
        const std::optional<QByteArray> bytes = readModelFolderFile(path, bound);
        return bytes ? QStringLiteral("read %1 bytes").arg(bytes->size()) : QStringLiteral("absent");
    } catch (const ModelFolderFileError& error) {
        return error.errorDescription();
    }
}

} // namespace

// A file up to the bound is read whole; one byte past it is refused naming the file, and so is a device whose
// size the system does not give, after no more than the bound is read.
TEST(ModelFolderFileTest, ReadsUpToTheBoundAndRefusesMore)
{
    test::TempDir dir;
    constexpr qint64 bound = 4096;
    const QString path = dir.filePath("tokenizer.json");
    writeModelFolderTestFile(path, QByteArray(int(bound), 'x'));
    EXPECT_EQ(readModelFolderFile(path, bound), QByteArray(int(bound), 'x'));
    writeModelFolderTestFile(path, "{}", bound + 1);
    EXPECT_EQ(modelFolderFileRefusal(path, bound).toStdString(),
        "tokenizer.json is larger than 4 kB, more than any model's tokenizer.json holds.");
    EXPECT_EQ(modelFolderFileRefusal(dir.filePath("merges.txt"), bound), "absent");

    // The system gives a character device's size as 0: only the reads' count stops it.
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("vocab.json")));
    EXPECT_TRUE(modelFolderFileRefusal(dir.filePath("vocab.json"), maximumModelTokenizerBytes)
                    .startsWith("vocab.json is larger than 32 MB"));
}

// The embedding model's readers hold to the same bounds.
TEST(ModelFolderFileTest, TheEmbeddingModelRefusesFilesLargerThanAnyModelHas)
{
    const struct {
        const char* file;
        qint64 size;
        const char* refusal;
    } cases[] = {
        {"tokenizer.json", maximumModelTokenizerBytes + 1, "tokenizer.json is larger than 32 MB"},
        {"config.json", maximumModelConfigurationBytes + 1, "config.json is larger than 1 MB"},
        {"modules.json", maximumModelConfigurationBytes + 1, "modules.json is larger than 1 MB"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::TinyEmbeddingModel().writeTo(dir.path());
        const QString path = dir.filePath(c.file);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << c.file;
        ASSERT_TRUE(file.resize(c.size)) << c.file;
        file.close();
        QString refusal;
        try {
            if (QString::fromLatin1(c.file) == u"tokenizer.json")
                (void)WordPieceTokenizer::load(dir.path());
            else
                (void)BertEncoder::load(dir.path());
        } catch (const Error& error) {
            refusal = error.errorDescription();
        }
        EXPECT_TRUE(refusal.contains(QLatin1String(c.refusal))) << c.file << ": " << refusal.toStdString();
    }
}
