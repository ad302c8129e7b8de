// A downloaded Whisper checkpoint's files in, never a read or write outside them: the input's first byte picks the
// file (the weights' safetensors header and data, tokenizer.json, or vocab.json + merges.txt, config.json with
// generation_config.json) or a whole checkpoint, the rest is that file or those files. Every tensor the reader
// accepts is read whole; a tokenizer it accepts encodes and decodes a text; a configuration is checked against
// its dimensions; a whole checkpoint that loads decodes a short window, as the selector's upper bits say.

#include "FuzzSupport.h"
#include "local/SafeTensorsFile.h"
#include "whisper/WhisperCheckpoint.h"
#include "whisper/WhisperModel.h"
#include "whisper/WhisperTokenizer.h"
#include "whisper/WhisperTranscriber.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace orvix;

namespace {

void readWhisperFuzzWeights(const QByteArray& bytes)
{
    const QString path = fuzz::processFolder() + QStringLiteral("/model.safetensors");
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

// config.json, generation_config.json (none when empty), tokenizer.json and model.safetensors, split at \x01
// bytes (which JSON never holds unescaped), the weights taking the rest. `flags`: 1 timed, 2 a prompt, 4 the
// first language fixed rather than detected, 8 translation asked for, 16 32-bit decoder weights and logits.
void decodeWhisperFuzzCheckpoint(fuzz::FuzzInput& input, int flags)
{
    QDir folder(fuzz::processFolder() + QStringLiteral("/checkpoint"));
    folder.mkpath(QStringLiteral("."));
    fuzz::writeFolderFile(folder, QStringLiteral("config.json"), input.piece('\x01'));
    fuzz::writeOptionalFolderFile(folder, QStringLiteral("generation_config.json"), input.piece('\x01'));
    fuzz::writeFolderFile(folder, QStringLiteral("tokenizer.json"), input.piece('\x01'));
    fuzz::writeFolderFile(folder, QStringLiteral("model.safetensors"), input.rest());

    const bool fullPrecision = (flags & 16) != 0;
    const std::shared_ptr<const WhisperModel> model = WhisperModel::load(
        folder.path(), {.halfPrecisionDecoder = !fullPrecision, .int8Logits = !fullPrecision, .threads = 1});
    // 0.2 s of a tone, over a window of its own length: a few encoder positions, a few tokens, each input fast.
    std::vector<float> samples(3200);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float(std::sin(2 * M_PI * 440 * double(i) / 16000));
    WhisperDecodingOptions options;
    options.timestamps = (flags & 1) != 0;
    if (flags & 2)
        options.prompt = QStringLiteral("Hello, wörld 42");
    if (flags & 4) {
        QStringList languages = model->rules().languageTokens.keys();
        std::sort(languages.begin(), languages.end());
        options.language = languages.value(0, QStringLiteral("en"));
    }
    options.translate = (flags & 8) != 0;
    options.maxTokensPerWindow = 8;
    options.minimumWindowSeconds = 0.02;
    options.temperatures = {0.0, 1.0};
    const WhisperTranscript transcript
        = WhisperTranscriber(model).transcribe(samples.data(), qsizetype(samples.size()), options);
    for (const WhisperSegment& segment : transcript.segments) {
        for (int token : segment.tokens) {
            if (token < 0 || token >= model->dimensions().vocabularySize)
                std::abort();
        }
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
        switch (selector & 7) {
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
        case 3: {
            const QList<QByteArray> parts = rest.split('\x01');
            const WhisperDimensions dimensions = WhisperDimensions::fromConfig(parts.value(0));
            WhisperGenerationRules::fromConfig(parts.value(1), parts.value(0), {}).check(dimensions);
            break;
        }
        default: {
            fuzz::FuzzInput input(data + 1, size - 1);
            decodeWhisperFuzzCheckpoint(input, selector >> 3);
            break;
        }
        }
    } catch (const Error&) {
    }
    return 0;
}
