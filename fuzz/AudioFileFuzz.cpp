// Arbitrary bytes in a file named ".wav", as a user may pick or another program may leave: the reader reads
// every frame, and the waveform is drawn from it in both ways of working.

#include "FuzzSupport.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioProcessor.h"
#include "audio/WaveformGenerator.h"

#include <QFile>
#include <QTemporaryDir>

#include <vector>

using namespace orvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("input.wav"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    double duration = 0;
    try {
        AudioFileReader reader(path);
        duration = reader.durationSeconds();
        std::vector<float> buffer(size_t(4096) * size_t(reader.channelCount()));
        while (reader.read(buffer.data(), 4096) > 0) { }
    } catch (const std::exception&) {
        return 0;
    }
    const qint64 count = WaveformGenerator::targetSampleCount(duration);
    for (auto strategy :
        {AudioProcessor::ProcessingStrategy::sequential, AudioProcessor::ProcessingStrategy::parallel}) {
        try {
            const QList<float> values
                = AudioProcessor::extractSamplesBlocking(QUrl::fromLocalFile(path), count, strategy);
            if (values.size() != std::max<qint64>(1, count))
                std::abort();
        } catch (const std::exception&) {
        }
    }
    return 0;
}
