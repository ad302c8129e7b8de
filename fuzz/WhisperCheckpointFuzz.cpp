// A downloaded Whisper checkpoint's files in, never a read outside them: the input's first byte picks the file
// (the weights' safetensors header and data, tokenizer.json, or vocab.json + merges.txt, config.json with
// generation_config.json), the rest is that file. Every tensor the reader accepts is read whole; a tokenizer
// it accepts encodes and decodes a text.

#include "FuzzSupport.h"
#include "local/SafeTensorsFile.h"
#include "whisper/WhisperCheckpoint.h"
#include "whisper/WhisperTokenizer.h"

#include <QFile>
#include <QTemporaryDir>

#include <vector>

using namespace orvix;

namespace {

const QString& whisperFuzzFolder()
{
    static QTemporaryDir* folder = new QTemporaryDir(); // for the life of the process
    static const QString path = folder->path();
    return path;
}

void readWhisperFuzzWeights(const QByteArray& bytes)
{
    const QString path = whisperFuzzFolder() + QStringLiteral("/model.safetensors");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }
    const SafeTensorsFile weights(path);
    for (const QString& name : weights.names()) {
        const SafeTensorsFile::Tensor& tensor = weights.tensor(name);
        if (tensor.dtype == SafeTensorsFile::DType::other || tensor.elementCount() > (1 << 20))
            continue;
        std::vector<float> values(size_t(tensor.elementCount()));
        weights.readFloats(tensor, values.data());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    if (size == 0)
        return 0;
    const quint8 selector = data[0];
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    try {
        switch (selector % 4) {
        case 0:
            readWhisperFuzzWeights(rest);
            break;
        case 1: {
            const WhisperTokenizer tokenizer = WhisperTokenizer::fromTokenizerJson(rest);
            (void)tokenizer.decode(tokenizer.encode(QStringLiteral(" Hello, wörld 42")));
            break;
        }
        case 2: {
            const QList<QByteArray> parts = rest.split('\x01');
            const WhisperTokenizer tokenizer
                = WhisperTokenizer::fromVocabulary(parts.value(0), parts.value(1), parts.value(2));
            (void)tokenizer.decode(tokenizer.encode(QStringLiteral("it's 3 o'clock")));
            break;
        }
        default: {
            const QList<QByteArray> parts = rest.split('\x01');
            (void)WhisperDimensions::fromConfig(parts.value(0));
            (void)WhisperGenerationRules::fromConfig(parts.value(1), parts.value(0), {});
            break;
        }
        }
    } catch (const Error&) {
    }
    return 0;
}
