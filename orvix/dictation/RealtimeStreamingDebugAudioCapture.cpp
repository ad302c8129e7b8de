#include "dictation/RealtimeStreamingDebugAudioCapture.h"

#include "providers/LocalModelPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <limits>

#include <unistd.h>

namespace orvix {

namespace {

const QString dumpSwitchName = QStringLiteral("ORVIX_REALTIME_DUMP_SENT_AUDIO");
const QString dumpFolderName = QStringLiteral("ORVIX_REALTIME_DUMP_SENT_AUDIO_DIR");

void appendLittleEndian32(QByteArray& bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

void appendLittleEndian16(QByteArray& bytes, quint16 value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

// A checkout of this project: its top-level CMakeLists.txt declares the Orvix project.
bool isProjectCheckout(const QString& directory)
{
    if (directory.isEmpty())
        return false;
    QFile lists(QDir(directory).filePath(QStringLiteral("CMakeLists.txt")));
    if (!lists.open(QIODevice::ReadOnly))
        return false;
    return lists.read(64 * 1024).contains("project(Orvix");
}

// Makes the folder (the last level private to the user) or finds it; refuses one that belongs to someone else,
// who could read or replace what is written there.
void prepareFolder(const QString& folder)
{
    using E = RealtimeStreamingDebugAudioCaptureError;
    QFileInfo info(folder);
    if (!info.exists()) {
        if (!QDir().mkpath(folder))
            throw E(E::folderNotCreated, folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        info.refresh();
    }
    if (!info.isDir())
        throw E(E::folderNotCreated, folder);
    if (info.ownerId() != ::getuid())
        throw E(E::folderOwnedByAnotherUser, folder);
}

} // namespace

QString RealtimeStreamingDebugAudioCaptureError::errorDescription() const
{
    switch (kind) {
    case folderNotCreated:
        return QStringLiteral("The folder %1 could not be created.").arg(path);
    case folderOwnedByAnotherUser:
        return QStringLiteral("The folder %1 belongs to another user.").arg(path);
    case tooLargeForWav:
        return QStringLiteral("The captured audio is too long for one WAV file.");
    case writeFailed:
        return QStringLiteral("The file %1 could not be written.").arg(path);
    }
    return {};
}

RealtimeStreamingDebugAudioCapture::RealtimeStreamingDebugAudioCapture(QString outputDirectory, QString fileName)
    : m_outputDirectory(std::move(outputDirectory))
    , m_fileName(std::move(fileName))
{
}

std::unique_ptr<RealtimeStreamingDebugAudioCapture> RealtimeStreamingDebugAudioCapture::makeIfEnabled()
{
    return makeIfEnabled(QProcessEnvironment::systemEnvironment(),
        Locations{.currentDirectory = QDir::currentPath(), .dataDirectory = LocalModelPaths::dataDirectory()},
        [] { return QDateTime::currentDateTimeUtc(); });
}

std::unique_ptr<RealtimeStreamingDebugAudioCapture> RealtimeStreamingDebugAudioCapture::makeIfEnabled(
    const QProcessEnvironment& environment, const Locations& locations, const Clock& now)
{
    if (!isEnabled(environment))
        return nullptr;
    return std::make_unique<RealtimeStreamingDebugAudioCapture>(
        resolveOutputDirectory(environment, locations), makeFileName(now()));
}

bool RealtimeStreamingDebugAudioCapture::isEnabled(const QProcessEnvironment& environment)
{
    const QString value = environment.value(dumpSwitchName).trimmed().toLower();
    return value == QStringLiteral("1") || value == QStringLiteral("true") || value == QStringLiteral("yes");
}

QString RealtimeStreamingDebugAudioCapture::resolveOutputDirectory(
    const QProcessEnvironment& environment, const Locations& locations)
{
    const QString named = environment.value(dumpFolderName).trimmed();
    if (!named.isEmpty())
        return named;
    if (isProjectCheckout(locations.currentDirectory))
        return QDir(locations.currentDirectory).filePath(QStringLiteral("output/RealtimeStreamingDebug"));
    return QDir(locations.dataDirectory).filePath(QStringLiteral("RealtimeStreamingDebug"));
}

QString RealtimeStreamingDebugAudioCapture::makeFileName(const QDateTime& now)
{
    return QStringLiteral("RealtimeStreamingSentAudio_")
        + now.toUTC().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz")) + QStringLiteral(".wav");
}

QByteArray RealtimeStreamingDebugAudioCapture::wavHeader(
    quint64 dataByteCount, quint32 sampleRate, quint16 channels, quint16 bitsPerSample)
{
    const quint64 byteRate = quint64(sampleRate) * channels * bitsPerSample / 8;
    const quint16 blockAlign = quint16(channels * bitsPerSample / 8);
    QByteArray header;
    header.reserve(44);
    header.append("RIFF");
    appendLittleEndian32(header, quint32(dataByteCount + 36));
    header.append("WAVE");
    header.append("fmt ");
    appendLittleEndian32(header, 16);
    appendLittleEndian16(header, 1);
    appendLittleEndian16(header, channels);
    appendLittleEndian32(header, sampleRate);
    appendLittleEndian32(header, quint32(byteRate));
    appendLittleEndian16(header, blockAlign);
    appendLittleEndian16(header, bitsPerSample);
    header.append("data");
    appendLittleEndian32(header, quint32(dataByteCount));
    return header;
}

void RealtimeStreamingDebugAudioCapture::append(const QByteArray& data, qint64 sampleRate)
{
    if (data.isEmpty())
        return;
    m_sampleRate = sampleRate;
    m_pcm16Data.append(data);
}

std::optional<QString> RealtimeStreamingDebugAudioCapture::persist()
{
    using E = RealtimeStreamingDebugAudioCaptureError;
    if (m_pcm16Data.isEmpty())
        return std::nullopt;
    // The size fields are 32 bits wide: a longer capture is refused rather than written with wrapped sizes.
    if (quint64(m_pcm16Data.size()) + 36 > std::numeric_limits<quint32>::max() || m_sampleRate <= 0
        || quint64(m_sampleRate) * 2 > std::numeric_limits<quint32>::max())
        throw E(E::tooLargeForWav, m_outputDirectory);
    prepareFolder(m_outputDirectory);
    const QString path = QDir(m_outputDirectory).filePath(m_fileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw E(E::writeFailed, path);
    file.write(wavHeader(quint64(m_pcm16Data.size()), quint32(m_sampleRate), 1, 16));
    file.write(m_pcm16Data);
    if (!file.commit())
        throw E(E::writeFailed, path);
    m_pcm16Data.clear();
    return path;
}

} // namespace orvix
