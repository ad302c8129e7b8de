// Measures the guided generation's cost per step over a real vocabulary: the vocabulary read once (trie and
// string scan), then random "models" that pick uniformly among the allowed tokens, each schema of the tests
// twenty times with a budget of 512 tokens and the default bounds. Prints the time of the mask per step: steps
// whose state was met before (the mask kept) and steps that computed a new one; the development notes quote them.
//
//   orvix_guidedjson_benchmark <tokenizer.json of a byte-level BPE model, e.g. HuggingFaceTB/SmolLM2-135M-Instruct>

#include "RunStatistics.h"
#include "llama/GuidedJsonTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <random>
#include <vector>

using namespace orvix;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 2) {
        out << "usage: orvix_guidedjson_benchmark <tokenizer.json>\n";
        return 2;
    }
    QFile file(arguments.at(1));
    if (!file.open(QIODevice::ReadOnly)) {
        out << "cannot read " << arguments.at(1) << "\n";
        return 1;
    }
    const QByteArray json = file.readAll();
    QElapsedTimer timer;
    timer.start();
    const auto vocabulary = test::guidedVocabularyFromTokenizerJson(json);
    const double vocabularyMs = double(timer.nsecsElapsed()) / 1e6;
    out << "vocabulary: " << vocabulary->size() << " tokens, longest " << vocabulary->longestToken()
        << " bytes, read with its trie and string scan in " << vocabularyMs << " ms (tokenizer parse included)\n";

    constexpr int budget = 512;
    constexpr int runs = 20;
    std::vector<double> kept, computed, all;
    int values = 0;
    for (const test::GuidedSchemaCase& schema : test::guidedSchemaCases()) {
        const auto grammar = std::make_shared<const GuidedJsonGrammar>(schema.schema);
        for (int seed = 1; seed <= runs; ++seed) {
            std::mt19937 random(seed);
            GuidedJsonDecoder decoder(grammar, vocabulary);
            int tokens = 0;
            while (!decoder.isFinished()) {
                const int before = decoder.computedMasks();
                timer.restart();
                const GuidedJsonMask& mask = decoder.allowedTokens(budget - tokens);
                const double micros = double(timer.nsecsElapsed()) / 1e3;
                (decoder.computedMasks() > before ? computed : kept).push_back(micros);
                all.push_back(micros);
                const QList<int> ids = test::guidedAllowedIds(mask);
                decoder.accept(ids.at(std::uniform_int_distribution<int>(0, int(ids.size()) - 1)(random)));
                ++tokens;
            }
            decoder.value();
            ++values;
        }
    }
    const auto print = [&out](const char* name, const std::vector<double>& times) {
        const benchmarks::RunStatistics statistics = benchmarks::runStatistics(times);
        double sum = 0;
        for (double time : times)
            sum += time;
        out << name << ": " << times.size() << " steps, mean " << (times.empty() ? 0 : sum / double(times.size()))
            << " us, p50 " << statistics.p50 << " us, p95 " << statistics.p95 << " us, worst " << statistics.worst
            << " us\n";
    };
    out << values << " values generated, each parsed and checked\n";
    print("every step", all);
    print("mask kept", kept);
    print("mask computed", computed);
    return 0;
}
