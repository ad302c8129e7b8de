// Figures for the development notes: the on-device recogniser's load, speed and memory, the
// embedding encoder's time for one input, and the model download over loopback. Not a test.

#include "AwaitWithin.h"
#include "LoopbackHttpServer.h"
#include "RunStatistics.h"
#include "local/BertEncoder.h"
#include "local/HuggingFaceFileDownloader.h"
#include "local/OnDeviceTranscriptionService.h"
#include "local/PocketSphinxToolkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <sys/resource.h>
#include <vector>

using namespace orvix;

namespace {

// The second field of statm is the resident size in pages. The factor takes pages of 4,096 bytes
// and the result is in units of 1,000,000 bytes: 25,000 pages give 102.4 MB. An unreadable file
// gives 0.
double residentMegabytes()
{
    QFile status("/proc/self/statm");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / 1e6 : 0;
}

// Counts the processor time of all the process's threads, so a difference can exceed the wall time
// when several of them work.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void benchmarkRecogniser()
{
    const QString folder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");
    QList<float> joined;
    // Sorting by name gives the same joined audio on each run, whatever order the file system
    // lists the files in.
    for (const QString& name : QDir(folder).entryList({"*.wav"}, QDir::Files, QDir::Name)) {
        joined.append(readAudioFileAs16kMono(QDir(folder).filePath(name)));
        // Half a second of silence at 16 kHz after each recording keeps neighbouring ones apart.
        // It also follows the last one and is part of the speech that gets decoded.
        joined.append(QList<float>(8000, 0.0f));
    }
    PocketSphinxToolkit toolkit;
    QTemporaryDir models;
    // Read after the audio is in memory, so the samples do not count towards the decoder's size.
    const double before = residentMegabytes();
    QElapsedTimer timer;
    timer.start();
    std::shared_ptr<OnDeviceSpeechModels> loaded
        = toolkit.loadModels(LocalTranscriptionModelId::pocketSphinxEnglish, models.path());
    const double loadSeconds = double(timer.nsecsElapsed()) / 1e9;
    // Taken before the recognition, so it shows what loading added and not what decoding needs on
    // top.
    const double decoderMegabytes = residentMegabytes() - before;
    const double cpuBefore = cpuSeconds();
    timer.restart();
    const OnDeviceRecognition recognition = loaded->recognize(joined);
    const double wall = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    // The real-time factor is processing time over audio length, so lower is faster: 10 s of
    // speech decoded in 2.5 s gives 0.25.
    std::printf("recogniser: load %.2f s, one decoder %.0f MB resident; %.1f s of speech in %.2f s (CPU %.2f s): "
                "real-time factor %.2f (CPU %.2f), %lld words\n",
        loadSeconds, decoderMegabytes, recognition.duration, wall, cpu, wall / recognition.duration,
        cpu / recognition.duration, static_cast<long long>(recognition.text.split(u' ', Qt::SkipEmptyParts).size()));
}

// A BERT-shaped model of the size of a small sentence encoder, random half-precision weights.
void writeEncoderModel(const QString& folder, int layers, int hidden, int intermediate, int vocabulary)
{
    std::mt19937 generator(1);
    std::normal_distribution<float> normal(0.0f, 0.05f);
    QJsonObject header;
    QByteArray data;
    // Appends one tensor to data and enters its type, shape and byte range in the header. The
    // offsets count from the start of the data block and not of the file, so they hold whatever
    // length the header turns out to have.
    const auto add = [&](const QString& name, QList<qint64> shape, float constant, bool random) {
        qint64 count = 1;
        for (qint64 d : shape)
            count *= d;
        const qint64 begin = data.size();
        data.reserve(data.size() + count * 2);
        for (qint64 i = 0; i < count; ++i) {
            const float value = random ? normal(generator) : constant;
            // Half precision by truncation is enough for timing.
            quint32 bits;
            std::memcpy(&bits, &value, 4);
            // Moves the exponent from single precision's bias of 127 to half precision's 15, a
            // difference of 112. For 1.0 the stored 127 becomes 15, which gives the half 0x3C00.
            const int exponent = int((bits >> 23) & 0xFF) - 112;
            // Magnitudes below 2^-14 become a zero that keeps its sign. There is no branch for
            // values too large, as the constants 0 and 1 and draws with a deviation of 0.05 stay
            // far below the limit.
            const quint16 half = exponent <= 0
                ? quint16((bits >> 16) & 0x8000)
                : quint16(((bits >> 16) & 0x8000) | (quint32(exponent) << 10) | ((bits >> 13) & 0x3FF));
            data.append(reinterpret_cast<const char*>(&half), 2);
        }
        QJsonArray dims;
        for (qint64 d : shape)
            dims.append(d);
        header.insert(name,
            QJsonObject{{"dtype", "F16"}, {"shape", dims}, {"data_offsets", QJsonArray{begin, qint64(data.size())}}});
    };
    add("embeddings.word_embeddings.weight", {vocabulary, hidden}, 0, true);
    add("embeddings.position_embeddings.weight", {512, hidden}, 0, true);
    add("embeddings.token_type_embeddings.weight", {2, hidden}, 0, true);
    // A scale of 1 and a shift of 0 leave the normalisation without any further effect on the
    // values.
    add("embeddings.LayerNorm.weight", {hidden}, 1, false);
    add("embeddings.LayerNorm.bias", {hidden}, 0, false);
    for (int l = 0; l < layers; ++l) {
        const QString p = QStringLiteral("encoder.layer.%1.").arg(l);
        for (const char* name :
            {"attention.self.query", "attention.self.key", "attention.self.value", "attention.output.dense"}) {
            add(p + name + ".weight", {hidden, hidden}, 0, true);
            add(p + name + ".bias", {hidden}, 0, true);
        }
        add(p + "attention.output.LayerNorm.weight", {hidden}, 1, false);
        add(p + "attention.output.LayerNorm.bias", {hidden}, 0, false);
        // Weights are stored as output size by input size, so this widening layer has intermediate
        // first and the narrowing output.dense has hidden first.
        add(p + "intermediate.dense.weight", {intermediate, hidden}, 0, true);
        add(p + "intermediate.dense.bias", {intermediate}, 0, true);
        add(p + "output.dense.weight", {hidden, intermediate}, 0, true);
        add(p + "output.dense.bias", {hidden}, 0, true);
        add(p + "output.LayerNorm.weight", {hidden}, 1, false);
        add(p + "output.LayerNorm.bias", {hidden}, 0, false);
    }
    const QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    const quint64 length = quint64(json.size());
    QFile weights(QDir(folder).filePath("model.safetensors"));
    weights.open(QIODevice::WriteOnly);
    // A safetensors file is an 8-byte little-endian header length, the JSON header and then the
    // data. The length is written as it lies in memory, which fits a little-endian machine.
    weights.write(reinterpret_cast<const char*>(&length), 8);
    weights.write(json);
    weights.write(data);
    QFile config(QDir(folder).filePath("config.json"));
    config.open(QIODevice::WriteOnly);
    // These sizes must agree with the shapes written above. Heads are 32 values wide, so hidden
    // has to be a multiple of 32: 384 gives 12 heads.
    config.write(
        QJsonDocument(QJsonObject{{"vocab_size", vocabulary}, {"hidden_size", hidden}, {"num_hidden_layers", layers},
                          {"num_attention_heads", hidden / 32}, {"intermediate_size", intermediate},
                          {"max_position_embeddings", 512}, {"type_vocab_size", 2}, {"hidden_act", "gelu"}})
            .toJson());
}

// The random 12-layer model, or a real model's folder (`--embedding-model FOLDER`, say the test model cache's copy
// of the default one).
void benchmarkEncoder(const QString& modelFolder)
{
    // Has to stay in scope while the model is loaded, because the folder is deleted with this
    // object.
    QTemporaryDir folder;
    // These sizes make about 21.9 million weights, nearly 44 MB at two bytes each.
    if (modelFolder.isEmpty())
        writeEncoderModel(folder.path(), 12, 384, 1536, 1000);
    const std::unique_ptr<BertEncoder> encoder = BertEncoder::load(modelFolder.isEmpty() ? folder.path() : modelFolder);
    QList<qint64> ids;
    // With 128 tokens the ids are simply 0 to 127, all inside the random model's vocabulary of
    // 1,000.
    for (int i = 0; i < 128; ++i)
        ids.append(i % 1000);
    // All ones, so no position is padding and the encoder is timed on the full 128 tokens.
    const QList<qint64> mask(128, 1);
    std::vector<double> runs;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        encoder->encode({ids}, {mask}, true);
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const auto statistics = benchmarks::runStatistics(runs);
    std::printf("encoder: 128 tokens, %d layers, hidden %d, one thread: best of %zu %.1f ms\n",
        encoder->config().layerCount, encoder->config().hiddenSize, statistics.runs, statistics.best);
    std::printf("encoder: p50 %.1f ms, p95 %.1f ms of %zu runs\n", statistics.p50, statistics.p95, statistics.runs);
}

void benchmarkDownload()
{
    test::LoopbackHttpServer server;
    // Decimal megabytes, 64,000,000 bytes, to match the 64.0 in the rate below.
    QByteArray body(64 * 1000 * 1000, 'x');
    server.setHandler([&](const auto&) { return test::LoopbackHttpServer::Response{200, body}; });
    QNetworkAccessManager session;
    // The loopback server speaks plain HTTP, so the downloader's demand for HTTPS is switched off
    // here.
    HuggingFaceFileDownloader downloader(session, {.requireHttps = false});
    QTemporaryDir folder;
    const double before = residentMegabytes();
    QElapsedTimer timer;
    timer.start();
    test::awaitWithin(downloader.download(server.url(), QDir(folder.path()).filePath("file.bin"), {}, {}));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // On Linux ru_maxrss is in kilobytes and is the highest value since the process started. The
    // recogniser and the encoder run earlier in main, so their peak can be the one shown.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("download: 64 MB over loopback in %.2f s (%.0f MB/s); resident before %.0f MB, peak %.0f MB "
                "(the loopback server itself holds the body)\n",
        seconds, 64.0 / seconds, before, double(usage.ru_maxrss) / 1e3);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype modelAt = arguments.indexOf(QStringLiteral("--embedding-model"));
    // indexOf gives -1 without the option, and index 0 is the program's name. If the option comes
    // last, value() returns an empty string, and benchmarkEncoder falls back to the random model.
    const QString embeddingModel = modelAt > 0 ? arguments.value(modelAt + 1) : QString();
    benchmarkRecogniser();
    benchmarkEncoder(embeddingModel);
    benchmarkDownload();
    return 0;
}
