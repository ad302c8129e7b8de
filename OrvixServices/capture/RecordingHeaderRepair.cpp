/*
 * Walks the chunks of a WAV file, checks its format and compares the stored lengths with the
 * file's real size. The format chunk supplies the frame size that the data chunk needs, so the
 * order of the two matters. When the lengths disagree, the file is cut to whole frames first and
 * then both lengths are written in place. The result starts as unreadable and changes only on the
 * two successful exits, so a failed read, seek or write reports unreadable, possibly with format
 * fields already filled in.
 */
#include "capture/RecordingHeaderRepair.h"

#include <QFile>
#include <QtEndian>

#include <limits>

namespace orvix {

namespace {

constexpr qint64 riffHeaderBytes = 12;
constexpr qint64 chunkHeaderBytes = 8;
constexpr quint16 pcmFormatTag = 1;
constexpr quint16 extensibleFormatTag = 0xFFFE;

// The caller guarantees four bytes from that position; they need not be aligned.
quint32 headerWord(const QByteArray& bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Four printable ASCII characters. Where char is signed, bytes from 0x80 up are negative and fail
// the lower bound.
bool isChunkIdentifier(const QByteArray& bytes)
{
    if (bytes.size() != 4)
        return false;
    for (const char c : bytes) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

bool writeHeaderWord(QFile& file, qint64 at, quint32 value)
{
    char word[4];
    qToLittleEndian(value, word);
    return file.seek(at) && file.write(word, 4) == 4;
}

} // namespace

double RecordingHeaderRepair::Result::duration() const
{
    const qint64 frameBytes = qint64(channels) * (bitsPerSample / 8);
    if (sampleRate <= 0 || frameBytes <= 0)
        return 0;
    // The integer division drops a partial frame. For 16-bit stereo at 44100 Hz a frame is 4
    // bytes, so 176400 bytes give 1 second.
    return double(dataBytes / frameBytes) / sampleRate;
}

RecordingHeaderRepair::Result RecordingHeaderRepair::repair(const QString& path)
{
    Result result;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return result;
    const qint64 size = file.size();
    const QByteArray riff = file.read(riffHeaderBytes);
    if (riff.size() < riffHeaderBytes || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return result;

    // The chunks in order up to the data chunk; the format chunk must come before it.
    qint64 offset = riffHeaderBytes;
    qint64 frameBytes = 0;
    while (offset + chunkHeaderBytes <= size) {
        if (!file.seek(offset))
            return result;
        const QByteArray header = file.read(chunkHeaderBytes);
        if (header.size() < chunkHeaderBytes)
            return result;
        const QByteArray identifier = header.left(4);
        // Widened to 64 bits, so that adding a length near the 32-bit limit to an offset cannot
        // wrap.
        const qint64 declared = headerWord(header, 4);
        const qint64 body = offset + chunkHeaderBytes;
        if (identifier == "fmt ") {
            // The file position is just behind the chunk header, so this reads the first 16 bytes
            // of the format body; a longer body is skipped by its declared length.
            const QByteArray format = file.read(16);
            if (declared < 16 || format.size() < 16)
                return result;
            const quint16 tag = qFromLittleEndian<quint16>(format.constData());
            result.channels = qFromLittleEndian<quint16>(format.constData() + 2);
            result.sampleRate = int(headerWord(format, 4));
            frameBytes = qFromLittleEndian<quint16>(format.constData() + 12);
            result.bitsPerSample = qFromLittleEndian<quint16>(format.constData() + 14);
            // The stored frame size has to agree with the channels and bits: 2 channels of 16 bits
            // need 4 bytes.
            if ((tag != pcmFormatTag && tag != extensibleFormatTag) || result.channels <= 0 || result.sampleRate <= 0
                || frameBytes <= 0 || frameBytes != qint64(result.channels) * ((result.bitsPerSample + 7) / 8))
                return result;
        } else if (identifier == "data") {
            if (frameBytes <= 0)
                return result;
            const qint64 onDisk = size - body;
            // A shorter length is the writer's own when another chunk follows where it says the data ends.
            bool trailingChunk = false;
            if (declared > 0 && declared < onDisk) {
                // Chunks start at even offsets: a body of 5 bytes is followed by one padding byte,
                // so the next header lies 6 bytes on.
                const qint64 next = body + declared + (declared & 1);
                if (next + chunkHeaderBytes <= size && file.seek(next)) {
                    const QByteArray following = file.read(chunkHeaderBytes);
                    trailingChunk = following.size() == chunkHeaderBytes && isChunkIdentifier(following.left(4))
                        && next + chunkHeaderBytes + qint64(headerWord(following, 4)) <= size;
                }
            }
            if (declared == onDisk || trailingChunk) {
                // With a trailing chunk the RIFF length is accepted as it stands and the file
                // counts as intact; otherwise it has to be the file size less 8.
                const qint64 expectedRiff = trailingChunk ? qint64(headerWord(riff, 4)) : size - chunkHeaderBytes;
                if (qint64(headerWord(riff, 4)) == expectedRiff) {
                    result.outcome = Outcome::intact;
                    result.dataBytes = declared;
                    return result;
                }
            }
            // Whole frames only, within what a 32-bit length can say.
            qint64 dataBytes = onDisk - onDisk % frameBytes;
            // Subtracting the body's offset keeps the end of the data, and with it the RIFF
            // length, within 32 bits too.
            const qint64 largest = qint64(std::numeric_limits<quint32>::max()) - body;
            if (dataBytes > largest)
                dataBytes = largest - largest % frameBytes;
            if (trailingChunk)
                dataBytes = declared;
            const qint64 end = body + dataBytes;
            // The cut comes before the header writes, so a failed resize leaves the old lengths in
            // place.
            if (!trailingChunk && end < size && !file.resize(end))
                return result;
            const qint64 riffLength = (trailingChunk ? size : end) - chunkHeaderBytes;
            if (!writeHeaderWord(file, 4, quint32(riffLength)) || !writeHeaderWord(file, offset + 4, quint32(dataBytes))
                || !file.flush())
                return result;
            result.outcome = Outcome::repaired;
            result.dataBytes = dataBytes;
            return result;
        }
        const qint64 next = body + declared + (declared & 1);
        if (next <= offset)
            return result;
        offset = next;
    }
    // The chunks ended without a data chunk.
    return result;
}

} // namespace orvix
