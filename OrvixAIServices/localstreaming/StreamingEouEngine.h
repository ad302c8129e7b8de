#pragma once

#include "RawEnum.h"
#include "localstreaming/LocalStreamingTranscription.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <memory>

namespace orvix {

// The variants of the streaming end-of-speech recogniser. This computer's recogniser has no fixed step: it
// is fed as audio arrives, so the step lengths serve the log lines and the length of the warm-up audio.
class EouChunkSize {
public:
    enum Value { chunk160ms, chunk320ms, chunk1280ms };
    struct Row {
        Value value;
        QStringView rawValue; // the variant's sub-folder name
        qint64 chunkMilliseconds;
        qint64 chunkSampleCount; // at 16 kHz
    };
    static constexpr Row table[] = {
        {chunk160ms, u"160ms", 160, 2560},
        {chunk320ms, u"320ms", 630, 10080},
        {chunk1280ms, u"1280ms", 1280, 20480},
    };
    ORVIX_RAW_ENUM(EouChunkSize)

    qint64 chunkMilliseconds() const { return row().chunkMilliseconds; }
    qint64 chunkSampleCount() const { return row().chunkSampleCount; }
};

// How the recogniser decides that a stretch of speech has ended: 10 ms frames, this much voice opens a
// stretch, and the debounce of silence closes it.
struct StreamingEndOfSpeechTiming {
    static constexpr int frameSamples = 160;
    static constexpr int openingVoiceFrames = 10; // 100 ms
    // Audio kept from before the opening, so that the first word's onset reaches the decoder.
    static constexpr int prerollFrames = 30;
    // The decoder takes at most this many times the audio that a step brings, so that a short step does not
    // decode the whole hold at once; whatever the step, it has caught up about 100 ms after the opening (with
    // steps of 100 ms, within the step that opens), since the first words' partials wait for it.
    static constexpr double catchUpRate = 4.0;
};

// A new streaming recogniser: PocketSphinx fed as audio arrives, with WebRTC's voice detection ending each
// stretch after `eouDebounceMilliseconds` of silence. No model is loaded yet.
std::shared_ptr<OnDeviceStreamingEngine> makeStreamingEngine(EouChunkSize chunkSize, qint64 eouDebounceMilliseconds);

// How many times this process has read the streaming model's files into a decoder. An engine takes instead a
// decoder that an engine gone before it loaded and never fed (as the prewarm's), while one is left.
qint64 streamingDecoderLoadCount();

// The folder of the streaming model for a variant: every variant uses the English model, from the English
// batch model's own folder when complete, else from the Debian package. Nothing is downloaded; throws
// OnDeviceEngineError naming the package when neither folder is complete.
QCoro::Task<QString> resolveStreamingModelDirectory(EouChunkSize chunkSize);
QString resolveStreamingModelDirectory(const QString& modelsDirectory, const QString& packageModelDirectory);

} // namespace orvix
