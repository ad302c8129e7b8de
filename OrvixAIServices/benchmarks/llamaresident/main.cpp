// The memory the application's language model holds while warm: a model folder loaded through
// LlamaOnDeviceLanguageModel (int8 weights), then one request whose prompt fills the context to within a few
// tokens, the process's resident memory read on the worker at the reply's last token. Then the model's removal as
// the application tells it (the installation reads as not installed; the files stay) and the resident memory once
// the weights are dropped. Last, the same checkpoint loaded alone with the same options gives the bytes its weights
// take as held (every matrix in the form the load chose, with its scales) and its cache of the full context: the
// warm memory is read against 1.2 times their sum.
//
//   orvix_llamaresident_benchmark MODEL_FOLDER [--threads N] [--context N]

#include "llama/LlamaModel.h"
#include "llama/LlamaOnDeviceLanguageModel.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <atomic>

using namespace orvix;

namespace {

// A field of /proc/self/status in bytes (VmRSS, VmHWM).
qint64 residentStatusBytes(const QByteArray& field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // A /proc file reports no size: read it whole rather than until atEnd(), which holds at once.
    for (const QByteArray& line : file.read(1 << 16).split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).simplified().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

double mebibytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        out << "usage: orvix_llamaresident_benchmark MODEL_FOLDER [--threads N] [--context N]\n";
        return 2;
    }
    const QString folder = arguments.at(1);
    int threads = 2;
    int context = 4096;
    for (qsizetype i = 2; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == u"--threads")
            threads = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == u"--context")
            context = arguments.at(i + 1).toInt();
    }
    if (!QDir(folder).exists(QStringLiteral("config.json"))) {
        out << "no config.json in " << folder << "\n";
        return 1;
    }
    const LlamaLoadOptions load{.weights = LlamaLoadOptions::Weights::int8, .threads = threads};

    const qint64 before = residentStatusBytes("VmRSS");
    std::atomic<qint64> warm = 0;
    std::atomic<bool> installed = true;
    LlamaOnDeviceLanguageModel::Options options;
    options.installation = [folder, &installed] {
        if (!installed)
            return LlamaOnDeviceInstallation{};
        return LlamaOnDeviceInstallation{
            LlamaOnDeviceInstallation::State::installed, QStringLiteral("model"), folder, 0};
    };
    options.load = load;
    options.contextLimit = context;
    options.maximumReplyTokens = 4;
    options.afterToken = [&warm](int) { warm = std::max(warm.load(), residentStatusBytes("VmRSS")); };
    LlamaOnDeviceLanguageModel model(std::move(options));
    const auto session = model.makeSession(OnDeviceLanguageModelUseCase::general, {}, std::nullopt);
    test::await(session->respond(QStringLiteral("Hi")));
    const qint64 loaded = residentStatusBytes("VmRSS");
    const qint64 loadPeak = residentStatusBytes("VmHWM");

    // A prompt that leaves the reply its four tokens and a few more for the turns' markers.
    const QString sentence = QStringLiteral("The keeper climbed the stairs of the lighthouse at dusk. ");
    QString prompt;
    const int target = context - 40;
    while (model.countTokens(prompt + sentence) < target)
        prompt += sentence;
    const QString reply = test::await(session->respond(prompt));
    const qint64 after = residentStatusBytes("VmRSS");
    const qint64 peak = residentStatusBytes("VmHWM");

    out << QStringLiteral("resident: before %1 MiB, loaded %2 MiB, warm at the last token %3 MiB (above the start "
                          "%4 MiB), after %5 MiB, peak %6 MiB (%8 MiB by the end of the load); prompt %7 tokens\n")
               .arg(mebibytes(before), 0, 'f', 1)
               .arg(mebibytes(loaded), 0, 'f', 1)
               .arg(mebibytes(warm), 0, 'f', 1)
               .arg(mebibytes(warm - before), 0, 'f', 1)
               .arg(mebibytes(after), 0, 'f', 1)
               .arg(mebibytes(peak), 0, 'f', 1)
               .arg(model.generations().last().promptLength)
               .arg(mebibytes(loadPeak), 0, 'f', 1);

    installed = false;
    model.installationChanged();
    for (int waited = 0; model.isLoaded() && waited < 1000; ++waited)
        QThread::msleep(10);
    const qint64 removed = residentStatusBytes("VmRSS");
    out << QStringLiteral("after the model's removal: %1 (resident %2 MiB, %3 MiB above the start)\n")
               .arg(model.isLoaded() ? QStringLiteral("still loaded") : QStringLiteral("unloaded"))
               .arg(mebibytes(removed), 0, 'f', 1)
               .arg(mebibytes(removed - before), 0, 'f', 1);

    // The bar from what the model holds, not from the shapes: with int8 asked, the load keeps some matrices in half
    // and gives each group of a row its scale, and the cache's form is the load's, so weights counted as int8 with a
    // scale a row and a cache counted in floats put the bar where the model is not.
    const std::shared_ptr<const LlamaModel> alone = LlamaModel::load(folder, load);
    const qint64 weights = alone->weightBytes().held;
    const qint64 keysAndValues = alone->keyValueBytes(context);
    const qint64 bar = qint64(1.2 * double(weights + keysAndValues));
    out << QStringLiteral("weights as held %1 MiB, keys and values at %2 positions %3 MiB, bar 1.2 x sum %4 MiB: "
                          "warm %5 MiB above the start, ")
               .arg(mebibytes(weights), 0, 'f', 1)
               .arg(context)
               .arg(mebibytes(keysAndValues), 0, 'f', 1)
               .arg(mebibytes(bar), 0, 'f', 1)
               .arg(mebibytes(warm - before), 0, 'f', 1);
    out << (warm - before <= bar ? "within the bar\n" : "OVER the bar\n");
    return 0;
}
