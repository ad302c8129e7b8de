#pragma once

#include "FakePlatform.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace orvix::test {

// A recording on this device that the fake player plays, attached to the transcript and saved: a file of that name in
// `folder` (silence), its length told to the fake audio files, and its record in the store. The transcript's
// recording sheets (retranscribe, recording details) open on it.
inline std::shared_ptr<AudioRecording> attachPlayableRecording(
    FakePlatform& fakes, Transcript& transcript, const QString& folder, const QString& fileName, double seconds)
{
    const QString wav = QDir(folder).filePath(fileName);
    QFile file(wav);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << wav.toStdString();
    file.write(QByteArray(4096, '\0'));
    file.close();
    fakes.audioFiles->durations.insert(wav, seconds);
    auto recording = std::make_shared<AudioRecording>();
    recording->setFilename(fileName);
    recording->setFilePath(wav);
    recording->setDuration(seconds);
    recording->setAudioFormat(QStringLiteral("wav"));
    recording->setWaveformSamples(QList<float>(120, 0.4f));
    store::ModelContext& context = fakes.modelContainer.mainContext();
    context.insert(recording);
    transcript.setAudioRecording(recording);
    context.save();
    return recording;
}

} // namespace orvix::test
