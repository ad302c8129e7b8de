// Measures what a language model's tokenizer costs where the application reads it (at launch, to check the
// installed folder, and for token counting): the load from the folder's files (median of five), the process's
// resident memory it adds (VmRSS before the first load, with one tokenizer held, and then with the memory the load
// freed given back to the system), and how fast it encodes a
// long text (about 200 KB of mixed prose, digits, other scripts and white space; median of five), one word of
// 100,000 letters and a 64 KB run of random letters (median of five). The development notes quote it.
//
//   orvix_llamatokenizer_benchmark <model folder with tokenizer.json and tokenizer_config.json>

#include "RunStatistics.h"
#include "llama/LlamaTokenizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <malloc.h>

#include <optional>
#include <vector>

using namespace orvix;

namespace {

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.read(1 << 16).split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

// The median milliseconds of five encodings of `text`, and its tokens.
double medianEncodeMilliseconds(const LlamaTokenizer& tokenizer, const QString& text, qsizetype& tokens)
{
    std::vector<double> encodes;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        tokens = tokenizer.encode(text).size();
        encodes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return benchmarks::percentile(encodes, 0.5);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 2) {
        out << "usage: orvix_llamatokenizer_benchmark <model folder>\n";
        return 2;
    }
    const double before = residentMegabytes();
    std::vector<double> loads;
    std::optional<LlamaTokenizer> tokenizer;
    double held = 0;
    double trimmed = 0;
    for (int run = 0; run < 5; ++run) {
        tokenizer.reset();
        QElapsedTimer timer;
        timer.start();
        tokenizer.emplace(LlamaTokenizer::load(arguments.at(1)));
        loads.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (run == 0) {
            held = residentMegabytes();
            // What the load freed but the allocator kept (the parsed JSON's), given back: what the tokenizer holds.
            malloc_trim(0);
            trimmed = residentMegabytes();
        }
    }
    out << "tokenizer: " << tokenizer->size() << " ids, load median " << benchmarks::percentile(loads, 0.5)
        << " ms (first " << loads.front() << " ms); resident " << before << " MB before, " << held
        << " MB with it held (+" << held - before << " MB), " << trimmed
        << " MB once the allocator gave back what it kept (+" << trimmed - before << " MB), " << residentMegabytes()
        << " MB after five loads\n";

    QString text;
    const QString paragraph
        = QStringLiteral("Dear Dana, the report for Q3 is due on Thursday, 12 March 2026 at 10:30; we'll need ")
        + QStringLiteral("the 1,234,567 figures from the team's sheet.\n\n  Café crème à 3,50 € — très bon! ")
        + QStringLiteral(
            "東京で会いましょう。 Привет, мир. 👋🏽\n\t- item one\n\t- item two\r\n");
    while (text.size() < 200'000)
        text += paragraph;
    qsizetype tokens = 0;
    const double encodeMs = medianEncodeMilliseconds(*tokenizer, text, tokens);
    out << "encode: " << text.size() << " characters to " << tokens << " tokens in " << encodeMs << " ms median ("
        << double(text.size()) / encodeMs / 1000 << " M characters a second)\n";
    // One word of 100,000 letters, as a pasted run without spaces gives: every merge of it in turn.
    QString word;
    while (word.size() < 100'000)
        word += QStringLiteral("internationalisationofthequickbrownfox");
    QElapsedTimer timer;
    timer.start();
    const qsizetype wordTokens = tokenizer->encode(word).size();
    out << "one word of " << word.size() << " letters to " << wordTokens << " tokens in "
        << double(timer.nsecsElapsed()) / 1e6 << " ms\n";
    // A pasted run of 64 KB without a space or a digit, one word to the split (a base64 blob's letters), seeded so
    // that every run encodes the same; median of five.
    QString blob;
    quint32 state = 12345;
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    while (blob.size() < 65'536) {
        state = state * 1664525u + 1013904223u;
        blob += alphabet[int((state >> 16) % 52)];
    }
    qsizetype blobTokens = 0;
    const double blobMs = medianEncodeMilliseconds(*tokenizer, blob, blobTokens);
    out << "a 64 KB run of random letters to " << blobTokens << " tokens in " << blobMs << " ms median\n";
    return 0;
}
